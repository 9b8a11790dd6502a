// Where one keystroke ends in what a terminal sends.
#include "terminal/keystroke.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct KeystrokeCase {
    // Also the generated test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // A std::string, not a C string, because a key may be a NUL byte: from the literal "\0" the
    // length would come out as 0.
    std::string bytes;
    size_t length;  // 0: wait for more
};

void PrintTo(const KeystrokeCase& c, std::ostream* os) { *os << c.name; }

class KeystrokeTable : public testing::TestWithParam<KeystrokeCase> {};

TEST_P(KeystrokeTable, LengthOfTheFirstKeystroke) {
    const KeystrokeCase& c = GetParam();
    auto bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(keystroke_length(bytes, c.bytes.size()), c.length);
}

// A trailing q is the next key and must stay uncounted: "\x1b[1;5Cq" holds 7 bytes and gives 6. A
// control byte inside a sequence also stays for the next call, hence 3 for ESC [ 1 ETX. The
// runaway case has no final byte in 2 + 14 bytes, yet gives 16 instead of 0.
const KeystrokeCase keystroke_cases[] = {
    {"letter_then_more", "qx", 1},
    {"ctrl_c", "\x03", 1},
    {"nul_is_a_key", std::string(1, '\0'), 1},
    {"lone_escape_waits", "\x1b", 0},
    {"cursor_up", "\x1b[Aq", 3},
    {"cursor_sequence_unfinished", "\x1b[1;5", 0},
    {"ctrl_cursor_right", "\x1b[1;5Cq", 6},
    {"f5_with_parameter", "\x1b[15~q", 5},
    {"f1_ss3", "\x1bOPq", 3},
    {"ss3_unfinished", "\x1bO", 0},
    {"linux_console_f1", "\x1b[[Aq", 4},
    {"alt_letter", "\x1bxq", 2},
    {"alt_cursor_up", "\x1b\x1b[Aq", 4},
    {"sequence_broken_by_control_byte", "\x1b[1\x03", 3},
    {"utf8_two_bytes", "\xc3\xa9q", 2},
    {"utf8_three_bytes_unfinished", "\xe2\x82", 0},
    {"utf8_four_bytes", "\xf0\x9f\x98\x80q", 4},
    {"utf8_broken", "\xc3q", 1},
    {"runaway_sequence_taken_whole", "\x1b[" + std::string(14, '1'), 16},
};

INSTANTIATE_TEST_SUITE_P(Keyboard, KeystrokeTable, testing::ValuesIn(keystroke_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
