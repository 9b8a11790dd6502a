/*
 * Lays out a table of bus traffic as plain text: a head line, a line of column names and one row
 * for each kind of datagram. Names and rows share the same column constants and the same bytes
 * width, so a caller has to pass one value from watch_bytes_width and one with_time to both. Each
 * piece is padded to its column from the string's present size, which is why the strings must hold
 * a single line while they are built.
 */
#include "watch_text.h"

#include <stdio.h>

#include "datagram_kinds.h"
#include "decoded_view.h"
#include "view_lines.h"

namespace {

// Text that has already reached the column is not cut: it gets one space, unless it ends in one,
// so that neighbouring fields never run together.
void pad_to(std::string& out, size_t column) {
    if (out.size() < column)
        out.append(column - out.size(), ' ');
    else if (out.empty() || out.back() != ' ')
        out += ' ';
}

// Seconds with one or three decimals, right-aligned to end at column end.
void append_seconds_at(std::string& out, int64_t us, unsigned places, size_t end) {
    char text[32];
    // A clock that was set back can make a difference negative; it is shown as zero.
    if (us < 0) us = 0;
    // Half a unit is added before dividing, to round to nearest: 1234567 us is 1235 ms, shown
    // "1.235", or 12 tenths, shown "1.2".
    long long ms = static_cast<long long>((us + 500) / 1000);
    long long tenths = static_cast<long long>((us + 50000) / 100000);
    if (places == 3)
        snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    else
        snprintf(text, sizeof text, "%lld.%lld", tenths / 10, tenths % 10);
    std::string s(text);
    // A figure too long for its column starts later and pushes the rest of the line right, with no
    // digit lost.
    pad_to(out, end > s.size() ? end - s.size() : 0);
    out += s;
}

void append_right(std::string& out, const std::string& text, size_t end) {
    pad_to(out, end > text.size() ? end - text.size() : 0);
    out += text;
}

// Characters, not bytes, of UTF-8 text count towards the width.
void append_cut(std::string& out, const char* text, size_t width) {
    // Only a byte that starts a character is counted, and the return comes at the first character
    // past width. The continuation bytes of the last one shown are thus still copied, and no
    // character is split.
    size_t shown = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        bool continuation = (static_cast<uint8_t>(*p) & 0xC0) == 0x80;
        if (!continuation && ++shown > width) return;
        out += *p;
    }
}

constexpr size_t KIND_COLUMN = 4;
constexpr size_t KIND_WIDTH = 22;  // the longest name
// An _END is the column just after a right-aligned field's last character.
constexpr size_t COUNT_END = 33;
constexpr size_t LAST_END = 41;
constexpr size_t MEAN_END = 49;
constexpr size_t AGE_END = 55;
// Ten digits of seconds, the point, six of microseconds and a space.
constexpr size_t TIME_WIDTH = 18;

}  // namespace

void append_watch_head(std::string& out, const BusTable& table, const WatchHead& head) {
    char text[256];
    long long seconds = static_cast<long long>(head.running_us / 1000000);
    const SecondLoad& second = table.last_second();
    // In thousandths, so that integers give one decimal of a percent: 123 is printed as 12.3%.
    uint32_t load = load_permille(second.characters, SECOND_US);
    out += head.source;
    // Hours are not wrapped into days: 3725 s is "1:02:05", and 100 hours stay 100.
    snprintf(text, sizeof text, "  up %lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    out += text;
    if (head.times_known)
        snprintf(text, sizeof text, "  %u datagrams/s  bus load %u.%u%%", second.datagrams, load / 10,
                 load % 10);
    else
        snprintf(text, sizeof text, "  %u datagrams (replayed at once: no rates)", table.datagrams());
    out += text;
    snprintf(text, sizeof text, "  collisions %u  overruns %u  ring overflows %u", head.collisions,
             head.overruns, head.ring_overflows);
    out += text;
}

// 56 without the time, 74 with it.
unsigned watch_bytes_column(bool with_time) { return with_time ? AGE_END + 1 + TIME_WIDTH : AGE_END + 1; }

unsigned watch_bytes_width(const BusTable& table) {
    // At least five bytes' room, 15 columns, also for an empty table; each byte takes two digits
    // and a space.
    unsigned longest = 5;
    for (unsigned c = 0; c < 256; ++c)
        if (const KindRow* row = table.row(static_cast<uint8_t>(c)))
            if (row->last.length > longest) longest = row->last.length;
    return longest * 3;
}

void append_watch_columns(std::string& out, bool with_time, unsigned bytes_width) {
    out += "cmd kind";
    append_right(out, "count", COUNT_END);
    append_right(out, "last s", LAST_END);
    append_right(out, "mean s", MEAN_END);
    append_right(out, "age", AGE_END);
    if (with_time) {
        pad_to(out, AGE_END + 1);
        out += "time of the last";
    }
    pad_to(out, watch_bytes_column(with_time));
    out += "bytes";
    pad_to(out, watch_bytes_column(with_time) + bytes_width);
    out += "meaning";
}

void append_watch_row(std::string& out, const KindRow& row, int64_t now_us, bool with_time,
                      unsigned bytes_width, unsigned width) {
    // Columns are counted within the row.
    std::string r;
    // Two digits and the NUL fit.
    char hex[4];
    uint8_t command = row.last.bytes[0];
    snprintf(hex, sizeof hex, "%02X", command);
    r += hex;
    pad_to(r, KIND_COLUMN);
    const DatagramKind* kind = find_kind(command);
    append_cut(r, kind != nullptr ? kind->name : "unknown", KIND_WIDTH);
    append_right(r, std::to_string(row.count), COUNT_END);
    // With no interval yet both fields stay blank, and the next padding fills their columns.
    if (row.intervals > 0) {
        append_seconds_at(r, row.last_time_us - row.previous_time_us, 3, LAST_END);
        append_seconds_at(r, BusTable::mean_interval_us(row), 3, MEAN_END);
    }
    // A last time of 0 stands for no known time, so neither age nor time is shown.
    if (row.last_time_us != 0) append_seconds_at(r, now_us - row.last_time_us, 1, AGE_END);
    if (with_time && row.last_time_us != 0) {
        pad_to(r, AGE_END + 1);
        append_unix_time(r, row.last_time_us);
    }
    pad_to(r, watch_bytes_column(with_time));
    append_hex_text(r, row.last);
    pad_to(r, watch_bytes_column(with_time) + bytes_width);
    // With no room left for the meaning, it is not worked out at all. Otherwise width - r.size()
    // below is above zero and cannot wrap.
    if (r.size() >= width) {
        r.resize(width);
    } else {
        ViewText meaning;
        write_meaning(row.last, meaning);
        append_cut(r, meaning.text, width - r.size());
    }
    out += r;
}
