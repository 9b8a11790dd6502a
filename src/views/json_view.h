// The JSON Lines view: one object per datagram, e.g.
//   {"bytes":"00 02 00 2C 01","command":0,"kind":"depth","depth_ft":30.0,...}
// - "time" (first, when asked for): UNIX seconds with microseconds, null
//   when the datagram's time is not known.
// - "command": the command byte as a number; "kind": the kind's name, or
//   null for a command byte of no known kind (then nothing more follows).
// - "error": a known kind of a wrong length, not decoded.
// - then the fields by their keys, the unit in the key ("depth_ft"): numbers
//   exactly as the bus gives them, flags as booleans, raw bits as numbers;
//   signed angles are positive to starboard and east.
// - "out_of_range": the keys of the values no instrument could mean
//   (a heading of 398°, 25 o'clock), only when there are any.
// No line break is written.
#pragma once

#include <stdint.h>

#include "datagram.h"
#include "datagram_kinds.h"
#include "view_text.h"

void write_json(const Datagram& datagram, bool with_time, ViewText& out);
// The same of a decoding already made of the datagram. Fields that would not
// fit in the text are left out (the table's kinds always fit).
void write_json(const Datagram& datagram, const Decoding& decoding, bool with_time, ViewText& out);

// The run's closing object: {"report": {"collisions": N, "overruns": N, "ring_overflows": N}},
// and "framing_errors": N after them when a receiver counted any.
void write_json_report(uint32_t collisions, uint32_t overruns, uint32_t ring_overflows, ViewText& out,
                       uint32_t framing_errors = 0);

// The same, written in place at text, which has VIEW_TEXT_CAPACITY bytes of
// room: straight into an output's buffer. Returns the object's end, where a
// NUL is put.
char* write_json(const Datagram& datagram, const Decoding& decoding, bool with_time, char* text);

// The same, written in place at text, which has VIEW_TEXT_CAPACITY bytes of
// room (an output's buffer, with no copy between). Returns the object's end,
// where a NUL is put.
char* write_json(const Datagram& datagram, const Decoding& decoding, bool with_time, char* text);
