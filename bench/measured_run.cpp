// measured_run REPORT PROGRAM [ARG...]
//
// Runs PROGRAM as its child, with the standard streams, session and
// terminal it was given itself, and once it has ended writes one line to
// REPORT: "WAIT_STATUS USER_US SYS_US MAXRSS_KIB WALL_NS", or "! REASON"
// when it could not be started. Exit status 0 when the report was written.
//
// Why a process between the benchmark and what it measures: a child's
// ru_maxrss is the larger of its own peak and the size of the process it
// was forked from (exec keeps the larger), and the benchmark, with the CPU
// emulator loaded, is larger than quayscope. This program uses libc alone
// and is linked statically where it can be, so it stays well below.
//
// SIGTERM, SIGINT and SIGHUP are passed on to PROGRAM; if this process is
// killed, PROGRAM is killed with it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int EXIT_LAUNCH_FAILED = 125;

volatile pid_t program_pid = 0;

void pass_on(int signal_number) {
    if (program_pid > 0) kill(program_pid, signal_number);
}

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long microseconds(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_usec; }

int write_report(const char* path, const char* line) {
    FILE* report = fopen(path, "w");
    if (!report || fputs(line, report) < 0 || fclose(report) != 0) {
        fprintf(stderr, "measured_run: cannot write %s: %s\n", path, strerror(errno));
        return EXIT_LAUNCH_FAILED;
    }
    return 0;
}

int report_failure(const char* path, const char* what, int error_number) {
    char line[256];
    snprintf(line, sizeof line, "! %s: %s\n", what, strerror(error_number));
    int status = write_report(path, line);
    return status != 0 ? status : EXIT_LAUNCH_FAILED;
}

[[noreturn]] void become_program(char** argv, pid_t parent, int exec_failure_fd) {
    // The parent may already have gone between fork and prctl.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(EXIT_LAUNCH_FAILED);
    execv(argv[0], argv);
    int e = errno;
    ssize_t ignored = write(exec_failure_fd, &e, sizeof e);
    (void)ignored;
    _exit(EXIT_LAUNCH_FAILED);
}

void pass_on_stopping_signals() {
    struct sigaction action {};
    action.sa_handler = pass_on;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: measured_run REPORT PROGRAM [ARG...]\n", stderr);
        return EXIT_LAUNCH_FAILED;
    }
    const char* report_path = argv[1];
    int exec_failure[2];
    if (pipe2(exec_failure, O_CLOEXEC) != 0) return report_failure(report_path, "pipe", errno);
    pass_on_stopping_signals();

    pid_t self = getpid();
    long long started = now_ns();
    pid_t pid = fork();
    if (pid < 0) return report_failure(report_path, "fork", errno);
    if (pid == 0) become_program(argv + 2, self, exec_failure[1]);
    program_pid = pid;
    close(exec_failure[1]);

    int exec_errno = 0;
    ssize_t n;
    while ((n = read(exec_failure[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    int wait_status = 0;
    rusage usage{};
    while (wait4(pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    long long wall = now_ns() - started;
    if (n == static_cast<ssize_t>(sizeof exec_errno)) return report_failure(report_path, argv[2], exec_errno);

    char line[160];
    snprintf(line, sizeof line, "%d %lld %lld %ld %lld\n", wait_status, microseconds(usage.ru_utime),
             microseconds(usage.ru_stime), usage.ru_maxrss, wall);
    return write_report(report_path, line);
}
