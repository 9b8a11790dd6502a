// SIGINT, SIGTERM and SIGHUP end listening as a key does; without a
// controlling terminal they are the only way to end a run. (Ctrl-C typed
// on the terminal is a key itself: its signal keys are off while
// listening.) The handlers only set a flag.
#pragma once

#include <poll.h>
#include <stdint.h>

void install_signal_handlers();

// Also part of install_signal_handlers; alone for a run without a line.
void ignore_broken_pipe_signal();

// Set once one of the ending signals arrived.
bool stop_requested();

// poll() on fds until one is ready, an ending signal arrives, the
// terminal is resized (once catch_resize_signal was called) or, unless
// limit_us is -1, that many microseconds have passed. The signals are held
// back from the check of the flags until the sleep begins, so that one
// arriving in between still wakes it.
void poll_until_ready_or_stopped(pollfd* fds, nfds_t count, long limit_us = -1);
// The same for at most timeout_us, or until any signal arrives: the caller
// looks at the clock again.
void poll_for_a_while(pollfd* fds, nfds_t count, int64_t timeout_us);

// SIGWINCH sets a flag that take_resize() takes.
void catch_resize_signal();
bool take_resize();

// While a capture is replayed, the keyboard, the ending signals and the
// output's health are looked at only when something asks for attention
// (the interval timer's tick, an ending signal, a failed write), not once
// per byte.
void run_keyboard_timer(bool on);
void request_attention();
bool take_attention_due();
