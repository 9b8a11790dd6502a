#include "nmea_view.h"

#include <string.h>

#include "nmea_sentence.h"
#include "view_text.h"

namespace {

using unchecked::put_digits;
using unchecked::put_padded;
using unchecked::put_two_digits;
using view_text_detail::DIGIT_PAIRS;
using view_text_detail::POWERS_OF_TEN;
using view_text_detail::SMALL_NUMBERS;

// Each piece of a sentence is written at p and may write a few bytes past
// its end (UNCHECKED_SCRATCH, or the zeros of sum_of_written) that the
// pieces after it write over: the buffers have that room.

template <size_t N>
constexpr uint8_t sum_of(const char (&text)[N]) {
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < N; ++i) sum = static_cast<uint8_t>(sum ^ text[i]);
    return sum;
}

// The XOR of the characters from begin to end, two words at a time: the
// bytes of the words XORed together are the characters XORed one by one,
// in whatever order they lie. The zeros it writes at end first are what
// the last words hold past end.
constexpr size_t SUM_ZEROS = 16;
uint8_t sum_of_written(const char* begin, char* end) {
    memset(end, 0, SUM_ZEROS);
    uint64_t sum = 0;
    for (; begin < end; begin += 16) {
        uint64_t words[2];
        memcpy(words, begin, 16);
        sum ^= words[0] ^ words[1];
    }
    sum ^= sum >> 32;
    sum ^= sum >> 16;
    sum ^= sum >> 8;
    return static_cast<uint8_t>(sum);
}

// The XOR of the digits of 0 to 999 as SMALL_NUMBERS has them, and of each
// two digits of DIGIT_PAIRS.
struct DigitSums {
    uint8_t small[1000];
    uint8_t pair[100];
};

constexpr DigitSums make_digit_sums() {
    DigitSums sums{};
    for (unsigned v = 0; v < 1000; ++v)
        for (int i = 0; i < SMALL_NUMBERS.of[v][3]; ++i)
            sums.small[v] = static_cast<uint8_t>(sums.small[v] ^ SMALL_NUMBERS.of[v][i]);
    for (unsigned v = 0; v < 100; ++v)
        sums.pair[v] = static_cast<uint8_t>(DIGIT_PAIRS[2 * v] ^ DIGIT_PAIRS[2 * v + 1]);
    return sums;
}

constexpr DigitSums DIGIT_SUMS = make_digit_sums();

// The numbers' writers of a sentence, each as its namesake in unchecked
// writes: with the end, they give the XOR of the characters, which the
// sentence's checksum takes in without reading them back. The bus's
// numbers have their XOR from tables beside the digits' own.
namespace summed {

struct Piece {
    char* end;
    uint8_t sum;
};

// Out of line, so that the usual numbers' writers save no registers.
[[gnu::noinline]] Piece put_long_unsigned(char* p, uint32_t value) {
    char* const end = put_digits(p, value, unchecked::digit_count(value));
    return {end, sum_of_written(p, end)};
}

// More places than the bus gives, or a whole part past the tables: the
// sign is written here too, so that put_decimal can hand over with a jump.
// Cold, since one number in thirty comes here: as a hot caller of the
// shared decimal writer it would change how that is inlined in the other
// views, to the decoded view's cost.
[[gnu::cold, gnu::noinline]] Piece put_long_decimal(char* p, Decimal value) {
    char* const end = unchecked::put_decimal(p, value);
    return {end, sum_of_written(p, end)};
}

// Below 1000.
[[gnu::always_inline]] inline Piece put_small_unsigned(char* p, uint32_t value) {
    const char* const small = SMALL_NUMBERS.of[value];
    memcpy(p, small, 4);
    return {p + small[3], DIGIT_SUMS.small[value]};
}

[[gnu::always_inline]] inline Piece put_unsigned(char* p, uint32_t value) {
    if (value >= 1000) return put_long_unsigned(p, value);
    return put_small_unsigned(p, value);
}

Piece put_two_digits(char* p, uint32_t value) {
    if (value >= 100) return put_unsigned(p, value);
    memcpy(p, DIGIT_PAIRS + 2 * value, 2);
    return {p + 2, DIGIT_SUMS.pair[value]};
}

// One or two places, the divisor a constant; the whole part below 1000, as
// the caller has made sure.
template <unsigned PLACES>
[[gnu::always_inline]] inline Piece put_places(char* p, uint32_t magnitude) {
    static_assert(PLACES == 1 || PLACES == 2, "the bus's places");
    constexpr uint32_t scale = POWERS_OF_TEN[PLACES];
    const Piece whole = put_small_unsigned(p, magnitude / scale);
    const uint32_t fraction = magnitude % scale;
    p = whole.end;
    p[0] = '.';
    const uint8_t sum = whole.sum ^ '.';
    if constexpr (PLACES == 1) {
        p[1] = static_cast<char>('0' + fraction);
        return {p + 2, static_cast<uint8_t>(sum ^ p[1])};
    } else {
        memcpy(p + 1, DIGIT_PAIRS + 2 * fraction, 2);
        return {p + 3, static_cast<uint8_t>(sum ^ DIGIT_SUMS.pair[fraction])};
    }
}

// In one place for all the sentences' fields: the sentences call it from
// many places, and the writer inlined in each of them costs more than the
// call. Numbers past the tables go to put_long_decimal as a jump, never a
// call, so that the usual ones save no registers.
[[gnu::noinline]] Piece put_decimal(char* p, Decimal value) {
    const uint32_t magnitude = unchecked::magnitude_of(value.mantissa);
    if (value.places > 2 || magnitude >= 1000 * POWERS_OF_TEN[value.places])
        return put_long_decimal(p, value);
    const uint8_t sign = value.mantissa < 0 ? '-' : 0;
    char* const digits = p + (value.mantissa < 0);
    *p = '-';
    Piece number = value.places == 0   ? put_small_unsigned(digits, magnitude)
                   : value.places == 1 ? put_places<1>(digits, magnitude)
                                       : put_places<2>(digits, magnitude);
    number.sum ^= sign;
    return number;
}

}  // namespace summed

// The sentences of one datagram, each written in place in the output,
// after the tag block of the datagram's time where there is one.
class Sentences {
public:
    Sentences(OutputBuffer& out, const char* tag, size_t tag_length)
        : out_(out), tag_(tag), tag_length_(tag_length) {}
    // Where the sentence's "$" goes, with room for the longest; the tag
    // block is copied whole, its length only counted when there is one.
    [[gnu::always_inline]] char* open() {
        char* const p = room_for(out_, TIME_TAG_ROOM + SENTENCE_ROOM);
        memcpy(p, tag_, TIME_TAG_ROOM);
        return p + tag_length_;
    }
    void close(char* end) { out_.next = end; }

private:
    // Far more than a sentence takes: a dozen fields, none longer than a
    // few dozen characters, and the scratch past the last.
    static constexpr size_t SENTENCE_ROOM = 512;
    OutputBuffer& out_;
    const char* const tag_;
    const size_t tag_length_;
};

// Fields for two sentences, with the XOR of their characters: room for the
// longest, and for the scratch past it that its pieces may write.
template <size_t N>
struct SharedFields {
    char text[N];
    size_t length;
    uint8_t sum;
};

// A number's field: the comma and the number.
struct NumberField : SharedFields<48> {
    static_assert(1 + DECIMAL_TEXT_MAX + SUM_ZEROS <= sizeof text, "room for the longest number");
    explicit NumberField(Decimal value) {
        text[0] = ',';
        const summed::Piece number = summed::put_decimal(text + 1, value);
        length = static_cast<size_t>(number.end - text);
        sum = number.sum ^ ',';
    }
};

// One sentence: the fields after the address, joined by commas, and the
// XOR of all characters after the "$". Each piece is written through a
// copy of the pointer: a store of a character could otherwise be the
// pointer's own, and it would be read again.
class Sentence {
public:
    // Inlined, so that the address's XOR is the compiler's.
    [[gnu::always_inline]] Sentence(Sentences& to, const char (&address)[6])
        : to_(to), p_(to.open()), sum_(sum_of(address)) {
        char* const p = p_;
        *p = '$';
        memcpy(p + 1, address, 5);
        p_ = p + 6;
    }
    template <size_t N>
    Sentence& field(const char (&text)[N]) {
        return comma().text(text);
    }
    Sentence& field(char c) {
        char* const p = p_;
        p[0] = ',';
        p[1] = c;
        p_ = p + 2;
        sum_ ^= static_cast<uint8_t>(',' ^ c);
        return *this;
    }
    Sentence& field(Decimal value) {
        char* const p = p_;
        *p = ',';
        return add(summed::put_decimal(p + 1, value)).add(',');
    }
    Sentence& two_digits(unsigned value) { return add(summed::put_two_digits(p_, value)); }
    Sentence& comma() {
        char* const p = p_;
        *p = ',';
        p_ = p + 1;
        return add(',');
    }
    template <size_t N>
    Sentence& text(const char (&t)[N]) {
        char* const p = p_;
        memcpy(p, t, N - 1);
        p_ = p + N - 1;
        return add(sum_of(t));
    }
    // Fields written once for two sentences, copied in one piece of a
    // fixed size.
    template <size_t N>
    Sentence& copy(const SharedFields<N>& fields) {
        char* const p = p_;
        memcpy(p, fields.text, N);
        p_ = p + fields.length;
        return add(fields.sum);
    }
    // "*hh", then CR LF.
    void end() {
        char* const p = p_;
        const char* const hex = view_text_detail::HEX_TRIPLES.of[sum_];
        const char tail[5] = {'*', hex[0], hex[1], '\r', '\n'};
        memcpy(p, tail, 5);
        to_.close(p + 5);
    }

private:
    Sentence& add(summed::Piece piece) {
        p_ = piece.end;
        return add(piece.sum);
    }
    Sentence& add(uint8_t sum) {
        sum_ ^= sum;
        return *this;
    }
    Sentences& to_;
    char* p_;
    uint8_t sum_;
};

// A field's key and the place the kind's decoder gives it.
struct Key {
    const char* name;
    uint8_t place;
};

[[gnu::cold, gnu::noinline]] const Field* field_elsewhere(const Decoding& d, const Key& key) {
    if (key.place < d.field_count && strcmp(d.fields[key.place].key, key.name) == 0)
        return &d.fields[key.place];
    return find_field(d, key.name);
}

// The field is looked for at its place first; the search by key is there
// should a decoder's order change.
const Field* field_at(const Decoding& d, const Key& key) {
    // Equal literals are one in the program, as a rule: the pointers decide
    // without comparing the characters.
    if (key.place < d.field_count && d.fields[key.place].key == key.name) return &d.fields[key.place];
    return field_elsewhere(d, key);
}

const Field* usable(const Decoding& d, const Key& key) {
    const Field* f = field_at(d, key);
    return f != nullptr && f->type == FieldType::number && f->note == Note::none ? f : nullptr;
}

bool flag_set(const Decoding& d, const Key& key) {
    const Field* f = field_at(d, key);
    return f != nullptr && f->flag;
}

constexpr Key DEPTH_FT = {"depth_ft", 0};
constexpr Key TRANSDUCER_DEFECTIVE = {"transducer_defective", 1};
constexpr Key APPARENT_WIND_ANGLE = {"apparent_wind_angle_deg", 0};
constexpr Key APPARENT_WIND_SPEED = {"apparent_wind_speed_kn", 0};
constexpr Key SPEED_THROUGH_WATER = {"speed_through_water_kn", 0};
constexpr Key TRIP = {"trip_nm", 0};
constexpr Key TOTAL_LOG = {"total_log_nm", 0};
constexpr Key TRIP_AFTER_TOTAL = {"trip_nm", 1};
constexpr Key WATER_TEMPERATURE = {"water_temperature_c", 0};
constexpr Key SENSOR_DEFECTIVE = {"sensor_defective", 2};
constexpr Key SPEED_OVER_GROUND = {"speed_over_ground_kn", 0};
constexpr Key COURSE_MAGNETIC = {"course_over_ground_magnetic_deg", 0};
constexpr Key HEADING = {"heading_magnetic_deg", 0};
constexpr Key RUDDER = {"rudder_deg", 1};
constexpr Key AUTOPILOT_RUDDER = {"rudder_deg", 5};
constexpr Key VARIATION = {"variation_deg", 0};
constexpr Key CROSS_TRACK_ERROR = {"cross_track_error_nm", 0};
constexpr Key STEER = {"steer", 1};
constexpr Key CROSS_TRACK_ERROR_VALID = {"cross_track_error_valid", 5};
constexpr Key BAD_COMPLEMENT = {"bad_complement", 9};

struct ClockKeys {
    Key a, b, c;
};
constexpr ClockKeys UTC_TIME_KEYS = {{"utc_hours", 0}, {"utc_minutes", 1}, {"utc_seconds", 2}};
constexpr ClockKeys DATE_KEYS = {{"day", 2}, {"month", 1}, {"year", 0}};

struct CoordinateKeys {
    Key degrees, minutes, hemisphere;
};
constexpr CoordinateKeys LATITUDE_KEYS = {
    {"latitude_deg", 0}, {"latitude_min", 1}, {"latitude_hemisphere", 2}};
constexpr CoordinateKeys LONGITUDE_KEYS = {
    {"longitude_deg", 0}, {"longitude_min", 1}, {"longitude_hemisphere", 2}};
// Latitude and longitude in one datagram.
constexpr CoordinateKeys LONGITUDE_AFTER_LATITUDE_KEYS = {
    {"longitude_deg", 3}, {"longitude_min", 4}, {"longitude_hemisphere", 5}};

// Within the bound either way: saved output read back may run backwards.
// In unsigned arithmetic the two bounds are one comparison.
template <class T>
bool fresh_at(const T& h, int64_t now) {
    const uint64_t ahead = static_cast<uint64_t>(now) - static_cast<uint64_t>(h.time_us) + NMEA_FRESH_US;
    return h.seen && ahead <= 2 * NMEA_FRESH_US;
}

void hold(NmeaMemory::Held& h, Decimal value, int64_t now) {
    h.seen = true;
    h.time_us = now;
    h.value = value;
}

// Exact conversions, as fractions in lowest terms.
struct Ratio {
    uint32_t numerator, denominator;
};
constexpr Ratio METRES_PER_FOOT = {381, 1250};  // 0.3048
constexpr Ratio FATHOMS_PER_FOOT = {1, 6};
constexpr Ratio KMH_PER_KNOT = {463, 250};  // 1.852

// v × the ratio with the given places, rounded half away from zero: the
// rounding of the exact figure, in 32 bits where they hold the terms.
Decimal convert(Decimal v, Ratio ratio, uint8_t places) {
    if (places > DECIMAL_PLACES_MAX || v.places > DECIMAL_PLACES_MAX)
        return rescale(v, ratio.numerator, ratio.denominator, places);
    // The places both sides have cancel out: only the difference scales.
    const uint8_t common = places < v.places ? places : v.places;
    const uint64_t n = static_cast<uint64_t>(v.mantissa < 0 ? 0u - static_cast<uint32_t>(v.mantissa)
                                                            : static_cast<uint32_t>(v.mantissa)) *
                       ratio.numerator * POWERS_OF_TEN[places - common];
    const uint64_t d = static_cast<uint64_t>(ratio.denominator) * POWERS_OF_TEN[v.places - common];
    const uint64_t twice_n = 2 * n + d, twice_d = 2 * d;
    const uint64_t magnitude = (twice_n | twice_d) >> 32 == 0
                                   ? static_cast<uint32_t>(twice_n) / static_cast<uint32_t>(twice_d)
                                   : twice_n / twice_d;
    const int64_t m = static_cast<int64_t>(magnitude);
    return Decimal{static_cast<int32_t>(v.mantissa < 0 ? -m : m), places};
}

// Degrees into 0 to 360, for a sentence that takes no sign.
Decimal circular(Decimal degrees) {
    int64_t turn = 360;
    for (unsigned i = 0; i < degrees.places; ++i) turn *= 10;
    int64_t m = degrees.mantissa % turn;
    if (m < 0) m += turn;
    return Decimal{static_cast<int32_t>(m), degrees.places};
}

// Both in the finer places, which is exact.
Decimal add(Decimal a, Decimal b) {
    uint8_t places = a.places > b.places ? a.places : b.places;
    if (places > DECIMAL_PLACES_MAX) {
        a = rescale(a, 1, 1, places);
        b = rescale(b, 1, 1, places);
    } else {
        a.mantissa = static_cast<int32_t>(int64_t{a.mantissa} * POWERS_OF_TEN[places - a.places]);
        b.mantissa = static_cast<int32_t>(int64_t{b.mantissa} * POWERS_OF_TEN[places - b.places]);
    }
    return Decimal{a.mantissa + b.mantissa, places};
}

void depth_sentences(Sentences& out, const Decoding& d) {
    const Field* ft = usable(d, DEPTH_FT);
    if (ft == nullptr || flag_set(d, TRANSDUCER_DEFECTIVE)) return;
    const NumberField metres(convert(ft->number, METRES_PER_FOOT, 2));
    Sentence(out, "IIDPT").copy(metres).field("").end();
    Sentence(out, "IIDBT")
        .field(ft->number)
        .field("f")
        .copy(metres)
        .field("M")
        .field(convert(ft->number, FATHOMS_PER_FOOT, 2))
        .field("F")
        .end();
}

void wind_sentence(Sentences& out, const NmeaMemory& m, int64_t now) {
    if (!fresh_at(m.wind_angle_deg, now) || !fresh_at(m.wind_speed_kn, now)) return;
    Sentence(out, "IIMWV")
        .field(m.wind_angle_deg.value)
        .field("R")
        .field(m.wind_speed_kn.value)
        .field("N")
        .field("A")
        .end();
}

void water_speed_sentence(Sentences& out, const NmeaMemory& m, Decimal knots, int64_t now) {
    Sentence s(out, "IIVHW");
    s.field("").field("T");
    if (fresh_at(m.heading_deg, now))
        s.field(m.heading_deg.value);
    else
        s.field("");
    s.field("M").field(knots).field("N").field(convert(knots, KMH_PER_KNOT, 2)).field("K").end();
}

void log_sentence(Sentences& out, const NmeaMemory& m, int64_t now) {
    Sentence s(out, "IIVLW");
    if (fresh_at(m.total_log_nm, now))
        s.field(m.total_log_nm.value);
    else
        s.field("");
    s.field("N");
    if (fresh_at(m.trip_nm, now))
        s.field(m.trip_nm.value);
    else
        s.field("");
    s.field("N").end();
}

// A variation as the sentences take it: degrees without a sign, then E or W.
void variation_fields(Sentence& s, Decimal v) {
    const bool east = v.mantissa >= 0;
    if (!east) v.mantissa = -v.mantissa;
    s.field(v).field(east ? 'E' : 'W');
}

void heading_sentences(Sentences& out, const NmeaMemory& m, int64_t now) {
    const NumberField heading(m.heading_deg.value);
    Sentence(out, "IIHDM").copy(heading).field("M").end();
    if (!fresh_at(m.variation_deg, now)) return;
    Sentence hdg(out, "IIHDG");
    hdg.copy(heading).field("").field("");
    variation_fields(hdg, m.variation_deg.value);
    hdg.end();
}

void rudder_sentence(Sentences& out, const Decoding& d, const Key& key) {
    const Field* r = usable(d, key);
    if (r == nullptr) return;
    Sentence(out, "IIRSA").field(r->number).field("A").field("").field("").end();
}

// Minutes in two digits and exactly places after the point; the bus's two
// and three places divide by a constant.
char* put_minutes(char* p, uint32_t minutes, uint8_t places) {
    switch (places) {
        case 2:
            p = put_two_digits(p, minutes / 100);
            *p = '.';
            return put_digits(p + 1, minutes % 100, 2);
        case 3:
            p = put_two_digits(p, minutes / 1000);
            *p = '.';
            return put_digits(p + 1, minutes % 1000, 3);
    }
    const uint32_t scale = POWERS_OF_TEN[places];
    p = put_two_digits(p, minutes / scale);
    *p = '.';
    return put_digits(p + 1, minutes % scale, places);
}

// ddmm.mm or dddmm.mmm, as the bus gives the minutes.
template <unsigned DEGREE_DIGITS>
char* put_coordinate(char* p, const NmeaMemory::Coordinate& c) {
    *p++ = ',';
    p = put_padded(p, c.degrees, DEGREE_DIGITS);
    p = put_minutes(p, static_cast<uint32_t>(c.minutes.mantissa), c.minutes.places);
    p[0] = ',';
    p[1] = c.hemisphere;
    return p + 2;
}

// The latitude and longitude fields, written once for both sentences of a fix.
// Two fields of at most 34 characters.
struct PositionFields : SharedFields<96> {
    static_assert(2 * 34 + SUM_ZEROS <= sizeof text, "room for both fields and the zeros of their XOR");
    explicit PositionFields(const NmeaMemory& m) {
        char* const end = put_coordinate<3>(put_coordinate<2>(text, m.latitude), m.longitude);
        length = static_cast<size_t>(end - text);
        sum = sum_of_written(text, end);
    }
};

// The sentence has a status of its own: a cross-track error the datagram
// marks not valid (or whose validity bits fail their complement) is sent
// as a warning without a value.
void cross_track_sentence(Sentences& out, const Decoding& d) {
    const Field* xte = field_at(d, CROSS_TRACK_ERROR);
    const Field* steer = field_at(d, STEER);
    bool valid = xte != nullptr && steer != nullptr && flag_set(d, CROSS_TRACK_ERROR_VALID) &&
                 !flag_set(d, BAD_COMPLEMENT) && xte->note == Note::none;
    if (!valid)
        return Sentence(out, "IIXTE").field("V").field("V").field("").field("").field("N").field("N").end();
    Sentence(out, "IIXTE")
        .field("A")
        .field("A")
        .field(xte->number)
        .field(strcmp(steer->text, "right") == 0 ? 'R' : 'L')
        .field("N")
        .field("A")
        .end();
}

void time_field(Sentence& s, const NmeaMemory& m, int64_t now) {
    if (!fresh_at(m.utc_time, now)) {
        s.field("");
        return;
    }
    s.comma().two_digits(m.utc_time.a).two_digits(m.utc_time.b).two_digits(m.utc_time.c).text(".00");
}

void recommended_minimum(Sentences& out, const NmeaMemory& m, const PositionFields& position, int64_t now) {
    Sentence rmc(out, "IIRMC");
    time_field(rmc, m, now);
    rmc.field("A").copy(position);
    if (fresh_at(m.speed_over_ground_kn, now))
        rmc.field(m.speed_over_ground_kn.value);
    else
        rmc.field("");
    // The bus gives the course magnetic; the sentence wants it true, which
    // only the variation turns it into.
    bool variation = fresh_at(m.variation_deg, now);
    if (fresh_at(m.course_magnetic_deg, now) && variation)
        rmc.field(circular(add(m.course_magnetic_deg.value, m.variation_deg.value)));
    else
        rmc.field("");
    rmc.comma().two_digits(m.date.a).two_digits(m.date.b).two_digits(m.date.c % 100);
    if (variation)
        variation_fields(rmc, m.variation_deg.value);
    else
        rmc.field("").field("");
    rmc.field("A").end();
}

void position_sentences(Sentences& out, const NmeaMemory& m, int64_t now) {
    if (!fresh_at(m.latitude, now) || !fresh_at(m.longitude, now)) return;
    const PositionFields position(m);
    // A fix is as good as its time: without the bus's UTC time and date a
    // reader would stamp the position with its own clock.
    if (fresh_at(m.utc_time, now) && fresh_at(m.date, now)) recommended_minimum(out, m, position, now);
    Sentence gll(out, "IIGLL");
    gll.copy(position);
    time_field(gll, m, now);
    gll.field("A").field("A").end();
}

bool hold_coordinate(NmeaMemory::Coordinate& c, const Decoding& d, const CoordinateKeys& keys, int64_t now) {
    const Field* degrees = usable(d, keys.degrees);
    const Field* minutes = usable(d, keys.minutes);
    const Field* hemisphere = field_at(d, keys.hemisphere);
    // The bus's minutes have two or three places; put_coordinate scales by at most nine.
    if (degrees == nullptr || minutes == nullptr || hemisphere == nullptr ||
        minutes->number.places > DECIMAL_PLACES_MAX)
        return false;
    c.seen = true;
    c.time_us = now;
    c.degrees = static_cast<unsigned>(degrees->number.mantissa);
    c.minutes = minutes->number;
    c.hemisphere = hemisphere->text[0];
    return true;
}

bool hold_clock(NmeaMemory::Clock& c, const Decoding& d, const ClockKeys& keys, int64_t now) {
    const Field* a = usable(d, keys.a);
    const Field* b = usable(d, keys.b);
    const Field* f = usable(d, keys.c);
    if (a == nullptr || b == nullptr || f == nullptr) return false;
    c = {true, now, static_cast<unsigned>(a->number.mantissa), static_cast<unsigned>(b->number.mantissa),
         static_cast<unsigned>(f->number.mantissa)};
    return true;
}

bool hold_number(NmeaMemory::Held& h, const Decoding& d, const Key& key, int64_t now) {
    const Field* f = usable(d, key);
    if (f == nullptr) return false;
    hold(h, f->number, now);
    return true;
}

// The kinds append_sentences takes: the others need no decoding.
struct CommandSet {
    bool has[256];
};

constexpr CommandSet kinds_of_sentences() {
    constexpr uint8_t commands[] = {0x00, 0x10, 0x11, 0x20, 0x21, 0x22, 0x23, 0x25, 0x26, 0x27, 0x50,
                                    0x51, 0x52, 0x53, 0x54, 0x56, 0x58, 0x84, 0x85, 0x89, 0x99, 0x9C};
    CommandSet set{};
    for (uint8_t c : commands) set.has[c] = true;
    return set;
}
constexpr CommandSet GIVES_SENTENCE_OR_VALUE = kinds_of_sentences();

void append_sentences(Sentences& out, NmeaMemory& m, const Decoding& d, int64_t now) {
    switch (d.kind->command) {
        case 0x00:
            return depth_sentences(out, d);
        case 0x10:
            if (hold_number(m.wind_angle_deg, d, APPARENT_WIND_ANGLE, now)) wind_sentence(out, m, now);
            return;
        case 0x11:
            if (hold_number(m.wind_speed_kn, d, APPARENT_WIND_SPEED, now)) wind_sentence(out, m, now);
            return;
        case 0x20:
        case 0x26:
            if (const Field* s = usable(d, SPEED_THROUGH_WATER)) water_speed_sentence(out, m, s->number, now);
            return;
        case 0x21:
            if (hold_number(m.trip_nm, d, TRIP, now)) log_sentence(out, m, now);
            return;
        case 0x22:
            if (hold_number(m.total_log_nm, d, TOTAL_LOG, now)) log_sentence(out, m, now);
            return;
        case 0x25:
            if (hold_number(m.total_log_nm, d, TOTAL_LOG, now) &&
                hold_number(m.trip_nm, d, TRIP_AFTER_TOTAL, now))
                log_sentence(out, m, now);
            return;
        case 0x23:
            if (flag_set(d, SENSOR_DEFECTIVE)) return;
            [[fallthrough]];
        case 0x27:
            if (const Field* t = usable(d, WATER_TEMPERATURE))
                Sentence(out, "IIMTW").field(t->number).field("C").end();
            return;
        case 0x50:
            if (hold_coordinate(m.latitude, d, LATITUDE_KEYS, now)) position_sentences(out, m, now);
            return;
        case 0x51:
            if (hold_coordinate(m.longitude, d, LONGITUDE_KEYS, now)) position_sentences(out, m, now);
            return;
        case 0x58:
            if (hold_coordinate(m.latitude, d, LATITUDE_KEYS, now) &&
                hold_coordinate(m.longitude, d, LONGITUDE_AFTER_LATITUDE_KEYS, now))
                position_sentences(out, m, now);
            return;
        case 0x52:
            hold_number(m.speed_over_ground_kn, d, SPEED_OVER_GROUND, now);
            return;
        case 0x53:
            hold_number(m.course_magnetic_deg, d, COURSE_MAGNETIC, now);
            return;
        case 0x54:
            hold_clock(m.utc_time, d, UTC_TIME_KEYS, now);
            return;
        case 0x56:
            hold_clock(m.date, d, DATE_KEYS, now);
            return;
        case 0x84:
        case 0x89:
        case 0x9C:
            if (hold_number(m.heading_deg, d, HEADING, now)) heading_sentences(out, m, now);
            if (d.kind->command == 0x9C) rudder_sentence(out, d, RUDDER);
            if (d.kind->command == 0x84) rudder_sentence(out, d, AUTOPILOT_RUDDER);
            return;
        case 0x85:
            return cross_track_sentence(out, d);
        case 0x99:
            hold_number(m.variation_deg, d, VARIATION, now);
            return;
    }
}

}  // namespace

void write_nmea_sentences(OutputBuffer& out, NmeaMemory& m, const Datagram& datagram, bool time_tags) {
    if (!GIVES_SENTENCE_OR_VALUE.has[datagram.bytes[0]]) return;
    Decoding d;
    decode_datagram(datagram, d);
    if (d.kind == nullptr || d.error[0] != '\0') return;
    static constexpr char NO_TAG[TIME_TAG_ROOM] = {};
    char tag[TIME_TAG_ROOM];
    const size_t tag_length =
        time_tags ? static_cast<size_t>(put_time_tag_block(tag, datagram.time_us) - tag) : 0;
    Sentences sentences(out, time_tags ? tag : NO_TAG, tag_length);
    append_sentences(sentences, m, d, datagram.time_us);
}

void append_nmea_sentences(std::string& out, NmeaMemory& m, const Datagram& datagram) {
    StringOutput text(out);
    write_nmea_sentences(text, m, datagram, false);
}
