#include "text_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "inputs/file_look.h"
#include "monitor_text.h"
#include "outputs/console_output.h"
#include "outputs/udp_output.h"
#include "outputs/view_output.h"
#include "replay_pace.h"
#include "system/clock.h"
#include "system/messages.h"
#include "system/signals.h"

namespace {

constexpr int EXIT_FAILED = 1;

// A file with hundreds of bad lines is not what --text reads: the first
// few say why, a count says the rest.
constexpr unsigned long BAD_LINES_NAMED = 5;

struct TextRun {
    const char* path;
    MonitorTextReader reader{false};
    ReportCounts counts;
    bool report_seen = false;
    unsigned long bad_lines = 0;
};

// The datagram's bytes as the bus would bring them: it is shown once its
// last byte would be complete, after everything before it is written out.
int64_t wait_for_pace(unsigned length) {
    flush_console_output();
    int64_t due = 0;
    int64_t paced_time = pace_characters(length, &due);
    sleep_until(due);
    return paced_time;
}

void take_event(TextRun& run, TextEvent e) {
    switch (e) {
        case TextEvent::none:
            return;
        case TextEvent::datagram: {
            Datagram d = run.reader.datagram();
            count_saved_datagram(d);
            // A line saved with its time keeps it, unless paced; the NMEA
            // view needs one to tell fresh values from stale.
            const ViewSettings& view = current_view();
            if (pacing()) {
                d.time_us = wait_for_pace(d.length);
            } else if (d.time_us == 0 && (view.timestamps || view.kind == ViewKind::nmea)) {
                d.time_us = unix_time_us();
            }
            show_datagram(d);
            return;
        }
        case TextEvent::line:
            show_console_line(run.reader);
            if (count_report_line(run.reader.line_kind(), run.reader.report_value(), run.counts))
                run.report_seen = true;
            return;
        case TextEvent::bad_line:
            if (++run.bad_lines <= BAD_LINES_NAMED)
                say("%s: line %lu: %s: skipped", run.path, run.reader.line_number(), run.reader.problem());
            return;
    }
}

// A capture, or a view's sentences, would give a warning for every line.
void refuse_what_is_no_saved_output(const char* path, const uint8_t* start, size_t length) {
    FileLook look = look_of_file_start(start, length);
    if (look == FileLook::unknown || look == FileLook::hex_lines) return;
    if (look == FileLook::capture)
        say("%s: holds %s, not saved output: replay it with quayscope %s", path, file_look_description(look),
            path);
    else
        say("%s: holds %s: --text reads only the default view's saved output (quayscope > FILE)", path,
            file_look_description(look));
    exit(EXIT_FAILED);
}

[[noreturn]] void end_text_run(TextRun& run, int status) {
    if (run.bad_lines > BAD_LINES_NAMED)
        say("%s: %lu more bad lines skipped, not named one by one", run.path,
            run.bad_lines - BAD_LINES_NAMED);
    finish_view(run.report_seen ? &run.counts : nullptr);
    end_terminal_line();
    say_udp_losses();
    if (!flush_console_output()) {
        say("standard output: %s", strerror(console_output_error()));
        status = EXIT_FAILED;
    }
    exit(status);
}

}  // namespace

void run_text_input(const char* path) {
    ignore_broken_pipe_signal();
    TextRun run;
    run.path = path;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        say("%s: %s", path, strerror(errno));
        exit(EXIT_FAILED);
    }
    uint8_t buffer[65536];
    for (bool first = true;; first = false) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            say("%s: cannot read it: %s", path, strerror(errno));
            end_text_run(run, EXIT_FAILED);
        }
        if (n == 0) break;
        if (first) refuse_what_is_no_saved_output(path, buffer, static_cast<size_t>(n));
        for (size_t i = 0; i < static_cast<size_t>(n) && !run.reader.at_end_of_file();) {
            if (size_t taken = run.reader.take_datagram_line(buffer + i, static_cast<size_t>(n) - i)) {
                take_event(run, TextEvent::datagram);
                i += taken;
            } else {
                take_event(run, run.reader.feed(buffer[i++]));
            }
        }
        if (run.reader.at_end_of_file()) break;
    }
    take_event(run, run.reader.finish());
    close(fd);
    end_text_run(run, 0);
}
