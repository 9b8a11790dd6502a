/*
 * Runs a program on a fresh pseudo-terminal and gathers what it prints, so that a test can check
 * it. The constructor opens the terminal and two pipes and forks; the child wires them to its
 * standard descriptors and execs. From then on the waits drive everything: collect() moves pipe
 * data into out and err, and reap() notes the exit status. Draining must go on while waiting for
 * the end, since a program facing a full pipe would block and never exit. A pid or descriptor of
 * -1 means finished, and the destructor cleans up by that.
 */
#include "pty_session.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

namespace {

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The test's own environment, with the setup's variables in place of any
// of the same name.
std::vector<std::string> child_environment(const std::vector<std::string>& added) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // The '=' stays part of the name, so that an added "AB=1" does not displace "A=2".
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& a : added) replaced = replaced || a.compare(0, name.size(), name) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

// The result points into the strings, which must outlive it unchanged; execve() needs the closing
// null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The job is its own process group's leader; its parent, in the session's
// foreground group, keeps the group from being orphaned, so that touching
// the terminal stops the job (SIGTTOU) instead of failing with EIO.
[[noreturn]] void run_as_background_job(char** argv, char** envp) {
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    // Parent and child both set the group, so it is in place whichever of them runs first.
    setpgid(job, job);
    int status = 0;
    // WUNTRACED makes the wait return for a stopped job too, not just an ended one.
    while (waitpid(job, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    // Nobody would continue a stopped job, so it is killed and the stopping signal reported:
    // SIGTTOU, 22 on x86 Linux, gives 150.
    if (WIFSTOPPED(status)) {
        kill(job, SIGKILL);
        waitpid(job, nullptr, 0);
        _exit(128 + WSTOPSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

[[noreturn]] void start_child(int slave, int out, int err, char** argv, char** envp,
                              const SessionSetup& setup) {
    // TIOCSCTTY needs a session leader without a controlling terminal, which setsid() makes of the
    // child.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(setup.stdin_path.empty() ? slave : open(setup.stdin_path.c_str(), O_RDONLY), STDIN_FILENO);
    if (setup.stdout_fd >= 0)
        dup2(setup.stdout_fd, STDOUT_FILENO);
    else
        dup2(setup.stdout_path.empty() ? out : open(setup.stdout_path.c_str(), O_WRONLY), STDOUT_FILENO);
    dup2(setup.stderr_fd >= 0 ? setup.stderr_fd : err, STDERR_FILENO);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : setup.blocked_signals) sigaddset(&blocked, s);
    // The mask survives both execve() and the extra fork() of a background job.
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    // Everything else stays out of the child, the pty master above all.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (setup.background_job) run_as_background_job(argv, envp);
    execve(argv[0], argv, envp);
    // _exit() skips the exit handlers and stdio buffers that fork() copied from the test.
    _exit(127);
}

// ASSERT_EQ needs a function returning void, so the constructor cannot use it directly.
void make_pipe(int fds[2]) { ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0); }

}  // namespace

PtySession::PtySession(const std::vector<std::string>& args, const std::string& program,
                       const std::string& stdout_path)
    : PtySession(args, [&] {
          SessionSetup setup;
          setup.program = program;
          setup.stdout_path = stdout_path;
          return setup;
      }()) {}

PtySession::PtySession(const std::vector<std::string>& args, const SessionSetup& setup)
    : program_(setup.program) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    // The test keeps its own slave descriptor, so that modes and unread input can be examined even
    // after the program has ended.
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
    EXPECT_EQ(tcgetattr(slave_, &modes_at_start_), 0);
    int out_pipe[2], err_pipe[2];
    make_pipe(out_pipe);
    make_pipe(err_pipe);
    // Built before fork(): the child only calls what is safe there.
    std::vector<std::string> arg_strings = args;
    arg_strings.insert(arg_strings.begin(), setup.program);
    std::vector<std::string> env_strings = child_environment(setup.environment);
    std::vector<char*> argv = pointers(arg_strings);
    std::vector<char*> envp = pointers(env_strings);
    pid_ = fork();
    if (pid_ == 0) start_child(slave_, out_pipe[1], err_pipe[1], argv.data(), envp.data(), setup);
    // With a write end still open here, the pipes would never reach EOF.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
}

PtySession::~PtySession() {
    // The guard matters: pid_ is -1 after reaping, and kill() takes -1 as every process it may
    // signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, out_fd_, err_fd_})
        if (fd >= 0) close(fd);
}

void PtySession::type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void PtySession::signal(int signal_number) { ASSERT_EQ(kill(pid_, signal_number), 0); }

void PtySession::hang_up() {
    close(master_);
    // Keeps the destructor from closing a number that may since belong to another file.
    master_ = -1;
}

// Reads whatever the pipes hold, waiting at most timeout_ms for some.
// False once both pipes are closed.
bool PtySession::collect(int timeout_ms) {
    // poll() skips negative descriptors, so a pipe already closed is simply passed over.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    if (poll(fds, 2, timeout_ms) <= 0) return true;
    std::string* sinks[2] = {&out, &err};
    int* fd_of[2] = {&out_fd_, &err_fd_};
    for (int i = 0; i < 2; ++i) {
        // A closed pipe may show only POLLHUP, which poll() reports unasked; read() then returns 0
        // and the pipe is retired below.
        if (fds[i].revents == 0) continue;
        char buffer[65536];
        ssize_t n = read(*fd_of[i], buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
            close(*fd_of[i]);
            *fd_of[i] = -1;
        }
    }
    return true;
}

bool PtySession::wait_for_stdout(const std::string& text, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    // Searches everything collected so far, so text that came during an earlier wait counts at
    // once.
    while (out.find(text) == std::string::npos) {
        long long left = deadline - now_ms();
        if (left <= 0 || !collect(static_cast<int>(left))) return false;
    }
    return true;
}

bool PtySession::reap() {
    if (pid_ < 0) return true;
    int status;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // A program killed by SIGKILL, signal 9, gives 137.
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
}

bool PtySession::wait_for_exit(int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    while (!reap()) {
        if (now_ms() > deadline) {
            ADD_FAILURE() << program_ << " did not end within " << timeout_ms << " ms; killed";
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return false;
        }
        // Once both pipes are closed collect() returns immediately; the short sleep keeps this
        // loop from spinning while the program still runs.
        if (!collect(20)) usleep(1000);
    }
    // The pipes' last writer is gone: what is left in them ends in EOF.
    while (now_ms() < deadline && collect(100)) {
    }
    return true;
}

termios PtySession::terminal_modes() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
}

std::string PtySession::unread_input() {
    // Take the terminal out of line mode for a moment, so that a key left
    // without a newline can be read.
    termios saved = terminal_modes();
    termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    // With VMIN and VTIME at 0, read() returns 0 when nothing is left, which ends the loop instead
    // of blocking.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps pending input; TCSAFLUSH would discard the very keys wanted here.
    tcsetattr(slave_, TCSANOW, &raw);
    std::string s;
    char buffer[256];
    ssize_t n;
    while ((n = read(slave_, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<size_t>(n));
    tcsetattr(slave_, TCSANOW, &saved);
    return s;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args) {
    PtySession session(args, program);
    // The result can be ignored: a time-out has already failed the test, and exit_status then
    // stays -1.
    session.wait_for_exit();
    return {session.exit_status, session.out, session.err};
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

ScratchDirectory::ScratchDirectory() : path_(testing::TempDir() + "quayscope-XXXXXX") {
    // mkdtemp() writes the chosen name over the X's in path_ itself.
    EXPECT_NE(mkdtemp(path_.data()), nullptr);
}

// Goes one level deep: unlink() removes files and FIFOs, but a subdirectory would stay and make
// rmdir() fail.
ScratchDirectory::~ScratchDirectory() {
    if (DIR* dir = opendir(path_.c_str())) {
        while (dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                unlink(file(entry->d_name).c_str());
        closedir(dir);
    }
    rmdir(path_.c_str());
}

// A file already at that path is emptied first.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}
