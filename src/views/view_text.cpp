#include "view_text.h"

#include <string.h>

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// "00" to "99": two digits per division halves the divisions.
constexpr char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
static_assert(sizeof DIGIT_PAIRS == 201, "a pair for each of 0 to 99");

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

void append_bytes(ViewText& out, const char* s, size_t length) {
    if (length > room(out)) length = room(out);
    memcpy(out.text + out.length, s, length);
    out.length += static_cast<unsigned>(length);
    out.text[out.length] = '\0';
}

void append_text(ViewText& out, const char* s) { append_bytes(out, s, strlen(s)); }

void append_unsigned(ViewText& out, uint64_t value, unsigned min_digits) {
    // The views' numbers fit in 32 bits, whose division by 10 is the
    // cheaper; the digits go over in one copy of a fixed size, which the
    // compiler does without a call.
    if (value <= UINT32_MAX && min_digits <= 10 && room(out) >= 10) {
        char digits[20] = {};
        char* const end = digits + 10;
        char* p = end;
        uint32_t v = static_cast<uint32_t>(value);
        while (v >= 100) {
            p -= 2;
            memcpy(p, DIGIT_PAIRS + 2 * (v % 100), 2);
            v /= 100;
        }
        if (v >= 10) {
            p -= 2;
            memcpy(p, DIGIT_PAIRS + 2 * v, 2);
        } else {
            *--p = static_cast<char>('0' + v);
        }
        while (min_digits > static_cast<unsigned>(end - p)) *--p = '0';
        memcpy(out.text + out.length, p, 10);
        out.length += static_cast<unsigned>(end - p);
        out.text[out.length] = '\0';
        return;
    }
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
    uint64_t magnitude = value.mantissa < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value.mantissa))
                                            : static_cast<uint64_t>(value.mantissa);
    if (value.mantissa < 0) append_char(out, '-');
    uint64_t scale = 1;
    for (unsigned i = 0; i < value.places; ++i) scale *= 10;
    append_unsigned(out, magnitude / scale);
    if (value.places) {
        append_char(out, '.');
        append_unsigned(out, magnitude % scale, value.places);
    }
}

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
    unsigned shift = 28;
    while (shift && !(value >> shift)) shift -= 4;
    for (;; shift -= 4) {
        append_char(out, HEX[(value >> shift) & 0xF]);
        if (!shift) break;
    }
}

void append_datagram_hex(ViewText& out, const Datagram& datagram) {
    unsigned length = datagram.length <= DATAGRAM_MAX_LENGTH ? datagram.length : DATAGRAM_MAX_LENGTH;
    char text[3 * DATAGRAM_MAX_LENGTH];
    char* p = text;
    for (unsigned i = 0; i < length; ++i) {
        *p++ = HEX[datagram.bytes[i] >> 4];
        *p++ = HEX[datagram.bytes[i] & 0xF];
        *p++ = ' ';
    }
    // No space after the last byte.
    append_bytes(out, text, p == text ? 0 : static_cast<size_t>(p - text - 1));
}
