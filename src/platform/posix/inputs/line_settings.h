// The termios settings that stand for the 16550's line set-up: the divisor
// latch and LCR give speed, word length, stop bits and parity; the input
// modes make Linux deliver the ninth bit as parity marking.
#pragma once

#include <stdint.h>
#include <termios.h>

#include <string>

#include "serial_controller.h"

// The controller's clock on a PC: 1.8432 MHz, divided by 16 per bit.
constexpr unsigned UART_CLOCK = 1843200;

// LCR fields.
constexpr uint8_t LCR_WORD_LENGTH = 0x03;  // 0..3: 5..8 data bits
constexpr uint8_t LCR_TWO_STOP_BITS = 0x04;
constexpr uint8_t LCR_PARITY_ENABLE = 0x08;
constexpr uint8_t LCR_EVEN_PARITY = 0x10;
constexpr uint8_t LCR_STICK_PARITY = 0x20;  // parity bit fixed: 0 with even-select, 1 without

// MCR bits with a counterpart on a host's serial device.
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;

// The registers that shape the line, addressed as on the 16550: offsets 0
// and 1 reach the divisor latch while LCR's DLAB bit is set, so an IER
// write made with DLAB still set lands in DLM.
struct LineRegisters {
    uint8_t lcr = 0;
    uint8_t dll = 0;
    uint8_t dlm = 0;
    uint8_t ier = 0;
    uint8_t mcr = 0;

    enum class Effect : uint8_t { none, line, modem_lines };
    // line: LCR written with DLAB clear, the line takes its settings now;
    // modem_lines: MCR written. FCR and LSR writes have no host counterpart.
    Effect write(uint16_t port, uint8_t value);
    bool divisor_latch_selected() const;
    uint16_t divisor() const { return static_cast<uint16_t>(dlm << 8 | dll); }
};

// The speed for a divisor; false when it gives no standard termios speed.
bool speed_for_divisor(uint16_t divisor, speed_t* speed, unsigned* baud);

// base with the line and input modes of the register values replaced; the
// speed is set separately (speed_for_divisor).
termios line_termios(const termios& base, uint8_t lcr);

// What the device did not take, as "4800 baud", "8 data bits", "1 stop bit"
// or "space parity (CMSPAR)" joined by " and "; empty when it took all.
// The same for what it set instead in *instead.
std::string refused_settings(const termios& wanted, const termios& got, std::string* instead);
