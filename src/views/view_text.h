// The text a view makes of one datagram, in a buffer of its own: no
// allocation per datagram, and a view that runs out of room stops writing
// instead of writing past it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "datagram.h"
#include "datagram_kinds.h"

// Room for the longest JSON object of any datagram, with the report's and
// every field's longest values (the tests hold every kind to it).
constexpr unsigned VIEW_TEXT_CAPACITY = 1024;

struct ViewText {
    char text[VIEW_TEXT_CAPACITY];  // always NUL-terminated
    unsigned length;
};

void clear(ViewText& out);
void append_char(ViewText& out, char c);
void append_text(ViewText& out, const char* s);
// length bytes of s, in one copy.
void append_bytes(ViewText& out, const char* s, size_t length);
void append_unsigned(ViewText& out, uint64_t value, unsigned min_digits = 1);
void append_decimal(ViewText& out, Decimal value);

// value × numerator / denominator with the given places, rounded half away
// from zero, in integers: the figure shown is the rounding of the exact one.
Decimal rescale(Decimal value, int64_t numerator, int64_t denominator, uint8_t places);
// Upper-case hex with no leading zeros: "0x4".
void append_hex(ViewText& out, unsigned value);
// The monitor's own form: "00 02 00 2C 01", no space after the last byte.
void append_datagram_hex(ViewText& out, const Datagram& datagram);
