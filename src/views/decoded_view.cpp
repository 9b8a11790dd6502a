#include "decoded_view.h"

namespace {

// In the order of enum Unit.
const char* const UNIT_TEXTS[] = {"", " ft", " kn", " nm", "°", "°C", "°F", "'"};

static_assert(sizeof UNIT_TEXTS / sizeof UNIT_TEXTS[0] == static_cast<unsigned>(Unit::arc_minutes) + 1);

const char* unit_text(Unit unit) { return UNIT_TEXTS[static_cast<unsigned>(unit)]; }

int64_t power_of_ten(unsigned places) {
    int64_t p = 1;
    while (places--) p *= 10;
    return p;
}

Decimal hundredths(Decimal value, int64_t numerator, int64_t denominator) {
    return rescale(value, numerator, denominator, 2);
}

void append_metric(ViewText& out, const Field& f) {
    if (f.unit == Unit::feet) {
        append_text(out, " (");
        append_decimal(out, hundredths(f.number, 3048, 10000));
        append_text(out, " m)");
    } else if (f.unit == Unit::knots) {
        append_text(out, " (");
        append_decimal(out, hundredths(f.number, 1852, 3600));
        append_text(out, " m/s)");
    }
}

void append_number(ViewText& out, const Field& f) {
    Decimal shown = f.number;
    const char* side = "";
    if (f.sides == Sides::port_starboard || f.sides == Sides::west_east) {
        if (shown.mantissa != 0) {
            const bool negative = shown.mantissa < 0;
            side = f.sides == Sides::port_starboard ? (negative ? " port" : " starboard")
                                                    : (negative ? " west" : " east");
        }
        if (shown.mantissa < 0) shown.mantissa = -shown.mantissa;
    }
    append_decimal(out, shown);
    append_text(out, unit_text(f.unit));
    append_metric(out, f);
    append_text(out, side);
    if (f.sides == Sides::from_bow) {
        const int64_t half_turn = 180 * power_of_ten(shown.places);
        if (shown.mantissa > half_turn && shown.mantissa < 2 * half_turn) {
            append_text(out, " (");
            append_decimal(out, Decimal{static_cast<int32_t>(2 * half_turn - shown.mantissa), shown.places});
            append_text(out, "° port)");
        }
    }
}

void append_value(ViewText& out, const Field& f) {
    switch (f.type) {
        case FieldType::number:
            append_number(out, f);
            break;
        case FieldType::text:
            append_text(out, f.text);
            break;
        case FieldType::bits:
            append_hex(out, static_cast<unsigned>(f.number.mantissa));
            break;
        case FieldType::flag:
            append_text(out, f.flag ? "yes" : "no");
            break;
    }
}

void append_note(ViewText& out, Note note) {
    if (note == Note::out_of_range) append_text(out, " (out of range)");
    if (note == Note::not_valid) append_text(out, " (not valid)");
}

bool continues_field_before(Words words) {
    return words == Words::continued || words == Words::aside || words == Words::clock_part ||
           words == Words::date_part;
}

void append_meaning(ViewText& out, const Decoding& decoding) {
    if (!decoding.kind) return;
    if (decoding.error[0]) {
        append_text(out, decoding.kind->name);
        append_text(out, ": ");
        append_text(out, decoding.error);
        return;
    }
    bool first = true;
    // A note on any part of "56° 33.04' N" or "14:75:01" follows the whole.
    Note pending = Note::none;
    for (unsigned i = 0; i < decoding.field_count; ++i) {
        const Field& f = decoding.fields[i];
        if (f.words == Words::hidden) continue;
        if (!continues_field_before(f.words)) {
            append_note(out, pending);
            pending = Note::none;
        }
        if (f.note != Note::none) pending = f.note;
        switch (f.words) {
            case Words::when_set:
                if (f.type == FieldType::flag ? !f.flag : f.number.mantissa == 0) break;
                append_text(out, first ? "" : ", ");
                append_text(out, f.label);
                if (f.type == FieldType::bits) {
                    append_char(out, ' ');
                    append_value(out, f);
                }
                first = false;
                break;
            case Words::labelled:
            case Words::clock:
                append_text(out, first ? "" : ", ");
                append_text(out, f.label);
                append_char(out, ' ');
                if (f.words == Words::clock)
                    append_unsigned(out, static_cast<uint32_t>(f.number.mantissa), 2);
                else
                    append_value(out, f);
                first = false;
                break;
            case Words::continued:
                append_char(out, ' ');
                append_value(out, f);
                break;
            case Words::aside:
                append_text(out, " (");
                append_value(out, f);
                append_char(out, ')');
                break;
            case Words::clock_part:
            case Words::date_part:
                append_char(out, f.words == Words::clock_part ? ':' : '-');
                append_unsigned(out, static_cast<uint32_t>(f.number.mantissa), 2);
                break;
            case Words::hidden:
                break;
        }
    }
    append_note(out, pending);
}

}  // namespace

unsigned meaning_column(unsigned length) {
    unsigned past_hex = 3 * length + 1;
    return past_hex > MEANING_COLUMN ? past_hex : MEANING_COLUMN;
}

void write_meaning(const Decoding& decoding, ViewText& out) {
    clear(out);
    append_meaning(out, decoding);
}

void write_meaning(const Datagram& datagram, ViewText& out) {
    Decoding decoding;
    decode_datagram(datagram, decoding);
    write_meaning(decoding, out);
}

void write_decoded_line(const Datagram& datagram, ViewText& out) {
    Decoding decoding;
    decode_datagram(datagram, decoding);
    clear(out);
    append_datagram_hex(out, datagram);
    // The words go straight after the padding; with none, the line ends
    // after the hex as it was.
    const unsigned hex_length = out.length;
    const unsigned column = meaning_column(datagram.length);
    static const char spaces[] = "                                                            ";
    static_assert(sizeof spaces > 3 * DATAGRAM_MAX_LENGTH + 1, "room to the widest line's column");
    if (out.length < column) append_bytes(out, spaces, column - out.length);
    const unsigned words_start = out.length;
    append_meaning(out, decoding);
    if (out.length == words_start) {
        out.length = hex_length;
        out.text[hex_length] = '\0';
    }
}
