// --stats end to end: on a capture (no times), and on saved output with
// times, in the hex view and in --json read back with jq.
#include <gtest/gtest.h>
#include <stdio.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bus_bytes.h"
#include "fake_uart.h"
#include "pty_session.h"

namespace {

const std::vector<uint8_t> DEPTH = {0x00, 0x02, 0x00, 0x2C, 0x01};
const std::vector<uint8_t> WIND = {0x10, 0x01, 0x00, 0x5A};

const char STATS_HEAD[] =
    "\r\n\r\ncmd  kind                    count   share   bytes  interval s: mean   least    most";

void write_text(const std::string& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Depth at 0, 1.0 and 2.5 s, wind angle at 0.5 and 2.0 s, as the hex
// view saves them with --timestamps.
std::string saved_with_times() {
    return "Quayscope Rev. 1.01\r\n"
           "\r\n(1800000000.000000) 00 02 00 2C 01 "
           "\r\n(1800000000.500000) 10 01 00 5A "
           "\r\n(1800000001.000000) 00 02 00 2C 01 "
           "\r\n(1800000002.000000) 10 01 00 5A "
           "\r\n(1800000002.500000) 00 02 00 2D 01 "
           "\r\nSeatalk Collisions :     2\r\nUART Overrun Errors:     1";
}

// The run lasts 2.5 s, first datagram to last. 5 datagrams: 2.0 a second.
// 23 bytes of 11 bits in 2.5 s of 4800 bit/s: 253 / 12000 = 2.1 %. The
// busiest second (0 and 2 alike) holds a depth and a wind angle, 9 bytes:
// 99 / 4800 = 2.1 %. Depth every 1.0 and 1.5 s, wind 1.5 s.
const char STATS_WITH_TIMES[] =
    "\r\n 00  depth                       3   60.0%      15             1.250   1.000   1.500"
    "\r\n 10  apparent_wind_angle         2   40.0%       8             1.500   1.500   1.500"
    "\r\nduration 2.500 s, 5 datagrams, 2.0 per second, bus load 2.1% mean, 2.1% in the busiest second";

std::string run_jq(const std::string& filter, const std::string& file) {
    std::string out;
    FILE* p = popen(("jq -r -s '" + filter + "' " + file).c_str(), "r");
    if (p == nullptr) return out;
    char buffer[1024];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << filter;
    return out;
}

TEST(Stats, CaptureHasNoTimesAndSaysSo) {
    ScratchDirectory directory;
    std::string capture = directory.file("bus.cap");
    write_file(capture, datagram_on_the_line(DEPTH) + datagram_on_the_line(WIND) +
                            datagram_on_the_line(DEPTH) + datagram_on_the_line(DEPTH));
    RunResult r = run_quayscope({"--stats", capture});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, run_text(shown_line(DEPTH) + shown_line(WIND) + shown_line(DEPTH) + shown_line(DEPTH)) +
                         STATS_HEAD +
                         "\r\n 00  depth                       3   75.0%      15"
                         "\r\n 10  apparent_wind_angle         1   25.0%       4"
                         "\r\n4 datagrams, 19 bytes"
                         "\r\nno times: a capture carries none, nor does output saved without --timestamps;"
                         "\r\nthe intervals, the duration, the rate and the bus load are left empty");
    EXPECT_EQ(r.err, "");
}

// --quiet ends each line itself and leaves the report out; the summary
// follows the last line with no blank line more than usual.
TEST(Stats, QuietRunStillGivesItsSummary) {
    ScratchDirectory directory;
    std::string capture = directory.file("bus.cap");
    write_file(capture, datagram_on_the_line(DEPTH));
    RunResult r = run_quayscope({"--quiet", "--stats", capture});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "00 02 00 2C 01 \r\n" + std::string(STATS_HEAD).substr(2) +
                         "\r\n 00  depth                       1  100.0%       5"
                         "\r\n1 datagrams, 5 bytes"
                         "\r\nno times: a capture carries none, nor does output saved without --timestamps;"
                         "\r\nthe intervals, the duration, the rate and the bus load are left empty");
}

TEST(Stats, SavedOutputWithTimesInTheHexView) {
    ScratchDirectory directory;
    std::string saved = directory.file("bus.txt");
    write_text(saved, saved_with_times());
    RunResult r = run_quayscope({"--stats", "--text", saved});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The report as saved, then the summary.
    std::string report = "\r\nSeatalk Collisions :     2\r\nUART Overrun Errors:     1";
    std::string summary = std::string(STATS_HEAD) + STATS_WITH_TIMES;
    ASSERT_GE(r.out.size(), report.size() + summary.size());
    EXPECT_EQ(r.out.substr(r.out.size() - summary.size() - report.size()), report + summary);
}

TEST(Stats, BesideASentenceViewOnStandardError) {
    ScratchDirectory directory;
    std::string saved = directory.file("bus.txt");
    write_text(saved, saved_with_times());
    RunResult r = run_quayscope({"--stats", "--stalk", "--text", saved});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.find("cmd  kind"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(std::string("UART Overrun Errors:     1") + STATS_HEAD + STATS_WITH_TIMES),
              std::string::npos)
        << r.err;
}

TEST(Stats, JsonObjectBeforeTheReportReadBackWithJq) {
    ScratchDirectory directory;
    std::string saved = directory.file("bus.txt");
    std::string json = directory.file("bus.json");
    write_text(saved, saved_with_times());
    RunResult r = run_quayscope({"--stats", "--json", "--text", saved});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    write_text(json, r.out);
    EXPECT_EQ(run_jq(".[-1] | keys[0]", json), "report\n");
    EXPECT_EQ(run_jq(".[-2].stats | [.times_known, .duration_s, .datagrams, .bytes, .datagrams_per_s,"
                     " .bus_load_pct, .busiest_second_load_pct] | @tsv",
                     json),
              "true\t2.5\t5\t23\t2\t2.1\t2.1\n");
    EXPECT_EQ(run_jq(".[-2].stats.kinds[] | [.command, .kind, .count, .share_pct, .bytes, .interval_mean_s,"
                     " .interval_least_s, .interval_greatest_s] | @tsv",
                     json),
              "0\tdepth\t3\t60\t15\t1.25\t1\t1.5\n"
              "16\tapparent_wind_angle\t2\t40\t8\t1.5\t1.5\t1.5\n");
    // Only one object of its own: every datagram's object comes before it.
    EXPECT_EQ(run_jq("map(select(.stats)) | length", json), "1\n");
    EXPECT_EQ(run_jq("map(select(.bytes and .stats == null)) | length", json), "5\n");
}

TEST(Stats, JsonOnACaptureLeavesTheTimesNull) {
    ScratchDirectory directory;
    std::string capture = directory.file("bus.cap");
    std::string json = directory.file("bus.json");
    write_file(capture, datagram_on_the_line(WIND));
    RunResult r = run_quayscope({"--stats", "--json", capture});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    write_text(json, r.out);
    EXPECT_EQ(run_jq(".[-2].stats | [.times_known, .duration_s, .bus_load_pct, .kinds[0].interval_mean_s,"
                     " .kinds[0].count] | @json",
                     json),
              "[false,null,null,null,1]\n");
}

// A live line has real times: the run is timed from its start to the key.
TEST(Stats, LiveLineHasIntervalsAndADuration) {
    FakeUart uart;
    PtySession run({"--stats", uart.device()}, uart.session_setup());
    uart.send(datagram_on_the_line(DEPTH));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uart.send(datagram_on_the_line(DEPTH));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH) + shown_line(DEPTH)));
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    size_t row = run.out.find("\r\n 00  depth                       2  100.0%      10 ");
    ASSERT_NE(row, std::string::npos) << run.out;
    double mean = 0, least = 0, most = 0;
    ASSERT_EQ(sscanf(run.out.c_str() + row + 54, "%lf %lf %lf", &mean, &least, &most), 3) << run.out;
    // One interval: the 300 ms slept, and the time the line took to carry it.
    EXPECT_GE(least, 0.3);
    EXPECT_LT(least, 2.0);
    EXPECT_EQ(mean, least);
    EXPECT_EQ(most, least);
    double duration = 0, rate = 0, load = 0;
    size_t run_line = run.out.find("\r\nduration ");
    ASSERT_NE(run_line, std::string::npos) << run.out;
    ASSERT_EQ(
        sscanf(run.out.c_str() + run_line, "\r\nduration %lf s, 2 datagrams, %lf per second, bus load %lf%%",
               &duration, &rate, &load),
        3)
        << run.out;
    EXPECT_GE(duration, least);
    // The busiest second held both depths (110 bits of 4800, 2.3 %), or
    // one (1.1 %) when a second of the run ended between them.
    bool both = run.out.find("% mean, 2.3% in the busiest second") != std::string::npos;
    bool one = run.out.find("% mean, 1.1% in the busiest second") != std::string::npos;
    EXPECT_TRUE(both || one) << run.out;
}

}  // namespace
