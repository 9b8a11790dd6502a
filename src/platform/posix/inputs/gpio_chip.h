// The kernel's GPIO character device (/dev/gpiochipN) through its v2
// interface, linux/gpio.h (Linux 5.10 and later): chips and their lines,
// a line requested for edge events on both edges, and its events. The
// one place that speaks to the kernel about GPIO.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "gpio_options.h"

struct GpioChipInfo {
    std::string name;   // "gpiochip0"
    std::string label;  // the driver's, e.g. "pinctrl-bcm2711"
    unsigned lines = 0;
};

struct GpioLineInfo {
    std::string name;      // empty when the line has none
    std::string consumer;  // who holds it, where the kernel tells
    bool used = false;
};

// The chips' device paths, /dev/gpiochip0 first; empty when there is none.
std::vector<std::string> gpio_chip_paths();

// -1 with errno on failure. ENOTTY: the file is no GPIO chip.
int open_gpio_chip(const std::string& path);
bool read_gpio_chip_info(int chip_fd, GpioChipInfo* info);
bool read_gpio_line_info(int chip_fd, unsigned offset, GpioLineInfo* info);

// The line as an input with edge events on both edges, stamped by the
// monotonic clock (the kernel's default): the wall clock may be set while
// listening (NTP at boot, on a board without a clock of its own), and
// would then move the stamps in the middle of a frame. The line's fd, or
// -1 with errno.
int request_gpio_line(int chip_fd, unsigned offset, GpioBias bias);

bool read_gpio_line_level(int line_fd, bool* high);

struct GpioEdge {
    int64_t time_ns;
    bool rising;
    uint32_t line_seqno;  // counts the line's events from 1
};

// Reads up to max events without blocking: how many, 0 when none waits,
// -1 with errno on failure.
long read_gpio_edges(int line_fd, GpioEdge* out, size_t max);
