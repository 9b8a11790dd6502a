// The one gateway to DOS and the BIOS: a software interrupt with the
// registers it reads and writes in one record.
#pragma once

#include <stdint.h>

struct BiosRegs {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;  // DS:DX addresses a buffer; DS is the program's own segment
    // The flags the services answer in: carry for a DOS error, zero for
    // "no keystroke waiting".
    bool carry = false;
    bool zero = false;
};

// Which registers a service reads and may change besides the flags. Most
// take and return AX alone; passing only those keeps the others live in
// the caller's loop instead of reloading them for every call.
enum class ServiceRegs { ax_only, ax_to_dx };

// DOS and the BIOS keep SI, DI, BP, the segment registers and the high
// halves of the 32-bit registers.
template <uint8_t Vector, ServiceRegs Regs = ServiceRegs::ax_to_dx>
[[gnu::always_inline]] inline BiosRegs bios_call(BiosRegs in) {
    uint16_t ax = in.ax, bx = in.bx, cx = in.cx, dx = in.dx;
    bool carry, zero;
    if constexpr (Regs == ServiceRegs::ax_only) {
        asm volatile("int %[vector]"
                     : "+a"(ax), "=@ccc"(carry), "=@ccz"(zero)
                     : [vector] "i"(Vector)
                     : "memory");
    } else {
        asm volatile("int %[vector]"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry), "=@ccz"(zero)
                     : [vector] "i"(Vector)
                     : "memory");
    }
    return {ax, bx, cx, dx, carry, zero};
}

// The offset of an object in the program's one segment, for DS:DX.
[[gnu::always_inline]] inline uint16_t segment_offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}
