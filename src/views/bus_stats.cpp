/*
 * Turns a table of bus traffic into a report appended to the caller's string, as text columns or
 * as one JSON object. Both forms walk the 256 command bytes in rising order, write a row for those
 * the table holds, and add totals, rate and bus load for the run. run_duration_us settles for both
 * whether there is a duration; zero means that the figures resting on it are left out or null.
 * Figures with decimals are carried as scaled integers and gain their decimal point only in
 * append_fixed.
 */
#include "bus_stats.h"

#include <stdio.h>

#include "datagram_kinds.h"
#include "rounded_ratio.h"

namespace {

// value / 10^places, rounded to the given places from value's own.
void append_fixed(std::string& out, int64_t value, unsigned value_places, unsigned places) {
    int64_t divisor = 1;
    // places must not exceed value_places: the divisor would stay 1 and the point would land in
    // the wrong position.
    for (unsigned i = places; i < value_places; ++i) divisor *= 10;
    bool negative = value < 0;
    uint64_t magnitude = static_cast<uint64_t>(negative ? -value : value);
    // Half the divisor is added to the magnitude, so halves round away from zero. 1234567 with six
    // places, shown with three, becomes 1235067 / 1000 = 1235 and prints as 1.235.
    magnitude = (magnitude + static_cast<uint64_t>(divisor) / 2) / static_cast<uint64_t>(divisor);
    uint64_t unit = 1;
    for (unsigned i = 0; i < places; ++i) unit *= 10;
    char text[48];
    // The fraction is padded with zeros to its full width: 1005 thousandths print as 1.005, not
    // 1.5.
    if (places == 0)
        snprintf(text, sizeof text, "%s%llu", negative ? "-" : "",
                 static_cast<unsigned long long>(magnitude));
    else
        snprintf(text, sizeof text, "%s%llu.%0*llu", negative ? "-" : "",
                 static_cast<unsigned long long>(magnitude / unit), static_cast<int>(places),
                 static_cast<unsigned long long>(magnitude % unit));
    out += text;
}

void append_seconds(std::string& out, int64_t us) { append_fixed(out, us, 6, 3); }

void append_permille_percent(std::string& out, uint32_t permille) { append_fixed(out, permille, 1, 1); }

uint32_t share_permille(uint64_t part, uint64_t whole) {
    // Rounds to nearest in integers: 1 of 3 gives 2003 / 6 = 333, shown as 33.3. Rows are rounded
    // one by one, so three equal shares add up to 99.9. An empty table gives 0 instead of a
    // division by zero.
    return whole == 0 ? 0 : static_cast<uint32_t>((part * 2000 + whole) / (whole * 2));
}

// Datagrams per second in tenths, rounded.
int64_t rate_tenths(uint64_t datagrams, int64_t duration_us) {
    // duration_us must be above zero, as a negative one would turn huge in the cast; both callers
    // test it first.
    return static_cast<int64_t>(rounded_ratio(datagrams, 10 * SECOND_US, static_cast<uint64_t>(duration_us)));
}

void pad_to(std::string& out, size_t line_start, size_t column) {
    while (out.size() - line_start < column) out += ' ';
}

// Right-aligned in a column that ends at column end; a figure too wide
// for it still stands apart from the one before.
void right(std::string& out, size_t line_start, size_t end, const std::string& text) {
    // The test keeps the unsigned subtraction from wrapping when the text is wider than its
    // column's end. A count of 12 with end 34 is padded to column 32 and fills the last two
    // places.
    pad_to(out, line_start, end > text.size() ? end - text.size() : 0);
    // back() needs a string that is not empty; the row's line break and command byte are already
    // there.
    if (out.back() != ' ') out += ' ';
    out += text;
}

std::string fixed_text(int64_t value, unsigned value_places, unsigned places) {
    std::string s;
    append_fixed(s, value, value_places, places);
    return s;
}

const char* kind_name(uint8_t command) {
    const DatagramKind* kind = find_kind(command);
    return kind != nullptr ? kind->name : "unknown";
}

constexpr char STATS_HEAD[] =
    "cmd  kind                    count   share   bytes  interval s: mean   least    most";
// Where each right-aligned column ends, as in the head.
constexpr size_t COUNT_END = 34, SHARE_END = 42, BYTES_END = 50, MEAN_END = 68, LEAST_END = 76, MOST_END = 84;

void append_row_text(std::string& out, const BusTable& table, uint8_t command, const KindRow& row) {
    out += "\r\n";
    // Taken after the line break, so that columns count from the row's first character, as in the
    // head.
    size_t start = out.size();
    char hex[8];
    snprintf(hex, sizeof hex, " %02X  ", command);
    out += hex;
    out += kind_name(command);
    right(out, start, COUNT_END, std::to_string(row.count));
    right(out, start, SHARE_END, fixed_text(share_permille(row.count, table.datagrams()), 1, 1) + "%");
    right(out, start, BYTES_END, std::to_string(row.characters));
    // Without an interval there is no mean, least or most: the row ends here and those columns
    // stay blank.
    if (row.intervals == 0) return;
    right(out, start, MEAN_END, fixed_text(BusTable::mean_interval_us(row), 6, 3));
    right(out, start, LEAST_END, fixed_text(row.least_interval_us, 6, 3));
    right(out, start, MOST_END, fixed_text(row.greatest_interval_us, 6, 3));
}

void append_run_text(std::string& out, const BusTable& table, int64_t duration_us) {
    out += "\r\n";
    if (duration_us <= 0) {
        out += std::to_string(table.datagrams()) + " datagrams, " + std::to_string(table.characters()) +
               " bytes";
        // One datagram with a time, or times that run backwards.
        if (table.times_known()) return void(out += "; their times span no duration: no rate or bus load");
        out += "\r\nno times: a capture carries none, nor does output saved without --timestamps;";
        out += "\r\nthe intervals, the duration, the rate and the bus load are left empty";
        return;
    }
    out += "duration ";
    append_seconds(out, duration_us);
    out += " s, " + std::to_string(table.datagrams()) + " datagrams, ";
    append_fixed(out, rate_tenths(table.datagrams(), duration_us), 1, 1);
    out += " per second, bus load ";
    append_permille_percent(out, load_permille(table.characters(), duration_us));
    out += "% mean, ";
    // Measured against one full second, whatever the run's duration.
    append_permille_percent(out, load_permille(table.busiest_second().characters, SECOND_US));
    out += "% in the busiest second";
}

void append_json_number_or_null(std::string& out, bool known, int64_t value, unsigned value_places,
                                unsigned places) {
    if (known)
        append_fixed(out, value, value_places, places);
    else
        out += "null";
}

void append_row_json(std::string& out, const BusTable& table, uint8_t command, const KindRow& row) {
    const DatagramKind* kind = find_kind(command);
    out += "{\"command\":" + std::to_string(command) + ",\"kind\":";
    // The name goes in without escaping, so a kind's name must hold no quote or backslash. A
    // command without a kind gives null here, where the text report says unknown.
    out += kind != nullptr ? std::string("\"") + kind->name + "\"" : "null";
    out += ",\"count\":" + std::to_string(row.count) + ",\"share_pct\":";
    append_permille_percent(out, share_permille(row.count, table.datagrams()));
    out += ",\"bytes\":" + std::to_string(row.characters);
    bool known = row.intervals > 0;
    out += ",\"interval_mean_s\":";
    // The mean is worked out before known is looked at, so mean_interval_us must accept a row
    // without intervals.
    append_json_number_or_null(out, known, BusTable::mean_interval_us(row), 6, 3);
    out += ",\"interval_least_s\":";
    append_json_number_or_null(out, known, row.least_interval_us, 6, 3);
    out += ",\"interval_greatest_s\":";
    append_json_number_or_null(out, known, row.greatest_interval_us, 6, 3);
    out += '}';
}

}  // namespace

int64_t run_duration_us(const BusTable& table, int64_t end_us) {
    if (!table.times_known()) return 0;
    // An end_us of 0 stands for no end given, and the last datagram's time serves instead. With
    // origin 5000000 and last time 7500000 the duration is 2500000, shown as 2.500 s.
    int64_t end = end_us != 0 ? end_us : table.last_time_us();
    return end > table.origin_us() ? end - table.origin_us() : 0;
}

void append_stats_text(std::string& out, const BusTable& table, int64_t end_us) {
    out += "\r\n\r\n";
    out += STATS_HEAD;
    // The counter is wider than a byte: a uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (unsigned c = 0; c < 256; ++c)
        if (const KindRow* row = table.row(static_cast<uint8_t>(c)))
            append_row_text(out, table, static_cast<uint8_t>(c), *row);
    append_run_text(out, table, run_duration_us(table, end_us));
}

void append_stats_json(std::string& out, const BusTable& table, int64_t end_us) {
    int64_t duration = run_duration_us(table, end_us);
    // Stricter than times_known: a single datagram with a time can give times_known true and still
    // a null duration.
    bool known = duration > 0;
    out += "{\"stats\":{\"times_known\":";
    out += table.times_known() ? "true" : "false";
    out += ",\"duration_s\":";
    append_json_number_or_null(out, known, duration, 6, 3);
    out += ",\"datagrams\":" + std::to_string(table.datagrams());
    out += ",\"bytes\":" + std::to_string(table.characters());
    out += ",\"datagrams_per_s\":";
    // The rate divides by the duration, so it is asked for only when that is known; the 0 is a
    // filler that is written as null.
    append_json_number_or_null(out, known, known ? rate_tenths(table.datagrams(), duration) : 0, 1, 1);
    out += ",\"bus_load_pct\":";
    append_json_number_or_null(out, known, load_permille(table.characters(), duration), 1, 1);
    out += ",\"busiest_second_load_pct\":";
    append_json_number_or_null(out, known, load_permille(table.busiest_second().characters, SECOND_US), 1, 1);
    out += ",\"kinds\":[";
    bool first = true;
    for (unsigned c = 0; c < 256; ++c) {
        const KindRow* row = table.row(static_cast<uint8_t>(c));
        if (row == nullptr) continue;
        if (!first) out += ',';
        append_row_json(out, table, static_cast<uint8_t>(c), *row);
        first = false;
    }
    out += "]}}\n";
}
