#include "rounded_ratio.h"

namespace {

struct Wide {
    uint64_t high;
    uint64_t low;
};

// 64 × 64 bits from 32-bit halves: 32-bit ARM has no 128-bit integer type.
Wide multiply(uint64_t a, uint64_t b) {
    const uint64_t half = 0xFFFFFFFFu;
    uint64_t low_low = (a & half) * (b & half);
    uint64_t high_low = (a >> 32) * (b & half);
    uint64_t low_high = (a & half) * (b >> 32);
    uint64_t high_high = (a >> 32) * (b >> 32);
    uint64_t middle = (low_low >> 32) + (high_low & half) + low_high;
    return {high_high + (high_low >> 32) + (middle >> 32), (middle << 32) | (low_low & half)};
}

}  // namespace

uint64_t rounded_ratio(uint64_t a, uint64_t b, uint64_t c) {
    Wide n = multiply(a, b);
    // Long division, a bit at a time; the remainder stays below c, though
    // shifting it may carry past 64 bits for a moment.
    uint64_t quotient = 0;
    uint64_t remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
        bool carried = (remainder >> 63) != 0;
        uint64_t next = bit >= 64 ? n.high >> (bit - 64) : n.low >> bit;
        remainder = (remainder << 1) | (next & 1);
        quotient <<= 1;
        if (carried || remainder >= c) {
            remainder -= c;
            quotient |= 1;
        }
    }
    return quotient + (remainder >= c - remainder ? 1 : 0);
}
