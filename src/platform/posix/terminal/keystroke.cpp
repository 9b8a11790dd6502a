#include "keystroke.h"

namespace {

constexpr uint8_t ESC = 0x1B;

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// UTF-8: the lead byte says how many bytes the character has.
size_t character_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

size_t character_keystroke(const uint8_t* bytes, size_t count) {
    size_t length = character_length(bytes[0]);
    for (size_t i = 1; i < length; ++i) {
        if (i == count) return 0;
        if (!is_continuation(bytes[i])) return i;
    }
    return length;
}

// ESC [ parameters, intermediates, final byte 0x40..0x7E. The Linux console
// sends its F1..F5 as ESC [ [ A..E.
size_t control_sequence(const uint8_t* bytes, size_t count) {
    if (count > 2 && bytes[2] == '[') return count > 3 ? 4 : 0;
    for (size_t i = 2; i < count; ++i) {
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) return i + 1;
        if (bytes[i] < 0x20 || bytes[i] > 0x3F) return i;
    }
    return 0;
}

size_t escape_keystroke(const uint8_t* bytes, size_t count) {
    if (count < 2) return 0;
    if (bytes[1] == '[') return control_sequence(bytes, count);
    if (bytes[1] == 'O') return count > 2 ? 3 : 0;  // SS3: ESC O P is F1 on many terminals
    // ESC before a key is that key with Alt (or Meta).
    size_t rest = keystroke_length(bytes + 1, count - 1);
    return rest == 0 ? 0 : 1 + rest;
}

}  // namespace

size_t keystroke_length(const uint8_t* bytes, size_t count) {
    if (count == 0) return 0;
    size_t length = bytes[0] == ESC ? escape_keystroke(bytes, count) : character_keystroke(bytes, count);
    if (length == 0 && count >= MAX_KEYSTROKE_LENGTH) return count;
    return length;
}
