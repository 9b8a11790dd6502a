#include "decoded_view.h"

#include <string.h>

namespace {

// The line is written through a cursor straight into the text. Every piece
// of a field has a longest form, so the room for a whole field is made sure
// of once, before it (FIELD_ROOM), and the pieces go in without a check or a
// NUL of their own; each returns where the next goes. The NUL is put once,
// at the end.

// Two characters for each of up to 256 values.
struct Pairs {
    char text[512];
};

// "00" to "99": two digits per division halves the divisions.
constexpr Pairs make_digit_pairs() {
    Pairs t{};
    for (unsigned i = 0; i < 100; ++i) {
        t.text[2 * i] = static_cast<char>('0' + i / 10);
        t.text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}

constexpr char HEX[] = "0123456789ABCDEF";

// "00" to "FF": a byte's two hex digits in one load.
constexpr Pairs make_hex_pairs() {
    Pairs t{};
    for (unsigned i = 0; i < 256; ++i) {
        t.text[2 * i] = HEX[i >> 4];
        t.text[2 * i + 1] = HEX[i & 0xF];
    }
    return t;
}

constexpr Pairs DIGIT_PAIRS = make_digit_pairs();
constexpr Pairs HEX_PAIRS = make_hex_pairs();

constexpr uint32_t POWERS_OF_TEN[] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};
constexpr unsigned FAST_PLACES = sizeof POWERS_OF_TEN / sizeof POWERS_OF_TEN[0];

// The unit's text and its length, copied as four bytes whatever its length.
struct UnitText {
    char text[4];
    uint8_t length;
};

template <size_t N>
constexpr UnitText unit_text(const char (&s)[N]) {
    static_assert(N <= sizeof(UnitText::text), "a unit's text fits the copy");
    UnitText u{};
    for (size_t i = 0; i + 1 < N; ++i) u.text[i] = s[i];
    u.length = N - 1;
    return u;
}

// In the order of enum Unit.
constexpr UnitText UNIT_TEXTS[] = {unit_text(""),  unit_text(" ft"), unit_text(" kn"), unit_text(" nm"),
                                   unit_text("°"), unit_text("°C"),  unit_text("°F"),  unit_text("'")};

static_assert(sizeof UNIT_TEXTS / sizeof UNIT_TEXTS[0] == static_cast<unsigned>(Unit::arc_minutes) + 1);

// The longest forms of a field's pieces. A label or a kind's name past
// LABEL_ROOM is cut there; the table's are below 30 characters.
constexpr unsigned LABEL_ROOM = 48;
// "-", ten digits, ".", and append_decimal's own longest places.
constexpr unsigned DECIMAL_ROOM = 1 + 10 + 1 + 24;
constexpr unsigned NOTE_ROOM = sizeof " (out of range)" - 1;
constexpr unsigned NUMBER_ROOM = DECIMAL_ROOM + sizeof(UnitText::text) +
                                 (2 + DECIMAL_ROOM + 5) /* (.. m/s) */ + 10 /* starboard */ +
                                 (2 + DECIMAL_ROOM + 8) /* (..° port) */;
constexpr unsigned VALUE_ROOM = NUMBER_ROOM > FIELD_TEXT_CAPACITY ? NUMBER_ROOM : FIELD_TEXT_CAPACITY;
// The note of a field before, ", label (value)", and room for a note after
// it, which the last field written may need at the end of the line.
constexpr unsigned FIELD_ROOM = NOTE_ROOM + 2 + LABEL_ROOM + 1 + 3 + VALUE_ROOM + NOTE_ROOM;
static_assert(3 * DATAGRAM_MAX_LENGTH + 1 + FIELD_ROOM < VIEW_TEXT_CAPACITY,
              "room for a field on every line");
static_assert(3 * DATAGRAM_MAX_LENGTH + 1 + LABEL_ROOM + 2 + DECODING_ERROR_CAPACITY < VIEW_TEXT_CAPACITY,
              "room for a wrong length's words");

template <size_t N>
char* put(char* p, const char (&s)[N]) {
    memcpy(p, s, N - 1);
    return p + N - 1;
}

// n bytes in at most four moves of a fixed size, which may overlap: the
// labels and texts are short, and a call to memcpy costs more than they do.
char* put_bytes(char* p, const char* s, size_t n) {
    if (n >= 8 && n <= 16) {
        memcpy(p, s, 8);
        memcpy(p + n - 8, s + n - 8, 8);
    } else if (n > 16 && n <= 32) {
        memcpy(p, s, 16);
        memcpy(p + n - 16, s + n - 16, 16);
    } else if (n >= 4 && n < 8) {
        memcpy(p, s, 4);
        memcpy(p + n - 4, s + n - 4, 4);
    } else if (n > 0 && n < 4) {
        p[0] = s[0];
        p[n / 2] = s[n / 2];
        p[n - 1] = s[n - 1];
    } else if (n > 32) {
        memcpy(p, s, n);
    }
    return p + n;
}

// The labels are the kinds' own literals, a few dozen that never change: each
// is measured once and kept beside its address, padded for a copy of a
// fixed size, in an open table that holds all of them with room to spare.
struct KeptLabel {
    const char* label;  // null: a free place
    size_t length;
    char text[32];
};

constexpr unsigned KEPT_LABELS = 64;

struct KeptLabels {
    KeptLabel places[KEPT_LABELS];
    // At most half the places are taken, so a search always ends at a free one.
    unsigned taken;
};

thread_local KeptLabels kept_labels;

unsigned first_place(const char* label) {
    // Fibonacci hashing spreads the literals, which lie a few bytes apart.
    const uint64_t address = reinterpret_cast<uintptr_t>(label);
    return static_cast<unsigned>((address * 0x9E3779B97F4A7C15u) >> 58);
}
static_assert(KEPT_LABELS == 1u << (64 - 58), "a place for every hash");

// A label first seen takes the free place its search ended at; one too long
// for a place, or past the half, is measured anew each time.
[[gnu::noinline]] char* put_new_label(char* p, const char* label, KeptLabel& place) {
    const size_t length = strnlen(label, LABEL_ROOM);
    if (length > sizeof place.text || kept_labels.taken >= KEPT_LABELS / 2)
        return put_bytes(p, label, length);
    ++kept_labels.taken;
    place.label = label;
    place.length = length;
    memcpy(place.text, label, length);
    memcpy(p, place.text, sizeof place.text);
    return p + length;
}

char* put_label(char* p, const char* label) {
    for (unsigned i = first_place(label);; i = (i + 1) % KEPT_LABELS) {
        KeptLabel& place = kept_labels.places[i];
        if (place.label == label) {
            memcpy(p, place.text, sizeof place.text);
            return p + place.length;
        }
        if (place.label == nullptr) return put_new_label(p, label, place);
    }
}

char* put_pair(char* p, uint32_t v) {
    memcpy(p, DIGIT_PAIRS.text + 2 * v, 2);
    return p + 2;
}

// Past three digits, two at a time from the right.
[[gnu::noinline]] char* put_long_unsigned(char* p, uint32_t v) {
    unsigned digits = 4;
    for (uint32_t rest = v / 10000; rest; rest /= 10) ++digits;
    char* const end = p + digits;
    char* q = end;
    while (v >= 100) {
        q -= 2;
        put_pair(q, v % 100);
        v /= 100;
    }
    if (v >= 10)
        put_pair(q - 2, v);
    else
        q[-1] = static_cast<char>('0' + v);
    return end;
}

// The bus's numbers are mostly of up to three digits, written in place.
[[gnu::always_inline]] inline char* put_unsigned(char* p, uint32_t v) {
    if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    if (v < 100) return put_pair(p, v);
    if (v >= 1000) return put_long_unsigned(p, v);
    *p = static_cast<char>('0' + v / 100);
    return put_pair(p + 1, v % 100);
}

// At least digits digits, zeros in front: the places of a fraction, the
// parts of a time or a date.
char* put_unsigned(char* p, uint32_t v, unsigned digits) {
    if (digits == 2 && v < 100) return put_pair(p, v);
    unsigned length = 1;
    for (uint32_t rest = v / 10; rest; rest /= 10) ++length;
    for (; length < digits; ++length) *p++ = '0';
    return put_unsigned(p, v);
}

// The magnitude in 32 bits, also of the most negative mantissa.
uint32_t magnitude_of(int32_t mantissa) {
    return mantissa < 0 ? 0u - static_cast<uint32_t>(mantissa) : static_cast<uint32_t>(mantissa);
}

// Places that no kind has, as append_decimal writes them, up to the room
// kept for a number.
[[gnu::noinline]] char* put_decimal_of_many_places(char* p, Decimal value) {
    ViewText text;
    clear(text);
    append_decimal(text, value);
    const unsigned length = text.length < DECIMAL_ROOM ? text.length : DECIMAL_ROOM;
    memcpy(p, text.text, length);
    return p + length;
}

// Two places and more, after the sign.
[[gnu::noinline]] char* put_places(char* p, uint32_t magnitude, uint8_t places) {
    if (places == 2) {
        p = put_unsigned(p, magnitude / 100);
        *p = '.';
        return put_pair(p + 1, magnitude % 100);
    }
    const uint32_t scale = POWERS_OF_TEN[places];
    p = put_unsigned(p, magnitude / scale);
    *p = '.';
    return put_unsigned(p + 1, magnitude % scale, places);
}

// As append_decimal writes it. Whole numbers and tenths, the most of the
// bus's, are written in place and divide by a constant.
[[gnu::always_inline]] inline char* put_decimal(char* p, Decimal value) {
    if (value.places >= FAST_PLACES) return put_decimal_of_many_places(p, value);
    const uint32_t magnitude = magnitude_of(value.mantissa);
    if (value.mantissa < 0) *p++ = '-';
    if (value.places == 0) return put_unsigned(p, magnitude);
    if (value.places > 1) return put_places(p, magnitude, value.places);
    p = put_unsigned(p, magnitude / 10);
    p[0] = '.';
    p[1] = static_cast<char>('0' + magnitude % 10);
    return p + 2;
}

// magnitude × A / B rounded half up, where it fits 32 bits.
template <uint32_t A, uint32_t B>
bool scale_by(uint32_t magnitude, uint32_t& scaled) {
    if (magnitude > (UINT32_MAX - B) / (2 * A)) return false;
    scaled = (2 * A * magnitude + B) / (2 * B);
    return true;
}

// The metric figure in hundredths as rescale() works it out, rounded half
// away from zero: 0.3048 m a foot and 1852 m an hour a knot, as fractions
// reduced for the bus's tenths and hundredths so that they stay within 32
// bits. False where they do not.
bool metric_hundredths(Decimal value, Unit unit, uint32_t& hundredths) {
    const uint32_t magnitude = magnitude_of(value.mantissa);
    if (unit == Unit::feet) {
        if (value.places == 1) return scale_by<381, 125>(magnitude, hundredths);
        if (value.places == 2) return scale_by<381, 1250>(magnitude, hundredths);
    } else {
        if (value.places == 1) return scale_by<463, 90>(magnitude, hundredths);
        if (value.places == 2) return scale_by<463, 900>(magnitude, hundredths);
    }
    return false;
}

// Out of line, as the rest that only some numbers have: the common number
// is then written with few registers to save.
[[gnu::noinline]] char* put_metric(char* p, const Field& f) {
    p = put(p, " (");
    uint32_t hundredths = 0;
    if (!metric_hundredths(f.number, f.unit, hundredths)) {
        p = put_decimal(
            p, f.unit == Unit::feet ? rescale(f.number, 3048, 10000, 2) : rescale(f.number, 1852, 3600, 2));
    } else {
        // A figure that rounds to 0 has no sign, as rescale() gives it.
        if (f.number.mantissa < 0 && hundredths != 0) *p++ = '-';
        p = put_unsigned(p, hundredths / 100);
        *p = '.';
        p = put_pair(p + 1, hundredths % 100);
    }
    return f.unit == Unit::feet ? put(p, " m)") : put(p, " m/s)");
}

char* put_side(char* p, const Field& f) {
    if (f.number.mantissa == 0) return p;
    const bool negative = f.number.mantissa < 0;
    if (f.sides == Sides::port_starboard) return negative ? put(p, " port") : put(p, " starboard");
    return negative ? put(p, " west") : put(p, " east");
}

// 180° in the angle's places, up to the places where it passes any mantissa.
constexpr int64_t HALF_TURNS[] = {180, 1800, 18000, 180000, 1800000, 18000000, 180000000, 1800000000};

// Past 180 the angle is shown to port too.
char* put_to_port(char* p, Decimal angle) {
    if (angle.places >= sizeof HALF_TURNS / sizeof HALF_TURNS[0]) return p;
    const int64_t half_turn = HALF_TURNS[angle.places];
    if (angle.mantissa <= half_turn || angle.mantissa >= 2 * half_turn) return p;
    return put(put_decimal(put(p, " ("),
                           Decimal{static_cast<int32_t>(2 * half_turn - angle.mantissa), angle.places}),
               "° port)");
}

[[gnu::always_inline]] inline char* put_number(char* p, const Field& f) {
    const Sides sides = f.sides;
    Decimal shown = f.number;
    // The most negative mantissa stays as it is, minus sign and all.
    if (sides == Sides::port_starboard || sides == Sides::west_east)
        shown.mantissa = static_cast<int32_t>(magnitude_of(shown.mantissa));
    p = put_decimal(p, shown);
    const UnitText& unit = UNIT_TEXTS[static_cast<unsigned>(f.unit)];
    memcpy(p, unit.text, sizeof unit.text);
    p += unit.length;
    if (f.unit == Unit::feet || f.unit == Unit::knots) p = put_metric(p, f);
    if (sides == Sides::none) return p;
    if (sides == Sides::from_bow) return put_to_port(p, shown);
    return put_side(p, f);
}

char* put_bits(char* p, uint32_t value) {
    p = put(p, "0x");
    unsigned shift = 28;
    while (shift && !(value >> shift)) shift -= 4;
    for (;; shift -= 4) {
        *p++ = HEX[(value >> shift) & 0xF];
        if (!shift) return p;
    }
}

char* put_value(char* p, const Field& f) {
    switch (f.type) {
        case FieldType::number:
            return put_number(p, f);
        case FieldType::text:
            return put_bytes(p, f.text, strnlen(f.text, sizeof f.text));
        case FieldType::bits:
            return put_bits(p, static_cast<uint32_t>(f.number.mantissa));
        case FieldType::flag:
            return f.flag ? put(p, "yes") : put(p, "no");
    }
    return p;
}

char* put_note(char* p, Note note) {
    if (note == Note::none) return p;
    if (note == Note::out_of_range) return put(p, " (out of range)");
    return note == Note::not_valid ? put(p, " (not valid)") : p;
}

bool continues_field_before(Words words) {
    constexpr unsigned continuing =
        1u << static_cast<unsigned>(Words::continued) | 1u << static_cast<unsigned>(Words::aside) |
        1u << static_cast<unsigned>(Words::clock_part) | 1u << static_cast<unsigned>(Words::date_part);
    return (continuing >> static_cast<unsigned>(words)) & 1;
}

char* put_label_after(char* p, const Field& f, bool first) {
    if (!first) p = put(p, ", ");
    return put_label(p, f.label);
}

bool is_set(const Field& f) { return f.type == FieldType::flag ? f.flag : f.number.mantissa != 0; }

// A line too long for the text ends before the field that does not fit.
char* put_fields(char* p, char* end, const Decoding& decoding) {
    bool first = true;
    // A note on any part of "56° 33.04' N" or "14:75:01" follows the whole.
    Note pending = Note::none;
    const unsigned count =
        decoding.field_count < DECODING_MAX_FIELDS ? decoding.field_count : DECODING_MAX_FIELDS;
    // The last place where a field may start.
    const char* const last_start = end - FIELD_ROOM;
    for (const Field *field = decoding.fields, *const last = field + count; field != last; ++field) {
        const Field& f = *field;
        const Words words = f.words;
        // Most flags are not set, and write nothing but the note before
        // them, within the room that the note's own field made sure of.
        if (words == Words::when_set && !is_set(f)) {
            p = put_note(p, pending);
            pending = f.note;
            continue;
        }
        if (words == Words::hidden) continue;
        if (p > last_start) break;
        if (!continues_field_before(words)) {
            p = put_note(p, pending);
            pending = Note::none;
        }
        if (f.note != Note::none) pending = f.note;
        if (words == Words::labelled) {
            p = put_label_after(p, f, first);
            first = false;
            *p = ' ';
            p = f.type == FieldType::number ? put_number(p + 1, f) : put_value(p + 1, f);
            continue;
        }
        switch (words) {
            case Words::when_set:
                p = put_label_after(p, f, first);
                first = false;
                if (f.type == FieldType::bits) {
                    *p = ' ';
                    p = put_value(p + 1, f);
                }
                break;
            case Words::clock:
                p = put_label_after(p, f, first);
                first = false;
                *p = ' ';
                p = put_unsigned(p + 1, static_cast<uint32_t>(f.number.mantissa), 2);
                break;
            case Words::continued:
                *p = ' ';
                p = put_value(p + 1, f);
                break;
            case Words::aside:
                p = put_value(put(p, " ("), f);
                *p++ = ')';
                break;
            case Words::clock_part:
            case Words::date_part:
                *p = words == Words::clock_part ? ':' : '-';
                p = put_unsigned(p + 1, static_cast<uint32_t>(f.number.mantissa), 2);
                break;
            case Words::labelled:
            case Words::hidden:
                break;
        }
    }
    return put_note(p, pending);
}

// end: the place of the text's terminating NUL.
char* put_meaning(char* p, char* end, const Decoding& decoding) {
    if (!decoding.kind) return p;
    if (!decoding.error[0]) return put_fields(p, end, decoding);
    p = put(put_label(p, decoding.kind->name), ": ");
    return put_bytes(p, decoding.error, strnlen(decoding.error, sizeof decoding.error));
}

char* text_end(ViewText& out) { return out.text + VIEW_TEXT_CAPACITY - 1; }

void end_line(ViewText& out, char* end) {
    out.length = static_cast<unsigned>(end - out.text);
    *end = '\0';
}

// Spaces to the widest line's column, then each byte's two digits over them.
void put_hex_and_spaces(char* text, const Datagram& datagram, unsigned length) {
    static const char spaces[] = "                                                                ";
    static_assert(sizeof spaces - 1 >= 3 * DATAGRAM_MAX_LENGTH + 1, "room to the widest line's column");
    memcpy(text, spaces, sizeof spaces - 1);
    // From the last byte down, with no loop to count.
    static_assert(DATAGRAM_MAX_LENGTH == 18, "a case for each length");
    const uint8_t* const b = datagram.bytes;
    // clang-format off
    switch (length) {
        case 18: memcpy(text + 51, HEX_PAIRS.text + 2 * b[17], 2); [[fallthrough]];
        case 17: memcpy(text + 48, HEX_PAIRS.text + 2 * b[16], 2); [[fallthrough]];
        case 16: memcpy(text + 45, HEX_PAIRS.text + 2 * b[15], 2); [[fallthrough]];
        case 15: memcpy(text + 42, HEX_PAIRS.text + 2 * b[14], 2); [[fallthrough]];
        case 14: memcpy(text + 39, HEX_PAIRS.text + 2 * b[13], 2); [[fallthrough]];
        case 13: memcpy(text + 36, HEX_PAIRS.text + 2 * b[12], 2); [[fallthrough]];
        case 12: memcpy(text + 33, HEX_PAIRS.text + 2 * b[11], 2); [[fallthrough]];
        case 11: memcpy(text + 30, HEX_PAIRS.text + 2 * b[10], 2); [[fallthrough]];
        case 10: memcpy(text + 27, HEX_PAIRS.text + 2 * b[9], 2); [[fallthrough]];
        case 9: memcpy(text + 24, HEX_PAIRS.text + 2 * b[8], 2); [[fallthrough]];
        case 8: memcpy(text + 21, HEX_PAIRS.text + 2 * b[7], 2); [[fallthrough]];
        case 7: memcpy(text + 18, HEX_PAIRS.text + 2 * b[6], 2); [[fallthrough]];
        case 6: memcpy(text + 15, HEX_PAIRS.text + 2 * b[5], 2); [[fallthrough]];
        case 5: memcpy(text + 12, HEX_PAIRS.text + 2 * b[4], 2); [[fallthrough]];
        case 4: memcpy(text + 9, HEX_PAIRS.text + 2 * b[3], 2); [[fallthrough]];
        case 3: memcpy(text + 6, HEX_PAIRS.text + 2 * b[2], 2); [[fallthrough]];
        case 2: memcpy(text + 3, HEX_PAIRS.text + 2 * b[1], 2); [[fallthrough]];
        case 1: memcpy(text + 0, HEX_PAIRS.text + 2 * b[0], 2); [[fallthrough]];
        default: break;
    }
    // clang-format on
}

}  // namespace

unsigned meaning_column(unsigned length) {
    unsigned past_hex = 3 * length + 1;
    return past_hex > MEANING_COLUMN ? past_hex : MEANING_COLUMN;
}

void write_meaning(const Decoding& decoding, ViewText& out) {
    end_line(out, put_meaning(out.text, text_end(out), decoding));
}

void write_meaning(const Datagram& datagram, ViewText& out) {
    Decoding decoding;
    decode_datagram(datagram, decoding);
    write_meaning(decoding, out);
}

void write_decoded_line(const Datagram& datagram, ViewText& out) {
    Decoding decoding;
    decode_datagram(datagram, decoding);
    const unsigned length = datagram.length <= DATAGRAM_MAX_LENGTH ? datagram.length : DATAGRAM_MAX_LENGTH;
    put_hex_and_spaces(out.text, datagram, length);
    char* const words = out.text + meaning_column(length);
    char* end = put_meaning(words, text_end(out), decoding);
    // With no words, the line ends after the hex, with no space after its
    // last byte.
    if (end == words) end = out.text + (length ? 3 * length - 1 : 0);
    end_line(out, end);
}
