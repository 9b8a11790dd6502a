// --watch in a real terminal: build/quayscope in a tmux window of its own
// (a private tmux server), reading a FIFO the test writes datagrams to;
// the screen read back with capture-pane. And --watch refused where there
// is no terminal to draw on.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bus_bytes.h"
#include "fake_uart.h"
#include "pty_session.h"

namespace {

std::string shell_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// One window of a tmux server that only this test talks to.
class TmuxWindow {
public:
    TmuxWindow(const ScratchDirectory& directory, const std::string& command, int columns, int rows)
        : socket_(directory.file("tmux.socket")) {
        // The shell stays after the program, so that what it left on the
        // terminal and its status can be read.
        std::string inner = "env LANG=C.UTF-8 " + command + "; echo EXIT=$?; sleep 600";
        started_ = system((tmux() + " -f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
                           std::to_string(rows) + " '" + inner + "'")
                              .c_str()) == 0;
    }
    ~TmuxWindow() { system((tmux() + " kill-server 2>/dev/null").c_str()); }
    TmuxWindow(const TmuxWindow&) = delete;
    TmuxWindow& operator=(const TmuxWindow&) = delete;

    bool started() const { return started_; }
    // with_attributes: the marks as SGR escape sequences.
    std::string screen(bool with_attributes = false) const {
        return shell_output(tmux() + " capture-pane -p " + (with_attributes ? "-e " : "") + "-t 0");
    }
    // Until the screen shows text; the screen as last read.
    std::string wait_for(const std::string& text, bool with_attributes = false) const {
        std::string s;
        for (int i = 0; i < 100; ++i) {
            s = screen(with_attributes);
            if (s.find(text) != std::string::npos) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the screen never showed \"" << text << "\":\n" << s;
        return s;
    }
    // The program's process: the only child of the window's shell.
    pid_t program() const {
        std::string shell = shell_output(tmux() + " display-message -p -t 0 '#{pane_pid}'");
        std::string children =
            shell_output("cat /proc/" + std::to_string(atoi(shell.c_str())) + "/task/*/children");
        return static_cast<pid_t>(atoi(children.c_str()));
    }
    void keys(const std::string& k) const { system((tmux() + " send-keys -t 0 " + k).c_str()); }
    void resize(int columns, int rows) const {
        system((tmux() + " resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows))
                   .c_str());
    }

private:
    std::string tmux() const { return "tmux -S " + socket_; }
    std::string socket_;
    bool started_ = false;
};

// The writing end of the FIFO, once the program has opened the other.
int open_writer(const std::string& fifo) {
    for (int i = 0; i < 200; ++i) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

void send(int fd, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The screen's line that begins with text, "" when none does.
std::string line_starting(const std::string& screen, const std::string& text) {
    size_t at = screen.find("\n" + text);
    if (screen.compare(0, text.size(), text) == 0)
        at = 0;
    else if (at == std::string::npos)
        return "";
    else
        ++at;
    return screen.substr(at, screen.find('\n', at) - at);
}

std::string line_containing(const std::string& screen, const std::string& text) {
    size_t at = screen.find(text);
    if (at == std::string::npos) return "";
    size_t start = screen.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return screen.substr(start, screen.find('\n', at) - start);
}

size_t widest_line(const std::string& screen) {
    size_t widest = 0, start = 0;
    for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
        widest = std::max(widest, end - start);
    return widest;
}

class Watch : public testing::Test {
protected:
    void SetUp() override {
        fifo_ = directory_.file("bus.fifo");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    ScratchDirectory directory_;
    std::string fifo_;
};

TEST_F(Watch, RowsChangedBytesCountsResizeAndTheReportAfterAKey) {
    TmuxWindow window(directory_, std::string(QUAYSCOPE_PATH) + " --watch --stats " + fifo_, 160, 20);
    ASSERT_TRUE(window.started());
    int fd = open_writer(fifo_);
    ASSERT_GE(fd, 0);

    // Wind first, depth after: the rows come in command order all the same.
    send(fd, datagram_on_the_line({0x10, 0x01, 0x00, 0x5A}) +
                 datagram_on_the_line({0x00, 0x02, 0x00, 0x2C, 0x01}));
    std::string s = window.wait_for("00  depth");
    EXPECT_NE(s.find("cmd kind"), std::string::npos) << s;
    EXPECT_LT(s.find("00  depth"), s.find("10  apparent_wind_angle")) << s;
    EXPECT_NE(line_starting(s, "00  depth").find("00 02 00 2C 01"), std::string::npos) << s;
    EXPECT_NE(line_starting(s, "00  depth").find("depth 30.0 ft (9.14 m)"), std::string::npos) << s;
    EXPECT_NE(line_starting(s, "10  apparent_wind_angle").find("apparent wind angle 45°"), std::string::npos)
        << s;

    // 2C to 2D: the fourth byte changed, and only it stands out (reverse video).
    send(fd, datagram_on_the_line({0x00, 0x02, 0x00, 0x2D, 0x01}));
    s = window.wait_for("\x1b[7m2D", true);
    std::string depth = line_containing(s, "00  depth");
    EXPECT_NE(depth.find("00 02 00 \x1b[7m2D\x1b[0m"), std::string::npos) << testing::PrintToString(depth);
    EXPECT_EQ(depth.find("\x1b[7m00"), std::string::npos) << depth;
    EXPECT_NE(line_starting(window.screen(), "00  depth").find("00  depth                       2"),
              std::string::npos);

    // A depth datagram cut short by the next command byte: a collision,
    // counted in the head line while the run goes on.
    send(fd,
         std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x02, 0x00} + datagram_on_the_line({0x11, 0x01, 0x0C, 0x03}));
    s = window.wait_for("collisions 1");
    std::string head = s.substr(0, s.find('\n'));
    EXPECT_EQ(head.find("capture " + fifo_), 0u) << head;
    EXPECT_NE(head.find("collisions 1  overruns 0  ring overflows 0"), std::string::npos) << head;
    EXPECT_NE(s.find("11  apparent_wind_speed"), std::string::npos) << s;

    // Narrower and shorter: drawn anew to the new size.
    window.resize(60, 8);
    for (int i = 0; i < 100 && widest_line(window.screen()) > 60; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s = window.screen();
    EXPECT_LE(widest_line(s), 60u) << s;
    EXPECT_NE(s.find("00  depth                       2"), std::string::npos) << s;
    EXPECT_EQ(s.find("meaning"), std::string::npos) << "cut at 60 columns:\n" << s;

    window.resize(160, 20);
    window.keys("q");
    s = window.wait_for("EXIT=0");
    // The table is gone, the report and the summary are on the terminal.
    EXPECT_EQ(s.find("cmd kind"), std::string::npos) << s;
    EXPECT_NE(s.find("Quayscope Rev. 1.01"), std::string::npos) << s;
    EXPECT_NE(s.find("Seatalk Collisions :     1"), std::string::npos) << s;
    EXPECT_NE(s.find("UART Overrun Errors:     0"), std::string::npos) << s;
    EXPECT_NE(s.find(" 00  depth                       2   50.0%      10"), std::string::npos) << s;
    close(fd);
}

// A message during the run would be drawn over by the table: it waits
// until the screen is put back.
TEST_F(Watch, MessagesWaitUntilTheScreenIsPutBack) {
    TmuxWindow window(directory_, std::string(QUAYSCOPE_PATH) + " --watch " + fifo_, 160, 10);
    ASSERT_TRUE(window.started());
    int fd = open_writer(fifo_);
    ASSERT_GE(fd, 0);
    // FF 41 at offset 5 is no marking: FF completes the datagram.
    send(fd, {0xFF, 0x00, 0x10, 0x01, 0x00, 0xFF, 0x41});
    std::string s = window.wait_for("10 01 00 FF");
    EXPECT_EQ(s.find("bad marking"), std::string::npos) << s;
    window.keys("q");
    s = window.wait_for("EXIT=0");
    EXPECT_NE(s.find("quayscope: " + fifo_ + ": bad marking at byte offset 5"), std::string::npos) << s;
    EXPECT_NE(s.find("Seatalk Collisions :     0"), std::string::npos) << s;
    close(fd);
}

// --timestamps: each row shows when its kind was last seen.
TEST_F(Watch, TimestampsShowTheTimeOfTheLastDatagram) {
    TmuxWindow window(directory_, std::string(QUAYSCOPE_PATH) + " --watch --timestamps " + fifo_, 120, 10);
    ASSERT_TRUE(window.started());
    int fd = open_writer(fifo_);
    ASSERT_GE(fd, 0);
    long long before = static_cast<long long>(time(nullptr));
    send(fd, datagram_on_the_line({0x00, 0x02, 0x00, 0x2C, 0x01}));
    std::string s = window.wait_for("00  depth");
    long long after = static_cast<long long>(time(nullptr));
    EXPECT_NE(s.find("time of the last"), std::string::npos) << s;
    std::string depth = line_starting(s, "00  depth");
    long long seconds = 0, micros = -1;
    ASSERT_EQ(sscanf(depth.c_str() + 56, "%lld.%6lld", &seconds, &micros), 2) << depth;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    window.keys("q");
    window.wait_for("EXIT=0");
    close(fd);
}

std::string file_bytes(const std::string& path) {
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    for (int c; (c = fgetc(f)) != EOF;) bytes += static_cast<char>(c);
    fclose(f);
    return bytes;
}

// A UDP socket on a port of the loopback that the system picks.
struct UdpListener {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
    UdpListener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~UdpListener() { close(fd); }
    std::string receive() const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return "";
        char buffer[512];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }
};

// On a serial device, the bytes are recorded and the lines sent over UDP
// while the table is on the screen.
TEST(WatchOnADevice, RecordAndUdpBesideTheTable) {
    ScratchDirectory directory;
    FakeUart uart;
    UdpListener udp;
    std::string record = directory.file("bus.cap");
    std::string command = "env";
    for (const std::string& v : uart.environment()) command += " " + v;
    command += std::string(" ") + QUAYSCOPE_PATH + " --watch --record " + record +
               " --udp 127.0.0.1:" + std::to_string(udp.port) + " " + uart.device();
    TmuxWindow window(directory, command, 160, 10);
    ASSERT_TRUE(window.started());
    std::vector<uint8_t> line = datagram_on_the_line({0x00, 0x02, 0x00, 0x2C, 0x01});
    uart.send(line);
    std::string s = window.wait_for("00  depth");
    EXPECT_EQ(s.find(uart.device()), 0u) << s;
    EXPECT_EQ(udp.receive(), "00 02 00 2C 01 \r\n");
    window.keys("q");
    s = window.wait_for("EXIT=0");
    EXPECT_NE(s.find("Seatalk Collisions :     0"), std::string::npos) << s;
    EXPECT_EQ(file_bytes(record), std::string(line.begin(), line.end()));
}

struct WayOutCase {
    const char* name;
    bool hang_up;  // the adapter pulled out; otherwise SIGTERM
    const char* status;
    const char* said;  // on the terminal after the report
};

void PrintTo(const WayOutCase& c, std::ostream* os) { *os << c.name; }

class WatchWayOut : public testing::TestWithParam<WayOutCase> {};

// Not only a key: every end of the run puts the screen back before the
// report is written.
TEST_P(WatchWayOut, PutsTheScreenBackThenWritesTheReport) {
    const WayOutCase& c = GetParam();
    ScratchDirectory directory;
    FakeUart uart;
    std::string command = "env";
    for (const std::string& v : uart.environment()) command += " " + v;
    command += std::string(" ") + QUAYSCOPE_PATH + " --watch " + uart.device();
    TmuxWindow window(directory, command, 160, 10);
    ASSERT_TRUE(window.started());
    uart.send(datagram_on_the_line({0x00, 0x02, 0x00, 0x2C, 0x01}));
    window.wait_for("00  depth");
    if (c.hang_up) {
        uart.hang_up();
    } else {
        pid_t pid = window.program();
        ASSERT_GT(pid, 0);
        kill(pid, SIGTERM);
    }
    std::string s = window.wait_for(c.status);
    EXPECT_EQ(s.find("cmd kind"), std::string::npos) << s;
    size_t report = s.find("UART Overrun Errors:     0");
    EXPECT_NE(report, std::string::npos) << s;
    EXPECT_NE(s.find(c.said, report), std::string::npos) << s;
}

INSTANTIATE_TEST_SUITE_P(Ends, WatchWayOut,
                         testing::Values(WayOutCase{"signal", false, "EXIT=0", "EXIT=0"},
                                         WayOutCase{"device_pulled", true, "EXIT=1", "while listening"}),
                         [](const auto& p) { return std::string(p.param.name); });

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    const char* said;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class WatchRefused : public testing::TestWithParam<RefusalCase> {};

// Standard output here is a pipe: no terminal to draw on.
TEST_P(WatchRefused, AsAUsageErrorThatSaysWhy) {
    RunResult r = run_quayscope(GetParam().args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.compare(0, 11, "quayscope: "), 0) << r.err;
    EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, WatchRefused,
    testing::Values(RefusalCase{"not_a_terminal", {"--watch", SAMPLE_CAPTURE}, "standard output is none"},
                    RefusalCase{"with_text", {"--watch", "--text", "bus.txt"}, "--text reads saved output"},
                    RefusalCase{
                        "view_without_udp", {"--watch", "--json", SAMPLE_CAPTURE}, "--json needs --udp"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
