// The operating-system operations the command is written against, in that
// system's own names and contracts: memory, message ports and IO requests,
// the timer device, the task's signals, argument parsing, files and the
// runtime's printing and exit.
//
// This header is the only door from the command to the operating system.
// Three sides implement it: posix/ for the program on Linux, amiga/ for the
// program on the Amiga family's own system, and the fake of the tests. What
// does not touch the system, printf's conversions (format.h), they all
// share; the argument parser (args.h) is the POSIX side's and the fake's,
// since the Amiga side has the system's own. The layer calls the
// command's entry, pelmora::main, declared at the end.
#ifndef PELMORA_PLATFORM_H
#define PELMORA_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace platform {

// --- Types --------------------------------------------------------------

using BYTE = std::int8_t;
using UBYTE = std::uint8_t;
using WORD = std::int16_t;
using UWORD = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using QUAD = long long;  // 64-bit byte counts: sizes beyond 2 GiB stay exact
using IPTR = std::uintptr_t;
using APTR = void*;
using STRPTR = char*;
using CONST_STRPTR = const char*;

}  // namespace platform

// Each side has the system's types and records as it needs them: the
// Amiga side as the system lays them out, the POSIX side (and the tests'
// fake) as Linux serves them.
#if defined(PELMORA_AMIGA)
#include "amiga/types.h"
#else
#include "posix/types.h"
#endif

namespace platform {

constexpr BOOL DOSTRUE = -1;
constexpr BOOL DOSFALSE = 0;

constexpr LONG RETURN_OK = 0;
constexpr LONG RETURN_FAIL = 20;

constexpr ULONG MEMF_ANY = 0;
constexpr ULONG MEMF_CLEAR = 1UL << 16;

constexpr ULONG SIGBREAKF_CTRL_C = 1UL << 12;

constexpr LONG MODE_OLDFILE = 1005;

constexpr ULONG UNIT_MICROHZ = 0;
constexpr ULONG UNIT_VBLANK = 1;
constexpr UWORD TR_GETSYSTIME = 10;

constexpr BYTE IOERR_OPENFAIL = -1;
constexpr BYTE IOERR_NOCMD = -3;

// --- Memory -------------------------------------------------------------

// A zeroed block of `size` bytes, or null. On the POSIX side it is
// page-aligned, and the pages of the last one are put in when the first
// file with data is examined, so that no timed read into it faults one in;
// on the Amiga side it is exec's, which has no pages to fault.
APTR AllocMem(ULONG size, ULONG attributes);

// Releases a block of AllocMem, given with the size it was allocated with.
void FreeMem(APTR block, ULONG size);

// --- Message ports and IO requests --------------------------------------

// A port that can receive replies, or null.
MsgPort* CreatePort(CONST_STRPTR name, LONG priority);
void DeletePort(MsgPort* port);

// A zeroed request of `size` bytes that replies to `port`, or null when the
// port is null, the size is smaller than an IORequest, or memory is short;
// on the Amiga side also when the size is more than its mn_Length, a UWORD,
// can hold.
IORequest* CreateExtIO(MsgPort* port, LONG size);
void DeleteExtIO(IORequest* request);

// --- Devices ------------------------------------------------------------

// Opens a device unit on a request: 0 on success, with io_Device set; an
// error code otherwise, with io_Device left null. Only "timer.device" exists;
// its requests must be at least a timerequest in size.
BYTE OpenDevice(CONST_STRPTR name, ULONG unit, IORequest* request, ULONG flags);

// Closes the device that OpenDevice opened on the request; a request with no
// device open is left alone.
void CloseDevice(IORequest* request);

// Performs the request's io_Command and returns when it is done: 0, or an
// error code that is also left in io_Error. The timer's TR_GETSYSTIME puts
// the system time in tr_time. On the POSIX side that time never goes
// backwards, whatever is done to the wall clock; that promise is the POSIX
// side's alone: on the Amiga side it is timer.device's own answer, which a
// change of the system's clock moves.
BYTE DoIO(IORequest* request);

// --- Signals ------------------------------------------------------------

// Sets the task's signals selected by `mask` to those of `newSignals` and
// returns the signals as they were before, in one atomic step. Ctrl-C sets
// SIGBREAKF_CTRL_C.
ULONG SetSignal(ULONG newSignals, ULONG mask);

// --- Arguments ----------------------------------------------------------

// Parses the command line by `tmpl` into `array`, one slot per template item:
// a /M item's slot points to a null-terminated list of strings, other items'
// to a string, a /S item's is nonzero when the switch was given. Returns
// null when the line does not fit the template (a required item missing, a
// keyword without its value, an item too many) or memory is short, and
// leaves the array as it was. A lone "?" prints the template and ": ", and
// parses one line read from standard input instead. `prepared` must be null.
// On the Amiga side it is dos.library's own: where the two read a line
// differently, the system's answer stands.
RDArgs* ReadArgs(CONST_STRPTR tmpl, IPTR* array, RDArgs* prepared);

// Releases what ReadArgs returned, with every string it handed out.
void FreeArgs(RDArgs* args);

// --- Files --------------------------------------------------------------

// Opens an existing file for reading, or returns 0. On the POSIX side only
// what can be measured opens: a regular file or a block device, after
// symbolic links, and opening never waits; on the Amiga side it is
// dos.library's Open, which opens no folder.
BPTR Open(CONST_STRPTR name, LONG mode);

// Fills in `fib` for the file that Open returned last: DOSTRUE, or
// DOSFALSE when its size can't be learned. fib_Size is 64 bits on the POSIX
// side; on the Amiga side it is the system's 32 bits, and a file that holds
// bytes past the size it gives is found before the reads begin: the read
// that reaches the size then fails, so that the file is never taken as read
// whole. Where that size is 0, no read would be made, and ExamineFH fails
// instead.
BOOL ExamineFH(BPTR file, FileInfoBlock* fib);

// Reads up to `length` bytes: the count delivered, 0 at the end, -1 on
// failure. One read of the system per call.
LONG Read(BPTR file, APTR buffer, LONG length);

// Closes an open file: DOSTRUE; DOSFALSE for a handle that is not open. The
// handle is gone either way.
BOOL Close(BPTR file);

// --- Runtime ------------------------------------------------------------

// Formatted text on standard output, buffered: line by line where it is
// interactive (a terminal, a console), in blocks otherwise. Floating-point
// infinities print as "+inf" or "-inf", a value that is not a number as "NaN".
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with `status` after writing out the buffered output. When
// that output can't be written, a status of 0 becomes RETURN_FAIL.
[[noreturn]] void exit(LONG status);

}  // namespace platform

namespace pelmora {

// The command's entry, which the layer calls once it has started the
// process. It ends the run through platform::exit rather than returning.
int main(int argc, char** argv);

}  // namespace pelmora

#endif  // PELMORA_PLATFORM_H
