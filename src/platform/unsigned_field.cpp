#include "platform.h"

namespace {

constexpr unsigned FIELD_BUFFER_SIZE = 258;
constexpr unsigned FIELD_WIDTH = 5;  // 65535, the largest value, has five digits

bool is_field(const char* p) { return p[0] == '%' && p[1] == '5' && p[2] == 'u'; }

// Fills the FIELD_WIDTH characters before end with value, right-aligned.
void put_field(char* end, uint16_t value) {
    char* const begin = end - FIELD_WIDTH;
    do {
        *--end = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (end != begin) *--end = ' ';
}

}  // namespace

void print_unsigned_field(const char* format, uint16_t value) {
    char text[FIELD_BUFFER_SIZE];
    char* out = text;
    // A format too long for the buffer is cut, never written past it.
    char* const last = text + FIELD_BUFFER_SIZE - 1 - FIELD_WIDTH;
    while (*format != '\0' && out <= last) {
        if (is_field(format)) {
            out += FIELD_WIDTH;
            put_field(out, value);
            format += 3;
        } else {
            *out++ = *format++;
        }
    }
    *out = '\0';
    console_write_text(text);
}
