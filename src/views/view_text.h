// The text a view makes of one datagram, in a buffer of its own: no
// allocation per datagram, and a view that runs out of room stops writing
// instead of writing past it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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

// Writers for a caller that has made sure of its room up front (namespace
// unchecked), shared by the views and by the checked appenders above: each
// writes at p and returns the end of what it wrote, with no NUL and no check.
// Some write fixed sizes, up to UNCHECKED_SCRATCH bytes past the end they
// return, which the next piece writes over. The room each needs, scratch
// included, is the _ROOM or _MAX constant beside it: a caller that checks its
// room checks for that.
constexpr unsigned UNCHECKED_SCRATCH = 3;

namespace view_text_detail {

inline constexpr uint32_t POWERS_OF_TEN[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};

// "00" to "99": two digits per division halves the divisions.
inline constexpr char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// "0" to "999", each in four bytes: its digits, then how many there are. The
// bus's numbers are mostly below 1000: one move of four bytes writes them.
struct SmallNumbers {
    char of[1000][4];
};

constexpr SmallNumbers make_small_numbers() {
    SmallNumbers numbers{};
    for (unsigned v = 0; v < 1000; ++v) {
        const unsigned n = v < 10 ? 1 : v < 100 ? 2 : 3;
        for (unsigned i = n, rest = v; i > 0; --i, rest /= 10)
            numbers.of[v][i - 1] = static_cast<char>('0' + rest % 10);
        numbers.of[v][3] = static_cast<char>(n);
    }
    return numbers;
}

inline constexpr SmallNumbers SMALL_NUMBERS = make_small_numbers();

// Each byte's two upper-case hex digits and the space after them, in four
// bytes so that one move writes them (the fourth is written over next).
struct HexTriples {
    char of[256][4];
};

constexpr HexTriples make_hex_triples() {
    constexpr char hex[] = "0123456789ABCDEF";
    HexTriples t{};
    for (unsigned b = 0; b < 256; ++b) {
        t.of[b][0] = hex[b >> 4];
        t.of[b][1] = hex[b & 0xF];
        t.of[b][2] = ' ';
    }
    return t;
}

inline constexpr HexTriples HEX_TRIPLES = make_hex_triples();

}  // namespace view_text_detail

// The most each writes, scratch included (the tests hold them to it).
// put_datagram_hex:
constexpr unsigned DATAGRAM_HEX_ROOM = 3 * DATAGRAM_MAX_LENGTH + 1;
// put_unsigned, put_padded, put_two_digits, put_digits:
constexpr unsigned UNSIGNED_TEXT_MAX = 10;
// put_decimal: with up to DECIMAL_PLACES_MAX places "-", ten digits and "."
// at most; past them the fraction's zeros in front stop at
// DECIMAL_DIGITS_MAX digits, after "-0.".
constexpr unsigned DECIMAL_PLACES_MAX = 9;
constexpr unsigned DECIMAL_DIGITS_MAX = 24;
constexpr unsigned DECIMAL_TEXT_MAX = 3 + DECIMAL_DIGITS_MAX;
// put_hex: "0x" and eight digits.
constexpr unsigned HEX_TEXT_MAX = 10;

namespace unchecked {

inline unsigned digit_count(uint32_t value) {
    // From the number of bits (× log10(2) ≈ 1233 / 4096), one too many at most.
    value |= 1;
    const unsigned guess = (32 - static_cast<unsigned>(__builtin_clz(value))) * 1233 >> 12;
    return guess + 1 - (value < view_text_detail::POWERS_OF_TEN[guess]);
}

// Exactly count digits (1 to 10), leading zeros included: value below 10^count.
inline char* put_digits(char* p, uint32_t value, unsigned count) {
    char* const end = p + count;
    char* q = end;
    while (q - p >= 2) {
        q -= 2;
        memcpy(q, view_text_detail::DIGIT_PAIRS + 2 * (value % 100), 2);
        value /= 100;
    }
    if (q > p) *p = static_cast<char>('0' + value);
    return end;
}

// At least count digits (1 to 9), zeros in front where it has fewer.
inline char* put_padded(char* p, uint32_t value, unsigned count) {
    if (value < view_text_detail::POWERS_OF_TEN[count]) return put_digits(p, value, count);
    return put_digits(p, value, digit_count(value));
}

// Up to UNCHECKED_SCRATCH bytes past its end, below 1000.
inline char* put_unsigned(char* p, uint32_t value) {
    if (value >= 1000) return put_digits(p, value, digit_count(value));
    const char* const small = view_text_detail::SMALL_NUMBERS.of[value];
    memcpy(p, small, 4);
    return p + small[3];
}

// Two digits, as a clock, a date or a position's minutes have them; all of
// them from 100 on.
inline char* put_two_digits(char* p, uint32_t value) {
    if (value >= 100) return put_unsigned(p, value);
    memcpy(p, view_text_detail::DIGIT_PAIRS + 2 * value, 2);
    return p + 2;
}

// A byte's two upper-case hex digits.
inline char* put_hex_pair(char* p, uint8_t byte) {
    memcpy(p, view_text_detail::HEX_TRIPLES.of[byte], 2);
    return p + 2;
}

// The whole part and exactly places digits after the point, the divisor a
// constant where the compiler can see it.
inline char* put_places(char* p, uint32_t magnitude, uint32_t scale, unsigned places) {
    p = put_unsigned(p, magnitude / scale);
    *p = '.';
    return put_digits(p + 1, magnitude % scale, places);
}

// The magnitude in 32 bits, also of the most negative mantissa.
inline uint32_t magnitude_of(int32_t mantissa) {
    return mantissa < 0 ? 0u - static_cast<uint32_t>(mantissa) : static_cast<uint32_t>(mantissa);
}

// More places than DECIMAL_PLACES_MAX, which no kind gives: out of line.
char* put_decimal_of_many_places(char* p, Decimal value);

// Exactly as many places as the value has, "-" first below zero:
// DECIMAL_TEXT_MAX of room.
[[gnu::always_inline]] inline char* put_decimal(char* p, Decimal value) {
    const uint32_t magnitude = magnitude_of(value.mantissa);
    char* const start = p;
    *p = '-';
    p += value.mantissa < 0;
    // The places most often given first, in that order; the check for too
    // many is left to the rarest.
    if (value.places == 0) return put_unsigned(p, magnitude);
    if (value.places == 1) {
        const uint32_t whole = magnitude / 10;
        p = put_unsigned(p, whole);
        p[0] = '.';
        p[1] = static_cast<char>('0' + (magnitude - 10 * whole));
        return p + 2;
    }
    switch (value.places) {
        case 2:
            return put_places(p, magnitude, 100, 2);
        case 3:
            return put_places(p, magnitude, 1000, 3);
        default:
            if (value.places > DECIMAL_PLACES_MAX) return put_decimal_of_many_places(start, value);
            return put_places(p, magnitude, view_text_detail::POWERS_OF_TEN[value.places], value.places);
    }
}

// "0x" and upper-case hex with no leading zeros: "0x4".
inline char* put_hex(char* p, uint32_t value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    p[0] = '0';
    p[1] = 'x';
    p += 2;
    unsigned shift = 28;
    while (shift && !(value >> shift)) shift -= 4;
    for (;; shift -= 4) {
        *p++ = hex[(value >> shift) & 0xF];
        if (!shift) return p;
    }
}

// length bytes of s, at most 32, in two overlapping moves of a fixed size
// rather than a call.
inline char* put_short(char* p, const char* s, unsigned length) {
    if (length >= 16) {
        memcpy(p, s, 16);
        memcpy(p + length - 16, s + length - 16, 16);
    } else if (length >= 8) {
        memcpy(p, s, 8);
        memcpy(p + length - 8, s + length - 8, 8);
    } else if (length >= 4) {
        memcpy(p, s, 4);
        memcpy(p + length - 4, s + length - 4, 4);
    } else if (length) {
        p[0] = s[0];
        p[length / 2] = s[length / 2];
        p[length - 1] = s[length - 1];
    }
    return p + length;
}

// length bytes of s, of any length: the short ones as put_short.
inline char* put_bytes(char* p, const char* s, size_t length) {
    if (length <= 32) return put_short(p, s, static_cast<unsigned>(length));
    memcpy(p, s, length);
    return p + length;
}

// A string literal, NUL left out, in one copy of a size known at compile time.
template <size_t N>
char* put_literal(char* p, const char (&s)[N]) {
    memcpy(p, s, N - 1);
    return p + N - 1;
}

// The byte's "XY " in one move of four bytes, the fourth scratch.
inline void put_hex_triple(char* p, uint8_t byte) { memcpy(p, view_text_detail::HEX_TRIPLES.of[byte], 4); }

// The monitor's own form, as append_datagram_hex, the datagram's length taken
// up to DATAGRAM_MAX_LENGTH; it needs DATAGRAM_HEX_ROOM of room.
inline char* put_datagram_hex(char* p, const Datagram& datagram) {
    const unsigned length = datagram.length <= DATAGRAM_MAX_LENGTH ? datagram.length : DATAGRAM_MAX_LENGTH;
    // Counted back from the end, so that one jump on the length starts the
    // run at the first byte and each byte after it is a constant step on:
    // no count or test a byte. In order, as each move's scratch falls on the
    // next byte's text.
    char* const end = p + 3 * length;
    const uint8_t* const after = datagram.bytes + length;
    static_assert(DATAGRAM_MAX_LENGTH == 18, "a case for each length");
    // clang-format off
    switch (length) {
        case 18: put_hex_triple(end - 3 * 18, after[-18]); [[fallthrough]];
        case 17: put_hex_triple(end - 3 * 17, after[-17]); [[fallthrough]];
        case 16: put_hex_triple(end - 3 * 16, after[-16]); [[fallthrough]];
        case 15: put_hex_triple(end - 3 * 15, after[-15]); [[fallthrough]];
        case 14: put_hex_triple(end - 3 * 14, after[-14]); [[fallthrough]];
        case 13: put_hex_triple(end - 3 * 13, after[-13]); [[fallthrough]];
        case 12: put_hex_triple(end - 3 * 12, after[-12]); [[fallthrough]];
        case 11: put_hex_triple(end - 3 * 11, after[-11]); [[fallthrough]];
        case 10: put_hex_triple(end - 3 * 10, after[-10]); [[fallthrough]];
        case 9: put_hex_triple(end - 3 * 9, after[-9]); [[fallthrough]];
        case 8: put_hex_triple(end - 3 * 8, after[-8]); [[fallthrough]];
        case 7: put_hex_triple(end - 3 * 7, after[-7]); [[fallthrough]];
        case 6: put_hex_triple(end - 3 * 6, after[-6]); [[fallthrough]];
        case 5: put_hex_triple(end - 3 * 5, after[-5]); [[fallthrough]];
        case 4: put_hex_triple(end - 3 * 4, after[-4]); [[fallthrough]];
        case 3: put_hex_triple(end - 3 * 3, after[-3]); [[fallthrough]];
        case 2: put_hex_triple(end - 3 * 2, after[-2]); [[fallthrough]];
        case 1: put_hex_triple(end - 3 * 1, after[-1]); return end - 1;  // no space after the last byte
        default: return p;
    }
    // clang-format on
}

}  // namespace unchecked
