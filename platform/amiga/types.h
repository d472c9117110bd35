// The types and records of the operations in platform.h, laid out as
// exec.library, dos.library and timer.device have them on the 68k Amiga
// family. Only platform.h includes it, after the types both sides share.
//
// The records the system reads or writes are the system's own, byte for
// byte: each size and each offset the code uses is held below. On this
// target a LONG is aligned on 2 bytes, as the system's records are.
#ifndef PELMORA_PLATFORM_AMIGA_TYPES_H
#define PELMORA_PLATFORM_AMIGA_TYPES_H

#include <cstddef>

namespace platform {

using BOOL = WORD;

static_assert(sizeof(APTR) == 4 && sizeof(IPTR) == 4, "a 32-bit machine");

// A handle of an open file: dos.library's BCPL pointer, 0 for none.
using BPTR = LONG;

constexpr ULONG MEMF_PUBLIC = 1UL << 0;

struct Device;
struct Unit;
struct Task;
struct RDArgs;

struct Node {
  Node* ln_Succ;
  Node* ln_Pred;
  UBYTE ln_Type;
  BYTE ln_Pri;
  char* ln_Name;
};

struct List {
  Node* lh_Head;
  Node* lh_Tail;
  Node* lh_TailPred;
  UBYTE lh_Type;
  UBYTE l_pad;
};

struct MsgPort {
  Node mp_Node;
  UBYTE mp_Flags;
  UBYTE mp_SigBit;
  Task* mp_SigTask;
  List mp_MsgList;
};

struct Message {
  Node mn_Node;
  MsgPort* mn_ReplyPort;
  UWORD mn_Length;
};

struct IORequest {
  Message io_Message;
  Device* io_Device;  // set by a successful OpenDevice
  Unit* io_Unit;
  UWORD io_Command;
  UBYTE io_Flags;
  BYTE io_Error;
};

struct timeval {
  ULONG tv_secs;
  ULONG tv_micro;
};

struct timerequest {
  IORequest tr_node;
  timeval tr_time;
};

struct DateStamp {
  LONG ds_Days;
  LONG ds_Minute;
  LONG ds_Tick;
};

// dos.library writes it in place, so it must start on a longword.
struct alignas(4) FileInfoBlock {
  LONG fib_DiskKey;
  LONG fib_DirEntryType;
  char fib_FileName[108];
  LONG fib_Protection;
  LONG fib_EntryType;
  LONG fib_Size;  // bytes: 32 bits, signed
  LONG fib_NumBlocks;
  DateStamp fib_Date;
  char fib_Comment[80];
  UWORD fib_OwnerUID;
  UWORD fib_OwnerGID;
  char fib_Reserved[32];
};

// The layouts the system has, offset by offset where the code reaches in.
static_assert(sizeof(Node) == 14, "Node");
static_assert(sizeof(List) == 14, "List");
static_assert(offsetof(MsgPort, mp_Flags) == 14, "mp_Flags");
static_assert(offsetof(MsgPort, mp_SigBit) == 15, "mp_SigBit");
static_assert(offsetof(MsgPort, mp_SigTask) == 16, "mp_SigTask");
static_assert(offsetof(MsgPort, mp_MsgList) == 20, "mp_MsgList");
static_assert(sizeof(MsgPort) == 34, "MsgPort");
static_assert(offsetof(Message, mn_ReplyPort) == 14, "mn_ReplyPort");
static_assert(offsetof(Message, mn_Length) == 18, "mn_Length");
static_assert(sizeof(Message) == 20, "Message");
static_assert(offsetof(IORequest, io_Device) == 20, "io_Device");
static_assert(offsetof(IORequest, io_Unit) == 24, "io_Unit");
static_assert(offsetof(IORequest, io_Command) == 28, "io_Command");
static_assert(offsetof(IORequest, io_Flags) == 30, "io_Flags");
static_assert(offsetof(IORequest, io_Error) == 31, "io_Error");
static_assert(sizeof(IORequest) == 32, "IORequest");
static_assert(offsetof(timerequest, tr_time) == 32, "tr_time");
static_assert(sizeof(timerequest) == 40, "timerequest");
static_assert(offsetof(FileInfoBlock, fib_FileName) == 8, "fib_FileName");
static_assert(offsetof(FileInfoBlock, fib_Size) == 124, "fib_Size");
static_assert(offsetof(FileInfoBlock, fib_Comment) == 144, "fib_Comment");
static_assert(sizeof(FileInfoBlock) == 260, "FileInfoBlock");
static_assert(alignof(FileInfoBlock) == 4, "FileInfoBlock on a longword");

}  // namespace platform

#endif  // PELMORA_PLATFORM_AMIGA_TYPES_H
