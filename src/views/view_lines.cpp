#include "view_lines.h"

#include <stdio.h>

#include "decoded_view.h"
#include "json_view.h"
#include "nmea_sentence.h"
#include "view_text.h"

namespace {

void append_line_start(std::string& out, const ViewSettings& settings, const Datagram& d) {
    out += "\r\n";
    if (!settings.timestamps) return;
    out += '(';
    append_unix_time(out, d.time_us);
    out += ") ";
}

void append_stalk(std::string& out, const ViewSettings& settings, const Datagram& d) {
    if (settings.timestamps) append_time_tag_block(out, d.time_us);
    size_t begin = begin_sentence(out, "STALK");
    for (unsigned i = 0; i < d.length; ++i) {
        out += ',';
        append_hex_byte(out, d.bytes[i]);
    }
    end_sentence(out, begin);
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
    std::string sentences;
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
    for (unsigned i = 0; i < d.length; ++i) {
        append_hex_byte(out, d.bytes[i]);
        out += ' ';
    }
}

void append_unix_time(std::string& out, int64_t time_us) {
    if (time_us < 0) time_us = 0;
    char text[32];
    snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(time_us / 1000000),
             static_cast<long long>(time_us % 1000000));
    out += text;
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
