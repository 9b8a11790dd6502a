/*
 * Turns characters into timestamped level changes. character() and idle() drive level(), which
 * records an edge only when the bus level changes and then advances a clock counted in bits.
 * take_edges() empties the list, while clock, level and jitter sequence carry on.
 */
#include "edge_stream.h"

#include <algorithm>

EdgeStream::EdgeStream(const EdgeTiming& timing, int64_t start_ns)
    : timing_(timing), bit_ns_(1e9 / timing.baud), start_ns_(start_ns), rng_(timing.seed) {}

// splitmix64, the same on every machine.
int64_t EdgeStream::jitter() {
    if (timing_.jitter_ns == 0) return 0;
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    // A jitter of 3 gives a span of 7, so z % 7 - 3 runs from -3 to 3.
    uint64_t span = 2 * static_cast<uint64_t>(timing_.jitter_ns) + 1;
    return static_cast<int64_t>(z % span) - timing_.jitter_ns;
}

// Converted from the total each time, so rounding to whole nanoseconds does not add up over the
// bits.
int64_t EdgeStream::now_ns() const { return start_ns_ + static_cast<int64_t>(elapsed_bits_ * bit_ns_); }

void EdgeStream::level(bool bus_high, unsigned bits) {
    if (bus_high != bus_high_) {
        int64_t t = now_ns() + jitter();
        // Jitter never puts an edge before the one ahead of it.
        t = std::max(t, last_edge_ns_ + 1);
        last_edge_ns_ = t;
        edges_.push_back({t, bus_high != timing_.inverted});
        bus_high_ = bus_high;
    }
    elapsed_bits_ += bits;
}

void EdgeStream::character(uint16_t bits, bool stop_high) {
    level(false, 1);
    for (unsigned i = 0; i < 9; ++i) level((bits >> i) & 1, 1);
    level(stop_high, 1);
    // After a low stop bit the line comes back to idle for a bit.
    if (!stop_high) level(true, 1);
}

void EdgeStream::idle(double bit_times) {
    level(true, 0);
    elapsed_bits_ += bit_times;
}

void EdgeStream::glitch(int64_t time_ns, int64_t width_ns) {
    auto at = std::lower_bound(edges_.begin(), edges_.end(), time_ns,
                               [](const LineEdge& e, int64_t t) { return e.time_ns < t; });
    bool held = at == edges_.begin() ? !timing_.inverted : std::prev(at)->high;
    at = edges_.insert(at, {time_ns, !held});
    // Inserting can move the storage, so this position comes from the iterator the first insert
    // returned.
    edges_.insert(at + 1, {time_ns + width_ns, held});
}

std::vector<LineEdge> EdgeStream::take_edges() {
    std::vector<LineEdge> taken;
    taken.swap(edges_);
    return taken;
}
