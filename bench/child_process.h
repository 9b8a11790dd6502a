// The programs the benchmark measures, run as children with their standard
// streams on files, each bounded in time: one that outlives its bound is
// killed, so that a hang costs a failed figure instead of the whole run.
// Each runs under measured_run, which reports its times and peak memory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildSetup {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string report_path;        // where measured_run writes its report
    std::string stdin_path = "/dev/null";
    std::string stdout_path = "/dev/null";
    std::string stderr_path = "/dev/null";
    // A session of its own: no controlling terminal, unless one is given.
    bool new_session = false;
    // A pseudo-terminal's slave: the session's controlling terminal, and
    // standard input in place of stdin_path.
    std::string controlling_terminal;
};

// The program's end as measured_run saw it.
struct ChildEnd {
    int wait_status = 0;
    double cpu_seconds = 0;  // user and system
    long peak_kib = 0;       // ru_maxrss
    double wall_seconds = 0;
    bool killed_at_bound = false;
    // Set when there is no report: the program could not be started, or
    // measured_run itself failed or was killed.
    std::string not_measured;
};

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child still running is killed and reaped.
    ~Child();

    // False, with the reason in error, when it could not be made to run.
    bool start(const ChildSetup& setup, std::string& error);
    // True once it has ended within the given time (its end is then in
    // end()); false if it is still running.
    bool wait_for(double seconds);
    // Waits up to bound seconds, then kills it; either way it is reaped.
    const ChildEnd& finish(double bound_seconds);
    void send(int signal_number);

    const ChildEnd& end() const { return end_; }

private:
    void reap();
    void read_report();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::string program_;
    std::string report_path_;
    ChildEnd end_;
};

// Runs the program to its end, killed after bound_seconds. False, with the
// reason in error, when it could not start, was killed, or ended other than
// with status 0; the reason then carries its standard error when that went
// to a file.
bool run_to_end(const ChildSetup& setup, double bound_seconds, ChildEnd& end, std::string& error);

// "exit status 3", "killed by signal 9 (Killed)".
std::string describe_wait_status(int wait_status);
