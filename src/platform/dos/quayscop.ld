/* QUAYSCOP.COM: a flat image loaded at offset 100h of one 64 KiB segment,
   behind the program segment prefix. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Room the stack keeps at the top of the segment. */
STACK_RESERVE = 0x1000;

SECTIONS
{
    . = 0x100;
    .text : {
        *(.startup)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Static constructors would never run: there must be none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    image_end = .;

    /* Not in the file; zeroed by the start-up code. */
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}

ASSERT(SIZEOF(.init_array) == 0, "QUAYSCOP.COM must not need static constructors")
ASSERT(__bss_end <= 0x10000 - STACK_RESERVE, "QUAYSCOP.COM and its state must fit its segment below the stack")
