// The types, constants and records of the operations in platform.h, as the
// POSIX side and the tests' fake have them. Only platform.h includes it.
#ifndef PELMORA_PLATFORM_POSIX_TYPES_H
#define PELMORA_PLATFORM_POSIX_TYPES_H

#include <cstddef>
#include <cstdint>

namespace platform {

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
using BOOL = LONG;

// A handle of an open file; 0 means none. On Linux it is the descriptor
// plus one, since 0 is a descriptor like any other.
using BPTR = IPTR;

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

struct MsgPort;
struct Device;
struct Unit;
struct RDArgs;

struct Message {
  MsgPort* mn_ReplyPort;
  UWORD mn_Length;  // size of the whole request this message heads
};

struct IORequest {
  Message io_Message;
  Device* io_Device;  // set by a successful OpenDevice, null otherwise
  Unit* io_Unit;
  UWORD io_Command;
  UBYTE io_Flags;
  BYTE io_Error;
};

struct timeval {
  ULONG tv_secs;
  ULONG tv_micro;  // 0 to 999,999
};

struct timerequest {
  IORequest tr_node;
  timeval tr_time;
};

struct FileInfoBlock {
  QUAD fib_Size;  // bytes in the file or block device
};

}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_TYPES_H
