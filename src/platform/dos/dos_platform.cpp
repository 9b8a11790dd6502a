// The platform operations on a PC under DOS: the 16550 through IN and OUT,
// standard output and exit through INT 21h, the key through INT 16h.
#include "../platform.h"
#include "bios_call.h"
#include "port_io.h"

namespace {

constexpr uint8_t DOS = 0x21;
constexpr uint8_t DOS_1_TERMINATE = 0x20;
constexpr uint8_t BIOS_KEYBOARD = 0x16;

constexpr uint16_t DOS_CHARACTER_OUTPUT = 0x0200;  // AH 02h, DL the character
constexpr uint16_t DOS_WRITE_HANDLE = 0x4000;      // AH 40h, BX handle, CX count, DS:DX buffer
constexpr uint16_t DOS_GET_VERSION = 0x3000;       // AH 30h; AL 0 on DOS 1.x
constexpr uint16_t DOS_EXIT_WITH_STATUS = 0x4C00;  // AH 4Ch, AL the status
constexpr uint16_t STDOUT_HANDLE = 1;

constexpr uint16_t KEYBOARD_TEST = 0x0100;  // AH 01h: ZF clear when a keystroke waits
constexpr uint16_t KEYBOARD_READ = 0x0000;  // AH 00h: AX scan code and character

// Some BIOSes put Ctrl-Break into the buffer as 0000h; it is still a key.
constexpr uint16_t KEY_WITHOUT_CODE = 0xFFFF;

// INT 21h function 40h takes the byte from memory.
uint8_t stdout_byte;

}  // namespace

void port_out(uint8_t value, uint16_t port) { outb(value, port); }

uint8_t port_in(uint16_t port) { return inb(port); }

void console_write_text(const char* text) {
    for (; *text != '\0'; ++text) {
        BiosRegs regs{};
        regs.ax = DOS_CHARACTER_OUTPUT;
        regs.dx = static_cast<uint8_t>(*text);
        bios_call<DOS>(regs);
    }
}

void stdout_put_byte(uint8_t byte) {
    stdout_byte = byte;
    BiosRegs regs{};
    regs.ax = DOS_WRITE_HANDLE;
    regs.bx = STDOUT_HANDLE;
    regs.cx = 1;
    regs.dx = segment_offset(&stdout_byte);
    bios_call<DOS>(regs);
}

uint16_t take_key() {
    BiosRegs regs{};
    regs.ax = KEYBOARD_TEST;
    bios_call<BIOS_KEYBOARD>(regs);
    if (regs.flags & FLAG_ZERO) return 0;
    regs.ax = KEYBOARD_READ;
    bios_call<BIOS_KEYBOARD>(regs);
    return regs.ax != 0 ? regs.ax : KEY_WITHOUT_CODE;
}

void program_exit(uint8_t status) {
    BiosRegs regs{};
    regs.ax = DOS_GET_VERSION;
    bios_call<DOS>(regs);
    // DOS 1.x has no exit with a status: it ends the program through
    // INT 20h, which needs CS to be the PSP's segment, as in every .COM.
    if ((regs.ax & 0xFF) == 0) bios_call<DOS_1_TERMINATE>(regs);
    regs.ax = DOS_EXIT_WITH_STATUS | status;
    bios_call<DOS>(regs);
    __builtin_unreachable();
}
