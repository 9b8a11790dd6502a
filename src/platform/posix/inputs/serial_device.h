// A host serial device programmed as the 16550 would be: termios settings
// from the divisor latch and LCR, modem lines from MCR, and the kernel's
// overrun counters for LSR's overrun bit. Its bytes arrive marked
// (PARMRK), the ninth bit as a parity error.
#pragma once

#include <termios.h>

#include "input.h"
#include "marked_stream_reader.h"

class SerialDevice : public Input {
public:
    // fd is open already, and a terminal.
    SerialDevice(const char* name, int fd) : name_(name), fd_(fd), reader_(name) {}

    bool open(std::string* reason) override;
    int wait_fd() const override { return fd_; }
    LineRead read(ReceiveQueue& queue) override;
    // A device that does not take the settings cannot be listened to:
    // with the wrong parity it would show nothing, or nonsense.
    bool take_line_settings(uint8_t lcr, uint16_t divisor, std::string* reason) override;
    void take_modem_lines(uint8_t mcr) override;
    std::string failure() const override;
    void put_back() override;

private:
    bool read_overrun_count(unsigned long long* count) const;
    bool overrun_since_last_check();
    void change_modem_lines(unsigned long request, int lines);

    const char* name_;
    int fd_;
    MarkedStreamReader reader_;
    termios saved_settings_{};
    bool settings_changed_ = false;
    // USB adapters often have no counters: then no overrun is ever reported.
    bool counters_known_ = true;
    unsigned long long overruns_seen_ = 0;
    int error_ = 0;
};
