// The operations through which the monitor reaches the serial controller,
// standard output and the keyboard. Each program links exactly one platform
// layer that defines them.
#pragma once

#include <stdint.h>

// One byte to or from a controller register, at once and in program order.
// Reading LSR clears its error bits; reading RBR removes the oldest byte.
void port_out(uint8_t value, uint16_t port);
uint8_t port_in(uint16_t port);

// Zero-terminated text to standard output, byte for byte: the texts carry
// their own CR LF, so no CR is added before an LF.
void console_write_text(const char* text);

// One byte to standard output; a failed write is not reported.
void stdout_put_byte(uint8_t byte);

// 0 when no keystroke waits; otherwise the keystroke is consumed and a
// non-zero code returned, also for keys that carry no character.
uint16_t take_key();

// The format with its "%5u" replaced by value, right-aligned in five
// characters, written with console_write_text.
void print_unsigned_field(const char* format, uint16_t value);

// Ends the program: 0 after a normal run, 1 when the serial line failed.
[[noreturn]] void program_exit(uint8_t status);
