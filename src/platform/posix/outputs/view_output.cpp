#include "view_output.h"

#include <unistd.h>

#include "bus_stats.h"
#include "console_output.h"
#include "system/clock.h"
#include "system/messages.h"
#include "udp_output.h"

namespace {

ViewSettings view;
bool lines_to_stdout = true;
bool quiet = false;
MonitorTextReader monitor_text(true);
ReportCounts live_counts;
NmeaMemory nmea_memory;
std::string line;
bool stderr_line_open = false;
bool keeping_stats = false;
bool live_times_known = false;
BusTable stats_table;
bool watching = false;
bool watch_times_known = true;
BusTable watch_table_;
std::string after_screen;  // the banner and the report of a --watch run

// At the end of a live run the report, the summary and the closing line
// break are gathered here and written at once, after the last datagrams:
// a reader of standard error (a server's log of a provider's errors) then
// has the report whole, not its last line break alone.
bool gathering_standard_error = false;
std::string gathered_standard_error;

void write_all_to_standard_error(const std::string& text) {
    const char* p = text.data();
    size_t length = text.size();
    while (length > 0) {
        ssize_t n = write(STDERR_FILENO, p, length);
        if (n <= 0) return;
        p += n;
        length -= static_cast<size_t>(n);
    }
}

void write_standard_error(const std::string& text) {
    if (gathering_standard_error)
        gathered_standard_error += text;
    else
        write_all_to_standard_error(text);
    if (!text.empty()) stderr_line_open = text.back() != '\n';
}

// The line as the monitor places it: the banner ends its line, a report
// line begins with its line break.
void append_console_line(const MonitorTextReader& reader, std::string& out) {
    TextLineKind kind = reader.line_kind();
    if (kind != TextLineKind::banner) out += "\r\n";
    out.append(reader.line_text(), reader.line_length());
    if (kind == TextLineKind::banner || kind == TextLineKind::no_controller) out += "\r\n";
}

// The table's run shows the monitor's lines as the hex view does, once
// the screen is put back.
ConsoleRoute current_console_route() {
    return watching ? ConsoleRoute::with_datagrams : console_route(view.kind);
}

void route_console_line(const MonitorTextReader& reader, std::string& out) {
    if (quiet) return;
    if (watching) return append_console_line(reader, after_screen);
    switch (console_route(view.kind)) {
        case ConsoleRoute::with_datagrams:
            append_console_line(reader, out);
            return;
        case ConsoleRoute::standard_error:
            line.clear();
            append_console_line(reader, line);
            write_standard_error(line);
            return;
        case ConsoleRoute::dropped:
            return;
    }
}

// The hex and decoded views begin a line with its CR LF and leave it
// open, as the monitor does between its banner and its report. Without
// those around them (a UDP datagram of its own, a quiet run), each line
// is closed at once, so that a reader has it whole as soon as it is seen.
bool opens_its_line(const std::string& text) { return text.compare(0, 2, "\r\n") == 0; }

// The sentence views end each line themselves, one datagram each.
void send_lines(const std::string& text) {
    if (opens_its_line(text)) {
        std::string l = text.substr(2) + "\r\n";
        return send_udp_line(l.data(), l.size());
    }
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        send_udp_line(text.data() + begin, end - begin);
        begin = end;
    }
}

void write_datagram(const Datagram& d, OutputBuffer& out) {
    // Lines that go to standard output alone are written where they go.
    if (lines_to_stdout && !quiet && !udp_output_open()) return write_view_line(out, view, d, &nmea_memory);
    line.clear();
    append_view_line(line, view, d, &nmea_memory);
    if (lines_to_stdout && quiet && opens_its_line(line)) {
        put_text(out, line.data() + 2, line.size() - 2);
        put_text(out, "\r\n", 2);
    } else if (lines_to_stdout) {
        put_text(out, line.data(), line.size());
    }
    if (udp_output_open() && !line.empty()) send_lines(line);
}

void append_report(const ReportCounts& counts, std::string& out) {
    line.clear();
    append_view_report(line, view, counts);
    if (lines_to_stdout) out += line;
    if (udp_output_open() && !line.empty()) send_lines(line);
}

// The monitor's text is well-formed by construction: only its datagrams
// and its banner and report lines say anything.
void take_live_datagram(Datagram d, int64_t time_us, OutputBuffer& out) {
    d.time_us = time_us;
    if (keeping_stats) stats_table.take(d, live_times_known ? d.time_us : 0);
    if (watching) watch_table_.take(d, watch_times_known ? d.time_us : 0);
    write_datagram(d, out);
}

// time_us: the time of the read that brought the last byte.
void take_monitor_event(TextEvent e, int64_t time_us, OutputBuffer& out) {
    if (e == TextEvent::datagram) {
        take_live_datagram(monitor_text.datagram(), time_us, out);
    } else if (e == TextEvent::line) {
        count_report_line(monitor_text.line_kind(), monitor_text.report_value(), live_counts);
        std::string text;
        route_console_line(monitor_text, text);
        put_text(out, text.data(), text.size());
    }
}

// The summary goes where the report went; in JSON it is the object before
// the report's.
void append_stats_before_report(std::string& out, int64_t end_us) {
    if (keeping_stats && current_console_route() == ConsoleRoute::dropped)
        append_stats_json(out, stats_table, end_us);
}

void append_stats_after_report(std::string& out, int64_t end_us) {
    if (!keeping_stats) return;
    switch (current_console_route()) {
        case ConsoleRoute::with_datagrams: {
            size_t start = out.size();
            append_stats_text(out, stats_table, end_us);
            // A quiet run's last line has ended itself already.
            if (quiet) out.erase(start, 2);
            return;
        }
        case ConsoleRoute::standard_error:
            line.clear();
            append_stats_text(line, stats_table, end_us);
            write_standard_error(line);
            return;
        case ConsoleRoute::dropped:
            return;
    }
}

void end_view_output() {
    if (stderr_line_open) write_standard_error("\r\n");
    if (!gathering_standard_error) return;
    gathering_standard_error = false;
    write_all_to_standard_error(gathered_standard_error);
}

std::string count_of(unsigned n, const char* thing, const char* things) {
    return std::to_string(n) + " " + (n == 1 ? thing : things);
}

// Collisions belong to the bus; these two are data this program lost, which
// a quiet run must still tell.
void say_losses(const ReportCounts& counts) {
    if (!quiet || (counts.overruns == 0 && counts.ring_overflows == 0)) return;
    std::string losses;
    if (counts.overruns != 0)
        losses += count_of(counts.overruns, "UART overrun error", "UART overrun errors") +
                  " (the serial port lost bytes)";
    if (counts.overruns != 0 && counts.ring_overflows != 0) losses += ", ";
    if (counts.ring_overflows != 0)
        losses += count_of(counts.ring_overflows, "datagram", "datagrams") +
                  " dropped unseen (the output fell behind the bus)";
    say("data lost on the way: %s", losses.c_str());
}

}  // namespace

void set_view(const ViewSettings& settings, bool to_stdout) {
    view = settings;
    lines_to_stdout = to_stdout;
}

void leave_out_banner_and_report() { quiet = true; }

const ViewSettings& current_view() { return view; }

void keep_stats() { keeping_stats = true; }

void keep_watch_table() { watching = true; }

BusTable& watch_table() { return watch_table_; }

void begin_live_run(bool times_known, bool arrivals_timed) {
    live_times_known = times_known;
    int64_t now = unix_time_us();
    if (times_known) stats_table.start(now);
    watch_times_known = arrivals_timed;
    if (watch_times_known) watch_table_.start(now);
}

void count_saved_datagram(const Datagram& d) {
    if (keeping_stats) stats_table.take(d, d.time_us);
}

bool view_is_monitor_output() {
    return view.kind == ViewKind::hex && !view.timestamps && lines_to_stdout && !udp_output_open() &&
           !quiet && !keeping_stats && !watching;
}

bool views_keep_to_standard_output() {
    return lines_to_stdout && !quiet && !udp_output_open() && !keeping_stats && !watching;
}

// A datagram line is taken whole, its line break with it, where its text
// lies in one piece, as almost all do; the banner and the report byte by
// byte. All the bytes came before the line was read again: they share the
// time of the last read.
void view_monitor_output(const uint8_t* bytes, size_t length, int64_t time_us, OutputBuffer& out) {
    // Lines that go only to standard output are written where they go.
    const bool only_written = views_keep_to_standard_output();
    for (size_t i = 0; i < length;) {
        if (only_written) {
            i += write_view_lines(out, view, monitor_text, bytes + i, length - i, time_us, nmea_memory);
            if (i == length) break;
        } else if (size_t taken = monitor_text.take_datagram_line(bytes + i, length - i)) {
            i += taken;
            take_live_datagram(monitor_text.datagram(), time_us, out);
            continue;
        }
        take_monitor_event(monitor_text.feed(bytes[i++]), time_us, out);
    }
}

void finish_monitor_view() {
    if (view_is_monitor_output()) return;
    settle_console_output();
    gathering_standard_error = true;
    flush_console_output();
    std::string out;
    {
        StringOutput last(out);
        take_monitor_event(monitor_text.finish(), line_read_time_us(), last);
    }
    int64_t end_us = live_times_known ? unix_time_us() : 0;
    append_stats_before_report(out, end_us);
    append_report(live_counts, out);
    if (watching) out.insert(0, after_screen);
    append_stats_after_report(out, end_us);
    write_output_now(out);
    end_view_output();
    say_losses(live_counts);
}

void show_datagram(const Datagram& d) { write_datagram(d, output_buffer()); }

void show_console_line(const MonitorTextReader& reader) {
    std::string out;
    route_console_line(reader, out);
    hold_output(out.data(), out.size());
}

void finish_view(const ReportCounts* counts) {
    std::string out;
    append_stats_before_report(out, 0);
    if (counts != nullptr) append_report(*counts, out);
    append_stats_after_report(out, 0);
    hold_output(out.data(), out.size());
    end_view_output();
    if (counts != nullptr) say_losses(*counts);
}
