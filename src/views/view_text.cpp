#include "view_text.h"

void clear(ViewText& out) {
    out.length = 0;
    out.text[0] = '\0';
}

void append_char(ViewText& out, char c) {
    if (out.length + 1 >= VIEW_TEXT_CAPACITY) return;
    out.text[out.length++] = c;
    out.text[out.length] = '\0';
}

void append_text(ViewText& out, const char* s) {
    while (*s) append_char(out, *s++);
}

void append_unsigned(ViewText& out, uint64_t value, unsigned min_digits) {
    char digits[20];
    unsigned n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (; min_digits > n; --min_digits) append_char(out, '0');
    while (n) append_char(out, digits[--n]);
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
    static const char hex[] = "0123456789ABCDEF";
    append_text(out, "0x");
    unsigned shift = 28;
    while (shift && !(value >> shift)) shift -= 4;
    for (;; shift -= 4) {
        append_char(out, hex[(value >> shift) & 0xF]);
        if (!shift) break;
    }
}

void append_datagram_hex(ViewText& out, const Datagram& datagram) {
    static const char hex[] = "0123456789ABCDEF";
    unsigned length = datagram.length <= DATAGRAM_MAX_LENGTH ? datagram.length : DATAGRAM_MAX_LENGTH;
    for (unsigned i = 0; i < length; ++i) {
        if (i) append_char(out, ' ');
        append_char(out, hex[datagram.bytes[i] >> 4]);
        append_char(out, hex[datagram.bytes[i] & 0xF]);
    }
}
