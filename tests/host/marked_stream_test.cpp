// The marked byte stream decoded: markings, doubled 0xFF, bad markings
// with their offsets, and the traffic table's own captures.
#include "inputs/marked_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "traffic_cases.h"

namespace {

constexpr uint8_t PE = 0x04;

// One decoded byte as text: "A5" plain, "A5!" with a parity error.
std::string text_of(const DecodedByte* bytes, unsigned n) {
    std::string s;
    char item[8];
    for (unsigned i = 0; i < n; ++i) {
        snprintf(item, sizeof item, "%s%02X%s", s.empty() ? "" : " ", bytes[i].byte,
                 bytes[i].parity_error ? "!" : "");
        s += item;
    }
    return s;
}

struct Decoded {
    std::string bytes;
    std::vector<unsigned long long> bad_offsets;
};

// Byte by byte, or as a reader of large pieces does it: whole units taken
// at once, only what they stop at fed byte by byte.
enum class Feeding { byte_by_byte, whole_units };

Decoded decode(const std::vector<uint8_t>& raw, Feeding feeding = Feeding::byte_by_byte) {
    MarkedStreamDecoder decoder;
    Decoded d;
    DecodedByte out[2];
    auto take = [&](unsigned n) {
        std::string t = text_of(out, n);
        if (!t.empty()) d.bytes += (d.bytes.empty() ? "" : " ") + t;
        if (decoder.bad_marking()) d.bad_offsets.push_back(decoder.bad_marking_offset());
    };
    for (size_t i = 0; i < raw.size();) {
        if (feeding == Feeding::whole_units) {
            i += decoder.take_whole_units(raw.data() + i, raw.size() - i,
                                          [&](uint8_t byte, bool parity_error) {
                                              out[0] = {byte, parity_error};
                                              take(1);
                                          });
            if (i == raw.size()) break;
        }
        take(decoder.feed(raw[i++], out));
    }
    take(decoder.finish(out));
    return d;
}

struct DecoderCase {
    const char* name;
    std::vector<uint8_t> raw;
    std::string bytes;
    std::vector<unsigned long long> bad_offsets;
};

void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

class MarkedStreamTable : public testing::TestWithParam<DecoderCase> {};

TEST_P(MarkedStreamTable, DecodesBytesAndReportsBadMarking) {
    const DecoderCase& c = GetParam();
    for (Feeding feeding : {Feeding::byte_by_byte, Feeding::whole_units}) {
        const char* how = feeding == Feeding::whole_units ? "in whole units" : "byte by byte";
        Decoded d = decode(c.raw, feeding);
        EXPECT_EQ(d.bytes, c.bytes) << how;
        EXPECT_EQ(d.bad_offsets, c.bad_offsets) << how;
    }
}

const DecoderCase decoder_cases[] = {
    {"plain_bytes", {0x41, 0x00, 0x7F, 0xFE}, "41 00 7F FE", {}},
    {"parity_error", {0xFF, 0x00, 0xA5}, "A5!", {}},
    {"parity_error_on_00_and_FF", {0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF}, "00! FF!", {}},
    {"doubled_FF_is_one_plain_FF", {0x10, 0xFF, 0xFF, 0x20}, "10 FF 20", {}},
    {"doubled_FF_then_marking", {0xFF, 0xFF, 0xFF, 0x00, 0x41}, "FF 41!", {}},
    {"FF_before_another_byte", {0x10, 0xFF, 0x7E, 0x11}, "10 FF 7E 11", {1}},
    {"bad_marking_then_good", {0xFF, 0x01, 0xFF, 0x00, 0x02}, "FF 01 02!", {0}},
    {"FF_cut_off_by_the_end", {0x10, 0xFF}, "10 FF", {1}},
    {"FF_00_cut_off_by_the_end", {0x33, 0xFF, 0x00}, "33 FF 00", {1}},
    {"two_bad_markings", {0xFF, 0x41, 0x00, 0xFF, 0x42}, "FF 41 00 FF 42", {0, 3}},
    {"empty", {}, "", {}},
};

INSTANTIATE_TEST_SUITE_P(Decoder, MarkedStreamTable, testing::ValuesIn(decoder_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// The traffic that both editions are held to reaches the Linux edition as
// to_marked_stream() writes it: decoding must give back every arrival.
TEST(MarkedStream, TrafficCasesDecodeToTheirArrivals) {
    for (const TrafficCase& t : capture_cases()) {
        std::string expected;
        for (const Arrival& a : t.arrivals) {
            DecodedByte b{a.byte, (a.error_bits & PE) != 0};
            expected += (expected.empty() ? "" : " ") + text_of(&b, 1);
        }
        Decoded d = decode(to_marked_stream(t.arrivals));
        EXPECT_EQ(d.bytes, expected) << t.name;
        EXPECT_TRUE(d.bad_offsets.empty()) << t.name;
    }
}

}  // namespace
