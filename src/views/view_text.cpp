/*
 * Appends pieces of text to a fixed buffer that stays NUL-terminated after every call and drops
 * what does not fit. Each append goes on from the buffer's length, so clear() or an equal start
 * has to come before the first. Number writers use the unchecked writers while the room left
 * covers their longest result; otherwise they build the digits and go through append_bytes and
 * append_char, which keep the bound.
 */
#include "view_text.h"

#include <string.h>

namespace {

using unchecked::digit_count;
using unchecked::put_datagram_hex;
using unchecked::put_decimal;
using unchecked::put_digits;

constexpr char HEX[] = "0123456789ABCDEF";

static_assert(sizeof view_text_detail::DIGIT_PAIRS == 201, "a pair for each of 0 to 99");

// Room left before the terminating NUL.
unsigned room(const ViewText& out) { return VIEW_TEXT_CAPACITY - 1 - out.length; }

}  // namespace

void clear(ViewText& out) {
    out.length = 0;
    out.text[0] = '\0';
}

void append_char(ViewText& out, char c) {
    if (out.length + 1 >= VIEW_TEXT_CAPACITY) return;
    out.text[out.length++] = c;
    out.text[out.length] = '\0';
}

// Cuts the piece to the room left, so a full text keeps its first 1023 characters and takes
// nothing more.
void append_bytes(ViewText& out, const char* s, size_t length) {
    if (length > room(out)) length = room(out);
    memcpy(out.text + out.length, s, length);
    out.length += static_cast<unsigned>(length);
    out.text[out.length] = '\0';
}

void append_text(ViewText& out, const char* s) { append_bytes(out, s, strlen(s)); }

// Where the room is there, the checked writers below take the unchecked
// ones' way; the rest, digit by digit, is for values and widths no view asks
// for and for the last bytes of a full text.
void append_unsigned(ViewText& out, uint64_t value, unsigned min_digits) {
    // The test is for the longest result, not this value's, because put_digits checks nothing
    // itself.
    if (value <= UINT32_MAX && min_digits <= UNSIGNED_TEXT_MAX && room(out) >= UNSIGNED_TEXT_MAX) {
        const uint32_t v = static_cast<uint32_t>(value);
        const unsigned n = digit_count(v);
        // The larger count wins: 7 with min_digits 2 has one digit and is written "07", while 123
        // stays "123".
        char* const end = put_digits(out.text + out.length, v, n > min_digits ? n : min_digits);
        out.length = static_cast<unsigned>(end - out.text);
        *end = '\0';
        return;
    }
    // The largest 64-bit value has 20 digits, so 24 hold any value.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (min_digits > static_cast<unsigned>(end - p) && p > digits) *--p = '0';
    // Wider than 24 digits only by leading zeros, which no view asks for.
    append_bytes(out, p, static_cast<size_t>(end - p));
}

void append_decimal(ViewText& out, Decimal value) {
    if (value.places <= DECIMAL_PLACES_MAX && room(out) >= DECIMAL_TEXT_MAX) {
        char* const end = put_decimal(out.text + out.length, value);
        out.length = static_cast<unsigned>(end - out.text);
        *end = '\0';
        return;
    }
    // Widened before negating, since the magnitude of the lowest 32-bit mantissa, 2147483648, does
    // not fit its own type.
    uint64_t magnitude = value.mantissa < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value.mantissa))
                                            : static_cast<uint64_t>(value.mantissa);
    // The sign is written apart because the whole part can be zero: mantissa -5 with 2 places
    // gives "-0.05".
    if (value.mantissa < 0) append_char(out, '-');
    uint64_t scale = 1;
    for (unsigned i = 0; i < value.places; ++i) scale *= 10;
    append_unsigned(out, magnitude / scale);
    if (value.places) {
        append_char(out, '.');
        append_unsigned(out, magnitude % scale, value.places);
    }
}

// Both sides are scaled to whole numbers before the one division. 1.25 to one place at 1/1 gives n
// = 1250 and d = 100, then (2500 + 100) / 200 = 13, so 1.3. The denominator must be positive, and
// the scaled products must fit 64 bits.
Decimal rescale(Decimal value, int64_t numerator, int64_t denominator, uint8_t places) {
    int64_t n = static_cast<int64_t>(value.mantissa) * numerator;
    int64_t d = denominator;
    for (unsigned i = 0; i < places; ++i) n *= 10;
    for (unsigned i = 0; i < value.places; ++i) d *= 10;
    int64_t magnitude = ((n < 0 ? -n : n) * 2 + d) / (2 * d);
    return Decimal{static_cast<int32_t>(n < 0 ? -magnitude : magnitude), places};
}

void append_hex(ViewText& out, unsigned value) {
    append_text(out, "0x");
    // Skips zero digits from the top but stops at the last one, so zero still gives "0x0".
    unsigned shift = 28;
    while (shift && !(value >> shift)) shift -= 4;
    for (;; shift -= 4) {
        append_char(out, HEX[(value >> shift) & 0xF]);
        if (!shift) break;
    }
}

void append_datagram_hex(ViewText& out, const Datagram& datagram) {
    // Built aside because the unchecked writer needs its full room, scratch byte included; only
    // the finished text is then copied, cut if need be.
    char text[DATAGRAM_HEX_ROOM];
    append_bytes(out, text, static_cast<size_t>(put_datagram_hex(text, datagram) - text));
}
