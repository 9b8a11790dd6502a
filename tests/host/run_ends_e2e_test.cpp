// build/quayscope end to end at the edges of a run that a user meets
// through the terminal and standard output: a keystroke that comes in
// pieces, a terminal that hangs up, a run started in the background, a
// standard output that cannot always take more at once.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bus_bytes.h"
#include "fake_uart.h"
#include "pty_session.h"

namespace {

const std::vector<uint8_t> DEPTH = {0x00, 0x02, 0x00, 0x2C, 0x01};
const std::vector<uint8_t> WIND = {0x10, 0x01, 0x00, 0x5A};

std::string capture_file(const ScratchDirectory& directory, const std::vector<uint8_t>& bytes) {
    std::string path = directory.file("bus.cap");
    write_file(path, bytes);
    return path;
}

struct SplitKeyCase {
    const char* name;
    std::string first;  // what the terminal sends at once
    std::string rest;   // a little later, as over a slow remote link
};

void PrintTo(const SplitKeyCase& c, std::ostream* os) { *os << c.name; }

class SplitKeystroke : public testing::TestWithParam<SplitKeyCase> {};

// One function key is one key however its bytes come: the run ends once
// and leaves nothing of the key for the shell to read as typing.
TEST_P(SplitKeystroke, IsOneKey) {
    FakeUart uart;
    PtySession run({uart.device()}, uart.session_setup());
    uart.send(datagram_on_the_line(DEPTH));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH)));
    run.type(GetParam().first);
    // Well inside the keyboard's wait for the rest of a sequence, so that a
    // loaded machine's delay before the second write does not overrun it.
    usleep(5000);
    run.type(GetParam().rest);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.out, run_text(shown_line(DEPTH)));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.unread_input(), "");
}

const SplitKeyCase split_key_cases[] = {
    {"cursor_down", "\x1b", "[B"},
    {"f1_as_ss3", "\x1bO", "P"},
    {"f5_with_parameters", "\x1b[1", "5~"},
};

INSTANTIATE_TEST_SUITE_P(Keyboard, SplitKeystroke, testing::ValuesIn(split_key_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// The terminal goes away and no SIGHUP reaches the program (its session's
// leader keeps it, or a parent held it back): the keyboard's end is the
// run's end, with the report, rather than listening on for ever unseen.
TEST(Terminal, HangUpWithoutSighupEndsTheRun) {
    FakeUart uart;
    SessionSetup setup = uart.session_setup();
    setup.blocked_signals = {SIGHUP};
    PtySession run({uart.device()}, setup);
    uart.send(datagram_on_the_line(DEPTH));
    ASSERT_TRUE(run.wait_for_stdout(shown_line(DEPTH)));
    run.hang_up();
    ASSERT_TRUE(run.wait_for_exit(5000));
    EXPECT_EQ(run.out, run_text(shown_line(DEPTH)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 0);
}

// "quayscope bus.cap &" from a shell: a background job that set the
// terminal's modes would be stopped by SIGTTOU. It leaves the terminal
// alone and runs to the capture's end.
TEST(Terminal, BackgroundJobRunsWithoutTheKeyboard) {
    ScratchDirectory directory;
    std::string capture = capture_file(directory, datagram_on_the_line(DEPTH) + datagram_on_the_line(WIND));
    SessionSetup setup;
    setup.background_job = true;
    PtySession run({capture}, setup);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.exit_status, 0) << "128 + " << SIGTTOU << " is a job stopped by SIGTTOU";
    EXPECT_EQ(run.out, run_text(shown_line(DEPTH) + shown_line(WIND)));
    EXPECT_TRUE(same_modes(run.terminal_modes(), run.modes_at_start()));
}

// A standard output shared with a non-blocking pipe or terminal answers
// EAGAIN whenever its reader falls behind: that is a wait, not a failure.
TEST(Output, NonBlockingPipeThatFillsUpGetsEverything) {
    std::vector<uint8_t> bytes;
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        bytes = bytes + datagram_on_the_line(DEPTH);
        lines += shown_line(DEPTH);
    }
    ScratchDirectory directory;
    std::string capture = capture_file(directory, bytes);
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
    int capacity = fcntl(pipe_fds[0], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    SessionSetup setup;
    setup.stdout_fd = pipe_fds[1];
    PtySession run({capture}, setup);
    close(pipe_fds[1]);

    // Nothing is taken until the pipe is full, and then only after a
    // pause, so that the program meets a full pipe.
    int held = 0;
    for (int waited_ms = 0; held < capacity && waited_ms < RUN_TIMEOUT_MS; ++waited_ms) {
        usleep(1000);
        ASSERT_EQ(ioctl(pipe_fds[0], FIONREAD, &held), 0);
    }
    ASSERT_EQ(held, capacity) << "the pipe never filled";
    usleep(20000);
    std::string out;
    for (;;) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, RUN_TIMEOUT_MS), 1) << "no end of the output";
        char buffer[512];
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(out == run_text(lines)) << out.size() << " of " << run_text(lines).size() << " bytes";
}

}  // namespace
