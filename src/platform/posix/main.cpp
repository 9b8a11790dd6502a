// quayscope [DEVICE]: the monitor on a Linux serial port, or on a capture
// of one. Arguments and the device are dealt with here; from then on the
// monitor runs as it does on a PC.
#include <stdio.h>
#include <string.h>

#include <string>

#include "host_line.h"
#include "keyboard.h"
#include "messages.h"
#include "monitor.h"
#include "signals.h"

namespace {

constexpr char DEFAULT_DEVICE[] = "/dev/ttyS0";
constexpr char VERSION_TEXT[] = "Quayscope Rev. 1.01\n";
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

constexpr char USAGE_TEXT[] =
    "Usage: quayscope [DEVICE]\n"
    "Lists every datagram on a SeaTalk bus, one line of hexadecimal bytes each,\n"
    "until a key is pressed; then reports collisions and receive overruns.\n"
    "\n"
    "DEVICE is the serial port with the bus interface on its receive line\n"
    "(default /dev/ttyS0), or a capture: a file or FIFO holding the marked\n"
    "byte stream such a port delivers with stty parmrk.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

enum class Request : uint8_t { run, help, version, usage_error };

struct Arguments {
    Request request = Request::run;
    const char* device = DEFAULT_DEVICE;
    std::string problem;
};

Arguments parse_arguments(int argc, char** argv) {
    Arguments a;
    bool options_done = false;
    bool device_given = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_done && strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (!options_done && strcmp(arg, "--help") == 0) {
            a.request = Request::help;
            return a;
        } else if (!options_done && strcmp(arg, "--version") == 0) {
            a.request = Request::version;
            return a;
        } else if (!options_done && arg[0] == '-') {
            a.request = Request::usage_error;
            a.problem = std::string("unknown option '") + arg + "'";
            return a;
        } else if (device_given) {
            a.request = Request::usage_error;
            a.problem = std::string("one DEVICE only, and '") + arg + "' is a second";
            return a;
        } else {
            a.device = arg;
            device_given = true;
        }
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args = parse_arguments(argc, argv);
    switch (args.request) {
        case Request::help:
            fputs(USAGE_TEXT, stdout);
            return 0;
        case Request::version:
            fputs(VERSION_TEXT, stdout);
            return 0;
        case Request::usage_error:
            say("%s", args.problem.c_str());
            say("usage: quayscope [DEVICE]; quayscope --help tells more");
            return EXIT_USAGE;
        case Request::run:
            break;
    }
    std::string reason;
    if (!open_host_line(args.device, &reason)) {
        say("%s: %s", args.device, reason.c_str());
        return EXIT_FAILED;
    }
    install_signal_handlers();
    open_keyboard();
    run_monitor();
}
