// What each kind of datagram means: datagrams built from the published
// layouts, read back as words and as JSON.
#include "datagram_kinds.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decoded_view.h"
#include "hex_datagram.h"
#include "json_check.h"
#include "json_view.h"

namespace {

// EXPECT and not ASSERT, which can only be used in a function returning void: a string that does
// not parse is reported with its text, and the test goes on with d.
Datagram from_hex(const char* hex) {
    Datagram d;
    EXPECT_TRUE(datagram_from_hex(hex, d)) << hex;
    return d;
}

// The words are copied into a std::string, since the ViewText that holds them ends with the
// function.
std::string meaning_of(const Datagram& d) {
    ViewText out;
    write_meaning(d, out);
    return out.text;
}

// The tests that count members (3 for an unknown command, 4 for a wrong length) count those of the
// form written with false, so changing the argument here may change their numbers.
std::string json_of(const Datagram& d) {
    ViewText out;
    write_json(d, false, out);
    return out.text;
}

// One datagram and what both views must make of it. The words are compared whole, but members
// lists only those worth checking: others may be in the object unnoticed, except out_of_range,
// whose absence from the list means it must be absent from the JSON too.
struct KindCase {
    const char* hex;
    const char* words;
    // Members of the JSON object, each value as its JSON text; apart from
    // "kind", "error" and "out_of_range" each is also a field by that key.
    std::vector<std::pair<const char*, const char*>> members;
};

// The cases are given no names of their own, so googletest numbers them; this puts the datagram's
// bytes beside the number in its output.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.hex; }

class KindTable : public testing::TestWithParam<KindCase> {};

// Checks one datagram three ways: the words, the JSON members after a real parse, and the decoded
// fields behind them. The last ties the two views together, since a JSON key must also be the key
// find_field() knows the value by.
TEST_P(KindTable, WordsAndValues) {
    const KindCase& c = GetParam();
    const Datagram d = from_hex(c.hex);
    EXPECT_EQ(meaning_of(d), c.words);
    const std::string json = json_of(d);
    const JsonCheck parsed = check_json_object(json);
    // Stops here if the JSON does not parse, since the members looked up below would mean nothing.
    // The parser's error and the text go into the message.
    ASSERT_TRUE(parsed.ok) << parsed.error << "\n" << json;
    Decoding decoding;
    decode_datagram(d, decoding);
    bool lists_out_of_range = false;
    for (const auto& [key, value] : c.members) {
        auto member = parsed.members.find(key);
        // ASSERT, because the next line dereferences the iterator.
        ASSERT_NE(member, parsed.members.end()) << key << " missing in " << json;
        EXPECT_EQ(member->second, value) << key << " in " << json;
        // A std::string, so that the comparisons below are of the text and not of two pointers.
        const std::string k = key;
        lists_out_of_range = lists_out_of_range || k == "out_of_range";
        // These three are about the datagram as a whole and are no fields of the decoding, so
        // find_field() is not asked for them.
        if (k != "kind" && k != "error" && k != "out_of_range") {
            EXPECT_NE(find_field(decoding, key), nullptr) << key;
        }
    }
    // The other direction: a value wrongly marked out of range fails even in a case that says
    // nothing about ranges.
    if (!lists_out_of_range) {
        EXPECT_EQ(parsed.members.count("out_of_range"), 0u) << json;
    }
}

// Each string is a whole datagram, so its length must be the attribute's low nibble + 3. Two
// traced: 21 02 D2 04 00 has the word 0x04D2 = 1234, in hundredths 12.34 nm. In 53 70 26 the upper
// nibble is 7: its lower two bits give 3 x 90 = 270°, 0x26 = 38 gives 2 x 38 = 76°, and its upper
// two bits, 1, give half a degree: 346.5°. Cases come in groups by command byte, with limits and
// single bits tried one at a time, so that a swapped bit shows up in just one of them.
const KindCase kind_cases[] = {
    // 0x00: the word is low byte first; tenths of a foot.
    {"00 02 00 2C 01",
     "depth 30.0 ft (9.14 m)",
     {{"kind", "\"depth\""}, {"depth_ft", "30.0"}, {"transducer_defective", "false"}}},
    {"00 02 04 2C 00",
     "depth 4.4 ft (1.34 m), transducer defective",
     {{"depth_ft", "4.4"}, {"transducer_defective", "true"}, {"deep_alarm", "false"}}},
    {"00 02 83 FF FF",
     "depth 6553.5 ft (1997.51 m), deep alarm, shallow alarm, anchor alarm",
     {{"depth_ft", "6553.5"},
      {"deep_alarm", "true"},
      {"shallow_alarm", "true"},
      {"anchor_alarm", "true"},
      {"metric_display", "false"},
      {"flags", "0"}}},
    // Each alarm alone: lo(b2) bit 0 shallow, bit 1 deep; hi(b2) bit 3 anchor.
    {"00 02 01 2C 01",
     "depth 30.0 ft (9.14 m), shallow alarm",
     {{"shallow_alarm", "true"}, {"deep_alarm", "false"}, {"anchor_alarm", "false"}, {"flags", "0"}}},
    {"00 02 02 2C 01",
     "depth 30.0 ft (9.14 m), deep alarm",
     {{"shallow_alarm", "false"}, {"deep_alarm", "true"}, {"anchor_alarm", "false"}, {"flags", "0"}}},
    {"00 02 80 2C 01",
     "depth 30.0 ft (9.14 m), anchor alarm",
     {{"shallow_alarm", "false"}, {"deep_alarm", "false"}, {"anchor_alarm", "true"}, {"flags", "0"}}},
    {"00 02 48 00 00",
     "depth 0.0 ft (0.00 m), metric display, flags 0x8",
     {{"depth_ft", "0.0"}, {"metric_display", "true"}, {"anchor_alarm", "false"}, {"flags", "8"}}},

    // 0x10: half degrees, HIGH byte first.
    {"10 01 00 5A", "apparent wind angle 45°", {{"apparent_wind_angle_deg", "45"}}},
    {"10 01 00 5B", "apparent wind angle 45.5°", {{"apparent_wind_angle_deg", "45.5"}}},
    {"10 01 01 68", "apparent wind angle 180°", {{"apparent_wind_angle_deg", "180"}}},
    {"10 01 02 1C", "apparent wind angle 270° (90° port)", {{"apparent_wind_angle_deg", "270"}}},
    {"10 01 02 D1",
     "apparent wind angle 360.5° (out of range)",
     {{"apparent_wind_angle_deg", "360.5"}, {"out_of_range", "[\"apparent_wind_angle_deg\"]"}}},

    // 0x11: whole knots in b2, tenths in lo(b3).
    {"11 01 0C 05",
     "apparent wind speed 12.5 kn (6.43 m/s)",
     {{"apparent_wind_speed_kn", "12.5"}, {"display_in_m_s", "false"}}},
    {"11 01 8C 35",
     "apparent wind speed 12.5 kn (6.43 m/s), display in m/s, flags 0x30",
     {{"apparent_wind_speed_kn", "12.5"}, {"display_in_m_s", "true"}, {"flags", "48"}}},

    // 0x20: 4.5 kn is exactly 2.315 m/s, rounded up.
    {"20 01 2D 00", "speed through water 4.5 kn (2.32 m/s)", {{"speed_through_water_kn", "4.5"}}},
    {"20 01 37 01", "speed through water 31.1 kn (16.00 m/s)", {{"speed_through_water_kn", "31.1"}}},

    // 0x21, 0x22, 0x25: the logs, with their extra nibbles above the word.
    {"21 02 D2 04 00", "trip 12.34 nm", {{"kind", "\"trip_mileage\""}, {"trip_nm", "12.34"}}},
    {"21 02 00 00 A3", "trip 1966.08 nm, flags 0xA0", {{"trip_nm", "1966.08"}, {"flags", "160"}}},
    {"22 02 D2 04 00", "total log 123.4 nm", {{"total_log_nm", "123.4"}}},
    {"25 04 39 30 D2 04 00",
     "total log 1234.5 nm, trip 12.34 nm",
     {{"total_log_nm", "1234.5"}, {"trip_nm", "12.34"}}},
    {"25 14 00 00 00 00 01",
     "total log 6553.6 nm, trip 655.36 nm",
     {{"total_log_nm", "6553.6"}, {"trip_nm", "655.36"}, {"flags", "0"}}},

    // 0x23: whole degrees both ways; the defect is in the attribute byte.
    {"23 01 14 44",
     "water temperature 20°C (68°F)",
     {{"water_temperature_c", "20"}, {"water_temperature_f", "68"}, {"sensor_defective", "false"}}},
    {"23 41 14 44", "water temperature 20°C (68°F), sensor defective", {{"sensor_defective", "true"}}},
    {"23 91 00 20", "water temperature 0°C (32°F), flags 0x90", {{"flags", "144"}}},

    // 0x26: the speed counts only while hi(b6) bit 2 is set; bit 3 says what the second speed is.
    {"26 04 26 02 10 01 40",
     "speed through water 5.50 kn (2.83 m/s), average speed 2.72 kn (1.40 m/s)",
     {{"speed_through_water_kn", "5.50"},
      {"speed_valid", "true"},
      {"average_speed_kn", "2.72"},
      {"average_stopped", "false"}}},
    {"26 04 26 02 10 01 C0",
     "speed through water 5.50 kn (2.83 m/s), second sensor 2.72 kn (1.40 m/s)",
     {{"second_sensor_speed_kn", "2.72"}, {"speed_valid", "true"}}},
    {"26 04 26 02 10 01 03",
     "speed through water 5.50 kn (2.83 m/s) (not valid), average speed 2.72 kn (1.40 m/s), average stopped, "
     "display in mph",
     {{"speed_valid", "false"}, {"average_stopped", "true"}, {"display_in_mph", "true"}}},

    // 0x27: tenths above -10 °C.
    {"27 01 22 01", "water temperature 19.0°C", {{"water_temperature_c", "19.0"}}},
    {"27 01 5F 00", "water temperature -0.5°C", {{"water_temperature_c", "-0.5"}}},
    {"27 01 00 00", "water temperature -10.0°C", {{"water_temperature_c", "-10.0"}}},

    {"30 00 00", "lamps off", {{"lamps", "\"off\""}}},
    {"30 00 0C", "lamps level 3", {{"lamps", "\"level 3\""}}},
    {"30 00 05", "lamps level 1, flags 0x1", {{"lamps", "\"level 1\""}, {"flags", "1"}}},
    {"36 00 01", "cancel man over board", {{"kind", "\"cancel_mob\""}}},

    // 0x50, 0x51: bit 15 of the minutes word is the hemisphere, S for one and E for the other.
    {"50 02 38 E8 0C",
     "latitude 56° 33.04' N",
     {{"latitude_deg", "56"}, {"latitude_min", "33.04"}, {"latitude_hemisphere", "\"N\""}}},
    {"50 02 38 E8 8C", "latitude 56° 33.04' S", {{"latitude_hemisphere", "\"S\""}}},
    {"50 02 5A 00 00", "latitude 90° 0.00' N", {{"latitude_deg", "90"}, {"latitude_min", "0.00"}}},
    {"50 02 5A 01 00", "latitude 90° 0.01' N (out of range)", {{"out_of_range", "[\"latitude_min\"]"}}},
    {"50 02 00 70 17",
     "latitude 0° 60.00' N (out of range)",
     {{"latitude_min", "60.00"}, {"out_of_range", "[\"latitude_min\"]"}}},
    {"51 02 03 C5 04",
     "longitude 3° 12.21' W",
     {{"longitude_deg", "3"}, {"longitude_min", "12.21"}, {"longitude_hemisphere", "\"W\""}}},
    {"51 02 B3 C5 84", "longitude 179° 12.21' E", {{"longitude_hemisphere", "\"E\""}}},
    {"51 02 B5 00 00",
     "longitude 181° 0.00' W (out of range)",
     {{"longitude_deg", "181"}, {"out_of_range", "[\"longitude_deg\"]"}}},

    {"52 01 37 00", "speed over ground 5.5 kn (2.83 m/s)", {{"speed_over_ground_kn", "5.5"}}},

    // 0x53: the upper bits of U count half degrees.
    {"53 70 26", "magnetic course over ground 346.5°", {{"course_over_ground_magnetic_deg", "346.5"}}},
    {"53 80 00", "magnetic course over ground 1°", {{"course_over_ground_magnetic_deg", "1"}}},
    {"53 C0 00", "magnetic course over ground 1.5°", {{"course_over_ground_magnetic_deg", "1.5"}}},
    {"53 F0 FF",
     "magnetic course over ground 397.5° (out of range)",
     {{"out_of_range", "[\"course_over_ground_magnetic_deg\"]"}}},

    {"54 11 3C 0E", "UTC time 14:15:01", {{"utc_hours", "14"}, {"utc_minutes", "15"}, {"utc_seconds", "1"}}},
    {"54 B1 EF 17", "UTC time 23:59:59", {{"utc_hours", "23"}, {"utc_minutes", "59"}, {"utc_seconds", "59"}}},
    {"54 01 F0 18",
     "UTC time 24:60:00 (out of range)",
     {{"out_of_range", "[\"utc_hours\",\"utc_minutes\"]"}}},

    {"56 C1 12 18", "date 2024-12-18", {{"year", "2024"}, {"month", "12"}, {"day", "18"}}},
    {"56 21 1D 18", "date 2024-02-29", {{"day", "29"}}},
    {"56 21 1D 19", "date 2025-02-29 (out of range)", {{"out_of_range", "[\"day\"]"}}},
    {"56 21 1D 64", "date 2100-02-29 (out of range)", {{"year", "2100"}, {"out_of_range", "[\"day\"]"}}},
    {"56 01 01 18", "date 2024-00-01 (out of range)", {{"out_of_range", "[\"month\"]"}}},
    {"56 D1 1F 18", "date 2024-13-31 (out of range)", {{"out_of_range", "[\"month\"]"}}},

    {"57 80 02", "satellites 8, HDOP 2", {{"satellites", "8"}, {"hdop", "2"}}},
    {"57 10 02", "satellites 1, HDOP 2", {{"satellites", "1"}, {"hdop", "2"}}},

    // 0x58: thousandths of minutes, high byte first; the hemispheres in hi(b1).
    {"58 05 38 30 39 03 30 39",
     "latitude 56° 12.345' N, longitude 3° 12.345' W",
     {{"latitude_deg", "56"},
      {"latitude_min", "12.345"},
      {"latitude_hemisphere", "\"N\""},
      {"longitude_deg", "3"},
      {"longitude_min", "12.345"},
      {"longitude_hemisphere", "\"W\""},
      {"flags", "0"}}},
    {"58 B5 38 30 39 03 30 39",
     "latitude 56° 12.345' S, longitude 3° 12.345' E, flags 0x80",
     {{"latitude_hemisphere", "\"S\""}, {"longitude_hemisphere", "\"E\""}, {"flags", "128"}}},
    {"58 05 38 EA 60 03 00 00",
     "latitude 56° 60.000' N (out of range), longitude 3° 0.000' W",
     {{"latitude_min", "60.000"}, {"out_of_range", "[\"latitude_min\"]"}}},

    // 0x82: six bits a character, spread over b2, b4 and b6.
    {"82 05 27 D8 18 E7 00 FF", "waypoint WP10", {{"waypoint", "\"WP10\""}, {"bad_complement", "false"}}},
    {"82 05 91 6E 1A E5 FF 00", "waypoint AZao", {{"waypoint", "\"AZao\""}}},
    {"82 05 2C D3 00 FF 00 FF", "waypoint \\000", {{"waypoint", "\"\\\\000\""}}},
    {"82 05 27 D8 18 E7 00 FE", "waypoint WP10, bad complement", {{"bad_complement", "true"}}},
    {"82 05 27 D8 18 E6 00 FF", "waypoint WP10, bad complement", {{"bad_complement", "true"}}},

    // 0x84: the heading's odd degrees count U's upper bits, the course counts half degrees.
    {"84 26 8C 3C 02 00 03 00 00",
     "heading 204°, autopilot auto, course 210°, rudder 3° starboard",
     {{"heading_magnetic_deg", "204"},
      {"autopilot_mode", "\"auto\""},
      {"autopilot_course_deg", "210"},
      {"rudder_deg", "3"},
      {"wind_vane", "false"},
      {"track", "false"},
      {"alarms", "0"}}},
    {"84 66 0C 00 00 00 00 00 00",
     "heading 205°, autopilot standby, course 0°, rudder 0°",
     {{"heading_magnetic_deg", "205"}, {"autopilot_mode", "\"standby\""}}},
    {"84 A6 0C 00 00 00 00 00 00",
     "heading 205°, autopilot standby, course 0°, rudder 0°",
     {{"heading_magnetic_deg", "205"}}},
    {"84 E6 0C 00 00 00 00 00 00",
     "heading 206°, autopilot standby, course 0°, rudder 0°",
     {{"heading_magnetic_deg", "206"}}},
    {"84 26 8C 3D 06 0C F6 00 00",
     "heading 204°, autopilot auto, wind vane, course 210.5°, rudder 10° port, alarms 0xC",
     {{"autopilot_course_deg", "210.5"}, {"wind_vane", "true"}, {"rudder_deg", "-10"}, {"alarms", "12"}}},
    // lo(b5), the alarms, each bit alone.
    {"84 26 8C 3C 02 01 03 00 00",
     "heading 204°, autopilot auto, course 210°, rudder 3° starboard, alarms 0x1",
     {{"alarms", "1"}}},
    {"84 26 8C 3C 02 02 03 00 00",
     "heading 204°, autopilot auto, course 210°, rudder 3° starboard, alarms 0x2",
     {{"alarms", "2"}}},
    {"84 26 8C 3C 02 04 03 00 00",
     "heading 204°, autopilot auto, course 210°, rudder 3° starboard, alarms 0x4",
     {{"alarms", "4"}}},
    {"84 26 8C 3C 02 08 03 00 00",
     "heading 204°, autopilot auto, course 210°, rudder 3° starboard, alarms 0x8",
     {{"alarms", "8"}}},
    {"84 26 0C 00 08 00 00 20 01",
     "heading 204°, autopilot standby, track, course 0°, rudder 0°, display b7 0x20, display b8 0x1",
     {{"track", "true"}, {"display_b7", "32"}, {"display_b8", "1"}}},
    {"84 F6 FF FF 00 00 80 00 00",
     "heading 398° (out of range), autopilot standby, course 397.5° (out of range), rudder 128° port",
     {{"rudder_deg", "-128"}, {"out_of_range", "[\"heading_magnetic_deg\",\"autopilot_course_deg\"]"}}},

    // 0x85: validity in lo(b6), direction and distance scale in hi(b6), b8 its complement.
    {"85 06 0C 93 41 02 07 00 F8",
     "cross-track error 0.12 nm, steer left, bearing 282.5° magnetic, distance 3.6 nm",
     {{"cross_track_error_nm", "0.12"},
      {"steer", "\"left\""},
      {"cross_track_error_valid", "true"},
      {"bearing_to_waypoint_deg", "282.5"},
      {"bearing_reference", "\"magnetic\""},
      {"bearing_valid", "true"},
      {"distance_to_waypoint_nm", "3.6"},
      {"distance_valid", "true"},
      {"bad_complement", "false"}}},
    {"85 46 0C 9B 41 02 57 00 A8",
     "cross-track error 10.36 nm, steer right, bearing 282.5° true, distance 0.36 nm",
     {{"cross_track_error_nm", "10.36"},
      {"steer", "\"right\""},
      {"bearing_reference", "\"true\""},
      {"distance_to_waypoint_nm", "0.36"}}},
    {"85 06 0C 93 41 02 00 00 00",
     "cross-track error 0.12 nm (not valid), steer left, bearing 282.5° magnetic (not valid), distance 3.6 "
     "nm (not "
     "valid), bad complement",
     {{"cross_track_error_valid", "false"},
      {"bearing_valid", "false"},
      {"distance_valid", "false"},
      {"bad_complement", "true"}}},
    {"85 06 00 F3 0F 00 A7 00 58",
     "cross-track error 0.00 nm, steer left, bearing 397.5° magnetic (out of range), distance 0.0 nm, flags "
     "0xA0",
     {{"bearing_to_waypoint_deg", "397.5"},
      {"flags", "160"},
      {"out_of_range", "[\"bearing_to_waypoint_deg\"]"}}},

    {"86 01 01 FE", "key Auto", {{"key", "\"Auto\""}, {"key_code", "1"}, {"bad_complement", "false"}}},
    {"86 01 02 FD", "key Standby", {{"key", "\"Standby\""}}},
    {"86 01 08 F7", "key +10°", {{"key", "\"+10°\""}}},
    {"86 01 22 DD", "key +1° and +10° (tack to starboard)", {{"key_code", "34"}}},
    {"86 01 55 AA", "key 0x55", {{"key", "\"0x55\""}, {"key_code", "85"}}},
    {"86 01 01 FF", "key Auto, bad complement", {{"bad_complement", "true"}}},

    {"89 02 26 00 00", "heading 76°", {{"heading_magnetic_deg", "76"}, {"b3", "0"}, {"b4", "0"}}},
    {"89 C2 26 12 34", "heading 78°, b3 0x12, b4 0x34", {{"heading_magnetic_deg", "78"}, {"b3", "18"}}},

    // 0x99: sent positive west, kept positive east.
    {"99 00 FB", "variation 5° east", {{"variation_deg", "5"}}},
    {"99 00 05", "variation 5° west", {{"variation_deg", "-5"}}},
    {"99 00 00", "variation 0°", {{"variation_deg", "0"}}},
    {"99 00 80", "variation 128° east", {{"variation_deg", "128"}}},

    {"9C 01 26 FD", "heading 76°, rudder 3° port", {{"heading_magnetic_deg", "76"}, {"rudder_deg", "-3"}}},
    {"9C 51 26 05",
     "heading 167°, rudder 5° starboard",
     {{"heading_magnetic_deg", "167"}, {"rudder_deg", "5"}}},
    {"9C 01 00 00", "heading 0°, rudder 0°", {{"heading_magnetic_deg", "0"}, {"rudder_deg", "0"}}},
};

// The instances run as Datagrams/KindTable, so the plain KindTable test below does not clash with
// them. ValuesIn takes the whole array, and a case added to it is run with no further change.
INSTANTIATE_TEST_SUITE_P(Datagrams, KindTable, testing::ValuesIn(kind_cases));

// Keeps the case table complete: a kind added to DATAGRAM_KINDS without a datagram in kind_cases
// fails here, by name.
TEST(KindTable, EveryKindHasCases) {
    for (unsigned i = 0; i < DATAGRAM_KIND_COUNT; ++i) {
        const DatagramKind& kind = DATAGRAM_KINDS[i];
        bool found = false;
        // Only the command byte counts. A case whose datagram has the wrong length for its kind
        // would satisfy this as well.
        for (const KindCase& c : kind_cases) found = found || from_hex(c.hex).bytes[0] == kind.command;
        EXPECT_TRUE(found) << kind.name;
    }
}

// Checks the table against itself and then find_kind() against the table. The names are output
// that others may read by, in the words for a wrong length and as the JSON kind, hence the narrow
// set of characters.
TEST(Kinds, TableHoldsEachCommandOnceUnderAStableName) {
    // Adding or removing a kind has to change this number too.
    EXPECT_EQ(DATAGRAM_KIND_COUNT, 27u);
    for (unsigned i = 0; i < DATAGRAM_KIND_COUNT; ++i) {
        const DatagramKind& kind = DATAGRAM_KINDS[i];
        // The addresses are compared, so find_kind() must return the table's own row and not an
        // equal one. It also finds duplicates: of two rows with one command byte, it can return
        // only one, and the other fails.
        EXPECT_EQ(find_kind(kind.command), &kind) << kind.name;
        // The shortest datagram is 3 bytes, an attribute with low nibble 0. The tests below
        // compute length - 3 and count on it not going below zero.
        EXPECT_GE(kind.length, 3);
        for (const char* p = kind.name; *p; ++p)
            EXPECT_TRUE((*p >= 'a' && *p <= 'z') || *p == '_' || (*p >= '0' && *p <= '9')) << kind.name;
        // Each row is compared with those before it only, which covers every pair once.
        for (unsigned j = 0; j < i; ++j) EXPECT_STRNE(DATAGRAM_KINDS[j].name, kind.name);
        // The length is kept beside the name, so a name edited without it would be cut short or
        // read past its end by code that copies by length.
        EXPECT_EQ(kind.name_length, strlen(kind.name)) << kind.name;
    }
    // All 256 command bytes, so that the unknown ones are tried as well: for them the plain search
    // below leaves row null, and find_kind() must return null too.
    for (unsigned command = 0; command < 256; ++command) {
        const DatagramKind* row = nullptr;
        for (unsigned i = 0; i < DATAGRAM_KIND_COUNT && !row; ++i)
            if (DATAGRAM_KINDS[i].command == command) row = &DATAGRAM_KINDS[i];
        EXPECT_EQ(find_kind(static_cast<uint8_t>(command)), row) << command;
    }
}

// The JSON view writes the keys as they are, unescaped; the lengths kept
// with the keys and labels are theirs.
TEST(Kinds, FieldKeysArePlainNames) {
    // The keys exist only in a decoding, so each kind is decoded from made-up datagrams and the
    // fields that come out are inspected.
    for (unsigned i = 0; i < DATAGRAM_KIND_COUNT; ++i) {
        const DatagramKind& kind = DATAGRAM_KINDS[i];
        // JSON writes the kind's name unescaped too.
        EXPECT_NE(*kind.name, '\0');
        for (const char* p = kind.name; *p; ++p)
            EXPECT_TRUE((*p >= 'a' && *p <= 'z') || *p == '_' || (*p >= '0' && *p <= '9')) << kind.name;
        // Which fields appear can depend on bits of the datagram: 0x26, for one, gives an average
        // speed or a second sensor. 0x55 and 0xAA have each bit set in one and clear in the other,
        // and 0x00 and 0xFF add all clear and all set.
        for (uint8_t fill : {0x00, 0x55, 0xAA, 0xFF}) {
            Datagram d{};
            for (uint8_t& b : d.bytes) b = fill;
            d.bytes[0] = kind.command;
            // The upper nibble comes from the fill, the lower one from the kind, so that the
            // length is right and the fields are decoded. Fill 0xAA and a kind of 5 bytes give
            // 0xA2.
            d.bytes[1] = static_cast<uint8_t>((fill & 0xF0) | (kind.length - 3));
            d.length = kind.length;
            Decoding decoding;
            decode_datagram(d, decoding);
            for (unsigned f = 0; f < decoding.field_count; ++f) {
                const char* key = decoding.fields[f].key;
                EXPECT_NE(*key, '\0') << kind.name;
                // The length is stored apart from the key, so the two have to be held together
                // here.
                EXPECT_EQ(decoding.fields[f].key_length, strlen(key)) << kind.name << ": " << key;
                // The decoded view copies the label by its length alone.
                const char* label = decoding.fields[f].label;
                // A field may have no label; its pointer is then null and its length must be 0.
                EXPECT_EQ(decoding.fields[f].label_length, label ? strlen(label) : 0)
                    << kind.name << ": " << key;
                for (const char* p = key; *p; ++p)
                    EXPECT_TRUE((*p >= 'a' && *p <= 'z') || *p == '_' || (*p >= '0' && *p <= '9'))
                        << kind.name << ": " << key;
            }
        }
    }
}

// A known kind of another length is not decoded, and says so.
TEST(Kinds, WrongLengthIsNamedNotDecoded) {
    // One byte too few and one too many for each kind. The attribute is made to agree with the
    // length, so the datagram itself is well formed and only the kind's own length is missed. For
    // depth, 5 bytes, the longer one has attribute 03 and reads "depth: 6 bytes, 5 expected".
    for (unsigned i = 0; i < DATAGRAM_KIND_COUNT; ++i) {
        const DatagramKind& kind = DATAGRAM_KINDS[i];
        for (int delta : {-1, 1}) {
            const unsigned length = kind.length + delta;
            // A kind of 3 bytes has no shorter neighbour: 2 - 3 would wrap round, and no attribute
            // byte stands for 2 bytes.
            if (length < 3) continue;
            Datagram d{};
            d.bytes[0] = kind.command;
            d.bytes[1] = static_cast<uint8_t>(length - 3);
            d.length = static_cast<uint8_t>(length);
            // The same sentence is expected in both views: after the kind's name in the words, and
            // alone as the JSON member "error".
            const std::string expected =
                std::to_string(length) + " bytes, " + std::to_string(kind.length) + " expected";
            EXPECT_EQ(meaning_of(d), std::string(kind.name) + ": " + expected);
            Decoding decoding;
            decode_datagram(d, decoding);
            EXPECT_EQ(decoding.field_count, 0) << kind.name;
            const JsonCheck parsed = check_json_object(json_of(d));
            // at() throws on a missing key, so a text that does not parse ends the test here with
            // the parser's message.
            ASSERT_TRUE(parsed.ok) << parsed.error;
            EXPECT_EQ(parsed.members.at("kind"), "\"" + std::string(kind.name) + "\"");
            EXPECT_EQ(parsed.members.at("error"), "\"" + expected + "\"");
            EXPECT_EQ(parsed.members.size(), 4u) << json_of(d);  // bytes, command, kind, error
        }
    }
}

// Runs over whatever find_kind() does not know, 229 command bytes with 27 kinds in the table. The
// kind member is still there, as null, so that a reader of the JSON always finds the key.
TEST(Kinds, UnknownCommandByteGivesNoKindAndNoWords) {
    for (unsigned command = 0; command < 256; ++command) {
        if (find_kind(static_cast<uint8_t>(command))) continue;
        Datagram d{};
        d.bytes[0] = static_cast<uint8_t>(command);
        d.bytes[1] = 0x01;
        // Agrees with attribute 01, so the unknown command byte is the only thing out of the
        // ordinary.
        d.length = 4;
        EXPECT_EQ(meaning_of(d), "") << command;
        const JsonCheck parsed = check_json_object(json_of(d));
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.members.at("kind"), "null");
        EXPECT_EQ(parsed.members.at("command"), std::to_string(command));
        // bytes, command and kind; an unknown command is not an error and has no such member.
        EXPECT_EQ(parsed.members.size(), 3u) << json_of(d);
    }
}

// Checks the structure only: a lead byte and as many continuation bytes as it announces. That is
// enough to find a degree sign (C2 B0) of which a cut has left one half.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes the lead byte calls for. 9 marks a byte that cannot
        // begin a character: a continuation byte, 80 to BF, or F8 and above.
        const size_t extra = c < 0x80             ? 0
                             : (c & 0xE0) == 0xC0 ? 1
                             : (c & 0xF0) == 0xE0 ? 2
                             : (c & 0xF8) == 0xF0 ? 3
                                                  : 9;
        // A sequence that runs past the end is refused before its bytes are read. For C2 as the
        // last byte, i + 1 equals the size.
        if (extra == 9 || i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        // The only step of the loop, past the lead byte and its continuation bytes.
        i += extra + 1;
    }
    return true;
}

// Every value of every byte after the command byte, on three base datagrams
// of each kind: always words and JSON that parses, never more fields or text
// than the records hold, and nothing read from past the datagram's end
// (bytes there are set to other values and must change nothing).
TEST(Kinds, EveryByteValueOfEveryKindReadsSafely) {
    // One byte at a time goes through all its values while the others keep the fill. Bytes in
    // combination are covered only as far as the three fills reach.
    for (unsigned i = 0; i < DATAGRAM_KIND_COUNT; ++i) {
        const DatagramKind& kind = DATAGRAM_KINDS[i];
        for (uint8_t fill : {0x00, 0xFF, 0x5A}) {
            // Begins at 1, since another command byte would make it a datagram of another kind.
            for (unsigned position = 1; position < kind.length; ++position) {
                for (unsigned value = 0; value < 256; ++value) {
                    Datagram d;
                    for (uint8_t& b : d.bytes) b = fill;
                    d.bytes[0] = kind.command;
                    d.bytes[1] = static_cast<uint8_t>((fill & 0xF0) | (kind.length - 3));
                    // Must come after the attribute is set, or position 1 would be overwritten and
                    // its values never tried.
                    d.bytes[position] = static_cast<uint8_t>(value);
                    // Taken from the attribute as it now stands. At position 1 the length changes
                    // with the value, so all 16 lengths are tried on each kind and most of these
                    // datagrams take the wrong-length path.
                    d.length = static_cast<uint8_t>(datagram_length(d.bytes[1]));
                    // d is not initialised when declared, so each member the views read has to be
                    // set by hand.
                    d.time_us = 0;
                    // The assertions below do not say which of the many datagrams failed; this
                    // adds kind, position and value to their messages.
                    SCOPED_TRACE(std::string(kind.name) + " byte " + std::to_string(position) + " = " +
                                 std::to_string(value));

                    Decoding decoding;
                    decode_datagram(d, decoding);
                    // Strictly less: a full array could not be told from one that had run out of
                    // room for a further field.
                    ASSERT_LT(decoding.field_count, DECODING_MAX_FIELDS);
                    ViewText words, json;
                    write_decoded_line(d, words);
                    write_json(d, true, json);
                    // One byte more than the terminator has to be left over, so a text that was
                    // cut at the limit does not pass for one that just fits.
                    ASSERT_LT(words.length + 1, VIEW_TEXT_CAPACITY);
                    ASSERT_LT(json.length + 1, VIEW_TEXT_CAPACITY);
                    const std::string meaning = meaning_of(d);
                    // Holds for a wrong length too, which is put into words; only unknown commands
                    // give none.
                    ASSERT_FALSE(meaning.empty());
                    ASSERT_TRUE(valid_utf8(meaning)) << meaning;
                    const JsonCheck parsed = check_json_object(json.text);
                    ASSERT_TRUE(parsed.ok) << parsed.error << "\n" << json.text;

                    Datagram beyond = d;
                    // Every byte past the end really changes: with fill 0x00 and k = 5 it becomes
                    // 255 + 5, cut to 8 bits 4. The length stays as it was, so any difference in
                    // the output comes from reading too far. At 18 bytes nothing lies beyond and
                    // the loop does not run.
                    for (unsigned k = d.length; k < DATAGRAM_MAX_LENGTH; ++k)
                        beyond.bytes[k] = static_cast<uint8_t>(~beyond.bytes[k] + k);
                    ViewText json_beyond;
                    write_json(beyond, true, json_beyond);
                    ASSERT_STREQ(json_beyond.text, json.text);
                    ASSERT_EQ(meaning_of(beyond), meaning);
                }
            }
        }
    }
}

// The decoded and JSON lines written in place keep to the room they are
// given, VIEW_TEXT_CAPACITY bytes and not one more (a heap block of just that
// size, which the sanitizers watch), and are the ViewText forms' lines.
TEST(Kinds, LinesWrittenInPlaceKeepToTheirRoom) {
    // The datagrams are collected first and then all put through the same comparison of the two
    // forms of each view.
    std::vector<Datagram> datagrams;
    for (unsigned i = 0; i < DATAGRAM_KIND_COUNT; ++i) {
        for (uint8_t fill : {0x00, 0xFF, 0x5A}) {
            Datagram d{};
            for (uint8_t& b : d.bytes) b = fill;
            d.bytes[0] = DATAGRAM_KINDS[i].command;
            d.bytes[1] = static_cast<uint8_t>((fill & 0xF0) | (DATAGRAM_KINDS[i].length - 3));
            d.length = static_cast<uint8_t>(datagram_length(d.bytes[1]));
            // The lowest 64-bit signed value. It is written as a difference because
            // 9223372036854775808 does not fit the type before the minus sign is applied.
            d.time_us = -9223372036854775807 - 1;
            datagrams.push_back(d);
        }
    }
    // The attribute is 0xFF like the rest, and its low nibble F calls for the 18 bytes that the
    // length states.
    Datagram longest_unknown{};
    for (uint8_t& b : longest_unknown.bytes) b = 0xFF;
    longest_unknown.bytes[0] = 0xFE;
    longest_unknown.length = DATAGRAM_MAX_LENGTH;
    datagrams.push_back(longest_unknown);
    for (const Datagram& d : datagrams) {
        // Byte 2 is never set apart from the fill, so it tells which fill was used.
        SCOPED_TRACE(std::to_string(d.bytes[0]) + " filled with " + std::to_string(d.bytes[2]));
        // Allocated anew for each datagram and left uninitialised, so nothing from an earlier line
        // can make up for a byte not written.
        const std::unique_ptr<char[]> room(new char[VIEW_TEXT_CAPACITY]);
        ViewText words, json;
        write_decoded_line(d, words);
        char* end = write_decoded_line(d, room.get());
        // The text's length is taken from the returned end pointer, so the comparison checks that
        // pointer as well and does not rely on a terminator in the room.
        EXPECT_EQ(std::string(room.get(), static_cast<size_t>(end - room.get())), words.text);
        Decoding decoding;
        decode_datagram(d, decoding);
        write_json(d, true, json);
        // This form takes a decoding made beforehand, where the ViewText form above decodes for
        // itself; both must give the same line.
        end = write_json(d, decoding, true, room.get());
        EXPECT_EQ(std::string(room.get(), static_cast<size_t>(end - room.get())), json.text);
    }
    // Fields whose JSON far outgrows the room, each out of range: the object
    // ends where the room does.
    Decoding overflowing{};
    // Any known kind will do, so that the fields are written. The decoding is made up by hand, as
    // the test before this one shows that real datagrams stay short of the limit.
    overflowing.kind = &DATAGRAM_KINDS[0];
    overflowing.field_count = DECODING_MAX_FIELDS;
    for (Field& f : overflowing.fields) {
        f.key = "control_characters";
        f.key_length = static_cast<uint8_t>(strlen(f.key));
        f.type = FieldType::text;
        // Puts each key into the out_of_range list as well, which adds to the length once more.
        f.note = Note::out_of_range;
        memset(f.text, 0x01, FIELD_TEXT_CAPACITY - 1);
    }
    const std::unique_ptr<char[]> room(new char[VIEW_TEXT_CAPACITY]);
    ViewText json;
    write_json(longest_unknown, overflowing, true, json);
    const char* end = write_json(longest_unknown, overflowing, true, room.get());
    // Both forms must cut at the same place, not merely stay inside the room.
    EXPECT_EQ(std::string(room.get(), static_cast<size_t>(end - room.get())), json.text);
    // Shows that the limit was really reached: an object that ended far short of it would make the
    // comparison above prove nothing about cutting. The 300 bytes leave slack for where the cut
    // falls.
    EXPECT_GT(json.length, VIEW_TEXT_CAPACITY - 300);
}

}  // namespace
