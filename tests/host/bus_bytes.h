// Bus traffic as a test writes it to a line: datagrams in the marked form
// a serial port's driver delivers, and the text the program shows for them.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "traffic_cases.h"

// The command byte marked as a byte with a parity error (FF 00 X), every
// later FF doubled.
inline std::vector<uint8_t> datagram_on_the_line(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out{0xFF, 0x00};
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && bytes[i] == 0xFF) out.push_back(0xFF);
        out.push_back(bytes[i]);
    }
    return out;
}

// The datagrams begun in a marked stream, each with the bytes up to the
// next command byte: FF 00 X begins one with command byte X, FF FF is a
// plain FF. What comes before the first command byte belongs to none.
inline std::vector<std::vector<uint8_t>> datagrams_of_capture(const std::vector<uint8_t>& marked) {
    std::vector<std::vector<uint8_t>> datagrams;
    for (size_t i = 0; i < marked.size(); ++i) {
        const bool command = marked[i] == 0xFF && i + 2 < marked.size() && marked[i + 1] == 0x00;
        if (marked[i] == 0xFF) ++i;
        if (command) {
            datagrams.push_back({marked[++i]});
        } else if (!datagrams.empty()) {
            datagrams.back().push_back(marked[i]);
        }
    }
    return datagrams;
}

// As long as its attribute byte says: the low nibble and 3.
inline bool is_whole(const std::vector<uint8_t>& d) {
    return d.size() >= 2 && d.size() == (d[1] & 0x0Fu) + 3;
}

// The line the program shows for a datagram's bytes.
inline std::string shown_line(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line = "\r\n";
    for (uint8_t b : bytes) line += {digits[b >> 4], digits[b & 0x0F], ' '};
    return line;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Everything a run writes: the banner, the lines and the report.
inline std::string run_text(const std::string& lines, unsigned collisions = 0, unsigned overruns = 0) {
    return BANNER_TEXT + lines + report_text(collisions, overruns);
}
