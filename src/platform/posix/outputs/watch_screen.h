// --watch's screen: the table of the bus drawn with ncurses on the
// terminal that standard output is, redrawn at most ten times a second.
// The terminal is put back on every way out, before the report is written.
#pragma once

#include <string>

struct WatchSettings {
    std::string source;  // the input, as the head line names it
    bool times_known;    // false: a file replayed at once, no rates
    bool with_time;      // --timestamps: each kind's last time
};

// Takes over the terminal. False, with nothing changed and the reason in
// *reason, when ncurses cannot drive it.
bool open_watch_screen(const WatchSettings& settings, std::string* reason);

bool watch_screen_open();

// Draws the table when a frame is due or the terminal was resized.
void update_watch_screen();

// Microseconds until the next frame; -1 without a screen.
long watch_screen_wait_us();

// Puts the terminal back as it was; safe to call more than once.
void close_watch_screen();
