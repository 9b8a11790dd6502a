// SeaTalk characters as the edges a GPIO line sees: a start bit, 8 data
// bits low bit first, the ninth bit and a stop bit, with the sender's
// rate off by a factor and each edge jittered, for the receiver's tests,
// the fake GPIO chip and make_capture --edges.
#pragma once

#include <stdint.h>

#include <vector>

struct LineEdge {
    int64_t time_ns;
    bool high;  // the line's level after the edge
};

struct EdgeTiming {
    double baud = 4800;     // the sender's real rate
    int64_t jitter_ns = 0;  // each edge moved by up to this, either way
    bool inverted = false;  // the line idles low
    uint64_t seed = 1;      // the jitter's sequence
};

class EdgeStream {
public:
    // The line rests at idle from start_ns.
    EdgeStream(const EdgeTiming& timing, int64_t start_ns);

    // bits: the data byte, the ninth bit as bit 8. stop_high false sends a
    // low stop bit (a framing error), after which the line is idle for one
    // bit time.
    void character(uint16_t bits, bool stop_high = true);

    // The line held at idle for bit_times bit periods.
    void idle(double bit_times);

    // A pulse of width_ns against the level the line holds at time_ns, put
    // among the edges in its place.
    void glitch(int64_t time_ns, int64_t width_ns);

    // The time the next bit would begin.
    int64_t now_ns() const;
    double bit_ns() const { return bit_ns_; }

    const std::vector<LineEdge>& edges() const { return edges_; }
    // The edges so far, handed over; the stream goes on from where it is.
    std::vector<LineEdge> take_edges();

private:
    void level(bool bus_high, unsigned bits);
    int64_t jitter();

    EdgeTiming timing_;
    double bit_ns_;
    int64_t start_ns_;
    double elapsed_bits_ = 0;
    bool bus_high_ = true;
    int64_t last_edge_ns_ = INT64_MIN / 2;
    uint64_t rng_;
    std::vector<LineEdge> edges_;
};
