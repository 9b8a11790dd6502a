// A program, build/quayscope unless told otherwise, in a session of its own: a pseudo-terminal as its
// controlling terminal (the keyboard) and its standard input, as a shell
// runs it, standard output and standard error to pipes. Every wait is bounded; a
// run that outlives its bound is killed and fails the test.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

constexpr int RUN_TIMEOUT_MS = 20000;

struct SessionSetup {
    std::string program = QUAYSCOPE_PATH;
    // Standard output to that file, or to that descriptor (which the test
    // then reads itself), instead of a pipe that the session collects.
    std::string stdout_path;
    int stdout_fd = -1;
    // Standard input from that file instead of the terminal, as a program
    // that another program starts (a server) has it.
    std::string stdin_path;
    // Standard error to that descriptor instead of a pipe.
    int stderr_fd = -1;
    // NAME=value, added to the test's own environment.
    std::vector<std::string> environment;
    // Held back in the program from its start, as a parent's mask is inherited.
    std::vector<int> blocked_signals;
    // In a process group of its own, behind a session leader that waits for
    // it, as a shell runs "program &": the terminal's foreground is the
    // leader's. The exit status is the program's, or 128 + the signal that
    // stopped or killed it; signal() then reaches the leader only.
    bool background_job = false;
};

class PtySession {
public:
    // stdout_path: standard output to that file instead of a pipe.
    explicit PtySession(const std::vector<std::string>& args, const std::string& program = QUAYSCOPE_PATH,
                        const std::string& stdout_path = "");
    PtySession(const std::vector<std::string>& args, const SessionSetup& setup);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Keys as the terminal sends them.
    void type(const std::string& keys);
    void signal(int signal_number);
    // Closes the terminal's master side, as a terminal window or a remote
    // link that goes away.
    void hang_up();

    // Collects output until stdout holds text; false on time-out or exit.
    bool wait_for_stdout(const std::string& text, int timeout_ms = RUN_TIMEOUT_MS);
    // Collects output until the program ends; false on time-out (it is
    // then killed).
    bool wait_for_exit(int timeout_ms = RUN_TIMEOUT_MS);

    // The terminal's modes as the program sees them, and as they were
    // before it started.
    termios terminal_modes() const;
    const termios& modes_at_start() const { return modes_at_start_; }
    // What the terminal still holds for a reader.
    std::string unread_input();

    pid_t pid() const { return pid_; }
    int exit_status = -1;  // the status, or 128 + signal
    std::string out;
    std::string err;

private:
    bool collect(int timeout_ms);
    bool reap();

    std::string program_;
    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    termios modes_at_start_{};
    int out_fd_ = -1;
    int err_fd_ = -1;
};

// A run to its end without keys: the status, stdout and stderr.
struct RunResult {
    int exit_status;
    std::string out;
    std::string err;
};
RunResult run_program(const std::string& program, const std::vector<std::string>& args);
inline RunResult run_quayscope(const std::vector<std::string>& args) {
    return run_program(QUAYSCOPE_PATH, args);
}

bool same_modes(const termios& a, const termios& b);

// A fresh directory for a test's files, removed with them at the end.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
