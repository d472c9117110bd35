/* The Amiga program's link: a static m68k ELF executable, linked with its
   relocations kept (-Wl,-q), that elf2hunk (platform/amiga/hunk) makes into
   an AmigaDOS load file of three hunks: code, data and bss.

   Each hunk's sections lie in a range of addresses of its own, as
   platform/amiga/hunk/hunk.h has them, so that any address names one hunk:
     code  0x10000000   .text (entry, code, read-only data), then .got
     data  0x40000000   .data (initialised data, constructor tables)
     bss   0x80000000   .bss
   The code starts above 0 so that a GOT slot or a pointer holding 0 (the
   GOT's header, an undefined weak symbol) lies in no hunk.

   AmigaDOS starts a program at the first byte of its first hunk: the entry,
   in section .text.entry, comes first.

   libgcc's soft-float routines are position-independent and reach their
   data through the GOT, PC-relatively: the GOT lies in the code range, so
   in the code hunk, right after the code. It is an output section of its
   own, so that elf2hunk finds its slots (a static link fills them and
   leaves no relocation for them) and so that the code's segment stays
   read-only while the GOT's is writable.

   A symbol defined here is defined inside an output section, so that it is
   relative to that section and relocated with it; an absolute one would
   not be. */
OUTPUT_FORMAT("elf32-m68k")
OUTPUT_ARCH(m68k)
ENTRY(amiga_entry)

PHDRS
{
  code PT_LOAD FLAGS(5);  /* read, execute */
  got PT_LOAD FLAGS(6);   /* read, write */
  data PT_LOAD FLAGS(6);
  bss PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = 0x10000000;
  .text :
  {
    KEEP(*(.text.entry))
    *(.text.unlikely .text.unlikely.*)
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
    *(.text .text.* .gnu.linkonce.t.*)
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(4);
  } :code
  .got :
  {
    *(.got.plt) *(.igot.plt) *(.got) *(.igot)
    . = ALIGN(4);
  } :got

  . = 0x40000000;
  .data :
  {
    *(.data .data.* .gnu.linkonce.d.*)
    *(.sdata .sdata.* .gnu.linkonce.s.*)
    . = ALIGN(4);
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    PROVIDE_HIDDEN(__init_array_end = .);
    PROVIDE_HIDDEN(__fini_array_start = .);
    KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
    KEEP(*(.fini_array))
    PROVIDE_HIDDEN(__fini_array_end = .);
    . = ALIGN(4);
  } :data

  . = 0x80000000;
  .bss :
  {
    *(.sbss .sbss.* .gnu.linkonce.sb.*)
    *(.bss .bss.* .gnu.linkonce.b.*)
    *(COMMON)
    . = ALIGN(4);
  } :bss

  /* The build's identity stays in the ELF file, not loaded: the compiler
     driver asks for one, and discarding it draws a warning. */
  .note.gnu.build-id 0 (INFO) : { KEEP(*(.note.gnu.build-id)) }

  /* Debugging sections, not loaded, stay as the linker places them; the
     load file has none. */
  /DISCARD/ :
  {
    *(.comment)
    *(.note .note.*)
    *(.eh_frame .eh_frame.* .eh_frame_hdr)
  }
}
