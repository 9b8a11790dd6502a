// NMEA 0183 framing shared by the sentence views: the checksum, the tag
// block that carries a time, and the sentence's end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// XOR of the characters, as NMEA 0183 checks a sentence or a tag block.
uint8_t nmea_checksum(const char* text, size_t length);

// Two upper-case hexadecimal digits.
void append_hex_byte(std::string& out, uint8_t value);

// The decimal digits of value at to, no leading zeros; returns how many
// (at most 20).
size_t format_unsigned(char* to, uint64_t value);

// "\c:1734531234567*hh\": the time in milliseconds, which a Signal K server
// reads as such (twelve digits or fewer it would read as seconds).
void append_time_tag_block(std::string& out, int64_t time_us);

// The same tag block at to, which has TIME_TAG_ROOM bytes of room (all of
// which it may write); returns the tag block's end.
constexpr size_t TIME_TAG_ROOM = 32;
char* put_time_tag_block(char* to, int64_t time_us);

// Opens a sentence: "$" and its address field, e.g. "STALK" or "IIDPT".
// Returns where the checksummed part begins, for end_sentence.
size_t begin_sentence(std::string& out, const char* address);

// "*hh" over everything after the "$" at begin, then CR LF.
void end_sentence(std::string& out, size_t begin);
