// The software receiver on generated edge streams: the characters sent
// come back exactly, whatever the sender's rate error, jitter, glitches
// and polarity; a low stop bit is counted and dropped; the last character
// completes by time.
#include "edge_receiver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "edge_stream.h"
#include "traffic_cases.h"

namespace {

constexpr int64_t START_NS = 5000000000;  // any time base will do
constexpr uint16_t NINTH_BIT = 0x100;
constexpr uint8_t PARITY_ERROR = 0x04;  // LSR's bit, which marks a command byte
constexpr double BIT_NS = 1e9 / 4800;

struct Received {
    std::vector<uint16_t> characters;
    std::vector<bool> overruns;
    uint64_t framing_errors = 0;
};

void drain(EdgeReceiver& receiver, Received& out) {
    while (receiver.has_character()) {
        ReceivedCharacter c = receiver.take_character();
        out.characters.push_back(c.bits);
        out.overruns.push_back(c.overrun);
    }
}

// The stream through a receiver, then time passed to end_ns with no edge.
Received receive(const std::vector<LineEdge>& edges, Polarity polarity, bool rest_high, int64_t end_ns) {
    EdgeReceiver receiver(4800, polarity);
    receiver.start(START_NS, rest_high);
    Received out;
    for (const LineEdge& e : edges) {
        receiver.advance(e.time_ns);
        receiver.edge(e.time_ns, e.high);
        drain(receiver, out);
    }
    receiver.advance(end_ns);
    drain(receiver, out);
    out.framing_errors = receiver.framing_errors();
    return out;
}

// The stream begins with the line at rest, so that the receiver starts.
EdgeStream rested_stream(const EdgeTiming& timing) {
    EdgeStream stream(timing, START_NS);
    stream.idle(EdgeReceiver::REST_BITS + 2);
    return stream;
}

std::vector<uint16_t> characters_of(const TrafficCase& traffic) {
    std::vector<uint16_t> out;
    for (const Arrival& a : traffic.arrivals)
        out.push_back(static_cast<uint16_t>(a.byte | (a.error_bits & PARITY_ERROR ? NINTH_BIT : 0)));
    return out;
}

std::vector<uint16_t> random_characters(uint64_t seed, size_t count) {
    std::vector<uint16_t> out;
    uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out.push_back(static_cast<uint16_t>(x & 0x1FF));
    }
    return out;
}

struct LineCondition {
    const char* name;
    EdgeTiming timing;
    Polarity polarity;
};

std::vector<LineCondition> line_conditions() {
    auto timing = [](double baud, int64_t jitter_ns, bool inverted) {
        EdgeTiming t;
        t.baud = baud;
        t.jitter_ns = jitter_ns;
        t.inverted = inverted;
        return t;
    };
    return {
        {"exact", timing(4800, 0, false), Polarity::normal},
        {"three_percent_fast", timing(4800 * 1.03, 0, false), Polarity::normal},
        {"three_percent_slow", timing(4800 * 0.97, 0, false), Polarity::normal},
        {"jitter_30us", timing(4800, 30000, false), Polarity::normal},
        {"fast_with_jitter_20us", timing(4800 * 1.03, 20000, false), Polarity::normal},
        {"slow_with_jitter_20us", timing(4800 * 0.97, 20000, false), Polarity::normal},
        {"fast_with_jitter_30us", timing(4800 * 1.03, 30000, false), Polarity::normal},
        {"slow_with_jitter_30us", timing(4800 * 0.97, 30000, false), Polarity::normal},
        {"inverted", timing(4800, 0, true), Polarity::inverted},
        {"inverted_found_by_itself", timing(4800, 10000, true), Polarity::automatic},
        {"normal_found_by_itself", timing(4800, 10000, false), Polarity::automatic},
    };
}

class UnderCondition : public testing::TestWithParam<LineCondition> {};

// Every traffic case's bytes, one after the other with the gaps a bus
// has between datagrams, back exactly.
TEST_P(UnderCondition, TrafficCasesComeBackExactly) {
    const LineCondition& condition = GetParam();
    for (const TrafficCase& traffic : capture_cases()) {
        EdgeStream stream = rested_stream(condition.timing);
        std::vector<uint16_t> sent = characters_of(traffic);
        for (uint16_t c : sent) {
            stream.character(c);
            if (c & NINTH_BIT) stream.idle(2);
        }
        Received got = receive(stream.edges(), condition.polarity, !condition.timing.inverted,
                               stream.now_ns() + 1000000);
        EXPECT_EQ(got.characters, sent) << traffic.name;
        EXPECT_EQ(got.framing_errors, 0u) << traffic.name;
    }
}

// Characters back to back, as a fully loaded bus carries them.
TEST_P(UnderCondition, RandomCharactersBackToBackComeBackExactly) {
    const LineCondition& condition = GetParam();
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        EdgeTiming timing = condition.timing;
        timing.seed = seed;
        EdgeStream stream = rested_stream(timing);
        std::vector<uint16_t> sent = random_characters(seed, 200);
        for (uint16_t c : sent) stream.character(c);
        Received got =
            receive(stream.edges(), condition.polarity, !timing.inverted, stream.now_ns() + 1000000);
        ASSERT_EQ(got.characters, sent) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeReceiver, UnderCondition, testing::ValuesIn(line_conditions()),
                         [](const testing::TestParamInfo<LineCondition>& param_info) {
                             return param_info.param.name;
                         });

// Spikes shorter than a quarter bit, in the middle of bits and on the
// idle line, change nothing.
TEST(EdgeReceiver, GlitchesAreIgnored) {
    EdgeStream stream = rested_stream(EdgeTiming{});
    std::vector<uint16_t> sent = {0x184, 0x055, 0x0AA, 0x1FF, 0x000};
    std::vector<int64_t> starts;
    for (uint16_t c : sent) {
        starts.push_back(stream.now_ns());
        stream.character(c);
        stream.idle(3);
    }
    const int64_t width = static_cast<int64_t>(BIT_NS / 4) - 1000;
    for (int64_t start : starts)
        for (double bit : {0.5, 2.3, 5.5, 9.5, 10.5, 12.5})
            stream.glitch(start + static_cast<int64_t>(bit * BIT_NS), width);
    Received got = receive(stream.edges(), Polarity::normal, true, stream.now_ns() + 1000000);
    EXPECT_EQ(got.characters, sent);
    EXPECT_EQ(got.framing_errors, 0u);
}

// A low stop bit: that character is counted and not passed on, the ones
// around it are.
TEST(EdgeReceiver, LowStopBitIsCountedAndDropped) {
    EdgeStream stream = rested_stream(EdgeTiming{});
    stream.character(0x120);
    stream.character(0x001, false);
    stream.idle(2);
    stream.character(0x02C);
    stream.character(0x040, false);
    stream.idle(EdgeReceiver::REST_BITS);
    stream.character(0x184);
    Received got = receive(stream.edges(), Polarity::normal, true, stream.now_ns() + 1000000);
    EXPECT_EQ(got.characters, (std::vector<uint16_t>{0x120, 0x02C, 0x184}));
    EXPECT_EQ(got.framing_errors, 2u);
}

// After a long quiet spell the next datagram reads as the first did; the
// last character of each, ending on high bits, is complete once the
// deadline passes, before the next edge, and not before its stop bit.
TEST(EdgeReceiver, LastCharacterCompletesByTimeAtItsStopBit) {
    EdgeStream stream = rested_stream(EdgeTiming{});
    const std::vector<uint16_t> datagram = {0x100, 0x002, 0x000, 0x0FF, 0x0FE};
    EdgeReceiver receiver(4800, Polarity::normal);
    receiver.start(START_NS, true);
    for (int64_t quiet_s : {0, 3600}) {
        stream.idle(quiet_s * 4800.0);
        int64_t first_start = stream.now_ns();
        for (uint16_t c : datagram) stream.character(c);
        int64_t stop_end = stream.now_ns();
        Received got;
        for (const LineEdge& e : stream.take_edges()) {
            if (e.time_ns < first_start) continue;
            receiver.advance(e.time_ns);
            receiver.edge(e.time_ns, e.high);
        }
        drain(receiver, got);
        ASSERT_EQ(got.characters.size(), datagram.size() - 1) << "the last one waits for time";
        // Each deadline is met by a call at that time; the character comes
        // at the last of them.
        int64_t completed = 0;
        while (!receiver.has_character()) {
            completed = receiver.deadline_ns();
            ASSERT_LE(completed, stop_end);
            receiver.advance(completed - 1);
            ASSERT_FALSE(receiver.has_character());
            receiver.advance(completed);
        }
        EXPECT_GE(completed, stop_end - static_cast<int64_t>(BIT_NS));
        drain(receiver, got);
        EXPECT_EQ(got.characters, datagram) << "after " << quiet_s << " s";
    }
}

// A stream cut off in the middle of a character gives nothing for it.
TEST(EdgeReceiver, CharacterCutOffByTheEndOfInputIsNotPassedOn) {
    EdgeStream stream = rested_stream(EdgeTiming{});
    stream.character(0x1A5);
    int64_t second = stream.now_ns();
    stream.character(0x000);
    Received got = receive(stream.edges(), Polarity::normal, true, second + static_cast<int64_t>(6 * BIT_NS));
    EXPECT_EQ(got.characters, (std::vector<uint16_t>{0x1A5}));
}

// Nothing is taken until the line has rested: a frame under way when
// listening began is not read from its middle.
TEST(EdgeReceiver, WaitsForTheLineToRestBeforeTheFirstCharacter) {
    EdgeTiming timing;
    EdgeStream stream(timing, START_NS);
    stream.character(0x0F0);
    stream.character(0x0F0);
    stream.idle(EdgeReceiver::REST_BITS + 1);
    stream.character(0x155);
    // Listening began in the middle of the first character's data bits.
    std::vector<LineEdge> edges;
    for (const LineEdge& e : stream.edges())
        if (e.time_ns > START_NS + static_cast<int64_t>(5.5 * BIT_NS)) edges.push_back(e);
    Received got = receive(edges, Polarity::normal, true, stream.now_ns() + 1000000);
    EXPECT_EQ(got.characters, (std::vector<uint16_t>{0x155}));
}

// Lost edges: the character under way is given up, the line hunted for
// rest, and the first character after that shows the loss, once.
TEST(EdgeReceiver, LostEdgesShowOnTheNextCharacterOnly) {
    EdgeStream stream = rested_stream(EdgeTiming{});
    stream.character(0x111);
    stream.idle(2);
    size_t before_loss = stream.edges().size();
    stream.character(0x0F3);
    stream.idle(EdgeReceiver::REST_BITS + 1);
    stream.character(0x122);
    stream.character(0x033);
    const std::vector<LineEdge> all = stream.edges();

    EdgeReceiver receiver(4800, Polarity::normal);
    receiver.start(START_NS, true);
    Received got;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i == before_loss + 1 || i == before_loss + 2) continue;  // two edges of 0xF3 lost
        if (i == before_loss + 3) receiver.lost_edges();
        receiver.advance(all[i].time_ns);
        receiver.edge(all[i].time_ns, all[i].high);
    }
    receiver.advance(stream.now_ns() + 1000000);
    drain(receiver, got);
    EXPECT_EQ(got.characters, (std::vector<uint16_t>{0x111, 0x122, 0x033}));
    EXPECT_EQ(got.overruns, (std::vector<bool>{false, true, false}));
}

// Automatic polarity says what it found, once.
TEST(EdgeReceiver, AutomaticPolarityTellsWhatItFound) {
    for (bool inverted : {false, true}) {
        EdgeTiming timing;
        timing.inverted = inverted;
        EdgeStream stream = rested_stream(timing);
        stream.character(0x1C3);
        EdgeReceiver receiver(4800, Polarity::automatic);
        receiver.start(START_NS, !inverted);
        bool idle_high = false;
        EXPECT_FALSE(receiver.take_polarity_found(&idle_high));
        for (const LineEdge& e : stream.edges()) receiver.edge(e.time_ns, e.high);
        receiver.advance(stream.now_ns() + 1000000);
        ASSERT_TRUE(receiver.take_polarity_found(&idle_high));
        EXPECT_EQ(idle_high, !inverted);
        EXPECT_FALSE(receiver.take_polarity_found(&idle_high));
        ASSERT_TRUE(receiver.has_character());
        EXPECT_EQ(receiver.take_character().bits, 0x1C3);
    }
}

}  // namespace
