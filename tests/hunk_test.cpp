// The HUNK writer on ELF executables built here in memory, with the load
// file checked longword by longword; the elf2hunk tool run on files; and,
// where the m68k cross compiler is installed, a real program linked by
// amiga.ld, with libgcc's soft-float routines and their GOT, converted.
#include "hunk.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Words = std::vector<std::uint32_t>;

constexpr std::uint32_t kCode = hunk::kCodeRange.start;
constexpr std::uint32_t kData = hunk::kDataRange.start;
constexpr std::uint32_t kBss = hunk::kBssRange.start;

// ELF's numbers, as the builder below needs them.
constexpr std::uint32_t kProgbits = 1;
constexpr std::uint32_t kSymtab = 2;
constexpr std::uint32_t kStrtab = 3;
constexpr std::uint32_t kRela = 4;
constexpr std::uint32_t kNobits = 8;
constexpr std::uint32_t kWrite = 1;
constexpr std::uint32_t kAlloc = 2;
constexpr std::uint32_t kExec = 4;
constexpr std::uint16_t kShnAbs = 0xfff1;
constexpr std::uint16_t kShnUndef = 0;

// m68k relocation kinds.
constexpr std::uint32_t k32 = 1;
constexpr std::uint32_t k16 = 2;
constexpr std::uint32_t kPc16 = 5;
constexpr std::uint32_t kPc32 = 4;
constexpr std::uint32_t kGot32 = 7;
constexpr std::uint32_t kGot32o = 10;
constexpr std::uint32_t kTlsLe32 = 37;

Bytes big_endian(const Words& words) {
  Bytes bytes;
  for (std::uint32_t w : words) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<unsigned char>(w >> shift));
    }
  }
  return bytes;
}

Words longwords(const Bytes& bytes) {
  Words words;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    words.push_back(std::uint32_t{bytes[i]} << 24 |
                    std::uint32_t{bytes[i + 1]} << 16 |
                    std::uint32_t{bytes[i + 2]} << 8 | bytes[i + 3]);
  }
  return words;
}

// A small ELF executable: its sections, symbols and relocations, laid out
// into a file by bytes().
class Elf {
 public:
  // The header's fields that a case may change.
  unsigned char elf_class = 1;  // ELFCLASS32
  unsigned char encoding = 2;   // ELFDATA2MSB; 1 writes it all little-endian
  std::uint16_t type = 2;       // ET_EXEC
  std::uint16_t machine = 4;    // EM_68K
  std::uint32_t entry = kCode;

  // The index of a new section.
  std::uint16_t section(const std::string& name, std::uint32_t flags,
                        std::uint32_t addr, const Bytes& contents) {
    sections_.push_back({name, kProgbits, flags, addr, contents,
                         static_cast<std::uint32_t>(contents.size())});
    return static_cast<std::uint16_t>(sections_.size());
  }
  std::uint16_t bss(const std::string& name, std::uint32_t addr,
                    std::uint32_t size) {
    sections_.push_back({name, kNobits, kAlloc | kWrite, addr, {}, size});
    return static_cast<std::uint16_t>(sections_.size());
  }
  // The index of a new symbol; shndx is a section's index, or SHN_ABS.
  std::uint32_t symbol(const std::string& name, std::uint32_t value,
                       std::uint16_t shndx) {
    symbols_.push_back({name, value, shndx});
    return static_cast<std::uint32_t>(symbols_.size());
  }
  void rela(std::uint16_t section, std::uint32_t address, std::uint32_t kind,
            std::uint32_t symbol, std::int32_t addend = 0) {
    relas_[section].push_back(
        {address, symbol << 8 | kind, static_cast<std::uint32_t>(addend)});
  }

  Bytes bytes() const {
    std::vector<Header> headers(1);
    Bytes file(52, 0);
    const auto place = [&file](const Bytes& contents) {
      while (file.size() % 4 != 0) file.push_back(0);
      const auto at = static_cast<std::uint32_t>(file.size());
      file.insert(file.end(), contents.begin(), contents.end());
      return at;
    };
    Bytes names(1, 0);
    const auto name = [&names](const std::string& text) {
      const auto at = static_cast<std::uint32_t>(names.size());
      names.insert(names.end(), text.begin(), text.end());
      names.push_back(0);
      return at;
    };
    for (const Section& s : sections_) {
      headers.push_back({name(s.name), s.type, s.flags, s.addr,
                         s.type == kNobits ? 0 : place(s.contents), s.size, 0,
                         0, 0});
    }
    const auto symtab = static_cast<std::uint32_t>(headers.size());
    Bytes strings(1, 0);
    Bytes table(16, 0);
    for (const Symbol& sym : symbols_) {
      const auto at = static_cast<std::uint32_t>(strings.size());
      strings.insert(strings.end(), sym.name.begin(), sym.name.end());
      strings.push_back(0);
      put32(table, at);
      put32(table, sym.value);
      put32(table, 0);
      table.push_back(0x10);  // STB_GLOBAL, STT_NOTYPE
      table.push_back(0);
      put16(table, sym.shndx);
    }
    headers.push_back({name(".symtab"), kSymtab, 0, 0, place(table),
                       static_cast<std::uint32_t>(table.size()), symtab + 1, 1,
                       16});
    headers.push_back({name(".strtab"), kStrtab, 0, 0, place(strings),
                       static_cast<std::uint32_t>(strings.size()), 0, 0, 0});
    for (const auto& [section, entries] : relas_) {
      Bytes rela;
      for (const Rela& r : entries) {
        put32(rela, r.offset);
        put32(rela, r.info);
        put32(rela, r.addend);
      }
      headers.push_back({name(".rela" + sections_[section - 1u].name), kRela, 0,
                         0, place(rela),
                         static_cast<std::uint32_t>(rela.size()), symtab,
                         section, 12});
    }
    const std::uint32_t shstrtab = name(".shstrtab");
    headers.push_back({shstrtab, kStrtab, 0, 0, place(names),
                       static_cast<std::uint32_t>(names.size()), 0, 0, 0});
    const std::uint32_t shoff = place({});
    for (const Header& h : headers) {
      for (std::uint32_t field : {h.name, h.type, h.flags, h.addr, h.offset,
                                  h.size, h.link, h.info, 4u, h.entsize}) {
        put32(file, field);
      }
    }
    // The ELF header, last, once the section headers' place is known.
    Bytes head = {0x7f, 'E', 'L', 'F', elf_class, encoding, 1};
    head.resize(16, 0);
    put16(head, type);
    put16(head, machine);
    put32(head, 1);
    put32(head, entry);
    put32(head, 0);  // no program headers: the writer reads none
    put32(head, shoff);
    put32(head, 0);
    put16(head, 52);
    put16(head, 32);
    put16(head, 0);
    put16(head, 40);
    put16(head, static_cast<std::uint16_t>(headers.size()));
    put16(head, static_cast<std::uint16_t>(headers.size() - 1));
    std::copy(head.begin(), head.end(), file.begin());
    return file;
  }

 private:
  struct Section {
    std::string name;
    std::uint32_t type;
    std::uint32_t flags;
    std::uint32_t addr;
    Bytes contents;
    std::uint32_t size;
  };
  struct Symbol {
    std::string name;
    std::uint32_t value;
    std::uint16_t shndx;
  };
  struct Rela {
    std::uint32_t offset;
    std::uint32_t info;
    std::uint32_t addend;
  };
  struct Header {
    std::uint32_t name, type, flags, addr, offset, size, link, info, entsize;
  };

  void put32(Bytes& to, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) {
      const int shift = encoding == 1 ? 8 * i : 24 - 8 * i;
      to.push_back(static_cast<unsigned char>(v >> shift));
    }
  }
  void put16(Bytes& to, std::uint16_t v) const {
    const int first = encoding == 1 ? 0 : 8;
    to.push_back(static_cast<unsigned char>(v >> first));
    to.push_back(static_cast<unsigned char>(v >> (8 - first)));
  }

  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;
  std::map<std::uint16_t, std::vector<Rela>> relas_;
};

// A program of three hunks: code that points at data, bss and itself and
// calls within itself; data that points at code and bss, holds an absolute
// address that happens to lie in the data range, and points before its own
// start, past the edge of the data range; and 6 bytes of bss. Its
// relocations come in no order.
Elf three_hunks() {
  Elf elf;
  const Bytes code = {
      0x4e, 0x71, 0x4e, 0x71,  // nop; nop
      0x40, 0x00, 0x00, 0x08,  // table
      0x80, 0x00, 0x00, 0x04,  // .bss + 4
      0x10, 0x00, 0x00, 0x10,  // here
      0x61, 0x00, 0x00, 0x02,  // here: bsr.w done, PC-relative
      0x4e, 0x75,              // done: rts
  };
  const std::uint16_t text = elf.section(".text", kAlloc | kExec, kCode, code);
  const std::uint16_t data =
      elf.section(".data", kAlloc | kWrite, kData,
                  big_endian({kCode + 4, kData + 4, kBss + 0, kData - 4}));
  const std::uint16_t bss = elf.bss(".bss", kBss, 6);
  const std::uint32_t text_sym = elf.symbol(".text", kCode, text);
  const std::uint32_t bss_sym = elf.symbol(".bss", kBss, bss);
  const std::uint32_t table = elf.symbol("table", kData + 8, data);
  const std::uint32_t here = elf.symbol("here", kCode + 0x10, text);
  const std::uint32_t done = elf.symbol("done", kCode + 0x14, text);
  const std::uint32_t counter = elf.symbol("counter", kBss, bss);
  const std::uint32_t magic = elf.symbol("magic", kData + 4, kShnAbs);
  elf.rela(data, kData + 8, k32, counter);
  elf.rela(data, kData + 12, k32, table, -12);
  elf.rela(data, kData + 4, k32, magic);
  elf.rela(data, kData + 0, k32, text_sym, 4);
  elf.rela(text, kCode + 0x0c, k32, here);
  elf.rela(text, kCode + 0x12, kPc16, done);
  elf.rela(text, kCode + 0x08, k32, bss_sym, 4);
  elf.rela(text, kCode + 0x04, k32, table);
  return elf;
}

// Code that reaches a GOT PC-relatively, right after it in the code range,
// whose slots hold the GOT's header (0), an address in the data, the entry,
// an absolute constant and the end of the bss.
Elf with_got() {
  Elf elf;
  const std::uint16_t text = elf.section(".text", kAlloc | kExec, kCode,
                                         big_endian({0x00000008, 0x0000000c}));
  const std::uint16_t got =
      elf.section(".got", kAlloc | kWrite, kCode + 8,
                  big_endian({0, kData + 4, kCode, 0x7f800000, kBss + 8}));
  const std::uint16_t data =
      elf.section(".data", kAlloc | kWrite, kData, big_endian({1, 2}));
  elf.bss(".bss", kBss, 8);
  const std::uint32_t base =
      elf.symbol("_GLOBAL_OFFSET_TABLE_", kCode + 8, got);
  const std::uint32_t datum = elf.symbol("datum", kData + 4, data);
  elf.rela(text, kCode, kGot32, base);
  elf.rela(text, kCode + 4, kGot32o, datum);
  return elf;
}

// Code alone, with absolute addresses (of the system's, and an undefined
// weak symbol's 0) and a PC-relative reference whose addend reaches before
// the start of the code range: no data, no bss, nothing to relocate.
Elf code_alone() {
  Elf elf;
  const std::uint16_t text =
      elf.section(".text", kAlloc | kExec, kCode,
                  big_endian({0x00dff180, 0x00040000, 0x4e714e75}));
  const std::uint32_t color = elf.symbol("color0", 0x00dff180, kShnAbs);
  const std::uint32_t small = elf.symbol("small", 0x4, kShnAbs);
  const std::uint32_t back = elf.symbol("back", kCode, text);
  const std::uint32_t weak = elf.symbol("weak", 0, kShnUndef);
  elf.rela(text, kCode, k32, color);
  elf.rela(text, kCode + 4, k16, small);
  elf.rela(text, kCode + 6, k16, weak);
  elf.rela(text, kCode + 8, kPc32, back, -8);
  return elf;
}

// A table's case named as its row says.
template <class Row>
std::string case_name(const testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

struct Conversion {
  const char* name;
  std::function<Elf()> elf;
  Words expected;
};

void PrintTo(const Conversion& row, std::ostream* os) { *os << row.name; }

// The expected load files, laid out a block to a line.
// clang-format off
const Conversion kConversions[] = {
    {"ThreeHunks", three_hunks, {
        hunk::kHunkHeader, 0, 3, 0, 2, 6, 4, 2,
        // Code, with its pointers made offsets in their hunks, padded.
        hunk::kHunkCode, 6, 0x4e714e71, 0x00000008, 0x00000004, 0x00000010,
                            0x61000002, 0x4e750000,
        // Relocated by target hunk, code first.
        hunk::kHunkReloc32, 1, 0, 0x0c, 1, 1, 0x04, 1, 2, 0x08, 0,
        hunk::kHunkEnd,
        // Data: the absolute address is left as it is; the pointer before
        // the data's start is one into the data.
        hunk::kHunkData, 4, 0x00000004, kData + 4, 0x00000000, 0xfffffffc,
        hunk::kHunkReloc32, 1, 0, 0x00, 1, 1, 0x0c, 1, 2, 0x08, 0,
        hunk::kHunkEnd,
        hunk::kHunkBss, 2,
        hunk::kHunkEnd}},
    {"GotSlotsInsideHunks", with_got, {
        hunk::kHunkHeader, 0, 3, 0, 2, 7, 2, 2,
        // The GOT at 8: the slots holding the entry, a datum and the end of
        // the bss become offsets; 0 and the constant stay.
        hunk::kHunkCode, 7, 0x00000008, 0x0000000c,
                            0, 0x00000004, 0x00000000, 0x7f800000, 0x00000008,
        hunk::kHunkReloc32, 1, 0, 0x10, 1, 1, 0x0c, 1, 2, 0x18, 0,
        hunk::kHunkEnd,
        hunk::kHunkData, 2, 1, 2,
        hunk::kHunkEnd,
        hunk::kHunkBss, 2,
        hunk::kHunkEnd}},
    {"EmptyDataAndBss", code_alone, {
        hunk::kHunkHeader, 0, 3, 0, 2, 3, 0, 0,
        hunk::kHunkCode, 3, 0x00dff180, 0x00040000, 0x4e714e75,
        hunk::kHunkEnd,
        hunk::kHunkData, 0,
        hunk::kHunkEnd,
        hunk::kHunkBss, 0,
        hunk::kHunkEnd}},
};
// clang-format on

class Converts : public testing::TestWithParam<Conversion> {};

TEST_P(Converts, LongwordByLongword) {
  Bytes out;
  std::string error;
  ASSERT_TRUE(hunk::convert(GetParam().elf().bytes(), out, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(out.size() % 4, 0u);
  EXPECT_EQ(longwords(out), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Elf, Converts, testing::ValuesIn(kConversions),
                         case_name<Conversion>);

// A case the writer refuses: the ELF file, and what the reason must say.
struct Refusal {
  const char* name;
  std::function<Bytes()> elf;
  std::vector<std::string> says;
};

void PrintTo(const Refusal& row, std::ostream* os) { *os << row.name; }

// three_hunks() changed by `change` before it is laid out.
std::function<Bytes()> changed(const std::function<void(Elf&)>& change) {
  return [change] {
    Elf elf = three_hunks();
    change(elf);
    return elf.bytes();
  };
}

// code_alone() with one more relocation, of `kind` at .text+4 against a
// symbol in the data.
std::function<Bytes()> code_with(std::uint32_t kind) {
  return [kind] {
    Elf elf = code_alone();
    const std::uint16_t data =
        elf.section(".data", kAlloc | kWrite, kData, big_endian({0}));
    elf.rela(1, kCode + 4, kind, elf.symbol("datum", kData, data));
    return elf.bytes();
  };
}

const Refusal kRefusals[] = {
    {"PcRelativeAcrossHunks",
     code_with(kPc32),
     {"R_68K_PC32 (4)", ".text+0x4", "code hunk", "data hunk"}},
    {"ThreadLocalKind",
     code_with(kTlsLe32),
     {"R_68K_TLS_LE32 (37)", ".text+0x4"}},
    {"UnknownKind", code_with(99), {"relocation type 99", ".text+0x4"}},
    {"DynamicKind", code_with(22), {"R_68K_RELATIVE (22)", ".text+0x4"}},
    {"Absolute16BitAddress", code_with(k16), {"R_68K_16 (2)", ".text+0x4"}},
    {"GotReachedFromData",
     [] {
       Elf elf = with_got();
       elf.rela(3, kData, kGot32, 1);
       return elf.bytes();
     },
     {"R_68K_GOT32 (7)", ".data+0x0", "to the GOT"}},
    {"GotWithoutItsSection",
     changed([](Elf& elf) {
       elf.symbol("_GLOBAL_OFFSET_TABLE_", kCode + 0x14, 1);
     }),
     {"no .got section"}},
    {"ContentsAreNotTheTarget",
     changed([](Elf& elf) { elf.rela(1, kCode + 0x10, k32, 1); }),
     {"R_68K_32 (1)", ".text+0x10", "not symbol + addend"}},
    {"LittleEndian",
     changed([](Elf& elf) { elf.encoding = 1; }),
     {"little-endian"}},
    {"NotM68k", changed([](Elf& elf) { elf.machine = 3; }), {"machine 3"}},
    {"Elf64", changed([](Elf& elf) { elf.elf_class = 2; }), {"64-bit"}},
    {"ObjectFile",
     changed([](Elf& elf) { elf.type = 1; }),
     {"object file", "not an executable"}},
    {"NotElf", [] { return Bytes(64, 'x'); }, {"not an ELF file"}},
    {"Truncated",
     [] {
       Bytes elf = three_hunks().bytes();
       elf.resize(elf.size() - 1);
       return elf;
     },
     {"beyond the end of the file"}},
    {"LinkedWithoutEmitRelocs",
     [] {
       Elf elf;
       elf.section(".text", kAlloc | kExec, kCode, big_endian({0x4e75}));
       return elf.bytes();
     },
     {"--emit-relocs (-q)"}},
    {"SectionOutsideTheRanges",
     changed([](Elf& elf) {
       elf.section(".stray", kAlloc, 0x1000, big_endian({1}));
     }),
     {".stray", "would be lost"}},
    {"ContentsInTheBssRange",
     changed([](Elf& elf) {
       elf.section(".bss.init", kAlloc | kWrite, kBss + 8, big_endian({1}));
     }),
     {".bss.init", "bss range"}},
    {"EntryNotFirst",
     changed([](Elf& elf) { elf.entry = kCode + 0x10; }),
     {"entry point 0x10000010"}},
};

class Refuses : public testing::TestWithParam<Refusal> {};

TEST_P(Refuses, SayingWhy) {
  Bytes out(1, 0);
  std::string error;
  EXPECT_FALSE(hunk::convert(GetParam().elf(), out, error));
  EXPECT_TRUE(out.empty());
  for (const std::string& words : GetParam().says) {
    EXPECT_NE(error.find(words), std::string::npos)
        << "\"" << error << "\" doesn't say \"" << words << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Elf, Refuses, testing::ValuesIn(kRefusals),
                         case_name<Refusal>);

// A scratch folder per test, removed after it.
class Scratch : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "hunk_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// The exit status of a shell command, -1 if it did not exit.
int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using Tool = Scratch;

TEST_F(Tool, WritesTheLoadFile) {
  const Bytes elf = three_hunks().bytes();
  Bytes expected;
  std::string error;
  ASSERT_TRUE(hunk::convert(elf, expected, error)) << error;
  write_bytes(path("in.elf"), elf);
  EXPECT_EQ(shell(quoted(ELF2HUNK_BINARY) + " " + quoted(path("in.elf")) + " " +
                  quoted(path("out")) + " 2>" + quoted(path("err"))),
            0);
  EXPECT_EQ(read_text(path("err")), "");
  EXPECT_EQ(read_bytes(path("out")), expected);
}

TEST_F(Tool, RefusesSayingWhyAndWritesNothing) {
  write_bytes(path("garbage.elf"), Bytes(64, 'x'));
  const struct {
    std::string in;
    std::string says;
  } cases[] = {
      {path("garbage.elf"),
       "elf2hunk: " + path("garbage.elf") + ": not an ELF file\n"},
      {path("missing.elf"),
       "elf2hunk: " + path("missing.elf") + ": can't open: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(shell(quoted(ELF2HUNK_BINARY) + " " + quoted(c.in) + " " +
                    quoted(path("out")) + " 2>" + quoted(path("err"))),
              1);
    EXPECT_EQ(read_text(path("err")).rfind(c.says, 0), 0u)
        << read_text(path("err"));
    EXPECT_FALSE(fs::exists(path("out")));
  }
}

// A load file read back: each hunk's type, contents and relocations.
struct LoadedHunk {
  std::uint32_t type = 0;
  std::uint32_t longs = 0;
  Words contents;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> relocs;  // target, at
};

testing::AssertionResult parse(const Words& w, std::vector<LoadedHunk>& out) {
  std::size_t i = 0;
  const auto next = [&w, &i](std::uint32_t& v) {
    if (i >= w.size()) return false;
    v = w[i++];
    return true;
  };
  std::uint32_t v = 0, count = 0, first = 0, last = 0;
  if (!next(v) || v != hunk::kHunkHeader) {
    return testing::AssertionFailure() << "no HUNK_HEADER first";
  }
  if (!next(v) || v != 0 || !next(count) || !next(first) || !next(last) ||
      first != 0 || last + 1 != count) {
    return testing::AssertionFailure() << "a bad header";
  }
  out.assign(count, {});
  for (LoadedHunk& h : out) {
    if (!next(h.longs)) return testing::AssertionFailure() << "no sizes";
  }
  for (std::size_t n = 0; n < out.size(); ++n) {
    LoadedHunk& h = out[n];
    std::uint32_t longs = 0;
    if (!next(h.type) || !next(longs) || longs != h.longs) {
      return testing::AssertionFailure() << "hunk " << n << ": a bad size";
    }
    if (h.type != hunk::kHunkBss) {
      if (i + longs > w.size()) return testing::AssertionFailure() << "short";
      h.contents.assign(w.begin() + static_cast<std::ptrdiff_t>(i),
                        w.begin() + static_cast<std::ptrdiff_t>(i + longs));
      i += longs;
    }
    if (!next(v)) return testing::AssertionFailure() << "no HUNK_END";
    if (v == hunk::kHunkReloc32) {
      while (next(count) && count != 0) {
        std::uint32_t target = 0, at = 0;
        if (!next(target)) return testing::AssertionFailure() << "short";
        for (std::uint32_t k = 0; k < count; ++k) {
          if (!next(at)) return testing::AssertionFailure() << "short";
          h.relocs.emplace_back(target, at);
        }
      }
      if (!next(v)) return testing::AssertionFailure() << "no HUNK_END";
    }
    if (v != hunk::kHunkEnd) {
      return testing::AssertionFailure() << "hunk " << n << ": no HUNK_END";
    }
  }
  if (i != w.size()) return testing::AssertionFailure() << "trailing words";
  return testing::AssertionSuccess();
}

// The loaded sections of a big-endian ELF32 file, by name.
struct ElfSection {
  std::uint32_t type = 0;
  std::uint32_t addr = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

std::uint32_t get32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

std::map<std::string, ElfSection> loaded_sections(const Bytes& elf) {
  const auto at16 = [&elf](std::size_t i) {
    return static_cast<std::size_t>(elf[i] << 8 | elf[i + 1]);
  };
  const std::size_t shoff = get32(elf, 32);
  const std::size_t names = get32(elf, shoff + at16(50) * 40 + 16);
  std::map<std::string, ElfSection> sections;
  for (std::size_t i = 1; i < at16(48); ++i) {
    const std::size_t h = shoff + i * 40;
    if ((get32(elf, h + 8) & kAlloc) == 0 || get32(elf, h + 20) == 0) continue;
    const char* name =
        reinterpret_cast<const char*>(elf.data()) + names + get32(elf, h);
    sections[name] = {get32(elf, h + 4), get32(elf, h + 12), get32(elf, h + 20),
                      get32(elf, h + 16)};
  }
  return sections;
}

// The hunk whose range holds an address.
std::uint32_t hunk_of(std::uint32_t address) {
  return address >= kBss ? 2 : address >= kData ? 1 : 0;
}

using RealLink = Scratch;

// The whole way, as the Amiga build links: floating point that libgcc
// does in software, reaching its data through the GOT; pointers from data
// to bss and code.
TEST_F(RealLink, SoftFloatProgramConverts) {
  if (std::string(M68K_CXX).empty()) {
    GTEST_SKIP() << "m68k-linux-gnu-g++ not installed (g++-m68k-linux-gnu)";
  }
  std::ofstream(path("program.cpp")) << R"(
volatile float a = 3.0f, b = 7.0f;
float result;
int counter;
int* table[] = {&counter, nullptr};
const char* const names[] = {"one", "two"};
extern "C" __attribute__((section(".text.entry"))) int amiga_entry() {
  result = a * b / (a + 1.0f);
  if (result < b) ++counter;
  return static_cast<int>(result) + *table[0] + names[counter & 1][0];
}
)";
  const std::string command =
      quoted(M68K_CXX) +
      " -m68020-60 -Os -fomit-frame-pointer -msoft-float -ffreestanding"
      " -fno-exceptions -fno-rtti -fno-pie -nostdlib -static -no-pie -Wl,-q"
      " -Wl,-T," +
      quoted(AMIGA_LINKER_SCRIPT) + " " + quoted(path("program.cpp")) +
      " -lgcc -o " + quoted(path("program.elf")) + " 2>" + quoted(path("log"));
  ASSERT_EQ(shell(command), 0) << command << "\n" << read_text(path("log"));
  EXPECT_EQ(read_text(path("log")), "") << "the link warns";

  const Bytes elf = read_bytes(path("program.elf"));
  Bytes out;
  std::string error;
  ASSERT_TRUE(hunk::convert(elf, out, error)) << error;
  std::vector<LoadedHunk> hunks;
  ASSERT_TRUE(parse(longwords(out), hunks));
  ASSERT_EQ(hunks.size(), 3u);
  EXPECT_EQ(hunks[0].type, hunk::kHunkCode);
  EXPECT_EQ(hunks[1].type, hunk::kHunkData);
  EXPECT_EQ(hunks[2].type, hunk::kHunkBss);

  // Where the link put each hunk: its lowest section.
  const auto sections = loaded_sections(elf);
  std::uint32_t bases[3] = {hunk::kCodeRange.end, hunk::kDataRange.end,
                            hunk::kBssRange.end};
  for (const auto& [name, s] : sections) {
    bases[hunk_of(s.addr)] = std::min(bases[hunk_of(s.addr)], s.addr);
  }

  // Each hunk loaded where the link put them reproduces the ELF's sections
  // byte for byte; each relocated longword lies in its hunk and holds an
  // offset inside its target, or just past it.
  std::set<std::pair<std::uint32_t, std::uint32_t>> relocated;
  std::vector<Bytes> images;
  for (std::size_t n = 0; n < hunks.size(); ++n) {
    Bytes image = big_endian(hunks[n].contents);
    for (const auto& [target, at] : hunks[n].relocs) {
      SCOPED_TRACE("hunk " + std::to_string(n) + " at " + std::to_string(at));
      ASSERT_LT(target, hunks.size());
      ASSERT_EQ(at % 2, 0u);
      ASSERT_LE(at + 4, image.size());
      const std::uint32_t value = get32(image, at);
      EXPECT_LE(value, hunks[target].longs * 4);
      const Bytes loaded = big_endian({value + bases[target]});
      std::copy(loaded.begin(), loaded.end(), image.begin() + at);
      relocated.insert({static_cast<std::uint32_t>(n), at});
    }
    images.push_back(image);
  }
  for (const auto& [name, s] : sections) {
    if (s.type == kNobits) continue;
    const std::uint32_t n = hunk_of(s.addr);
    ASSERT_LE(s.addr - bases[n] + s.size, images[n].size()) << name;
    const auto from = images[n].begin() + (s.addr - bases[n]);
    EXPECT_EQ(Bytes(from, from + s.size),
              Bytes(elf.begin() + s.offset, elf.begin() + s.offset + s.size))
        << name << " loaded at its link address";
  }
  // Data points at bss: the pointer table.
  EXPECT_NE(std::count_if(hunks[1].relocs.begin(), hunks[1].relocs.end(),
                          [](const auto& r) { return r.first == 2; }),
            0);

  // Each GOT slot that holds an address in a loaded section is relocated,
  // and the soft-float routines' data makes at least one.
  ASSERT_EQ(sections.count(".got"), 1u);
  const ElfSection& got = sections.at(".got");
  EXPECT_EQ(hunk_of(got.addr), 0u) << "the GOT lies in the code hunk";
  int slots = 0;
  for (std::uint32_t i = 0; i < got.size; i += 4) {
    const std::uint32_t value = get32(elf, got.offset + i);
    const bool address = std::any_of(
        sections.begin(), sections.end(), [value](const auto& named) {
          return value >= named.second.addr &&
                 value <= named.second.addr + named.second.size;
        });
    if (!address) continue;
    EXPECT_EQ(relocated.count({0, got.addr - bases[0] + i}), 1u)
        << "the GOT slot at " << i << " holding " << value;
    ++slots;
  }
  EXPECT_GT(slots, 0) << "no GOT slot holds an address";
}

}  // namespace
