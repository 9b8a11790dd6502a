/*
 * Gathers running statistics from a stream of datagrams. take() files each one under its command
 * byte and, when its time is known, also in the load of the second it falls in. Changes and
 * intervals are worked out against the datagram before, so take() notes both before it overwrites
 * the row. Seconds are closed by advance(), which runs for each timed datagram and can also be
 * called when none arrives.
 */
#include "bus_table.h"

#include "rounded_ratio.h"

namespace {

// Reads row.last, so it has to run before take() replaces it. Bytes beyond the old length count as
// changed, bytes beyond the new length do not.
void note_changes(KindRow& row, const Datagram& d, int64_t time_us) {
    for (unsigned i = 0; i < DATAGRAM_MAX_LENGTH; ++i) {
        bool changed = i < d.length && (i >= row.last.length || d.bytes[i] != row.last.bytes[i]);
        row.changed_last[i] = changed;
        if (changed && time_us != 0) row.changed_at_us[i] = time_us;
    }
}

// A datagram without a time leaves last_time_us at 0, so the interval after it is skipped as well.
void note_interval(KindRow& row, int64_t time_us) {
    if (time_us == 0 || row.last_time_us == 0) return;
    int64_t interval = time_us - row.last_time_us;
    if (row.intervals == 0 || interval < row.least_interval_us) row.least_interval_us = interval;
    if (row.intervals == 0 || interval > row.greatest_interval_us) row.greatest_interval_us = interval;
    row.interval_sum_us += interval;
    ++row.intervals;
}

}  // namespace

uint32_t load_permille(uint64_t characters, int64_t duration_us) {
    if (duration_us <= 0) return 0;
    // characters × 11 bits over (duration × 4800 bit/s), × 1000, rounded:
    // characters × 11e9 / (duration × 4800), with the fraction reduced by
    // 1600 so that the divisor stays in 64 bits for any duration; the
    // product is kept wide, so that a run of months does not overflow.
    constexpr uint64_t reduction = 1600;
    static_assert(uint64_t{BITS_PER_CHARACTER} * 1000 * SECOND_US % reduction == 0 &&
                      BUS_BITS_PER_SECOND % reduction == 0,
                  "the load's fraction reduces exactly");
    // 240 characters in one second are 2640 of 4800 bits: 240 × 6875000 / (1000000 × 3) = 550.
    return static_cast<uint32_t>(
        rounded_ratio(characters, uint64_t{BITS_PER_CHARACTER} * 1000 * SECOND_US / reduction,
                      static_cast<uint64_t>(duration_us) * (BUS_BITS_PER_SECOND / reduction)));
}

void BusTable::start(int64_t time_us) {
    origin_us_ = time_us;
    second_ = 0;
}

void BusTable::take(const Datagram& d, int64_t time_us) {
    KindRow& row = rows_[d.bytes[0]];
    // A kind's first datagram is left out: against the empty row all its bytes would count as
    // changed.
    if (row.count > 0) note_changes(row, d, time_us);
    note_interval(row, time_us);
    row.previous_time_us = row.last_time_us;
    row.last_time_us = time_us;
    row.last = d;
    ++row.count;
    row.characters += d.length;
    ++datagrams_;
    characters_ += d.length;
    if (time_us != 0) {
        count_in_second(time_us, d.length);
        last_time_us_ = time_us;
    }
}

void BusTable::count_in_second(int64_t time_us, unsigned characters) {
    if (origin_us_ == 0) origin_us_ = time_us;
    // Rolls over first, so that the characters land in the datagram's own second and not in the
    // one before.
    advance(time_us);
    ++running_.datagrams;
    running_.characters += characters;
}

void BusTable::advance(int64_t now_us) {
    if (origin_us_ == 0 || now_us < origin_us_) return;
    int64_t second = (now_us - origin_us_) / SECOND_US;
    if (second > second_) roll_to(second);
}

void BusTable::roll_to(int64_t second) {
    // Must come before running_ is cleared. Of two equally loaded seconds the earlier one stays.
    if (running_.characters > busiest_.characters) busiest_ = running_;
    // A second with no datagram at all lies between them when more than one ended.
    last_second_ = second == second_ + 1 ? running_ : SecondLoad{};
    running_ = SecondLoad{};
    second_ = second;
}

SecondLoad BusTable::busiest_second() const {
    return running_.characters > busiest_.characters ? running_ : busiest_;
}

bool BusTable::byte_changed(const KindRow& row, unsigned index, int64_t now_us) {
    if (index >= DATAGRAM_MAX_LENGTH) return false;
    if (row.last_time_us == 0) return row.changed_last[index];
    int64_t at = row.changed_at_us[index];
    return at != 0 && now_us - at < CHANGE_SHOWN_US;
}

bool BusTable::quiet(const KindRow& row, int64_t now_us) {
    return row.last_time_us != 0 && now_us - row.last_time_us >= QUIET_AFTER_US;
}

int64_t BusTable::mean_interval_us(const KindRow& row) {
    return row.intervals == 0 ? 0 : row.interval_sum_us / row.intervals;
}
