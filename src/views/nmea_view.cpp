#include "nmea_view.h"

#include <string.h>

#include "nmea_sentence.h"
#include "view_text.h"

namespace {

// Exact conversions, as fractions.
constexpr int64_t METRES_PER_FOOT[] = {3048, 10000};
constexpr int64_t FATHOMS_PER_FOOT[] = {1, 6};
constexpr int64_t KMH_PER_KNOT[] = {1852, 1000};

// Within the bound either way: saved output read back may run backwards.
template <class T>
bool fresh_at(const T& h, int64_t now) {
    return h.seen && now - h.time_us <= NMEA_FRESH_US && h.time_us - now <= NMEA_FRESH_US;
}

void hold(NmeaMemory::Held& h, Decimal value, int64_t now) {
    h.seen = true;
    h.time_us = now;
    h.value = value;
}

const Field* usable(const Decoding& d, const char* key) {
    const Field* f = find_field(d, key);
    return f != nullptr && f->type == FieldType::number && f->note == Note::none ? f : nullptr;
}

bool flag_set(const Decoding& d, const char* key) {
    const Field* f = find_field(d, key);
    return f != nullptr && f->flag;
}

// One sentence: the fields after the address, joined by commas, built in
// a buffer of its own and added to out whole by end().
class Sentence {
public:
    Sentence(std::string& out, const char* address) : out_(out) {
        clear(text_);
        append_char(text_, '$');
        append_text(text_, address);
    }
    Sentence& field(const char* text) {
        append_char(text_, ',');
        append_text(text_, text);
        return *this;
    }
    Sentence& field(Decimal value) {
        append_char(text_, ',');
        append_decimal(text_, value);
        return *this;
    }
    // Digits, zero-padded to width.
    Sentence& digits(unsigned value, unsigned width) {
        append_unsigned(text_, value, width);
        return *this;
    }
    Sentence& comma() {
        append_char(text_, ',');
        return *this;
    }
    Sentence& text(const char* t) {
        append_text(text_, t);
        return *this;
    }
    void end() {
        const size_t begin = out_.size() + 1;
        out_.append(text_.text, text_.length);
        end_sentence(out_, begin);
    }

private:
    std::string& out_;
    ViewText text_;
};

Decimal convert(Decimal v, const int64_t (&factor)[2], uint8_t places) {
    return rescale(v, factor[0], factor[1], places);
}

// Degrees into 0 to 360, for a sentence that takes no sign.
Decimal circular(Decimal degrees) {
    int64_t turn = 360;
    for (unsigned i = 0; i < degrees.places; ++i) turn *= 10;
    int64_t m = degrees.mantissa % turn;
    if (m < 0) m += turn;
    return Decimal{static_cast<int32_t>(m), degrees.places};
}

Decimal add(Decimal a, Decimal b) {
    uint8_t places = a.places > b.places ? a.places : b.places;
    a = rescale(a, 1, 1, places);
    b = rescale(b, 1, 1, places);
    return Decimal{a.mantissa + b.mantissa, places};
}

void depth_sentences(std::string& out, const Decoding& d) {
    const Field* ft = usable(d, "depth_ft");
    if (ft == nullptr || flag_set(d, "transducer_defective")) return;
    Decimal metres = convert(ft->number, METRES_PER_FOOT, 2);
    Sentence(out, "IIDPT").field(metres).field("").end();
    Sentence(out, "IIDBT")
        .field(ft->number)
        .field("f")
        .field(metres)
        .field("M")
        .field(convert(ft->number, FATHOMS_PER_FOOT, 2))
        .field("F")
        .end();
}

void wind_sentence(std::string& out, const NmeaMemory& m, int64_t now) {
    if (!fresh_at(m.wind_angle_deg, now) || !fresh_at(m.wind_speed_kn, now)) return;
    Sentence(out, "IIMWV")
        .field(m.wind_angle_deg.value)
        .field("R")
        .field(m.wind_speed_kn.value)
        .field("N")
        .field("A")
        .end();
}

void water_speed_sentence(std::string& out, const NmeaMemory& m, Decimal knots, int64_t now) {
    Sentence s(out, "IIVHW");
    s.field("").field("T");
    if (fresh_at(m.heading_deg, now))
        s.field(m.heading_deg.value);
    else
        s.field("");
    s.field("M").field(knots).field("N").field(convert(knots, KMH_PER_KNOT, 2)).field("K").end();
}

void log_sentence(std::string& out, const NmeaMemory& m, int64_t now) {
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

void heading_sentences(std::string& out, const NmeaMemory& m, int64_t now) {
    Sentence(out, "IIHDM").field(m.heading_deg.value).field("M").end();
    if (!fresh_at(m.variation_deg, now)) return;
    Decimal v = m.variation_deg.value;
    bool east = v.mantissa >= 0;
    if (!east) v.mantissa = -v.mantissa;
    Sentence(out, "IIHDG")
        .field(m.heading_deg.value)
        .field("")
        .field("")
        .field(v)
        .field(east ? "E" : "W")
        .end();
}

void rudder_sentence(std::string& out, const Decoding& d) {
    const Field* r = usable(d, "rudder_deg");
    if (r == nullptr) return;
    Sentence(out, "IIRSA").field(r->number).field("A").field("").field("").end();
}

// ddmm.mm or dddmm.mmm, as the bus gives the minutes.
void coordinate_fields(Sentence& s, const NmeaMemory::Coordinate& c, unsigned degree_digits) {
    int64_t scale = 1;
    for (unsigned i = 0; i < c.minutes.places; ++i) scale *= 10;
    const int64_t minutes = c.minutes.mantissa;
    s.comma().digits(c.degrees, degree_digits).digits(static_cast<unsigned>(minutes / scale), 2);
    s.text(".").digits(static_cast<unsigned>(minutes % scale), c.minutes.places);
    const char hemisphere[2] = {c.hemisphere, '\0'};
    s.field(hemisphere);
}

// The sentence has a status of its own: a cross-track error the datagram
// marks not valid (or whose validity bits fail their complement) is sent
// as a warning without a value.
void cross_track_sentence(std::string& out, const Decoding& d) {
    const Field* xte = find_field(d, "cross_track_error_nm");
    const Field* steer = find_field(d, "steer");
    bool valid = xte != nullptr && steer != nullptr && flag_set(d, "cross_track_error_valid") &&
                 !flag_set(d, "bad_complement") && xte->note == Note::none;
    if (!valid)
        return Sentence(out, "IIXTE").field("V").field("V").field("").field("").field("N").field("N").end();
    Sentence(out, "IIXTE")
        .field("A")
        .field("A")
        .field(xte->number)
        .field(strcmp(steer->text, "right") == 0 ? "R" : "L")
        .field("N")
        .field("A")
        .end();
}

void time_field(Sentence& s, const NmeaMemory& m, int64_t now) {
    if (!fresh_at(m.utc_time, now)) {
        s.field("");
        return;
    }
    s.comma().digits(m.utc_time.a, 2).digits(m.utc_time.b, 2).digits(m.utc_time.c, 2).text(".00");
}

void recommended_minimum(std::string& out, const NmeaMemory& m, int64_t now);

void position_sentences(std::string& out, const NmeaMemory& m, int64_t now) {
    if (!fresh_at(m.latitude, now) || !fresh_at(m.longitude, now)) return;
    // A fix is as good as its time: without the bus's UTC time and date a
    // reader would stamp the position with its own clock.
    if (fresh_at(m.utc_time, now) && fresh_at(m.date, now)) recommended_minimum(out, m, now);
    Sentence gll(out, "IIGLL");
    coordinate_fields(gll, m.latitude, 2);
    coordinate_fields(gll, m.longitude, 3);
    time_field(gll, m, now);
    gll.field("A").field("A").end();
}

void recommended_minimum(std::string& out, const NmeaMemory& m, int64_t now) {
    Sentence rmc(out, "IIRMC");
    time_field(rmc, m, now);
    rmc.field("A");
    coordinate_fields(rmc, m.latitude, 2);
    coordinate_fields(rmc, m.longitude, 3);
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
    rmc.comma().digits(m.date.a, 2).digits(m.date.b, 2).digits(m.date.c % 100, 2);
    if (variation) {
        Decimal v = m.variation_deg.value;
        bool east = v.mantissa >= 0;
        if (!east) v.mantissa = -v.mantissa;
        rmc.field(v).field(east ? "E" : "W");
    } else {
        rmc.field("").field("");
    }
    rmc.field("A").end();
}

struct CoordinateKeys {
    const char* degrees;
    const char* minutes;
    const char* hemisphere;
};
constexpr CoordinateKeys LATITUDE_KEYS = {"latitude_deg", "latitude_min", "latitude_hemisphere"};
constexpr CoordinateKeys LONGITUDE_KEYS = {"longitude_deg", "longitude_min", "longitude_hemisphere"};

bool hold_coordinate(NmeaMemory::Coordinate& c, const Decoding& d, const CoordinateKeys& keys, int64_t now) {
    const Field* degrees = usable(d, keys.degrees);
    const Field* minutes = usable(d, keys.minutes);
    const Field* hemisphere = find_field(d, keys.hemisphere);
    if (degrees == nullptr || minutes == nullptr || hemisphere == nullptr) return false;
    c.seen = true;
    c.time_us = now;
    c.degrees = static_cast<unsigned>(degrees->number.mantissa);
    c.minutes = minutes->number;
    c.hemisphere = hemisphere->text[0];
    return true;
}

bool hold_clock(NmeaMemory::Clock& c, const Decoding& d, const char* ka, const char* kb, const char* kc,
                int64_t now) {
    const Field* a = usable(d, ka);
    const Field* b = usable(d, kb);
    const Field* f = usable(d, kc);
    if (a == nullptr || b == nullptr || f == nullptr) return false;
    c = {true, now, static_cast<unsigned>(a->number.mantissa), static_cast<unsigned>(b->number.mantissa),
         static_cast<unsigned>(f->number.mantissa)};
    return true;
}

bool hold_number(NmeaMemory::Held& h, const Decoding& d, const char* key, int64_t now) {
    const Field* f = usable(d, key);
    if (f == nullptr) return false;
    hold(h, f->number, now);
    return true;
}

}  // namespace

void append_nmea_sentences(std::string& out, NmeaMemory& m, const Datagram& datagram) {
    Decoding d;
    decode_datagram(datagram, d);
    if (d.kind == nullptr || d.error[0] != '\0') return;
    const int64_t now = datagram.time_us;
    switch (d.kind->command) {
        case 0x00:
            return depth_sentences(out, d);
        case 0x10:
            if (hold_number(m.wind_angle_deg, d, "apparent_wind_angle_deg", now)) wind_sentence(out, m, now);
            return;
        case 0x11:
            if (hold_number(m.wind_speed_kn, d, "apparent_wind_speed_kn", now)) wind_sentence(out, m, now);
            return;
        case 0x20:
        case 0x26:
            if (const Field* s = usable(d, "speed_through_water_kn"))
                water_speed_sentence(out, m, s->number, now);
            return;
        case 0x21:
            if (hold_number(m.trip_nm, d, "trip_nm", now)) log_sentence(out, m, now);
            return;
        case 0x22:
            if (hold_number(m.total_log_nm, d, "total_log_nm", now)) log_sentence(out, m, now);
            return;
        case 0x25:
            if (hold_number(m.total_log_nm, d, "total_log_nm", now) &&
                hold_number(m.trip_nm, d, "trip_nm", now))
                log_sentence(out, m, now);
            return;
        case 0x23:
            if (flag_set(d, "sensor_defective")) return;
            [[fallthrough]];
        case 0x27:
            if (const Field* t = usable(d, "water_temperature_c"))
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
                hold_coordinate(m.longitude, d, LONGITUDE_KEYS, now))
                position_sentences(out, m, now);
            return;
        case 0x52:
            hold_number(m.speed_over_ground_kn, d, "speed_over_ground_kn", now);
            return;
        case 0x53:
            hold_number(m.course_magnetic_deg, d, "course_over_ground_magnetic_deg", now);
            return;
        case 0x54:
            hold_clock(m.utc_time, d, "utc_hours", "utc_minutes", "utc_seconds", now);
            return;
        case 0x56:
            hold_clock(m.date, d, "day", "month", "year", now);
            return;
        case 0x84:
        case 0x89:
        case 0x9C:
            if (hold_number(m.heading_deg, d, "heading_magnetic_deg", now)) heading_sentences(out, m, now);
            if (d.kind->command != 0x89) rudder_sentence(out, d);
            return;
        case 0x85:
            return cross_track_sentence(out, d);
        case 0x99:
            hold_number(m.variation_deg, d, "variation_deg", now);
            return;
    }
}
