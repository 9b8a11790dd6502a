// KEYONCTS.COM: stays resident and puts one keystroke (Enter) into the BIOS
// keyboard buffer at the first timer tick that finds CTS on at the first
// serial port. The program started after it so gets its key only once the
// other end of the line has raised CTS, which that end does after the bytes
// it meant to deliver first.

    .code16
    .text
    .globl _start
_start:
    jmp     install

// INT 1Ch, called by the BIOS timer interrupt 18.2 times a second, whatever
// program runs; DS is that program's, so the own data goes through CS.
tick:
    push    %ax
    push    %cx
    push    %dx
    cmpb    $0, %cs:key_given
    jne     1f
    mov     $0x3FE, %dx             // MSR of COM1: bit 4 is CTS
    in      %dx, %al
    test    $0x10, %al
    jz      1f
    mov     $0x0500, %ax            // BIOS keyboard: store keystroke CX
    mov     $0x1C0D, %cx            // CH scan code, CL character: Enter
    int     $0x16
    test    %al, %al                // AL 1: buffer full, try at the next tick
    jnz     1f
    movb    $1, %cs:key_given
1:  pop     %dx
    pop     %cx
    pop     %ax
    ljmp    *%cs:previous_tick

previous_tick:
    .word   0, 0                    // offset, segment
key_given:
    .byte   0
resident_end:

// Not kept once resident.
install:
    mov     $0x351C, %ax            // DOS: get vector 1Ch into ES:BX
    int     $0x21
    mov     %bx, previous_tick
    mov     %es, previous_tick + 2
    mov     $0x251C, %ax            // DOS: set vector 1Ch to DS:DX
    mov     $tick, %dx
    int     $0x21
    mov     $resident_end, %dx      // INT 27h keeps the PSP up to CS:DX and exits
    int     $0x27
