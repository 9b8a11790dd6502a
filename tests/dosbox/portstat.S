// PORTSTAT.COM: writes COM1's registers as the program before it left them,
// as one line on standard output: "LSR 60 LCR 3B MCR 0F DLL 18 DLM 00".
// LSR is read first; the divisor is read through DLAB and LCR put back.

    .code16
    .text
    .globl _start
_start:
    mov     $lsr_label, %si
    mov     $0x3FD, %dx
    call    show
    mov     $lcr_label, %si
    mov     $0x3FB, %dx
    call    show
    mov     %al, %bl                // LCR, to be put back
    mov     $mcr_label, %si
    mov     $0x3FC, %dx
    call    show
    mov     $0x3FB, %dx
    mov     %bl, %al
    or      $0x80, %al              // DLAB
    out     %al, %dx
    mov     $dll_label, %si
    mov     $0x3F8, %dx
    call    show
    mov     $dlm_label, %si
    mov     $0x3F9, %dx
    call    show
    mov     $0x3FB, %dx
    mov     %bl, %al
    out     %al, %dx
    mov     $line_end, %si
    call    text
    mov     $0x4C00, %ax            // DOS: exit with status 0
    int     $0x21

// Writes the text at SI, then the byte read from port DX in hex; returns
// the byte in AL.
show:
    push    %dx
    call    text
    pop     %dx
    in      %dx, %al
    push    %ax
    shr     $4, %al
    call    digit
    pop     %ax
    push    %ax
    and     $0x0F, %al
    call    digit
    pop     %ax
    ret

// Writes AL (0 to 15) as a hex digit.
digit:
    cmp     $10, %al
    jb      1f
    add     $('A' - '0' - 10), %al
1:  add     $'0', %al
    mov     %al, %dl
    mov     $0x02, %ah              // DOS: write character DL
    int     $0x21
    ret

// Writes the zero-terminated text at SI.
text:
    lodsb
    test    %al, %al
    jz      2f
    mov     %al, %dl
    mov     $0x02, %ah
    int     $0x21
    jmp     text
2:  ret

lsr_label:  .asciz "LSR "
lcr_label:  .asciz " LCR "
mcr_label:  .asciz " MCR "
dll_label:  .asciz " DLL "
dlm_label:  .asciz " DLM "
line_end:   .asciz "\r\n"
