// The software receiver on any edge stream: no crash, characters only
// from whole frames (a frame's stop bit is sampled at least five and a
// half of its learnt bit times after its start edge, and the next frame
// starts after it), and a deadline that always lies ahead of the last advance, so that
// a caller waiting for it never spins.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "edge_receiver.h"
#include "fuzz_check.h"

namespace {

constexpr uint32_t BAUD = 4800;
constexpr int64_t HALF_BIT_NS = 1000000000 / (2 * BAUD);

// Each step: two bytes of time since the last (in microseconds, up to a
// quarter of a second, or back when the flag says the clock was set),
// then a flag byte.
constexpr size_t STEP_SIZE = 3;
constexpr uint8_t FLAG_HIGH = 0x01;
constexpr uint8_t FLAG_LOST = 0x02;
constexpr uint8_t FLAG_ADVANCE = 0x04;  // time passes, no edge
constexpr uint8_t FLAG_CLOCK_BACK = 0x08;
constexpr uint8_t FLAG_FINE = 0x10;  // the time in nanoseconds instead

Polarity polarity_of(uint8_t byte) {
    switch (byte % 3) {
        case 0:
            return Polarity::automatic;
        case 1:
            return Polarity::normal;
        default:
            return Polarity::inverted;
    }
}

struct Checker {
    uint64_t edges = 0;
    uint64_t characters = 0;
    bool have_last = false;
    int64_t last_time = 0;

    void take(EdgeReceiver& receiver) {
        while (receiver.has_character()) {
            ReceivedCharacter c = receiver.take_character();
            FUZZ_CHECK(c.bits < 0x200);
            // The learnt bit time stays within 6 % of the nominal one.
            if (have_last) FUZZ_CHECK(c.time_ns - last_time >= 11 * HALF_BIT_NS * 94 / 100 - 1);
            have_last = true;
            last_time = c.time_ns;
            ++characters;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    EdgeReceiver receiver(BAUD, polarity_of(data[0]));
    int64_t t = int64_t{1} << 40;
    receiver.start(t, data[0] & 0x80);
    Checker check;
    for (size_t i = 1; i + STEP_SIZE <= size; i += STEP_SIZE) {
        uint16_t amount;
        memcpy(&amount, data + i, sizeof amount);
        uint8_t flags = data[i + 2];
        int64_t step = flags & FLAG_FINE ? amount : static_cast<int64_t>(amount) * 4000;
        if (flags & FLAG_CLOCK_BACK) {
            t -= step;
            // Characters before and after a clock set back are not comparable.
            check.have_last = false;
        } else {
            t += step;
        }
        if (flags & FLAG_LOST) receiver.lost_edges();
        if (flags & FLAG_ADVANCE) {
            receiver.advance(t);
            FUZZ_CHECK(receiver.deadline_ns() > t);
        } else {
            receiver.edge(t, flags & FLAG_HIGH);
            ++check.edges;
        }
        check.take(receiver);
        // What completes as the clock goes back began before it.
        if (flags & FLAG_CLOCK_BACK) check.have_last = false;
    }
    receiver.advance(t + 1000000000);
    check.take(receiver);
    // Every frame, whole or broken, begins with an edge of its own.
    FUZZ_CHECK(check.characters + receiver.framing_errors() <= check.edges);
    return 0;
}
