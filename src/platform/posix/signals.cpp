#include "signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "messages.h"

namespace {

constexpr long KEYBOARD_CHECK_INTERVAL_US = 5000;

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t keyboard_check_due = 0;
int wake_pipe[2] = {-1, -1};
bool keyboard_timer_on = false;

void on_stop_signal(int signal_number) {
    int saved_errno = errno;
    stop_signal = signal_number;
    ssize_t ignored = write(wake_pipe[1], "", 1);
    (void)ignored;
    errno = saved_errno;
}

void on_keyboard_timer(int) { keyboard_check_due = 1; }

void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Reads and writes carry on after a handler; only poll() is woken.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        say("cannot make the signal pipe: %s", strerror(errno));
    handle(SIGINT, on_stop_signal);
    handle(SIGTERM, on_stop_signal);
    handle(SIGHUP, on_stop_signal);
    handle(SIGALRM, on_keyboard_timer);
    // A reader that went away shows as EPIPE from write, which ends the run
    // with a message instead of killing it with the terminal left in key mode.
    signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return stop_signal != 0; }

int stop_wake_fd() { return wake_pipe[0]; }

void run_keyboard_timer(bool on) {
    if (on == keyboard_timer_on) return;
    keyboard_timer_on = on;
    itimerval interval{};
    if (on) interval.it_interval.tv_usec = interval.it_value.tv_usec = KEYBOARD_CHECK_INTERVAL_US;
    setitimer(ITIMER_REAL, &interval, nullptr);
}

bool take_keyboard_check_due() {
    if (!keyboard_check_due) return false;
    keyboard_check_due = 0;
    return true;
}
