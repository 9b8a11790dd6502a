// The decoded view's words beyond what each kind's table case shows: the
// metric figure of every word the bus can send, the numbers no kind gives
// yet, labels of every length and many of them, and a
// decoding too long for the line.
#include "decoded_view.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include "datagram_kinds.h"
#include "view_text.h"

namespace {

std::string meaning_of(const Decoding& decoding) {
    ViewText out;
    write_meaning(decoding, out);
    EXPECT_EQ(strlen(out.text), out.length);
    return out.text;
}

std::string meaning_of(const Datagram& datagram) {
    ViewText out;
    write_meaning(datagram, out);
    return out.text;
}

Datagram datagram_of(std::initializer_list<uint8_t> bytes) {
    Datagram d{};
    for (uint8_t b : bytes) d.bytes[d.length++] = b;
    return d;
}

// "12.34" from hundredths.
std::string hundredths_text(uint64_t hundredths) {
    char text[32];
    snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
             static_cast<unsigned long long>(hundredths % 100));
    return text;
}

std::string metric_of(const std::string& words) {
    const size_t open = words.find(" (");
    const size_t close = words.find(' ', open + 2);
    return words.substr(open + 2, close - open - 2);
}

// Every word of the depth and the speeds through the water, in tenths and
// in hundredths: the metric figure is the exact one rounded half up
// (0.3048 m a foot; a knot 1852 m an hour, so 4.5 kn is 2.315 m/s, 2.32).
TEST(DecodedMetric, EveryWordRoundsTheExactFigure) {
    for (uint32_t word = 0; word <= 0xFFFF; ++word) {
        const uint8_t low = word & 0xFF, high = word >> 8;
        // Tenths of a foot: 3.048 cm each.
        ASSERT_EQ(metric_of(meaning_of(datagram_of({0x00, 0x02, 0x00, low, high}))),
                  hundredths_text((word * 3048ull + 500) / 1000))
            << word;
        // Tenths of a knot: 1852 / 360 cm a second each.
        ASSERT_EQ(metric_of(meaning_of(datagram_of({0x20, 0x01, low, high}))),
                  hundredths_text((word * 1852ull + 180) / 360))
            << word;
        // Hundredths of a knot.
        ASSERT_EQ(metric_of(meaning_of(datagram_of({0x26, 0x04, low, high, 0, 0, 0x40}))),
                  hundredths_text((word * 1852ull + 1800) / 3600))
            << word;
    }
}

Field number_field(const char* label, Decimal value, Unit unit, Sides sides = Sides::none) {
    Field f{};
    f.key = "value";
    f.label = label;
    f.label_length = static_cast<uint8_t>(strlen(label));
    f.type = FieldType::number;
    f.unit = unit;
    f.words = Words::labelled;
    f.sides = sides;
    f.number = value;
    return f;
}

Decoding decoding_of(std::initializer_list<Field> fields) {
    Decoding d{};
    d.kind = &DATAGRAM_KINDS[0];
    for (const Field& f : fields) d.fields[d.field_count++] = f;
    return d;
}

struct NumberCase {
    Field field;
    const char* words;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.words; }

class DecodedNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(DecodedNumber, ReadsAsWritten) {
    EXPECT_EQ(meaning_of(decoding_of({GetParam().field})), GetParam().words);
}

// Numbers that no kind gives today: below zero, many places, the widest.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DecodedNumber,
    testing::Values(
        // Rounded half away from zero; a figure that rounds to 0 has no sign.
        NumberCase{number_field("speed", Decimal{-45, 1}, Unit::knots), "speed -4.5 kn (-2.32 m/s)"},
        NumberCase{number_field("depth", Decimal{-1, 2}, Unit::feet), "depth -0.01 ft (0.00 m)"},
        NumberCase{number_field("speed", Decimal{-1, 2}, Unit::knots), "speed -0.01 kn (-0.01 m/s)"},
        NumberCase{number_field("depth", Decimal{-7, 1}, Unit::feet), "depth -0.7 ft (-0.21 m)"},
        // Whole feet and thousandths of a knot are worked out the long way.
        NumberCase{number_field("depth", Decimal{100, 0}, Unit::feet), "depth 100 ft (30.48 m)"},
        NumberCase{number_field("speed", Decimal{4500, 3}, Unit::knots), "speed 4.500 kn (2.32 m/s)"},
        // Past what 32 bits hold when scaled.
        NumberCase{number_field("depth", Decimal{10000000, 1}, Unit::feet),
                   "depth 1000000.0 ft (304800.00 m)"},
        NumberCase{number_field("speed", Decimal{10000000, 1}, Unit::knots),
                   "speed 1000000.0 kn (514444.44 m/s)"},
        NumberCase{number_field("x", Decimal{-2147483647 - 1, 0}, Unit::none), "x -2147483648"},
        NumberCase{number_field("x", Decimal{1234567890, 9}, Unit::none), "x 1.234567890"},
        NumberCase{number_field("x", Decimal{5, 12}, Unit::none), "x 0.000000000005"},
        NumberCase{number_field("x", Decimal{-3, 4}, Unit::degrees), "x -0.0003°"},
        NumberCase{number_field("angle", Decimal{2705, 1}, Unit::degrees, Sides::from_bow),
                   "angle 270.5° (89.5° port)"},
        NumberCase{number_field("angle", Decimal{27050, 2}, Unit::degrees, Sides::from_bow),
                   "angle 270.50° (89.50° port)"},
        NumberCase{number_field("angle", Decimal{3600, 1}, Unit::degrees, Sides::from_bow), "angle 360.0°"},
        NumberCase{number_field("rudder", Decimal{-12345, 3}, Unit::degrees, Sides::port_starboard),
                   "rudder 12.345° port"}));

// Each label goes in whole, whatever its length, and many labels one after
// another.
TEST(DecodedLabels, EveryLengthAndMany) {
    static char labels[100][50];
    for (unsigned i = 0; i < 100; ++i) {
        const unsigned length = 1 + i % 48;
        for (unsigned k = 0; k < length; ++k) labels[i][k] = static_cast<char>('a' + (i + k) % 26);
        labels[i][length] = '\0';
    }
    for (unsigned round = 0; round < 3; ++round) {
        for (unsigned i = 0; i < 100; ++i) {
            const Field f = number_field(labels[i], Decimal{static_cast<int32_t>(i), 0}, Unit::none);
            ASSERT_EQ(meaning_of(decoding_of({f, f})), std::string(labels[i]) + " " + std::to_string(i) +
                                                           ", " + labels[i] + " " + std::to_string(i))
                << i;
        }
    }
}

Field text_field(const char* label, const char* text) {
    Field f{};
    f.key = "value";
    f.label = label;
    f.label_length = static_cast<uint8_t>(strlen(label));
    f.type = FieldType::text;
    f.words = Words::labelled;
    snprintf(f.text, sizeof f.text, "%s", text);
    return f;
}

// A text ends at its NUL whatever the bytes after it hold, or fills its
// record with none.
TEST(DecodedText, EndsAtItsNulOrFillsTheRecord) {
    for (unsigned length : {0u, 1u, 7u, 8u, 15u, 16u, 39u, 40u}) {
        Field f = text_field("mode", "");
        memset(f.text, 'z', sizeof f.text);
        memset(f.text, 'a', length);
        if (length < sizeof f.text) f.text[length] = '\0';
        Field after = text_field("next", "y");
        EXPECT_EQ(meaning_of(decoding_of({f, after})), "mode " + std::string(length, 'a') + ", next y")
            << length;
    }
}

// The most fields a decoding holds, each long: the line stays within its
// text and ends after a whole field, not within one.
TEST(DecodedLine, TooLongEndsAfterAWholeField) {
    static const char label[] = "a label longer than those of any kind today";
    const std::string text(FIELD_TEXT_CAPACITY - 1, 'x');
    Decoding decoding{};
    decoding.kind = &DATAGRAM_KINDS[0];
    std::string all;
    while (decoding.field_count < DECODING_MAX_FIELDS) {
        decoding.fields[decoding.field_count++] = text_field(label, text.c_str());
        all += (all.empty() ? "" : ", ") + std::string(label) + " " + text;
    }
    const std::string one = std::string(label) + " " + text;
    ViewText out;
    write_meaning(decoding, out);
    ASSERT_LT(out.length, VIEW_TEXT_CAPACITY);
    ASSERT_EQ(strlen(out.text), out.length);
    const std::string words = out.text;
    EXPECT_GT(words.size(), VIEW_TEXT_CAPACITY / 2);
    EXPECT_EQ(all.compare(0, words.size(), words), 0);
    EXPECT_EQ((words.size() + 2) % (one.size() + 2), 0u) << words;
}

}  // namespace
