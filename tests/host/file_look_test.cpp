// What a file looks like from its first bytes: each form quayscope writes
// or reads, told apart.
#include "inputs/file_look.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The bytes are a std::string rather than a C string because captures contain zero bytes.
struct LookCase {
    const char* name;
    std::string bytes;
    FileLook look;
};

// Found by googletest through the argument's type; a failure then names the case instead of
// dumping its raw bytes.
void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class FileLookOf : public testing::TestWithParam<LookCase> {};

// The size is passed along with the pointer, so zero bytes inside a case do not end it early.
TEST_P(FileLookOf, Start) {
    const LookCase& c = GetParam();
    EXPECT_EQ(look_of_file_start(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.look);
}

// The capture entries give their length, since a string built from a bare literal stops at the
// first zero byte. Some literals are split because a hex escape takes every hex digit after it:
// "\x00A" would be one character, not a zero and an A. Several cases share a beginning and differ
// later: hex and decoded output both open with the banner, and the same tag block precedes a STALK
// and an NMEA sentence.
const LookCase look_cases[] = {
    {"capture", std::string("\xFF\x00\x00\x02\x00\x2C\x01\xFF\x00\x10\x01\x00\x5A", 13), FileLook::capture},
    // Its bytes happen to be text but for the marking.
    {"capture_with_an_end_of_file_byte_in_it", std::string("AB\x1A\xFF\x00\x10\x01\x00\x5A", 9),
     FileLook::capture},
    {"capture_of_printable_bytes",
     std::string("\xFF\x00"
                 "A"
                 "\x01"
                 "BC",
                 6),
     FileLook::capture},
    {"linux_saved_output", "Quayscope Rev. 1.01\r\n\r\n00 02 00 2C 01 \r\n10 01 00 5A ", FileLook::hex_lines},
    {"dos_saved_output_with_its_end_byte", "Quayscope Rev. 1.01\r\r\n\r\r\n10 01 00 5A \x1A\xFF\x00",
     FileLook::hex_lines},
    {"dos_saved_output", "Quayscope Rev. 1.01\r\r\n\r\r\n10 01 00 5A \r\r\nSeatalk Collisions :     0\x1A",
     FileLook::hex_lines},
    {"saved_output_with_times", "\r\n(1797627009.800507) 9C A1 13 04 \r\n", FileLook::hex_lines},
    {"edited_lines_without_banner", "00 02 00 2C 01\n10 01 00 5A\n", FileLook::hex_lines},
    {"banner_and_report_only", "Quayscope Rev. 1.01\r\n", FileLook::hex_lines},
    {"decoded",
     "Quayscope Rev. 1.01\r\n\r\n9C A1 13 04          heading 219\xC2\xB0, rudder 4\xC2\xB0 starboard\r\n",
     FileLook::decoded_lines},
    {"stalk", "$STALK,9C,A1,13,04*5E\r\n", FileLook::stalk_sentences},
    {"stalk_with_tag_block", "\\c:1797627009800*4A\\$STALK,9C,A1,13,04*5E\r\n", FileLook::stalk_sentences},
    {"nmea", "$IIHDM,219.0,M*2F\r\n", FileLook::nmea_sentences},
    {"nmea_with_tag_block", "\\c:1797627009800*4A\\$IIHDM,219.0,M*2F\r\n", FileLook::nmea_sentences},
    {"json", "{\"bytes\":\"9C A1 13 04\",\"command\":156}\n", FileLook::json_lines},
    {"empty", "", FileLook::unknown},
    {"other_text", "shopping list\n", FileLook::unknown},
    {"other_binary",
     std::string("\x7F"
                 "ELF\x02\x01\x01\x00",
                 8),
     FileLook::unknown},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, FileLookOf, testing::ValuesIn(look_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
