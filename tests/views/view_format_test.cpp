// The text formats of the views: NMEA 0183 framing, and the reader of the
// monitor's own text, live or saved by either edition.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor_text.h"
#include "nmea_sentence.h"
#include "output_buffer.h"
#include "view_lines.h"

namespace {

// Sentences whose checksums were published with them (the first two), and
// one worked out by hand.
struct KnownSentence {
    const char* body;  // between the '$' (or '\') and the '*'
    uint8_t checksum;
};

TEST(NmeaChecksum, MatchesPublishedSentences) {
    const KnownSentence known[] = {
        {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", 0x6A},
        {"SDDBT,17.0,f,5.1,M,2.8,F", 0x3E},
        {"STALK,00,02,00,2C,01", 0x1F},
    };
    for (const KnownSentence& k : known)
        EXPECT_EQ(nmea_checksum(k.body, strlen(k.body)), k.checksum) << k.body;
}

Datagram datagram(std::vector<uint8_t> bytes, int64_t time_us = 0) {
    Datagram d{};
    for (size_t i = 0; i < bytes.size(); ++i) d.bytes[i] = bytes[i];
    d.length = static_cast<uint8_t>(bytes.size());
    d.time_us = time_us;
    return d;
}

struct ViewCase {
    const char* name;
    ViewSettings settings;
    std::string expected;
};

TEST(ViewLine, EachViewOfOneDatagram) {
    const Datagram d = datagram({0x00, 0x02, 0x00, 0x2C, 0x01}, 1734531234567890);
    const ViewCase cases[] = {
        {"hex", {ViewKind::hex, false}, "\r\n00 02 00 2C 01 "},
        {"hex with time", {ViewKind::hex, true}, "\r\n(1734531234.567890) 00 02 00 2C 01 "},
        {"stalk", {ViewKind::stalk, false}, "$STALK,00,02,00,2C,01*1F\r\n"},
        // The milliseconds, truncated as a clock's reading is.
        {"stalk with time", {ViewKind::stalk, true}, "\\c:1734531234567*6E\\$STALK,00,02,00,2C,01*1F\r\n"},
    };
    for (const ViewCase& c : cases) {
        std::string out;
        append_view_line(out, c.settings, d);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(ViewLine, StalkFieldsAreAlwaysTwoDigits) {
    std::string out;
    append_view_line(out, {ViewKind::stalk, false}, datagram({0x99, 0x00, 0x0F}));
    EXPECT_EQ(out.substr(0, 16), "$STALK,99,00,0F*");
}

// One after another, as datagrams of different reads come: each time its
// own text, the same time again the same text, in the lines that carry it
// and on its own.
TEST(ViewLine, MicrosecondsKeepTheirLeadingZeros) {
    const std::pair<int64_t, std::string> times[] = {
        {1000000007, "1000.000007"},
        {1000000007, "1000.000007"},
        {1734531234567890, "1734531234.567890"},
        {1000000007, "1000.000007"},
        {0, "0.000000"},
    };
    for (const auto& [time_us, expected] : times) {
        std::string out;
        append_unix_time(out, time_us);
        EXPECT_EQ(out, expected);
        out.clear();
        append_view_line(out, {ViewKind::hex, true}, datagram({0x10, 0x01, 0x00, 0x5A}, time_us));
        EXPECT_EQ(out, "\r\n(" + expected + ") 10 01 00 5A ");
    }
}

TEST(ViewLine, TagBlocksOfSuccessiveTimes) {
    const std::pair<int64_t, const char*> times[] = {
        {1734531234567890, "\\c:1734531234567*6E\\"},
        {1734531234567999, "\\c:1734531234567*6E\\"},  // the same millisecond
        {1000000, "\\c:1000*58\\"},
        {1734531234567890, "\\c:1734531234567*6E\\"},
    };
    for (const auto& [time_us, expected] : times) {
        std::string out;
        append_time_tag_block(out, time_us);
        EXPECT_EQ(out, expected);
    }
}

// A run of datagram lines of the monitor's text, as the live path takes
// them: each written as it is alone, with the time of the read, up to the
// report's line, which is left for the reader to feed.
TEST(ViewLine, ARunOfLinesIsWrittenAsEachLineAlone) {
    const std::string lines = "\r\n10 01 00 5A \r\n00 02 00 2C 01 ";
    const std::string text = lines + "\r\nSeatalk Collisions :     0";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const Datagram first = datagram({0x10, 0x01, 0x00, 0x5A}, 5);
    const Datagram second = datagram({0x00, 0x02, 0x00, 0x2C, 0x01}, 5);
    const ViewCase cases[] = {
        {"hex with time", {ViewKind::hex, true}, "\r\n(0.000005) 10 01 00 5A \r\n(0.000005) 00 02 00 2C 01 "},
        {"stalk", {ViewKind::stalk, false}, "$STALK,10,01,00,5A*35\r\n$STALK,00,02,00,2C,01*1F\r\n"},
        {"decode", {ViewKind::decode, false}, ""},
        {"json with time", {ViewKind::json, true}, ""},
        {"nmea", {ViewKind::nmea, false}, ""},
    };
    for (const ViewCase& c : cases) {
        // Where the text is not written out here, each line alone is what the
        // run must give.
        std::string expected = c.expected;
        NmeaMemory alone;
        if (expected.empty()) {
            append_view_line(expected, c.settings, first, &alone);
            append_view_line(expected, c.settings, second, &alone);
        }
        MonitorTextReader reader(true);
        NmeaMemory memory;
        std::string out;
        size_t taken = 0;
        {
            StringOutput written(out);
            taken = write_view_lines(written, c.settings, reader, bytes, text.size(), 5, memory);
            EXPECT_EQ(
                write_view_lines(written, c.settings, reader, bytes + taken, text.size() - taken, 5, memory),
                0u)
                << c.name;
        }
        EXPECT_EQ(taken, lines.size()) << c.name;
        EXPECT_EQ(out, expected) << c.name;
    }
}

// A buffer of the least room a writer may count on, written out to a
// string whenever it is asked for more than it has.
struct SmallOutput : OutputBuffer {
    char room[OUTPUT_ROOM_MAX];
    std::string written;
    SmallOutput() {
        next = room;
        end = room + sizeof room;
        make_room = [](OutputBuffer& out, size_t) {
            SmallOutput& s = static_cast<SmallOutput&>(out);
            s.written.append(s.room, static_cast<size_t>(s.next - s.room));
            s.next = s.room;
        };
    }
};

// Texts shorter and longer than the room, one after another: all of each,
// in order.
TEST(OutputBuffer, TextsOfAnyLengthGoOutWholeAndInOrder) {
    SmallOutput out;
    std::string expected;
    const size_t lengths[] = {1, OUTPUT_ROOM_MAX - 1, OUTPUT_ROOM_MAX, OUTPUT_ROOM_MAX + 1,
                              3 * OUTPUT_ROOM_MAX + 7};
    char fill = 'a';
    for (size_t length : lengths) {
        const std::string text(length, fill++);
        put_text(out, text.data(), text.size());
        expected += text;
    }
    out.make_room(out, 0);
    EXPECT_EQ(out.written, expected);
}

// A string written through keeps what it held and ends with exactly the
// text written, however often it grew.
TEST(OutputBuffer, StringOutputAppends) {
    std::string text = "kept ";
    std::string expected = text;
    {
        StringOutput out(text);
        for (size_t length : {3, 1000, 5000}) {
            const std::string piece(length, 'x');
            put_text(out, piece.data(), piece.size());
            expected += piece;
        }
        char* to = room_for(out, 2);
        to[0] = '\r';
        to[1] = '\n';
        out.next = to + 2;
        expected += "\r\n";
    }
    EXPECT_EQ(text, expected);
}

// One event of a reader as an entry of the lists below; with_values adds a
// datagram's time and a report line's count.
void note_event(std::vector<std::string>& events, const MonitorTextReader& reader, TextEvent e,
                bool with_values) {
    if (e == TextEvent::datagram) {
        std::string hex;
        append_hex_text(hex, reader.datagram());
        if (with_values && reader.datagram().time_us != 0)
            hex = std::to_string(reader.datagram().time_us) + " " + hex;
        events.push_back("datagram " + hex);
    } else if (e == TextEvent::line) {
        events.push_back("line " + std::string(reader.line_text()) +
                         (with_values ? " = " + std::to_string(reader.report_value()) : ""));
    } else if (e == TextEvent::bad_line) {
        events.push_back("bad " + std::to_string(reader.line_number()) + ": " + reader.problem());
    }
}

// What a reader made of a text, one entry per event.
std::vector<std::string> read_all(const std::string& text, bool eager) {
    MonitorTextReader reader(eager);
    std::vector<std::string> events;
    auto take = [&](TextEvent e) { note_event(events, reader, e, true); };
    for (char c : text) take(reader.feed(static_cast<uint8_t>(c)));
    take(reader.finish());
    return events;
}

// The same with the text handed over in pieces of piece bytes, each
// datagram taken whole where it lies whole in its piece, as the live path
// and --text do: with the line break before it, or without.
std::vector<std::string> read_in_pieces(const std::string& text, size_t piece, bool eager,
                                        bool with_line_break, bool with_values = false) {
    MonitorTextReader reader(eager);
    std::vector<std::string> events;
    auto take = [&](TextEvent e) { note_event(events, reader, e, with_values); };
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t begin = 0; begin < text.size(); begin += piece) {
        const size_t end = std::min(text.size(), begin + piece);
        for (size_t i = begin; i < end;) {
            if (size_t n = with_line_break ? reader.take_datagram_line(bytes + i, end - i)
                                           : reader.take_datagram_text(bytes + i, end - i)) {
                take(TextEvent::datagram);
                i += n;
            } else {
                take(reader.feed(bytes[i++]));
            }
        }
    }
    take(reader.finish());
    return events;
}

TEST(MonitorText, ReadsEitherEditionsSavedOutput) {
    const std::vector<std::string> expected = {
        "line Quayscope Rev. 1.01 = 0",
        "datagram 00 02 00 2C 01 ",
        "datagram 10 01 00 5A ",
        "line Seatalk Collisions :     1 = 1",
        "line UART Overrun Errors:    12 = 12",
    };
    const std::string linux_edition =
        "Quayscope Rev. 1.01\r\n\r\n00 02 00 2C 01 \r\n10 01 00 5A \r\nSeatalk Collisions :     1\r\n"
        "UART Overrun Errors:    12";
    // DOS expands each LF the program writes into CR LF, ends a file with 1Ah.
    const std::string dos_edition =
        "Quayscope Rev. 1.01\r\r\n\r\r\n00 02 00 2C 01 \r\r\n10 01 00 5A \r\r\nSeatalk Collisions :     "
        "1\r\r\n"
        "UART Overrun Errors:    12\x1A"
        "00 02 00 2C 01 ";
    const std::string edited =
        "Quayscope Rev. 1.01\n00 02 00 2C 01\n10 01 00 5a\nSeatalk Collisions :     1\n"
        "UART Overrun Errors:    12\n";
    EXPECT_EQ(read_all(linux_edition, false), expected);
    EXPECT_EQ(read_all(dos_edition, false), expected);
    EXPECT_EQ(read_all(edited, false), expected);
    EXPECT_EQ(read_all(linux_edition, true), expected);
}

TEST(MonitorText, KeepsTheTimeOfATimestampedLine) {
    EXPECT_EQ(read_all("\r\n(1734531234.567890) 10 01 00 5A ", false),
              std::vector<std::string>{"datagram 1734531234567890 10 01 00 5A "});
}

// A timestamped run's saved lines are taken whole with their times,
// wherever the pieces end. Only the hex view's own form is (one space
// after the time); any other goes byte by byte, with the same events.
TEST(MonitorText, TimestampedSavedLinesKeepTheirTimesTakenWholeOrNot) {
    const std::string text =
        "Quayscope Rev. 1.01\r\n"
        "\r\n(1734531234.567890) 10 01 00 5A "      // 3
        "\r\n(1734531234.567891)  00 02 00 2C 01 "  // 4: two spaces
        "\r\n(1734531234.56789) 10 01 00 5A "       // 5: five places
        "\r\n(1734531235.000000) 10 01 00 "         // 6: one byte short
        "\r\n(1734531235.000001) 65 00 02 \r\n";    // 7
    const std::vector<std::string> expected = {
        "line Quayscope Rev. 1.01 = 0",
        "datagram 1734531234567890 10 01 00 5A ",
        "datagram 1734531234567891 00 02 00 2C 01 ",
        "bad 5: a malformed time before the bytes",
        "bad 6: 3 bytes, but its attribute byte 01 says 4",
        "datagram 1734531235000001 65 00 02 ",
    };
    EXPECT_EQ(read_all(text, false), expected);
    for (bool with_line_break : {false, true})
        for (size_t piece = 1; piece <= text.size(); ++piece)
            EXPECT_EQ(read_in_pieces(text, piece, false, with_line_break, true), expected)
                << "pieces of " << piece << (with_line_break ? ", with line breaks" : "");
}

// A live datagram is taken once its last byte's text is there: the line
// break after it comes only with the next datagram.
TEST(MonitorText, EagerReaderTakesADatagramAtItsLastByte) {
    MonitorTextReader reader(true);
    const std::string text = "\r\n10 01 00 5A ";
    for (size_t i = 0; i + 1 < text.size(); ++i)
        EXPECT_EQ(reader.feed(static_cast<uint8_t>(text[i])), TextEvent::none) << i;
    EXPECT_EQ(reader.feed(' '), TextEvent::datagram);
    EXPECT_EQ(reader.feed('\r'), TextEvent::none);
}

// Whole or byte by byte, wherever the pieces end: the same datagrams, and
// only well-formed text is taken whole (a tab, lower case, a short line, a
// line longer than its attribute byte says). Saved text is refused whole
// where its line holds more than the datagram.
TEST(MonitorText, DatagramsTakenWholeAreThoseOfTheBytes) {
    const std::string text =
        "Quayscope Rev. 1.01\r\n\r\n00 02 00 2C 01 \r\n10 01 00 5A \r\n84 46 27 00 00 00 00 00 08 "
        "\r\n10\t01 00 5A \r\n10 01 00 5a \r\n10 01 00 \r\n10 01 00 5A 77 \r\n10 01 0G 5A \r\n"
        "20 01 00 00 \x1A"
        "Seatalk Collisions :     1\r\nUART Overrun Errors:    12";
    const std::vector<std::string> first = {
        "line Quayscope Rev. 1.01",
        "datagram 00 02 00 2C 01 ",
        "datagram 10 01 00 5A ",
        "datagram 84 46 27 00 00 00 00 00 08 ",
        "datagram 10 01 00 5A ",
        "datagram 10 01 00 5A ",
        "bad 8: 3 bytes, but its attribute byte 01 says 4",
    };
    std::vector<std::string> live = first, saved = first;
    live.insert(live.end(), {"datagram 10 01 00 5A ", "bad 10: '0G' is not a byte in hexadecimal",
                             "datagram 20 01 00 00 "});
    saved.insert(saved.end(), {"bad 9: 5 bytes, but its attribute byte 01 says 4",
                               "bad 10: '0G' is not a byte in hexadecimal", "datagram 20 01 00 00 "});
    for (bool with_line_break : {false, true}) {
        for (size_t piece = 1; piece <= text.size(); ++piece) {
            EXPECT_EQ(read_in_pieces(text, piece, true, with_line_break), live)
                << "live, pieces of " << piece << (with_line_break ? ", with line breaks" : "");
            EXPECT_EQ(read_in_pieces(text, piece, false, with_line_break), saved)
                << "saved, pieces of " << piece << (with_line_break ? ", with line breaks" : "");
        }
    }
}

TEST(MonitorText, BadLinesAreNamedByNumberAndSkipped) {
    const std::string text =
        "Quayscope Rev. 1.01\r\n"
        "\r\n"
        "00 02 00 2C \r\n"         // 3: one byte short
        "10 01 0G 5A \r\n"         // 4: not hex
        "10 01 005A \r\n"          // 5: a field of four digits
        "garbage\r\n"              // 6
        "20 01 00 00 \r\n"         // 7: fine
        "10 01 00 5A 00 \r\n"      // 8: one byte long
        "(12.34) 10 01 00 5A\r\n"  // 9: a broken time
        "10\r\n"                   // 10
        + std::string(200, '0') +
        "\r\n"                            // 11
        "Seatalk Collisions : lots\r\n";  // 12
    const std::vector<std::string> expected = {
        "line Quayscope Rev. 1.01 = 0",
        "bad 3: 4 bytes, but its attribute byte 02 says 5",
        "bad 4: '0G' is not a byte in hexadecimal",
        "bad 5: '005A' is not a byte in hexadecimal",
        "bad 6: not a datagram line",
        "datagram 20 01 00 00 ",
        "bad 8: 5 bytes, but its attribute byte 01 says 4",
        "bad 9: a malformed time before the bytes",
        "bad 10: 1 byte, no datagram is shorter than 3",
        "bad 11: longer than any line of the monitor's",
        "bad 12: not a datagram line",
    };
    EXPECT_EQ(read_all(text, false), expected);
    std::string lf_only;
    for (char c : text)
        if (c != '\r') lf_only += c;
    EXPECT_EQ(read_all(lf_only, false), expected) << "numbered by LF";
}

}  // namespace
