#include "nmea_sentence.h"

#include <stdio.h>

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

void append_checksum(std::string& out, size_t begin) {
    out += '*';
    append_hex_byte(out, nmea_checksum(out.data() + begin, out.size() - begin - 1));
}

}  // namespace

uint8_t nmea_checksum(const char* text, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(text[i]));
    return sum;
}

void append_hex_byte(std::string& out, uint8_t value) {
    out += HEX_DIGITS[value >> 4];
    out += HEX_DIGITS[value & 0x0F];
}

void append_time_tag_block(std::string& out, int64_t time_us) {
    char millis[24];
    snprintf(millis, sizeof millis, "%lld", static_cast<long long>(time_us < 0 ? 0 : time_us / 1000));
    out += '\\';
    size_t begin = out.size();
    out += "c:";
    out += millis;
    append_checksum(out, begin);
    out += '\\';
}

size_t begin_sentence(std::string& out, const char* address) {
    out += '$';
    size_t begin = out.size();
    out += address;
    return begin;
}

void end_sentence(std::string& out, size_t begin) {
    append_checksum(out, begin);
    out += "\r\n";
}
