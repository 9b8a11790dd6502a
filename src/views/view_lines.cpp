/*
 * Turns one datagram into the line of the chosen view and writes it through an OutputBuffer.
 * write_view_line picks the writer by kind; the hex, stalk and decoded writers ask for the room of
 * a whole line once, fill it through helpers that return the position after their text, and only
 * then move next. The helpers copy fixed sizes that may overshoot their text, so the room
 * constants matter as much as the text lengths. The append functions offer the same text for
 * strings, and the rest handles console routing and report counts.
 */
#include "view_lines.h"

#include <string.h>

#include "decoded_view.h"
#include "json_view.h"
#include "nmea_sentence.h"
#include "view_text.h"

namespace {

// Each byte's text as the hex view writes it ("2C "), as a "$STALK" field
// (",2C"), each copied as four characters of which the fourth is
// scribbled over next, and what the field adds to the sentence's checksum.
struct ByteTexts {
    char hex[256][4];
    char field[256][4];
    uint8_t field_sum[256];
    constexpr ByteTexts() : hex(), field(), field_sum() {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            const char high = digits[b >> 4], low = digits[b & 0x0F];
            hex[b][0] = field[b][1] = high;
            hex[b][1] = field[b][2] = low;
            hex[b][2] = ' ';
            field[b][0] = ',';
            // XOR does not depend on order, so a field's three characters fold into one byte: for
            // 2C, 0x2C ^ 0x32 ^ 0x43 = 0x5D.
            field_sum[b] = static_cast<uint8_t>(',' ^ high ^ low);
        }
    }
};
constexpr ByteTexts BYTE_TEXTS;

// Caps the count at DATAGRAM_MAX_LENGTH, on which the room constants are based; a larger length
// would run past them.
unsigned shown_length(const Datagram& d) {
    return d.length <= DATAGRAM_MAX_LENGTH ? d.length : DATAGRAM_MAX_LENGTH;
}

// "00 02 00 2C 01 ": three characters a byte.
constexpr size_t HEX_TEXT_ROOM = 3 * DATAGRAM_MAX_LENGTH + 1;
// Needs HEX_TEXT_ROOM at to: the last copy's fourth byte lands one past the text, which is the
// extra 1 in that constant.
char* put_hex_text(char* to, const Datagram& d) {
    const unsigned length = shown_length(d);
    for (unsigned i = 0; i < length; ++i, to += 3) memcpy(to, BYTE_TEXTS.hex[d.bytes[i]], 4);
    return to;
}

// "1734531234.567890" at to, at most 20 characters; returns its length.
size_t format_unix_time(char* to, int64_t time_us) {
    // Negative times print as 0.000000; the unsigned casts below would otherwise give huge
    // numbers.
    if (time_us < 0) time_us = 0;
    size_t n = format_unsigned(to, static_cast<uint64_t>(time_us / 1000000));
    to[n++] = '.';
    uint32_t micros = static_cast<uint32_t>(time_us % 1000000);
    // Filled from the last digit back, so leading zeros stay: 45 microseconds give "000045".
    for (int i = 5; i >= 0; --i, micros /= 10)
        to[n + static_cast<size_t>(i)] = static_cast<char>('0' + micros % 10);
    return n + 6;
}

// What a hex or decoded line begins with: its line break, and with
// timestamps "(1734531234.567890) ". The datagrams of one read share its
// time: the text of the last time is kept for the next, and copied whole.
constexpr size_t LINE_START_ROOM = 32;
char* put_line_start(char* to, const ViewSettings& settings, int64_t time_us) {
    if (!settings.timestamps) {
        to[0] = '\r';
        to[1] = '\n';
        return to + 2;
    }
    // These statics are shared by all callers, so calls must not overlap between threads.
    static int64_t last_time_us = -1;
    static char text[LINE_START_ROOM] = {'\r', '\n', '('};
    static size_t length = 0;
    if (time_us != last_time_us) {
        // The first three characters, CR LF and the bracket, never change; the time goes after
        // them. At most 3 + 20 + 2 = 25 of the 32 bytes are used.
        size_t n = 3 + format_unix_time(text + 3, time_us);
        text[n++] = ')';
        text[n++] = ' ';
        length = n;
        last_time_us = time_us;
    }
    // Copies all 32 bytes whatever the length, so to needs LINE_START_ROOM even for a short time;
    // what follows overwrites the surplus.
    memcpy(to, text, LINE_START_ROOM);
    return to + length;
}

// "$STALK", then ",XY" a byte, "*hh" and CR LF. The checksum as the
// characters are written: "STALK", then each field.
constexpr size_t STALK_ROOM = 6 + 3 * DATAGRAM_MAX_LENGTH + 5;
char* put_stalk(char* to, const Datagram& d) {
    constexpr uint8_t STALK_SUM = 'S' ^ 'T' ^ 'A' ^ 'L' ^ 'K';
    memcpy(to, "$STALK", 6);
    to += 6;
    uint8_t sum = STALK_SUM;
    const unsigned length = shown_length(d);
    for (unsigned i = 0; i < length; ++i, to += 3) {
        // The fourth byte spills into the next field or, after the last one, into the place of the
        // asterisk.
        memcpy(to, BYTE_TEXTS.field[d.bytes[i]], 4);
        sum = static_cast<uint8_t>(sum ^ BYTE_TEXTS.field_sum[d.bytes[i]]);
    }
    to[0] = '*';
    // Two characters only: the table's third is the space of the hex view.
    memcpy(to + 1, BYTE_TEXTS.hex[sum], 2);
    to[3] = '\r';
    to[4] = '\n';
    return to + 5;
}

void write_hex(OutputBuffer& out, const ViewSettings& settings, const Datagram& d) {
    char* to = room_for(out, LINE_START_ROOM + HEX_TEXT_ROOM);
    out.next = put_hex_text(put_line_start(to, settings, d.time_us), d);
}

void write_stalk(OutputBuffer& out, const ViewSettings& settings, const Datagram& d) {
    // Room for the tag block is asked for even without timestamps, which keeps it to a single
    // request.
    char* to = room_for(out, TIME_TAG_ROOM + STALK_ROOM);
    if (settings.timestamps) to = put_time_tag_block(to, d.time_us);
    out.next = put_stalk(to, d);
}

// make_room promises no more than OUTPUT_ROOM_MAX, so the largest decoded line must fit within it.
static_assert(LINE_START_ROOM + VIEW_TEXT_CAPACITY <= OUTPUT_ROOM_MAX,
              "a decoded line asks for its room at once");

void write_decoded(OutputBuffer& out, const ViewSettings& settings, const Datagram& d) {
    ViewText text;
    write_decoded_line(d, text);
    // The text is built first because its length decides the room. LINE_START_ROOM is counted in
    // full, so the fixed-size copy fits even before a very short text.
    char* to = put_line_start(room_for(out, LINE_START_ROOM + text.length), settings, d.time_us);
    memcpy(to, text.text, text.length);
    out.next = to + text.length;
}

void write_nmea(OutputBuffer& out, const ViewSettings& settings, const Datagram& d, NmeaMemory& memory) {
    write_nmea_sentences(out, memory, d, settings.timestamps);
}

void write_json_line(OutputBuffer& out, const ViewSettings& settings, const Datagram& d) {
    ViewText text;
    write_json(d, settings.timestamps, text);
    // The extra byte is for the line feed; unlike the hex and decoded views, the break ends the
    // line here.
    char* to = room_for(out, text.length + 1);
    memcpy(to, text.text, text.length);
    to[text.length] = '\n';
    out.next = to + text.length + 1;
}

}  // namespace

ConsoleRoute console_route(ViewKind kind) {
    switch (kind) {
        case ViewKind::hex:
        case ViewKind::decode:
            return ConsoleRoute::with_datagrams;
        case ViewKind::stalk:
        case ViewKind::nmea:
            return ConsoleRoute::standard_error;
        case ViewKind::json:
            return ConsoleRoute::dropped;
    }
    // Reached only by a value outside the listed kinds.
    return ConsoleRoute::with_datagrams;
}

void append_hex_text(std::string& out, const Datagram& d) {
    // The array must hold the spilled fourth byte too; only the text itself is appended.
    char text[HEX_TEXT_ROOM];
    out.append(text, static_cast<size_t>(put_hex_text(text, d) - text));
}

void append_unix_time(std::string& out, int64_t time_us) {
    char text[32];
    out.append(text, format_unix_time(text, time_us));
}

void write_view_line(OutputBuffer& out, const ViewSettings& settings, const Datagram& d, NmeaMemory* memory) {
    switch (settings.kind) {
        case ViewKind::hex:
            return write_hex(out, settings, d);
        case ViewKind::stalk:
            return write_stalk(out, settings, d);
        case ViewKind::decode:
            return write_decoded(out, settings, d);
        case ViewKind::json:
            return write_json_line(out, settings, d);
        case ViewKind::nmea: {
            if (memory != nullptr) return write_nmea(out, settings, d, *memory);
            // Without a caller's memory each datagram starts from an empty one, so no sentence can
            // draw on values from earlier datagrams.
            NmeaMemory alone;
            return write_nmea(out, settings, d, alone);
        }
    }
}

void append_view_line(std::string& out, const ViewSettings& settings, const Datagram& d, NmeaMemory* memory) {
    // out is longer than its text until this object is destroyed at the end of the function.
    StringOutput text(out);
    write_view_line(text, settings, d, memory);
}

void append_view_report(std::string& out, const ViewSettings& settings, const ReportCounts& counts) {
    // Other views have no report line, so out stays as it was.
    if (settings.kind != ViewKind::json) return;
    ViewText text;
    write_json_report(counts.collisions, counts.overruns, counts.ring_overflows, text, counts.framing_errors);
    out.append(text.text, text.length);
    out += '\n';
}

// Stores the latest value in place of the old one, without adding. The result is not whether
// something was stored: ring overflows and framing errors are kept, yet return false, as do the
// lines that carry no count.
bool count_report_line(TextLineKind kind, uint16_t value, ReportCounts& counts) {
    switch (kind) {
        case TextLineKind::collisions:
            counts.collisions = value;
            return true;
        case TextLineKind::overruns:
            counts.overruns = value;
            return true;
        case TextLineKind::ring_overflows:
            counts.ring_overflows = value;
            return false;
        case TextLineKind::framing_errors:
            counts.framing_errors = value;
            return false;
        case TextLineKind::banner:
        case TextLineKind::no_controller:
            return false;
    }
    return false;
}
