// Start-up code of QUAYSCOP.COM. DOS enters at offset 100h with CS, DS, ES
// and SS all on the program segment prefix. The compiled code is 32-bit
// code with operand-size prefixes, so it needs a 386; until that is known,
// only 8086 instructions may run here.

    .code16
    .section .startup, "ax"
    .globl _start
_start:
    // FLAGS bits 12-15 read as ones on an 8086/8088/80186 and as zeros on
    // an 80286 in real mode; a 386 lets them be changed.
    pushf
    pop     %ax
    mov     %ax, %cx
    and     $0x0FFF, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    and     $0xF000, %ax
    cmp     $0xF000, %ax
    je      not_386
    mov     %cx, %ax
    or      $0x7000, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    push    %cx
    popf
    test    $0x7000, %ax
    jz      not_386

    // The compiled code addresses its stack through ESP and EBP, whose
    // high halves DOS does not promise to clear.
    movzwl  %sp, %esp
    xorl    %ebp, %ebp

    // DOS loads only the file image: the state after it holds whatever
    // the memory held before.
    cld
    mov     $__bss_start, %di
    mov     $__bss_end, %cx
    sub     %di, %cx
    xor     %al, %al
    rep stosb

    calll   run_monitor

not_386:
    mov     $no_386_text, %dx
    mov     $0x09, %ah              // DOS: write $-terminated text
    int     $0x21
    mov     $0x30, %ah              // DOS: get version; AL 0 on DOS 1.x
    int     $0x21
    test    %al, %al
    jz      dos_1_exit
    mov     $0x4C01, %ax            // DOS: exit with status 1
    int     $0x21
dos_1_exit:
    int     $0x20

no_386_text:
    .ascii  "Quayscope needs a 386 or later processor.\r\n$"
