// program_exit, and the failures that end a run before it listens.
#include "run_end.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "inputs/host_line.h"
#include "outputs/console_output.h"
#include "outputs/recording.h"
#include "outputs/udp_output.h"
#include "outputs/view_output.h"
#include "outputs/watch_screen.h"
#include "platform.h"
#include "system/messages.h"
#include "terminal/keyboard.h"

namespace {

constexpr uint16_t END_OF_LISTENING = 0xFFFF;
// After the monitor's report, in its form: only a run that counted any
// says so, so that the usual report stays two lines.
constexpr char FRAMING_ERROR_FORMAT[] = "\r\nUART Framing Errors: %5u";
constexpr uint16_t COUNT_SHOWN_AT_MOST = 0xFFFF;
constexpr int EXIT_FAILURE_STATUS = 1;

RunEnd run_end = RunEnd::key;

// In the reverse order of setting up: the screen was set up on the
// terminal in key mode.
void put_terminals_back() {
    close_watch_screen();
    restore_keyboard();
    restore_host_line();
}

void report_framing_errors() {
    uint64_t count = host_line.input != nullptr ? host_line.input->framing_errors() : 0;
    if (count == 0) return;
    print_unsigned_field(FRAMING_ERROR_FORMAT,
                         static_cast<uint16_t>(count < COUNT_SHOWN_AT_MOST ? count : COUNT_SHOWN_AT_MOST));
}

void say_line_gone() { say("%s: %s", host_line.name, host_line.input->failure().c_str()); }

}  // namespace

uint16_t end_listening(RunEnd why) {
    run_end = why;
    return END_OF_LISTENING;
}

void end_with_failure(const char* format, ...) {
    discard_console_output();
    put_terminals_back();
    abandon_recording();
    char text[400];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    say("%s", text);
    exit(EXIT_FAILURE_STATUS);
}

void end_by_broken_pipe() {
    put_terminals_back();
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    raise(SIGPIPE);
    _exit(EXIT_FAILURE_STATUS);
}

void program_exit(uint8_t status) {
    // The report is written on the terminal as it was before the table.
    close_watch_screen();
    report_framing_errors();
    finish_monitor_view();
    end_terminal_line();
    bool written = flush_console_output();
    put_terminals_back();
    say_udp_losses();
    int exit_status = status;
    if (run_end == RunEnd::line_gone) {
        say_line_gone();
        exit_status = EXIT_FAILURE_STATUS;
    }
    if (run_end == RunEnd::recording_failed) {
        say("%s: cannot write the recording: %s", recording_path(), strerror(recording_error()));
        exit_status = EXIT_FAILURE_STATUS;
    }
    if (!written) {
        say("standard output: %s", strerror(console_output_error()));
        exit_status = EXIT_FAILURE_STATUS;
    }
    exit(exit_status);
}
