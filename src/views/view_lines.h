// The text each view writes for one datagram, and for the end of a run.
#pragma once

#include <stdint.h>

#include <string>

#include "datagram.h"
#include "monitor_text.h"
#include "nmea_view.h"
#include "output_buffer.h"

enum class ViewKind : uint8_t {
    hex,     // the monitor's own lines
    stalk,   // $STALK sentences
    decode,  // the hex line and its meaning in words
    json,    // JSON Lines
    nmea,    // standard NMEA 0183 sentences
};

struct ViewSettings {
    ViewKind kind = ViewKind::hex;
    bool timestamps = false;
};

// Where the banner and the report go: with the datagrams, to standard
// error (so that standard output carries sentences only), or nowhere (the
// JSON view writes the report as its last object).
enum class ConsoleRoute : uint8_t { with_datagrams, standard_error, dropped };
ConsoleRoute console_route(ViewKind kind);

// "00 02 00 2C 01 ": the monitor's text of the bytes, without its line break.
void append_hex_text(std::string& out, const Datagram& d);

// "1734531234.567890": UNIX seconds and microseconds.
void append_unix_time(std::string& out, int64_t time_us);

// Everything the view writes for the datagram, in place at out. The hex
// and decoded views begin the line with its CR LF and leave it open, as
// the monitor does; the sentence views end each sentence with CR LF, JSON
// Lines with LF. The NMEA view combines values of earlier datagrams kept
// in memory; with none, it combines nothing.
void write_view_line(OutputBuffer& out, const ViewSettings& settings, const Datagram& d,
                     NmeaMemory* memory = nullptr);
// The same, appended to a string.
void append_view_line(std::string& out, const ViewSettings& settings, const Datagram& d,
                      NmeaMemory* memory = nullptr);

// The datagram lines of the monitor's text that follow one another at bytes
// ("\r\n10 01 00 5A \r\n00 02 ..."), as MonitorTextReader::take_datagram_line
// takes them, each written as write_view_line writes it, with the time of
// the read that brought them all. Returns the length they took, 0 when the
// bytes do not begin with one; the rest is for the reader's feed().
size_t write_view_lines(OutputBuffer& out, const ViewSettings& settings, MonitorTextReader& reader,
                        const uint8_t* bytes, size_t length, int64_t time_us, NmeaMemory& memory);

// The report's counts as the monitor counted them.
struct ReportCounts {
    uint16_t collisions = 0;
    uint16_t overruns = 0;
    uint16_t ring_overflows = 0;
    uint16_t framing_errors = 0;
};
// Takes a report line's count (kind and value as the reader of the
// monitor's text found them); true for the two lines every report has.
bool count_report_line(TextLineKind kind, uint16_t value, ReportCounts& counts);

// What the view writes after the last datagram, after the report text that
// console_route sends elsewhere: only the JSON view writes anything.
void append_view_report(std::string& out, const ViewSettings& settings, const ReportCounts& counts);
