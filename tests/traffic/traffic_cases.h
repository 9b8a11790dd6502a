// Bus traffic and what the program must write for it, shared by the tests
// of both editions: the DOS edition runs it in the emulated PC, the Linux
// edition replays it as a capture.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

// A received byte and the error bits of the line status it comes with
// (LSR_PARITY_ERROR marks a command byte; LSR_OVERRUN_ERROR an overrun).
struct Arrival {
    uint8_t error_bits;
    uint8_t byte;
};

// Each byte arrives once the program has shown everything and tested the
// keyboard; after the last byte, and once its text is shown, a key is
// pressed. expected_stdout is everything the program writes.
struct TrafficCase {
    const char* name;
    std::vector<Arrival> arrivals;
    std::string expected_stdout;
};

const std::vector<TrafficCase>& traffic_cases();

// Traffic that arrives all at once as listening begins, every byte back to
// back, so that nothing is shown until the last one has been framed: the
// text ring's limits. A key is pressed once all is shown. A capture cannot
// carry these: its bytes are delivered only once the program has gone idle.
const std::vector<TrafficCase>& burst_cases();

inline void PrintTo(const TrafficCase& traffic, std::ostream* os) { *os << traffic.name; }

// The case's name as a test name: letters, digits and underscores.
std::string test_name(const TrafficCase& traffic);

// The traffic as Linux delivers it from a port set up with PARMRK, which is
// also the form of a capture. Only parity errors can be expressed in it.
std::vector<uint8_t> to_marked_stream(const std::vector<Arrival>& arrivals);
bool expressible_as_capture(const TrafficCase& traffic);
// The cases that can be replayed as captures.
std::vector<TrafficCase> capture_cases();

// The banner and the report around the datagram lines.
constexpr char BANNER_TEXT[] = "Quayscope Rev. 1.01\r\n";
std::string report_text(unsigned collisions, unsigned overruns);
