#include "decoded_view.h"

#include <string.h>

namespace {

// The line is written through a cursor straight into the text. Every piece
// of a field has a longest form, so the room for a whole field is made sure
// of once, before it (FIELD_ROOM), and the pieces go in without a check or a
// NUL of their own; each returns where the next goes. The NUL is put once,
// at the end.

using unchecked::magnitude_of;
using unchecked::put_bytes;
using unchecked::put_decimal;
using unchecked::put_hex;
using unchecked::put_hex_pair;
using unchecked::put_literal;
using unchecked::put_places;
using unchecked::put_short;
using unchecked::put_two_digits;
using unchecked::put_unsigned;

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

// The longest forms of a field's pieces, each with the scratch its writer
// may write past its end. A label past LABEL_ROOM is cut there; the table's
// are held to FIELD_LABEL_MAX, and the kinds' names to KIND_NAME_MAX.
constexpr unsigned LABEL_ROOM = 48;
static_assert(FIELD_LABEL_MAX <= LABEL_ROOM && KIND_NAME_MAX <= LABEL_ROOM, "the table's labels whole");
constexpr unsigned DECIMAL_ROOM = DECIMAL_TEXT_MAX;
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

// The table's labels are short copies; only a longer one is cut.
char* put_label(char* p, const Field& f) {
    const unsigned length = f.label_length;
    if (length <= FIELD_LABEL_MAX) return put_short(p, f.label, length);
    return put_bytes(p, f.label, length < LABEL_ROOM ? length : LABEL_ROOM);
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
    p = put_literal(p, " (");
    uint32_t hundredths = 0;
    if (!metric_hundredths(f.number, f.unit, hundredths)) {
        p = put_decimal(
            p, f.unit == Unit::feet ? rescale(f.number, 3048, 10000, 2) : rescale(f.number, 1852, 3600, 2));
    } else {
        // A figure that rounds to 0 has no sign, as rescale() gives it.
        if (f.number.mantissa < 0 && hundredths != 0) *p++ = '-';
        p = put_unsigned(p, hundredths / 100);
        *p = '.';
        p = put_two_digits(p + 1, hundredths % 100);
    }
    return f.unit == Unit::feet ? put_literal(p, " m)") : put_literal(p, " m/s)");
}

char* put_side(char* p, const Field& f) {
    if (f.number.mantissa == 0) return p;
    const bool negative = f.number.mantissa < 0;
    if (f.sides == Sides::port_starboard)
        return negative ? put_literal(p, " port") : put_literal(p, " starboard");
    return negative ? put_literal(p, " west") : put_literal(p, " east");
}

// 180° in the angle's places, up to the places where it passes any mantissa.
constexpr int64_t HALF_TURNS[] = {180, 1800, 18000, 180000, 1800000, 18000000, 180000000, 1800000000};

// Past 180 the angle is shown to port too.
char* put_to_port(char* p, Decimal angle) {
    if (angle.places >= sizeof HALF_TURNS / sizeof HALF_TURNS[0]) return p;
    const int64_t half_turn = HALF_TURNS[angle.places];
    if (angle.mantissa <= half_turn || angle.mantissa >= 2 * half_turn) return p;
    return put_literal(
        put_decimal(put_literal(p, " ("),
                    Decimal{static_cast<int32_t>(2 * half_turn - angle.mantissa), angle.places}),
        "° port)");
}

bool shows_side_in_words(Sides sides) {
    constexpr unsigned in_words =
        1u << static_cast<unsigned>(Sides::port_starboard) | 1u << static_cast<unsigned>(Sides::west_east);
    return (in_words >> static_cast<unsigned>(sides)) & 1;
}

[[gnu::always_inline]] inline char* put_number(char* p, const Field& f) {
    const Sides sides = f.sides;
    // A side in words shows the magnitude; the most negative mantissa stays
    // as it is, minus sign and all. A choice of two values, not a branch:
    // the kinds' fields alternate between both.
    const int32_t mantissa = f.number.mantissa;
    const int32_t magnitude = static_cast<int32_t>(magnitude_of(mantissa));
    const Decimal shown{shows_side_in_words(sides) ? magnitude : mantissa, f.number.places};
    p = put_decimal(p, shown);
    const UnitText& unit = UNIT_TEXTS[static_cast<unsigned>(f.unit)];
    memcpy(p, unit.text, sizeof unit.text);
    p += unit.length;
    if (f.unit == Unit::feet || f.unit == Unit::knots) p = put_metric(p, f);
    if (sides == Sides::none) return p;
    if (sides == Sides::from_bow) return put_to_port(p, shown);
    return put_side(p, f);
}

// The whole text record in one copy of known size, within VALUE_ROOM; its
// texts are short (a hemisphere's letter, a mode), so a loop finds their end
// sooner than a call would.
char* put_field_text(char* p, const Field& f) {
    memcpy(p, f.text, sizeof f.text);
    unsigned length = 0;
    while (length < sizeof f.text && f.text[length] != '\0') ++length;
    return p + length;
}

char* put_value(char* p, const Field& f) {
    switch (f.type) {
        case FieldType::number:
            return put_number(p, f);
        case FieldType::text:
            return put_field_text(p, f);
        case FieldType::bits:
            return put_hex(p, static_cast<uint32_t>(f.number.mantissa));
        case FieldType::flag:
            return f.flag ? put_literal(p, "yes") : put_literal(p, "no");
    }
    return p;
}

char* put_note(char* p, Note note) {
    if (note == Note::none) return p;
    if (note == Note::out_of_range) return put_literal(p, " (out of range)");
    return note == Note::not_valid ? put_literal(p, " (not valid)") : p;
}

bool continues_field_before(Words words) {
    constexpr unsigned continuing =
        1u << static_cast<unsigned>(Words::continued) | 1u << static_cast<unsigned>(Words::aside) |
        1u << static_cast<unsigned>(Words::clock_part) | 1u << static_cast<unsigned>(Words::date_part);
    return (continuing >> static_cast<unsigned>(words)) & 1;
}

// ", " before every field's label but the first: always written, and
// stepped over from the second on (gap 0, then 2), so that no branch asks
// which field comes first; the first label writes over it.
char* put_label_after(char* p, const Field& f, unsigned& gap) {
    memcpy(p, ", ", 2);
    p += gap;
    gap = 2;
    return put_label(p, f);
}

bool is_set(const Field& f) { return f.type == FieldType::flag ? f.flag : f.number.mantissa != 0; }

// A line too long for the text ends before the field that does not fit.
char* put_fields(char* p, char* end, const Decoding& decoding) {
    unsigned gap = 0;
    // A note on any part of "56° 33.04' N" or "14:75:01" follows the whole.
    Note pending = Note::none;
    const unsigned count =
        decoding.field_count < DECODING_MAX_FIELDS ? decoding.field_count : DECODING_MAX_FIELDS;
    // The last place where a field may start.
    const char* const last_start = end - FIELD_ROOM;
    for (const Field *field = decoding.fields, *const last = field + count; field != last; ++field) {
        const Field& f = *field;
        const Words words = f.words;
        // The most common field first: it ends the note of the one before.
        if (words == Words::labelled) {
            if (p > last_start) break;
            p = put_note(p, pending);
            pending = f.note;
            p = put_label_after(p, f, gap);
            *p = ' ';
            p = f.type == FieldType::number ? put_number(p + 1, f) : put_value(p + 1, f);
            continue;
        }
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
        switch (words) {
            case Words::when_set:
                p = put_label_after(p, f, gap);
                if (f.type == FieldType::bits) {
                    *p = ' ';
                    p = put_value(p + 1, f);
                }
                break;
            case Words::clock:
                p = put_label_after(p, f, gap);
                *p = ' ';
                p = put_two_digits(p + 1, static_cast<uint32_t>(f.number.mantissa));
                break;
            case Words::continued:
                *p = ' ';
                p = put_value(p + 1, f);
                break;
            case Words::aside:
                p = put_value(put_literal(p, " ("), f);
                *p++ = ')';
                break;
            case Words::clock_part:
            case Words::date_part:
                *p = words == Words::clock_part ? ':' : '-';
                p = put_two_digits(p + 1, static_cast<uint32_t>(f.number.mantissa));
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
    p = put_literal(put_short(p, decoding.kind->name, decoding.kind->name_length), ": ");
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
        case 18: put_hex_pair(text + 51, b[17]); [[fallthrough]];
        case 17: put_hex_pair(text + 48, b[16]); [[fallthrough]];
        case 16: put_hex_pair(text + 45, b[15]); [[fallthrough]];
        case 15: put_hex_pair(text + 42, b[14]); [[fallthrough]];
        case 14: put_hex_pair(text + 39, b[13]); [[fallthrough]];
        case 13: put_hex_pair(text + 36, b[12]); [[fallthrough]];
        case 12: put_hex_pair(text + 33, b[11]); [[fallthrough]];
        case 11: put_hex_pair(text + 30, b[10]); [[fallthrough]];
        case 10: put_hex_pair(text + 27, b[9]); [[fallthrough]];
        case 9: put_hex_pair(text + 24, b[8]); [[fallthrough]];
        case 8: put_hex_pair(text + 21, b[7]); [[fallthrough]];
        case 7: put_hex_pair(text + 18, b[6]); [[fallthrough]];
        case 6: put_hex_pair(text + 15, b[5]); [[fallthrough]];
        case 5: put_hex_pair(text + 12, b[4]); [[fallthrough]];
        case 4: put_hex_pair(text + 9, b[3]); [[fallthrough]];
        case 3: put_hex_pair(text + 6, b[2]); [[fallthrough]];
        case 2: put_hex_pair(text + 3, b[1]); [[fallthrough]];
        case 1: put_hex_pair(text + 0, b[0]); [[fallthrough]];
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
