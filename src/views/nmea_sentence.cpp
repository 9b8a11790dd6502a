#include "nmea_sentence.h"

#include <string.h>

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// "*hh" over length characters of text: the checksum field of a sentence
// or a tag block, in 3 characters at to.
void put_checksum(char* to, const char* text, size_t length) {
    const uint8_t sum = nmea_checksum(text, length);
    to[0] = '*';
    to[1] = HEX_DIGITS[sum >> 4];
    to[2] = HEX_DIGITS[sum & 0x0F];
}

}  // namespace

uint8_t nmea_checksum(const char* text, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(text[i]));
    return sum;
}

void append_hex_byte(std::string& out, uint8_t value) {
    const char text[2] = {HEX_DIGITS[value >> 4], HEX_DIGITS[value & 0x0F]};
    out.append(text, 2);
}

size_t format_unsigned(char* to, uint64_t value) {
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (size_t i = 0; i < n; ++i) to[i] = digits[n - 1 - i];
    return n;
}

// The datagrams of one read share its time: the tag block of the last
// time is kept for the next, and copied whole.
char* put_time_tag_block(char* to, int64_t time_us) {
    const int64_t millis = time_us < 0 ? 0 : time_us / 1000;
    static int64_t last_millis = -1;
    // "\c:" 20 digits "*hh\" at most.
    static char text[TIME_TAG_ROOM] = {'\\', 'c', ':'};
    static size_t length = 0;
    if (millis != last_millis) {
        size_t n = 3 + format_unsigned(text + 3, static_cast<uint64_t>(millis));
        put_checksum(text + n, text + 1, n - 1);
        n += 3;
        text[n++] = '\\';
        length = n;
        last_millis = millis;
    }
    memcpy(to, text, TIME_TAG_ROOM);
    return to + length;
}

void append_time_tag_block(std::string& out, int64_t time_us) {
    char text[TIME_TAG_ROOM];
    out.append(text, static_cast<size_t>(put_time_tag_block(text, time_us) - text));
}

size_t begin_sentence(std::string& out, const char* address) {
    out += '$';
    size_t begin = out.size();
    out += address;
    return begin;
}

void end_sentence(std::string& out, size_t begin) {
    char text[5];
    put_checksum(text, out.data() + begin, out.size() - begin);
    text[3] = '\r';
    text[4] = '\n';
    out.append(text, 5);
}
