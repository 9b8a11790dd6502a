/*
 * Words the note about what is being listened to and how to stop it, and says it at most once. The
 * kind of input comes from the open descriptor, not from its name. Both public functions share one
 * flag, so holding the note back works only before it is said.
 */
#include "listening_note.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "inputs/host_line.h"
#include "replay_pace.h"
#include "system/messages.h"
#include "terminal/keyboard.h"

namespace {

enum class Heard : uint8_t { device, fifo, file };

Heard what_is_heard() {
    struct stat st;
    // If the descriptor cannot be examined, the wording falls back to that of a device.
    if (fstat(host_line.input->wait_fd(), &st) != 0) return Heard::device;
    return S_ISFIFO(st.st_mode) ? Heard::fifo : S_ISREG(st.st_mode) ? Heard::file : Heard::device;
}

std::string heard_text(Heard heard) {
    std::string name = host_line.name;
    switch (heard) {
        case Heard::device:
            return "listening on " + name;
        case Heard::fifo:
            return "listening on the FIFO " + name;
        case Heard::file:
            break;
    }
    if (pace_factor() == 1) return "replaying " + name + " at the bus's rate";
    char factor[32];
    // %g drops needless zeros: a factor of 2 reads "2", one of 0.5 reads "0.5".
    snprintf(factor, sizeof factor, "%g", pace_factor());
    return "replaying " + name + " at " + factor + " times the bus's rate";
}

}  // namespace

namespace {
bool noted = false;
}  // namespace

void hold_back_listening_note() { noted = true; }

void note_listening() {
    if (noted) return;
    noted = true;
    if (!isatty(STDERR_FILENO)) return;
    Heard heard = what_is_heard();
    // A capture file read as fast as it goes ends by itself at once.
    if (heard == Heard::file && !pacing()) return;
    const char* stop = keyboard_fd() >= 0 ? "press any key to stop" : "Ctrl-C or SIGTERM stops it";
    say("%s; %s", heard_text(heard).c_str(), stop);
}
