// The PC's first serial port as the monitor programs and polls it: an
// 8250/16450/16550-compatible controller at the classic COM1 base.
#pragma once

#include <stdint.h>

constexpr uint16_t COM1_BASE = 0x3F8;

// Register addresses. Offsets 0 and 1 address the divisor latch instead of
// RBR and IER while the DLAB bit of LCR is set.
constexpr uint16_t RBR = COM1_BASE + 0;  // receiver buffer, read
constexpr uint16_t DLL = COM1_BASE + 0;  // divisor latch low, DLAB = 1
constexpr uint16_t IER = COM1_BASE + 1;  // interrupt enable, DLAB = 0
constexpr uint16_t DLM = COM1_BASE + 1;  // divisor latch high, DLAB = 1
constexpr uint16_t FCR = COM1_BASE + 2;  // FIFO control, write
constexpr uint16_t LCR = COM1_BASE + 3;  // line control
constexpr uint16_t MCR = COM1_BASE + 4;  // modem control
constexpr uint16_t LSR = COM1_BASE + 5;  // line status

// The only LSR bits the monitor tests.
constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_OVERRUN_ERROR = 0x02;
constexpr uint8_t LSR_PARITY_ERROR = 0x04;

// What LSR reads where no controller decodes the address: the floating bus
// reads all ones. A working controller that never transmits would need a
// break with overrun, parity and framing errors all at once to show this.
constexpr uint8_t LSR_NO_CONTROLLER = 0xFF;

// The line set-up values.
constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint16_t BAUD_DIVISOR = 24;  // 1843200 / (16 * 24) = 4800 baud
// 8 data bits, 1 stop bit, parity enabled with even-select and stick bits:
// the parity bit is always 0, so a ninth bit of 1 shows as a parity error.
constexpr uint8_t LCR_8_SPACE_1 = 0x3B;
constexpr uint8_t FCR_FIFO_ON = 0x01;      // trigger level 1 byte, no resets
constexpr uint8_t MCR_DTR_RTS_OUT1_OUT2 = 0x0F;
