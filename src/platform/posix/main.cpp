// quayscope [OPTIONS] [DEVICE]: the monitor on a Linux serial port, or on
// a capture of one; or saved output read back with --text. Arguments and
// the device are dealt with here; from then on the monitor runs as it
// does on a PC, its output shown in the chosen view.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "arguments.h"
#include "inputs/gpio_line.h"
#include "inputs/host_line.h"
#include "listening_note.h"
#include "monitor.h"
#include "outputs/console_output.h"
#include "outputs/recording.h"
#include "outputs/udp_output.h"
#include "outputs/view_output.h"
#include "outputs/watch_screen.h"
#include "replay_pace.h"
#include "run_end.h"
#include "system/messages.h"
#include "system/signals.h"
#include "terminal/keyboard.h"
#include "text_input.h"

namespace {

constexpr char DEFAULT_DEVICE[] = "/dev/ttyS0";
constexpr char VERSION_TEXT[] = "Quayscope Rev. 1.01\n";
constexpr int EXIT_FAILED = 1;
// For a command that cannot be carried out as given, a recording file that already exists
// included; EXIT_FAILED is for a device, a recording or a GPIO listing that failed, so a script
// can tell the two apart.
constexpr int EXIT_USAGE = 2;

// The default device is written out here a second time: change it together with DEFAULT_DEVICE.
// The 2.29 ms under --pace is 11 bits / 4800 baud = 0.00229 s. The doubled backslashes print as
// single ones.
constexpr char USAGE_TEXT[] =
    "Usage: quayscope [OPTIONS] [DEVICE]\n"
    "       quayscope [OPTIONS] --text FILE\n"
    "Lists every datagram on a SeaTalk bus, one line of hexadecimal bytes each,\n"
    "until a key is pressed; then reports collisions and receive overruns.\n"
    "\n"
    "DEVICE is the serial port with the bus interface on its receive line\n"
    "(default /dev/ttyS0), or a capture: a file or FIFO holding the marked\n"
    "byte stream such a port delivers with stty parmrk. DEVICE may also be a\n"
    "GPIO line wired to the bus: gpio:NAME, the line's name as --list-gpio\n"
    "shows it (on whichever chip has it), or gpio:CHIP:OFFSET (gpiochip0:4).\n"
    "\n"
    "Views (one at a time; the default is the hex lines):\n"
    "  --stalk        each datagram as an NMEA 0183 sentence $STALK,b1,...,bn*hh;\n"
    "                 standard output then carries sentences only, the banner and\n"
    "                 the report go to standard error\n"
    "  --decode       the hex line and, beside it, what the datagram means\n"
    "  --json         one JSON object per datagram (JSON Lines), the report last\n"
    "  --nmea         the standard NMEA 0183 sentences (talker II) that chart\n"
    "                 plotters read: DPT, DBT, MWV, VHW, MTW, VLW, HDM, HDG, RSA,\n"
    "                 RMC, GLL, XTE; banner and report to standard error\n"
    "\n"
    "  --timestamps   the time each datagram's last byte was read: (seconds.micros)\n"
    "                 after the line break, with --stalk or --nmea a tag block\n"
    "                 \\c:millis*hh\\, in JSON \"time\"; on a capture, the time of\n"
    "                 the replay, not of the recording\n"
    "  --record FILE  also write every byte read from the serial device, as read,\n"
    "                 to FILE, a new file: 'quayscope FILE' replays the session\n"
    "                 (from a GPIO line: its characters, in the same form)\n"
    "  --udp HOST:PORT\n"
    "                 also send each line as a UDP datagram to HOST:PORT (NMEA\n"
    "                 0183 listeners use port 10110); without a view option,\n"
    "                 only there\n"
    "  --watch        instead of lines, a table on the terminal that updates in\n"
    "                 place: one row per command byte with its count, intervals,\n"
    "                 age, last bytes (changed ones marked for 2 s) and meaning;\n"
    "                 a kind quiet for 10 s is dimmed; the head line gives the\n"
    "                 rate, the bus load and the report's counts. Any key ends it\n"
    "                 and prints the report. Standard output must be a terminal\n"
    "  --stats        after the report, a summary: per command byte the count,\n"
    "                 share, bytes and intervals; the run's duration, rate, mean\n"
    "                 bus load and busiest second (in --json a {\"stats\":...}\n"
    "                 object before the report). A capture carries no times:\n"
    "                 its time columns stay empty\n"
    "  --pace[=F]     replay a capture or --text at the bus's own rate, one\n"
    "                 character every 2.29 ms (11 bits at 4800 baud), or F times\n"
    "                 as fast; --timestamps then gives the paced times\n"
    "  --text FILE    read saved output of either edition (QUAYSCOP > BUS.TXT,\n"
    "                 quayscope > bus.txt) instead of a bus, and write its datagrams\n"
    "                 in the chosen view\n"
    "  --polarity=auto|normal|inverted\n"
    "                 a GPIO line's idle level: normal is high, as on the bus;\n"
    "                 inverted is low (an opto-coupler or a transistor between);\n"
    "                 auto, the default, takes the level the line rests at and\n"
    "                 says which it found\n"
    "  --bias=pull-up|pull-down|disable\n"
    "                 ask the GPIO chip for this bias (an open-collector output\n"
    "                 needs a pull-up); without it the line's bias stays as it is\n"
    "  --list-gpio    list the GPIO chips and their lines (name, offset, free or\n"
    "                 in use), and exit\n"
    "  --quiet        leave out the banner and the report (JSON keeps its report\n"
    "                 object); each hex line then ends with its line break, and\n"
    "                 only data lost on the way is said, on standard error: for a\n"
    "                 program that reads the lines, such as a Signal K server\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n";

// Lines that could be read are printed even when others could not; the exit status is then
// EXIT_FAILED, so a partial list is not taken for a full one.
[[noreturn]] void list_gpio() {
    std::string lines, problems;
    bool all_read = list_gpio_lines(&lines, &problems);
    fputs(lines.c_str(), stdout);
    // Flushed before the problems are said, so that on a terminal the list comes first and is not
    // mixed with them.
    fflush(stdout);
    // Says one message per problem. Each problem must end in a newline, since end + 1 is where the
    // next one starts: for "a\nb\n", begin goes 0, 2, 4, and 4 is the size, which ends the loop.
    for (size_t begin = 0; begin < problems.size();) {
        size_t end = problems.find('\n', begin);
        say("%s", problems.substr(begin, end - begin).c_str());
        begin = end + 1;
    }
    exit(all_read ? 0 : EXIT_FAILED);
}

// Does not return. Callers rely on that: they go on without an else, and main's switch has no
// break after it.
[[noreturn]] void usage_error(const std::string& problem) {
    say("%s", problem.c_str());
    say("usage: quayscope [OPTIONS] [DEVICE]; quayscope --help tells more");
    exit(EXIT_USAGE);
}

// Needs the host line open already, because the input itself says whether it can be recorded.
// Returns only when the recording is open and record_bytes is hooked into the line; any other
// outcome ends the program.
void start_recording(const char* path) {
    // Tested before open_recording, so a refused command leaves the path alone.
    if (!host_line.input->records())
        usage_error(std::string("--record records a serial device, and ") + host_line.name + " is a capture");
    bool exists = false;
    std::string reason;
    if (open_recording(path, &exists, &reason)) {
        record_host_line_with(record_bytes);
        return;
    }
    say("%s: %s", path, reason.c_str());
    // A path already taken is the user's to change, hence the usage status; any other reason
    // counts as a failure of the run.
    exit(exists ? EXIT_USAGE : EXIT_FAILED);
}

// Opens the line, refuses options that do not suit it, sets up recording, keyboard and screen, and
// hands over to the monitor. The order matters: whether the line is a capture, and whether it can
// be recorded, is known only once it is open.
[[noreturn]] void listen(const Arguments& args) {
    const char* device = args.device != nullptr ? args.device : DEFAULT_DEVICE;
    std::string reason;
    if (!open_host_line(device, args.gpio, &reason)) {
        say("%s: %s", device, reason.c_str());
        exit(EXIT_FAILED);
    }
    // A pace above 0 means that --pace was given. main cannot refuse it for a live line, since it
    // does not yet know what the device name stands for.
    if (args.pace > 0 && !line_is_capture())
        usage_error(std::string("--pace paces a replay (a capture or --text), and ") + device +
                    " is a live line: its bus sets the pace");
    if (args.record_path != nullptr) start_recording(args.record_path);
    // The checks that end with a plain exit lie above this point; from here on a failure in the
    // set-up goes through end_with_failure.
    install_signal_handlers();
    open_keyboard();
    // A paced replay's times are the bus's rate, good for the table's
    // intervals and ages; not the recording's, so the summary has none.
    bool timed = host_line.input->arrivals_timed() || args.pace > 0;
    // The first argument tells a live line from a replay, the second whether arrival times mean
    // anything. A capture with --pace=2 gives false and true, one without --pace gives false for
    // the first as well.
    begin_live_run(!line_is_capture(), timed);
    if (args.watch) {
        WatchSettings watch{line_is_capture() ? std::string("capture ") + device : std::string(device), timed,
                            args.view.timestamps};
        if (!open_watch_screen(watch, &reason)) end_with_failure("%s", reason.c_str());
    }
    show_monitor_output_through_view(!view_is_monitor_output());
    // Must not return, as listen is declared noreturn. Whatever the run needs has to be set up
    // above this call.
    run_monitor();
}

}  // namespace

// Sets the options that hold for the whole process, then starts one of two inputs: saved text or
// the host line. The views, statistics and pace are set before either input starts, so both run
// under the same settings.
int main(int argc, char** argv) {
    // Comes ahead of the first write, so that it is in place for the help and version texts too.
    end_at_broken_pipe_with(end_by_broken_pipe);
    Arguments args = parse_arguments(argc, argv);
    switch (args.request) {
        case Request::help:
            fputs(USAGE_TEXT, stdout);
            return 0;
        case Request::version:
            fputs(VERSION_TEXT, stdout);
            return 0;
        case Request::usage_error:
            // This case and the GPIO listing need no break: both functions are noreturn, so
            // control cannot fall through into the next case.
            usage_error(args.problem);
        case Request::list_gpio:
            list_gpio();
        case Request::run:
            break;
    }
    // Refused before a socket or the device is opened, so a wrong command has no side effects
    // there.
    if (args.watch && !isatty(STDOUT_FILENO))
        usage_error(
            "--watch draws its table on a terminal, and standard output is none: leave --watch out to "
            "write lines to a file or pipe");
    // A target that cannot be opened counts as a usage error, and ends the program before the
    // device is touched.
    if (args.udp_target != nullptr) {
        std::string reason;
        if (!open_udp_output(args.udp_target, &reason)) usage_error(reason);
    }
    // --udp without a view option: the lines go to the network only.
    set_view(args.view, !args.watch && (args.udp_target == nullptr || args.view_given));
    if (args.stats) keep_stats();
    if (args.watch) keep_watch_table();
    // Two separate outputs have to be silenced: the monitor's banner and report, and the note
    // about listening. The note must be held back before listen, which does not come back.
    if (args.quiet) {
        leave_out_banner_and_report();
        hold_back_listening_note();
    }
    // Set ahead of both inputs, since a pace applies to --text as well as to a capture.
    if (args.pace > 0) start_pace(args.pace);
    // Saved text comes first: with --text, no device is opened before run_text_input has been
    // called.
    if (args.text_path != nullptr) run_text_input(args.text_path);
    listen(args);
}
