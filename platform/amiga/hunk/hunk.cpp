// The ELF executable read with every offset and size checked against the
// file, its loaded sections laid out into three hunks by address range, its
// relocations and GOT turned into HUNK_RELOC32 blocks, and the load file
// written out. See hunk.h for what is relocated and what is refused.
#include "hunk.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <set>

namespace hunk {
namespace {

// ELF's numbers, as the System V ABI and its m68k supplement give them.
constexpr std::size_t kEhdrSize = 52;
// Section headers, symbols and relocations are stepped through as records of exactly these sizes.
// A file that declares another size for any of them is refused before its records are read.
constexpr std::size_t kShdrSize = 40;
constexpr std::size_t kSymSize = 16;
constexpr std::size_t kRelaSize = 12;
constexpr unsigned kClass32 = 1;
constexpr unsigned kClass64 = 2;
constexpr unsigned kDataLsb = 1;
constexpr unsigned kDataMsb = 2;
constexpr std::uint16_t kTypeRel = 1;
constexpr std::uint16_t kTypeExec = 2;
constexpr std::uint16_t kTypeDyn = 3;
constexpr std::uint16_t kMachine68k = 4;
constexpr std::uint32_t kShtSymtab = 2;
constexpr std::uint32_t kShtRela = 4;
// A section of this type takes up no bytes in the file, so its offset is never followed, and
// whatever it covers in a code or data hunk stays zero.
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint32_t kShtRel = 9;
constexpr std::uint32_t kShfAlloc = 0x2;
constexpr std::uint32_t kShfTls = 0x400;
constexpr std::uint16_t kShnUndef = 0;
constexpr std::uint16_t kShnAbs = 0xfff1;

// The m68k relocation kinds, by number.
enum : std::uint32_t {
  // The kind is the low byte of a relocation's info word. Kinds from 19 up have names in the table
  // below but no constant here, because kind_width turns them all away.
  kR68kNone = 0,
  kR68k32 = 1,
  kR68k16 = 2,
  kR68k8 = 3,
  kR68kPc32 = 4,
  kR68kPc16 = 5,
  kR68kPc8 = 6,
  kR68kGot32 = 7,
  kR68kGot16 = 8,
  kR68kGot8 = 9,
  kR68kGot32o = 10,
  kR68kGot16o = 11,
  kR68kGot8o = 12,
  kR68kPlt32 = 13,
  kR68kPlt16 = 14,
  kR68kPlt8 = 15,
  kR68kPlt32o = 16,
  kR68kPlt16o = 17,
  kR68kPlt8o = 18,
};

// Indexed by kind, so the order is fixed: the two null entries stand for 23 and 24 and keep
// R_68K_TLS_GD32 at 25.
constexpr const char* kRelocationNames[] = {
    "R_68K_NONE",
    "R_68K_32",
    "R_68K_16",
    "R_68K_8",
    "R_68K_PC32",
    "R_68K_PC16",
    "R_68K_PC8",
    "R_68K_GOT32",
    "R_68K_GOT16",
    "R_68K_GOT8",
    "R_68K_GOT32O",
    "R_68K_GOT16O",
    "R_68K_GOT8O",
    "R_68K_PLT32",
    "R_68K_PLT16",
    "R_68K_PLT8",
    "R_68K_PLT32O",
    "R_68K_PLT16O",
    "R_68K_PLT8O",
    "R_68K_COPY",
    "R_68K_GLOB_DAT",
    "R_68K_JMP_SLOT",
    "R_68K_RELATIVE",
    nullptr,
    nullptr,
    "R_68K_TLS_GD32",
    "R_68K_TLS_GD16",
    "R_68K_TLS_GD8",
    "R_68K_TLS_LDM32",
    "R_68K_TLS_LDM16",
    "R_68K_TLS_LDM8",
    "R_68K_TLS_LDO32",
    "R_68K_TLS_LDO16",
    "R_68K_TLS_LDO8",
    "R_68K_TLS_IE32",
    "R_68K_TLS_IE16",
    "R_68K_TLS_IE8",
    "R_68K_TLS_LE32",
    "R_68K_TLS_LE16",
    "R_68K_TLS_LE8",
    "R_68K_TLS_DTPMOD32",
    "R_68K_TLS_DTPREL32",
    "R_68K_TLS_TPREL32",
};

std::string hex(std::uint64_t value) {
  // Sixteen hex digits, the "0x" and the NUL take 19 characters at most, so even a full 64-bit
  // value fits.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(value));
  return text;
}

// "R_68K_PC32 (4)", or the bare number of a kind without a name.
std::string kind_name(std::uint32_t kind) {
  constexpr std::size_t count =
      sizeof kRelocationNames / sizeof kRelocationNames[0];
  // The bound is tested first, as the kind comes straight from the file and may be as high as 255.
  if (kind < count && kRelocationNames[kind] != nullptr) {
    return std::string(kRelocationNames[kind]) + " (" + std::to_string(kind) +
           ")";
  }
  return "relocation type " + std::to_string(kind) + " (unknown)";
}

// The width in bytes of the field a kind relocates, 0 for none, -1 for a
// kind this writer doesn't handle.
int kind_width(std::uint32_t kind) {
  // The width serves the bounds check in relocate_one and the wording of its messages. A kind
  // added here also needs its own case in relocate_one's switch, or it falls to the default there
  // and is left unpatched.
  switch (kind) {
    case kR68kNone:
      return 0;
    case kR68k32:
    case kR68kPc32:
    case kR68kGot32:
    case kR68kGot32o:
    case kR68kPlt32:
    case kR68kPlt32o:
      return 4;
    case kR68k16:
    case kR68kPc16:
    case kR68kGot16:
    case kR68kGot16o:
    case kR68kPlt16:
    case kR68kPlt16o:
      return 2;
    case kR68k8:
    case kR68kPc8:
    case kR68kGot8:
    case kR68kGot8o:
    case kR68kPlt8:
    case kR68kPlt8o:
      return 1;
    default:
      return -1;
  }
}

// The position in this array is the hunk's number everywhere: in hunks_, in kHunkNames, in
// Hunk::relocs and in the relocation blocks written out. Changing the order here means changing
// all of them.
constexpr std::array<Range, 3> kRanges{kCodeRange, kDataRange, kBssRange};
constexpr std::array<const char*, 3> kHunkNames{"code", "data", "bss"};
constexpr int kNoHunk = -1;

// The hunk whose range holds `address`, or kNoHunk.
int range_of(std::uint32_t address) {
  for (std::size_t i = 0; i < kRanges.size(); ++i) {
    // The end is exclusive, so an address equal to it belongs to the next range, if one starts
    // there, or to none.
    if (address >= kRanges[i].start && address < kRanges[i].end) {
      return static_cast<int>(i);
    }
  }
  return kNoHunk;
}

std::uint32_t get32(const unsigned char* p) {
  // Each byte is widened before its shift, since a first byte of 0x80 or more shifted by 24 as an
  // int would overflow. The bytes 00 01 02 03 give 0x00010203 on a host of either byte order.
  return static_cast<std::uint32_t>(p[0]) << 24 |
         static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void put32(unsigned char* p, std::uint32_t value) {
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

// The fields of a section header that the conversion uses, in host byte order. Sections keep their
// index from the file, because links, relocation targets and string tables refer to them by it.
struct Section {
  std::string name;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t addr = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint32_t entsize = 0;
  int hunk = kNoHunk;  // the hunk a loaded section lies in
};

struct Symbol {
  std::string name;
  std::uint32_t value = 0;
  std::uint16_t shndx = 0;
};

// One hunk of the load file. The base and end are addresses as linked, while the offsets in relocs
// count from the base. Sets keep those offsets sorted and let a repeated one be noticed on
// insertion.
struct Hunk {
  std::uint32_t type = 0;
  bool used = false;                 // some section lies in it
  std::uint32_t base = 0;            // the address of its first byte
  std::uint32_t end = 0;             // the address past its last section's end
  std::uint32_t longs = 0;           // its size in longwords
  std::vector<unsigned char> bytes;  // code and data: the contents
  // The offsets of the longwords that hold an offset in hunk i, by i.
  std::array<std::set<std::uint32_t>, 3> relocs;
};

// Carries one conversion from the ELF bytes to the load file. It keeps references to the caller's
// input and error string, so both must outlive it, and it is good for a single run, as its
// sections and hunks are filled in along the way.
class Converter {
 public:
  Converter(const std::vector<unsigned char>& elf, std::string& error)
      : elf_(elf), error_(error) {}

  bool run(std::vector<unsigned char>& out) {
    // The order matters: lay_out assigns the hunks that find_got looks at, relocate needs to know
    // the GOT's hunk, and relocate_got skips the slots relocate has already patched. The contents
    // are changed in place, so write comes last. The first step to fail ends the chain with its
    // reason in error_.
    return header() && read_sections() && lay_out() && find_got() &&
           relocate() && relocate_got() && write(out);
  }

 private:
  // Returns false so that a check can record its reason and give up in one statement.
  bool fail(const std::string& why) {
    error_ = why;
    return false;
  }

  bool in_file(std::uint64_t offset, std::uint64_t size) const {
    // Subtracting from the file's size, once the offset is known to be within it, avoids a sum
    // that could wrap. In a file of 100 bytes, offset 96 with size 8 is refused, as only 4 bytes
    // remain; offset 100 with size 0 passes.
    return offset <= elf_.size() && size <= elf_.size() - offset;
  }

  // Neither of these two readers checks its offset: the caller must already have shown that the
  // bytes lie in the file.
  std::uint32_t at32(std::size_t offset) const {
    return get32(elf_.data() + offset);
  }
  std::uint16_t at16(std::size_t offset) const {
    return get16(elf_.data() + offset);
  }

  // A section's contents must lie within the file.
  bool contents_in_file(const Section& s) {
    if (s.type == kShtNobits || in_file(s.offset, s.size)) return true;
    return fail("section " + s.name + " lies beyond the end of the file");
  }

  // The NUL-terminated string at `index` in string table section `table`.
  bool string_at(std::uint32_t table, std::uint32_t index, std::string& text) {
    // The index may come from a symbol table's link field, which nothing has checked before this
    // point.
    if (table >= sections_.size()) {
      return fail("a string table's section index " + std::to_string(table) +
                  " is out of range");
    }
    const Section& s = sections_[table];
    if (s.type == kShtNobits || !in_file(s.offset, s.size) || index >= s.size) {
      return fail("a name lies outside its string table");
    }
    const auto first = elf_.begin() + s.offset + index;
    const auto last = elf_.begin() + s.offset + s.size;
    // The search stops at the table's own end, so a name without a NUL can't run on into whatever
    // follows in the file.
    const auto nul = std::find(first, last, 0);
    if (nul == last) return fail("a name in a string table has no end");
    text.assign(first, nul);
    return true;
  }

  bool header() {
    static constexpr unsigned char kMagic[] = {0x7f, 'E', 'L', 'F'};
    // The first 16 bytes identify the file. Class and byte order are judged from them before the
    // full header is asked for, because the fields after them can only be read once the file is
    // known to be 32-bit and big-endian.
    if (elf_.size() < 16 || !std::equal(kMagic, kMagic + 4, elf_.begin())) {
      return fail("not an ELF file");
    }
    if (elf_[4] == kClass64) {
      return fail("a 64-bit ELF file: want ELF32 for m68k");
    }
    if (elf_[4] != kClass32) {
      return fail("ELF class " + std::to_string(elf_[4]) +
                  ": want ELF32 for m68k");
    }
    if (elf_[5] == kDataLsb) {
      return fail("a little-endian ELF file: want big-endian m68k");
    }
    if (elf_[5] != kDataMsb) {
      return fail("ELF data encoding " + std::to_string(elf_[5]) +
                  ": want big-endian m68k");
    }
    // The fixed offsets read below end with the two bytes at 50, so this one check covers them
    // all.
    if (elf_.size() < kEhdrSize) return fail("truncated ELF header");
    const std::uint16_t machine = at16(18);
    if (machine != kMachine68k) {
      return fail("ELF machine " + std::to_string(machine) +
                  ": not an m68k (EM_68K, 4) file");
    }
    const std::uint16_t type = at16(16);
    if (type != kTypeExec) {
      const std::string what = type == kTypeRel ? "an object file"
                               : type == kTypeDyn
                                   ? "a shared or PIE object"
                                   : "ELF type " + std::to_string(type);
      return fail(what +
                  ", not an executable: link it static and without PIE "
                  "(ET_EXEC)");
    }
    entry_ = at32(24);
    shoff_ = at32(32);
    const std::uint16_t shentsize = at16(46);
    shnum_ = at16(48);
    shstrndx_ = at16(50);
    if (shnum_ == 0) return fail("no section headers");
    if (shentsize != kShdrSize) {
      return fail("section header size " + std::to_string(shentsize) +
                  ": want " + std::to_string(kShdrSize));
    }
    // This covers every header that read_sections goes on to read. Ten headers at offset 1000, for
    // instance, need a file of at least 1400 bytes.
    if (!in_file(shoff_, std::uint64_t{shnum_} * kShdrSize)) {
      return fail("the section headers lie beyond the end of the file");
    }
    if (shstrndx_ >= shnum_) {
      return fail("the section names' table index " +
                  std::to_string(shstrndx_) + " is out of range");
    }
    return true;
  }

  bool read_sections() {
    // The vector gets its final size here. Later steps keep pointers to its elements, so it must
    // not grow or shrink afterwards.
    sections_.resize(shnum_);
    for (std::size_t i = 0; i < shnum_; ++i) {
      const std::size_t h = shoff_ + i * kShdrSize;
      Section& s = sections_[i];
      s.type = at32(h + 4);
      s.flags = at32(h + 8);
      s.addr = at32(h + 12);
      s.offset = at32(h + 16);
      s.size = at32(h + 20);
      s.link = at32(h + 24);
      s.info = at32(h + 28);
      s.entsize = at32(h + 36);
    }
    // Names need a second pass, since the section that holds them may come anywhere in the table
    // and must have its offset and size read first. Section 0 is ELF's null entry and stays
    // unnamed.
    for (std::size_t i = 1; i < shnum_; ++i) {
      if (!string_at(shstrndx_, at32(shoff_ + i * kShdrSize),
                     sections_[i].name)) {
        return false;
      }
    }
    return true;
  }

  // Each loaded section into the hunk of its range; each hunk's extent and
  // contents.
  bool lay_out() {
    for (std::size_t i = 0; i < 3; ++i) {
      hunks_[i].type = i == 0 ? kHunkCode : i == 1 ? kHunkData : kHunkBss;
    }
    std::array<std::vector<const Section*>, 3> placed;
    for (Section& s : sections_) {
      // Sections that aren't loaded, such as symbol tables and debugging information, keep
      // kNoHunk. So do empty ones, which therefore can't stretch a hunk or count as using it.
      if ((s.flags & kShfAlloc) == 0 || s.size == 0) continue;
      if ((s.flags & kShfTls) != 0) {
        return fail("section " + s.name +
                    " holds thread-local storage, which a load file has no "
                    "place for");
      }
      const int r = range_of(s.addr);
      // The sum is made in 64 bits: 0xfffffff0 plus 0x20 would wrap to 0x10 in 32 and seem to end
      // inside a range.
      const std::uint64_t end = std::uint64_t{s.addr} + s.size;
      // Starting in a range is not enough, the section must also end in it. The kNoHunk test comes
      // first, as -1 must not be used as an index.
      if (r == kNoHunk || end > kRanges[r].end) {
        return fail("section " + s.name + " at " + hex(s.addr) + ", " +
                    hex(s.size) +
                    " bytes, lies outside the code, data and bss ranges: it "
                    "would be lost (amiga.ld must place it)");
      }
      // A bss hunk is written as a bare size, with no place for bytes.
      if (r == 2 && s.type != kShtNobits) {
        return fail("section " + s.name +
                    " has contents but lies in the bss range: they would be "
                    "lost");
      }
      if (!contents_in_file(s)) return false;
      s.hunk = r;
      Hunk& h = hunks_[r];
      // The first section sets the extent and later ones widen it, as they may come in any order
      // of address.
      h.base = h.used ? std::min(h.base, s.addr) : s.addr;
      h.end = h.used ? std::max(h.end, static_cast<std::uint32_t>(end))
                     : static_cast<std::uint32_t>(end);
      h.used = true;
      placed[r].push_back(&s);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      Hunk& h = hunks_[i];
      auto& list = placed[i];
      // Once sorted by address, each section need only be compared with the one before it.
      // Sections that merely touch are accepted.
      std::sort(
          list.begin(), list.end(),
          [](const Section* a, const Section* b) { return a->addr < b->addr; });
      for (std::size_t j = 1; j < list.size(); ++j) {
        if (list[j]->addr < list[j - 1]->addr + list[j - 1]->size) {
          return fail("sections " + list[j - 1]->name + " and " +
                      list[j]->name + " overlap");
        }
      }
      // A hunk starts on a longword, as AmigaDOS allocates it, so that
      // what is aligned in the ELF file stays aligned when loaded.
      h.base = h.used ? h.base & ~std::uint32_t{3} : kRanges[i].start;
      // A hunk without sections becomes an empty one at its range's start. It is still written,
      // with size 0, so that the others keep their numbers.
      if (!h.used) h.end = h.base;
      // Rounded up to whole longwords: a base of 0x1000 and an end of 0x100a are 10 bytes apart,
      // which makes (10 + 3) / 4 = 3 longwords.
      h.longs = (h.end - h.base + 3) / 4;
      if (h.type == kHunkBss) continue;
      // The zero fill supplies the gaps between sections, the padding at the end and any section
      // without file contents that lies in the code or data range.
      h.bytes.assign(std::size_t{h.longs} * 4, 0);
      for (const Section* s : list) {
        if (s->type == kShtNobits) continue;
        std::copy_n(elf_.begin() + s->offset, s->size,
                    h.bytes.begin() + (s->addr - h.base));
      }
    }
    if (!hunks_[0].used) return fail("no code: nothing lies in the code range");
    // The base has been rounded down to a longword, so code that begins off one fails here too:
    // with a first section and entry at 0x1002 the base is 0x1000, and the two differ.
    if (entry_ != hunks_[0].base) {
      return fail("the entry point " + hex(entry_) +
                  " is not the first byte of the code (" + hex(hunks_[0].base) +
                  "), where AmigaDOS starts it: amiga.ld puts .text.entry "
                  "first");
    }
    return true;
  }

  // The hunk of the GOT, which a static link leaves unrelocated.
  bool find_got() {
    for (const Section& s : sections_) {
      if (s.hunk == kNoHunk || (s.name != ".got" && s.name != ".got.plt")) {
        continue;
      }
      if (s.type == kShtNobits || s.size % 4 != 0 || s.addr % 4 != 0) {
        return fail("section " + s.name +
                    " is not a table of longwords, as a GOT is");
      }
      // The GOT-relative checks in relocate_one and the walk in relocate_got both work with a
      // single hunk for the whole GOT.
      if (got_hunk_ != kNoHunk && got_hunk_ != s.hunk) {
        return fail("the GOT's sections lie in two hunks");
      }
      got_hunk_ = s.hunk;
      got_.push_back(&s);
    }
    if (got_hunk_ != kNoHunk) return true;
    // Without a section of its own, its slots can't be found.
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      if (sections_[i].type != kShtSymtab) continue;
      std::size_t count = 0;
      if (!symbol_count(i, count)) return false;
      // Symbol 0 is ELF's null entry. If no table defines the GOT's symbol, the program is taken
      // to have none, and got_hunk_ stays kNoHunk.
      for (std::size_t j = 1; j < count; ++j) {
        Symbol sym;
        if (!symbol(i, j, sym)) return false;
        if (sym.name == "_GLOBAL_OFFSET_TABLE_" && sym.shndx != kShnUndef) {
          return fail(
              "there is a GOT (_GLOBAL_OFFSET_TABLE_) but no .got section: "
              "amiga.ld must keep the GOT in an output section of its own "
              "so that its slots can be relocated");
        }
      }
    }
    return true;
  }

  bool symbol_count(std::size_t table, std::size_t& count) {
    const Section& s = sections_[table];
    // Passing this check is what allows symbol() to read any index below the count without a check
    // of its own.
    if (s.type != kShtSymtab || s.entsize != kSymSize ||
        s.size % kSymSize != 0 || !in_file(s.offset, s.size)) {
      return fail("section " + s.name + " is not a symbol table");
    }
    count = s.size / kSymSize;
    return true;
  }

  bool symbol(std::size_t table, std::size_t index, Symbol& sym) {
    // The index must be below what symbol_count gave for the same table. In an entry the name is
    // at 0, the value at 4 and the section index at 14.
    const std::size_t at = sections_[table].offset + index * kSymSize;
    sym.value = at32(at + 4);
    sym.shndx = at16(at + 14);
    return string_at(sections_[table].link, at32(at), sym.name);
  }

  bool relocate() {
    std::size_t tables = 0;
    for (const Section& s : sections_) {
      if (s.type != kShtRela && s.type != kShtRel) continue;
      if (s.info >= sections_.size()) {
        return fail("relocation section " + s.name + " names section index " +
                    std::to_string(s.info) + ", out of range");
      }
      const Section& target = sections_[s.info];
      if ((target.flags & kShfAlloc) == 0) continue;  // debugging information
      if (s.type == kShtRel) {
        return fail("relocation section " + s.name +
                    " has no addends (SHT_REL); m68k uses SHT_RELA");
      }
      // Only tables for loaded sections are counted, so a file whose relocations all concern
      // debugging information is still refused below as having none.
      ++tables;
      if (s.entsize != kRelaSize || s.size % kRelaSize != 0 ||
          !in_file(s.offset, s.size)) {
        return fail("section " + s.name + " is not a table of relocations");
      }
      if (s.link >= sections_.size()) {
        return fail("relocation section " + s.name + " has no symbol table");
      }
      std::size_t symbols = 0;
      if (!symbol_count(s.link, symbols)) return false;
      // Each entry is three longwords: the place to patch, the info word and the addend. In an
      // executable the place is an address, not an offset into the section.
      for (std::size_t at = s.offset; at < s.offset + s.size; at += kRelaSize) {
        if (!relocate_one(target, s.link, symbols, at32(at), at32(at + 4),
                          at32(at + 8))) {
          return false;
        }
      }
    }
    if (tables == 0) {
      return fail(
          "no relocations: link with --emit-relocs (-q) so that the load "
          "file can be relocated");
    }
    return true;
  }

  bool relocate_one(const Section& target, std::size_t table,
                    std::size_t symbols, std::uint32_t address,
                    std::uint32_t info, std::uint32_t addend) {
    // An info word of 0x00000501, for example, is kind 1, R_68K_32, against symbol 5.
    const std::uint32_t kind = info & 0xff;
    const std::uint32_t index = info >> 8;
    const std::string where = kind_name(kind) + " at " + target.name + "+" +
                              hex(std::uint32_t(address - target.addr));
    const int width = kind_width(kind);
    if (width < 0) return fail(where + ": a kind of relocation not handled");
    if (width == 0) return true;
    // The whole field must fit: in a section at 0x1000 of 0x10 bytes, a longword at 0x100c passes
    // and one at 0x100d does not.
    if (address < target.addr || std::uint64_t{address} + unsigned(width) >
                                     std::uint64_t{target.addr} + target.size) {
      return fail(where + ": outside its section");
    }
    // What gets past this lies in the code or data hunk, since lay_out refuses contents in the bss
    // range. The hunk's bytes therefore cover the field.
    if (target.type == kShtNobits || target.hunk == kNoHunk) {
      return fail(where + ": in a section without contents");
    }
    if (index >= symbols) {
      return fail(where + ": symbol index " + std::to_string(index) +
                  " out of range");
    }
    Symbol sym;
    if (!symbol(table, index, sym)) return false;
    // These values are plain numbers that don't move with a hunk: no symbol at all, an undefined
    // one, or one marked absolute.
    const bool absolute =
        index == 0 || sym.shndx == kShnUndef || sym.shndx == kShnAbs;
    const std::string against =
        where + " against " +
        (sym.name.empty() ? "symbol " + std::to_string(index) : sym.name);
    // The addend is signed but added modulo 2^32, which comes to the same: 0xfffffffc takes 4
    // away.
    const std::uint32_t destination = sym.value + addend;
    const int site_hunk = target.hunk;
    // The hunk of the symbol, where it lies in one: an addend may reach
    // outside its object (a displacement's, a pointer before an array)
    // and past the edge of its range.
    int destination_hunk = kNoHunk;
    if (!absolute) {
      destination_hunk = range_of(sym.value);
      // A symbol that lies in no range itself can still be placed by where the addend takes it.
      if (destination_hunk == kNoHunk) destination_hunk = range_of(destination);
    }
    Hunk& site = hunks_[site_hunk];
    const std::uint32_t offset = address - site.base;

    switch (kind) {
      case kR68k32: {
        // The link has already stored the final address here. A mismatch means the contents and
        // the relocation disagree about the target, so neither is relied on.
        const std::uint32_t value = get32(site.bytes.data() + offset);
        if (value != destination) {
          return fail(against + ": the contents " + hex(value) +
                      " are not symbol + addend, " + hex(destination));
        }
        if (absolute) return true;
        if (destination_hunk == kNoHunk) {
          return fail(against + ": its target " + hex(destination) +
                      " lies in no hunk");
        }
        if (!site.relocs[destination_hunk].insert(offset).second) {
          return fail(against + ": a second relocation of one place");
        }
        // The loader adds the target hunk's load address to what is stored. With a base of 0x2000,
        // a destination of 0x2010 is stored as 0x10, and loading at 0x50000 makes it 0x50010. A
        // destination of 0x1ffc is stored as 0xfffffffc, and the addition wraps round to 0x4fffc.
        put32(site.bytes.data() + offset,
              destination - hunks_[destination_hunk].base);
        return true;
      }
      case kR68k16:
      case kR68k8:
        if (absolute) return true;
        return fail(against + ": a " + std::to_string(width * 8) +
                    "-bit absolute address of " + hex(destination) +
                    " can't be relocated by HUNK_RELOC32");
      case kR68kPc32:
      case kR68kPc16:
      case kR68kPc8:
      case kR68kPlt32:
      case kR68kPlt16:
      case kR68kPlt8:
        // Within one hunk the distance is the same wherever it loads, so the linked value stands.
        // An absolute target has no hunk and is refused, as the distance to it would change with
        // the load address.
        if (destination_hunk == site_hunk) return true;
        return fail(against + ": a PC-relative reference from the " +
                    kHunkNames[site_hunk] + " hunk to " + hex(destination) +
                    (destination_hunk == kNoHunk
                         ? std::string(", in no hunk")
                         : std::string(" in the ") +
                               kHunkNames[destination_hunk] + " hunk") +
                    ", and hunks load wherever memory is free");
      case kR68kGot32:
      case kR68kGot16:
      case kR68kGot8:
        if (got_hunk_ == kNoHunk) return fail(where + ": there is no GOT");
        // The reference is to a slot of the GOT, not to the symbol, so only the GOT's hunk counts
        // here. The address in the slot is seen to by relocate_got.
        if (got_hunk_ == site_hunk) return true;
        return fail(where + ": a PC-relative reference from the " +
                    kHunkNames[site_hunk] + " hunk to the GOT, in the " +
                    kHunkNames[got_hunk_] + " hunk");
      case kR68kPlt32o:
      case kR68kPlt16o:
      case kR68kPlt8o:
        // The target less the GOT's address.
        if (got_hunk_ == kNoHunk) return fail(where + ": there is no GOT");
        if (destination_hunk == got_hunk_) return true;
        return fail(against + ": an offset from the GOT, in the " +
                    kHunkNames[got_hunk_] + " hunk, to " + hex(destination) +
                    ", and hunks load wherever memory is free");
      default:  // the GOT offsets, which loading leaves as they are
        return true;
    }
  }

  // Each GOT slot that holds an address inside a hunk, unless a relocation
  // has already been made of it.
  bool relocate_got() {
    if (got_hunk_ == kNoHunk) return true;
    Hunk& site = hunks_[got_hunk_];
    for (const Section* s : got_) {
      for (std::uint32_t address = s->addr; address < s->addr + s->size;
           address += 4) {
        const std::uint32_t offset = address - site.base;
        // A slot that relocate has patched holds an offset into a hunk. Taking that for an address
        // would subtract a base a second time.
        const bool done =
            std::any_of(site.relocs.begin(), site.relocs.end(),
                        [offset](const std::set<std::uint32_t>& r) {
                          return r.count(offset) != 0;
                        });
        if (done) continue;
        const std::uint32_t value = get32(site.bytes.data() + offset);
        // The first hunk that fits takes the slot, so an address that is both one hunk's end and
        // the next one's base goes to the lower number. A value that fits none is left as it is.
        for (std::size_t i = 0; i < 3; ++i) {
          // The end counts as inside: the address past an object is one.
          if (value < hunks_[i].base || value > hunks_[i].end) continue;
          site.relocs[i].insert(offset);
          put32(site.bytes.data() + offset, value - hunks_[i].base);
          break;
        }
      }
    }
    return true;
  }

  bool write(std::vector<unsigned char>& out) {
    // After the header's type come an empty list of resident libraries, the number of hunks, and
    // the first and last hunk to load, 0 and 2. The three sizes follow in the same order.
    std::vector<std::uint32_t> words{kHunkHeader, 0, 3, 0, 2};
    for (const Hunk& h : hunks_) words.push_back(h.longs);
    for (const Hunk& h : hunks_) {
      words.push_back(h.type);
      words.push_back(h.longs);
      // A bss hunk has no bytes here and so ends up as type and size alone. For the others lay_out
      // made the length a multiple of four.
      for (std::size_t i = 0; i < h.bytes.size(); i += 4) {
        words.push_back(get32(h.bytes.data() + i));
      }
      const bool any = std::any_of(
          h.relocs.begin(), h.relocs.end(),
          [](const std::set<std::uint32_t>& r) { return !r.empty(); });
      if (any) {
        words.push_back(kHunkReloc32);
        for (std::size_t i = 0; i < h.relocs.size(); ++i) {
          // An empty group must be skipped, because a count of 0 is what ends the block and the
          // loader would miss the groups after it. Each group is a count, the number of the hunk
          // whose address is added, and the offsets to patch.
          if (h.relocs[i].empty()) continue;
          words.push_back(static_cast<std::uint32_t>(h.relocs[i].size()));
          words.push_back(static_cast<std::uint32_t>(i));
          words.insert(words.end(), h.relocs[i].begin(), h.relocs[i].end());
        }
        words.push_back(0);
      }
      words.push_back(kHunkEnd);
    }
    out.assign(words.size() * 4, 0);
    for (std::size_t i = 0; i < words.size(); ++i) {
      put32(out.data() + i * 4, words[i]);
    }
    return true;
  }

  const std::vector<unsigned char>& elf_;
  std::string& error_;
  std::uint32_t entry_ = 0;
  std::uint32_t shoff_ = 0;
  std::uint16_t shnum_ = 0;
  std::uint16_t shstrndx_ = 0;
  std::vector<Section> sections_;
  std::array<Hunk, 3> hunks_;
  int got_hunk_ = kNoHunk;
  // Points into sections_, in the file's order of sections.
  std::vector<const Section*> got_;
};

}  // namespace

// On success the load file is in out and error is empty; on failure out is empty and error has the
// reason. Since out is cleared before the input is read, the two must be different vectors.
bool convert(const std::vector<unsigned char>& elf,
             std::vector<unsigned char>& out, std::string& error) {
  out.clear();
  error.clear();
  if (Converter(elf, error).run(out)) return true;
  out.clear();
  return false;
}

}  // namespace hunk
