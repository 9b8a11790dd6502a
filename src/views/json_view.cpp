#include "json_view.h"

#include <string.h>

namespace {

using unchecked::put_datagram_hex;
using unchecked::put_decimal;
using unchecked::put_digits;
using unchecked::put_literal;
using unchecked::put_short;
using unchecked::put_unsigned;

bool needs_escape(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// The most a JSON string of n characters takes: each of them as \u00XX.
constexpr unsigned json_string_max(unsigned n) { return 2 + 6 * n; }

char* put_json_string(char* p, const char* s) {
    static const char hex[] = "0123456789abcdef";
    *p++ = '"';
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (!needs_escape(c)) {
            *p++ = static_cast<char>(c);
        } else if (c == '"' || c == '\\') {
            p[0] = '\\';
            p[1] = static_cast<char>(c);
            p += 2;
        } else {
            p = put_literal(p, "\\u00");
            p[0] = hex[c >> 4];
            p[1] = hex[c & 0xF];
            p += 2;
        }
    }
    *p++ = '"';
    return p;
}

// "-", 13 digits of seconds, ".", 6 of microseconds: the most an int64_t
// holds; kept in room for one move of a fixed size.
constexpr unsigned TIME_TEXT_MAX = 21;
constexpr unsigned TIME_ROOM = 24;

char* format_time(char* p, int64_t time_us) {
    if (time_us == 0) return put_literal(p, "null");
    const uint64_t magnitude =
        time_us < 0 ? 0 - static_cast<uint64_t>(time_us) : static_cast<uint64_t>(time_us);
    *p = '-';
    p += time_us < 0;
    const uint64_t seconds = magnitude / 1000000;
    const uint32_t microseconds = static_cast<uint32_t>(magnitude - seconds * 1000000);
    if (seconds <= UINT32_MAX) {
        p = put_unsigned(p, static_cast<uint32_t>(seconds));
    } else {
        // Past 2106, or long before 1970: fewer than 10^5 thousand millions.
        p = put_unsigned(p, static_cast<uint32_t>(seconds / 1000000000));
        p = put_digits(p, static_cast<uint32_t>(seconds % 1000000000), 9);
    }
    *p = '.';
    return put_digits(p + 1, microseconds, 6);
}

struct TimeText {
    int64_t time_us;
    unsigned length;
    char text[TIME_ROOM];
};
static_assert(TIME_TEXT_MAX <= TIME_ROOM, "room for the longest time");

// The datagrams of one read share its time: the text of the last time
// written is kept for the next. Writes TIME_ROOM bytes.
char* put_time(char* p, int64_t time_us) {
    static TimeText last = {0, 4, "null"};
    if (time_us != last.time_us) {
        last.length = static_cast<unsigned>(format_time(last.text, time_us) - last.text);
        last.time_us = time_us;
    }
    memcpy(p, last.text, sizeof last.text);
    return p + last.length;
}

// ",\"key\":" of the field a command byte's decoder writes in one place,
// kept once made: a kind writes the same keys in the same places every time,
// and a copy of a fixed size takes no branch on the key's length. Keys are
// text that never changes (the table's literals), so their address tells
// them apart.
constexpr unsigned KEY_TEXT_MAX = 4 + FIELD_KEY_MAX;
constexpr unsigned KEY_TEXT_ROOM = 48;
static_assert(KEY_TEXT_MAX <= KEY_TEXT_ROOM, "room for the longest key");

struct KeyText {
    const char* key;  // null: not made yet
    unsigned length;
    char text[KEY_TEXT_ROOM];
};

using KeyTexts = KeyText[DECODING_MAX_FIELDS];

// The places of a command byte's fields.
KeyText* key_texts_of(uint8_t command) {
    static KeyTexts made[256];
    return made[command];
}

// The keys are the table's own, lower case letters, digits and '_' (the
// tests hold them to it): nothing in them to escape.
[[gnu::noinline]] void make_key_text(KeyText& k, const Field& f) {
    char* p = put_literal(k.text, ",\"");
    p = put_short(p, f.key, f.key_length);
    p = put_literal(p, "\":");
    k.length = static_cast<unsigned>(p - k.text);
    k.key = f.key;
}

// Writes KEY_TEXT_ROOM bytes.
char* put_key(char* p, const Field& f, KeyText& k) {
    if (k.key != f.key) make_key_text(k, f);
    memcpy(p, k.text, sizeof k.text);
    return p + k.length;
}

// ",\"key\":" and its value at its longest, a text's, and the key's room.
constexpr unsigned FIELD_JSON_MAX = KEY_TEXT_ROOM + json_string_max(FIELD_TEXT_CAPACITY - 1);
static_assert(DECIMAL_TEXT_MAX <= json_string_max(FIELD_TEXT_CAPACITY - 1) &&
                  UNSIGNED_TEXT_MAX <= json_string_max(FIELD_TEXT_CAPACITY - 1),
              "a number, scratch and all, takes less than a text");

char* put_value(char* p, const Field& f) {
    // Each as long as the text it stands for: a move of eight writes either.
    static const char booleans[2][8] = {"false", "true"};
    // The most common first.
    if (f.type == FieldType::number) return put_decimal(p, f.number);
    if (f.type == FieldType::flag) {
        memcpy(p, booleans[f.flag], sizeof booleans[0]);
        return p + (f.flag ? 4 : 5);
    }
    if (f.type == FieldType::bits) return put_unsigned(p, static_cast<uint32_t>(f.number.mantissa));
    return put_json_string(p, f.text);
}

// What follows the bytes up to the fields, '"' to the kind: the same for
// every datagram of a command byte and its kind, so kept once made, in room
// for one move of a fixed size.
constexpr unsigned COMMAND_TEXT_MAX = (sizeof "\",\"command\":255,\"kind\":\"\"" - 1) + KIND_NAME_MAX;
constexpr unsigned COMMAND_ROOM = 64;
static_assert(COMMAND_TEXT_MAX <= COMMAND_ROOM, "room for the longest");

struct CommandText {
    const DatagramKind* kind;  // NOT_MADE: not made yet
    unsigned length;
    char text[COMMAND_ROOM];
};

// Stands for a command text not made yet: no datagram is of this kind, and
// the null kind (a command byte of no known kind) is kept like any other,
// so one comparison tells whether the text is there.
constexpr DatagramKind NOT_MADE = {};

struct CommandTexts {
    CommandText of[256];
    // Constant: set when compiled, with no guard at the first call.
    constexpr CommandTexts() : of{} {
        for (CommandText& c : of) c.kind = &NOT_MADE;
    }
};

unsigned make_command_text(char* text, uint8_t command, const DatagramKind* kind) {
    char* p = put_literal(text, "\",\"command\":");
    p = put_unsigned(p, command);
    if (kind) {
        p = put_literal(p, ",\"kind\":\"");
        p = put_short(p, kind->name, kind->name_length);
        *p++ = '"';
    } else {
        p = put_literal(p, ",\"kind\":null");
    }
    return static_cast<unsigned>(p - text);
}

// Writes COMMAND_ROOM bytes.
char* put_command(char* p, uint8_t command, const DatagramKind* kind) {
    static CommandTexts made;
    CommandText& c = made.of[command];
    if (c.kind != kind) {
        c.length = make_command_text(c.text, command, kind);
        c.kind = kind;
    }
    memcpy(p, c.text, sizeof c.text);
    return p + c.length;
}

// What comes before the fields, at its longest: "{", the time and its
// comma, the bytes, the command, the kind and the error.
constexpr unsigned HEAD_JSON_MAX = 1 + (sizeof "\"time\":" - 1) + TIME_ROOM + 1 +
                                   (sizeof "\"bytes\":\"" - 1) + DATAGRAM_HEX_ROOM + COMMAND_ROOM +
                                   (sizeof ",\"error\":" - 1) + json_string_max(DECODING_ERROR_CAPACITY - 1);
// Kept for the end whatever comes before: "]}" and the NUL.
constexpr unsigned CLOSING_ROOM = 3;
static_assert(HEAD_JSON_MAX + CLOSING_ROOM <= VIEW_TEXT_CAPACITY, "the head always fits");

char* put_head(char* p, const Datagram& datagram, const Decoding& decoding, bool with_time) {
    if (with_time) {
        p = put_literal(p, "{\"time\":");
        p = put_time(p, datagram.time_us);
        p = put_literal(p, ",\"bytes\":\"");
    } else {
        p = put_literal(p, "{\"bytes\":\"");
    }
    p = put_datagram_hex(p, datagram);
    p = put_command(p, datagram.bytes[0], decoding.kind);
    if (decoding.error[0]) {
        p = put_literal(p, ",\"error\":");
        p = put_json_string(p, decoding.error);
    }
    return p;
}

// The keys of the values out of range among the fields written, as far as
// the room goes.
char* put_out_of_range(char* p, const char* limit, const Field* first, const Field* end) {
    constexpr unsigned entry_max = 3 + FIELD_KEY_MAX;  // a comma and the key in quotes
    if (static_cast<size_t>(limit - p) < sizeof ",\"out_of_range\":[" - 1 + entry_max) return p;
    p = put_literal(p, ",\"out_of_range\":[");
    const char* separator = "";
    for (const Field* f = first; f != end; ++f) {
        if (f->note != Note::out_of_range) continue;
        if (static_cast<size_t>(limit - p) < entry_max) break;
        p = put_short(p, separator, static_cast<unsigned>(strlen(separator)));
        *p++ = '"';
        p = put_short(p, f->key, f->key_length);
        *p++ = '"';
        separator = ",";
    }
    *p++ = ']';
    return p;
}

}  // namespace

void write_json(const Datagram& datagram, bool with_time, ViewText& out) {
    Decoding decoding;
    decode_datagram(datagram, decoding);
    write_json(datagram, decoding, with_time, out);
}

char* write_json(const Datagram& datagram, const Decoding& decoding, bool with_time, char* text) {
    // The room is counted once a field rather than once a piece; a field
    // starting at last_start or before fits at its longest.
    const char* const limit = text + VIEW_TEXT_CAPACITY - CLOSING_ROOM;
    const char* const last_start = limit - FIELD_JSON_MAX;
    char* p = put_head(text, datagram, decoding, with_time);
    // The notes of all fields joined: each is a bit of its own.
    static_assert(static_cast<unsigned>(Note::none) == 0 && static_cast<unsigned>(Note::out_of_range) == 1 &&
                      static_cast<unsigned>(Note::not_valid) == 2,
                  "notes that can be told apart in their union");
    unsigned notes = 0;
    // Locals, not the record's members: the text's writes could alias those.
    const Field* const first = decoding.fields;
    const Field* f = first;
    KeyText* key = key_texts_of(datagram.bytes[0]);
    for (const Field* const end = first + decoding.field_count; f != end; ++f, ++key) {
        if (p > last_start) break;
        p = put_value(put_key(p, *f, *key), *f);
        notes |= static_cast<unsigned>(f->note);
    }
    if (notes & static_cast<unsigned>(Note::out_of_range)) p = put_out_of_range(p, limit, first, f);
    *p++ = '}';
    *p = '\0';
    return p;
}

void write_json_report(uint32_t collisions, uint32_t overruns, uint32_t ring_overflows, ViewText& out,
                       uint32_t framing_errors) {
    clear(out);
    append_text(out, "{\"report\":{\"collisions\":");
    append_unsigned(out, collisions);
    append_text(out, ",\"overruns\":");
    append_unsigned(out, overruns);
    append_text(out, ",\"ring_overflows\":");
    append_unsigned(out, ring_overflows);
    if (framing_errors != 0) {
        append_text(out, ",\"framing_errors\":");
        append_unsigned(out, framing_errors);
    }
    append_text(out, "}}");
}

void write_json(const Datagram& datagram, const Decoding& decoding, bool with_time, ViewText& out) {
    out.length = static_cast<unsigned>(write_json(datagram, decoding, with_time, out.text) - out.text);
}
