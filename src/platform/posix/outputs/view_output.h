// The monitor's output shown in the chosen view. The hex view passes the
// monitor's bytes straight on; every other view reads them back (banner,
// datagram lines, report) and writes its own lines, the same way for a
// live run and for saved output read back with --text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "bus_table.h"
#include "monitor_text.h"
#include "output_buffer.h"
#include "view_lines.h"

// to_stdout false: the datagrams' lines go only to the UDP output.
void set_view(const ViewSettings& settings, bool to_stdout);
const ViewSettings& current_view();

// --quiet: the banner and the report are left out wherever the view puts
// them (JSON's report object stays: it is a line of the view). The hex
// and decoded lines then end with their own line break, and data lost on
// the way (overruns, dropped datagrams) is said as one message at the end.
void leave_out_banner_and_report();
// --stats: every datagram counted, the summary after the report.
void keep_stats();
// --watch: the datagrams go to the table that watch_table() gives, and
// the banner and the report are held until the end of the run, when the
// screen has been put back, and then written as the hex view writes them.
void keep_watch_table();
BusTable& watch_table();
// A live run begins. times_known: a live line, whose times the summary
// counts from now; arrivals_timed: the times of reading tell the table
// when datagrams came (also a FIFO, not a file replayed at once).
void begin_live_run(bool times_known, bool arrivals_timed);
// Saved output read back: the datagram with the time saved with it, if
// any, for the summary.
void count_saved_datagram(const Datagram& d);

// True while the monitor's bytes can go out as they are.
bool view_is_monitor_output();

// True while the lines go to standard output alone, as they are (no UDP,
// no summary, no table, not --quiet): then view_monitor_output touches
// nothing but the view's own state and standard output's buffer.
bool views_keep_to_standard_output();

// The monitor's bytes as they are written out: what the view makes of
// them is written to out, for standard output. time_us: the time of the
// read that brought the last of them.
void view_monitor_output(const uint8_t* bytes, size_t length, int64_t time_us, OutputBuffer& out);
// The end of a live run: the report's last line, and the view's end.
void finish_monitor_view();

// Saved output read back: a datagram, and a banner or report line
// (reader.line_kind() and its text), written where the view puts them.
void show_datagram(const Datagram& d);
void show_console_line(const MonitorTextReader& reader);
// The end of saved output: the view's closing report, none when counts is
// nullptr.
void finish_view(const ReportCounts* counts);
