// The text of --watch's table: the head line and one line per kind, with
// where each byte's two hex digits stand, so that a screen can mark the
// changed ones. The screen itself (the terminal, the attributes) is the
// platform's.
#pragma once

#include <stdint.h>

#include <string>

#include "bus_table.h"

struct WatchHead {
    const char* source;  // the input as it describes itself: "/dev/ttyUSB0", "capture bus.cap"
    bool times_known;    // false for a capture file, replayed at once
    int64_t running_us;  // since the screen opened
    uint16_t collisions;
    uint16_t overruns;
    uint16_t ring_overflows;
};

void append_watch_head(std::string& out, const BusTable& table, const WatchHead& head);

// The columns' names, in the layout of append_watch_row.
void append_watch_columns(std::string& out, bool with_time, unsigned bytes_width);

// The column where the bytes begin.
unsigned watch_bytes_column(bool with_time);

// Room for the bytes of the longest datagram in the table, so that the
// meanings after them line up.
unsigned watch_bytes_width(const BusTable& table);

// with_time: the UNIX time of the last datagram beside its age. width
// bounds the line (the meaning is cut to it, by characters, not bytes).
void append_watch_row(std::string& out, const KindRow& row, int64_t now_us, bool with_time,
                      unsigned bytes_width, unsigned width);
