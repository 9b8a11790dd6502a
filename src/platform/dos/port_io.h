// x86 port I/O, one byte at a time.
#pragma once

#include <stdint.h>

[[gnu::always_inline]] inline uint8_t inb(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

[[gnu::always_inline]] inline void outb(uint8_t value, uint16_t port) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}
