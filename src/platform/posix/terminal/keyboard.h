// The stop key, from the controlling terminal (/dev/tty), taken only when
// standard input is a terminal: that is how a program run from a shell is
// told from one started by a server in the background. /dev/tty gets a
// file description of its own, so its non-blocking mode stays out of the
// shell's. For the run the terminal gives each keystroke at once and
// without echo; its modes are put back on every way out.
#pragma once

#include <stdint.h>

// Switches /dev/tty to key mode. False, with nothing changed, when standard
// input is no terminal, when there is no controlling terminal, or when the
// program runs in the background: then the ending signals are the way to
// end a run.
bool open_keyboard();

// -1 without a keyboard; for poll().
int keyboard_fd();

enum class KeyboardRead : uint8_t { nothing, key, gone };

// Takes one keystroke if one waits, all bytes of an escape sequence
// included; keys typed after it stay in the terminal's buffer. gone: the
// terminal hung up, and the keyboard is closed.
KeyboardRead take_keystroke(uint16_t* code);

// Puts the terminal's modes back; safe to call more than once.
void restore_keyboard();
