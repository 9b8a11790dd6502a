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
    for (; *text != '\0'; ++text) bios_call<DOS>({DOS_CHARACTER_OUTPUT, 0, 0, static_cast<uint8_t>(*text)});
}

void stdout_put_byte(uint8_t byte) {
    stdout_byte = byte;
    bios_call<DOS>({DOS_WRITE_HANDLE, STDOUT_HANDLE, 1, segment_offset(&stdout_byte)});
}

uint16_t take_key() {
    if (bios_call<BIOS_KEYBOARD, ServiceRegs::ax_only>({KEYBOARD_TEST}).zero) return 0;
    uint16_t key = bios_call<BIOS_KEYBOARD, ServiceRegs::ax_only>({KEYBOARD_READ}).ax;
    return key != 0 ? key : KEY_WITHOUT_CODE;
}

void program_exit(uint8_t status) {
    // DOS 1.x has no exit with a status: it ends the program through
    // INT 20h, which needs CS to be the PSP's segment, as in every .COM.
    if ((bios_call<DOS>({DOS_GET_VERSION}).ax & 0xFF) == 0) bios_call<DOS_1_TERMINATE>({});
    bios_call<DOS>({static_cast<uint16_t>(DOS_EXIT_WITH_STATUS | status)});
    __builtin_unreachable();
}
