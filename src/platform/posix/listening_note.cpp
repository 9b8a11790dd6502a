#include "listening_note.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "host_line.h"
#include "keyboard.h"
#include "messages.h"
#include "replay_pace.h"

namespace {

// A capture file read as fast as it goes ends by itself at once.
bool worth_a_note() {
    return isatty(STDERR_FILENO) && (host_line.kind != LineKind::capture_file || pacing());
}

std::string what_is_heard() {
    std::string name = host_line.name;
    switch (host_line.kind) {
        case LineKind::serial_device:
            return "listening on " + name;
        case LineKind::capture_fifo:
            return "listening on the FIFO " + name;
        case LineKind::capture_file:
            break;
    }
    if (pace_factor() == 1) return "replaying " + name + " at the bus's rate";
    char factor[32];
    snprintf(factor, sizeof factor, "%g", pace_factor());
    return "replaying " + name + " at " + factor + " times the bus's rate";
}

}  // namespace

void note_listening() {
    static bool noted = false;
    if (noted) return;
    noted = true;
    if (!worth_a_note()) return;
    const char* stop = keyboard_fd() >= 0 ? "press any key to stop" : "Ctrl-C or SIGTERM stops it";
    say("%s; %s", what_is_heard().c_str(), stop);
}
