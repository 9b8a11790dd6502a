// take_key: the one place where the monitor's loop has nothing to do. On a
// serial device this is where the program sleeps, in poll() on the device,
// the terminal and the ending signals; a replayed capture hands over its
// next byte here, so that each byte arrives once the monitor is idle.
#include <errno.h>
#include <poll.h>

#include "inputs/host_line.h"
#include "listening_note.h"
#include "outputs/console_output.h"
#include "outputs/watch_screen.h"
#include "platform.h"
#include "replay_pace.h"
#include "run_end.h"
#include "system/clock.h"
#include "system/signals.h"
#include "terminal/keyboard.h"

namespace {

struct Wake {
    bool line;      // readable, or hung up
    bool line_hup;  // hung up or failed
    bool keyboard;  // a keystroke, or the terminal hung up
};

// The sooner of two limits of a wait, in microseconds; -1 is none.
long sooner(long a, long b) {
    if (a < 0) return b;
    return b < 0 || a < b ? a : b;
}

// Everything shown so far is written out before the program sleeps. A
// reader of standard output that goes away meanwhile ends the run as a
// write to it would.
Wake wait_for_input() {
    flush_console_output();
    pollfd fds[3] = {
        {host_line.input->wait_fd(), POLLIN, 0},
        {keyboard_fd(), POLLIN, 0},
        {output_reader_watch_fd(), 0, 0},
    };
    poll_until_ready_or_stopped(fds, 3, sooner(host_line.input->wait_limit_us(), watch_screen_wait_us()));
    constexpr short HUNG_UP = POLLHUP | POLLERR | POLLNVAL;
    if ((fds[2].revents & (POLLHUP | POLLERR)) != 0) end_by_broken_pipe();
    return {(fds[0].revents & (POLLIN | HUNG_UP)) != 0, (fds[0].revents & HUNG_UP) != 0, fds[1].revents != 0};
}

// 0, or the code that ends listening.
uint16_t check_ending() {
    if (stop_requested()) return end_listening(RunEnd::stop_signal);
    if (console_output_error() != 0) return end_listening(RunEnd::output_failed);
    return 0;
}

uint16_t check_keyboard() {
    uint16_t code = 0;
    switch (take_keystroke(&code)) {
        case KeyboardRead::key:
            return end_listening(RunEnd::key);
        case KeyboardRead::gone:
            return end_listening(RunEnd::terminal_gone);
        case KeyboardRead::nothing:
            return 0;
    }
    return 0;
}

// Bytes at the device come first, as bytes waiting at the controller do:
// the key is taken only when none waits.
uint16_t take_key_live() {
    bool hung_up = false;
    for (;;) {
        update_watch_screen();
        LineRead r = read_host_line();
        if (r == LineRead::bytes) return 0;
        if (r == LineRead::not_recorded) return end_listening(RunEnd::recording_failed);
        if (r == LineRead::gone || hung_up) return end_listening(RunEnd::line_gone);
        if (uint16_t code = check_ending()) return code;
        Wake wake = wait_for_input();
        hung_up = wake.line_hup;
        if (wake.line) continue;
        if (wake.keyboard)
            if (uint16_t code = check_keyboard()) return code;
    }
}

// A table on the screen stays once its capture has ended, until a key
// or an ending signal: a replay of a file is over in a moment.
uint16_t keep_table_until_key() {
    run_keyboard_timer(false);
    for (;;) {
        flush_console_output();
        update_watch_screen();
        pollfd fds[1] = {{keyboard_fd(), POLLIN, 0}};
        poll_until_ready_or_stopped(fds, 1, watch_screen_wait_us());
        if (uint16_t code = check_ending()) return code;
        if (fds[0].revents != 0)
            if (uint16_t code = check_keyboard()) return code;
    }
}

// --pace: the next character is handed over once the bus would have
// brought it, and its time is the paced one. What the monitor showed is
// written out first, so that each line leaves at its own time.
uint16_t wait_for_pace() {
    flush_console_output();
    int64_t due = 0;
    int64_t paced_time = pace_characters(1, &due);
    for (int64_t left; (left = due - monotonic_us()) > 0;) {
        pollfd keyboard{keyboard_fd(), POLLIN, 0};
        poll_for_a_while(&keyboard, 1, left);
        if (uint16_t code = check_ending()) return code;
        if (keyboard.revents != 0)
            if (uint16_t code = check_keyboard()) return code;
    }
    note_line_read_time(paced_time);
    return 0;
}

uint16_t release_next_byte() {
    if (pacing())
        if (uint16_t code = wait_for_pace()) return code;
    host_line.queue.release_one();
    return 0;
}

// A capture is read in large pieces and handed over byte by byte; the
// keyboard is looked at only when the timer says so, which keeps system
// calls off the path of each byte.
uint16_t take_key_replaying() {
    if (take_attention_due()) {
        update_watch_screen();
        if (uint16_t code = check_ending()) return code;
        if (uint16_t code = check_keyboard()) return code;
    }
    ReceiveQueue& queue = host_line.queue;
    // The path of every byte of a capture replayed as fast as it goes.
    if (!queue.all_taken() && !pacing()) {
        queue.release_one();
        return 0;
    }
    if (!queue.all_taken()) return release_next_byte();
    // A paced line is written out before the next read, which would give
    // it the time of that read.
    if (pacing()) flush_console_output();
    for (;;) {
        switch (read_host_line()) {
            case LineRead::bytes:
                run_keyboard_timer(keyboard_fd() >= 0 || watch_screen_open());
                return release_next_byte();
            case LineRead::ended:
                if (watch_screen_open()) return keep_table_until_key();
                return end_listening(RunEnd::capture_end);
            case LineRead::gone:
            case LineRead::not_recorded:
                return end_listening(RunEnd::line_gone);
            case LineRead::nothing_yet:
                break;
        }
        // A FIFO whose writer has not caught up: sleep like a silent line.
        run_keyboard_timer(false);
        Wake wake = wait_for_input();
        update_watch_screen();
        resume_pace();
        if (uint16_t code = check_ending()) return code;
        if (wake.keyboard && !wake.line)
            if (uint16_t code = check_keyboard()) return code;
    }
}

}  // namespace

uint16_t take_key() {
    note_listening();
    return line_is_capture() ? take_key_replaying() : take_key_live();
}
