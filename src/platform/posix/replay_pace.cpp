/*
 * Turns a count of replayed characters into due times. The start or a resume samples both clocks
 * as a common base and zeroes the count; each later call adds to it and applies one offset to both
 * bases.
 */
#include "replay_pace.h"

#include <errno.h>
#include <time.h>

#include "system/clock.h"

namespace {

// 11 bits at 4800 baud, in microseconds.
constexpr double CHARACTER_US = 11.0 * 1000000.0 / 4800.0;

double factor_of_bus = 0;
int64_t base_monotonic_us = 0;
int64_t base_unix_us = 0;
uint64_t characters_since_base = 0;

}  // namespace

void start_pace(double factor) {
    factor_of_bus = factor;
    resume_pace();
}

bool pacing() { return factor_of_bus > 0; }

double pace_factor() { return factor_of_bus; }

void resume_pace() {
    base_monotonic_us = monotonic_us();
    base_unix_us = unix_time_us();
    characters_since_base = 0;
}

// Needs a factor above 0, since it divides by it. 480 characters at factor 2 fall due 550000 us
// after the base.
int64_t pace_characters(unsigned n, int64_t* due) {
    characters_since_base += n;
    // From the base every time, so that rounding never adds up.
    auto offset =
        static_cast<int64_t>(static_cast<double>(characters_since_base) * CHARACTER_US / factor_of_bus);
    *due = base_monotonic_us + offset;
    return base_unix_us + offset;
}

void sleep_until(int64_t due) {
    timespec t{static_cast<time_t>(due / 1000000), static_cast<long>(due % 1000000) * 1000};
    // The deadline is absolute, so sleeping again after a signal doesn't lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}
