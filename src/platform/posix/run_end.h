// The ways a run ends. The monitor leaves its loop only through take_key,
// so every end of listening is a key to it; why the loop really ended is
// kept here and turned into the exit status and a message by program_exit.
#pragma once

#include <stdint.h>

enum class RunEnd : uint8_t {
    key,               // a keystroke on the terminal
    stop_signal,       // Ctrl-C sent as a signal, SIGTERM or SIGHUP
    capture_end,       // the capture's last byte was shown
    terminal_gone,     // the controlling terminal hung up
    line_gone,         // the serial device went away, or the capture failed to read: exit status 1
    output_failed,     // standard output failed: exit status 1
    recording_failed,  // --record's file could not be written: exit status 1
};

// Records why listening ends; returns the code take_key hands the monitor.
uint16_t end_listening(RunEnd why);

// Ends a run that fails before listening: the terminals put back, the
// message on stderr, nothing on stdout, exit status 1.
[[noreturn]] __attribute__((format(printf, 1, 2))) void end_with_failure(const char* format, ...);

// The reader of standard output went away: end quietly, as the standard
// tools do, killed by SIGPIPE once the terminals are put back.
[[noreturn]] void end_by_broken_pipe();
