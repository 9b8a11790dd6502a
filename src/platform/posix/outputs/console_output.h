// Standard output as a plain byte stream, written in large pieces. What
// the monitor writes is held only until the program waits for input,
// reports or ends (flush_console_output), so the display keeps up with
// the line while a replayed capture costs no system call per byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "output_buffer.h"

// On: what the monitor writes is shown in the chosen view
// (view_monitor_output) as it is written out; off: byte for byte.
void show_monitor_output_through_view(bool on);

// What ends the run when standard output's reader went away (a write
// failed with EPIPE); it does not return.
void end_at_broken_pipe_with(void (*end)());

// Where text for standard output that is no monitor output (a view's
// lines, saved output read back) is written in place. It goes out after
// the monitor's bytes held before it, at the next flush or once the
// buffer is full.
OutputBuffer& output_buffer();
// The same for a text written elsewhere.
void hold_output(const char* text, size_t length);

// Everything held, then text, past the view.
void write_output_now(const std::string& text);

// Writes everything held; false once a write to standard output failed.
bool flush_console_output();

// A terminal's prompt would follow the report's last line, which ends
// without a line break: on a terminal, the line is ended. A file or a
// pipe gets the output byte for byte as the DOS edition writes it.
void end_terminal_line();

// Waits until the monitor's bytes handed to the views so far are through
// them (while a capture replays, the views may work beside the loop).
void settle_console_output();

// Drops what is held: a run that fails before listening writes nothing.
void discard_console_output();

// errno of the first failed write, 0 while none failed. Nothing more is
// written after a failure.
int console_output_error();

// Standard output when it is a pipe or a socket, whose write end tells
// (POLLERR, POLLHUP) that its reader went away; -1 otherwise. For poll()
// with no events while the program sleeps, so that a reader gone from a
// silent bus ends the run at once instead of at the next line.
int output_reader_watch_fd();
