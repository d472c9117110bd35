// The Amiga side's own logic, where the emulator does not reach: dos.cpp,
// exec.cpp and run.cpp built for m68k Linux with PELMORA_AMIGA_LIBRARY_FAKE,
// so that every call through a library vector lands in one of the
// call<Offset> below, a scripted stand-in for exec.library and dos.library,
// and run under qemu-user.
//
// The side keeps its state in statics (the file examined last, standard
// output's buffer and whether it was lost), as a process run once does:
// each case runs in a child process of its own, forked before the side is
// touched, and the parent waits for each child to end. A case prints what
// went wrong on standard error and ends with 1; the parent prints "ok" or
// "FAIL" for each and "end" last, and exits with 1 when one failed.
//
// Built with -msoft-float, while the C library of m68k Linux passes floats
// in the floating-point unit's registers: nothing here hands it a float.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "amiga.h"

namespace platform {
namespace amiga {
// run.cpp's, which start.cpp calls once the machine is known.
void run();
}  // namespace amiga
}  // namespace platform

namespace {

namespace amiga = platform::amiga;
namespace lvo = platform::amiga::lvo;
using amiga::Args;
using amiga::Library;
using platform::APTR;
using platform::BOOL;
using platform::BPTR;
using platform::BYTE;
using platform::DOSFALSE;
using platform::DOSTRUE;
using platform::FileInfoBlock;
using platform::IORequest;
using platform::LONG;
using platform::MEMF_ANY;
using platform::MEMF_CLEAR;
using platform::MEMF_PUBLIC;
using platform::MsgPort;
using platform::Node;
using platform::UBYTE;
using platform::ULONG;

// What the command reads at a time (pelmora.h's CHUNK).
constexpr LONG CHUNK = 64 << 10;
// The size of the buffer that dos.cpp gathers standard output in.
constexpr long BLOCK = 512;

// --- Reporting ----------------------------------------------------------

const char* current = "";
int failures = 0;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  char text[512];
  std::va_list values;
  va_start(values, format);
  const int length = std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  if (length <= 0) return;
  const std::size_t size = static_cast<std::size_t>(length) < sizeof text
                               ? static_cast<std::size_t>(length)
                               : sizeof text - 1;
  if (write(STDERR_FILENO, text, size) < 0) _exit(3);
}

void expect(bool ok, const char* what) {
  if (ok) return;
  say("%s: %s\n", current, what);
  ++failures;
}

// A call the system would not take as the side makes it.
void misuse(const char* what) { expect(false, what); }

// --- The stand-in for the libraries -------------------------------------

// The bases, each a word of its own: the fake only compares them.
alignas(4) char exec_library[4];
alignas(4) char dos_library[4];
alignas(4) char the_task[4];
alignas(4) char the_device[4];

// exec's memory, from malloc, with a record of each block.
struct Block {
  void* address;
  ULONG size;
  ULONG attributes;
};
Block blocks[16];
int block_count = 0;
bool memory_short = false;

// exec's signals: those allocated, and whether one is left.
ULONG signals = 0;
bool signal_left = true;
constexpr int SIGNAL_BIT = 17;

// The timer device: what OpenDevice answers, and the CloseDevice calls.
BYTE open_error = 0;
int close_device_calls = 0;
// dos.library's base, closed by run.cpp's exit.
int close_library_calls = 0;
bool dos_closed = false;

// The files dos.library has, each found by name.
struct File {
  const char* name;
  LONG fib_size;     // what ExamineFH reports
  long long length;  // what the file holds
  LONG most;         // the most one Read delivers, 0 for no limit
  int seek_fails;    // the first Seek to fail (1, 2, ...), 0 for none
  bool examine_fails;
};
File files[4];
int file_count = 0;

struct Handle {
  const File* file;
  long long position;
  int seeks;
};
Handle handles[4];
constexpr BPTR FIRST_HANDLE = 0x100;

// The system's FileInfoBlock as ExamineFH wrote it last.
FileInfoBlock system_fib;

// The calls of the system on files, since the log was cleared.
struct Call {
  int offset;
  BPTR file;
  long long position;  // where a Read or Seek found the file
  LONG length;         // what a Read asked for, where a Seek went
  LONG result;
};
Call calls[8];
int call_count = 0;

void clear_calls() { call_count = 0; }

void log_call(int offset, BPTR file, long long position, LONG length,
              LONG result) {
  if (call_count == static_cast<int>(sizeof calls / sizeof calls[0])) {
    misuse("more calls of the system than the case looks for");
    return;
  }
  calls[call_count++] = Call{offset, file, position, length, result};
}

// Standard output: its handle (0 for none), whether it is interactive,
// and its Writes.
constexpr BPTR STDOUT_HANDLE = 0x2000;
BPTR output_handle = STDOUT_HANDLE;
bool interactive = false;
int write_fails = 0;       // the first Write to fail, 0 for none
bool short_write = false;  // a failing Write writes all but a byte
int writes = 0;
long write_lengths[64];
char written[16384];
long written_length = 0;

UBYTE content(long long position) {
  return static_cast<UBYTE>(position * 7 + 3);
}

Handle* handle_of(BPTR file) {
  const long index = static_cast<long>(file) - FIRST_HANDLE;
  if (index < 0 || index >= static_cast<long>(sizeof handles / sizeof *handles))
    return nullptr;
  Handle* handle = &handles[index];
  return handle->file != nullptr ? handle : nullptr;
}

void on_exec(Library* base) {
  if (base != amiga::SysBase) misuse("an exec call on another base");
}

void on_dos(Library* base) {
  if (base != amiga::DOSBase) misuse("a dos call on another base");
  if (dos_closed) misuse("a dos call after dos.library was closed");
}

ULONG as_result(LONG value) { return static_cast<ULONG>(value); }

}  // namespace

namespace platform {
namespace amiga {

Library* SysBase = reinterpret_cast<Library*>(exec_library);
Library* DOSBase = reinterpret_cast<Library*>(dos_library);

// --- exec.library -------------------------------------------------------

template <>
ULONG call<lvo::AllocMem>(Library* base, const Args& args) {
  on_exec(base);
  if (memory_short || args.d0 == 0 ||
      block_count == static_cast<int>(sizeof blocks / sizeof *blocks))
    return 0;
  void* address = std::malloc(args.d0);
  if (address == nullptr) return 0;
  std::memset(address, (args.d1 & MEMF_CLEAR) != 0 ? 0 : 0xA5, args.d0);
  blocks[block_count++] = Block{address, args.d0, args.d1};
  return reinterpret_cast<ULONG>(address);
}

template <>
ULONG call<lvo::FreeMem>(Library* base, const Args& args) {
  on_exec(base);
  for (int i = 0; i < block_count; ++i) {
    if (blocks[i].address != args.a1) continue;
    if (blocks[i].size != args.d0) {
      say("%s: FreeMem of %lu bytes for a block of %lu\n", current,
          static_cast<unsigned long>(args.d0),
          static_cast<unsigned long>(blocks[i].size));
      ++failures;
    }
    std::free(blocks[i].address);
    blocks[i] = blocks[--block_count];
    return 0;
  }
  misuse("FreeMem of a block that AllocMem did not give");
  return 0;
}

template <>
ULONG call<lvo::FindTask>(Library* base, const Args& args) {
  on_exec(base);
  if (args.a1 != nullptr) misuse("FindTask for a task by name");
  return reinterpret_cast<ULONG>(the_task);
}

template <>
ULONG call<lvo::SetSignal>(Library* base, const Args&) {
  on_exec(base);
  return 0;
}

template <>
ULONG call<lvo::AllocSignal>(Library* base, const Args& args) {
  on_exec(base);
  if (static_cast<LONG>(args.d0) != -1) misuse("AllocSignal of a given bit");
  if (!signal_left || (signals & (1UL << SIGNAL_BIT)) != 0)
    return as_result(-1);
  signals |= 1UL << SIGNAL_BIT;
  return SIGNAL_BIT;
}

template <>
ULONG call<lvo::FreeSignal>(Library* base, const Args& args) {
  on_exec(base);
  const auto bit = static_cast<LONG>(args.d0);
  if (bit < 0 || bit > 31 || (signals & (1UL << bit)) == 0) {
    misuse("FreeSignal of a signal not allocated");
    return 0;
  }
  signals &= ~(1UL << bit);
  return 0;
}

template <>
ULONG call<lvo::OpenDevice>(Library* base, const Args& args) {
  on_exec(base);
  if (args.a0 == nullptr ||
      std::strcmp(static_cast<const char*>(args.a0), "timer.device") != 0)
    misuse("OpenDevice of another device");
  auto* request = static_cast<IORequest*>(const_cast<void*>(args.a1));
  // exec leaves what it likes there on failure.
  request->io_Device = reinterpret_cast<platform::Device*>(
      open_error == 0 ? the_device : exec_library);
  request->io_Error = open_error;
  return as_result(open_error);
}

template <>
ULONG call<lvo::CloseDevice>(Library* base, const Args& args) {
  on_exec(base);
  const auto* request = static_cast<const IORequest*>(args.a1);
  if (request->io_Device !=
      reinterpret_cast<const platform::Device*>(the_device))
    misuse("CloseDevice of a request with no device open");
  ++close_device_calls;
  return 0;
}

template <>
ULONG call<lvo::DoIO>(Library* base, const Args& args) {
  on_exec(base);
  auto* request = static_cast<IORequest*>(const_cast<void*>(args.a1));
  request->io_Error = platform::IOERR_NOCMD;
  return as_result(platform::IOERR_NOCMD);
}

template <>
ULONG call<lvo::CloseLibrary>(Library* base, const Args& args) {
  on_exec(base);
  if (args.a1 != amiga::DOSBase) misuse("CloseLibrary of another library");
  if (dos_closed) misuse("dos.library closed twice");
  dos_closed = true;
  ++close_library_calls;
  return 0;
}

// --- dos.library --------------------------------------------------------

template <>
ULONG call<lvo::Open>(Library* base, const Args& args) {
  on_dos(base);
  if (static_cast<LONG>(args.d2) != platform::MODE_OLDFILE)
    misuse("Open in another mode");
  const char* name = reinterpret_cast<const char*>(args.d1);
  for (int i = 0; i < file_count; ++i) {
    if (std::strcmp(files[i].name, name) != 0) continue;
    // The lowest free handle, as a freed lock's memory comes back.
    for (std::size_t h = 0; h < sizeof handles / sizeof *handles; ++h) {
      if (handles[h].file != nullptr) continue;
      handles[h] = Handle{&files[i], 0, 0};
      return as_result(FIRST_HANDLE + static_cast<BPTR>(h));
    }
  }
  return 0;
}

template <>
ULONG call<lvo::Close>(Library* base, const Args& args) {
  on_dos(base);
  Handle* handle = handle_of(static_cast<BPTR>(args.d1));
  if (handle == nullptr) return 0;
  *handle = Handle{};
  return as_result(DOSTRUE);
}

template <>
ULONG call<lvo::Read>(Library* base, const Args& args) {
  on_dos(base);
  const auto file = static_cast<BPTR>(args.d1);
  const auto length = static_cast<LONG>(args.d3);
  Handle* handle = handle_of(file);
  if (handle == nullptr || length < 0) {
    misuse("Read of a handle not open, or of a negative length");
    return as_result(-1);
  }
  long long count = handle->file->length - handle->position;
  if (count > length) count = length;
  if (handle->file->most > 0 && count > handle->file->most)
    count = handle->file->most;
  // The first and the last byte only: a file of gigabytes reads at once.
  if (count > 0) {
    auto* buffer = reinterpret_cast<UBYTE*>(args.d2);
    buffer[0] = content(handle->position);
    buffer[count - 1] = content(handle->position + count - 1);
  }
  log_call(lvo::Read, file, handle->position, length, static_cast<LONG>(count));
  handle->position += count;
  return as_result(static_cast<LONG>(count));
}

template <>
ULONG call<lvo::Seek>(Library* base, const Args& args) {
  on_dos(base);
  const auto file = static_cast<BPTR>(args.d1);
  const auto position = static_cast<LONG>(args.d2);
  if (static_cast<LONG>(args.d3) != amiga::OFFSET_BEGINNING)
    misuse("Seek from elsewhere than the beginning");
  Handle* handle = handle_of(file);
  if (handle == nullptr) {
    misuse("Seek of a handle not open");
    return as_result(-1);
  }
  const long long before = handle->position;
  ++handle->seeks;
  LONG result = static_cast<LONG>(before);
  if ((handle->file->seek_fails != 0 &&
       handle->seeks >= handle->file->seek_fails) ||
      position < 0 || position > handle->file->length)
    result = -1;
  else
    handle->position = position;
  log_call(lvo::Seek, file, before, position, result);
  return as_result(result);
}

template <>
ULONG call<lvo::ExamineFH>(Library* base, const Args& args) {
  on_dos(base);
  const auto file = static_cast<BPTR>(args.d1);
  Handle* handle = handle_of(file);
  if (handle == nullptr) {
    misuse("ExamineFH of a handle not open");
    return 0;
  }
  log_call(lvo::ExamineFH, file, handle->position, 0, 0);
  if (handle->file->examine_fails) return 0;
  if ((args.d2 & 3) != 0) misuse("ExamineFH into a record off a longword");
  auto* bytes = reinterpret_cast<UBYTE*>(&system_fib);
  for (std::size_t i = 0; i < sizeof system_fib; ++i)
    bytes[i] = static_cast<UBYTE>(0x40 + i);
  std::strcpy(system_fib.fib_FileName, handle->file->name);
  system_fib.fib_Size = handle->file->fib_size;
  std::memcpy(reinterpret_cast<void*>(args.d2), &system_fib, sizeof system_fib);
  return as_result(DOSTRUE);
}

template <>
ULONG call<lvo::Write>(Library* base, const Args& args) {
  on_dos(base);
  const auto length = static_cast<LONG>(args.d3);
  if (static_cast<BPTR>(args.d1) != STDOUT_HANDLE || output_handle == 0 ||
      length <= 0) {
    misuse("Write to another handle, or of no bytes");
    return as_result(-1);
  }
  ++writes;
  LONG count = length;
  if (write_fails != 0 && writes >= write_fails) {
    if (!short_write) return as_result(-1);
    count = length - 1;
  }
  if (writes <= static_cast<int>(sizeof write_lengths / sizeof *write_lengths))
    write_lengths[writes - 1] = length;
  if (written_length + count <= static_cast<long>(sizeof written)) {
    std::memcpy(written + written_length,
                reinterpret_cast<const void*>(args.d2),
                static_cast<std::size_t>(count));
    written_length += count;
  } else {
    misuse("more output than the fake holds");
  }
  return as_result(count);
}

template <>
ULONG call<lvo::Output>(Library* base, const Args&) {
  on_dos(base);
  return as_result(output_handle);
}

template <>
ULONG call<lvo::IsInteractive>(Library* base, const Args& args) {
  on_dos(base);
  if (static_cast<BPTR>(args.d1) != STDOUT_HANDLE || output_handle == 0)
    misuse("IsInteractive of another handle");
  return as_result(interactive ? DOSTRUE : DOSFALSE);
}

template <>
ULONG call<lvo::ReadArgs>(Library* base, const Args&) {
  on_dos(base);
  misuse("ReadArgs, which no case calls");
  return 0;
}

template <>
ULONG call<lvo::FreeArgs>(Library* base, const Args&) {
  on_dos(base);
  misuse("FreeArgs, which no case calls");
  return 0;
}

// --- The entry's side ---------------------------------------------------

}  // namespace amiga
}  // namespace platform

namespace {

// Where leave() goes back to, and the status it was given.
std::jmp_buf back;
LONG left_with = -1;
void (*main_body)() = nullptr;

}  // namespace

namespace platform {
namespace amiga {

void leave(LONG status) {
  left_with = status;
  std::longjmp(back, 1);
}

}  // namespace amiga
}  // namespace platform

namespace pelmora {

int main(int, char**) {
  main_body();
  return 0;
}

}  // namespace pelmora

namespace {

// The run as start.cpp makes it: output started, the command's main, and
// back with the status that leave() was given. dos.library is closed once,
// after the last Write.
LONG run_side(void (*body)()) {
  main_body = body;
  if (setjmp(back) == 0) amiga::run();
  expect(close_library_calls == 1, "dos.library closed once at the end");
  return left_with;
}

bool written_is(const char* text) {
  const auto length = static_cast<long>(std::strlen(text));
  return written_length == length && std::memcmp(written, text, length) == 0;
}

// --- Files --------------------------------------------------------------

constexpr long long TO_THE_END = -1;

struct FileCase {
  const char* name;
  File file;
  BOOL examined;       // what ExamineFH answers
  long long fails_at;  // the total at which a Read gives -1, or TO_THE_END
};

// clang-format off
const FileCase file_cases[] = {
  // name                        {file, fib_Size, length, most, seek_fails, examine_fails}
  {"as long as its size",        {"f", 100000, 100000, 0, 0, false}, DOSTRUE, TO_THE_END},
  {"as long, in whole chunks",   {"f", 131072, 131072, 0, 0, false}, DOSTRUE, TO_THE_END},
  {"empty",                      {"f", 0, 0, 0, 0, false}, DOSTRUE, TO_THE_END},
  {"longer, in whole chunks",    {"f", 131072, 131073, 0, 0, false}, DOSTRUE, 131072},
  {"longer by chunks",           {"f", 65536, 200000, 0, 0, false}, DOSTRUE, 65536},
  {"longer, short reads",        {"f", 100000, 100001, 1000, 0, false}, DOSTRUE, 100000},
  {"longer, near 2 GiB",         {"f", 0x7FFF0000, 0x7FFF0001, 0, 0, false}, DOSTRUE, 0x7FFF0000},
  {"longer, size 0",             {"f", 0, 10, 0, 0, false}, DOSFALSE, 0},
  {"not seekable",               {"f", 100, 100, 0, 1, false}, DOSFALSE, 0},
  {"the Seek back fails",        {"f", 100, 100, 0, 2, false}, DOSFALSE, 0},
  {"the system's ExamineFH fails", {"f", 100, 100, 0, 0, true}, DOSFALSE, 0},
  {"negative size, 2 GiB and more", {"f", -0x7FFFFFF6, 0x8000000A, 0, 0, false}, DOSTRUE, TO_THE_END},
};
// clang-format on

UBYTE chunk[CHUNK];

// Open, ExamineFH into a record off a longword, then the reads as
// measure() makes them: a whole chunk each, until 0 or -1.
void file_case(int n) {
  const FileCase& c = file_cases[n];
  files[0] = c.file;
  file_count = 1;
  const BPTR fh = platform::Open("f", platform::MODE_OLDFILE);
  expect(fh != 0, "the file opens");
  alignas(4) UBYTE room[sizeof(FileInfoBlock) + 4] = {};
  auto* fib = reinterpret_cast<FileInfoBlock*>(room + 2);
  clear_calls();
  const BOOL examined = platform::ExamineFH(fh, fib);
  expect(examined == c.examined, "ExamineFH's answer");
  if (examined != DOSTRUE) return;
  expect(std::memcmp(room + 2, &system_fib, sizeof system_fib) == 0,
         "the system's FileInfoBlock copied whole into the caller's");
  bool probed = false;
  for (int i = 0; i < call_count; ++i)
    probed = probed || (calls[i].offset == lvo::Read && calls[i].length == 1 &&
                        calls[i].position == c.file.fib_size);
  expect(probed == (c.file.fib_size >= 0),
         "a byte read at fib_Size within ExamineFH, and only where it is "
         "not negative");
  expect(handles[0].position == 0, "the file at its start after ExamineFH");

  long long total = 0;
  LONG got = 0;
  do {
    clear_calls();
    got = platform::Read(fh, chunk, CHUNK);
    if (call_count != 1 || calls[0].offset != lvo::Read ||
        calls[0].length != CHUNK || calls[0].position != total) {
      misuse("a Read other than one Read of the system, where the last ended");
      break;
    }
    total += calls[0].result;
    if (got > 0) expect(got == calls[0].result, "a Read's count passed on");
  } while (got > 0);
  if (c.fails_at == TO_THE_END)
    expect(got == 0 && total == c.file.length, "read to the end, then 0");
  else
    expect(got == -1 && total == c.fails_at,
           "-1 from the Read that brings the total to fib_Size");
  expect(platform::Close(fh) == DOSTRUE, "Close of an open file");
}

// Close forgets the examined file, even when the next Open gives the
// same handle.
void close_forgets() {
  files[0] = File{"longer", 65536, 65537, 0, 0, false};
  files[1] = File{"other", 131072, 131072, 0, 0, false};
  file_count = 2;
  FileInfoBlock fib;
  const BPTR longer = platform::Open("longer", platform::MODE_OLDFILE);
  expect(platform::ExamineFH(longer, &fib) == DOSTRUE, "ExamineFH");
  expect(platform::Close(longer) == DOSTRUE, "Close of an open file");
  expect(platform::Close(longer) == DOSFALSE, "Close of a closed handle");
  const BPTR other = platform::Open("other", platform::MODE_OLDFILE);
  expect(other == longer, "the same handle again (the fake's own)");
  expect(platform::Read(other, chunk, CHUNK) == CHUNK,
         "a chunk of the next file");
}

// The reads of another handle count nothing to the examined file's.
void other_handle() {
  files[0] = File{"longer", 65536, 65537, 0, 0, false};
  files[1] = File{"other", 131072, 131072, 0, 0, false};
  file_count = 2;
  FileInfoBlock fib;
  const BPTR longer = platform::Open("longer", platform::MODE_OLDFILE);
  const BPTR other = platform::Open("other", platform::MODE_OLDFILE);
  expect(platform::ExamineFH(longer, &fib) == DOSTRUE, "ExamineFH");
  expect(platform::Read(other, chunk, CHUNK) == CHUNK,
         "a chunk of the other file");
  expect(platform::Read(longer, chunk, CHUNK) == -1,
         "-1 from the examined file's read that reaches its size");
}

// --- Standard output ----------------------------------------------------

void interactive_lines() {
  interactive = true;
  const LONG status = run_side([] {
    platform::printf("one\n");
    expect(writes == 1 && written_is("one\n"), "a Write at the line end");
    platform::printf("two");
    expect(writes == 1, "no Write before the line ends");
    platform::printf(" %d\n", 3);
    expect(writes == 2 && written_is("one\ntwo 3\n"),
           "the rest of the line at its end");
    platform::printf("tail");
    expect(writes == 2, "no Write of a line not ended");
    platform::exit(platform::RETURN_OK);
  });
  expect(status == platform::RETURN_OK, "status 0");
  expect(writes == 3 && written_is("one\ntwo 3\ntail"), "the tail at exit");
}

char expected[8192];
long expected_length = 0;

void blocks_then_rest() {
  const LONG status = run_side([] {
    for (int i = 0; i < 300; ++i) {
      const int n =
          std::snprintf(expected + expected_length,
                        sizeof expected - expected_length, "line %d\n", i);
      expected_length += n;
      expect(platform::printf("line %d\n", i) == n, "printf's count");
      expect(written_length % BLOCK == 0 &&
                 expected_length - written_length <= BLOCK,
             "whole blocks written, no more than a block held");
    }
    for (int i = 0; i < writes; ++i)
      expect(write_lengths[i] == BLOCK, "whole blocks before exit");
    platform::exit(platform::RETURN_OK);
  });
  expect(status == platform::RETURN_OK, "status 0");
  expect(written_length == expected_length &&
             std::memcmp(written, expected, expected_length) == 0,
         "all that was printed, in order");
  expect(write_lengths[writes - 1] == expected_length % BLOCK,
         "the rest in one Write at exit");
}

// What a run whose Writes fail ends with, with `status` given to exit.
struct Lost {
  const char* name;
  BPTR handle;  // Output()'s
  bool interactive;
  int write_fails;  // the first Write to fail, 0 for none
  bool short_write;
  long printed;    // bytes printed before exit, in lines of 10
  LONG status;     // given to exit
  int writes;      // Writes made in all
  LONG ends_with;  // the status the shell sees
};

// clang-format off
const Lost lost_cases[] = {
  // name                                    handle  inter. fails short printed status writes ends
  {"a failed Write: nothing more, 0 is 20", STDOUT_HANDLE, false, 1, false, 1500, 0, 1, 20},
  {"a failed Write: 20 stays 20",           STDOUT_HANDLE, false, 1, false, 1500, 20, 1, 20},
  {"a failed Write at exit: 0 is 20",       STDOUT_HANDLE, false, 1, false, 10, 0, 1, 20},
  {"a short Write is a failed one",         STDOUT_HANDLE, false, 1, true, 1500, 0, 1, 20},
  {"the second block's Write fails",        STDOUT_HANDLE, false, 2, false, 1500, 0, 2, 20},
  {"a failed line's Write: nothing more",   STDOUT_HANDLE, true, 1, false, 30, 0, 1, 20},
  {"no standard output: 0 is 20",           0, false, 0, false, 10, 0, 0, 20},
  {"no standard output, nothing printed",   0, false, 0, false, 0, 0, 0, 0},
};
// clang-format on

const Lost* lost = nullptr;

void lost_case(int n) {
  lost = &lost_cases[n];
  output_handle = lost->handle;
  interactive = lost->interactive;
  write_fails = lost->write_fails;
  short_write = lost->short_write;
  const LONG status = run_side([] {
    for (long i = 0; i < lost->printed / 10; ++i)
      platform::printf("123456789\n");
    platform::exit(lost->status);
  });
  expect(writes == lost->writes, "the Writes made");
  expect(status == lost->ends_with, "the status at the end");
}

void main_returns() {
  const LONG status = run_side([] { platform::printf("returned\n"); });
  expect(status == platform::RETURN_FAIL, "status 20 when main returns");
  expect(written_is("returned\n"), "the output written");
}

// --- exec ---------------------------------------------------------------

bool one_block(const void* address, ULONG size, ULONG attributes) {
  for (int i = 0; i < block_count; ++i)
    if (blocks[i].address == address)
      return blocks[i].size == size && blocks[i].attributes == attributes;
  return false;
}

void port_made_and_freed() {
  MsgPort* port = platform::CreatePort(nullptr, 0);
  expect(port != nullptr, "a port");
  if (port == nullptr) return;
  expect(block_count == 1 && one_block(port, 34, MEMF_PUBLIC | MEMF_CLEAR),
         "34 bytes of public, cleared memory");
  expect(port->mp_Node.ln_Type == 4, "ln_Type NT_MSGPORT");
  expect(port->mp_SigBit == SIGNAL_BIT, "mp_SigBit from AllocSignal");
  expect(port->mp_SigTask == reinterpret_cast<platform::Task*>(the_task),
         "mp_SigTask from FindTask");
  const platform::List& list = port->mp_MsgList;
  expect(list.lh_Head == reinterpret_cast<const Node*>(&list.lh_Tail) &&
             list.lh_Tail == nullptr &&
             list.lh_TailPred == reinterpret_cast<const Node*>(&list.lh_Head),
         "an empty message list");
  platform::DeletePort(port);
  expect(signals == 0, "DeletePort frees the signal");
  expect(block_count == 0, "DeletePort frees the port");
}

void port_without_signal() {
  signal_left = false;
  expect(platform::CreatePort(nullptr, 0) == nullptr, "no port");
  expect(block_count == 0, "no memory taken");
}

void port_without_memory() {
  memory_short = true;
  expect(platform::CreatePort(nullptr, 0) == nullptr, "no port");
  expect(signals == 0, "the signal freed");
}

void request_made_and_freed() {
  MsgPort* port = platform::CreatePort(nullptr, 0);
  IORequest* request = platform::CreateExtIO(port, 40);
  expect(request != nullptr, "a request");
  if (request == nullptr) return;
  expect(one_block(request, 40, MEMF_PUBLIC | MEMF_CLEAR),
         "40 bytes of public, cleared memory");
  expect(request->io_Message.mn_ReplyPort == port, "mn_ReplyPort");
  expect(request->io_Message.mn_Length == 40, "mn_Length");
  expect(request->io_Message.mn_Node.ln_Type == 7, "ln_Type NT_REPLYMSG");
  platform::DeleteExtIO(request);
  expect(block_count == 1, "DeleteExtIO frees the request");
  IORequest* smallest = platform::CreateExtIO(port, 32);
  expect(smallest != nullptr, "a request of an IORequest's size");
  platform::DeleteExtIO(smallest);
  platform::DeletePort(port);
  expect(block_count == 0, "all freed");
}

void request_refused() {
  MsgPort* port = platform::CreatePort(nullptr, 0);
  expect(platform::CreateExtIO(nullptr, 40) == nullptr, "none without a port");
  expect(platform::CreateExtIO(port, 31) == nullptr,
         "none smaller than an IORequest");
  expect(block_count == 1, "no memory taken for them");
  memory_short = true;
  expect(platform::CreateExtIO(port, 40) == nullptr, "none without memory");
  platform::DeletePort(port);
}

// mn_Length is a UWORD: a request past it must not be freed by its low
// 16 bits.
void large_request() {
  MsgPort* port = platform::CreatePort(nullptr, 0);
  IORequest* request = platform::CreateExtIO(port, 65536 + 40);
  platform::DeleteExtIO(request);
  expect(block_count == 1, "the request freed whole, or none made");
  platform::DeletePort(port);
}

void device_opened_and_closed() {
  MsgPort* port = platform::CreatePort(nullptr, 0);
  IORequest* request = platform::CreateExtIO(port, 40);
  if (request == nullptr) return misuse("no request");
  expect(platform::OpenDevice("timer.device", platform::UNIT_VBLANK, request,
                              0) == 0,
         "the timer opens");
  expect(platform::DoIO(request) == platform::IOERR_NOCMD,
         "DoIO's error passed on");
  platform::CloseDevice(request);
  expect(close_device_calls == 1, "CloseDevice closes it");
  platform::CloseDevice(request);
  expect(close_device_calls == 1, "and leaves it alone after");
  platform::DeleteExtIO(request);
  platform::DeletePort(port);
}

void device_fails() {
  open_error = platform::IOERR_OPENFAIL;
  MsgPort* port = platform::CreatePort(nullptr, 0);
  IORequest* request = platform::CreateExtIO(port, 40);
  if (request == nullptr) return misuse("no request");
  expect(platform::OpenDevice("timer.device", platform::UNIT_VBLANK, request,
                              0) == platform::IOERR_OPENFAIL,
         "OpenDevice's error");
  expect(request->io_Device == nullptr, "io_Device null");
  platform::CloseDevice(request);
  expect(close_device_calls == 0, "CloseDevice makes no call");
  platform::DeleteExtIO(request);
  platform::DeletePort(port);
}

void memory_cleared() {
  APTR chunk_block = platform::AllocMem(CHUNK, MEMF_ANY);
  expect(one_block(chunk_block, CHUNK, MEMF_CLEAR), "MEMF_CLEAR asked for");
  APTR public_block = platform::AllocMem(100, MEMF_PUBLIC);
  expect(one_block(public_block, 100, MEMF_PUBLIC | MEMF_CLEAR),
         "MEMF_CLEAR beside MEMF_PUBLIC");
  platform::FreeMem(chunk_block, CHUNK);
  platform::FreeMem(public_block, 100);
  expect(block_count == 0, "both freed");
  platform::FreeArgs(nullptr);  // the fake's FreeArgs complains if called
}

// --- The cases, each in a process of its own -----------------------------

bool in_child(const char* name, void (*test)(int), int n) {
  const pid_t child = fork();
  if (child < 0) {
    say("fork failed (%d)\n", errno);
    std::exit(2);
  }
  if (child == 0) {
    current = name;
    test(n);
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      say("waitpid failed (%d)\n", errno);
      std::exit(2);
    }
  }
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!passed && !WIFEXITED(status))
    say("%s: ended by signal %d\n", name, WTERMSIG(status));
  std::printf("%s %s\n", passed ? "ok  " : "FAIL", name);
  std::fflush(stdout);
  return passed;
}

struct Case {
  const char* name;
  void (*test)();
};

const Case cases[] = {
    {"Close forgets the examined file", close_forgets},
    {"another handle's reads", other_handle},
    {"interactive: a Write at each line end", interactive_lines},
    {"not interactive: in blocks, the rest at exit", blocks_then_rest},
    {"main returns: 20", main_returns},
    {"CreatePort and DeletePort", port_made_and_freed},
    {"CreatePort without a signal", port_without_signal},
    {"CreatePort without memory", port_without_memory},
    {"CreateExtIO and DeleteExtIO", request_made_and_freed},
    {"CreateExtIO refused", request_refused},
    {"CreateExtIO of more than 65535 bytes", large_request},
    {"OpenDevice and CloseDevice", device_opened_and_closed},
    {"OpenDevice failing", device_fails},
    {"AllocMem and FreeMem", memory_cleared},
};

const Case* case_now = nullptr;

}  // namespace

int main() {
  int failed = 0;
  int count = 0;
  for (std::size_t n = 0; n < sizeof file_cases / sizeof *file_cases;
       ++n, ++count)
    failed += !in_child(file_cases[n].name, file_case, static_cast<int>(n));
  for (std::size_t n = 0; n < sizeof lost_cases / sizeof *lost_cases;
       ++n, ++count)
    failed += !in_child(lost_cases[n].name, lost_case, static_cast<int>(n));
  for (const Case& c : cases) {
    case_now = &c;
    failed += !in_child(
        c.name, [](int) { case_now->test(); }, 0);
    ++count;
  }
  std::printf("%d of %d cases failed\nend\n", failed, count);
  return failed == 0 ? 0 : 1;
}
