#include "platform.h"

namespace {

constexpr unsigned FIELD_BUFFER_SIZE = 258;
constexpr unsigned FIELD_WIDTH = 5;  // 65535, the largest value, has five digits

// Writes value right-aligned in FIELD_WIDTH characters at out.
void put_field(char* out, uint16_t value) {
    for (unsigned i = FIELD_WIDTH; i-- > 0;) {
        out[i] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
        if (value == 0) {
            while (i-- > 0) out[i] = ' ';
            return;
        }
    }
}

bool is_field(const char* p) { return p[0] == '%' && p[1] == '5' && p[2] == 'u'; }

}  // namespace

void print_unsigned_field(const char* format, uint16_t value) {
    char text[FIELD_BUFFER_SIZE];
    unsigned n = 0;
    // A format too long for the buffer is cut, never written past it.
    while (*format != '\0' && n + FIELD_WIDTH < FIELD_BUFFER_SIZE) {
        if (is_field(format)) {
            put_field(text + n, value);
            n += FIELD_WIDTH;
            format += 3;
        } else {
            text[n++] = *format++;
        }
    }
    text[n] = '\0';
    console_write_text(text);
}
