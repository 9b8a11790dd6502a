/*
 * Forks measured_run with the program to be measured behind it, waits against a deadline and turns
 * the one-line report into a ChildEnd. start() prepares everything before the fork; the forked
 * copy sets up session and streams in become(), then execs or sends the failed step back through a
 * pipe. wait_for() waits without harming the child, finish() adds the kill, and either way reap()
 * collects the process, resets pid_ and fills end_. A pid_ below zero therefore means there is
 * nothing to wait for, signal or kill.
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "scratch_folder.h"

namespace {

// What the child reports through the pipe when it cannot exec: which step
// failed, and errno.
struct StartFailure {
    // A Step value, used by the parent as an index into START_STEPS.
    int step;
    int error_number;
};

// Indexed by Step, so both lists must keep the same order: OPEN_STDIN is 3 and gives "open
// standard input".
const char* const START_STEPS[] = {
    "setsid",
    "open its controlling terminal",
    "make it the controlling terminal",
    "open standard input",
    "open standard output",
    "open standard error",
    "exec",
};

enum Step { SETSID, OPEN_TERMINAL, TIOCSCTTY_STEP, OPEN_STDIN, OPEN_STDOUT, OPEN_STDERR, EXEC };

[[noreturn]] void child_failed(int report_fd, int step) {
    // errno is copied before write() can change it.
    StartFailure f{step, errno};
    ssize_t ignored = write(report_fd, &f, sizeof f);
    (void)ignored;
    // _exit() skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
}

void redirect(int report_fd, const char* path, int flags, int target, int step) {
    int fd = open(path, flags, 0644);
    if (fd < 0 || dup2(fd, target) < 0) child_failed(report_fd, step);
    // When open() already returned the target number, dup2() changed nothing and closing fd would
    // close the new stream itself.
    if (fd != target) close(fd);
}

// Between fork and exec: async-signal-safe calls only, on what the parent
// prepared.
[[noreturn]] void become(const ChildSetup& setup, char* const* argv, int report_fd) {
    // This comes before the terminal is opened: only a session leader without a controlling
    // terminal can acquire one through TIOCSCTTY.
    if (setup.new_session && setsid() < 0) child_failed(report_fd, SETSID);
    if (!setup.controlling_terminal.empty()) {
        int fd = open(setup.controlling_terminal.c_str(), O_RDWR);
        if (fd < 0) child_failed(report_fd, OPEN_TERMINAL);
        if (ioctl(fd, TIOCSCTTY, 0) < 0) child_failed(report_fd, TIOCSCTTY_STEP);
        if (dup2(fd, STDIN_FILENO) < 0) child_failed(report_fd, OPEN_STDIN);
        if (fd != STDIN_FILENO) close(fd);
    } else {
        redirect(report_fd, setup.stdin_path.c_str(), O_RDONLY, STDIN_FILENO, OPEN_STDIN);
    }
    redirect(report_fd, setup.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO, OPEN_STDOUT);
    redirect(report_fd, setup.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO, OPEN_STDERR);
    execv(argv[0], argv);
    child_failed(report_fd, EXEC);
}

// A descriptor that polls readable once the child has ended; -1 on a
// kernel older than 5.3, where waiting falls back to looking every
// millisecond.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // A kernel that lacks the call makes syscall() return -1 as well, so wait_for() needs just one
    // test for the fallback.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

bool has_ended(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be collected by reap(). With WNOHANG the call also returns
    // 0 while the child still runs, and si_pid, zeroed above, tells the two apart.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

double monotonic_seconds() {
    timespec t{};
    // The monotonic clock does not jump when the system time is set, so deadlines built on it
    // hold.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string describe_wait_status(int wait_status) {
    // Takes the raw status from wait: 768 (3 * 256) reads as exit status 3, and 9 as killed by
    // signal 9.
    if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        int s = WTERMSIG(wait_status);
        return "killed by signal " + std::to_string(s) + " (" + strsignal(s) + ")";
    }
    return "wait status " + std::to_string(wait_status);
}

Child::~Child() {
    if (pid_ < 0) return;
    // This kills measured_run, and the parent-death signal that measured_run sets up takes the
    // program with it.
    kill(pid_, SIGKILL);
    reap();
}

bool Child::start(const ChildSetup& setup, std::string& error) {
    std::vector<std::string> launch = {MEASURED_RUN_PATH, setup.report_path};
    launch.insert(launch.end(), setup.argv.begin(), setup.argv.end());
    std::vector<char*> argv;
    // These pointers lead into launch, which must stay alive and unchanged until the child has
    // called exec.
    for (const std::string& a : launch) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    program_ = setup.argv[0];
    report_path_ = setup.report_path;
    // Callers reuse report paths, so a report left from an earlier run must not pass for this
    // one's.
    unlink(report_path_.c_str());

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    end_ = ChildEnd{};
    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot fork: ") + strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) become(setup, argv.data(), report[1]);
    // While the parent holds a write end, the read below would never see the end of the pipe after
    // a successful exec.
    close(report[1]);
    pid_ = pid;
    remember_child(pid);

    // The pipe closes at the exec; a report before that says why it failed.
    StartFailure f{};
    ssize_t n;
    while ((n = read(report[0], &f, sizeof f)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof f)) {
        // The child has already failed and is exiting, so this wait is short; it also resets pid_,
        // leaving the object ready for another start().
        reap();
        error =
            "cannot run " + launch[0] + ": " + START_STEPS[f.step] + " failed: " + strerror(f.error_number);
        return false;
    }
    pidfd_ = open_pidfd(pid);
    return true;
}

bool Child::wait_for(double seconds) {
    if (pid_ < 0) return true;
    double deadline = monotonic_seconds() + seconds;
    for (;;) {
        double left = deadline - monotonic_seconds();
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            // Rounded up to a whole millisecond: 0.0004 s left gives 1, not 0, so the loop does
            // not spin near the deadline. Past the deadline the timeout is 0, one last look before
            // giving up.
            int r = poll(&p, 1, left > 0 ? static_cast<int>(left * 1000) + 1 : 0);
            if (r > 0) break;
            if (r < 0 && errno == EINTR) continue;
            if (r == 0 && left <= 0) return false;
            if (r < 0) return false;
        } else {
            if (has_ended(pid_)) break;
            if (left <= 0) return false;
            usleep(1000);
        }
    }
    reap();
    return true;
}

const ChildEnd& Child::finish(double bound_seconds) {
    if (!wait_for(bound_seconds)) {
        kill(pid_, SIGKILL);
        reap();
        // Set after reap(), which has just written its own reason for the killed launcher into
        // not_measured; this one replaces it.
        end_.killed_at_bound = true;
        end_.not_measured = "killed after " + std::to_string(static_cast<int>(bound_seconds)) + " s";
    }
    return end_;
}

void Child::send(int signal_number) {
    // The signal goes to measured_run, which passes SIGTERM, SIGINT and SIGHUP on to the program.
    if (pid_ > 0) kill(pid_, signal_number);
}

// Needs a child that has not been collected yet. It blocks until that child ends, so callers kill
// it first or know that it has ended.
void Child::reap() {
    int launcher_status = 0;
    while (waitpid(pid_, &launcher_status, 0) < 0 && errno == EINTR) {
    }
    forget_child(pid_);
    pid_ = -1;
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    if (launcher_status == 0) {
        read_report();
    } else {
        end_.not_measured = "measured_run ended with " + describe_wait_status(launcher_status);
    }
}

void Child::read_report() {
    std::string report = file_text(report_path_);
    unlink(report_path_.c_str());
    long long user_us = 0, sys_us = 0, wall_ns = 0;
    if (!report.empty() && report[0] == '!') {
        end_.not_measured = "measured_run could not start it:" + report.substr(1, report.find('\n') - 1);
    } else if (std::sscanf(report.c_str(), "%d %lld %lld %ld %lld", &end_.wait_status, &user_us, &sys_us,
                           &end_.peak_kib, &wall_ns) == 5) {
        // "0 1500000 250000 3584 2000000000" gives status 0, 1.75 s of CPU, 3584 KiB and 2 s of
        // wall time.
        end_.cpu_seconds = double(user_us + sys_us) / 1e6;
        end_.wall_seconds = double(wall_ns) / 1e9;
    } else {
        end_.not_measured = "measured_run wrote no report";
    }
}

bool run_to_end(const ChildSetup& setup, double bound_seconds, ChildEnd& end, std::string& error) {
    Child child;
    if (!child.start(setup, error)) return false;
    end = child.finish(bound_seconds);
    // Tested first because a killed child has not_measured set too, and that text completes this
    // sentence: "did not end in time and was killed after 120 s".
    if (end.killed_at_bound) {
        error = setup.argv[0] + " did not end in time and was " + end.not_measured;
    } else if (!end.not_measured.empty()) {
        error = end.not_measured;
    } else if (end.wait_status != 0) {
        error = setup.argv[0] + " ended with " + describe_wait_status(end.wait_status);
    } else {
        return true;
    }
    if (setup.stderr_path != "/dev/null") {
        std::string said = file_text(setup.stderr_path);
        if (!said.empty()) error += "; it said: " + said;
        while (!error.empty() && error.back() == '\n') error.pop_back();
    }
    return false;
}
