// The shared number and text formatters, checked and unchecked: the same
// digits either way, and a full text cut rather than written past.
#include "view_text.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>

namespace {

// Runs the checked formatter. The string is built from text and length, so only the counted
// characters are compared and the NUL plays no part here.
std::string decimal_text(Decimal value) {
    ViewText out;
    clear(out);
    append_decimal(out, value);
    return std::string(out.text, out.length);
}

// The unchecked writer gets a bare array and returns the end of what it wrote, so start and end
// together make the string.
std::string put_decimal_text(Decimal value) {
    char text[DECIMAL_TEXT_MAX];
    return std::string(text, unchecked::put_decimal(text, value));
}

// The value is mantissa / 10^places, so {1234, 2} reads 12.34.
struct DecimalCase {
    int32_t mantissa;
    uint8_t places;
    const char* text;
};

// Places are part of the value, so trailing zeros stay: {46920, 3} gives 46.920. The sign must
// survive a whole part of 0, as in {-5, 1}, and INT32_MIN has a magnitude that int32_t cannot
// hold.
TEST(ViewText, DecimalsExactlyAsGiven) {
    const DecimalCase cases[] = {
        {0, 0, "0"},
        {0, 2, "0.00"},
        {7, 0, "7"},
        {44, 1, "4.4"},
        {-5, 1, "-0.5"},
        {-300, 1, "-30.0"},
        {65535, 1, "6553.5"},
        {1234, 2, "12.34"},
        {5, 3, "0.005"},
        {46920, 3, "46.920"},
        {99, 0, "99"},
        {100, 0, "100"},
        {123456789, 4, "12345.6789"},
        {1, 9, "0.000000001"},
        {INT32_MAX, 0, "2147483647"},
        {INT32_MIN, 0, "-2147483648"},
        {INT32_MIN, 9, "-2.147483648"},
        {INT32_MAX, 1, "214748364.7"},
        // More places than any kind gives, out of line.
        {-12, 11, "-0.00000000012"},
        {0, 10, "0.0000000000"},
        {INT32_MIN, 19, "-0.0000000002147483648"},
    };
    for (const DecimalCase& c : cases) {
        const Decimal value{c.mantissa, c.places};
        // A uint8_t would be streamed as a character, hence the conversion to unsigned.
        EXPECT_EQ(decimal_text(value), c.text) << c.mantissa << " / 10^" << unsigned(c.places);
        EXPECT_EQ(put_decimal_text(value), c.text) << c.mantissa << " / 10^" << unsigned(c.places);
    }
    // Places whose power of ten passes 64 bits: within the room, no division.
    for (uint8_t places : {20, 24, 64, 255}) {
        // 2^64 is about 1.8 * 10^19, so 20 is the first count of places whose power of ten does
        // not fit. Only the start, the last digit and the length are fixed here, not the number of
        // zeros.
        const std::string text = put_decimal_text(Decimal{-5, places});
        EXPECT_EQ(text.substr(0, 3), "-0.") << unsigned(places);
        EXPECT_LE(text.size(), DECIMAL_TEXT_MAX) << unsigned(places);
        EXPECT_EQ(text.back(), '5') << unsigned(places);
        EXPECT_EQ(decimal_text(Decimal{-5, places}), text) << unsigned(places);
    }
}

// min_digits pads with leading zeros and never cuts: {7, 3} gives 007, while {123, 2} stays 123.
struct UnsignedCase {
    uint64_t value;
    unsigned min_digits;
    const char* text;
};

// Pairs such as 99 and 100 sit on either side of a change in digit count, and 4294967295 and
// 4294967296 on either side of the 32-bit limit. Zero keeps one digit even when min_digits is 0.
TEST(ViewText, UnsignedAtEveryWidth) {
    const UnsignedCase cases[] = {
        {0, 1, "0"},
        {0, 0, "0"},
        {9, 1, "9"},
        {10, 1, "10"},
        {99, 1, "99"},
        {100, 1, "100"},
        {999, 1, "999"},
        {1000, 1, "1000"},
        {99999, 1, "99999"},
        {100000, 1, "100000"},
        {999999999, 1, "999999999"},
        {1000000000, 1, "1000000000"},
        {4294967295u, 1, "4294967295"},
        {4294967296u, 1, "4294967296"},
        {18446744073709551615u, 1, "18446744073709551615"},
        {7, 3, "007"},
        {42, 6, "000042"},
        {5, 10, "0000000005"},
        {5, 12, "000000000005"},
        {123, 2, "123"},
    };
    for (const UnsignedCase& c : cases) {
        ViewText out;
        clear(out);
        append_unsigned(out, c.value, c.min_digits);
        EXPECT_EQ(std::string(out.text, out.length), c.text) << c.value << ", " << c.min_digits;
        // The comparison above goes by length, so the terminator needs a check of its own.
        EXPECT_EQ(out.text[out.length], '\0');
        // put_unsigned is given 32 bits and no minimum width. Without this guard 4294967296 would
        // be cast to 0, and the padded cases would miss their zeros.
        if (c.value <= UINT32_MAX && c.min_digits <= 1) {
            char text[UNSIGNED_TEXT_MAX];
            EXPECT_EQ(std::string(text, unchecked::put_unsigned(text, static_cast<uint32_t>(c.value))),
                      c.text);
        }
    }
}

// One value with the expected text of two writers; count matters to put_padded only. Both widths
// are minimums, so 100 comes out whole from put_two_digits.
struct PaddedCase {
    uint32_t value;
    unsigned count;
    const char* padded;      // put_padded(value, count)
    const char* two_digits;  // put_two_digits(value)
};

TEST(ViewText, PaddedAndTwoDigits) {
    const PaddedCase cases[] = {
        {0, 1, "0", "00"},          {7, 2, "07", "07"},
        {7, 3, "007", "07"},        {59, 2, "59", "59"},
        {99, 3, "099", "99"},       {100, 2, "100", "100"},
        {999, 3, "999", "999"},     {1000, 3, "1000", "1000"},
        {42, 9, "000000042", "42"}, {4294967295u, 9, "4294967295", "4294967295"},
    };
    for (const PaddedCase& c : cases) {
        char text[UNSIGNED_TEXT_MAX];
        // Each result is copied into a string before the next writer reuses the array.
        EXPECT_EQ(std::string(text, unchecked::put_padded(text, c.value, c.count)), c.padded) << c.value;
        EXPECT_EQ(std::string(text, unchecked::put_two_digits(text, c.value)), c.two_digits) << c.value;
    }
}

TEST(ViewText, HexWithoutLeadingZeros) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0x0"},
        {0x4, "0x4"},
        {0x38, "0x38"},
        {0xF1, "0xF1"},
        {0x10000000, "0x10000000"},
        {0xFFFFFFFF, "0xFFFFFFFF"},
    };
    for (const auto& [value, text] : cases) {
        char put[HEX_TEXT_MAX];
        EXPECT_EQ(std::string(put, unchecked::put_hex(put, value)), text);
        ViewText out;
        clear(out);
        append_hex(out, value);
        EXPECT_EQ(std::string(out.text, out.length), text);
    }
}

// What each writer may write past the end it returns is the header's
// UNCHECKED_SCRATCH, and no more; its text and scratch stay within its room.
TEST(ViewText, ScratchPastTheEndIsBounded) {
    // Has to exceed the room being tested, or a write beyond that room could not be seen.
    constexpr unsigned SIZE = 64;
    const auto check = [&](const char* what, unsigned room, auto write) {
        char text[SIZE];
        // The fill character occurs in none of the texts, so a byte that is no longer '#' was
        // written. Scanning back from the end finds the last such byte: if 42 returns text + 2 but
        // four bytes changed, touched is 4 and two of them are scratch.
        memset(text, '#', sizeof text);
        const char* const end = write(text);
        unsigned touched = SIZE;
        while (touched > 0 && text[touched - 1] == '#') --touched;
        // The first limit moves with the returned end; the second is the fixed size a caller
        // reserves, whatever the value.
        EXPECT_LE(touched, static_cast<unsigned>(end - text) + UNCHECKED_SCRATCH) << what;
        EXPECT_LE(touched, room) << what;
    };
    for (uint32_t v : {0u, 7u, 42u, 999u, 1000u, 65535u, 4294967295u}) {
        check("unsigned", UNSIGNED_TEXT_MAX, [&](char* p) { return unchecked::put_unsigned(p, v); });
        check("two digits", UNSIGNED_TEXT_MAX, [&](char* p) { return unchecked::put_two_digits(p, v); });
        check("padded", UNSIGNED_TEXT_MAX, [&](char* p) { return unchecked::put_padded(p, v, 3); });
        check("hex", HEX_TEXT_MAX, [&](char* p) { return unchecked::put_hex(p, v); });
        for (uint8_t places : {0, 1, 2, 3, 9, 12}) {
            // Halving keeps the largest value within int32_t: 4294967295 / 2 is 2147483647, which
            // can be negated without overflow. The minus sign adds a character to the text.
            const Decimal d{-static_cast<int32_t>(v / 2), places};
            check("decimal", DECIMAL_TEXT_MAX, [&](char* p) { return unchecked::put_decimal(p, d); });
        }
    }
    Datagram datagram{};
    for (uint8_t length = 3; length <= DATAGRAM_MAX_LENGTH; ++length) {
        datagram.length = length;
        check("hex text", DATAGRAM_HEX_ROOM,
              [&](char* p) { return unchecked::put_datagram_hex(p, datagram); });
    }
}

// A text with `left` bytes of room before its NUL.
ViewText nearly_full(unsigned left) {
    // One byte is kept for the NUL. left may be at most VIEW_TEXT_CAPACITY - 1, or the unsigned
    // filler size wraps round.
    ViewText out;
    clear(out);
    const std::string filler(VIEW_TEXT_CAPACITY - 1 - left, 'x');
    append_bytes(out, filler.data(), filler.size());
    return out;
}

// Returns what was appended after the filler, so left must be the number nearly_full was given.
std::string tail(const ViewText& out, unsigned left) {
    return std::string(out.text + VIEW_TEXT_CAPACITY - 1 - left, out.text + out.length);
}

// The cut falls at any character, not at a whole number or byte: 1234567890 with 3 left gives 123.
// The nine characters of -1234.567 just fit in 9, and the hex text with 12 left ends in a space.
TEST(ViewText, FullTextIsCutNotOverrun) {
    for (unsigned left : {0u, 1u, 3u, 9u, 11u, 12u}) {
        ViewText u = nearly_full(left);
        append_unsigned(u, 1234567890);
        EXPECT_EQ(tail(u, left), std::string("1234567890").substr(0, left)) << left;
        ViewText d = nearly_full(left);
        append_decimal(d, Decimal{-1234567, 3});
        EXPECT_EQ(tail(d, left), std::string("-1234.567").substr(0, left)) << left;
        ViewText h = nearly_full(left);
        Datagram datagram{{0x00, 0x02, 0x00, 0x2C, 0x01}, 5, 0};
        append_datagram_hex(h, datagram);
        EXPECT_EQ(tail(h, left), std::string("00 02 00 2C 01").substr(0, left)) << left;
        for (const ViewText* t : {&u, &d, &h}) {
            EXPECT_LE(t->length, VIEW_TEXT_CAPACITY - 1);
            EXPECT_EQ(t->text[t->length], '\0');
        }
    }
}

// put_short takes up to 32 bytes, put_bytes any length: exactly those bytes.
TEST(ViewText, ShortCopiesOfEveryLength) {
    const char source[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";
    // At most 48 bytes are copied into 56, so at least 8 fill characters remain to reveal an
    // overrun. source must be at least as long as the largest length.
    for (unsigned length = 0; length <= 48; ++length) {
        const std::string expected = std::string(source, length) + std::string(56 - length, '#');
        char text[56];
        if (length <= 32) {
            memset(text, '#', sizeof text);
            EXPECT_EQ(unchecked::put_short(text, source, length), text + length);
            // The whole array is compared, so unlike the number writers these may leave no scratch
            // past the end.
            EXPECT_EQ(std::string(text, sizeof text), expected) << length;
        }
        memset(text, '#', sizeof text);
        EXPECT_EQ(unchecked::put_bytes(text, source, length), text + length);
        EXPECT_EQ(std::string(text, sizeof text), expected) << length;
    }
}

TEST(ViewText, HexFormOfEveryLength) {
    Datagram d{};
    // The sum wraps at 8 bits: for i = 7 it is 0x109, stored as 09. Successive bytes differ in
    // both digits, so a swapped or repeated byte shows.
    for (unsigned i = 0; i < DATAGRAM_MAX_LENGTH; ++i) d.bytes[i] = static_cast<uint8_t>(0x0F * i + 0xA0);
    const std::string all = "A0 AF BE CD DC EB FA 09 18 27 36 45 54 63 72 81 90 9F";
    // Runs two past the maximum, where both writers must stop at DATAGRAM_MAX_LENGTH bytes.
    for (unsigned length = 0; length <= DATAGRAM_MAX_LENGTH + 2; ++length) {
        d.length = static_cast<uint8_t>(length);
        const unsigned shown = length < DATAGRAM_MAX_LENGTH ? length : DATAGRAM_MAX_LENGTH;
        // Two digits a byte and a space between make 3 * 5 - 1 = 14 characters for five bytes.
        // Zero is handled apart because the unsigned subtraction would wrap and substr would
        // return everything.
        const std::string expected = shown ? all.substr(0, 3 * shown - 1) : "";
        char text[DATAGRAM_HEX_ROOM];
        EXPECT_EQ(std::string(text, unchecked::put_datagram_hex(text, d)), expected) << length;
        ViewText out;
        clear(out);
        append_datagram_hex(out, d);
        // Read up to the NUL this time, so a missing terminator would show even for the empty
        // text.
        EXPECT_EQ(std::string(out.text), expected) << length;
    }
}

}  // namespace
