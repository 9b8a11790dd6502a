// --pace: a capture or saved output replayed at the bus's own rate instead
// of as fast as it can be read, so that a recording feeds a server or a
// chart plotter as the bus would. A character on the bus takes 11 bit
// times at 4800 baud (start bit, 8 data bits, the ninth bit, stop bit):
// 2.29 ms. The gaps between datagrams are not recorded, so a paced
// replay is the bus at its busiest.
#pragma once

#include <stdint.h>

// factor: how many times as fast as the bus; 0 for no pacing. The pace
// starts now.
void start_pace(double factor);
bool pacing();
double pace_factor();

// Counts n more characters from the start; *due is when the last of them
// is complete, in monotonic microseconds (for waiting), and the result the
// same moment in UNIX time (for the timestamps).
int64_t pace_characters(unsigned n, int64_t* due);

// The replay waited for its source (a FIFO's writer): the pace goes on
// from now, not from a schedule left behind.
void resume_pace();

// Sleeps until the monotonic time due.
void sleep_until(int64_t due);
