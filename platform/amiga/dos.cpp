// The operations over dos.library: the command line, the files, and
// standard output.
#include <cstring>

#include "amiga.h"
#include "format.h"

namespace platform {

using namespace amiga;

// --- Arguments ----------------------------------------------------------

// The system's own parser: where it reads a line differently from the
// POSIX side's, its answer stands.
RDArgs* ReadArgs(CONST_STRPTR tmpl, IPTR* array, RDArgs* prepared) {
  return sys::ReadArgs(tmpl, array, prepared);
}

void FreeArgs(RDArgs* args) {
  if (args != nullptr) sys::FreeArgs(args);
}

// --- Files --------------------------------------------------------------

namespace {

// The file examined last, and what its reads have delivered so far.
struct Examined {
  BPTR file = 0;
  LONG size = 0;
  ULONG delivered = 0;  // counted only to compare with a size that holds
  // More bytes lie past the size the system gave: its 32 bits can't hold
  // the file's.
  bool longer = false;
};
Examined examined;

// dos.library writes a FileInfoBlock in place, on a longword; one of the
// side's own is, wherever the caller's lies.
FileInfoBlock info;

// Whether the file holds a byte at `position`, read where no time is
// taken; the file is left at its start. `told` is false where it can't be
// told. Seek gives the position it left, which past 2 GiB is negative as
// a LONG: only -1 is a failure.
bool holds_byte_at(BPTR file, LONG position, bool& told) {
  UBYTE byte = 0;
  told = sys::Seek(file, position, OFFSET_BEGINNING) != -1;
  const bool found = told && sys::Read(file, &byte, 1) > 0;
  told = sys::Seek(file, 0, OFFSET_BEGINNING) != -1 && told;
  return found;
}

}  // namespace

BPTR Open(CONST_STRPTR name, LONG mode) { return sys::Open(name, mode); }

BOOL ExamineFH(BPTR file, FileInfoBlock* fib) {
  if (sys::ExamineFH(file, &info) == 0) return DOSFALSE;
  std::memcpy(fib, &info, sizeof info);
  examined = Examined{file, info.fib_Size, 0, false};
  // A size that is not the whole file must never pass for it: the probe
  // is made here, before the first stamp, so it is never timed. A file
  // whose size is 0 while it holds bytes gets no read to fail in.
  if (info.fib_Size >= 0) {
    bool told = false;
    examined.longer = holds_byte_at(file, info.fib_Size, told);
    if (!told || (examined.longer && info.fib_Size == 0)) return DOSFALSE;
  }
  return DOSTRUE;
}

LONG Read(BPTR file, APTR buffer, LONG length) {
  const LONG count = sys::Read(file, buffer, length);
  if (file != examined.file || count <= 0) return count;
  examined.delivered += static_cast<ULONG>(count);
  // The reads have reached the size the system gave, and the file goes on.
  if (examined.longer &&
      examined.delivered == static_cast<ULONG>(examined.size))
    return -1;
  return count;
}

BOOL Close(BPTR file) {
  if (file == examined.file) examined = Examined{};
  return sys::Close(file) != 0 ? DOSTRUE : DOSFALSE;
}

// --- Standard output ----------------------------------------------------

namespace {

struct Output {
  BPTR handle = 0;
  bool interactive = false;
  bool lost = false;
  LONG used = 0;
  char buffer[512];
};
Output output;

void write_out() {
  if (output.used == 0) return;
  if (!output.lost &&
      (output.handle == 0 ||
       sys::Write(output.handle, output.buffer, output.used) != output.used))
    output.lost = true;
  output.used = 0;
}

}  // namespace

namespace amiga {

void start_output() {
  output.handle = sys::Output();
  output.interactive =
      output.handle != 0 && sys::IsInteractive(output.handle) != 0;
}

bool flush_output() {
  write_out();
  return !output.lost;
}

}  // namespace amiga

void format::write_output(const char* text, std::size_t length) {
  bool line_end = false;
  for (std::size_t i = 0; i < length; ++i) {
    if (output.used == static_cast<LONG>(sizeof output.buffer)) write_out();
    output.buffer[output.used++] = text[i];
    line_end = line_end || text[i] == '\n';
  }
  if (line_end && output.interactive) write_out();
}

}  // namespace platform
