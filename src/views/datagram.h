// One complete datagram as the monitor showed it, the unit every view
// works on: command byte, attribute byte, data bytes.
#pragma once

#include <stdint.h>

constexpr unsigned DATAGRAM_MAX_LENGTH = 18;

// The attribute byte's low nibble counts the data bytes beyond the first.
constexpr unsigned datagram_length(uint8_t attribute) { return 3 + (attribute & 0x0F); }

struct Datagram {
    uint8_t bytes[DATAGRAM_MAX_LENGTH];
    uint8_t length;  // 3..18, always datagram_length(bytes[1])
    // UNIX time of its last byte in microseconds; 0 when not known.
    int64_t time_us;
};
