#include "keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "keystroke.h"

namespace {

// How long the rest of an escape sequence may take to follow its ESC; a
// terminal sends it in one piece, a slow remote link a little later.
constexpr int SEQUENCE_WAIT_MS = 50;

// The code for a keystroke whose first byte is 0 (Ctrl-@): still a key.
constexpr uint16_t KEY_WITHOUT_CODE = 0xFFFF;

int tty_fd = -1;
termios saved_modes;
bool modes_changed = false;

bool in_foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Non-canonical, no echo; ISIG and IXON off, so that Ctrl-C, Ctrl-Z and
// Ctrl-S are keys like any other: Ctrl-C then ends the run in order without
// also killing the rest of a pipeline. Output modes are left alone.
termios key_mode(const termios& t) {
    termios k = t;
    k.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    k.c_iflag &= ~(IXON | IXOFF);
    k.c_cc[VMIN] = 1;
    k.c_cc[VTIME] = 0;
    return k;
}

// 1 byte read, 0 none waiting, -1 the terminal is gone.
int read_byte(uint8_t* byte) {
    for (;;) {
        ssize_t n = read(tty_fd, byte, 1);
        if (n == 1) return 1;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        return -1;
    }
}

bool wait_for_byte(int timeout_ms) {
    pollfd p{tty_fd, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    return r > 0;
}

void close_keyboard() {
    restore_keyboard();
    close(tty_fd);
    tty_fd = -1;
}

}  // namespace

bool open_keyboard() {
    // A program started by another with its standard input elsewhere (a
    // server's pipe, /dev/null) leaves the terminal's keys, Ctrl-C above
    // all, to whoever runs in it.
    if (!isatty(STDIN_FILENO)) return false;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // A background job that touched the terminal would be stopped by SIGTTOU.
    if (!in_foreground(fd) || tcgetattr(fd, &saved_modes) != 0) {
        close(fd);
        return false;
    }
    termios k = key_mode(saved_modes);
    if (tcsetattr(fd, TCSANOW, &k) != 0) {
        close(fd);
        return false;
    }
    tty_fd = fd;
    modes_changed = true;
    return true;
}

int keyboard_fd() { return tty_fd; }

KeyboardRead take_keystroke(uint16_t* code) {
    if (tty_fd < 0) return KeyboardRead::nothing;
    uint8_t bytes[MAX_KEYSTROKE_LENGTH];
    int r = read_byte(&bytes[0]);
    if (r == 0) return KeyboardRead::nothing;
    if (r < 0) {
        close_keyboard();
        return KeyboardRead::gone;
    }
    size_t count = 1;
    // One byte at a time, so that nothing past this keystroke is taken.
    while (keystroke_length(bytes, count) == 0 && wait_for_byte(SEQUENCE_WAIT_MS) &&
           read_byte(&bytes[count]) == 1)
        ++count;
    *code = bytes[0] != 0 ? bytes[0] : KEY_WITHOUT_CODE;
    return KeyboardRead::key;
}

void restore_keyboard() {
    if (!modes_changed) return;
    // TCSAFLUSH would throw away keys typed after the one that ended the run.
    tcsetattr(tty_fd, TCSANOW, &saved_modes);
    modes_changed = false;
}
