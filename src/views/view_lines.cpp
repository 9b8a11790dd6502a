#include "view_lines.h"

#include "decoded_view.h"
#include "json_view.h"
#include "nmea_sentence.h"
#include "view_text.h"

namespace {

void append_line_start(std::string& out, const ViewSettings& settings, const Datagram& d) {
    if (!settings.timestamps) {
        out.append("\r\n", 2);
        return;
    }
    out.append("\r\n(", 3);
    append_unix_time(out, d.time_us);
    out.append(") ", 2);
}

// Built in one piece: "$STALK" and three characters a byte.
void append_stalk(std::string& out, const ViewSettings& settings, const Datagram& d) {
    if (settings.timestamps) append_time_tag_block(out, d.time_us);
    static const char hex[] = "0123456789ABCDEF";
    char text[6 + 3 * DATAGRAM_MAX_LENGTH + 5] = {'$', 'S', 'T', 'A', 'L', 'K'};
    size_t n = 6;
    const unsigned length = d.length <= DATAGRAM_MAX_LENGTH ? d.length : DATAGRAM_MAX_LENGTH;
    // The checksum as the characters are written: "STALK", then each field.
    uint8_t sum = nmea_checksum(text + 1, 5);
    for (unsigned i = 0; i < length; ++i) {
        const char high = hex[d.bytes[i] >> 4], low = hex[d.bytes[i] & 0x0F];
        text[n++] = ',';
        text[n++] = high;
        text[n++] = low;
        sum = static_cast<uint8_t>(sum ^ ',' ^ high ^ low);
    }
    text[n++] = '*';
    text[n++] = hex[sum >> 4];
    text[n++] = hex[sum & 0x0F];
    text[n++] = '\r';
    text[n++] = '\n';
    out.append(text, n);
}

void append_decoded(std::string& out, const ViewSettings& settings, const Datagram& d) {
    append_line_start(out, settings, d);
    ViewText text;
    write_decoded_line(d, text);
    out.append(text.text, text.length);
}

// With timestamps, each sentence gets the tag block of its datagram's time.
void append_nmea(std::string& out, const ViewSettings& settings, const Datagram& d, NmeaMemory* memory) {
    NmeaMemory alone;
    if (!settings.timestamps) return append_nmea_sentences(out, memory != nullptr ? *memory : alone, d);
    // Kept from one datagram to the next: its room is allocated once.
    static thread_local std::string sentences;
    sentences.clear();
    append_nmea_sentences(sentences, memory != nullptr ? *memory : alone, d);
    for (size_t begin = 0; begin < sentences.size();) {
        size_t end = sentences.find('\n', begin) + 1;
        append_time_tag_block(out, d.time_us);
        out.append(sentences, begin, end - begin);
        begin = end;
    }
}

void append_json(std::string& out, const ViewSettings& settings, const Datagram& d) {
    ViewText text;
    write_json(d, settings.timestamps, text);
    out.append(text.text, text.length);
    out += '\n';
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
    return ConsoleRoute::with_datagrams;
}

void append_hex_text(std::string& out, const Datagram& d) {
    static const char hex[] = "0123456789ABCDEF";
    char text[3 * DATAGRAM_MAX_LENGTH];
    size_t n = 0;
    const unsigned length = d.length <= DATAGRAM_MAX_LENGTH ? d.length : DATAGRAM_MAX_LENGTH;
    for (unsigned i = 0; i < length; ++i) {
        text[n++] = hex[d.bytes[i] >> 4];
        text[n++] = hex[d.bytes[i] & 0x0F];
        text[n++] = ' ';
    }
    out.append(text, n);
}

// The datagrams of one read share its time: the text of the last time
// formatted is kept for the next.
void append_unix_time(std::string& out, int64_t time_us) {
    if (time_us < 0) time_us = 0;
    static int64_t last_time_us = -1;
    static char text[32];
    static size_t length = 0;
    if (time_us != last_time_us) {
        size_t n = format_unsigned(text, static_cast<uint64_t>(time_us / 1000000));
        text[n++] = '.';
        uint32_t micros = static_cast<uint32_t>(time_us % 1000000);
        for (int i = 5; i >= 0; --i, micros /= 10)
            text[n + static_cast<size_t>(i)] = static_cast<char>('0' + micros % 10);
        length = n + 6;
        last_time_us = time_us;
    }
    out.append(text, length);
}

void append_view_line(std::string& out, const ViewSettings& settings, const Datagram& d, NmeaMemory* memory) {
    switch (settings.kind) {
        case ViewKind::hex:
            append_line_start(out, settings, d);
            append_hex_text(out, d);
            return;
        case ViewKind::stalk:
            append_stalk(out, settings, d);
            return;
        case ViewKind::decode:
            append_decoded(out, settings, d);
            return;
        case ViewKind::json:
            append_json(out, settings, d);
            return;
        case ViewKind::nmea:
            append_nmea(out, settings, d, memory);
            return;
    }
}

void append_view_report(std::string& out, const ViewSettings& settings, const ReportCounts& counts) {
    if (settings.kind != ViewKind::json) return;
    ViewText text;
    write_json_report(counts.collisions, counts.overruns, counts.ring_overflows, text, counts.framing_errors);
    out.append(text.text, text.length);
    out += '\n';
}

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
