#include "file_look.h"

#include <string.h>

namespace {

constexpr uint8_t DOS_END_OF_FILE = 0x1A;

// Text never holds FF; a capture marks every command byte with FF 00, and
// doubles a data byte FF.
bool has_marking(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i + 1 < length; ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0x00 || bytes[i + 1] == 0xFF)) return true;
    return false;
}

bool is_text(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        // UTF-8 is text too (the decoded view writes a degree sign).
        if ((b < 0x20 || b == 0x7F || b == 0xFF) && b != '\r' && b != '\n' && b != '\t') return false;
    }
    return true;
}

bool is_hex_digit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool starts_with(const uint8_t* line, size_t length, const char* prefix) {
    size_t n = strlen(prefix);
    return length >= n && memcmp(line, prefix, n) == 0;
}

// A tag block (\c:millis*hh\) before a sentence, as --timestamps writes it.
size_t tag_block_length(const uint8_t* line, size_t length) {
    if (length == 0 || line[0] != '\\') return 0;
    for (size_t i = 1; i < length; ++i)
        if (line[i] == '\\') return i + 1;
    return 0;
}

// "00 02 00 2C 01 ", maybe after a "(seconds.micros) " time; the decoded
// view adds what the datagram means after a wider gap.
FileLook look_of_hex_line(const uint8_t* line, size_t length) {
    size_t i = 0;
    if (length > 0 && line[0] == '(') {
        while (i < length && line[i] != ')') ++i;
        i += 2;
    }
    size_t fields = 0;
    for (; i + 3 <= length && is_hex_digit(line[i]) && is_hex_digit(line[i + 1]) && line[i + 2] == ' ';
         i += 3)
        ++fields;
    if (i + 2 == length && is_hex_digit(line[i]) && is_hex_digit(line[i + 1])) ++fields, i += 2;
    if (fields < 2) return FileLook::unknown;
    while (i < length && line[i] == ' ') ++i;
    return i == length ? FileLook::hex_lines : FileLook::decoded_lines;
}

FileLook look_of_line(const uint8_t* line, size_t length) {
    size_t tag = tag_block_length(line, length);
    if (starts_with(line + tag, length - tag, "$STALK,")) return FileLook::stalk_sentences;
    if (tag > 0 || starts_with(line, length, "$")) return FileLook::nmea_sentences;
    if (starts_with(line, length, "{\"")) return FileLook::json_lines;
    return look_of_hex_line(line, length);
}

// The first line that is neither empty nor the banner tells.
FileLook look_of_lines(const uint8_t* bytes, size_t length) {
    bool banner_seen = false;
    for (size_t begin = 0; begin < length;) {
        size_t end = begin;
        while (end < length && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        if (starts_with(bytes + begin, end - begin, "Quayscope Rev. "))
            banner_seen = true;
        else if (end > begin)
            return look_of_line(bytes + begin, end - begin);
        begin = end + 1;
    }
    return banner_seen ? FileLook::hex_lines : FileLook::unknown;
}

}  // namespace

FileLook look_of_file_start(const uint8_t* bytes, size_t length) {
    // Saved DOS output ends at its end-of-file byte, whatever follows it.
    const uint8_t* end_of_file = static_cast<const uint8_t*>(memchr(bytes, DOS_END_OF_FILE, length));
    size_t text_length = end_of_file != nullptr ? static_cast<size_t>(end_of_file - bytes) : length;
    if (is_text(bytes, text_length)) {
        FileLook look = look_of_lines(bytes, text_length);
        if (look != FileLook::unknown) return look;
    }
    return has_marking(bytes, length) ? FileLook::capture : FileLook::unknown;
}

const char* file_look_description(FileLook look) {
    switch (look) {
        case FileLook::capture:
            return "a capture (the marked byte stream of a serial port, as --record writes it)";
        case FileLook::hex_lines:
            return "saved output (the banner, hex lines and report of the default view)";
        case FileLook::decoded_lines:
            return "the decoded view's lines, as --decode writes them";
        case FileLook::stalk_sentences:
            return "$STALK sentences, as --stalk writes them";
        case FileLook::nmea_sentences:
            return "NMEA 0183 sentences, as --nmea writes them";
        case FileLook::json_lines:
            return "JSON Lines, as --json writes them";
        case FileLook::unknown:
            break;
    }
    return "something unknown";
}
