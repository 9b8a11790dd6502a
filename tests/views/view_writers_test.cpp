// The writers' own layout: where the words start, the JSON time and the
// closing report.
#include <gtest/gtest.h>

#include <string>

#include "decoded_view.h"
#include "hex_datagram.h"
#include "json_check.h"
#include "json_view.h"

namespace {

// Uses EXPECT because a fatal ASSERT cannot stand in a function that returns a value; a bad string
// is reported with its text.
Datagram from_hex(const char* hex) {
    Datagram d;
    EXPECT_TRUE(datagram_from_hex(hex, d)) << hex;
    return d;
}

struct LineCase {
    const char* hex;
    const char* line;
};

// GoogleTest finds this by argument type, so it must stay in the same namespace as LineCase.
// Failures then name the datagram.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.hex; }

class DecodedLine : public testing::TestWithParam<LineCase> {};

TEST_P(DecodedLine, WordsStartAtTheirColumn) {
    ViewText out;
    write_decoded_line(from_hex(GetParam().hex), out);
    EXPECT_EQ(std::string(out.text), GetParam().line);
}

// Up to 8 bytes the words line up at column 25; longer datagrams push them
// one space past the hex at 3 characters a byte.
INSTANTIATE_TEST_SUITE_P(
    Lines, DecodedLine,
    testing::Values(
        LineCase{"99 00 FB", "99 00 FB                 variation 5° east"},
        LineCase{"00 02 00 2C 01", "00 02 00 2C 01           depth 30.0 ft (9.14 m)"},
        LineCase{"00 01 00 2C", "00 01 00 2C              depth: 4 bytes, 5 expected"},
        LineCase{"58 05 38 30 39 03 30 39",
                 "58 05 38 30 39 03 30 39  latitude 56° 12.345' N, longitude 3° 12.345' W"},
        LineCase{
            "84 26 8C 3C 02 00 03 00 00",
            "84 26 8C 3C 02 00 03 00 00  heading 204°, autopilot auto, course 210°, rudder 3° starboard"},
        LineCase{"A5 0F 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
                 "A5 0F 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
        LineCase{"30 00 0C", "30 00 0C                 lamps level 3"}));

TEST(DecodedLine, ColumnOfEveryLength) {
    // Eight bytes fill 3 * 8 - 1 = 23 characters, and two spaces bring the words to 25. Nine bytes
    // fill 26, so the words begin at 3 * 9 + 1 = 28.
    for (unsigned length = 3; length <= DATAGRAM_MAX_LENGTH; ++length)
        EXPECT_EQ(meaning_column(length), length <= 8 ? MEANING_COLUMN : 3 * length + 1) << length;
}

struct TimeCase {
    int64_t time_us;
    bool with_time;
    const char* start;  // the object's text up to "bytes"
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.time_us << (c.with_time ? " with time" : ""); }

class JsonTime : public testing::TestWithParam<TimeCase> {};

// The time is set after parsing, as the hex holds none. Six decimals are kept, so 5 microseconds
// read 0.000005. A time of 0 becomes null, while with_time false leaves the field out altogether.
TEST_P(JsonTime, ExactFromMicroseconds) {
    Datagram d = from_hex("00 02 00 2C 01");
    d.time_us = GetParam().time_us;
    ViewText out;
    write_json(d, GetParam().with_time, out);
    const std::string json = out.text;
    // If "bytes" were missing, find would give npos and substr the whole object, so the comparison
    // fails instead of throwing.
    EXPECT_EQ(json.substr(0, json.find("\"bytes\"")), GetParam().start);
    EXPECT_TRUE(check_json_object(json).ok) << json;
}

INSTANTIATE_TEST_SUITE_P(Times, JsonTime,
                         testing::Values(TimeCase{1734531234567890, true, "{\"time\":1734531234.567890,"},
                                         TimeCase{1734531234000001, true, "{\"time\":1734531234.000001,"},
                                         TimeCase{5, true, "{\"time\":0.000005,"},
                                         TimeCase{-1500000, true, "{\"time\":-1.500000,"},
                                         TimeCase{0, true, "{\"time\":null,"},
                                         TimeCase{1734531234567890, false, "{"}));

// Both reports go into the same text, so the second must replace the first. A zero ring_overflows
// is still printed, and 4294967295 shows that a count is not taken as signed.
TEST(JsonReport, CountsAndTheRingOverflowsAlways) {
    ViewText out;
    write_json_report(3, 1, 0, out);
    EXPECT_STREQ(out.text, "{\"report\":{\"collisions\":3,\"overruns\":1,\"ring_overflows\":0}}");
    write_json_report(4294967295u, 0, 7, out);
    EXPECT_STREQ(out.text, "{\"report\":{\"collisions\":4294967295,\"overruns\":0,\"ring_overflows\":7}}");
}

}  // namespace
