// The serial line as the host provides it: a serial device set up through
// termios, or a capture (a regular file or a FIFO holding the marked byte
// stream that such a device delivers). Either way its bytes are decoded
// into the receive queue that the UART façade shows to the monitor.
#pragma once

#include <stdint.h>

#include <string>

#include "marked_stream.h"
#include "receive_queue.h"

enum class LineKind : uint8_t { serial_device, capture_file, capture_fifo };

enum class LineRead : uint8_t {
    bytes,         // the queue holds new bytes
    nothing_yet,   // nothing waits now; poll() the fd
    ended,         // a capture's last byte has been read
    gone,          // the device failed or hung up; error holds errno, 0 for a hang-up
    not_recorded,  // what was read could not be written to the recording
};

struct HostLine {
    const char* name = nullptr;
    int fd = -1;
    LineKind kind = LineKind::serial_device;
    ReceiveQueue queue;
    MarkedStreamDecoder decoder;
    bool at_end = false;
    int error = 0;
    // UNIX time in microseconds of the last read that brought bytes.
    int64_t read_time_us = 0;
};

extern HostLine host_line;

// Opens name and tells a serial device from a capture. On failure: false,
// and the reason in *reason.
bool open_host_line(const char* name, std::string* reason);

bool line_is_capture();

// Once every queued byte has been taken: reads what waits, without
// blocking, and decodes it into the queue. A serial device's bytes are
// released to the controller at once; a capture's are released by its
// replay, one at a time.
LineRead read_host_line();

// The time now, in microseconds of UNIX time.
int64_t unix_time_us();

// Puts a serial device's settings back; safe to call more than once.
void restore_host_line();
