// Reads what the monitor writes, live or saved: the banner, one line per
// datagram ("00 02 00 2C 01 ", optionally after a "(seconds.micros) "
// time) and the report. Saved output of the DOS edition has CR CR LF at
// each line break, the Linux edition's CR LF, edited files often LF; a
// DOS end-of-file byte (1Ah) ends the text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "datagram.h"

enum class TextLineKind : uint8_t {
    banner,      // "Quayscope Rev. ..."
    collisions,  // the report's lines, value in report_value()
    overruns,
    ring_overflows,
    framing_errors,  // a receiver of the Linux edition's own: GPIO
    no_controller,   // "No serial controller answers at 3F8h"
};

// What one byte fed to the reader completed.
enum class TextEvent : uint8_t {
    none,
    datagram,  // datagram() holds it
    line,      // a banner or report line: line_kind(), report_value(), line_text()
    bad_line,  // problem() says why; line_number() where
};

class MonitorTextReader {
public:
    // eager: a datagram is taken as soon as its last byte's text is there,
    // without waiting for the line break that the monitor writes only
    // when the next line begins. For the live path, whose text is
    // well-formed by construction; saved text is taken line by line, so
    // that a line with more bytes than its attribute says is refused whole.
    explicit MonitorTextReader(bool eager) : eager_(eager) {}

    TextEvent feed(uint8_t byte);
    // When bytes begin a line with a datagram's whole text as the monitor
    // writes it ("10 01 00 5A ", just after its line break; a reader of
    // saved text also needs the line's end right after it), or as the hex
    // view writes it with its time ("(1734531234.567890) 10 01 00 5A "), takes it in
    // one step and returns its length; datagram() then holds it. Returns 0
    // when they do not, and feed() takes them one by one. Either way the
    // events are those of feeding every byte.
    size_t take_datagram_text(const uint8_t* bytes, size_t length);
    // The same with the line break before it ("\r\n10 01 00 5A "), where
    // that line break ends nothing that gives an event: the next datagram
    // of the monitor's text in one step. Returns the length taken with the
    // line break, 0 when feed() is to take the bytes one by one.
    size_t take_datagram_line(const uint8_t* bytes, size_t length);
    // The end of the text: a last line without a line break.
    TextEvent finish();
    // A 1Ah byte was read: everything after it is ignored.
    bool at_end_of_file() const { return end_of_file_; }

    const Datagram& datagram() const { return datagram_; }
    // The time of the datagram just taken, where the caller knows it.
    void set_datagram_time(int64_t time_us) { datagram_.time_us = time_us; }
    TextLineKind line_kind() const { return line_kind_; }
    uint16_t report_value() const { return report_value_; }
    // The line as read, without its line break and trailing spaces (banner
    // and report lines); valid until the next feed.
    const char* line_text() const { return line_; }
    size_t line_length() const { return text_length_; }
    // 1-based, counted by LF.
    unsigned long line_number() const { return line_number_; }
    const char* problem() const { return problem_; }

private:
    static constexpr size_t LINE_CAPACITY = 128;
    TextEvent end_line();
    TextEvent take_line();
    size_t parse_datagram_text(const uint8_t* bytes, size_t length);
    size_t parse_timed_datagram_text(const uint8_t* bytes, size_t length);

    bool eager_;
    bool end_of_file_ = false;
    bool after_line_feed_ = false;
    bool taken_ = false;     // the current line's datagram was taken eagerly
    bool too_long_ = false;  // the current line outgrew the buffer
    char line_[LINE_CAPACITY + 1] = {};
    size_t length_ = 0;
    size_t text_length_ = 0;
    unsigned long line_number_ = 1;
    Datagram datagram_{};
    TextLineKind line_kind_ = TextLineKind::banner;
    uint16_t report_value_ = 0;
    char problem_[96] = {};
};

// Parses one line's text (no line break) as a datagram line. Returns
// false with the reason in problem (at least 96 bytes) when it is not one;
// a null problem is for a caller that only asks whether it is one.
bool parse_datagram_line(const char* text, size_t length, Datagram* out, char* problem, size_t problem_size);
