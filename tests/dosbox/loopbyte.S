// LOOPBYTE.COM: leaves one byte (5Ah) waiting in COM1's receive FIFO, put
// there through the controller's own loopback, so that the program started
// after it finds a byte to read on a line that carries nothing. Exit status
// 0 once the byte waits, 1 when it has not come within 18 timer ticks
// (about a second).

    .code16
    .text
    .globl _start
_start:
    // FIFO on first, as the program under test sets it: its own FCR write
    // then changes no mode, which would empty the FIFO on some controllers.
    mov     $0x3FA, %dx             // FCR
    mov     $0x01, %al
    out     %al, %dx
    mov     $0x3FB, %dx             // LCR: DLAB, to reach the divisor
    mov     $0x80, %al
    out     %al, %dx
    mov     $0x3F8, %dx             // DLL: 12, 9600 baud
    mov     $0x0C, %al
    out     %al, %dx
    mov     $0x3F9, %dx             // DLM
    xor     %al, %al
    out     %al, %dx
    mov     $0x3FB, %dx             // LCR: 8 data bits, no parity, DLAB off
    mov     $0x03, %al
    out     %al, %dx
    mov     $0x3FC, %dx             // MCR: loopback, the line itself cut off
    mov     $0x10, %al
    out     %al, %dx
    mov     $0x3F8, %dx             // THR
    mov     $0x5A, %al
    out     %al, %dx

    mov     $0x40, %ax              // BIOS data: the tick count at 40h:6Ch
    mov     %ax, %es
    mov     %es:0x6C, %bx
wait:
    mov     $0x3FD, %dx             // LSR: bit 0 data ready
    in      %dx, %al
    test    $0x01, %al
    jnz     arrived
    mov     %es:0x6C, %ax
    sub     %bx, %ax
    cmp     $18, %ax
    jb      wait
    mov     $0x4C01, %ax            // DOS: exit with status 1
    int     $0x21
arrived:
    mov     $0x4C00, %ax
    int     $0x21
