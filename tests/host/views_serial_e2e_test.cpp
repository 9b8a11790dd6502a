// build/quayscope's views on a serial device, the fake UART: the JSON
// report of what the line lost, and each view's --timestamps as the time
// its datagram was read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bus_bytes.h"
#include "fake_uart.h"
#include "json_check.h"
#include "pty_session.h"
#include "view_times.h"

namespace {

const std::vector<uint8_t> DEPTH = {0x00, 0x02, 0x00, 0x2C, 0x01};    // 30.0 ft
const std::vector<uint8_t> SHALLOW = {0x00, 0x02, 0x00, 0x64, 0x00};  // 10.0 ft
const std::vector<uint8_t> WIND = {0x10, 0x01, 0x00, 0x5A};           // 45°
const std::vector<uint8_t> SPEED = {0x20, 0x01, 0xFF, 0x00};          // 25.5 kn, a plain FF
const std::vector<uint8_t> CUT_SHORT = {0x84, 0x06, 0x0C};            // 3 of 9 bytes

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// One collision and one overrun on the line: the JSON report says both,
// after one object for each datagram shown.
TEST(SerialJson, ReportCountsTheLinesCollisionsAndOverruns) {
    FakeUart uart;
    PtySession run({"--json", uart.device()}, uart.session_setup());
    uart.send(datagram_on_the_line(DEPTH));
    ASSERT_TRUE(run.wait_for_stdout("\"depth_ft\":30.0"));
    uart.set_overrun_counters(1, 0);
    uart.send(datagram_on_the_line(WIND) + datagram_on_the_line(CUT_SHORT) + datagram_on_the_line(SPEED));
    ASSERT_TRUE(run.wait_for_stdout("\"speed_through_water_kn\":25.5"));
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    const std::vector<std::string> lines = lines_of(run.out);
    const char* bytes[] = {"\"00 02 00 2C 01\"", "\"10 01 00 5A\"", "\"20 01 FF 00\""};
    ASSERT_EQ(lines.size(), 4u) << run.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        JsonCheck parsed = check_json_object(lines[i]);
        ASSERT_TRUE(parsed.ok) << parsed.error << "\n" << lines[i];
        if (i < 3) {
            EXPECT_EQ(parsed.members["bytes"], bytes[i]);
        }
    }
    EXPECT_EQ(lines[3], "{\"report\":{\"collisions\":1,\"overruns\":1,\"ring_overflows\":0}}");
}

struct TimedView {
    const char* name;
    std::vector<std::string> options;
    TimeForm form;
    // What shows that the first and the second datagram were taken.
    const char* first_shown;
    const char* second_shown;
};

void PrintTo(const TimedView& c, std::ostream* os) { *os << c.name; }

class SerialTimestamps : public testing::TestWithParam<TimedView> {};

// Two datagrams some time apart: each has the time it was read, between
// its sending and its showing, and never the other's.
TEST_P(SerialTimestamps, EachDatagramTheTimeItWasRead) {
    const TimedView& c = GetParam();
    FakeUart uart;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--timestamps", uart.device()});
    PtySession run(args, uart.session_setup());
    int64_t sent[2], shown[2];
    sent[0] = wall_clock_us();
    uart.send(datagram_on_the_line(DEPTH));
    ASSERT_TRUE(run.wait_for_stdout(c.first_shown));
    shown[0] = wall_clock_us();
    usleep(50000);
    sent[1] = wall_clock_us();
    uart.send(datagram_on_the_line(SHALLOW));
    ASSERT_TRUE(run.wait_for_stdout(c.second_shown));
    shown[1] = wall_clock_us();
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);

    const std::vector<int64_t> times = times_in(run.out, c.form);
    // The NMEA view writes two sentences for each depth.
    const size_t per_datagram = times.size() / 2;
    ASSERT_EQ(times.size(), 2 * per_datagram) << run.out;
    ASSERT_GT(per_datagram, 0u) << run.out;
    for (size_t i = 0; i < times.size(); ++i) {
        const size_t d = i / per_datagram;
        // A tag block counts whole milliseconds.
        EXPECT_GE(times[i], sent[d] - c.form.unit_us) << "datagram " << d << "\n" << run.out;
        EXPECT_LE(times[i], shown[d]) << "datagram " << d << "\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, SerialTimestamps,
    testing::Values(TimedView{"hex", {}, SECONDS_PREFIX, ") 00 02 00 2C 01 ", ") 00 02 00 64 00 "},
                    TimedView{"decode", {"--decode"}, SECONDS_PREFIX, "depth 30.0 ft", "depth 10.0 ft"},
                    TimedView{
                        "stalk", {"--stalk"}, TAG_BLOCK, "$STALK,00,02,00,2C,01*", "$STALK,00,02,00,64,00*"},
                    TimedView{"nmea", {"--nmea"}, TAG_BLOCK, "$IIDBT,30.0,", "$IIDBT,10.0,"},
                    TimedView{"json", {"--json"}, JSON_TIME, "\"depth_ft\":30.0", "\"depth_ft\":10.0"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
