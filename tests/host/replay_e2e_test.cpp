// build/quayscope replaying into other programs: --pace, the bus's own
// rate for a capture or saved output, and what --udp says when the target
// refuses what it is sent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "bus_bytes.h"
#include "pty_session.h"

namespace {

// 11 bits at 4800 baud: start bit, 8 data bits, the ninth bit, stop bit.
constexpr double CHARACTER_US = 11.0 * 1e6 / 4800.0;

// Datagrams of 5, 4, 3, 18 and 4 bytes, back to back as a paced replay
// brings them.
const std::vector<std::vector<uint8_t>> PACED_DATAGRAMS = {
    {0x00, 0x02, 0x00, 0x2C, 0x01},
    {0x10, 0x01, 0x00, 0x5A},
    {0x65, 0x00, 0x02},
    {0x99, 0x0F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
     0x10},
    {0x9C, 0x01, 0x12, 0x00},
};

std::vector<uint8_t> paced_capture() {
    std::vector<uint8_t> bytes;
    for (const auto& d : PACED_DATAGRAMS) bytes = bytes + datagram_on_the_line(d);
    return bytes;
}

// The "(seconds.micros) " times of the hex view's lines, in microseconds.
std::vector<long long> line_times(const std::string& out) {
    std::vector<long long> times;
    for (size_t at = out.find("\r\n("); at != std::string::npos; at = out.find("\r\n(", at + 1)) {
        char* end = nullptr;
        long long seconds = strtoll(out.c_str() + at + 3, &end, 10);
        long long micros = *end == '.' ? strtoll(end + 1, nullptr, 10) : -1;
        times.push_back(seconds * 1000000 + micros);
    }
    return times;
}

struct PaceCase {
    const char* name;
    bool from_saved_output;  // --text of the capture's hex lines, or the capture itself
    const char* option;
    double factor;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class Pace : public testing::TestWithParam<PaceCase> {};

// Each line's time is its last byte's, a character every 11 bit times
// (divided by F) after the one before: the spacing of the times follows
// from the datagrams' lengths alone.
TEST_P(Pace, TimesFollowTheCharactersAtTheBusRate) {
    const PaceCase& c = GetParam();
    ScratchDirectory directory;
    std::string capture = directory.file("bus.cap");
    write_file(capture, paced_capture());
    std::vector<std::string> args = {c.option, "--timestamps"};
    if (c.from_saved_output) {
        RunResult saved = run_quayscope({capture});
        ASSERT_EQ(saved.exit_status, 0);
        std::string text = directory.file("bus.txt");
        write_file(text, std::vector<uint8_t>(saved.out.begin(), saved.out.end()));
        args.insert(args.end(), {"--text", text});
    } else {
        args.push_back(capture);
    }
    RunResult r = run_quayscope(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<long long> times = line_times(r.out);
    ASSERT_EQ(times.size(), PACED_DATAGRAMS.size()) << r.out;
    unsigned characters = 0;
    for (size_t k = 0; k < PACED_DATAGRAMS.size(); ++k) {
        characters += static_cast<unsigned>(PACED_DATAGRAMS[k].size());
        if (k == 0) continue;
        unsigned after_first = characters - static_cast<unsigned>(PACED_DATAGRAMS[0].size());
        double expected = after_first * CHARACTER_US / c.factor;
        EXPECT_NEAR(static_cast<double>(times[k] - times[0]), expected, 1.0) << "line " << k;
    }
}

const PaceCase pace_cases[] = {
    {"capture_at_the_bus_rate", false, "--pace", 1},
    {"capture_four_times_as_fast", false, "--pace=4", 4},
    {"saved_output_at_the_bus_rate", true, "--pace", 1},
    {"saved_output_two_and_a_half_times_as_fast", true, "--pace=2.5", 2.5},
};

INSTANTIATE_TEST_SUITE_P(Replay, Pace, testing::ValuesIn(pace_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// A paced replay waits most of its time: a key still ends it at once,
// with the lines shown so far and the report.
TEST(Pace, KeyEndsASlowReplay) {
    ScratchDirectory directory;
    std::string capture = directory.file("bus.cap");
    write_file(capture, paced_capture());
    // A character every 2.3 s: the whole replay would take over a minute.
    PtySession run({"--pace=0.001", capture});
    ASSERT_TRUE(run.wait_for_stdout(BANNER_TEXT));
    run.type("q");
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, run_text(""));
    EXPECT_EQ(run.err, "");
}

// A FIFO's writer sets its own pace: after a wait for it the replay goes
// on from the moment bytes came again, not from a schedule left behind,
// which would give the next line a time right after the last one.
TEST(Pace, AFifoThatFellSilentResumesFromItsNextBytes) {
    ScratchDirectory directory;
    std::string fifo = directory.file("line");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    PtySession run({"--pace", "--timestamps", fifo});
    std::vector<uint8_t> first = datagram_on_the_line(PACED_DATAGRAMS[0]);
    ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(PACED_DATAGRAMS[0]).substr(2)));
    usleep(100000);  // silence on the line, far longer than a datagram
    std::vector<uint8_t> second = datagram_on_the_line(PACED_DATAGRAMS[1]);
    ASSERT_EQ(write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(PACED_DATAGRAMS[1]).substr(2)));
    close(writer);
    ASSERT_TRUE(run.wait_for_exit());
    std::vector<long long> times = line_times(run.out);
    ASSERT_EQ(times.size(), 2u) << run.out;
    // Its own 4 characters after bytes came again, which was after the
    // first line had been shown.
    EXPECT_GT(static_cast<double>(times[1] - times[0]), 4 * CHARACTER_US + 50000);
}

// A UDP port on this machine that nothing listens at, or a receiver on it
// that takes lines until it has the number it was told and then closes.
class UdpPort {
public:
    UdpPort() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t length = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~UdpPort() {
        if (reader_.joinable()) reader_.join();
        close_socket();
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
    void close_socket() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    void receive(size_t count) {
        reader_ = std::thread([this, count] {
            char buffer[2048];
            pollfd p{fd_, POLLIN, 0};
            while (received_.size() < count && poll(&p, 1, RUN_TIMEOUT_MS) == 1) {
                ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
                if (n >= 0) received_.emplace_back(buffer, static_cast<size_t>(n));
            }
            close_socket();
        });
    }
    // Once the receiver has closed.
    size_t received() {
        if (reader_.joinable()) reader_.join();
        return received_.size();
    }

private:
    int fd_ = -1;
    unsigned port_ = 0;
    std::thread reader_;
    std::vector<std::string> received_;
};

constexpr size_t UDP_LINES = 40;

struct RefusalCase {
    const char* name;
    long listening_for;  // lines the receiver takes before it closes; -1: no receiver
    std::string err;     // stderr, with TARGET for the target
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class UdpRefusal : public testing::TestWithParam<RefusalCase> {};

// The target's refusal of a line reaches the sender only with a later send,
// which does not send: the program tells how many the target refused, and
// still sends every line. Paced, so that each refusal is back before the
// next line leaves.
TEST_P(UdpRefusal, IsToldAsTheTargetsAnswer) {
    const RefusalCase& c = GetParam();
    ScratchDirectory directory;
    std::string capture = directory.file("bus.cap");
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k < UDP_LINES; ++k)
        bytes = bytes + datagram_on_the_line({0x10, 0x01, 0x00, static_cast<uint8_t>(k)});
    write_file(capture, bytes);
    UdpPort port;
    if (c.listening_for < 0)
        port.close_socket();
    else
        port.receive(static_cast<size_t>(c.listening_for));

    RunResult r = run_quayscope({"--pace", "--udp", port.target(), capture});
    EXPECT_EQ(r.exit_status, 0);
    std::string err = c.err;
    size_t at = err.find("TARGET");
    if (at != std::string::npos) err.replace(at, 6, port.target());
    EXPECT_EQ(r.err, err);
    if (c.listening_for >= 0) {
        EXPECT_EQ(port.received(), static_cast<size_t>(c.listening_for));
    }
}

const RefusalCase refusal_cases[] = {
    {"nothing_listening", -1,
     "quayscope: --udp TARGET: the target refused 40 of the 40 lines sent (port unreachable: nothing "
     "listened there)\n"},
    {"receiver_closes_half_way", 15,
     "quayscope: --udp TARGET: the target refused 25 of the 40 lines sent (port unreachable: nothing "
     "listened there)\n"},
    {"receiver_listens_throughout", 40, ""},
};

INSTANTIATE_TEST_SUITE_P(Receivers, UdpRefusal, testing::ValuesIn(refusal_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
