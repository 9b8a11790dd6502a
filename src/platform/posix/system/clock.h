// Wall time, and the time the line's last datagram byte arrived, which
// --timestamps shows.
#pragma once

#include <stdint.h>

// The time now, in microseconds of UNIX time.
int64_t unix_time_us();

// The monotonic clock in microseconds: for waits and intervals, which a
// step of the wall clock must not stretch.
int64_t monotonic_us();

// Set by the input at each read that brought bytes (or at the time its
// receiver took the last of them).
void note_line_read_time(int64_t unix_us);
int64_t line_read_time_us();
