// The monitor itself, run from start to report on a platform that the
// input scripts: any line status bits, any bytes, idle passes between
// them. Every line shown must be a whole datagram that arrived, as long
// as its attribute byte says, in the order they arrived; the report's
// counts must be those of the traffic.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "monitor.h"
#include "platform.h"
#include "serial_controller.h"

namespace {

constexpr uint8_t LSR_IDLE = 0x60;

struct Arrival {
    unsigned idle_before;  // passes with nothing received before this byte
    uint8_t error_bits;
    uint8_t byte;
};

struct World {
    std::vector<Arrival> arrivals;
    size_t next = 0;
    unsigned idle_left = 0;
    std::string out;
    jmp_buf ended;
} world;

void start_arrival() {
    if (world.next < world.arrivals.size()) world.idle_left = world.arrivals[world.next].idle_before;
}

// The same traffic framed by the rules alone, with no ring to overflow.
struct Reference {
    std::vector<std::string> complete;  // each datagram's line, "\r\n" and its bytes
    unsigned collisions = 0;
    unsigned overruns = 0;
};

Reference frame_by_the_rules(const std::vector<Arrival>& arrivals) {
    Reference r;
    bool open = false;
    unsigned count = 0, length = 0;
    std::string line;
    char text[4];
    for (const Arrival& a : arrivals) {
        if (a.error_bits & LSR_OVERRUN_ERROR) ++r.overruns;
        if (a.error_bits & LSR_PARITY_ERROR) {
            if (open) ++r.collisions;
            open = true;
            count = 0;
            line = "\r\n";
        } else if (!open) {
            continue;
        }
        snprintf(text, sizeof text, "%02X ", a.byte);
        line += text;
        if (++count == 2) length = 3 + (a.byte & 0x0F);
        if (count >= 2 && count == length) {
            r.complete.push_back(line);
            open = false;
        }
    }
    return r;
}

std::string report(unsigned collisions, unsigned overruns, unsigned overflows) {
    char text[128];
    snprintf(text, sizeof text, "\r\nSeatalk Collisions : %5u\r\nUART Overrun Errors: %5u",
             collisions % 65536, overruns % 65536);
    std::string r = text;
    if (overflows != 0) {
        snprintf(text, sizeof text, "\r\nText Ring Overflows: %5u", overflows);
        r += text;
    }
    return r;
}

}  // namespace

void port_out(uint8_t, uint16_t) {}

uint8_t port_in(uint16_t port) {
    bool waiting = world.next < world.arrivals.size() && world.idle_left == 0;
    if (port == LSR) {
        if (world.next < world.arrivals.size() && world.idle_left > 0) --world.idle_left;
        return waiting
                   ? static_cast<uint8_t>(LSR_IDLE | LSR_DATA_READY | world.arrivals[world.next].error_bits)
                   : LSR_IDLE;
    }
    FUZZ_CHECK(port == RBR && waiting);
    uint8_t byte = world.arrivals[world.next++].byte;
    start_arrival();
    return byte;
}

void console_write_text(const char* text) { world.out += text; }
void stdout_put_byte(uint8_t byte) { world.out += static_cast<char>(byte); }

// The key once all traffic has arrived and been shown.
uint16_t take_key() { return world.next == world.arrivals.size() ? 1 : 0; }

void program_exit(uint8_t status) {
    FUZZ_CHECK(status == 0);
    longjmp(world.ended, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world.arrivals.clear();
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t bits = static_cast<uint8_t>((data[i] & 0x08 ? LSR_OVERRUN_ERROR : 0) |
                                            (data[i] & 0x10 ? LSR_PARITY_ERROR : 0));
        world.arrivals.push_back({static_cast<unsigned>(data[i] & 0x07), bits, data[i + 1]});
    }
    world.next = 0;
    world.out.clear();
    start_arrival();
    memset(&monitor_state, 0, sizeof monitor_state);
    if (setjmp(world.ended) == 0) run_monitor();

    const Reference expected = frame_by_the_rules(world.arrivals);
    const std::string banner = "Quayscope Rev. 1.01\r\n";
    FUZZ_CHECK(world.out.compare(0, banner.size(), banner) == 0);
    unsigned overflows = monitor_state.ring_overflow_count;
    std::string tail = report(expected.collisions, expected.overruns, overflows);
    FUZZ_CHECK(world.out.size() >= banner.size() + tail.size());
    FUZZ_CHECK(world.out.compare(world.out.size() - tail.size(), tail.size(), tail) == 0);

    // The lines between: complete datagrams in arrival order, some of them
    // dropped whole, each drop counted.
    std::string shown = world.out.substr(banner.size(), world.out.size() - banner.size() - tail.size());
    size_t at = 0, shown_count = 0, r = 0;
    while (at < shown.size()) {
        size_t end = shown.find("\r\n", at + 2);
        if (end == std::string::npos) end = shown.size();
        std::string line = shown.substr(at, end - at);
        while (r < expected.complete.size() && expected.complete[r] != line) ++r;
        FUZZ_CHECK(r < expected.complete.size());
        ++r;
        ++shown_count;
        at = end;
    }
    FUZZ_CHECK(expected.complete.size() - shown_count <= overflows);
    return 0;
}
