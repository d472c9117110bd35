// The types and records of the operations in platform.h that are the
// POSIX side's and the tests' fake's own. Only platform.h includes it,
// after the types both sides share.
#ifndef PELMORA_PLATFORM_POSIX_TYPES_H
#define PELMORA_PLATFORM_POSIX_TYPES_H

namespace platform {

using BOOL = LONG;

// A handle of an open file; 0 means none. On Linux it is the descriptor
// plus one, since 0 is a descriptor like any other.
using BPTR = IPTR;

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
