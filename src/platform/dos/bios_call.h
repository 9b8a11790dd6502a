// The one gateway to DOS and the BIOS: a software interrupt with the
// registers it reads and writes in one record.
#pragma once

#include <stdint.h>

struct BiosRegs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;  // DS:DX addresses a buffer; DS is the program's own segment
    uint16_t flags;  // FLAGS as the service returned them
};

constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;

// DOS and the BIOS keep SI, DI, BP, the segment registers and the high
// halves of the 32-bit registers; AX to DX carry the call's results.
template <uint8_t Vector>
[[gnu::always_inline]] inline void bios_call(BiosRegs& regs) {
    asm volatile(
        "int %[vector]\n\t"
        "pushfw\n\t"
        "popw %[flags]"
        : "+a"(regs.ax), "+b"(regs.bx), "+c"(regs.cx), "+d"(regs.dx), [flags] "=r"(regs.flags)
        : [vector] "i"(Vector)
        : "memory", "cc");
}

// The offset of an object in the program's one segment, for DS:DX.
[[gnu::always_inline]] inline uint16_t segment_offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}
