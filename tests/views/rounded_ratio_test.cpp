// a × b / c rounded, where the product does not fit in 64 bits: the load
// and rate figures of --watch and --stats on 32-bit ARM as on amd64.
#include "rounded_ratio.h"

#include <gtest/gtest.h>

namespace {

struct RatioCase {
    const char* name;
    uint64_t a, b, c;
    uint64_t expected;
};

class RoundedRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(RoundedRatio, IsTheNearestIntegerHalvesUp) {
    const RatioCase& r = GetParam();
    EXPECT_EQ(rounded_ratio(r.a, r.b, r.c), r.expected);
}

constexpr uint64_t MAX = ~uint64_t{0};

const RatioCase ratio_cases[] = {
    {"exact", 6, 7, 3, 14},
    {"a_half_rounds_up", 1, 1, 2, 1},
    {"below_a_half_rounds_down", 1, 1, 3, 0},
    {"above_a_half_rounds_up", 2, 1, 3, 1},
    {"zero", 0, 12345, 7, 0},
    // 2^63 × 4 = 2^65, over 8: 2^62.
    {"product_past_64_bits", uint64_t{1} << 63, 4, 8, uint64_t{1} << 62},
    // (2^64 - 1)^2 / (2^64 - 1) = 2^64 - 1.
    {"largest_operands", MAX, MAX, MAX, MAX},
    // 10^13 × 6875000 / (3 × 10^10) = 2291666666.67 (the product is 6.9 × 10^19).
    {"a_long_run_s_load", 10000000000000u, 6875000, 30000000000u, 2291666667u},
    // (2^64 - 1) × 3 / 2 = 27670116110564327422.5, rounded up
    // 27670116110564327423 = 2^64 + 2^63 - 1: its low 64 bits are kept.
    {"quotient_past_64_bits_keeps_its_low_bits", MAX, 3, 2, (uint64_t{1} << 63) - 1},
};

INSTANTIATE_TEST_SUITE_P(Wide, RoundedRatio, testing::ValuesIn(ratio_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
