/*
 * Turns hex text into a datagram, two digits to a byte, up to the newline or the end of the text.
 */
#include "hex_datagram.h"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool datagram_from_hex(const char* text, Datagram& datagram) {
    datagram = Datagram{};
    unsigned count = 0;
    for (const char* p = text; *p && *p != '\n';) {
        if (*p == ' ' || *p == '\r') {
            ++p;
            continue;
        }
        int high = hex_digit(p[0]);
        int low = high < 0 ? -1 : hex_digit(p[1]);
        // A lone last digit fails here, since the newline or NUL after it is no hex digit; length
        // is still 0 then.
        if (low < 0 || count == DATAGRAM_MAX_LENGTH) return false;
        datagram.bytes[count++] = static_cast<uint8_t>(high * 16 + low);
        p += 2;
    }
    datagram.length = static_cast<uint8_t>(count);
    return count >= 2 && count == datagram_length(datagram.bytes[1]);
}
