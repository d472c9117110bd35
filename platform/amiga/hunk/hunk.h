// The Amiga build's ELF-to-HUNK writer: a static m68k executable, linked by
// platform/amiga/amiga.ld with its relocations kept (--emit-relocs), made
// into an AmigaDOS load file of three hunks, code, data and bss, numbered
// 0, 1 and 2 whether empty or not.
//
// The linker script puts each kind of section in a range of addresses of
// its own, below; every address maps to one hunk by the range it lies in,
// and each loaded section must lie wholly in one range. A hunk starts at
// the lowest address of its sections, rounded down to a longword, and an
// offset in it is an address less that start.
//
// What the load file relocates:
//   - each R_68K_32 against a symbol defined in a section, against the
//     hunk whose range holds the symbol (or else symbol + addend), with the
//     site rewritten to symbol + addend less that hunk's start (against
//     an absolute or undefined symbol, it is left as it is);
//   - each slot of the GOT (sections .got and .got.plt, found by name)
//     that holds an address inside a hunk, its end included: a static link
//     fills the GOT and leaves no relocation for it. The code range starts
//     above 0, so a slot holding 0 (the GOT's header, an undefined weak
//     symbol) lies in no hunk and stays as it is, and the entry, at the
//     code's first byte, can still be reached through the GOT. A slot
//     holds no mark of being an address, so an absolute symbol's value
//     that fell inside a hunk would be relocated as one; the hunks lie far
//     from 0 and from the constants a program has, and amiga.ld defines
//     its symbols inside sections, so that none does.
// PC-relative references and GOT offsets need nothing within one hunk; a
// PC-relative reference across hunks, a 16- or 8-bit absolute address of
// something in a hunk, and any other kind of relocation are refused.
#ifndef PELMORA_PLATFORM_AMIGA_HUNK_HUNK_H
#define PELMORA_PLATFORM_AMIGA_HUNK_HUNK_H

#include <cstdint>
#include <string>
#include <vector>

namespace hunk {

// The ranges of addresses, [start, end), as amiga.ld places the sections.
struct Range {
  std::uint32_t start;
  std::uint32_t end;
};
constexpr Range kCodeRange{0x10000000, 0x40000000};
constexpr Range kDataRange{0x40000000, 0x80000000};
constexpr Range kBssRange{0x80000000, 0xC0000000};

// The load file's block types.
constexpr std::uint32_t kHunkHeader = 0x3F3;
constexpr std::uint32_t kHunkCode = 0x3E9;
constexpr std::uint32_t kHunkData = 0x3EA;
constexpr std::uint32_t kHunkBss = 0x3EB;
constexpr std::uint32_t kHunkReloc32 = 0x3EC;
constexpr std::uint32_t kHunkEnd = 0x3F2;

// The load file of the ELF executable `elf` into `out`. False, with `out`
// empty and why in `error`, when the executable can't be made into one.
bool convert(const std::vector<unsigned char>& elf,
             std::vector<unsigned char>& out, std::string& error);

}  // namespace hunk

#endif  // PELMORA_PLATFORM_AMIGA_HUNK_HUNK_H
