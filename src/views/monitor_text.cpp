#include "monitor_text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr uint8_t DOS_END_OF_FILE = 0x1A;

// The banner and report texts, as both editions write them.
struct KnownLine {
    const char* prefix;
    TextLineKind kind;
    bool has_count;
};

constexpr KnownLine KNOWN_LINES[] = {
    {"Quayscope Rev. ", TextLineKind::banner, false},
    {"Seatalk Collisions : ", TextLineKind::collisions, true},
    {"UART Overrun Errors: ", TextLineKind::overruns, true},
    {"Text Ring Overflows: ", TextLineKind::ring_overflows, true},
    {"UART Framing Errors: ", TextLineKind::framing_errors, true},
    {"No serial controller answers at 3F8h", TextLineKind::no_controller, false},
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The reason is formatted only for a caller that reads it: the live
// reader asks at every space whether its line is a datagram yet.
bool refuse(char* problem, size_t problem_size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool refuse(char* problem, size_t problem_size, const char* format, ...) {
    if (problem == nullptr) return false;
    va_list args;
    va_start(args, format);
    vsnprintf(problem, problem_size, format, args);
    va_end(args);
    return false;
}

// "XX ": one byte of a datagram's text as the monitor writes it. Each
// character's share of the byte's value, with BAD_TEXT where it is not
// the character its place takes, so that a byte's text is checked by one
// test, and a datagram's by one for all its bytes.
constexpr uint32_t BAD_TEXT = 0x100;
struct ByteTextTable {
    uint32_t high[256];
    uint32_t low[256];
    uint32_t space[256];
    constexpr ByteTextTable() : high(), low(), space() {
        for (int c = 0; c < 256; ++c) high[c] = low[c] = space[c] = BAD_TEXT;
        for (int d = 0; d < 16; ++d) {
            const int upper = d < 10 ? '0' + d : 'A' + d - 10;
            const int lower = d < 10 ? '0' + d : 'a' + d - 10;
            high[upper] = high[lower] = static_cast<uint32_t>(d << 4);
            low[upper] = low[lower] = static_cast<uint32_t>(d);
        }
        space[static_cast<uint8_t>(' ')] = 0;
    }
};
constexpr ByteTextTable BYTE_TEXT;

// The byte's value, or a value of BAD_TEXT or above.
uint32_t byte_text_value(const uint8_t* text) {
    return BYTE_TEXT.high[text[0]] | BYTE_TEXT.low[text[1]] | BYTE_TEXT.space[text[2]];
}

// "(1734531234.567890) ": the time a timestamped run put before the bytes.
// Returns how many characters it took, 0 when there is none, -1 when it is
// malformed.
int parse_time_prefix(const char* text, size_t length, int64_t* time_us) {
    if (length == 0 || text[0] != '(') return 0;
    size_t i = 1;
    int64_t seconds = 0;
    size_t digits = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9' && digits < 12; ++i, ++digits)
        seconds = seconds * 10 + (text[i] - '0');
    if (digits == 0 || i + 8 > length || text[i] != '.') return -1;
    int64_t micros = 0;
    for (size_t k = 1; k <= 6; ++k) {
        char c = text[i + k];
        if (c < '0' || c > '9') return -1;
        micros = micros * 10 + (c - '0');
    }
    i += 7;
    if (text[i] != ')') return -1;
    *time_us = seconds * 1000000 + micros;
    return static_cast<int>(i + 1);
}

bool is_known_line(const char* text, size_t length, const KnownLine& known) {
    size_t n = strlen(known.prefix);
    return length >= n && memcmp(text, known.prefix, n) == 0;
}

// The count after a report label: "%5u", so up to five digits after spaces.
bool parse_count(const char* text, size_t length, uint16_t* value) {
    size_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    if (i == length) return false;
    unsigned v = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        if (v > 65535) return false;
    }
    while (i < length && is_space(text[i])) ++i;
    if (i != length) return false;
    *value = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

bool parse_datagram_line(const char* text, size_t length, Datagram* out, char* problem, size_t problem_size) {
    Datagram d{};
    int prefix = parse_time_prefix(text, length, &d.time_us);
    if (prefix < 0) return refuse(problem, problem_size, "a malformed time before the bytes");
    unsigned count = 0;
    size_t i = static_cast<size_t>(prefix);
    for (;;) {
        while (i < length && is_space(text[i])) ++i;
        if (i == length) break;
        size_t start = i;
        while (i < length && !is_space(text[i])) ++i;
        size_t field_length = i - start;
        int high = field_length == 2 ? hex_value(text[start]) : -1;
        int low = field_length == 2 ? hex_value(text[start + 1]) : -1;
        if (high < 0 || low < 0)
            return refuse(problem, problem_size, "'%.*s' is not a byte in hexadecimal",
                          static_cast<int>(field_length > 8 ? 8 : field_length), text + start);
        if (count == DATAGRAM_MAX_LENGTH)
            return refuse(problem, problem_size, "more than %u bytes", DATAGRAM_MAX_LENGTH);
        d.bytes[count++] = static_cast<uint8_t>(high << 4 | low);
    }
    if (count < 2)
        return refuse(problem, problem_size, "%u byte%s, no datagram is shorter than 3", count,
                      count == 1 ? "" : "s");
    unsigned expected = datagram_length(d.bytes[1]);
    if (count != expected)
        return refuse(problem, problem_size, "%u bytes, but its attribute byte %02X says %u", count,
                      d.bytes[1], expected);
    d.length = static_cast<uint8_t>(count);
    *out = d;
    return true;
}

TextEvent MonitorTextReader::feed(uint8_t byte) {
    if (end_of_file_) return TextEvent::none;
    // Counted here, so that the event of the line that the LF ended still
    // carries that line's number.
    if (after_line_feed_) ++line_number_;
    after_line_feed_ = byte == '\n';
    if (byte == DOS_END_OF_FILE) {
        end_of_file_ = true;
        return end_line();
    }
    if (byte == '\r' || byte == '\n') return end_line();
    if (taken_) return TextEvent::none;
    if (length_ == LINE_CAPACITY) {
        too_long_ = true;
        return TextEvent::none;
    }
    line_[length_++] = static_cast<char>(byte);
    // A datagram's text ends with the space after its last byte.
    if (eager_ && byte == ' ' && !too_long_) {
        if (parse_datagram_line(line_, length_, &datagram_, nullptr, 0)) {
            taken_ = true;
            return TextEvent::datagram;
        }
    }
    return TextEvent::none;
}

size_t MonitorTextReader::take_datagram_text(const uint8_t* bytes, size_t length) {
    if (end_of_file_ || length_ != 0 || taken_) return 0;
    const size_t taken = parse_timed_datagram_text(bytes, length);
    if (taken == 0) return 0;
    if (after_line_feed_) ++line_number_;
    after_line_feed_ = false;
    taken_ = true;
    return taken;
}

size_t MonitorTextReader::take_datagram_line(const uint8_t* bytes, size_t length) {
    if (length < 2 || bytes[0] != '\r' || bytes[1] != '\n') return take_datagram_text(bytes, length);
    // Only a line that is empty, or whose datagram was taken, ends quietly.
    if (end_of_file_ || (length_ != 0 && !taken_)) return 0;
    const size_t taken = parse_timed_datagram_text(bytes + 2, length - 2);
    if (taken == 0) return 0;
    // Counted as feed() counts: an LF just before, and this one.
    line_number_ += after_line_feed_ ? 2 : 1;
    after_line_feed_ = false;
    length_ = 0;
    too_long_ = false;
    taken_ = true;
    return taken + 2;
}

// The datagram's text at the start of a line, straight into the datagram:
// its bytes are read only after the event that completes it. Inline in
// both callers: the call and its saved registers were a fifth of its cost.
[[gnu::always_inline]] inline size_t MonitorTextReader::parse_datagram_text(const uint8_t* bytes,
                                                                            size_t length) {
    if (length < 9) return 0;
    const uint32_t command = byte_text_value(bytes);
    const uint32_t attribute = byte_text_value(bytes + 3);
    if ((command | attribute) >= BAD_TEXT) return 0;
    const unsigned count = datagram_length(static_cast<uint8_t>(attribute));
    const size_t text_length = 3 * count;
    if (length < text_length) return 0;
    // Saved text is taken line by line: only a line that ends right after
    // its last byte's text is a datagram.
    if (!eager_ && (length == text_length || (bytes[text_length] != '\r' && bytes[text_length] != '\n')))
        return 0;
    uint8_t* d = datagram_.bytes;
    uint32_t all = 0;
    for (unsigned i = 2; i < count; ++i) {
        const uint32_t value = byte_text_value(bytes + 3 * i);
        all |= value;
        d[i] = static_cast<uint8_t>(value);
    }
    if (all >= BAD_TEXT) return 0;
    d[0] = static_cast<uint8_t>(command);
    d[1] = static_cast<uint8_t>(attribute);
    datagram_.length = static_cast<uint8_t>(count);
    datagram_.time_us = 0;
    return text_length;
}

// Saved text of a timestamped run has each line's time before its bytes,
// with one space after it, as the hex view writes it; any other form of a
// time is left to feed(), which takes it or names what is wrong with it.
[[gnu::always_inline]] inline size_t MonitorTextReader::parse_timed_datagram_text(const uint8_t* bytes,
                                                                                  size_t length) {
    if (__builtin_expect(length == 0 || bytes[0] != '(', 1)) return parse_datagram_text(bytes, length);
    int64_t time_us = 0;
    const int prefix = parse_time_prefix(reinterpret_cast<const char*>(bytes), length, &time_us);
    if (prefix <= 0 || static_cast<size_t>(prefix) >= length || bytes[prefix] != ' ') return 0;
    const size_t after = static_cast<size_t>(prefix) + 1;
    const size_t taken = parse_datagram_text(bytes + after, length - after);
    if (taken == 0) return 0;
    datagram_.time_us = time_us;
    return after + taken;
}

TextEvent MonitorTextReader::finish() { return end_line(); }

TextEvent MonitorTextReader::end_line() {
    TextEvent e = taken_ ? TextEvent::none : take_line();
    length_ = 0;
    taken_ = false;
    too_long_ = false;
    return e;
}

TextEvent MonitorTextReader::take_line() {
    if (too_long_) {
        snprintf(problem_, sizeof problem_, "longer than any line of the monitor's");
        return TextEvent::bad_line;
    }
    size_t end = length_;
    while (end > 0 && is_space(line_[end - 1])) --end;
    line_[end] = '\0';
    text_length_ = end;
    if (end == 0) return TextEvent::none;
    for (const KnownLine& known : KNOWN_LINES) {
        if (!is_known_line(line_, end, known)) continue;
        size_t label = strlen(known.prefix);
        if (known.has_count && !parse_count(line_ + label, end - label, &report_value_)) break;
        line_kind_ = known.kind;
        return TextEvent::line;
    }
    if (hex_value(line_[0]) < 0 && line_[0] != '(') {
        snprintf(problem_, sizeof problem_, "not a datagram line");
        return TextEvent::bad_line;
    }
    return parse_datagram_line(line_, end, &datagram_, problem_, sizeof problem_) ? TextEvent::datagram
                                                                                  : TextEvent::bad_line;
}
