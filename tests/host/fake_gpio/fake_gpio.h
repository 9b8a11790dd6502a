// GPIO chips for build/quayscope on a machine without any: files that a
// library preloaded into the program (gpio_shim.cpp) answers the kernel's
// chip and line requests from, and a FIFO that serves the line's edge
// events. The test describes the chips, writes the edges as the kernel
// would stamp them, and reads back the request the program made and
// whether it released the line.
#pragma once

#include <linux/gpio.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "edge_stream.h"
#include "pty_session.h"

class FakeGpio {
public:
    FakeGpio();
    ~FakeGpio();
    FakeGpio(const FakeGpio&) = delete;
    FakeGpio& operator=(const FakeGpio&) = delete;

    // A chip /dev/NAME: "LABEL LINES" and "OFFSET NAME [CONSUMER]" lines.
    void add_chip(const std::string& name, const std::string& description);
    void deny(const std::string& chip);
    void set_level(bool high);
    // The program's wall clock reads ns ahead of this machine's from now on,
    // as after the clock was set; 0 at first.
    void set_clock_ahead(int64_t ns);

    std::vector<std::string> environment() const;
    SessionSetup session_setup() const;

    // Waits until the program holds the line; false on time-out.
    bool wait_for_request(int timeout_ms = RUN_TIMEOUT_MS) const;
    gpio_v2_line_request request() const;
    bool released() const;

    // The edges as events, numbered on from the last; skipped: that many
    // numbers left out first, as when the kernel's buffer overflowed.
    void send(const std::vector<LineEdge>& edges, uint32_t skipped = 0);

private:
    ScratchDirectory files_;
    int events_fd_ = -1;
    uint32_t seqno_ = 0;
};

// The time on the clock the fake's events are stamped with, in ns.
int64_t realtime_ns();
int64_t monotonic_ns();
