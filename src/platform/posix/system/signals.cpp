#include "signals.h"

#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

namespace {

constexpr long KEYBOARD_CHECK_INTERVAL_US = 5000;

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t attention_due = 0;
volatile sig_atomic_t resized = 0;
bool keyboard_timer_on = false;
sigset_t waking_signals;

void on_stop_signal(int signal_number) {
    stop_signal = signal_number;
    attention_due = 1;
}

void on_keyboard_timer(int) { attention_due = 1; }

void on_resize(int) {
    resized = 1;
    attention_due = 1;
}

void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Reads and writes carry on after a handler; only ppoll() is woken.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void ignore_broken_pipe_signal() {
    // A reader that went away shows as EPIPE from write instead, so that
    // the terminals are put back before the program ends by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
}

void install_signal_handlers() {
    sigemptyset(&waking_signals);
    for (int signal_number : ENDING_SIGNALS) {
        sigaddset(&waking_signals, signal_number);
        handle(signal_number, on_stop_signal);
    }
    handle(SIGALRM, on_keyboard_timer);
    ignore_broken_pipe_signal();
}

bool stop_requested() { return stop_signal != 0; }

void poll_until_ready_or_stopped(pollfd* fds, nfds_t count, long limit_us) {
    sigset_t outside;
    sigprocmask(SIG_BLOCK, &waking_signals, &outside);
    timespec limit{limit_us / 1000000, limit_us % 1000000 * 1000};
    // ppoll() lets them in, and only them, while it sleeps. A wait cut
    // short by another signal is simply over: the caller looks again.
    while (!stop_requested() && !resized &&
           ppoll(fds, count, limit_us < 0 ? nullptr : &limit, &outside) < 0 && errno == EINTR &&
           limit_us < 0) {
    }
    sigprocmask(SIG_SETMASK, &outside, nullptr);
}

void poll_for_a_while(pollfd* fds, nfds_t count, int64_t timeout_us) {
    sigset_t outside;
    sigprocmask(SIG_BLOCK, &waking_signals, &outside);
    timespec timeout{static_cast<time_t>(timeout_us / 1000000),
                     static_cast<long>(timeout_us % 1000000) * 1000};
    if (!stop_requested()) ppoll(fds, count, &timeout, &outside);
    sigprocmask(SIG_SETMASK, &outside, nullptr);
}

void catch_resize_signal() {
    sigaddset(&waking_signals, SIGWINCH);
    handle(SIGWINCH, on_resize);
}

bool take_resize() {
    if (!resized) return false;
    resized = 0;
    return true;
}

void run_keyboard_timer(bool on) {
    if (on == keyboard_timer_on) return;
    keyboard_timer_on = on;
    itimerval interval{};
    if (on) interval.it_interval.tv_usec = interval.it_value.tv_usec = KEYBOARD_CHECK_INTERVAL_US;
    setitimer(ITIMER_REAL, &interval, nullptr);
}

void request_attention() { attention_due = 1; }

bool take_attention_due() {
    if (!attention_due) return false;
    attention_due = 0;
    return true;
}
