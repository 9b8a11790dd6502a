// build/quayscope end to end on a GPIO line: fake chips that answer the
// kernel's GPIO requests and serve the edge events through a FIFO. The
// line found by name or given by chip and offset, and refused with what
// was searched; every view as on a capture of the same bytes; --record
// and its replay; lost events, a low stop bit, the last datagram shown by
// time; the ways a run ends, each releasing the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bus_bytes.h"
#include "fake_gpio.h"
#include "pty_session.h"
#include "view_times.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes DEPTH = {0x00, 0x02, 0x00, 0x2C, 0x01};
const Bytes WIND = {0x10, 0x01, 0x00, 0x5A};
const Bytes SPEED = {0x20, 0x01, 0xFF, 0x00};  // a plain FF
const Bytes HEADING = {0x9C, 0x01, 0x12, 0x00};

constexpr char TWO_CHIPS_FIRST[] = "pinctrl-rp1 4\n0 ID_SDA\n1 ID_SCL\n";
constexpr char TWO_CHIPS_SECOND[] = "gpio-expander 8\n0 LED\n4 GPIO4\n5 GPIO5 w1-gpio\n";

constexpr uint16_t NINTH_BIT = 0x100;
constexpr int64_t LEAD_NS = 30000000;  // events start a little after now

std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A bus: the line at rest, then datagrams with the gaps between them that
// talkers leave. The first edges are stamped a little after they are
// taken, as a chip stamps them after the line was requested.
class Bus {
public:
    explicit Bus(EdgeTiming timing = {}) : timing_(timing) {}
    Bus& datagram(const Bytes& bytes, int low_stop_at = -1) {
        pending_.push_back({bytes, low_stop_at});
        return *this;
    }
    std::vector<LineEdge> edges() {
        if (stream_.empty()) {
            stream_.emplace_back(timing_, monotonic_ns() + LEAD_NS);
            stream_[0].idle(20);
        }
        EdgeStream& s = stream_[0];
        for (const Pending& p : pending_) {
            for (size_t i = 0; i < p.bytes.size(); ++i)
                s.character(static_cast<uint16_t>(p.bytes[i] | (i == 0 ? NINTH_BIT : 0)),
                            static_cast<int>(i) != p.low_stop_at);
            s.idle(15);
        }
        pending_.clear();
        return s.take_edges();
    }

private:
    struct Pending {
        Bytes bytes;
        int low_stop_at;
    };
    EdgeTiming timing_;
    std::vector<Pending> pending_;
    std::vector<EdgeStream> stream_;  // one, once the first edges are taken
};

void set_two_chips(FakeGpio& gpio) {
    gpio.add_chip("gpiochip0", TWO_CHIPS_FIRST);
    gpio.add_chip("gpiochip1", TWO_CHIPS_SECOND);
}

// A run on the line that ends by a key once the lines are shown.
struct LineRun {
    int exit_status;
    std::string out;
    std::string err;
    bool released;
};

LineRun run_on_line(FakeGpio& gpio, const std::vector<std::string>& args, Bus bus,
                    const std::string& last_line) {
    PtySession run(args, gpio.session_setup());
    EXPECT_TRUE(gpio.wait_for_request()) << run.err;
    gpio.send(bus.edges());
    EXPECT_TRUE(run.wait_for_stdout(last_line)) << run.out << run.err;
    run.type("q");
    EXPECT_TRUE(run.wait_for_exit());
    return {run.exit_status, run.out, run.err, gpio.released()};
}

struct LineCase {
    const char* name;
    const char* device;
    void (*set_up)(FakeGpio&);
    int exit_status;
    const char* err;  // what stderr holds; nullptr: nothing
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const LineCase line_cases[] = {
    {"name_on_the_second_of_two_chips", "gpio:GPIO4", set_two_chips, 0, nullptr},
    {"chip_and_offset", "gpio:gpiochip1:4", set_two_chips, 0, nullptr},
    {"device_path_and_offset", "gpio:/dev/gpiochip1:4", set_two_chips, 0, nullptr},
    {"name_on_no_chip", "gpio:GPIO17", set_two_chips, 1,
     "quayscope: gpio:GPIO17: no GPIO line is named GPIO17 (searched /dev/gpiochip0, /dev/gpiochip1); "
     "quayscope --list-gpio lists the lines\n"},
    {"name_on_two_lines", "gpio:LED",
     [](FakeGpio& gpio) {
         set_two_chips(gpio);
         gpio.add_chip("gpiochip2", "leds 2\n1 LED\n");
     },
     1,
     "quayscope: gpio:LED: the name LED is on more than one line (/dev/gpiochip1 line 0, /dev/gpiochip2 line "
     "1): "
     "give the chip and offset, gpio:CHIP:OFFSET\n"},
    {"line_in_use", "gpio:GPIO5", set_two_chips, 1,
     "quayscope: gpio:GPIO5: /dev/gpiochip1 line 5 is in use by \"w1-gpio\"; free it, or choose another "
     "line\n"},
    {"chip_not_permitted", "gpio:gpiochip1:4",
     [](FakeGpio& gpio) {
         set_two_chips(gpio);
         gpio.deny("gpiochip1");
     },
     1,
     "quayscope: gpio:gpiochip1:4: /dev/gpiochip1: Permission denied; on Raspberry Pi OS members of the gpio "
     "group may open it (sudo adduser $USER gpio, then log in again)\n"},
    {"offset_beyond_the_chip", "gpio:gpiochip0:4", set_two_chips, 1,
     "quayscope: gpio:gpiochip0:4: /dev/gpiochip0 has lines 0 to 3, and no line 4\n"},
    {"no_chip_at_all", "gpio:GPIO4", [](FakeGpio&) {}, 1,
     "quayscope: gpio:GPIO4: no GPIO chip in /dev (no /dev/gpiochip*)\n"},
};

class FindingTheLine : public testing::TestWithParam<LineCase> {};

// The line is found wherever the kernel lists it, or refused with what was
// searched and status 1, before anything is shown.
TEST_P(FindingTheLine, TakesTheLineOrSaysWhy) {
    const LineCase& c = GetParam();
    FakeGpio gpio;
    c.set_up(gpio);
    if (c.exit_status != 0) {
        PtySession run({c.device}, gpio.session_setup());
        ASSERT_TRUE(run.wait_for_exit());
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        return;
    }
    LineRun r = run_on_line(gpio, {c.device}, Bus().datagram(DEPTH), shown_line(DEPTH));
    EXPECT_EQ(r.out, run_text(shown_line(DEPTH)));
    EXPECT_EQ(r.exit_status, 0);
    gpio_v2_line_request request = gpio.request();
    EXPECT_EQ(request.offsets[0], 4u);
    EXPECT_EQ(request.num_lines, 1u);
    EXPECT_STREQ(request.consumer, "quayscope");
}

INSTANTIATE_TEST_SUITE_P(GpioLine, FindingTheLine, testing::ValuesIn(line_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// What the chip is asked for: both edges, the kernel's monotonic stamps
// (no realtime ones, which a clock set while listening would move), and
// the bias only when one is given.
TEST(GpioLine, RequestAsksForBothEdgesMonotonicStampsAndTheBiasGiven) {
    struct BiasCase {
        const char* option;
        uint64_t flag;
    };
    const uint64_t BIASES =
        GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN | GPIO_V2_LINE_FLAG_BIAS_DISABLED;
    for (BiasCase c : {BiasCase{nullptr, 0}, BiasCase{"--bias=pull-up", GPIO_V2_LINE_FLAG_BIAS_PULL_UP},
                       BiasCase{"--bias=pull-down", GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN},
                       BiasCase{"--bias=disable", GPIO_V2_LINE_FLAG_BIAS_DISABLED}}) {
        FakeGpio gpio;
        set_two_chips(gpio);
        std::vector<std::string> args = {"gpio:GPIO4"};
        if (c.option != nullptr) args.insert(args.begin(), c.option);
        LineRun r = run_on_line(gpio, args, Bus().datagram(WIND), shown_line(WIND));
        EXPECT_EQ(r.exit_status, 0) << r.err;
        uint64_t flags = gpio.request().config.flags;
        EXPECT_EQ(flags & BIASES, c.flag) << (c.option ? c.option : "no bias");
        const uint64_t WANTED =
            GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
        EXPECT_EQ(flags & WANTED, WANTED);
        EXPECT_EQ(flags & (GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME | GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE), 0u);
    }
}

// The same bytes as a capture, through the same view, for the expected text.
std::string capture_output(const std::vector<Bytes>& datagrams, const std::vector<std::string>& view_args) {
    ScratchDirectory dir;
    Bytes stream;
    for (const Bytes& d : datagrams) stream = stream + datagram_on_the_line(d);
    write_file(dir.file("bus.cap"), stream);
    std::vector<std::string> args = view_args;
    args.push_back(dir.file("bus.cap"));
    RunResult r = run_quayscope(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
}

class EveryView : public testing::TestWithParam<const char*> {};

// Each view writes for the line what it writes for a capture of the same bytes.
TEST_P(EveryView, WritesWhatItWritesForACaptureOfTheSameBytes) {
    const std::vector<Bytes> datagrams = {DEPTH, WIND, SPEED, HEADING};
    std::vector<std::string> view_args;
    if (GetParam()[0] != '\0') view_args.push_back(GetParam());
    std::string expected = capture_output(datagrams, view_args);

    FakeGpio gpio;
    set_two_chips(gpio);
    Bus bus;
    for (const Bytes& d : datagrams) bus.datagram(d);
    std::vector<std::string> args = view_args;
    args.push_back("gpio:GPIO4");
    PtySession run(args, gpio.session_setup());
    ASSERT_TRUE(gpio.wait_for_request());
    gpio.send(bus.edges());
    // Everything the capture's run writes before its report.
    std::string shown =
        expected.substr(0, std::min(expected.find("\r\nSeatalk Collisions"), expected.find("{\"report\"")));
    ASSERT_TRUE(run.wait_for_stdout(shown)) << run.out << run.err;
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(GpioLine, EveryView, testing::Values("", "--stalk", "--decode", "--json", "--nmea"),
                         [](const auto& p) {
                             return p.param[0] ? std::string(p.param + 2) : std::string("hex");
                         });

// --record writes the characters as a serial port's driver delivers them,
// and its replay shows the same lines.
TEST(GpioLine, RecordingReplaysAsTheSameLines) {
    ScratchDirectory dir;
    std::string path = dir.file("session.cap");
    FakeGpio gpio;
    set_two_chips(gpio);
    std::string lines = shown_line(DEPTH) + shown_line(SPEED) + shown_line(WIND);
    LineRun r = run_on_line(gpio, {"--record", path, "gpio:GPIO4"},
                            Bus().datagram(DEPTH).datagram(SPEED).datagram(WIND), lines);
    EXPECT_EQ(r.out, run_text(lines));
    Bytes expected = datagram_on_the_line(DEPTH) + datagram_on_the_line(SPEED) + datagram_on_the_line(WIND);
    EXPECT_EQ(file_bytes(path), std::string(expected.begin(), expected.end()));
    RunResult replay = run_quayscope({path});
    EXPECT_EQ(replay.out, run_text(lines));
    EXPECT_EQ(replay.exit_status, 0);
}

// Events the kernel dropped (a gap in their numbers) are one overrun,
// shown with the first character after them; the datagram they cut is
// lost whole, the next one shown.
TEST(GpioLine, SequenceGapIsCountedOnceAsAnOverrun) {
    FakeGpio gpio;
    set_two_chips(gpio);
    PtySession run({"gpio:GPIO4"}, gpio.session_setup());
    ASSERT_TRUE(gpio.wait_for_request());
    Bus bus;
    gpio.send(bus.datagram(DEPTH).edges());
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH)));
    std::vector<LineEdge> cut = bus.datagram(WIND).edges();
    std::vector<LineEdge> next = bus.datagram(SPEED).datagram(HEADING).edges();
    // The command byte's first two edges lost.
    gpio.send(std::vector<LineEdge>(cut.begin() + 2, cut.end()), 2);
    gpio.send(next);
    std::string lines = shown_line(DEPTH) + shown_line(SPEED) + shown_line(HEADING);
    ASSERT_TRUE(run.wait_for_stdout(lines)) << run.out;
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, run_text(lines, 0, 1));
}

// The wall clock set while listening (NTP at boot, on a board without a
// clock of its own), here in the middle of a command byte: the edges keep
// their times, every datagram is read as ever, and --timestamps gives the
// wall time as it is set, before the step and after it.
TEST(GpioLine, ClockSetWhileListeningLeavesTheCharactersWhole) {
    for (int64_t step : {int64_t{3600} * 1000000000, int64_t{-3600} * 1000000000}) {
        FakeGpio gpio;
        set_two_chips(gpio);
        PtySession run({"--timestamps", "--polarity=normal", "gpio:GPIO4"}, gpio.session_setup());
        ASSERT_TRUE(gpio.wait_for_request());
        Bus bus;
        gpio.send(bus.datagram(DEPTH).edges());
        ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH).substr(2)));
        const int64_t before_us = realtime_ns() / 1000;
        std::vector<LineEdge> wind = bus.datagram(WIND).edges();
        std::vector<LineEdge> rest(wind.begin() + 3, wind.end());
        for (const LineEdge& e : bus.datagram(SPEED).edges()) rest.push_back(e);
        // The start bit and two more edges, then the step, then the rest:
        // sent at once, as a chip holds them between two reads.
        gpio.send(std::vector<LineEdge>(wind.begin(), wind.begin() + 3));
        gpio.set_clock_ahead(step);
        gpio.send(rest);
        ASSERT_TRUE(run.wait_for_stdout(shown_line(SPEED).substr(2))) << run.out << run.err;
        run.type("q");
        ASSERT_TRUE(run.wait_for_exit());
        const std::vector<int64_t> times = times_in(run.out, SECONDS_PREFIX);
        ASSERT_EQ(times.size(), 3u) << run.out;
        for (const Bytes& d : {DEPTH, WIND, SPEED})
            EXPECT_NE(run.out.find(") " + shown_line(d).substr(2) + "\r\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("UART Overrun Errors:     0"), std::string::npos) << run.out;
        EXPECT_NEAR(static_cast<double>(times[0]), static_cast<double>(before_us), 5e6);
        EXPECT_NEAR(static_cast<double>(times[2]), static_cast<double>(before_us + step / 1000), 5e6);
        EXPECT_EQ(run.err, "");
    }
}

// A low stop bit: the character is counted in a report line of its own
// and not passed on; the datagram it broke is dropped as one cut short.
TEST(GpioLine, FramingErrorIsCountedAndReported) {
    FakeGpio gpio;
    set_two_chips(gpio);
    std::string lines = shown_line(DEPTH) + shown_line(HEADING);
    LineRun r =
        run_on_line(gpio, {"gpio:GPIO4"}, Bus().datagram(DEPTH).datagram(WIND, 2).datagram(HEADING), lines);
    EXPECT_EQ(r.out, run_text(lines, 1, 0) + "\r\nUART Framing Errors:     1");
    EXPECT_EQ(r.exit_status, 0);
}

TEST(GpioLine, FramingErrorsReachTheJsonReport) {
    FakeGpio gpio;
    set_two_chips(gpio);
    LineRun r =
        run_on_line(gpio, {"--json", "gpio:GPIO4"}, Bus().datagram(DEPTH, 3).datagram(WIND), "\"10 01");
    EXPECT_NE(
        r.out.find(
            "{\"report\":{\"collisions\":1,\"overruns\":0,\"ring_overflows\":0,\"framing_errors\":1}}\n"),
        std::string::npos)
        << r.out;
}

// The last datagram's last character ends on high bits and no edge
// follows: it is shown all the same, with nothing after it on the line.
TEST(GpioLine, LastDatagramIsShownWithoutAnEdgeAfterIt) {
    FakeGpio gpio;
    set_two_chips(gpio);
    PtySession run({"gpio:GPIO4"}, gpio.session_setup());
    ASSERT_TRUE(gpio.wait_for_request());
    const Bytes ENDS_HIGH = {0x00, 0x02, 0x00, 0x2C, 0xFF};
    gpio.send(Bus().datagram(ENDS_HIGH).edges());
    EXPECT_TRUE(run.wait_for_stdout(shown_line(ENDS_HIGH)));
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
}

// An inverted line found by itself, said on stderr; the lines as ever.
TEST(GpioLine, PolarityFoundIsSaidAndGivenPolarityIsNot) {
    struct PolarityCase {
        const char* option;
        bool inverted;
        const char* err;
    };
    for (PolarityCase c :
         {PolarityCase{nullptr, true,
                       "quayscope: gpio:GPIO4: the line rests low: inverted "
                       "polarity (an opto-coupler or a transistor)\n"},
          PolarityCase{nullptr, false, "quayscope: gpio:GPIO4: the line rests high: normal polarity\n"},
          PolarityCase{"--polarity=inverted", true, ""}, PolarityCase{"--polarity=normal", false, ""}}) {
        FakeGpio gpio;
        set_two_chips(gpio);
        gpio.set_level(!c.inverted);
        EdgeTiming timing;
        timing.inverted = c.inverted;
        std::vector<std::string> args = {"gpio:GPIO4"};
        if (c.option != nullptr) args.insert(args.begin(), c.option);
        LineRun r = run_on_line(gpio, args, Bus(timing).datagram(DEPTH), shown_line(DEPTH));
        EXPECT_EQ(r.out, run_text(shown_line(DEPTH)));
        EXPECT_EQ(r.err, c.err);
    }
}

// The edges' monotonic stamps, taken to wall time: --timestamps gives
// the time of day.
TEST(GpioLine, MonotonicStampsGiveWallTime) {
    FakeGpio gpio;
    set_two_chips(gpio);
    PtySession run({"--timestamps", "--stalk", "gpio:GPIO4"}, gpio.session_setup());
    ASSERT_TRUE(gpio.wait_for_request());
    int64_t sent_at = realtime_ns();
    gpio.send(Bus().datagram(DEPTH).edges());
    ASSERT_TRUE(run.wait_for_stdout("$STALK,00,02,00,2C,01*"));
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    // "\c:millis*hh\": within a few seconds of when the edges were sent.
    size_t tag = run.out.find("\\c:");
    ASSERT_NE(tag, std::string::npos) << run.out;
    long long millis = std::stoll(run.out.substr(tag + 3));
    EXPECT_NEAR(static_cast<double>(millis), static_cast<double>(sent_at / 1000000), 5000.0);
}

struct EndCase {
    const char* name;
    int signal_number;  // 0: a key
    int exit_status;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunEnds : public testing::TestWithParam<EndCase> {};

// Every way out reports and hands the line back to the kernel.
TEST_P(RunEnds, ReportsAndReleasesTheLine) {
    const EndCase& c = GetParam();
    FakeGpio gpio;
    set_two_chips(gpio);
    PtySession run({"gpio:GPIO4"}, gpio.session_setup());
    ASSERT_TRUE(gpio.wait_for_request());
    gpio.send(Bus().datagram(DEPTH).edges());
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH)));
    if (c.signal_number == 0)
        run.type("q");
    else
        run.signal(c.signal_number);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out, run_text(shown_line(DEPTH)));
    EXPECT_TRUE(gpio.released());
}

const EndCase end_cases[] = {
    {"key", 0, 0},
    {"sigterm", SIGTERM, 0},
    {"sighup", SIGHUP, 0},
    {"sigint", SIGINT, 0},
};

INSTANTIATE_TEST_SUITE_P(GpioLine, RunEnds, testing::ValuesIn(end_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// The reader of standard output goes away: the run ends quietly by
// SIGPIPE, as on a serial port, and the line is handed back first.
TEST(GpioLine, ReaderGoneReleasesTheLine) {
    FakeGpio gpio;
    set_two_chips(gpio);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    SessionSetup setup = gpio.session_setup();
    setup.stdout_fd = out[1];
    PtySession run({"--stalk", "gpio:GPIO4"}, setup);
    close(out[1]);
    ASSERT_TRUE(gpio.wait_for_request());
    close(out[0]);
    Bus bus;
    gpio.send(bus.datagram(DEPTH).datagram(WIND).edges());
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 128 + SIGPIPE);
    EXPECT_TRUE(gpio.released());
}

// --list-gpio: every chip and line, named or not, free or held.
TEST(GpioLine, ListShowsEveryChipAndLine) {
    FakeGpio gpio;
    set_two_chips(gpio);
    PtySession run({"--list-gpio"}, gpio.session_setup());
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out,
              "/dev/gpiochip0 [pinctrl-rp1]: 4 lines\n"
              "     0  ID_SDA               free\n"
              "     1  ID_SCL               free\n"
              "     2  (no name)            free\n"
              "     3  (no name)            free\n"
              "/dev/gpiochip1 [gpio-expander]: 8 lines\n"
              "     0  LED                  free\n"
              "     1  (no name)            free\n"
              "     2  (no name)            free\n"
              "     3  (no name)            free\n"
              "     4  GPIO4                free\n"
              "     5  GPIO5                in use by \"w1-gpio\"\n"
              "     6  (no name)            free\n"
              "     7  (no name)            free\n");
    EXPECT_EQ(run.exit_status, 0);
}

}  // namespace
