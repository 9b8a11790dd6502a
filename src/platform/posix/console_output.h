// Standard output as a plain byte stream, written in large pieces. What
// the monitor writes is held only until the program waits for input,
// reports or ends (flush_console_output), so the display keeps up with
// the line while a replayed capture costs no system call per byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Bytes for standard output, written out at the next flush or once the
// buffer is full.
void hold_output(uint8_t byte);
void hold_output(const char* text, size_t length);

// Writes everything held; false once a write to standard output failed.
bool flush_console_output();

// Drops what is held: a run that fails before listening writes nothing.
void discard_console_output();

// errno of the first failed write, 0 while none failed. Nothing more is
// written after a failure.
int console_output_error();
