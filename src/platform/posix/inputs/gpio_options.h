// How the user wants a GPIO line read (--polarity, --bias).
#pragma once

#include <stdint.h>

#include "edge_receiver.h"

enum class GpioBias : uint8_t { as_is, pull_up, pull_down, disabled };

struct GpioOptions {
    Polarity polarity = Polarity::automatic;
    GpioBias bias = GpioBias::as_is;
};

// "gpio:...": the forms that name a GPIO line.
constexpr char GPIO_PREFIX[] = "gpio:";
