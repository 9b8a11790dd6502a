// SIGINT, SIGTERM and SIGHUP end listening as a key does; without a
// controlling terminal they are the only way to end a run. (Ctrl-C typed
// on the terminal is a key itself: its signal keys are off while
// listening.) The handlers only set a flag and wake a poll() through a pipe.
#pragma once

void install_signal_handlers();

// Set once one of the ending signals arrived.
bool stop_requested();

// Becomes readable when an ending signal arrives; for poll().
int stop_wake_fd();

// While a capture is replayed the keyboard is looked at only when an
// interval timer says so, not once per byte.
void run_keyboard_timer(bool on);
bool take_keyboard_check_due();
