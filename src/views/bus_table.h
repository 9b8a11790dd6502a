// The bus at a glance: one row per command byte seen, with counts, the
// intervals between datagrams of a kind, the bytes that changed, and the
// load on the wire second by second. Times are given by the caller (UNIX
// microseconds, 0 when not known), so that the same table serves a live
// line, saved output with times and a capture that carries none.
#pragma once

#include <stdint.h>

#include "datagram.h"

// A byte that differs from the one before it in its kind stands out this long.
constexpr int64_t CHANGE_SHOWN_US = 2000000;
// A kind not seen for this long has gone quiet.
constexpr int64_t QUIET_AFTER_US = 10000000;
// Start bit, eight data bits, the ninth (command) bit and the stop bit, at 4800 bit/s.
constexpr unsigned BITS_PER_CHARACTER = 11;
constexpr unsigned BUS_BITS_PER_SECOND = 4800;
constexpr int64_t SECOND_US = 1000000;

struct KindRow {
    uint32_t count = 0;
    uint64_t characters = 0;
    Datagram last{};
    int64_t last_time_us = 0;
    int64_t previous_time_us = 0;
    // Over the intervals between datagrams whose times are both known.
    uint32_t intervals = 0;
    int64_t interval_sum_us = 0;
    int64_t least_interval_us = 0;
    int64_t greatest_interval_us = 0;
    // When each byte last differed from the same byte of the datagram before; 0: never.
    int64_t changed_at_us[DATAGRAM_MAX_LENGTH] = {};
    // Without times, the change is shown until the next datagram of the kind.
    bool changed_last[DATAGRAM_MAX_LENGTH] = {};
};

// The datagrams and characters of one second of the run.
struct SecondLoad {
    uint32_t datagrams = 0;
    uint32_t characters = 0;
};

// characters in one second as a share of the bus's bits, in tenths of a
// per cent, rounded.
uint32_t load_permille(uint64_t characters, int64_t duration_us);

class BusTable {
public:
    // Where the run's seconds are counted from; without it, from the first
    // datagram with a time.
    void start(int64_t time_us);
    void take(const Datagram& d, int64_t time_us);
    // Closes the seconds that ended by now_us.
    void advance(int64_t now_us);

    // Null for a command byte not seen.
    const KindRow* row(uint8_t command) const { return rows_[command].count ? &rows_[command] : nullptr; }
    uint32_t datagrams() const { return datagrams_; }
    uint64_t characters() const { return characters_; }
    // True once any datagram came with a time.
    bool times_known() const { return origin_us_ != 0; }
    int64_t origin_us() const { return origin_us_; }
    int64_t last_time_us() const { return last_time_us_; }

    // The second before the one now is in, once advance() reached it.
    const SecondLoad& last_second() const { return last_second_; }
    // The busiest second so far, the one still running included.
    SecondLoad busiest_second() const;

    static bool byte_changed(const KindRow& row, unsigned index, int64_t now_us);
    static bool quiet(const KindRow& row, int64_t now_us);
    // 0 while fewer than two times are known.
    static int64_t mean_interval_us(const KindRow& row);

private:
    void count_in_second(int64_t time_us, unsigned characters);
    void roll_to(int64_t second);

    KindRow rows_[256];
    uint32_t datagrams_ = 0;
    uint64_t characters_ = 0;
    int64_t origin_us_ = 0;
    int64_t last_time_us_ = 0;
    int64_t second_ = 0;  // the running second, counted from origin_us_
    SecondLoad running_;
    SecondLoad last_second_;
    SecondLoad busiest_;
};
