// A serial device for build/quayscope without a serial port: a
// pseudo-terminal whose master the test holds, made to answer as a UART by
// a library preloaded into the program (uart_shim.cpp). The test writes
// the marked stream a UART's driver delivers (FF 00 X for a byte with a
// parity error, FF FF for a plain FF), sets the kernel's overrun counters,
// and reads back the modem lines and every line setting the program made.
#pragma once

#include <stdint.h>
#include <termios.h>

#include <string>
#include <vector>

#include "pty_session.h"

// What the device does not take: c_cflag bits it leaves out of, or adds
// to, what it reads back.
struct DeviceRefusal {
    tcflag_t drops = 0;
    tcflag_t forces = 0;
};

class FakeUart {
public:
    explicit FakeUart(DeviceRefusal refusal = {});
    ~FakeUart();
    FakeUart(const FakeUart&) = delete;
    FakeUart& operator=(const FakeUart&) = delete;

    // The path to give the program, and the variables it must run with.
    const std::string& device() const { return device_; }
    std::vector<std::string> environment() const;
    // A session setup that runs the program with them.
    SessionSetup session_setup() const;

    // Bytes on the line, as the driver delivers them.
    void send(const std::vector<uint8_t>& bytes);
    // A backlog that waits in the device before the program opens it:
    // returns once the device holds all of it.
    void send_before_start(const std::vector<uint8_t>& bytes);
    // The kernel's counts of bytes lost by the controller and by the
    // driver's buffer, as TIOCGICOUNT reports them from now on.
    void set_overrun_counters(int controller, int driver_buffer);
    // TIOCGICOUNT fails from now on: a device without counters.
    void remove_overrun_counters();
    // The modem lines (TIOCM_*) as the program last set them; -1 while it set none.
    int modem_lines() const;
    // Every termios the program set on the device, in order.
    std::vector<termios> settings_set() const;
    // The device's settings before the program opened it.
    const termios& settings_before() const { return before_; }

    // The adapter pulled out: the master closes and the line hangs up.
    void hang_up();

private:
    ScratchDirectory files_;
    DeviceRefusal refusal_;
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    termios before_{};
};

// The settings that show a line set up for the bus: 8 data bits and space
// parity, with the parity errors marked in the stream.
bool set_for_the_bus(const termios& t);
