// The decoded view: a datagram's hex text, then what it means in words with
// units, e.g. "00 02 00 2C 01           depth 30.0 ft (9.14 m)".
#pragma once

#include "datagram.h"
#include "datagram_kinds.h"
#include "view_text.h"

// Where the words start (0-based), so that they line up for datagrams of up
// to 8 bytes: the hex text at 3 characters a byte fills 24, then one space.
constexpr unsigned MEANING_COLUMN = 25;

// MEANING_COLUMN, or one space past the hex text (3 characters a byte) of a
// longer datagram.
unsigned meaning_column(unsigned length);

// The words alone (UTF-8): empty for a command byte of no known kind; for a
// known kind of a wrong length "depth: 4 bytes, 5 expected". A field's label
// is taken as its label_length says.
void write_meaning(const Decoding& decoding, ViewText& out);
void write_meaning(const Datagram& datagram, ViewText& out);

// The whole line without its line break: the hex text, and the words from
// meaning_column() on, if there are any.
void write_decoded_line(const Datagram& datagram, ViewText& out);

// The same, written in place at text, which has VIEW_TEXT_CAPACITY bytes of
// room: straight into an output's buffer. Returns the line's end, where a NUL
// is put.
char* write_decoded_line(const Datagram& datagram, char* text);
