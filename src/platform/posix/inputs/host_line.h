// The line the monitor listens to: the input that the name on the command
// line stands for, and the queue of received bytes that the UART façade
// shows to the monitor.
#pragma once

#include <stdint.h>

#include <string>

#include "gpio_options.h"
#include "input.h"
#include "receive_queue.h"

struct HostLine {
    const char* name = nullptr;
    Input* input = nullptr;
    // input->replays(), asked once: take_key asks at every idle pass.
    bool replays = false;
    ReceiveQueue queue;
};

extern HostLine host_line;

// Opens the input that name stands for: a GPIO line (gpio:...), read as
// gpio says; a serial device; or a capture (a regular file or a FIFO). On
// failure: false, and the reason in *reason.
bool open_host_line(const char* name, const GpioOptions& gpio, std::string* reason);

bool line_is_capture();

// Raw bytes of a live line are copied to tap as they are read.
void record_host_line_with(RawBytesTap tap);

// Once every queued byte has been taken: reads what waits, without
// blocking, into the queue. A live line's bytes are released to the
// controller at once; a capture's are released by its replay, one at a
// time.
LineRead read_host_line();

// Puts the input's settings back; safe to call more than once.
void restore_host_line();
