// The monitor's output shown in the chosen view. The hex view passes the
// monitor's bytes straight on; every other view reads them back (banner,
// datagram lines, report) and writes its own lines, the same way for a
// live run and for saved output read back with --text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "monitor_text.h"
#include "view_lines.h"

// to_stdout false: the datagrams' lines go only to the UDP output.
void set_view(const ViewSettings& settings, bool to_stdout);
const ViewSettings& current_view();

// --quiet: the banner and the report are left out wherever the view puts
// them (JSON's report object stays: it is a line of the view). The hex
// and decoded lines then end with their own line break, and data lost on
// the way (overruns, dropped datagrams) is said as one message at the end.
void leave_out_banner_and_report();

// True while the monitor's bytes can go out as they are.
bool view_is_monitor_output();

// The monitor's bytes as they are written out: what the view makes of
// them is appended to out, for standard output.
void view_monitor_output(const uint8_t* bytes, size_t length, std::string& out);
// The end of a live run: the report's last line, and the view's end.
void finish_monitor_view();

// Saved output read back: a datagram, and a banner or report line
// (reader.line_kind() and its text), written where the view puts them.
void show_datagram(const Datagram& d);
void show_console_line(const MonitorTextReader& reader);
// The end of saved output: the view's closing report, none when counts is
// nullptr.
void finish_view(const ReportCounts* counts);
