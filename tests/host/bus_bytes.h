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
