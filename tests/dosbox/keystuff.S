// KEYSTUFF.COM: puts one keystroke (Enter) into the BIOS keyboard buffer, as
// if the user had pressed it, so that the program started after it finds a
// key waiting. Exit status 0, or 1 when the buffer was full.

    .code16
    .text
    .globl _start
_start:
    mov     $0x0500, %ax            // BIOS keyboard: store keystroke CX
    mov     $0x1C0D, %cx            // CH scan code, CL character: Enter
    int     $0x16                   // AL 0 stored, 1 buffer full
    mov     $0x4C, %ah              // DOS: exit with status AL
    int     $0x21
