/*
 * Turns a raw datagram into named, typed fields. decode_datagram() finds the command byte's row
 * through an index built at compile time, checks the length and calls the row's decoder by way of
 * decode_into(). The decoder picks nibbles, words and single bits from the bytes and appends
 * fields through small helpers that all end in add(). While it runs, the number of fields lives in
 * a Fields object, which stores it in the record when destroyed. Values that are out of range or
 * marked not valid are still stored, with a note on the field.
 */
#include "datagram_kinds.h"

#include <stdio.h>
#include <string.h>

#include <cstddef>

namespace {

unsigned lo(uint8_t b) { return b & 0x0F; }
unsigned hi(uint8_t b) { return b >> 4; }
// Low byte first: word(0x39, 0x0C) is 57 + 256 × 12 = 3129.
unsigned word(uint8_t low, uint8_t high) { return low + 256u * high; }

// A string literal of the table's with its length, known when compiled and
// held to its limit there: the keys, the labels, the kinds' names and the
// texts that are always the same.
template <unsigned LIMIT>
struct Literal {
    // Takes the array by reference, so that N is deduced and a plain pointer does not convert. N -
    // 1 leaves out the NUL: "depth" has length 5. A text over the limit stops the build instead of
    // being cut at run time.
    template <size_t N>
    constexpr Literal(const char (&s)[N]) : text(s), length(N - 1) {
        static_assert(N - 1 <= LIMIT, "longer than the room kept for it");
    }
    // No text: the label of a part that continues another field.
    constexpr Literal(std::nullptr_t) : text(nullptr), length(0) {}

    const char* text;
    uint8_t length;
};

using Key = Literal<FIELD_KEY_MAX>;
using Label = Literal<FIELD_LABEL_MAX>;
using Name = Literal<KIND_NAME_MAX>;
using Text = Literal<FIELD_TEXT_CAPACITY - 1>;

// The decoders' way into a decoding: a count of its own rather than the
// record's, which every write of a field's bytes could change as far as the
// compiler knows. Counted from a constant 0 through a decoder's straight
// line of fields, it is a constant at each field: the field's place and its
// check against the limit are worked out when compiled.
struct Fields {
    explicit Fields(Decoding& out) : decoding(out) {}
    // Stores the count once the decoder has returned; until then the record's field_count stays at
    // the 0 that decode_datagram() put there.
    ~Fields() { decoding.field_count = static_cast<uint8_t>(count); }
    // A copy would store a count of its own when destroyed, perhaps over the right one.
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    Decoding& decoding;
    unsigned count = 0;
};

// Each member written once and in their order, so that the compiler can join
// the neighbouring constant ones into one write; the text's 40 bytes need
// only their first.
Field& add(Fields& d, Key key, Label label, FieldType type, Words words, Unit unit = Unit::none,
           bool flag_value = false, Decimal value = Decimal{0, 0}) {
    // The table's kinds stay well below the limit (the tests hold them to it);
    // past it the last field is reused rather than memory outside the record.
    Field& f = d.decoding.fields[d.count < DECODING_MAX_FIELDS ? d.count++ : DECODING_MAX_FIELDS - 1];
    // Key and label are kept as pointers, which is why they come from literals; f.text holds a
    // copy, so text() may be given a decoder's local array.
    f.key = key.text;
    f.type = type;
    f.unit = unit;
    f.words = words;
    f.sides = Sides::none;
    f.note = Note::none;
    f.flag = flag_value;
    f.key_length = key.length;
    f.label_length = label.length;
    f.label = label.text;
    f.number = value;
    f.text[0] = '\0';
    return f;
}

Field& number(Fields& d, Key key, Label label, Decimal value, Unit unit, Words words = Words::labelled) {
    return add(d, key, label, FieldType::number, words, unit, false, value);
}

Field& whole(Fields& d, Key key, Label label, int32_t value, Unit unit, Words words = Words::labelled) {
    return number(d, key, label, Decimal{value, 0}, unit, words);
}

Field& flag(Fields& d, Key key, Label label, bool value, Words words = Words::when_set) {
    return add(d, key, label, FieldType::flag, words, Unit::none, value);
}

// Keeps bits that have no flag of their own as one number. Callers mask but do not shift, so 0x20
// in the byte stays 0x20 here.
Field& bits(Fields& d, Key key, Label label, unsigned value) {
    return add(d, key, label, FieldType::bits, Words::when_set, Unit::none, false,
               Decimal{static_cast<int32_t>(value), 0});
}

// length bytes of value, with the NUL after them.
Field& text(Fields& d, Key key, Label label, const char* value, size_t length,
            Words words = Words::labelled) {
    Field& f = add(d, key, label, FieldType::text, words);
    // Cut before the copy, so that the NUL still has its place.
    if (length > sizeof f.text - 1) length = sizeof f.text - 1;
    memcpy(f.text, value, length);
    f.text[length] = '\0';
    return f;
}

Field& text(Fields& d, Key key, Label label, Text value, Words words = Words::labelled) {
    return text(d, key, label, value.text, value.length, words);
}

// Leaves the note alone when the condition is false, so of several calls on one field the last
// that applies wins.
void note_if(Field& f, bool condition, Note note) {
    if (condition) f.note = note;
}

// The bus's half degrees, with no ".0" on the whole ones ("course 210°").
Decimal halves(unsigned count) {
    // 421 becomes 2105 with one decimal place, 210.5; 420 becomes 210 with none.
    return count % 2 ? Decimal{static_cast<int32_t>(count * 5), 1}
                     : Decimal{static_cast<int32_t>(count / 2), 0};
}

// The heading packing of 0x84, 0x89 and 0x9C: U = hi(b1), VW = b2. The
// odd degree comes from how many of U's upper two bits are set.
unsigned packed_heading(uint8_t b1, uint8_t b2) {
    // U = 6 and VW = 0x0F give 2 × 90 + 15 × 2 + 1 + 0 = 211. The parts can add up to 398, which
    // is why heading_field() checks the sum.
    unsigned u = hi(b1);
    return (u & 3) * 90 + (b2 & 0x3F) * 2 + ((u >> 2) & 1) + ((u >> 3) & 1);
}

void heading_field(Fields& d, uint8_t b1, uint8_t b2) {
    unsigned heading = packed_heading(b1, b2);
    note_if(whole(d, "heading_magnetic_deg", "heading", static_cast<int32_t>(heading), Unit::degrees),
            heading >= 360, Note::out_of_range);
}

// The byte is signed: 0xFE becomes -2, where plain widening would give 254.
void rudder_field(Fields& d, uint8_t b) {
    whole(d, "rudder_deg", "rudder", static_cast<int8_t>(b), Unit::degrees).sides = Sides::port_starboard;
}

void bad_complement_field(Fields& d, bool bad) { flag(d, "bad_complement", "bad complement", bad); }

// The cast is needed because ~b is an int with its upper bits set, which would equal no byte. 0x0F
// goes with 0xF0.
bool is_complement(uint8_t b, uint8_t complement) { return static_cast<uint8_t>(~b) == complement; }

// Degrees and hundredths or thousandths of minutes: 0x50, 0x51, 0x58.
void coordinate_fields(Fields& d, bool latitude, unsigned degrees, unsigned minutes, uint8_t places,
                       Text hemisphere) {
    // Sixty minutes in the units sent: hundredths with two places, thousandths with three.
    const unsigned full_minutes = places == 2 ? 6000 : 60000;
    const unsigned limit = latitude ? 90 : 180;
    // Key and Label are spelled out because two literals of different lengths turn into pointers
    // in a conditional, and Literal does not take those.
    note_if(whole(d, latitude ? Key("latitude_deg") : Key("longitude_deg"),
                  latitude ? Label("latitude") : Label("longitude"), static_cast<int32_t>(degrees),
                  Unit::degrees),
            degrees > limit, Note::out_of_range);
    // At 90 or 180 degrees only zero minutes fit: 90° and 0.01' puts the note on the minutes, not
    // on the degrees.
    note_if(number(d, latitude ? Key("latitude_min") : Key("longitude_min"), nullptr,
                   Decimal{static_cast<int32_t>(minutes), places}, Unit::arc_minutes, Words::continued),
            minutes >= full_minutes || (degrees == limit && minutes > 0), Note::out_of_range);
    text(d, latitude ? Key("latitude_hemisphere") : Key("longitude_hemisphere"), nullptr, hemisphere,
         Words::continued);
}

// Each decoder below gets exactly its row's length of bytes: b[0] is the
// command byte, b[1] the attribute byte.

void decode_depth(const uint8_t* b, Fields& d) {
    // Tenths of a foot: 0x2C and 0x01 are 300, so 30.0 ft.
    number(d, "depth_ft", "depth", Decimal{static_cast<int32_t>(word(b[3], b[4])), 1}, Unit::feet);
    flag(d, "transducer_defective", "transducer defective", b[2] & 0x04);
    flag(d, "deep_alarm", "deep alarm", b[2] & 0x02);
    flag(d, "shallow_alarm", "shallow alarm", b[2] & 0x01);
    flag(d, "anchor_alarm", "anchor alarm", b[2] & 0x80);
    flag(d, "metric_display", "metric display", b[2] & 0x40);
    // 0x38 is what the five flags above leave of b[2]. A bit that gets a field of its own has to
    // leave this mask, or it would be reported twice; the same holds for the other "flags" fields.
    bits(d, "flags", "flags", b[2] & 0x38);
}

void decode_apparent_wind_angle(const uint8_t* b, Fields& d) {
    // High byte first, unlike the other words of this bus but those of 0x58.
    unsigned half_degrees = 256u * b[2] + b[3];
    Field& f =
        number(d, "apparent_wind_angle_deg", "apparent wind angle", halves(half_degrees), Unit::degrees);
    f.sides = Sides::from_bow;
    // 720 half degrees are a full turn, so 719, or 359.5°, is the last value without a note.
    note_if(f, half_degrees >= 720, Note::out_of_range);
}

void decode_apparent_wind_speed(const uint8_t* b, Fields& d) {
    // Whole knots in the lower seven bits of b[2], tenths in the low nibble of b[3]: 0x0C and 0x05
    // give 125, 12.5 kn.
    number(d, "apparent_wind_speed_kn", "apparent wind speed",
           Decimal{static_cast<int32_t>((b[2] & 0x7F) * 10 + lo(b[3])), 1}, Unit::knots);
    flag(d, "display_in_m_s", "display in m/s", b[2] & 0x80);
    bits(d, "flags", "flags", b[3] & 0xF0);
}

void decode_speed_through_water(const uint8_t* b, Fields& d) {
    number(d, "speed_through_water_kn", "speed through water",
           Decimal{static_cast<int32_t>(word(b[2], b[3])), 1}, Unit::knots);
}

void decode_trip_mileage(const uint8_t* b, Fields& d) {
    // Twenty bits of hundredths, the top four from b[4]: 0x10, 0x27 and a nibble of 1 give 10000 +
    // 65536 = 75536, 755.36 nm.
    number(d, "trip_nm", "trip", Decimal{static_cast<int32_t>(word(b[2], b[3]) + 65536u * lo(b[4])), 2},
           Unit::nautical_miles);
    bits(d, "flags", "flags", b[4] & 0xF0);
}

void decode_total_mileage(const uint8_t* b, Fields& d) {
    number(d, "total_log_nm", "total log", Decimal{static_cast<int32_t>(word(b[2], b[3])), 1},
           Unit::nautical_miles);
}

void decode_water_temperature(const uint8_t* b, Fields& d) {
    whole(d, "water_temperature_c", "water temperature", b[2], Unit::celsius);
    whole(d, "water_temperature_f", nullptr, b[3], Unit::fahrenheit, Words::aside);
    // These flags sit in the attribute byte, whose low nibble is the length; hence the mask 0xB0
    // below and not 0xBF.
    flag(d, "sensor_defective", "sensor defective", b[1] & 0x40);
    bits(d, "flags", "flags", b[1] & 0xB0);
}

void decode_total_and_trip_log(const uint8_t* b, Fields& d) {
    // The top four bits come from the attribute byte's high nibble. The total counts tenths of a
    // mile, the trip below it hundredths.
    number(d, "total_log_nm", "total log",
           Decimal{static_cast<int32_t>(word(b[2], b[3]) + 65536u * hi(b[1])), 1}, Unit::nautical_miles);
    number(d, "trip_nm", "trip", Decimal{static_cast<int32_t>(word(b[4], b[5]) + 65536u * lo(b[6])), 2},
           Unit::nautical_miles);
    bits(d, "flags", "flags", b[6] & 0xF0);
}

void decode_speed_through_water_2(const uint8_t* b, Fields& d) {
    const bool valid = b[6] & 0x40;
    const bool second_sensor = b[6] & 0x80;
    // The speed is stored even when its valid bit is clear, then with a note; speed_valid carries
    // the bit itself.
    note_if(number(d, "speed_through_water_kn", "speed through water",
                   Decimal{static_cast<int32_t>(word(b[2], b[3])), 2}, Unit::knots),
            !valid, Note::not_valid);
    flag(d, "speed_valid", nullptr, valid, Words::hidden);
    // The same two bytes hold one of two quantities, chosen by bit 0x80, so a decoding has one of
    // these keys but not both.
    number(d, second_sensor ? Key("second_sensor_speed_kn") : Key("average_speed_kn"),
           second_sensor ? Label("second sensor") : Label("average speed"),
           Decimal{static_cast<int32_t>(word(b[4], b[5])), 2}, Unit::knots);
    flag(d, "average_stopped", "average stopped", b[6] & 0x01);
    flag(d, "display_in_mph", "display in mph", b[6] & 0x02);
    bits(d, "flags", "flags", b[6] & 0x3C);
}

void decode_water_temperature_2(const uint8_t* b, Fields& d) {
    // Tenths of a degree, sent with 100 added: 300 gives 20.0 and 0 gives -10.0. The cast comes
    // before the subtraction because an unsigned word below 100 would wrap around.
    number(d, "water_temperature_c", "water temperature",
           Decimal{static_cast<int32_t>(word(b[2], b[3])) - 100, 1}, Unit::celsius);
}

void decode_lamp_intensity(const uint8_t* b, Fields& d) {
    static const Text levels[] = {"off", "level 1", "level 2", "level 3"};
    // Bits 2 and 3 select the level, which keeps the index within 0 to 3: 0x08 is level 2.
    text(d, "lamps", "lamps", levels[lo(b[2]) >> 2]);
    bits(d, "flags", "flags", b[2] & 0xF3);
}

void decode_cancel_mob(const uint8_t*, Fields& d) {
    // No byte is read: the command itself is the message, so the flag is set each time.
    flag(d, "cancel_man_over_board", "cancel man over board", true);
}

void decode_latitude(const uint8_t* b, Fields& d) {
    unsigned w = word(b[3], b[4]);
    // The word's top bit is the hemisphere, the other 15 are hundredths of a minute: 0x39 and 0x8C
    // give 3129 with the bit set, 31.29' S.
    coordinate_fields(d, true, b[2], w & 0x7FFF, 2, w & 0x8000 ? "S" : "N");
}

void decode_longitude(const uint8_t* b, Fields& d) {
    unsigned w = word(b[3], b[4]);
    coordinate_fields(d, false, b[2], w & 0x7FFF, 2, w & 0x8000 ? "E" : "W");
}

void decode_speed_over_ground(const uint8_t* b, Fields& d) {
    number(d, "speed_over_ground_kn", "speed over ground", Decimal{static_cast<int32_t>(word(b[2], b[3])), 1},
           Unit::knots);
}

void decode_course_over_ground(const uint8_t* b, Fields& d) {
    // Unlike the other headings, the upper bits of U count half degrees here.
    unsigned u = hi(b[1]);
    // U = 6 and VW = 0x0F give (180 + 30) × 2 + 1 = 421, or 210.5°. The two upper bits add 0 to 3
    // half degrees and so fill VW's steps of two degrees.
    unsigned half_degrees = ((u & 3) * 90 + (b[2] & 0x3F) * 2) * 2 + ((u & 0x0C) >> 2);
    note_if(number(d, "course_over_ground_magnetic_deg", "magnetic course over ground", halves(half_degrees),
                   Unit::degrees),
            half_degrees >= 720, Note::out_of_range);
}

void decode_utc_time(const uint8_t* b, Fields& d) {
    unsigned hours = b[3];
    unsigned minutes = b[2] >> 2;
    // The seconds' six bits are split over two bytes: b[2] = 0x76 with a high nibble of 5 in b[1]
    // is 29 minutes and 2 × 16 + 5 = 37 seconds. Six bits reach 63, hence the checks on both.
    unsigned seconds = ((b[2] & 3u) << 4) + hi(b[1]);
    note_if(whole(d, "utc_hours", "UTC time", static_cast<int32_t>(hours), Unit::none, Words::clock),
            hours > 23, Note::out_of_range);
    note_if(whole(d, "utc_minutes", nullptr, static_cast<int32_t>(minutes), Unit::none, Words::clock_part),
            minutes > 59, Note::out_of_range);
    note_if(whole(d, "utc_seconds", nullptr, static_cast<int32_t>(seconds), Unit::none, Words::clock_part),
            seconds > 59, Note::out_of_range);
}

// month must be 1 to 12, as it indexes the table unchecked. The century rule counts because
// decode_date() can pass years up to 2255: February 2100 has 28 days.
unsigned days_in_month(unsigned year, unsigned month) {
    static const uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
    return days[month - 1];
}

void decode_date(const uint8_t* b, Fields& d) {
    unsigned year = 2000u + b[3];
    unsigned month = hi(b[1]);
    unsigned day = b[2];
    const bool month_ok = month >= 1 && month <= 12;
    whole(d, "year", "date", static_cast<int32_t>(year), Unit::none);
    note_if(whole(d, "month", nullptr, static_cast<int32_t>(month), Unit::none, Words::date_part), !month_ok,
            Note::out_of_range);
    // With a month out of range the day is held to 31 instead, which also keeps days_in_month()
    // from reading outside its table.
    note_if(whole(d, "day", nullptr, static_cast<int32_t>(day), Unit::none, Words::date_part),
            day < 1 || day > (month_ok ? days_in_month(year, month) : 31), Note::out_of_range);
}

void decode_satellites(const uint8_t* b, Fields& d) {
    // The count is the attribute byte's high nibble, so it ends at 15.
    whole(d, "satellites", "satellites", static_cast<int32_t>(hi(b[1])), Unit::none);
    whole(d, "hdop", "HDOP", b[2], Unit::none);
}

void decode_position(const uint8_t* b, Fields& d) {
    // High byte first in both minute words, unlike 0x50 and 0x51.
    coordinate_fields(d, true, b[2], 256u * b[3] + b[4], 3, b[1] & 0x10 ? "S" : "N");
    // All 16 bits of each word are thousandths of a minute here, so the hemispheres sit in the
    // attribute byte instead of in the word's top bit.
    coordinate_fields(d, false, b[5], 256u * b[6] + b[7], 3, b[1] & 0x20 ? "E" : "W");
    bits(d, "flags", "flags", b[1] & 0xC0);
}

void decode_waypoint_name(const uint8_t* b, Fields& d) {
    // Four 6-bit characters spread over b2, b4 and b6, each sent with its complement.
    const unsigned sixes[4] = {b[2] & 0x3Fu, (lo(b[4]) << 2) + (b[2] >> 6), ((b[6] & 3u) << 4) + hi(b[4]),
                               static_cast<unsigned>(b[6] >> 2)};
    char name[5];
    // Six bits added to 0x30 run from '0' to 'o'; 17 is 'A'.
    for (unsigned i = 0; i < 4; ++i) name[i] = static_cast<char>(0x30 + sixes[i]);
    name[4] = '\0';
    text(d, "waypoint", "waypoint", name, 4);
    // One wrong pair is enough to set the flag; the name is kept as it was read.
    bad_complement_field(
        d, !is_complement(b[2], b[3]) || !is_complement(b[4], b[5]) || !is_complement(b[6], b[7]));
}

void decode_autopilot(const uint8_t* b, Fields& d) {
    heading_field(d, b[1], b[2]);
    text(d, "autopilot_mode", "autopilot", b[4] & 0x02 ? Text("auto") : Text("standby"));
    flag(d, "wind_vane", "wind vane", b[4] & 0x04);
    flag(d, "track", "track", b[4] & 0x08);
    // The upper two bits of b[2] count quarter turns of 180 half degrees and b[3] adds single
    // ones: 0x80 and 0x3C give 360 + 60 = 420, 210°. The lower six bits of b[2] belong to the
    // heading above.
    unsigned course_halves = (hi(b[2]) >> 2) * 180 + b[3];
    note_if(number(d, "autopilot_course_deg", "course", halves(course_halves), Unit::degrees),
            course_halves >= 720, Note::out_of_range);
    rudder_field(d, b[6]);
    bits(d, "alarms", "alarms", lo(b[5]));
    bits(d, "flags", "flags", b[4] & 0xF1);
    bits(d, "display_b7", "display b7", b[7]);
    bits(d, "display_b8", "display b8", b[8]);
}

void decode_navigation_to_waypoint(const uint8_t* b, Fields& d) {
    const unsigned x = hi(b[1]), v = hi(b[3]), u = lo(b[3]), z = hi(b[4]), w = lo(b[4]);
    const unsigned y = hi(b[6]), f = lo(b[6]);
    // x extends b[2] to twelve bits, so the greatest error that can be sent is 4095 hundredths,
    // 40.95 nm.
    note_if(number(d, "cross_track_error_nm", "cross-track error",
                   Decimal{static_cast<int32_t>(256 * x + b[2]), 2}, Unit::nautical_miles),
            !(f & 1), Note::not_valid);
    text(d, "steer", "steer", y & 4 ? Text("right") : Text("left"));
    // u counts quarter turns; w and v are the high and low nibble of the half degrees added to
    // them: u = 2, w = 3 and v = 10 give 360 + 48 + 10 = 418, 209°.
    const unsigned bearing_halves = (u & 3) * 180 + 16 * w + v;
    Field& bearing = number(d, "bearing_to_waypoint_deg", "bearing", halves(bearing_halves), Unit::degrees);
    text(d, "bearing_reference", nullptr, u & 8 ? Text("true") : Text("magnetic"), Words::continued);
    // bearing still refers to its own field, though another was added since. not_valid is set
    // second, so that it replaces out_of_range when both apply.
    note_if(bearing, bearing_halves >= 720, Note::out_of_range);
    note_if(bearing, !(f & 2), Note::not_valid);
    // A bit of y places the decimal point: 293 is 2.93 nm when it is set and 29.3 nm when it is
    // clear.
    note_if(number(d, "distance_to_waypoint_nm", "distance",
                   Decimal{static_cast<int32_t>(16 * b[5] + z), static_cast<uint8_t>(y & 1 ? 2 : 1)},
                   Unit::nautical_miles),
            !(f & 4), Note::not_valid);
    flag(d, "cross_track_error_valid", nullptr, f & 1, Words::hidden);
    flag(d, "bearing_valid", nullptr, f & 2, Words::hidden);
    flag(d, "distance_valid", nullptr, f & 4, Words::hidden);
    bits(d, "flags", "flags", b[6] & 0xA8);
    bad_complement_field(d, !is_complement(b[6], b[8]));
}

struct KeyName {
    uint8_t code;
    Text name;
};

const KeyName KEY_NAMES[] = {
    {0x01, "Auto"},
    {0x02, "Standby"},
    {0x03, "Track"},
    {0x05, "-1°"},
    {0x06, "-10°"},
    {0x07, "+1°"},
    {0x08, "+10°"},
    {0x21, "-1° and -10° (tack to port)"},
    {0x22, "+1° and +10° (tack to starboard)"},
};

// Null for a code without a name, which decode_keystroke() then writes in hexadecimal.
const KeyName* key_name(uint8_t code) {
    for (const KeyName& k : KEY_NAMES)
        if (k.code == code) return &k;
    return nullptr;
}

void decode_keystroke(const uint8_t* b, Fields& d) {
    static const char hex[] = "0123456789ABCDEF";
    if (const KeyName* name = key_name(b[2])) {
        text(d, "key", "key", name->name);
    } else {
        // Four characters without a NUL, which text() adds: code 0x4B becomes "0x4B".
        const char code[] = {'0', 'x', hex[b[2] >> 4], hex[b[2] & 0xF]};
        text(d, "key", "key", code, sizeof code);
    }
    whole(d, "key_code", nullptr, b[2], Unit::none, Words::hidden);
    bad_complement_field(d, !is_complement(b[2], b[3]));
}

void decode_compass_heading(const uint8_t* b, Fields& d) {
    heading_field(d, b[1], b[2]);
    bits(d, "b3", "b3", b[3]);
    bits(d, "b4", "b4", b[4]);
}

// 0x05 is kept as -5, and 0xFD, which is -3, as 3. The negation works on an int, so -128 becomes
// 128 without overflow.
void decode_magnetic_variation(const uint8_t* b, Fields& d) {
    // Sent positive west; kept east positive, as the navigation software counts it.
    whole(d, "variation_deg", "variation", -static_cast<int8_t>(b[2]), Unit::degrees).sides =
        Sides::west_east;
}

void decode_heading_and_rudder(const uint8_t* b, Fields& d) {
    heading_field(d, b[1], b[2]);
    rudder_field(d, b[3]);
}

}  // namespace

namespace {

// A decoder as the table calls it, with the decoding's fields at hand.
template <void (*DECODE)(const uint8_t*, Fields&)>
void decode_into(const uint8_t* bytes, Decoding& out) {
    // Leaving this function destroys fields, and only that stores the field count in out.
    Fields fields(out);
    DECODE(bytes, fields);
}

constexpr DatagramKind row(uint8_t command, uint8_t length, Name name, DecodeKind decode) {
    return DatagramKind{command, length, name.text, decode, name.length};
}

}  // namespace

// A row's length has to cover the highest index its decoder reads, because decode_datagram()
// checks nothing else: decode_autopilot() reads up to b[8], so 0x84 has 9. The order of the rows
// does not matter to find_kind().
constexpr DatagramKind DATAGRAM_KINDS[] = {
    row(0x00, 5, "depth", decode_into<decode_depth>),
    row(0x10, 4, "apparent_wind_angle", decode_into<decode_apparent_wind_angle>),
    row(0x11, 4, "apparent_wind_speed", decode_into<decode_apparent_wind_speed>),
    row(0x20, 4, "speed_through_water", decode_into<decode_speed_through_water>),
    row(0x21, 5, "trip_mileage", decode_into<decode_trip_mileage>),
    row(0x22, 5, "total_mileage", decode_into<decode_total_mileage>),
    row(0x23, 4, "water_temperature", decode_into<decode_water_temperature>),
    row(0x25, 7, "total_and_trip_log", decode_into<decode_total_and_trip_log>),
    row(0x26, 7, "speed_through_water_2", decode_into<decode_speed_through_water_2>),
    row(0x27, 4, "water_temperature_2", decode_into<decode_water_temperature_2>),
    row(0x30, 3, "lamp_intensity", decode_into<decode_lamp_intensity>),
    row(0x36, 3, "cancel_mob", decode_into<decode_cancel_mob>),
    row(0x50, 5, "latitude", decode_into<decode_latitude>),
    row(0x51, 5, "longitude", decode_into<decode_longitude>),
    row(0x52, 4, "speed_over_ground", decode_into<decode_speed_over_ground>),
    row(0x53, 3, "course_over_ground", decode_into<decode_course_over_ground>),
    row(0x54, 4, "utc_time", decode_into<decode_utc_time>),
    row(0x56, 4, "date", decode_into<decode_date>),
    row(0x57, 3, "satellites", decode_into<decode_satellites>),
    row(0x58, 8, "position", decode_into<decode_position>),
    row(0x82, 8, "waypoint_name", decode_into<decode_waypoint_name>),
    row(0x84, 9, "autopilot", decode_into<decode_autopilot>),
    row(0x85, 9, "navigation_to_waypoint", decode_into<decode_navigation_to_waypoint>),
    row(0x86, 4, "keystroke", decode_into<decode_keystroke>),
    row(0x89, 5, "compass_heading", decode_into<decode_compass_heading>),
    row(0x99, 3, "magnetic_variation", decode_into<decode_magnetic_variation>),
    row(0x9C, 4, "heading_and_rudder", decode_into<decode_heading_and_rudder>),
};

namespace {

constexpr unsigned KIND_COUNT = sizeof DATAGRAM_KINDS / sizeof DATAGRAM_KINDS[0];

// Each command byte's row, null for none: one look instead of a search.
struct KindIndex {
    const DatagramKind* row_of[256];
};

constexpr KindIndex make_kind_index() {
    KindIndex index{};
    // Runs backwards, so that of two rows with the same command the first in the table is written
    // last and stays.
    for (unsigned i = KIND_COUNT; i-- > 0;) index.row_of[DATAGRAM_KINDS[i].command] = &DATAGRAM_KINDS[i];
    return index;
}

constexpr KindIndex KIND_INDEX = make_kind_index();

}  // namespace

const unsigned DATAGRAM_KIND_COUNT = KIND_COUNT;

// A uint8_t cannot leave the 256 entries, so no range check is needed.
const DatagramKind* find_kind(uint8_t command) { return KIND_INDEX.row_of[command]; }

void decode_datagram(const Datagram& datagram, Decoding& out) {
    // Kind, error and count are set before any return, so nothing from an earlier decoding in the
    // same record shows through. An unknown command leaves a null kind, no error text and no
    // fields.
    out.kind = find_kind(datagram.bytes[0]);
    out.error[0] = '\0';
    out.field_count = 0;
    if (!out.kind) return;
    // The decoders read fixed indexes, so a datagram of any other length gets an error text and no
    // fields.
    if (datagram.length != out.kind->length) {
        snprintf(out.error, sizeof out.error, "%u bytes, %u expected", datagram.length, out.kind->length);
        return;
    }
    out.kind->decode(datagram.bytes, out);
}

const Field* find_field(const Decoding& decoding, const char* key) {
    // Comparing first characters spares a strcmp() on keys that cannot match. The pointer returned
    // leads into the decoding itself, so its contents change when that record is decoded into
    // again.
    for (unsigned i = 0; i < decoding.field_count; ++i)
        if (decoding.fields[i].key[0] == key[0] && strcmp(decoding.fields[i].key, key) == 0)
            return &decoding.fields[i];
    return nullptr;
}
