// The framer and the text ring, driven byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor.h"
#include "scripted_platform.h"

namespace {

constexpr uint8_t PE = 0x04;
constexpr uint8_t OE = 0x02;
constexpr uint8_t DR = 0x01;

void receive(const std::vector<Arrival>& arrivals) {
    for (const Arrival& a : arrivals) frame_received_byte(static_cast<uint8_t>(DR | a.error_bits), a.byte);
}

std::string ring_text(uint8_t from, uint8_t to) {
    std::string s;
    for (uint8_t i = from; i != to; ++i) s += static_cast<char>(monitor_state.text_ring[i]);
    return s;
}

struct FramerCase {
    const char* name;
    std::vector<Arrival> arrivals;
    std::string committed;  // text from read_index to commit_index
    std::string open;       // text from commit_index to write_index
    unsigned collisions;
    unsigned overruns;
    uint8_t bytes_left;
};

void PrintTo(const FramerCase& c, std::ostream* os) { *os << c.name; }

class FramerTable : public testing::TestWithParam<FramerCase> {};

TEST_P(FramerTable, RingIndicesAndCounters) {
    reset_world();
    const FramerCase& c = GetParam();
    receive(c.arrivals);
    const MonitorState& s = monitor_state;
    EXPECT_EQ(ring_text(s.read_index, s.commit_index), c.committed);
    EXPECT_EQ(ring_text(s.commit_index, s.write_index), c.open);
    EXPECT_EQ(s.read_index, 0);
    EXPECT_EQ(s.commit_index, c.committed.size());
    EXPECT_EQ(s.write_index, c.committed.size() + c.open.size());
    EXPECT_EQ(s.collision_count, c.collisions);
    EXPECT_EQ(s.overrun_count, c.overruns);
    EXPECT_EQ(s.bytes_left, c.bytes_left);
    EXPECT_EQ(s.ring_overflow_count, 0);
}

const FramerCase framer_cases[] = {
    {"idle_bytes_leave_everything", {{0, 0x12}, {0, 0xFF}, {0, 0x00}}, "", "", 0, 0, 0},
    {"idle_overrun_still_counted", {{OE, 0x12}, {OE, 0x34}}, "", "", 0, 2, 0},
    {"command_byte_opens_a_line", {{PE, 0xA5}}, "", "\r\nA5 ", 0, 0, MARK_ATTRIBUTE},
    {"attribute_sets_the_count", {{PE, 0xA5}, {0, 0x02}}, "", "\r\nA5 02 ", 0, 0, 3},
    {"five_byte_datagram_commits",
     {{PE, 0xA5}, {0, 0x02}, {0, 0x10}, {0, 0x20}, {0, 0x30}},
     "\r\nA5 02 10 20 30 ",
     "",
     0,
     0,
     0},
    {"attribute_00_is_three_bytes", {{PE, 0x65}, {0, 0x00}, {0, 0x02}}, "\r\n65 00 02 ", "", 0, 0, 0},
    {"attribute_high_nibble_ignored",
     {{PE, 0x84}, {0, 0xF2}, {0, 0xAB}, {0, 0xCD}, {0, 0xEF}, {0, 0x01}},
     "\r\n84 F2 AB CD EF ",
     "",
     0,
     0,
     0},
    {"collision_after_two_bytes_drops_their_text",
     {{PE, 0x20}, {0, 0x01}, {0, 0x00}, {0, 0x00}, {PE, 0x84}, {0, 0x06}, {PE, 0x9C}},
     "\r\n20 01 00 00 ",
     "\r\n9C ",
     1,
     0,
     MARK_ATTRIBUTE},
    {"two_command_bytes_one_collision", {{PE, 0x84}, {PE, 0x9C}}, "", "\r\n9C ", 1, 0, MARK_ATTRIBUTE},
    {"parity_and_overrun_together", {{PE | OE, 0x25}}, "", "\r\n25 ", 0, 1, MARK_ATTRIBUTE},
    {"overrun_inside_a_datagram_still_frames",
     {{PE, 0x25}, {0, 0x00}, {OE, 0x07}},
     "\r\n25 00 07 ",
     "",
     0,
     1,
     0},
    {"bytes_after_completion_are_idle",
     {{PE, 0x65}, {0, 0x00}, {0, 0x02}, {0, 0x99}},
     "\r\n65 00 02 ",
     "",
     0,
     0,
     0},
};

INSTANTIATE_TEST_SUITE_P(Framer, FramerTable, testing::ValuesIn(framer_cases),
                         [](const auto& p) { return std::string(p.param.name); });

std::vector<Arrival> datagram_of(uint8_t command, uint8_t attribute) {
    std::vector<Arrival> d{{PE, command}, {0, attribute}};
    for (int i = 0; i < 1 + (attribute & 0x0F); ++i) d.push_back({0, static_cast<uint8_t>(i)});
    return d;
}

std::string drain() {
    std::string out;
    world.stdout_bytes.clear();
    while (show_next_char()) {
    }
    return world.stdout_bytes;
}

TEST(Framer, EighteenByteDatagramIsFiftySixBytesOfText) {
    reset_world();
    receive(datagram_of(0x9F, 0x0F));
    EXPECT_EQ(monitor_state.commit_index, 56);
    EXPECT_EQ(drain(), "\r\n9F 0F 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
}

TEST(Framer, TextCrossingIndex255ContinuesAtZeroInOrder) {
    reset_world();
    monitor_state.write_index = monitor_state.read_index = monitor_state.commit_index = 250;
    receive({{PE, 0xA5}, {0, 0x02}, {0, 0x10}, {0, 0x20}, {0, 0x30}});
    EXPECT_EQ(monitor_state.commit_index, static_cast<uint8_t>(250 + 17));
    EXPECT_EQ(drain(), "\r\nA5 02 10 20 30 ");
}

TEST(Framer, OpenDatagramIsNeverShown) {
    reset_world();
    receive({{PE, 0xA5}, {0, 0x02}, {0, 0x10}});
    EXPECT_NE(monitor_state.write_index, monitor_state.commit_index);
    EXPECT_FALSE(show_next_char());
    EXPECT_EQ(world.stdout_bytes, "");
}

TEST(Framer, CountersWrapAt65536) {
    reset_world();
    receive({{PE, 0x84}});
    for (unsigned i = 0; i < 65535; ++i) receive({{PE | OE, 0x84}});
    EXPECT_EQ(monitor_state.collision_count, 65535);
    EXPECT_EQ(monitor_state.overrun_count, 65535);
    receive({{PE | OE, 0x84}});
    EXPECT_EQ(monitor_state.collision_count, 0);
    EXPECT_EQ(monitor_state.overrun_count, 0);
}

// Nothing shown while datagrams keep coming: the ring fills. 255 bytes may
// wait; the datagram that does not fit is dropped whole and counted once.
TEST(Framer, FullRingDropsTheDatagramWholeNeverShownText) {
    reset_world();
    // Five 5-byte datagrams of 17 bytes each, then 10 of 17: 255 bytes fit.
    for (int i = 0; i < 15; ++i) receive(datagram_of(static_cast<uint8_t>(i), 0x02));
    EXPECT_EQ(monitor_state.commit_index, 255);
    EXPECT_EQ(monitor_state.ring_overflow_count, 0);
    const std::string before = ring_text(0, 255);

    std::vector<Arrival> dropped = datagram_of(0x77, 0x02);
    receive({dropped.begin(), dropped.begin() + 2});
    EXPECT_EQ(monitor_state.ring_overflow_count, 1);
    EXPECT_EQ(monitor_state.write_index, monitor_state.commit_index);
    // Its last bytes are followed but write nothing, and it commits nothing.
    receive({dropped.begin() + 2, dropped.end()});
    EXPECT_EQ(monitor_state.ring_overflow_count, 1);
    EXPECT_EQ(monitor_state.commit_index, 255);
    EXPECT_EQ(monitor_state.bytes_left, 0);
    EXPECT_EQ(monitor_state.collision_count, 0);
    EXPECT_EQ(drain(), before);

    // With room again, the next datagram is shown as usual.
    receive(datagram_of(0x42, 0x00));
    EXPECT_EQ(drain(), "\r\n42 00 00 ");
}

// The ring nearly full, nothing shown, and one more datagram arriving.
struct RingFullCase {
    const char* name;
    std::vector<std::vector<Arrival>> waiting;  // datagrams committed before
    std::vector<Arrival> arriving;
    size_t dropped_at;  // its byte (from 1) that finds no room; 0: it fits
};

void PrintTo(const RingFullCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::vector<Arrival>> datagrams_of(unsigned count, uint8_t attribute) {
    std::vector<std::vector<Arrival>> out;
    for (unsigned i = 0; i < count; ++i) out.push_back(datagram_of(static_cast<uint8_t>(i), attribute));
    return out;
}

class RingFull : public testing::TestWithParam<RingFullCase> {};

// A dropped datagram leaves no trace in the ring, from whichever of its
// bytes found no room: the text already waiting is shown as it was, and
// nothing of the dropped one, not even its first bytes.
TEST_P(RingFull, DropsTheArrivingDatagramWholeAtItsFirstByteWithoutRoom) {
    reset_world();
    const RingFullCase& c = GetParam();
    for (const auto& d : c.waiting) receive(d);
    const uint8_t waiting_end = monitor_state.commit_index;
    const std::string waiting_text = ring_text(0, waiting_end);

    for (size_t i = 0; i < c.arriving.size(); ++i) {
        receive({c.arriving[i]});
        const bool dropped = c.dropped_at != 0 && i + 1 >= c.dropped_at;
        ASSERT_EQ(monitor_state.ring_overflow_count, dropped ? 1 : 0) << "after its byte " << i + 1;
        if (dropped) {
            ASSERT_EQ(monitor_state.write_index, waiting_end) << "after its byte " << i + 1;
        }
    }
    EXPECT_EQ(monitor_state.bytes_left, 0);
    if (c.dropped_at != 0) {
        EXPECT_EQ(monitor_state.commit_index, waiting_end);
        EXPECT_EQ(drain(), waiting_text);
    } else {
        EXPECT_EQ(monitor_state.commit_index, 255) << "the case must fill the ring to its last free slot";
        EXPECT_EQ(drain().substr(0, waiting_text.size()), waiting_text);
    }
}

// Text lengths: 17 bytes for a 5-byte datagram, 56 for an 18-byte one, 32
// for a 10-byte one.
const RingFullCase ring_full_cases[] = {
    {"fills_the_ring_to_its_last_free_slot", datagrams_of(14, 0x02), datagram_of(0x77, 0x02), 0},
    {"command_byte_finds_no_room", datagrams_of(15, 0x02), datagram_of(0x77, 0x02), 1},
    // 238 waiting: the command byte and four more fit, the sixth does not.
    {"drop_in_the_middle_of_a_long_datagram", datagrams_of(14, 0x02), datagram_of(0x9F, 0x0F), 6},
    // 224 waiting: all but the last byte fit; its text would take the one
    // slot that must stay free, and a full ring would read as empty.
    {"last_byte_would_take_the_last_free_slot", datagrams_of(4, 0x0F), datagram_of(0x9A, 0x07), 10},
};

INSTANTIATE_TEST_SUITE_P(Framer, RingFull, testing::ValuesIn(ring_full_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Framer, CommandByteWhileDroppingIsStillACollision) {
    reset_world();
    for (int i = 0; i < 15; ++i) receive(datagram_of(static_cast<uint8_t>(i), 0x02));
    receive({{PE, 0x77}, {0, 0x02}});
    EXPECT_EQ(monitor_state.ring_overflow_count, 1);
    drain();
    receive(datagram_of(0x42, 0x00));
    EXPECT_EQ(monitor_state.collision_count, 1);
    EXPECT_EQ(monitor_state.ring_overflow_count, 1);
    EXPECT_EQ(drain(), "\r\n42 00 00 ");
}

}  // namespace
