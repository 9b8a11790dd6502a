// A day on a busy bus in a minute: traffic from the capture generator fed
// through a FIFO as fast as quayscope takes it, long enough to wrap the
// collision counter and the text ring many times over. Every line shown
// must be one that was sent, the report's count exact modulo 65536, and
// the memory flat. QUAYSCOPE_SOAK_DATAGRAMS sets the length of the run.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "pty_session.h"
#include "traffic_cases.h"

extern char** environ;

namespace {

constexpr unsigned long long DEFAULT_DATAGRAMS = 3000000;
// One datagram in 8 cut short: some 375000 collisions, the counter wraps
// five times.
constexpr unsigned COLLISION_EVERY = 8;

// FNV-1a: enough to tell two long texts apart without keeping either.
struct Digest {
    uint64_t value = 0xcbf29ce484222325u;
    unsigned long long length = 0;
    void add(const char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) value = (value ^ static_cast<uint8_t>(p[i])) * 0x100000001b3u;
        length += n;
    }
    void add(const std::string& s) { add(s.data(), s.size()); }
};

// What the monitor must show for a marked stream, worked out apart from
// it: each datagram complete at the length its attribute gives, a command
// byte while one is open a collision.
class ExpectedText {
public:
    ExpectedText() { digest.add(BANNER_TEXT); }

    void feed(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) feed_raw(p[i]);
    }

    Digest digest;
    unsigned long long collisions = 0;
    unsigned long long lines = 0;

private:
    void feed_raw(uint8_t raw) {
        if (marking_ == 0 && raw == 0xFF) return void(marking_ = 1);
        if (marking_ == 1) {
            marking_ = raw == 0x00 ? 2 : 0;
            if (raw == 0xFF) take(0xFF, false);
            return;
        }
        bool command = marking_ == 2;
        marking_ = 0;
        take(raw, command);
    }

    void take(uint8_t byte, bool command) {
        static const char hex[] = "0123456789ABCDEF";
        if (command) {
            if (open_) ++collisions;
            open_ = true;
            line_ = "\r\n";
            count_ = 0;
        } else if (!open_) {
            return;
        }
        line_ += hex[byte >> 4];
        line_ += hex[byte & 0x0F];
        line_ += ' ';
        if (++count_ == 2) length_ = 3 + (byte & 0x0F);
        if (count_ >= 2 && count_ == length_) {
            digest.add(line_);
            ++lines;
            open_ = false;
        }
    }

    int marking_ = 0;
    bool open_ = false;
    std::string line_;
    unsigned count_ = 0;
    unsigned length_ = 0;
};

pid_t spawn(const std::vector<std::string>& args, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // A new session: no controlling terminal, so the run ends with its capture.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

long status_kib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return strtol(line.c_str() + strlen(field), nullptr, 10);
    return -1;
}

unsigned long long datagrams_to_send() {
    const char* text = getenv("QUAYSCOPE_SOAK_DATAGRAMS");
    return text != nullptr ? strtoull(text, nullptr, 10) : DEFAULT_DATAGRAMS;
}

void make_pipe(int fds[2]) { ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0); }

TEST(Soak, MillionsOfDatagramsThroughAFifo) {
    ScratchDirectory directory;
    std::string fifo = directory.file("bus");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int shown[2], traffic[2];
    make_pipe(shown);
    make_pipe(traffic);
    pid_t quayscope = spawn({QUAYSCOPE_PATH, fifo}, shown[1]);
    pid_t generator =
        spawn({MAKE_CAPTURE_PATH, "--seed", "77", "--datagrams", std::to_string(datagrams_to_send()),
               "--collision-every", std::to_string(COLLISION_EVERY)},
              traffic[1]);
    close(shown[1]);
    close(traffic[1]);
    int line = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    fcntl(line, F_SETFL, O_NONBLOCK);

    ExpectedText expected;
    Digest actual;
    std::vector<uint8_t> pending;
    size_t pending_from = 0;
    bool traffic_done = false;
    long early_rss = -1, late_peak = -1;
    char buffer[65536];
    while (shown[0] >= 0) {
        pollfd fds[3] = {{shown[0], POLLIN, 0},
                         {pending_from < pending.size() || traffic_done ? -1 : traffic[0], POLLIN, 0},
                         {line >= 0 && pending_from < pending.size() ? line : -1, POLLOUT, 0}};
        ASSERT_GT(poll(fds, 3, RUN_TIMEOUT_MS), 0) << "no progress";
        if (fds[0].revents) {
            ssize_t n = read(shown[0], buffer, sizeof buffer);
            if (n <= 0) {
                close(shown[0]);
                shown[0] = -1;
            } else {
                actual.add(buffer, static_cast<size_t>(n));
                if (early_rss < 0 && actual.length > (1u << 20)) early_rss = status_kib(quayscope, "VmRSS:");
            }
        }
        if (fds[1].revents) {
            ssize_t n = read(traffic[0], buffer, sizeof buffer);
            if (n > 0) {
                pending.assign(buffer, buffer + n);
                pending_from = 0;
                expected.feed(pending.data(), pending.size());
            } else {
                traffic_done = true;
                // The peak so far, before the last of it goes and the
                // program ends.
                late_peak = status_kib(quayscope, "VmHWM:");
                close(line);
                line = -1;
            }
        }
        if (fds[2].revents) {
            ssize_t n = write(line, pending.data() + pending_from, pending.size() - pending_from);
            ASSERT_TRUE(n > 0 || errno == EAGAIN) << strerror(errno);
            if (n > 0) pending_from += static_cast<size_t>(n);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(quayscope, &status, 0), quayscope);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(waitpid(generator, &status, 0), generator);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(traffic[0]);

    EXPECT_GT(expected.collisions, 3 * 65536u) << "too short a run to wrap the counter";
    expected.digest.add(report_text(static_cast<unsigned>(expected.collisions % 65536), 0));
    EXPECT_EQ(actual.length, expected.digest.length);
    EXPECT_EQ(actual.value, expected.digest.value)
        << "the text shown is not the datagrams sent and their report";
    ASSERT_GT(early_rss, 0);
    ASSERT_GT(late_peak, 0);
    EXPECT_LE(late_peak - early_rss, 256) << "KiB grown after the first MiB of output";
}

}  // namespace
