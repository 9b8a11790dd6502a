/*
 * Reads the wall and monotonic clocks in whole microseconds, dropping the remainder, and keeps the
 * last noted read time, 0 until one is noted.
 */
#include "clock.h"

#include <time.h>

namespace {

int64_t read_time_us = 0;

}  // namespace

int64_t unix_time_us() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t monotonic_us() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void note_line_read_time(int64_t unix_us) { read_time_us = unix_us; }

int64_t line_read_time_us() { return read_time_us; }
