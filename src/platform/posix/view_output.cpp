#include "view_output.h"

#include <string.h>
#include <unistd.h>

#include <string>

#include "console_output.h"
#include "host_line.h"
#include "monitor_text.h"
#include "platform.h"
#include "udp_output.h"

namespace {

ViewSettings view;
// The monitor's bytes go out as they are: the default, kept free of any
// cost beyond one test per byte.
bool plain_hex = true;
bool lines_to_stdout = true;
MonitorTextReader monitor_text(true);
ReportCounts live_counts;
std::string line;
bool stderr_line_open = false;

void write_standard_error(const char* text, size_t length) {
    if (length == 0) return;
    while (length > 0) {
        ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
    stderr_line_open = text[-1] != '\n';
}

void route_console_text(const char* text, size_t length) {
    switch (console_route(view.kind)) {
        case ConsoleRoute::with_datagrams:
            hold_output(text, length);
            return;
        case ConsoleRoute::standard_error:
            write_standard_error(text, length);
            return;
        case ConsoleRoute::dropped:
            return;
    }
}

void count_report_line(const MonitorTextReader& reader) {
    switch (reader.line_kind()) {
        case TextLineKind::collisions:
            live_counts.collisions = reader.report_value();
            return;
        case TextLineKind::overruns:
            live_counts.overruns = reader.report_value();
            return;
        case TextLineKind::ring_overflows:
            live_counts.ring_overflows = reader.report_value();
            return;
        case TextLineKind::banner:
        case TextLineKind::no_controller:
            return;
    }
}

// The monitor's text is well-formed by construction: only its datagrams
// and its report lines say anything.
void take_event(TextEvent e) {
    if (e == TextEvent::datagram) {
        Datagram d = monitor_text.datagram();
        d.time_us = host_line.read_time_us;
        show_datagram(d);
    } else if (e == TextEvent::line) {
        count_report_line(monitor_text);
    }
}

// The hex and decoded views begin a line with its CR LF and leave it
// open; a datagram of its own carries the line with CR LF at its end.
// The sentence views end each line themselves, one datagram each.
void send_lines(const std::string& text) {
    if (text.compare(0, 2, "\r\n") == 0) {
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

}  // namespace

void set_view(const ViewSettings& settings, bool to_stdout) {
    view = settings;
    lines_to_stdout = to_stdout;
    plain_hex = view.kind == ViewKind::hex && !view.timestamps && lines_to_stdout && !udp_output_open();
}

const ViewSettings& current_view() { return view; }

void console_write_text(const char* text) {
    size_t length = strlen(text);
    if (plain_hex) return hold_output(text, length);
    route_console_text(text, length);
    for (size_t i = 0; i < length; ++i) take_event(monitor_text.feed(static_cast<uint8_t>(text[i])));
}

void stdout_put_byte(uint8_t byte) {
    if (plain_hex) return hold_output(byte);
    take_event(monitor_text.feed(byte));
}

void write_console_text(const char* text, size_t length) { route_console_text(text, length); }

void show_datagram(const Datagram& d) {
    line.clear();
    append_view_line(line, view, d);
    if (lines_to_stdout) hold_output(line.data(), line.size());
    if (udp_output_open() && !line.empty()) send_lines(line);
}

void finish_view(const ReportCounts* counts) {
    if (counts != nullptr) {
        line.clear();
        append_view_report(line, view, *counts);
        if (lines_to_stdout) hold_output(line.data(), line.size());
        if (udp_output_open() && !line.empty()) send_lines(line);
    }
    if (stderr_line_open) write_standard_error("\r\n", 2);
}

void finish_monitor_view() {
    if (plain_hex) return;
    take_event(monitor_text.finish());
    finish_view(&live_counts);
}
