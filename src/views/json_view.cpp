#include "json_view.h"

#include <string.h>

namespace {

bool needs_escape(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

void append_json_string(ViewText& out, const char* s) {
    static const char hex[] = "0123456789abcdef";
    append_char(out, '"');
    for (;;) {
        // The plain run up to the next character to escape, in one copy.
        const char* run = s;
        while (*s && !needs_escape(static_cast<unsigned char>(*s))) ++s;
        append_bytes(out, run, static_cast<size_t>(s - run));
        if (!*s) break;
        const unsigned char c = static_cast<unsigned char>(*s++);
        if (c == '"' || c == '\\') {
            append_char(out, '\\');
            append_char(out, static_cast<char>(c));
        } else {
            append_text(out, "\\u00");
            append_char(out, hex[c >> 4]);
            append_char(out, hex[c & 0xF]);
        }
    }
    append_char(out, '"');
}

// The keys and kind names are the table's own, lower case letters, digits
// and '_' (the tests hold them to it): nothing in them to escape, so each
// goes over in one copy, with what surrounds it written in place.
void append_plain(ViewText& out, const char* before, size_t before_length, const char* s, char after) {
    const size_t n = strlen(s);
    if (VIEW_TEXT_CAPACITY - 1 - out.length < before_length + n + 1) {
        append_bytes(out, before, before_length);
        append_bytes(out, s, n);
        append_char(out, after);
        return;
    }
    char* p = out.text + out.length;
    memcpy(p, before, before_length);
    memcpy(p + before_length, s, n);
    p[before_length + n] = after;
    out.length += static_cast<unsigned>(before_length + n + 1);
    out.text[out.length] = '\0';
}

void append_key(ViewText& out, const char* key) {
    append_plain(out, ",\"", 2, key, '"');
    append_char(out, ':');
}

void append_name(ViewText& out, const char* name) { append_plain(out, "\"", 1, name, '"'); }

void append_time(ViewText& out, int64_t time_us) {
    if (time_us == 0) {
        append_text(out, "null");
        return;
    }
    uint64_t magnitude = time_us < 0 ? 0 - static_cast<uint64_t>(time_us) : static_cast<uint64_t>(time_us);
    if (time_us < 0) append_char(out, '-');
    append_unsigned(out, magnitude / 1000000);
    append_char(out, '.');
    append_unsigned(out, magnitude % 1000000, 6);
}

void append_field_value(ViewText& out, const Field& f) {
    switch (f.type) {
        case FieldType::number:
            append_decimal(out, f.number);
            break;
        case FieldType::bits:
            append_unsigned(out, static_cast<uint32_t>(f.number.mantissa));
            break;
        case FieldType::flag:
            append_text(out, f.flag ? "true" : "false");
            break;
        case FieldType::text:
            append_json_string(out, f.text);
            break;
    }
}

}  // namespace

void write_json(const Datagram& datagram, bool with_time, ViewText& out) {
    Decoding decoding;
    decode_datagram(datagram, decoding);
    clear(out);
    append_char(out, '{');
    if (with_time) {
        append_text(out, "\"time\":");
        append_time(out, datagram.time_us);
        append_char(out, ',');
    }
    append_text(out, "\"bytes\":\"");
    append_datagram_hex(out, datagram);
    append_text(out, "\",\"command\":");
    append_unsigned(out, datagram.bytes[0]);
    append_key(out, "kind");
    if (decoding.kind)
        append_name(out, decoding.kind->name);
    else
        append_text(out, "null");
    if (decoding.error[0]) {
        append_key(out, "error");
        append_json_string(out, decoding.error);
    }
    bool any_out_of_range = false;
    for (unsigned i = 0; i < decoding.field_count; ++i) {
        const Field& f = decoding.fields[i];
        append_key(out, f.key);
        append_field_value(out, f);
        any_out_of_range = any_out_of_range || f.note == Note::out_of_range;
    }
    if (any_out_of_range) {
        append_key(out, "out_of_range");
        append_char(out, '[');
        bool first = true;
        for (unsigned i = 0; i < decoding.field_count; ++i) {
            if (decoding.fields[i].note != Note::out_of_range) continue;
            if (!first) append_char(out, ',');
            append_name(out, decoding.fields[i].key);
            first = false;
        }
        append_char(out, ']');
    }
    append_char(out, '}');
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
