// A host serial device programmed as the 16550 would be: termios settings
// from the divisor latch and LCR, modem lines from MCR, and the kernel's
// overrun counters for LSR's overrun bit.
#pragma once

#include <stdint.h>

// Keeps the device's settings, to be put back at the end.
bool save_serial_settings(int fd);
void restore_serial_settings();

// Sets the line and reads it back. A device that does not take the
// settings ends the run: listening with the wrong parity would show
// nothing, or nonsense.
void apply_serial_line(uint8_t lcr, uint16_t divisor);

// DTR and RTS, from which some bus interfaces draw their power.
void set_serial_modem_lines(uint8_t mcr);

// True when the kernel counted an overrun since the last call (receive
// overruns of the controller and of the driver's buffer alike).
bool serial_overrun_since_last_check();
