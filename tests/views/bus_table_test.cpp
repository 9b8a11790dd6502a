// The table behind --watch and --stats, apart from any screen: datagram
// sequences with their times, and the rows, intervals, changed bytes,
// quiet kinds and bus load worked out by hand.
#include "bus_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bus_stats.h"
#include "hex_datagram.h"
#include "json_check.h"
#include "watch_text.h"

namespace {

constexpr int64_t T0 = 1800000000LL * 1000000;  // an arbitrary UNIX time, in µs

struct Arrival {
    int64_t at_ms;  // after T0; -1: the time is not known
    const char* hex;
};

int64_t time_of(const Arrival& a) { return a.at_ms < 0 ? 0 : T0 + a.at_ms * 1000; }

BusTable table_of(const std::vector<Arrival>& arrivals, bool started = true) {
    BusTable table;
    if (started) table.start(T0);
    for (const Arrival& a : arrivals) {
        Datagram d{};
        EXPECT_TRUE(datagram_from_hex(a.hex, d)) << a.hex;
        table.take(d, time_of(a));
    }
    return table;
}

// "..X.." : which bytes of the row's last datagram stand out at now.
std::string changed_marks(const KindRow& row, int64_t now_us) {
    std::string marks;
    for (unsigned i = 0; i < row.last.length; ++i)
        marks += BusTable::byte_changed(row, i, now_us) ? 'X' : '.';
    return marks;
}

struct RowCase {
    const char* name;
    std::vector<Arrival> arrivals;
    uint8_t command;
    int64_t now_ms;
    uint32_t count;
    int64_t last_interval_ms, mean_interval_us, least_ms, greatest_ms;  // 0: none
    const char* changed;
    bool quiet;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class TableRow : public testing::TestWithParam<RowCase> {};

TEST_P(TableRow, CountsIntervalsChangesAndQuiet) {
    const RowCase& c = GetParam();
    BusTable table = table_of(c.arrivals);
    const KindRow* row = table.row(c.command);
    ASSERT_NE(row, nullptr);
    int64_t now = T0 + c.now_ms * 1000;
    EXPECT_EQ(row->count, c.count);
    EXPECT_EQ(row->intervals ? (row->last_time_us - row->previous_time_us) / 1000 : 0, c.last_interval_ms);
    EXPECT_EQ(BusTable::mean_interval_us(*row), c.mean_interval_us);
    EXPECT_EQ(row->least_interval_us / 1000, c.least_ms);
    EXPECT_EQ(row->greatest_interval_us / 1000, c.greatest_ms);
    EXPECT_EQ(changed_marks(*row, now), c.changed);
    EXPECT_EQ(BusTable::quiet(*row, now), c.quiet);
}

const std::vector<Arrival> DEPTH = {
    {0, "00 02 00 2C 01"}, {1000, "00 02 00 2C 01"}, {2000, "00 02 00 2D 01"}, {3500, "00 02 00 2D 01"}};

INSTANTIATE_TEST_SUITE_P(
    Sequences, TableRow,
    testing::Values(
        // Intervals 1000, 1000, 1500 ms: mean 3500 / 3 ms.
        RowCase{"the byte that changed at 2 s still marked at 3.6 s", DEPTH, 0x00, 3600, 4, 1500, 1166666,
                1000, 1500, "...X.", false},
        RowCase{"two seconds after the change it is no longer marked", DEPTH, 0x00, 4000, 4, 1500, 1166666,
                1000, 1500, ".....", false},
        RowCase{"quiet ten seconds after the last one, not before", DEPTH, 0x00, 13500, 4, 1500, 1166666,
                1000, 1500, ".....", true},
        RowCase{"just short of ten seconds", DEPTH, 0x00, 13499, 4, 1500, 1166666, 1000, 1500, ".....",
                false},
        RowCase{"the first of a kind has nothing to differ from",
                {{0, "10 01 00 5A"}},
                0x10,
                100,
                1,
                0,
                0,
                0,
                0,
                "....",
                false},
        // Another kind between them changes nothing in this one's row.
        RowCase{"several bytes change, other kinds between",
                {{0, "9C 01 12 00"}, {50, "84 06 00 00 00 00 00 00 08"}, {250, "9C 41 13 00"}},
                0x9C,
                300,
                2,
                250,
                250000,
                250,
                250,
                ".XX.",
                false},
        // A longer datagram of the same command: its new bytes are changes.
        RowCase{"a datagram longer than the one before",
                {{0, "01 00 AA"}, {400, "01 01 AA BB"}},
                0x01,
                500,
                2,
                400,
                400000,
                400,
                400,
                ".X.X",
                false},
        // Without times: the change stands until the next datagram of its
        // kind, no interval is made up and nothing goes quiet.
        RowCase{"no times: the change shown until the next one",
                {{-1, "00 02 00 2C 01"}, {-1, "00 02 00 2D 01"}},
                0x00,
                99999,
                2,
                0,
                0,
                0,
                0,
                "...X.",
                false},
        RowCase{"no times: an unchanged datagram clears the marks",
                {{-1, "00 02 00 2C 01"}, {-1, "00 02 00 2D 01"}, {-1, "00 02 00 2D 01"}},
                0x00,
                99999,
                3,
                0,
                0,
                0,
                0,
                ".....",
                false}));

TEST(TableRows, OnlyTheCommandsSeenHaveRows) {
    BusTable table = table_of({{0, "10 01 00 5A"}, {10, "11 01 0C 03"}, {20, "10 01 00 5B"}});
    EXPECT_EQ(table.row(0x00), nullptr);
    ASSERT_NE(table.row(0x10), nullptr);
    EXPECT_EQ(table.row(0x10)->count, 2u);
    EXPECT_EQ(table.row(0x11)->count, 1u);
    EXPECT_EQ(table.datagrams(), 3u);
    EXPECT_EQ(table.characters(), 12u);
}

// Wind angle (4 bytes) at 100, 200, 300 ms and wind speed (4 bytes) at 150
// and 1150 ms: 16 characters in the first second, 176 bits of 4800: 3.7 %.
BusTable wind_for_a_second() {
    return table_of({{100, "10 01 00 5A"},
                     {150, "11 01 0C 03"},
                     {200, "10 01 00 5A"},
                     {300, "10 01 00 5A"},
                     {1150, "11 01 0C 03"}});
}

TEST(BusLoad, SecondBySecond) {
    BusTable table = wind_for_a_second();
    table.advance(T0 + 1200 * 1000);
    EXPECT_EQ(table.last_second().datagrams, 4u);
    EXPECT_EQ(table.last_second().characters, 16u);
    EXPECT_EQ(load_permille(table.last_second().characters, SECOND_US), 37u);
    table.advance(T0 + 2500 * 1000);
    EXPECT_EQ(table.last_second().datagrams, 1u);
    EXPECT_EQ(table.last_second().characters, 4u);
    // One more in second 2; then second 3 passes with nothing on the bus,
    // and at 4.0 s the second before is that empty one, not second 2.
    Datagram wind{};
    ASSERT_TRUE(datagram_from_hex("10 01 00 5A", wind));
    table.take(wind, T0 + 2600 * 1000);
    table.advance(T0 + 4000 * 1000);
    EXPECT_EQ(table.last_second().datagrams, 0u);
    EXPECT_EQ(table.last_second().characters, 0u);
    EXPECT_EQ(table.busiest_second().characters, 16u);
}

TEST(BusLoad, SharesOfTheWire) {
    // 4800 bit/s at 11 bits a character: 436 4/11 characters fill a second.
    EXPECT_EQ(load_permille(436, SECOND_US), 999u);
    EXPECT_EQ(load_permille(437, SECOND_US), 1001u);
    // 300 characters in 10 s: 3300 bits of 48000, 6.875 %.
    EXPECT_EQ(load_permille(300, 10 * SECOND_US), 69u);
    EXPECT_EQ(load_permille(300, 0), 0u);
}

TEST(BusLoad, AStillRunningSecondCanBeTheBusiest) {
    BusTable table = table_of({{0, "10 01 00 5A"}, {1100, "10 01 00 5A"}, {1200, "10 01 00 5A"}});
    EXPECT_EQ(table.busiest_second().characters, 8u);
}

// The summary of a run of 10 s from T0 with times: depth 4 times (5 bytes
// each), wind angle twice (4 bytes). 28 bytes in 10 s: 308 bits of 48000,
// 0.6 %; the busiest second holds depth and wind angle, 9 bytes, 99 bits of
// 4800, 2.1 %. 6 datagrams in 10 s: 0.6 per second.
BusTable summary_table() {
    std::vector<Arrival> a = DEPTH;
    a.push_back({3600, "10 01 00 5A"});
    a.push_back({4100, "10 01 00 5B"});
    std::sort(a.begin(), a.end(), [](const Arrival& x, const Arrival& y) { return x.at_ms < y.at_ms; });
    return table_of(a);
}

TEST(Summary, TextWithTimes) {
    std::string out;
    append_stats_text(out, summary_table(), T0 + 10 * SECOND_US);
    EXPECT_EQ(
        out,
        "\r\n"
        "\r\ncmd  kind                    count   share   bytes  interval s: mean   least    most"
        "\r\n 00  depth                       4   66.7%      20             1.167   1.000   1.500"
        "\r\n 10  apparent_wind_angle         2   33.3%       8             0.500   0.500   0.500"
        "\r\nduration 10.000 s, 6 datagrams, 0.6 per second, bus load 0.6% mean, 2.1% in the busiest second");
}

TEST(Summary, TextWithoutTimesSaysSoAndLeavesTheColumnsEmpty) {
    std::string out;
    append_stats_text(out,
                      table_of({{-1, "00 02 00 2C 01"}, {-1, "00 02 00 2C 01"}, {-1, "7F 00 00"}}, false), 0);
    EXPECT_EQ(out,
              "\r\n"
              "\r\ncmd  kind                    count   share   bytes  interval s: mean   least    most"
              "\r\n 00  depth                       2   66.7%      10"
              "\r\n 7F  unknown                     1   33.3%       3"
              "\r\n3 datagrams, 13 bytes"
              "\r\nno times: a capture carries none, nor does output saved without --timestamps;"
              "\r\nthe intervals, the duration, the rate and the bus load are left empty");
}

TEST(Summary, JsonWithAndWithoutTimes) {
    std::string out;
    append_stats_json(out, summary_table(), T0 + 10 * SECOND_US);
    ASSERT_EQ(out.back(), '\n');
    out.pop_back();
    JsonCheck with = check_json_object(out);
    ASSERT_TRUE(with.ok) << with.error << "\n" << out;
    EXPECT_EQ(out,
              "{\"stats\":{\"times_known\":true,\"duration_s\":10.000,\"datagrams\":6,\"bytes\":28,"
              "\"datagrams_per_s\":0.6,\"bus_load_pct\":0.6,\"busiest_second_load_pct\":2.1,\"kinds\":["
              "{\"command\":0,\"kind\":\"depth\",\"count\":4,\"share_pct\":66.7,\"bytes\":20,"
              "\"interval_mean_s\":1.167,\"interval_least_s\":1.000,\"interval_greatest_s\":1.500},"
              "{\"command\":16,\"kind\":\"apparent_wind_angle\",\"count\":2,\"share_pct\":33.3,\"bytes\":8,"
              "\"interval_mean_s\":0.500,\"interval_least_s\":0.500,\"interval_greatest_s\":0.500}]}}");

    out.clear();
    append_stats_json(out, table_of({{-1, "7F 00 00"}}, false), 0);
    out.pop_back();
    JsonCheck without = check_json_object(out);
    ASSERT_TRUE(without.ok) << without.error << "\n" << out;
    EXPECT_EQ(out,
              "{\"stats\":{\"times_known\":false,\"duration_s\":null,\"datagrams\":1,\"bytes\":3,"
              "\"datagrams_per_s\":null,\"bus_load_pct\":null,\"busiest_second_load_pct\":null,\"kinds\":["
              "{\"command\":127,\"kind\":null,\"count\":1,\"share_pct\":100.0,\"bytes\":3,"
              "\"interval_mean_s\":null,\"interval_least_s\":null,\"interval_greatest_s\":null}]}}");
}

// Saved output with times and no start: the run lasts from the first
// datagram to the last.
TEST(Summary, SavedOutputLastsFromTheFirstDatagramToTheLast) {
    BusTable table = table_of({{2000, "00 02 00 2C 01"}, {6000, "00 02 00 2C 01"}}, false);
    EXPECT_EQ(run_duration_us(table, 0), 4 * SECOND_US);

    // A single datagram with a time spans no duration; that is not "no times".
    std::string out;
    append_stats_text(out, table_of({{2000, "00 02 00 2C 01"}}, false), 0);
    EXPECT_EQ(out.substr(out.rfind("\r\n")),
              "\r\n1 datagrams, 5 bytes; their times span no duration: no rate or bus load");
}

// The last whole second: 4 datagrams, 16 characters, 3.7 % (as above).
TEST(WatchHead, SourceTimeRateLoadAndTheReportsCounts) {
    BusTable table = wind_for_a_second();
    table.advance(T0 + 1200 * 1000);
    std::string head;
    append_watch_head(head, table, {"/dev/ttyUSB0", true, 3725 * SECOND_US, 2, 1, 0});
    EXPECT_EQ(
        head,
        "/dev/ttyUSB0  up 1:02:05  4 datagrams/s  bus load 3.7%  collisions 2  overruns 1  ring overflows 0");
    head.clear();
    append_watch_head(head, table_of({{-1, "7F 00 00"}, {-1, "7F 00 01"}}, false),
                      {"capture bus.cap", false, 0, 0, 0, 3});
    EXPECT_EQ(
        head,
        "capture bus.cap  up 0:00:00  2 datagrams (replayed at once: no rates)  collisions 0  overruns 0"
        "  ring overflows 3");
}

TEST(WatchRow, ColumnsAndTheMeaningCutToTheWidth) {
    BusTable table = summary_table();
    std::string row;
    append_watch_row(row, *table.row(0x00), T0 + 3800 * 1000, false, watch_bytes_width(table), 200);
    EXPECT_EQ(
        row, "00  depth                       4   1.500   1.167   0.3 00 02 00 2D 01 depth 30.1 ft (9.17 m)");
    row.clear();
    append_watch_row(row, *table.row(0x00), T0 + 3800 * 1000, false, watch_bytes_width(table), 78);
    EXPECT_EQ(row, "00  depth                       4   1.500   1.167   0.3 00 02 00 2D 01 depth 3");
    // The degree sign is one character of the width, two bytes of the text.
    row.clear();
    append_watch_row(row, *table.row(0x10), T0 + 4200 * 1000, false, watch_bytes_width(table), 96);
    EXPECT_EQ(
        row,
        "10  apparent_wind_angle         2   0.500   0.500   0.1 10 01 00 5B    apparent wind angle 45.5°");
}

}  // namespace
