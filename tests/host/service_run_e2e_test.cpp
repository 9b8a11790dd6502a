// quayscope as the service unit runs it: a session of its own with no
// controlling terminal, standard input from /dev/null, the lines sent over
// UDP to a listener on this machine. It must take no terminal, answer no
// key, and end on SIGTERM with its report and status 0.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bus_bytes.h"
#include "pty_session.h"

namespace {

// A UDP socket on a free port of 127.0.0.1, as a Signal K server's or
// OpenCPN's connection listens.
class UdpListener {
public:
    UdpListener() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd_, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t length = sizeof a;
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length), 0);
        port_ = ntohs(a.sin_port);
    }
    ~UdpListener() { close(fd_); }
    std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
    // One datagram, or "" after the time-out.
    std::string receive(int timeout_ms = RUN_TIMEOUT_MS) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return "";
        char buffer[2048];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// The program detached as systemd starts a service: setsid() with no
// terminal opened after it, so it has none to take.
class DetachedRun {
public:
    explicit DetachedRun(const std::vector<std::string>& args) {
        int out_pipe[2], err_pipe[2];
        EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
        std::vector<std::string> strings = args;
        strings.insert(strings.begin(), QUAYSCOPE_PATH);
        std::vector<char*> argv;
        for (std::string& s : strings) argv.push_back(&s[0]);
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
            dup2(out_pipe[1], STDOUT_FILENO);
            dup2(err_pipe[1], STDERR_FILENO);
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out_pipe[1]);
        close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    }
    ~DetachedRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_fd_);
        close(err_fd_);
    }
    pid_t pid() const { return pid_; }
    // Ends it with the signal, collects its output; false when it outlives
    // the bound.
    bool end_with(int signal_number) {
        kill(pid_, signal_number);
        for (int ms = 0; ms < RUN_TIMEOUT_MS; ms += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                out = read_all(out_fd_);
                err = read_all(err_fd_);
                return true;
            }
            usleep(10000);
        }
        return false;
    }
    int exit_status = -1;
    std::string out;
    std::string err;

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
};

// The controlling terminal's device number, field 7 of /proc/PID/stat.
long controlling_terminal(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    char state;
    long parent, group, session, tty;
    if (sscanf(stat.c_str() + at + 1, " %c %ld %ld %ld %ld", &state, &parent, &group, &session, &tty) != 5)
        return -1;
    return tty;
}

// Any descriptor of the program's on a terminal.
std::string terminal_descriptors(pid_t pid) {
    std::string found;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 1024; ++fd) {
        char target[256];
        ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string path(target, static_cast<size_t>(n));
        if (path == "/dev/tty" || path.rfind("/dev/pts/", 0) == 0 || path.rfind("/dev/tty", 0) == 0)
            found += std::to_string(fd) + " -> " + path + "; ";
    }
    return found;
}

struct ServiceCase {
    const char* name;
    std::vector<std::string> view;
    // The first UDP datagram for a depth datagram 00 02 00 F2 00 (24.2 ft).
    std::string first_datagram;
    bool report_on_stdout;
};

class ServiceRun : public testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceRun, TakesNoTerminalAndEndsOnSigtermWithItsReport) {
    ScratchDirectory directory;
    std::string line = directory.file("line");
    ASSERT_EQ(mkfifo(line.c_str(), 0600), 0);
    int writer = open(line.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    UdpListener listener;
    std::vector<std::string> args = GetParam().view;
    args.insert(args.end(), {"--udp", listener.target(), line});
    DetachedRun run(args);

    std::vector<uint8_t> depth = datagram_on_the_line({0x00, 0x02, 0x00, 0xF2, 0x00});
    ASSERT_EQ(write(writer, depth.data(), depth.size()), static_cast<ssize_t>(depth.size()));
    std::string sent = listener.receive();
    EXPECT_EQ(sent.substr(0, GetParam().first_datagram.size()), GetParam().first_datagram) << sent;

    // Listening, it has no controlling terminal and holds none open.
    EXPECT_EQ(controlling_terminal(run.pid()), 0);
    EXPECT_EQ(terminal_descriptors(run.pid()), "");

    ASSERT_TRUE(run.end_with(SIGTERM));
    close(writer);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::string report = BANNER_TEXT + report_text(0, 0);
    if (GetParam().report_on_stdout) {
        EXPECT_EQ(run.out, report);
    } else {
        EXPECT_EQ(run.out.find("Seatalk Collisions"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(report_text(0, 0)), std::string::npos) << run.err;
    }
}

const ServiceCase service_cases[] = {
    {"nmea_as_the_unit_sends_it", {"--nmea"}, "$IIDPT,7.38,*52", false},
    {"hex_lines", {}, "00 02 00 F2 00", true},
};

INSTANTIATE_TEST_SUITE_P(NoTerminal, ServiceRun, testing::ValuesIn(service_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
