// build/quayscope end to end on a serial device: the fake UART, a
// pseudo-terminal that answers as one. The line set up, read back and put
// back; a backlog read a receive FIFO at a time; the kernel's overrun
// counters; DTR and RTS; a device that refuses a setting or goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bus_bytes.h"
#include "fake_uart.h"
#include "pty_session.h"
#include "traffic_cases.h"

namespace {

const std::vector<uint8_t> DEPTH = {0x00, 0x02, 0x00, 0x2C, 0x01};
const std::vector<uint8_t> WIND = {0x10, 0x01, 0x00, 0x5A};
const std::vector<uint8_t> SPEED = {0x20, 0x01, 0xFF, 0x00};  // a plain FF: FF FF on the line
const std::vector<uint8_t> LONGEST = {0x9F, 0x0F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                      0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xFF};

std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class LiveTraffic : public testing::TestWithParam<TrafficCase> {};

// The traffic both editions are held to, from a device instead of a
// capture: the key waits in the terminal from the start and is taken once
// the device has nothing more.
TEST_P(LiveTraffic, WritesWhatTheDosEditionWrites) {
    FakeUart uart;
    uart.send_before_start(to_marked_stream(GetParam().arrivals));
    PtySession run({uart.device()}, uart.session_setup());
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, GetParam().expected_stdout);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(SerialDevice, LiveTraffic, testing::ValuesIn(capture_cases()),
                         [](const auto& p) { return test_name(p.param); });

// What the kernel held back while the machine was busy reaches the program
// in one piece. Framed all at once it would be far more text than the
// ring holds, and datagrams would be dropped unseen.
TEST(SerialDevice, BacklogIsShownWholeWithoutRingOverflow) {
    std::vector<uint8_t> backlog;
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        for (const std::vector<uint8_t>* d : {&DEPTH, &WIND, &SPEED, &LONGEST}) {
            backlog = backlog + datagram_on_the_line(*d);
            lines += shown_line(*d);
        }
    }
    FakeUart uart;
    uart.send_before_start(backlog);
    PtySession run({uart.device()}, uart.session_setup());
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out.find("Text Ring Overflows"), std::string::npos) << run.out.substr(run.out.size() - 80);
    EXPECT_EQ(run.out, run_text(lines));
    EXPECT_EQ(run.exit_status, 0);
}

struct OverrunCase {
    const char* name;
    bool counters_at_start;
    int controller;     // TIOCGICOUNT's overrun
    int driver_buffer;  // and buf_overrun, once the first datagram is shown
    unsigned counted;
};

void PrintTo(const OverrunCase& c, std::ostream* os) { *os << c.name; }

class Overruns : public testing::TestWithParam<OverrunCase> {};

// The kernel counts what was lost between two reads; the controller shows
// it once, with the first byte after the loss, however many were lost and
// however many reads the bytes after it take.
TEST_P(Overruns, LostBytesAreCountedOnceOnTheNextByte) {
    const OverrunCase& c = GetParam();
    FakeUart uart;
    if (!c.counters_at_start) uart.remove_overrun_counters();
    PtySession run({uart.device()}, uart.session_setup());
    uart.send(datagram_on_the_line(DEPTH));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH)));

    uart.set_overrun_counters(c.controller, c.driver_buffer);
    // More than a receive FIFO's 16 bytes: several reads.
    uart.send(datagram_on_the_line(WIND) + datagram_on_the_line(LONGEST) + datagram_on_the_line(SPEED));
    std::string lines = shown_line(DEPTH) + shown_line(WIND) + shown_line(LONGEST) + shown_line(SPEED);
    ASSERT_TRUE(run.wait_for_stdout(lines));
    uart.send(datagram_on_the_line(WIND));
    lines += shown_line(WIND);
    ASSERT_TRUE(run.wait_for_stdout(lines));

    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, run_text(lines, 0, c.counted));
    EXPECT_EQ(run.exit_status, 0);
}

const OverrunCase overrun_cases[] = {
    {"controller_lost_one", true, 1, 0, 1},
    {"driver_buffer_lost_one", true, 0, 1, 1},
    {"both_lost_many", true, 7, 3, 1},
    // Many USB adapters keep no counters: then no overrun can be told.
    {"device_without_counters", false, 1, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(SerialDevice, Overruns, testing::ValuesIn(overrun_cases),
                         [](const auto& p) { return std::string(p.param.name); });

enum class WayOut { key, terminate_signal, device_hangs_up };

struct WayOutCase {
    const char* name;
    WayOut way;
    int exit_status;
    std::string message;  // after "quayscope: DEVICE", or "" for none
};

void PrintTo(const WayOutCase& c, std::ostream* os) { *os << c.name; }

class WaysOut : public testing::TestWithParam<WayOutCase> {};

// Listening: the line set for the bus, DTR and RTS up for an interface
// that draws its power from them. Every way out shows the committed text
// and the report, and puts the device's settings back.
TEST_P(WaysOut, ReportAndTheDeviceSettingsPutBack) {
    const WayOutCase& c = GetParam();
    FakeUart uart;
    PtySession run({uart.device()}, uart.session_setup());
    uart.send(datagram_on_the_line(DEPTH) + datagram_on_the_line(WIND) +
              std::vector<uint8_t>{0xFF, 0x00, 0x52});
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH) + shown_line(WIND)));
    EXPECT_EQ(uart.modem_lines(), TIOCM_DTR | TIOCM_RTS) << "the modem lines while listening";
    std::vector<termios> set = uart.settings_set();
    ASSERT_FALSE(set.empty());
    EXPECT_TRUE(set_for_the_bus(set.back())) << "the line while listening";

    switch (c.way) {
        case WayOut::key:
            run.type("q");
            break;
        case WayOut::terminate_signal:
            run.signal(SIGTERM);
            break;
        case WayOut::device_hangs_up:
            uart.hang_up();
            break;
    }
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, run_text(shown_line(DEPTH) + shown_line(WIND)));
    EXPECT_EQ(run.err, c.message.empty() ? "" : "quayscope: " + uart.device() + c.message + "\n");
    EXPECT_EQ(run.exit_status, c.exit_status);
    set = uart.settings_set();
    ASSERT_FALSE(set.empty());
    EXPECT_TRUE(same_modes(set.back(), uart.settings_before())) << "the device's settings were not put back";
}

const WayOutCase way_out_cases[] = {
    {"key", WayOut::key, 0, ""},
    {"sigterm", WayOut::terminate_signal, 0, ""},
    // A pulled USB adapter: a failure, not a normal end.
    {"device_hangs_up", WayOut::device_hangs_up, 1, ": the device hung up while listening"},
};

INSTANTIATE_TEST_SUITE_P(SerialDevice, WaysOut, testing::ValuesIn(way_out_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// quayscope /dev/ttyUSB0 | head: once the reader has gone, the next write
// ends the run quietly, as by SIGPIPE, with the port and the terminal put
// back first.
TEST(SerialDevice, ReaderThatGoesAwayEndsTheRunQuietly) {
    FakeUart uart;
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    SessionSetup setup = uart.session_setup();
    setup.stdout_fd = out[1];
    PtySession run({uart.device()}, setup);
    close(out[1]);
    uart.send(datagram_on_the_line(DEPTH));
    std::string shown;
    char buffer[256];
    while (shown.find(shown_line(DEPTH)) == std::string::npos) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        shown.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    uart.send(datagram_on_the_line(WIND));
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 128 + SIGPIPE);
    EXPECT_EQ(run.err, "");
    std::vector<termios> set = uart.settings_set();
    ASSERT_FALSE(set.empty());
    EXPECT_TRUE(same_modes(set.back(), uart.settings_before())) << "the device's settings were not put back";
    EXPECT_TRUE(same_modes(run.terminal_modes(), run.modes_at_start()))
        << "the terminal was left in key mode";
}

struct RefusalCase {
    const char* name;
    DeviceRefusal refusal;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public testing::TestWithParam<RefusalCase> {};

// tcsetattr succeeds when the device took any one setting; only the
// read-back tells. Listening with the wrong line would show nothing, or
// nonsense: the run ends before it listens, with nothing on stdout.
TEST_P(Refusals, EndTheRunBeforeListening) {
    const RefusalCase& c = GetParam();
    FakeUart uart(c.refusal);
    PtySession run({uart.device()}, uart.session_setup());
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quayscope: " + uart.device() + ": the device refused " + c.message + "\n");
    EXPECT_EQ(run.exit_status, 1);
    std::vector<termios> set = uart.settings_set();
    ASSERT_FALSE(set.empty());
    EXPECT_TRUE(set_for_the_bus(set.front())) << "the line the program asked for";
    EXPECT_TRUE(same_modes(set.back(), uart.settings_before())) << "the device's settings were not put back";
}

const RefusalCase refusal_cases[] = {
    {"no_stick_parity", {CMSPAR, 0}, "space parity (CMSPAR): it set even parity"},
    {"no_parity", {PARENB | PARODD | CMSPAR, 0}, "space parity (CMSPAR): it set no parity"},
    {"seven_bits_two_stop_bits",
     {CSIZE, CS7 | CSTOPB},
     "8 data bits and 1 stop bit: it set 7 data bits and 2 stop bits"},
};

INSTANTIATE_TEST_SUITE_P(SerialDevice, Refusals, testing::ValuesIn(refusal_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Waits for --record FILE (every byte read from the device also written to
// FILE): enable it when the option is there.
// A recording is the line as it came, not as it was understood: markings,
// a plain FF, stray bytes and a bad marking (FF 41). Replayed, it shows
// what the run showed.
TEST(SerialDevice, RecordHoldsExactlyTheBytesReadAndReplaysTheRun) {
    std::vector<uint8_t> line = std::vector<uint8_t>{0x42, 0x00} + datagram_on_the_line(SPEED) +
                                datagram_on_the_line(LONGEST) + std::vector<uint8_t>{0xFF, 0x41, 0x55};
    for (int i = 0; i < 20; ++i) line = line + datagram_on_the_line(DEPTH);
    ScratchDirectory directory;
    std::string record = directory.file("bus.cap");
    FakeUart uart;
    uart.send_before_start(line);
    PtySession run({"--record", record, uart.device()}, uart.session_setup());
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(file_bytes(record), std::string(line.begin(), line.end()));

    RunResult replay = run_quayscope({record});
    EXPECT_EQ(replay.exit_status, 0);
    EXPECT_EQ(replay.out, run.out);
}

// A pulled adapter loses nothing that was read before it went: the
// recording holds every byte, and the run says how it ended.
TEST(SerialDevice, RecordKeepsEverythingReadBeforeTheAdapterWasPulled) {
    ScratchDirectory directory;
    std::string record = directory.file("bus.cap");
    FakeUart uart;
    PtySession run({"--record", record, uart.device()}, uart.session_setup());
    std::vector<uint8_t> line = datagram_on_the_line(SPEED) + datagram_on_the_line(DEPTH) +
                                std::vector<uint8_t>{0xFF, 0x00, 0x84, 0x06};  // one under way
    uart.send(line);
    ASSERT_TRUE(run.wait_for_stdout(" \r\n00 "));
    for (int ms = 0; ms < RUN_TIMEOUT_MS && file_bytes(record).size() < line.size(); ++ms) usleep(1000);
    uart.hang_up();
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("the device hung up while listening"), std::string::npos) << run.err;
    EXPECT_EQ(file_bytes(record), std::string(line.begin(), line.end()));
}

// A recording that cannot be written (here a file size limit, as a full
// disk would) ends the run with the report and a message naming the file.
TEST(SerialDevice, RecordThatCannotBeWrittenEndsTheRun) {
    ScratchDirectory directory;
    std::string record = directory.file("bus.cap");
    FakeUart uart;
    SessionSetup setup = uart.session_setup();
    setup.program = "/bin/sh";
    PtySession run({"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", QUAYSCOPE_PATH, "--record", record,
                    uart.device()},
                   setup);
    ASSERT_TRUE(run.wait_for_stdout("Quayscope Rev. 1.01\r\n"));
    std::vector<uint8_t> line;
    for (int i = 0; i < 400; ++i) line = line + datagram_on_the_line(DEPTH);
    uart.send(line);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.out.find("\r\nSeatalk Collisions :     0\r\nUART Overrun Errors:     0"),
              std::string::npos);
    EXPECT_NE(run.err.find(record + ": cannot write the recording: File too large"), std::string::npos)
        << run.err;
}

}  // namespace
