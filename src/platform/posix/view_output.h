// The monitor's two kinds of output, banner and report through
// console_write_text and datagram text through stdout_put_byte, shown in
// the chosen view. The hex view passes the monitor's bytes straight on;
// every other view reads the monitor's text back into datagrams.
#pragma once

#include <stdint.h>

#include "view_lines.h"

// to_stdout false: the datagrams' lines go only to the UDP output.
void set_view(const ViewSettings& settings, bool to_stdout);
const ViewSettings& current_view();

// Banner and report text of a run that does not come from the monitor
// (saved output read back), where the view sends the monitor's.
void write_console_text(const char* text, size_t length);

// A datagram for the chosen view: its line, to standard output.
void show_datagram(const Datagram& d);

// The end of the run's output: the view's closing report (none when
// counts is nullptr), and a line break after a report written to
// standard error.
void finish_view(const ReportCounts* counts);
// The same at the end of the monitor's run, with the counts of its report.
void finish_monitor_view();
