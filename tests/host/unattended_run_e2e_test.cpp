// build/quayscope run by another program rather than from a shell, as a
// Signal K server runs it: --quiet leaves a clean run silent on standard
// error, standard input that is no terminal leaves the terminal's keys to
// the program in front, and a reader of standard output that goes away
// ends the run even while the bus is silent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bus_bytes.h"
#include "fake_uart.h"
#include "pty_session.h"

namespace {

const std::vector<uint8_t> DEPTH = {0x00, 0x02, 0x00, 0x2C, 0x01};  // 300 tenths of a foot
const std::vector<uint8_t> WIND = {0x10, 0x01, 0x00, 0x5A};         // 90 half degrees

// "$body*hh" CR LF, hh the XOR of the body's characters.
std::string sentence(const std::string& body) {
    unsigned sum = 0;
    for (char c : body.substr(1)) sum ^= static_cast<unsigned char>(c);
    char hex[3];
    snprintf(hex, sizeof hex, "%02X", sum);
    return body + "*" + hex + "\r\n";
}

std::string text_of(const std::vector<uint8_t>& bytes) { return shown_line(bytes).substr(2); }

enum class Input : uint8_t { capture, saved_text };

struct QuietCase {
    const char* name;
    Input input;
    std::vector<std::string> options;
    std::string out;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class Quiet : public testing::TestWithParam<QuietCase> {};

// The two datagrams and nothing else, whichever view: no banner, no report
// (JSON keeps its report object, a line of its own), nothing on standard
// error, and every line closed as soon as it is written.
TEST_P(Quiet, LeavesOutTheBannerAndTheReport) {
    const QuietCase& c = GetParam();
    ScratchDirectory directory;
    std::string input = directory.file("input");
    std::vector<std::string> args = c.options;
    args.push_back("--quiet");
    if (c.input == Input::capture) {
        write_file(input, datagram_on_the_line(DEPTH) + datagram_on_the_line(WIND));
        args.push_back(input);
    } else {
        std::string saved = run_text(shown_line(DEPTH) + shown_line(WIND), 1, 0);
        write_file(input, std::vector<uint8_t>(saved.begin(), saved.end()));
        args.insert(args.end(), {"--text", input});
    }
    RunResult run = run_quayscope(args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
}

const QuietCase quiet_cases[] = {
    {"hex", Input::capture, {}, text_of(DEPTH) + "\r\n" + text_of(WIND) + "\r\n"},
    {"hex_from_saved_text", Input::saved_text, {}, text_of(DEPTH) + "\r\n" + text_of(WIND) + "\r\n"},
    {"decoded",
     Input::capture,
     {"--decode"},
     "00 02 00 2C 01           depth 30.0 ft (9.14 m)\r\n"
     "10 01 00 5A              apparent wind angle 45\xC2\xB0\r\n"},
    {"stalk",
     Input::capture,
     {"--stalk"},
     sentence("$STALK,00,02,00,2C,01") + sentence("$STALK,10,01,00,5A")},
    {"stalk_from_saved_text",
     Input::saved_text,
     {"--stalk"},
     sentence("$STALK,00,02,00,2C,01") + sentence("$STALK,10,01,00,5A")},
    // 30.0 ft is 9.144 m and 5 fathoms; the wind angle alone gives no MWV.
    {"nmea", Input::capture, {"--nmea"}, sentence("$IIDPT,9.14,") + sentence("$IIDBT,30.0,f,9.14,M,5.00,F")},
    {"json_keeps_its_report",
     Input::saved_text,
     {"--json"},
     "{\"bytes\":\"00 02 00 2C 01\",\"command\":0,\"kind\":\"depth\",\"depth_ft\":30.0,"
     "\"transducer_defective\":false,\"deep_alarm\":false,\"shallow_alarm\":false,\"anchor_alarm\":false,"
     "\"metric_display\":false,\"flags\":0}\n"
     "{\"bytes\":\"10 01 00 5A\",\"command\":16,\"kind\":\"apparent_wind_angle\","
     "\"apparent_wind_angle_deg\":45}\n"
     "{\"report\":{\"collisions\":1,\"overruns\":0,\"ring_overflows\":0}}\n"},
};

INSTANTIATE_TEST_SUITE_P(Views, Quiet, testing::ValuesIn(quiet_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Collisions happen on the bus; receive overruns and dropped datagrams are
// data lost on the way here. Left out with the report, they would go
// unsaid: a quiet run says them as one message at its end.
TEST(Quiet, SaysDataLostOnTheWay) {
    FakeUart uart;
    PtySession run({"--quiet", uart.device()}, uart.session_setup());
    uart.send(datagram_on_the_line(DEPTH));
    ASSERT_TRUE(run.wait_for_stdout(text_of(DEPTH) + "\r\n"));
    uart.set_overrun_counters(2, 1);
    uart.send(datagram_on_the_line(WIND));
    ASSERT_TRUE(run.wait_for_stdout(text_of(WIND) + "\r\n"));
    run.signal(SIGTERM);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, text_of(DEPTH) + "\r\n" + text_of(WIND) + "\r\n");
    // The run counts the read that reported overruns, however many bytes were lost.
    EXPECT_EQ(run.err,
              "quayscope: data lost on the way: 1 UART overrun error (the serial port lost bytes)\n");
}

// Standard error on a terminal, where a run says what it listens on: a
// quiet run says nothing there either.
TEST(Quiet, SaysNothingAtATerminal) {
    ScratchDirectory directory;
    std::string fifo = directory.file("bus.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int error_terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(error_terminal, 0);
    SessionSetup setup;
    setup.stderr_fd = error_terminal;
    PtySession run({"--quiet", "--stalk", fifo}, setup);
    std::vector<uint8_t> bytes = datagram_on_the_line(DEPTH);
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(run.wait_for_stdout(sentence("$STALK,00,02,00,2C,01")));
    close(writer);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, sentence("$STALK,00,02,00,2C,01"));
    char said[256];
    pollfd p{master, POLLIN, 0};
    ssize_t n = poll(&p, 1, 0) == 1 ? read(master, said, sizeof said) : 0;
    EXPECT_EQ(std::string(said, n > 0 ? static_cast<size_t>(n) : 0), "");
    close(error_terminal);
    close(master);
}

// Started by a server that itself runs in a terminal: standard input is
// the server's pipe, the controlling terminal the server's. A key typed
// there is the server's business, and Ctrl-C stays a signal to the
// terminal's foreground, which ends the run in order.
TEST(Terminal, NotTakenWithoutATerminalOnStandardInput) {
    FakeUart uart;
    SessionSetup setup = uart.session_setup();
    setup.stdin_path = "/dev/null";
    PtySession run({uart.device()}, setup);
    uart.send(datagram_on_the_line(DEPTH));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH)));
    EXPECT_TRUE(same_modes(run.terminal_modes(), run.modes_at_start())) << "the terminal was put in key mode";
    run.type("q");
    uart.send(datagram_on_the_line(WIND));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(WIND))) << "a key typed on the terminal ended the run";
    EXPECT_EQ(run.unread_input(), "q") << "the key was taken from the terminal";
    run.type("\x03");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, run_text(shown_line(DEPTH) + shown_line(WIND)));
}

enum class Line : uint8_t { serial_device, fifo };
enum class Reader : uint8_t { pipe, socket };

struct ReaderGoneCase {
    const char* name;
    Line line;
    Reader reader;
};

void PrintTo(const ReaderGoneCase& c, std::ostream* os) { *os << c.name; }

class ReaderGone : public testing::TestWithParam<ReaderGoneCase> {};

// The reader goes away after the first line and the bus says nothing more:
// no write will ever fail, yet the run ends, as by SIGPIPE, with the
// terminal and the port put back. A server's child process reads from a
// socket; a shell pipeline from a pipe.
TEST_P(ReaderGone, FromASilentBusEndsTheRun) {
    const ReaderGoneCase& c = GetParam();
    ScratchDirectory directory;
    FakeUart uart;
    std::string fifo = directory.file("bus.fifo");
    int fifo_writer = -1;
    SessionSetup setup;
    std::string device = uart.device();
    if (c.line == Line::serial_device) {
        setup = uart.session_setup();
    } else {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Read and write, so that the open does not wait for the reader.
        fifo_writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fifo_writer, 0);
        device = fifo;
    }
    int ends[2];
    if (c.reader == Reader::pipe)
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    else
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    setup.stdout_fd = ends[1];
    PtySession run({"--stalk", device}, setup);
    close(ends[1]);
    std::vector<uint8_t> bytes = datagram_on_the_line(DEPTH);
    if (c.line == Line::serial_device)
        uart.send(bytes);
    else
        ASSERT_EQ(write(fifo_writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::string shown;
    while (shown.find("\r\n") == std::string::npos) {
        char buffer[256];
        ssize_t n = read(ends[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        shown.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(shown, sentence("$STALK,00,02,00,2C,01"));
    close(ends[0]);
    ASSERT_TRUE(run.wait_for_exit()) << "the run went on without a reader";
    EXPECT_EQ(run.exit_status, 128 + SIGPIPE);
    EXPECT_TRUE(same_modes(run.terminal_modes(), run.modes_at_start()))
        << "the terminal was left in key mode";
    if (c.line == Line::serial_device) {
        std::vector<termios> set = uart.settings_set();
        ASSERT_FALSE(set.empty());
        EXPECT_TRUE(same_modes(set.back(), uart.settings_before()))
            << "the port's settings were not put back";
    }
    if (fifo_writer >= 0) close(fifo_writer);
}

const ReaderGoneCase reader_gone_cases[] = {
    {"serial_device_to_a_pipe", Line::serial_device, Reader::pipe},
    {"serial_device_to_a_socket", Line::serial_device, Reader::socket},
    {"fifo_to_a_pipe", Line::fifo, Reader::pipe},
    {"fifo_to_a_socket", Line::fifo, Reader::socket},
};

INSTANTIATE_TEST_SUITE_P(Output, ReaderGone, testing::ValuesIn(reader_gone_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
