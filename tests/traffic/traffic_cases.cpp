/*
 * Builds the bus traffic the tests feed in, each case paired with the exact output expected for
 * it. Small helpers turn bytes into arrivals, the parity bit marking a command byte, and run()
 * wraps the expected lines in banner and report. traffic_cases() and burst_cases() build their
 * tables on first use and hand out references to them. capture_cases() copies from the first table
 * what to_marked_stream() can carry without loss.
 */
#include "traffic_cases.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr uint8_t PE = 0x04;  // parity error: a command byte
constexpr uint8_t OE = 0x02;  // overrun error

Arrival cmd(uint8_t b) { return {PE, b}; }
Arrival dat(uint8_t b) { return {0, b}; }

// The first byte becomes the command byte, as out is still empty then. The length is not checked
// against the attribute: the caller gives its low nibble + 3 bytes (0x02: 5).
std::vector<Arrival> datagram(std::initializer_list<uint8_t> bytes) {
    std::vector<Arrival> out;
    for (uint8_t b : bytes) out.push_back(out.empty() ? cmd(b) : dat(b));
    return out;
}

std::vector<Arrival> join(std::initializer_list<std::vector<Arrival>> parts) {
    std::vector<Arrival> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string run(const std::string& lines, unsigned collisions = 0, unsigned overruns = 0) {
    return BANNER_TEXT + lines + report_text(collisions, overruns);
}

// Bytes of no complete datagram leave no line. 84 06 promises 9 bytes, so a command byte right
// after them discards both and counts one collision; 52 01 cut short by the key press is discarded
// too, but counts none.
std::vector<TrafficCase> make_cases() {
    return {
        {"silent bus", {}, run("")},
        {"one datagram", datagram({0xA5, 0x02, 0x10, 0x20, 0x30}), run("\r\nA5 02 10 20 30 ")},
        {"depth and wind",
         join({datagram({0x00, 0x02, 0x00, 0x2C, 0x01}), datagram({0x10, 0x01, 0x00, 0x5A}),
               datagram({0x11, 0x01, 0x0C, 0x03})}),
         run("\r\n00 02 00 2C 01 \r\n10 01 00 5A \r\n11 01 0C 03 ")},
        {"idle bytes before the first command byte",
         join({{dat(0x42), dat(0x00), dat(0xFF)}, datagram({0x20, 0x01, 0x00, 0x00})}),
         run("\r\n20 01 00 00 ")},
        {"stray bytes between datagrams",
         join({datagram({0x20, 0x01, 0x12, 0x00}),
               {dat(0x55), dat(0x66)},
               datagram({0x21, 0x01, 0x34, 0x00})}),
         run("\r\n20 01 12 00 \r\n21 01 34 00 ")},
        {"attribute 00: three bytes", datagram({0x65, 0x00, 0x02}), run("\r\n65 00 02 ")},
        {"attribute 0F: eighteen bytes",
         datagram({0x9F, 0x0F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                   0x0E, 0x0F, 0x10}),
         run("\r\n9F 0F 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 ")},
        {"attribute high nibble ignored", datagram({0x84, 0x12, 0xAB, 0xCD, 0xEF}),
         run("\r\n84 12 AB CD EF ")},
        {"plain FF inside a datagram", datagram({0x10, 0x01, 0xFF, 0xFF}), run("\r\n10 01 FF FF ")},
        {"collision after two bytes", join({{cmd(0x84), dat(0x06)}, datagram({0x9C, 0x01, 0x02, 0x03})}),
         run("\r\n9C 01 02 03 ", 1)},
        {"two command bytes in a row", join({{cmd(0x84)}, datagram({0x9C, 0x01, 0x02, 0x03})}),
         run("\r\n9C 01 02 03 ", 1)},
        {"datagram incomplete at the key", join({datagram({0x20, 0x01, 0x00, 0x00}), {cmd(0x52), dat(0x01)}}),
         run("\r\n20 01 00 00 ")},
        {"overrun counted, byte framed", join({{{PE | OE, 0x25}}, {dat(0x00), {OE, 0x07}}}),
         run("\r\n25 00 07 ", 0, 2)},
    };
}

// n datagrams of the given attribute, with command bytes from first on,
// and their lines.
struct Datagrams {
    std::vector<Arrival> arrivals;
    std::string lines;
};

// A datagram is command, attribute and low nibble + 1 data bytes, hence the <= below: attribute
// 0x02 gives 30 31 32, 5 bytes in all; 0x0F gives 30 to 3F, 18 in all.
Datagrams datagrams(unsigned n, uint8_t attribute, uint8_t first = 0x00) {
    Datagrams out;
    for (unsigned i = 0; i < n; ++i) {
        uint8_t command = static_cast<uint8_t>(first + i);
        std::vector<Arrival> d{cmd(command), dat(attribute)};
        for (int k = 0; k <= (attribute & 0x0F); ++k) d.push_back(dat(static_cast<uint8_t>(0x30 + k)));
        out.arrivals.insert(out.arrivals.end(), d.begin(), d.end());
        out.lines += "\r\n";
        for (const Arrival& a : d) {
            char text[4];
            std::snprintf(text, sizeof text, "%02X ", a.byte);
            out.lines += text;
        }
    }
    return out;
}

// The text a ring of 256 bytes can keep waiting is 255 bytes: a 5-byte
// datagram's line is 17 bytes, a 10-byte one's 32, an 18-byte one's 56.
std::vector<TrafficCase> make_burst_cases() {
    // This line follows the report, so it is added behind what run() returns.
    const std::string dropped_one = "\r\nText Ring Overflows:     1";
    Datagrams fifteen_short = datagrams(15, 0x02);
    Datagrams fourteen_short = datagrams(14, 0x02);
    Datagrams four_long = datagrams(4, 0x0F);
    // 3 bytes, a line of 11: it fits behind 238 waiting bytes (249) or 224 (235), but only if the
    // dropped datagram's text has been taken back out.
    Datagrams after = datagrams(1, 0x00, 0x65);
    return {
        {"ring filled to its last free slot", fifteen_short.arrivals, run(fifteen_short.lines)},
        // 238 bytes wait; the long one's sixth byte finds no room, and once
        // it is gone the one after it fits.
        {"long datagram dropped halfway",
         join({fourteen_short.arrivals, datagrams(1, 0x0F, 0x9F).arrivals, after.arrivals}),
         run(fourteen_short.lines + after.lines) + dropped_one},
        // 224 bytes wait; the last byte of the 10-byte one would fill the
        // ring's last slot, after which a full ring would read as empty.
        {"datagram that would fill the last slot dropped",
         join({four_long.arrivals, datagrams(1, 0x07, 0x9A).arrivals, after.arrivals}),
         run(four_long.lines + after.lines) + dropped_one},
    };
}

}  // namespace

const std::vector<TrafficCase>& traffic_cases() {
    static const std::vector<TrafficCase> cases = make_cases();
    return cases;
}

const std::vector<TrafficCase>& burst_cases() {
    static const std::vector<TrafficCase> cases = make_burst_cases();
    return cases;
}

std::string test_name(const TrafficCase& traffic) {
    std::string name;
    // One underscore for each other character: "attribute 00: three bytes" becomes
    // attribute_00__three_bytes. Names differing only in punctuation would come out the same, and
    // googletest wants them unique within a suite.
    for (const char* p = traffic.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

std::string report_text(unsigned collisions, unsigned overruns) {
    // 46 characters of fixed text and two numbers of at most 10 digits need 67 bytes with the
    // terminator.
    char text[80];
    std::snprintf(text, sizeof text, "\r\nSeatalk Collisions : %5u\r\nUART Overrun Errors: %5u", collisions,
                  overruns);
    return text;
}

std::vector<uint8_t> to_marked_stream(const std::vector<Arrival>& arrivals) {
    std::vector<uint8_t> out;
    for (const Arrival& a : arrivals) {
        // FF 00 announces a parity error, so a plain FF is doubled to be told from it: command 84
        // becomes FF 00 84, data FF becomes FF FF. An FF behind the mark is not doubled.
        if (a.error_bits & PE) {
            out.insert(out.end(), {0xFF, 0x00});
        } else if (a.byte == 0xFF) {
            out.push_back(0xFF);
        }
        out.push_back(a.byte);
    }
    return out;
}

// An overrun bit would vanish in the stream while the expected report still counts it, so one such
// arrival rules the case out. A case without arrivals is expressible.
bool expressible_as_capture(const TrafficCase& traffic) {
    for (const Arrival& a : traffic.arrivals)
        if (a.error_bits & ~PE) return false;
    return true;
}

std::vector<TrafficCase> capture_cases() {
    std::vector<TrafficCase> out;
    for (const TrafficCase& c : traffic_cases())
        if (expressible_as_capture(c)) out.push_back(c);
    return out;
}
