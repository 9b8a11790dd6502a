// The JSON writer's own bookkeeping: the kept text of the last time, the
// kept text of a command byte and its kind, the kept keys of a command
// byte's fields, and the room of a text that decodings larger than any
// kind's would overfill.
#include "json_view.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "hex_datagram.h"
#include "json_check.h"

namespace {

Datagram from_hex(const char* hex) {
    Datagram d;
    EXPECT_TRUE(datagram_from_hex(hex, d)) << hex;
    return d;
}

std::string time_of(const std::string& json) {
    const size_t start = sizeof "{\"time\":" - 1;
    return json.substr(start, json.find(',') - start);
}

// One after another, as the datagrams of successive reads come: a time
// again after others, null between, the same time twice.
TEST(JsonTime, EachTimeItsOwnTextWhateverCameBefore) {
    const std::pair<int64_t, const char*> times[] = {
        {1734531234567890, "1734531234.567890"},
        {1734531234567890, "1734531234.567890"},
        {1734531234567891, "1734531234.567891"},
        {0, "null"},
        {1734531234567890, "1734531234.567890"},
        {-1500000, "-1.500000"},
        {-1500000, "-1.500000"},
        {0, "null"},
        {0, "null"},
        {9223372036854775807, "9223372036854.775807"},
        {-9223372036854775807 - 1, "-9223372036854.775808"},
        {999999, "0.999999"},
    };
    Datagram d = from_hex("10 01 00 5A");
    for (const auto& [time_us, expected] : times) {
        d.time_us = time_us;
        ViewText out;
        write_json(d, true, out);
        EXPECT_EQ(time_of(out.text), expected);
        EXPECT_TRUE(check_json_object(out.text).ok) << out.text;
    }
}

// A decoding of the wind angle's command byte with the given keys, each
// field the whole number 7.
Decoding decoding_with_keys(const std::vector<const char*>& keys) {
    Decoding decoding{};
    decoding.kind = find_kind(0x10);
    decoding.field_count = static_cast<uint8_t>(keys.size());
    for (unsigned i = 0; i < keys.size(); ++i) {
        Field& f = decoding.fields[i];
        f.key = keys[i];
        f.key_length = static_cast<uint8_t>(strlen(keys[i]));
        f.type = FieldType::number;
        f.number = Decimal{7, 0};
    }
    return decoding;
}

// Each place of a command byte's fields takes the key of the decoding at
// hand, whatever key, of whatever length, the last one had there; the
// table's own decoding between them.
TEST(JsonKeys, EachPlaceTakesTheKeyOfTheDecodingAtHand) {
    const Datagram d = from_hex("10 01 00 5A");
    const std::string head = "{\"bytes\":\"10 01 00 5A\",\"command\":16,\"kind\":\"apparent_wind_angle\"";
    struct KeysCase {
        std::vector<const char*> keys;  // empty: the table's decoder
        const char* fields;
    };
    const KeysCase cases[] = {
        {{"angle_deg", "x"}, ",\"angle_deg\":7,\"x\":7}"},
        {{"x", "angle_deg"}, ",\"x\":7,\"angle_deg\":7}"},
        {{}, ",\"apparent_wind_angle_deg\":45}"},  // 0x005A half degrees
        {{"key_00_aaaaaaaaaaaaaaaaaaaaaaaaa", "x", "y"},
         ",\"key_00_aaaaaaaaaaaaaaaaaaaaaaaaa\":7,\"x\":7,\"y\":7}"},
        {{"a", "bb", "ccc"}, ",\"a\":7,\"bb\":7,\"ccc\":7}"},
        {{}, ",\"apparent_wind_angle_deg\":45}"},
        {{"angle_deg", "x"}, ",\"angle_deg\":7,\"x\":7}"},
    };
    for (const KeysCase& c : cases) {
        ViewText out;
        if (c.keys.empty()) {
            write_json(d, false, out);
        } else {
            write_json(d, decoding_with_keys(c.keys), false, out);
        }
        EXPECT_EQ(std::string(out.text, out.length), head + c.fields);
    }
}

// The kept text after the bytes at one command byte: of no known kind the
// first time it is written, then of a kind, then of none again.
TEST(JsonCommand, EachDatagramTakesTheKindOfTheDecodingAtHand) {
    const Datagram d = from_hex("F7 00 00");
    const DatagramKind* const autopilot = find_kind(0x84);
    ASSERT_NE(autopilot, nullptr);
    struct CommandCase {
        const DatagramKind* kind;
        const char* text;
    };
    const CommandCase cases[] = {
        {nullptr, "{\"bytes\":\"F7 00 00\",\"command\":247,\"kind\":null}"},
        {autopilot, "{\"bytes\":\"F7 00 00\",\"command\":247,\"kind\":\"autopilot\"}"},
        {nullptr, "{\"bytes\":\"F7 00 00\",\"command\":247,\"kind\":null}"},
    };
    for (const CommandCase& c : cases) {
        Decoding decoding{};
        decoding.kind = c.kind;
        ViewText out;
        write_json(d, decoding, false, out);
        EXPECT_EQ(std::string(out.text, out.length), c.text);
    }
}

// Keys of the longest length there is room for, and room for the decoding's
// fields.
const char* const LONG_KEYS[DECODING_MAX_FIELDS] = {
    "key_00_aaaaaaaaaaaaaaaaaaaaaaaaa", "key_01_aaaaaaaaaaaaaaaaaaaaaaaaa",
    "key_02_aaaaaaaaaaaaaaaaaaaaaaaaa", "key_03_aaaaaaaaaaaaaaaaaaaaaaaaa",
    "key_04_aaaaaaaaaaaaaaaaaaaaaaaaa", "key_05_aaaaaaaaaaaaaaaaaaaaaaaaa",
    "key_06_aaaaaaaaaaaaaaaaaaaaaaaaa", "key_07_aaaaaaaaaaaaaaaaaaaaaaaaa",
    "key_08_aaaaaaaaaaaaaaaaaaaaaaaaa", "key_09_aaaaaaaaaaaaaaaaaaaaaaaaa",
    "key_10_aaaaaaaaaaaaaaaaaaaaaaaaa", "key_11_aaaaaaaaaaaaaaaaaaaaaaaaa",
    "key_12_aaaaaaaaaaaaaaaaaaaaaaaaa", "key_13_aaaaaaaaaaaaaaaaaaaaaaaaa",
    "key_14_aaaaaaaaaaaaaaaaaaaaaaaaa", "key_15_aaaaaaaaaaaaaaaaaaaaaaaaa",
};

Decoding full_decoding(FieldType type, Note note) {
    Decoding decoding{};
    decoding.kind = find_kind(0x84);
    decoding.field_count = DECODING_MAX_FIELDS;
    for (unsigned i = 0; i < DECODING_MAX_FIELDS; ++i) {
        Field& f = decoding.fields[i];
        f.key = LONG_KEYS[i];
        f.key_length = static_cast<uint8_t>(strlen(f.key));
        f.type = type;
        f.note = note;
        f.number = Decimal{INT32_MIN, 1};
        // Each character escaped as \u0001.
        memset(f.text, 0x01, FIELD_TEXT_CAPACITY - 1);
        f.text[FIELD_TEXT_CAPACITY - 1] = '\0';
    }
    return decoding;
}

// Fields that would not fit are left out whole, and what is written is an
// object that parses, within the text.
TEST(JsonRoom, FieldsPastTheRoomAreLeftOutWhole) {
    static_assert(sizeof "key_00_aaaaaaaaaaaaaaaaaaaaaaaaa" - 1 == FIELD_KEY_MAX, "the longest key");
    const Datagram d = from_hex("84 06 00 00 00 00 00 00 00");
    const std::string escaped_text = "\"" + [] {
        std::string s;
        for (unsigned i = 0; i + 1 < FIELD_TEXT_CAPACITY; ++i) s += "\\u0001";
        return s;
    }() + "\"";
    struct RoomCase {
        FieldType type;
        Note note;
        const char* value;
    };
    const RoomCase cases[] = {
        {FieldType::text, Note::none, escaped_text.c_str()},
        {FieldType::number, Note::out_of_range, "-214748364.8"},
    };
    for (const RoomCase& c : cases) {
        ViewText out;
        write_json(d, full_decoding(c.type, c.note), true, out);
        const std::string json = out.text;
        EXPECT_EQ(json.size(), out.length);
        EXPECT_LT(out.length, VIEW_TEXT_CAPACITY);
        const JsonCheck parsed = check_json_object(json);
        ASSERT_TRUE(parsed.ok) << parsed.error << "\n" << json;
        unsigned fields = 0;
        for (const char* key : LONG_KEYS) {
            auto member = parsed.members.find(key);
            if (member == parsed.members.end()) break;
            EXPECT_EQ(member->second, c.value);
            ++fields;
        }
        EXPECT_GE(fields, 1u);
        EXPECT_LT(fields, DECODING_MAX_FIELDS);
        unsigned members = 4 + fields;  // time, bytes, command, kind
        if (c.note == Note::out_of_range) {
            // The first keys of those written, as many as there is room for.
            const std::string listed = parsed.members.at("out_of_range");
            std::string expected = "[";
            for (unsigned i = 0; i < fields; ++i) {
                const std::string entry = std::string(i ? "," : "") + "\"" + LONG_KEYS[i] + "\"";
                if (expected.size() + entry.size() + 1 > listed.size()) break;
                expected += entry;
            }
            EXPECT_GT(expected.size(), 1u);
            EXPECT_EQ(listed, expected + "]");
            ++members;
        }
        EXPECT_EQ(parsed.members.size(), members) << json;
    }
}

}  // namespace
