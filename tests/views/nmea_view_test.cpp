// The standard NMEA 0183 sentences made of the datagrams: which datagram
// gives which sentence, what is combined with what, and what is left out.
#include "nmea_view.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "nmea_sentence.h"

namespace {

// A sentence with its checksum (itself checked against published ones).
std::string sentence(const std::string& body) {
    std::string s = "$" + body + "*";
    append_hex_byte(s, nmea_checksum(body.data(), body.size()));
    return s + "\r\n";
}

struct Arrival {
    std::vector<uint8_t> bytes;
    int64_t seconds;  // when its last byte was read
};

struct NmeaCase {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<std::string> sentences;  // bodies, in order, of all arrivals
};

void PrintTo(const NmeaCase& c, std::ostream* os) { *os << c.name; }

class NmeaView : public testing::TestWithParam<NmeaCase> {};

TEST_P(NmeaView, GivesTheSentences) {
    NmeaMemory memory;
    std::string out;
    for (const Arrival& a : GetParam().arrivals) {
        Datagram d{};
        for (size_t i = 0; i < a.bytes.size(); ++i) d.bytes[i] = a.bytes[i];
        d.length = static_cast<uint8_t>(a.bytes.size());
        d.time_us = 1700000000000000 + a.seconds * 1000000;
        append_nmea_sentences(out, memory, d);
    }
    std::string expected;
    for (const std::string& body : GetParam().sentences) expected += sentence(body);
    EXPECT_EQ(out, expected);
}

const std::vector<uint8_t> WIND_ANGLE = {0x10, 0x01, 0x01, 0x2E};       // 151°
const std::vector<uint8_t> WIND_SPEED = {0x11, 0x01, 0x12, 0x04};       // 18.4 kn
const std::vector<uint8_t> HEADING = {0x9C, 0xA1, 0x13, 0x04};          // 219°, rudder 4° starboard
const std::vector<uint8_t> VARIATION_WEST = {0x99, 0x00, 0x03};         // 3° west
const std::vector<uint8_t> LATITUDE = {0x50, 0x02, 0x32, 0x54, 0x12};   // 50° 46.92' N
const std::vector<uint8_t> LONGITUDE = {0x51, 0x02, 0x01, 0xB2, 0x06};  // 1° 17.14' W
const std::vector<uint8_t> TIME = {0x54, 0x51, 0xCE, 0x0E};             // 14:51:37
const std::vector<uint8_t> DATE = {0x56, 0x51, 0x05, 0x19};             // 2025-05-05
const std::vector<uint8_t> SOG = {0x52, 0x01, 0x52, 0x00};              // 8.2 kn
const std::vector<uint8_t> COG = {0x53, 0x20, 0x21};                    // 246° magnetic

const NmeaCase nmea_cases[] = {
    {"depth", {{{0x00, 0x02, 0x00, 0x2C, 0x01}, 0}}, {"IIDPT,9.14,", "IIDBT,30.0,f,9.14,M,5.00,F"}},
    // 0.1 ft is 0.03048 m and 0.0167 fathoms; 6553.5 ft is 1997.5068 m and 1092.25 fathoms.
    {"depth of the least and the greatest values",
     {{{0x00, 0x02, 0x00, 0x01, 0x00}, 0}, {{0x00, 0x02, 0x00, 0xFF, 0xFF}, 0}},
     {"IIDPT,0.03,", "IIDBT,0.1,f,0.03,M,0.02,F", "IIDPT,1997.51,", "IIDBT,6553.5,f,1997.51,M,1092.25,F"}},
    {"depth from a defective transducer", {{{0x00, 0x02, 0x04, 0x2C, 0x01}, 0}}, {}},
    {"depth of a wrong length", {{{0x00, 0x01, 0x00, 0x2C}, 0}}, {}},
    {"wind once both halves are seen",
     {{WIND_ANGLE, 0}, {WIND_SPEED, 1}, {{0x10, 0x01, 0x00, 0x5B}, 2}},
     {"IIMWV,151,R,18.4,N,A", "IIMWV,45.5,R,18.4,N,A"}},
    {"wind never with a stale half", {{WIND_ANGLE, 0}, {WIND_SPEED, 6}}, {}},
    {"speed through water with the latest heading",
     {{{0x20, 0x01, 0x2D, 0x00}, 0}, {HEADING, 1}, {{0x20, 0x01, 0x2D, 0x00}, 2}},
     {"IIVHW,,T,,M,4.5,N,8.33,K", "IIHDM,219,M", "IIRSA,4,A,,", "IIVHW,,T,219,M,4.5,N,8.33,K"}},
    {"speed through water marked not valid", {{{0x26, 0x04, 0x07, 0x01, 0x07, 0x01, 0x00}, 0}}, {}},
    {"speed through water marked valid",
     {{{0x26, 0x04, 0x07, 0x01, 0x07, 0x01, 0x40}, 0}},
     {"IIVHW,,T,,M,2.63,N,4.87,K"}},
    // 1.25 kn is 2.315 km/h exactly: half a hundredth rounds up. 6553.5 kn is 12137.082 km/h.
    {"speed through water rounded half up, and the greatest",
     {{{0x26, 0x04, 0x7D, 0x00, 0x00, 0x00, 0x40}, 0}, {{0x20, 0x01, 0xFF, 0xFF}, 0}},
     {"IIVHW,,T,,M,1.25,N,2.32,K", "IIVHW,,T,,M,6553.5,N,12137.08,K"}},
    {"water temperature",
     {{{0x23, 0x01, 0x0A, 0x32}, 0}, {{0x23, 0x41, 0x0A, 0x32}, 1}, {{0x27, 0x01, 0x0D, 0x01}, 2}},
     {"IIMTW,10,C", "IIMTW,16.9,C"}},
    {"total and trip log", {{{0x25, 0x04, 0x1C, 0xBF, 0x96, 0x8B, 0x00}, 0}}, {"IIVLW,4892.4,N,357.34,N"}},
    // 123.45 nm of trip (0x3039 hundredths), then a total of 123.4 (0x04D2 tenths).
    {"trip, then total log",
     {{{0x21, 0x02, 0x39, 0x30, 0x00}, 0}, {{0x22, 0x02, 0xD2, 0x04, 0x00}, 1}},
     {"IIVLW,,N,123.45,N", "IIVLW,123.4,N,123.45,N"}},
    // Trip 99999 then 100000 hundredths (0x1869F, 0x186A0), total 9999 then 10000 tenths
    // (0x270F, 0x2710): the last numbers below 1000 and the first ones of four digits.
    {"trip and total log either side of 1000 nm",
     {{{0x21, 0x02, 0x9F, 0x86, 0x01}, 0},
      {{0x22, 0x02, 0x0F, 0x27, 0x00}, 0},
      {{0x21, 0x02, 0xA0, 0x86, 0x01}, 0},
      {{0x22, 0x02, 0x10, 0x27, 0x00}, 0}},
     {"IIVLW,,N,999.99,N", "IIVLW,999.9,N,999.99,N", "IIVLW,999.9,N,1000.00,N", "IIVLW,1000.0,N,1000.00,N"}},
    // U = 1: 90°, VW = 5: 10° more; the compass has no rudder.
    {"compass heading", {{{0x89, 0x12, 0x05, 0x00, 0x20}, 0}}, {"IIHDM,100,M"}},
    {"heading, then true heading once the variation is known",
     {{HEADING, 0}, {VARIATION_WEST, 1}, {HEADING, 2}},
     {"IIHDM,219,M", "IIRSA,4,A,,", "IIHDM,219,M", "IIHDG,219,,,3,W", "IIRSA,4,A,,"}},
    {"rudder to port", {{{0x9C, 0x01, 0x00, 0xFB}, 0}}, {"IIHDM,0,M", "IIRSA,-5,A,,"}},
    {"position once both halves are seen, with time, date, speed and course",
     {{TIME, 0}, {DATE, 0}, {SOG, 0}, {COG, 0}, {VARIATION_WEST, 0}, {LATITUDE, 1}, {LONGITUDE, 1}},
     {"IIRMC,145137.00,A,5046.92,N,00117.14,W,8.2,243,050525,3,W,A",
      "IIGLL,5046.92,N,00117.14,W,145137.00,A,A"}},
    {"position with a time and date too old: no fix of its own time",
     {{TIME, 0}, {DATE, 0}, {COG, 0}, {LATITUDE, 6}, {LONGITUDE, 6}},
     {"IIGLL,5046.92,N,00117.14,W,,A,A"}},
    {"fix without speed, and a magnetic course without the variation to make it true",
     {{TIME, 0}, {DATE, 0}, {COG, 0}, {LATITUDE, 1}, {LONGITUDE, 1}},
     {"IIRMC,145137.00,A,5046.92,N,00117.14,W,,,050525,,,A", "IIGLL,5046.92,N,00117.14,W,145137.00,A,A"}},
    {"position never from halves seconds apart", {{LATITUDE, 0}, {LONGITUDE, 6}}, {}},
    {"position in one datagram",
     {{{0x58, 0x35, 0x32, 0xB6, 0xCF, 0x01, 0x47, 0xCB}, 0}},
     {"IIGLL,5046.799,S,00118.379,E,,A,A"}},
    {"cross-track error, valid and not",
     {{{0x85, 0x06, 0x5B, 0xE9, 0x19, 0x1C, 0x47, 0x00, 0xB8}, 0},
      {{0x85, 0x06, 0x5B, 0xE9, 0x19, 0x1C, 0x46, 0x00, 0xB9}, 1}},
     {"IIXTE,A,A,0.91,R,N,A", "IIXTE,V,V,,,N,N"}},
    // Saved output read back may run backwards: the bound holds both ways.
    {"wind halves with times running backwards, within the bound and past it",
     {{WIND_ANGLE, 20}, {WIND_SPEED, 16}, {WIND_ANGLE, 30}, {WIND_SPEED, 24}},
     {"IIMWV,151,R,18.4,N,A"}},
    {"wind halves exactly at the bound", {{WIND_ANGLE, 0}, {WIND_SPEED, 5}}, {"IIMWV,151,R,18.4,N,A"}},
    {"position halves with times running backwards past the bound", {{LATITUDE, 10}, {LONGITUDE, 4}}, {}},
    // RMC needs the bus's time and date both; GLL takes the time alone.
    {"position with the time but no date",
     {{TIME, 0}, {LATITUDE, 1}, {LONGITUDE, 1}},
     {"IIGLL,5046.92,N,00117.14,W,145137.00,A,A"}},
    {"position with the date but no time",
     {{DATE, 0}, {LATITUDE, 1}, {LONGITUDE, 1}},
     {"IIGLL,5046.92,N,00117.14,W,,A,A"}},
    {"time and date without a position", {{TIME, 0}, {DATE, 0}, {SOG, 0}, {COG, 0}, {VARIATION_WEST, 0}}, {}},
    {"position with one half too old for the other",
     {{TIME, 0}, {DATE, 0}, {LATITUDE, 0}, {LONGITUDE, 3}, {LATITUDE, 9}},
     {"IIRMC,145137.00,A,5046.92,N,00117.14,W,,,050525,,,A", "IIGLL,5046.92,N,00117.14,W,145137.00,A,A"}},
    // 5° 3.07' N, 7° 4.50' E: every field keeps its leading zeros.
    {"position of few degrees and minutes, in halves",
     {{{0x50, 0x02, 0x05, 0x33, 0x01}, 0}, {{0x51, 0x02, 0x07, 0xC2, 0x81}, 0}},
     {"IIGLL,0503.07,N,00704.50,E,,A,A"}},
    // 5° 3.070' N, 7° 0.500' W.
    {"position of few degrees and minutes, in one datagram",
     {{{0x58, 0x05, 0x05, 0x0B, 0xFE, 0x07, 0x01, 0xF4}, 0}},
     {"IIGLL,0503.070,N,00700.500,W,,A,A"}},
    // The true course is the magnetic one plus the variation, into 0 to 360.
    {"true course wraps below north: 0.5° magnetic, 3° west",
     {{TIME, 0}, {DATE, 0}, {{0x53, 0x40, 0x00}, 0}, {VARIATION_WEST, 0}, {LATITUDE, 1}, {LONGITUDE, 1}},
     {"IIRMC,145137.00,A,5046.92,N,00117.14,W,,357.5,050525,3,W,A",
      "IIGLL,5046.92,N,00117.14,W,145137.00,A,A"}},
    {"true course wraps past north: 358° magnetic, 5° east",
     {{TIME, 0}, {DATE, 0}, {{0x53, 0x30, 0x2C}, 0}, {{0x99, 0x00, 0xFB}, 0}, {LATITUDE, 1}, {LONGITUDE, 1}},
     {"IIRMC,145137.00,A,5046.92,N,00117.14,W,,3,050525,5,E,A", "IIGLL,5046.92,N,00117.14,W,145137.00,A,A"}},
    {"true course exactly north: 2° magnetic, 2° west",
     {{TIME, 0}, {DATE, 0}, {{0x53, 0x00, 0x01}, 0}, {{0x99, 0x00, 0x02}, 0}, {LATITUDE, 1}, {LONGITUDE, 1}},
     {"IIRMC,145137.00,A,5046.92,N,00117.14,W,,0,050525,2,W,A", "IIGLL,5046.92,N,00117.14,W,145137.00,A,A"}},
    // b8 should be ~b6 = B8: the validity bits cannot be trusted.
    {"cross-track error whose complement byte is wrong",
     {{{0x85, 0x06, 0x5B, 0xE9, 0x19, 0x1C, 0x47, 0x00, 0xB9}, 0}},
     {"IIXTE,V,V,,,N,N"}},
    // An alarm says nothing of the value: each alone, the depth is sent.
    {"depth with each alarm set alone",
     {{{0x00, 0x02, 0x01, 0x2C, 0x01}, 0},
      {{0x00, 0x02, 0x02, 0x2C, 0x01}, 0},
      {{0x00, 0x02, 0x80, 0x2C, 0x01}, 0}},
     {"IIDPT,9.14,", "IIDBT,30.0,f,9.14,M,5.00,F", "IIDPT,9.14,", "IIDBT,30.0,f,9.14,M,5.00,F", "IIDPT,9.14,",
      "IIDBT,30.0,f,9.14,M,5.00,F"}},
    {"autopilot with each alarm set alone",
     {{{0x84, 0x26, 0x8C, 0x3C, 0x02, 0x01, 0x03, 0x00, 0x00}, 0},
      {{0x84, 0x26, 0x8C, 0x3C, 0x02, 0x02, 0x03, 0x00, 0x00}, 0},
      {{0x84, 0x26, 0x8C, 0x3C, 0x02, 0x04, 0x03, 0x00, 0x00}, 0},
      {{0x84, 0x26, 0x8C, 0x3C, 0x02, 0x08, 0x03, 0x00, 0x00}, 0}},
     {"IIHDM,204,M", "IIRSA,3,A,,", "IIHDM,204,M", "IIRSA,3,A,,", "IIHDM,204,M", "IIRSA,3,A,,", "IIHDM,204,M",
      "IIRSA,3,A,,"}},
    {"nothing for what no sentence carries",
     {{{0x30, 0x00, 0x0C}, 0},
      {{0x86, 0x11, 0x06, 0xF9}, 0},
      {{0x36, 0x00, 0x01}, 0},
      {{0x01, 0x05, 0, 0, 0, 0, 0, 0}, 0}},
     {}},
};

// Written in place after what the output holds; with time tags, each
// sentence of a datagram after the tag block of its time in milliseconds.
TEST(NmeaSentencesInPlace, EachSentenceAfterTheTagBlockOfItsTime) {
    NmeaMemory memory;
    std::string out = "before";
    Datagram variation{};
    memcpy(variation.bytes, VARIATION_WEST.data(), VARIATION_WEST.size());
    variation.length = static_cast<uint8_t>(VARIATION_WEST.size());
    variation.time_us = 1700000002000000;
    Datagram heading{};
    memcpy(heading.bytes, HEADING.data(), HEADING.size());
    heading.length = static_cast<uint8_t>(HEADING.size());
    heading.time_us = 1700000002345678;
    {
        StringOutput text(out);
        write_nmea_sentences(text, memory, variation, true);
        write_nmea_sentences(text, memory, heading, true);
    }
    std::string tag = "\\c:1700000002345*";
    append_hex_byte(tag, nmea_checksum("c:1700000002345", 15));
    tag += "\\";
    EXPECT_EQ(out, "before" + tag + sentence("IIHDM,219,M") + tag + sentence("IIHDG,219,,,3,W") + tag +
                       sentence("IIRSA,4,A,,"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NmeaView, testing::ValuesIn(nmea_cases), [](const auto& p) {
    std::string n;
    for (const char* c = p.param.name; *c; ++c) n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
});

}  // namespace
