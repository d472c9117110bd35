// What the operations of the Amiga side share: the two library bases, the
// calls through their vectors, and the offsets of the system's records that
// are read without a record of their own. Private to this side.
#ifndef PELMORA_PLATFORM_AMIGA_AMIGA_H
#define PELMORA_PLATFORM_AMIGA_AMIGA_H

#include "platform.h"

namespace platform {
namespace amiga {

struct Library;

// exec.library's base, read from address 4 at the entry, and dos.library's,
// opened there. Both live until the process ends.
extern Library* SysBase;
extern Library* DOSBase;

// The vector offsets, each a jump below the library's base.
namespace lvo {
// exec.library
constexpr int Forbid = -132;
constexpr int AllocMem = -198;
constexpr int FreeMem = -210;
constexpr int FindTask = -294;
constexpr int SetSignal = -306;
constexpr int AllocSignal = -330;
constexpr int FreeSignal = -336;
constexpr int GetMsg = -372;
constexpr int ReplyMsg = -378;
constexpr int WaitPort = -384;
constexpr int CloseLibrary = -414;
constexpr int OpenDevice = -444;
constexpr int CloseDevice = -450;
constexpr int DoIO = -456;
constexpr int OpenLibrary = -552;
// dos.library
constexpr int Open = -30;
constexpr int Close = -36;
constexpr int Read = -42;
constexpr int Write = -48;
constexpr int Output = -60;
constexpr int Seek = -66;
constexpr int IsInteractive = -216;
constexpr int ExamineFH = -390;
constexpr int ReadArgs = -798;
constexpr int FreeArgs = -858;
}  // namespace lvo

// Offsets into records the side reads a field or two of.
constexpr int LIB_VERSION = 20;       // UWORD in a Library
constexpr int EXEC_THIS_TASK = 276;   // Task* in ExecBase
constexpr int EXEC_ATTN_FLAGS = 296;  // UWORD in ExecBase
constexpr UWORD AFF_68020 = 1U << 1;  // in AttnFlags
constexpr int PROCESS_MSG_PORT = 92;  // MsgPort in a Process
constexpr int PROCESS_CLI = 172;      // BPTR in a Process, 0 from Workbench

constexpr LONG OFFSET_BEGINNING = -1;  // for Seek

// A call through a library vector: the arguments go in the registers its
// documentation names (d0, d1, a0, a1 may be changed by it; d2 and d3 are
// kept) and the result comes back in d0. a6 holds the base during the
// call: it is saved, loaded and restored inside the asm, which takes
// registers only, so that it builds where gcc keeps a6 as its frame
// pointer, at -O0 or with -fno-omit-frame-pointer, as well as elsewhere.
struct Args {
  ULONG d0 = 0, d1 = 0, d2 = 0, d3 = 0;
  const void* a0 = nullptr;
  const void* a1 = nullptr;
};

#if defined(PELMORA_AMIGA_LIBRARY_FAKE)
// A test stands in for the libraries: it defines call<Offset> for each
// offset the code under test reaches.
template <int Offset>
ULONG call(Library* base, const Args& args);
#else
template <int Offset>
inline ULONG call(Library* base, const Args& args) {
  register ULONG d0 __asm__("d0") = args.d0;
  register ULONG d1 __asm__("d1") = args.d1;
  register ULONG d2 __asm__("d2") = args.d2;
  register ULONG d3 __asm__("d3") = args.d3;
  register const void* a0 __asm__("a0") = args.a0;
  register const void* a1 __asm__("a1") = args.a1;
  __asm__ volatile(
      "move.l %%a6,-(%%sp)\n\t"
      "move.l %[base],%%a6\n\t"
      "jsr %c[offset](%%a6)\n\t"
      "move.l (%%sp)+,%%a6"
      : "+d"(d0), "+d"(d1), "+a"(a0), "+a"(a1)
      : [base] "r"(base), [offset] "i"(Offset), "d"(d2), "d"(d3)
      : "cc", "memory");
  return d0;
}
#endif

// The calls the side makes, by the system's names, each with its
// registers.
namespace sys {

inline ULONG ptr(const void* p) { return reinterpret_cast<ULONG>(p); }

template <int Offset>
inline ULONG exec(Args args) {
  return call<Offset>(SysBase, args);
}

template <int Offset>
inline LONG dos(Args args) {
  return static_cast<LONG>(call<Offset>(DOSBase, args));
}

inline void Forbid() { exec<lvo::Forbid>({}); }

inline APTR AllocMem(ULONG size, ULONG attributes) {
  Args a;
  a.d0 = size;
  a.d1 = attributes;
  return reinterpret_cast<APTR>(exec<lvo::AllocMem>(a));
}

inline void FreeMem(APTR block, ULONG size) {
  Args a;
  a.a1 = block;
  a.d0 = size;
  exec<lvo::FreeMem>(a);
}

inline Task* FindTask(CONST_STRPTR name) {
  Args a;
  a.a1 = name;
  return reinterpret_cast<Task*>(exec<lvo::FindTask>(a));
}

inline ULONG SetSignal(ULONG newSignals, ULONG mask) {
  Args a;
  a.d0 = newSignals;
  a.d1 = mask;
  return exec<lvo::SetSignal>(a);
}

inline BYTE AllocSignal(BYTE number) {
  Args a;
  a.d0 = static_cast<ULONG>(static_cast<LONG>(number));
  return static_cast<BYTE>(exec<lvo::AllocSignal>(a));
}

inline void FreeSignal(BYTE number) {
  Args a;
  a.d0 = static_cast<ULONG>(static_cast<LONG>(number));
  exec<lvo::FreeSignal>(a);
}

inline Message* GetMsg(MsgPort* port) {
  Args a;
  a.a0 = port;
  return reinterpret_cast<Message*>(exec<lvo::GetMsg>(a));
}

inline void ReplyMsg(Message* message) {
  Args a;
  a.a1 = message;
  exec<lvo::ReplyMsg>(a);
}

inline void WaitPort(MsgPort* port) {
  Args a;
  a.a0 = port;
  exec<lvo::WaitPort>(a);
}

inline Library* OpenLibrary(CONST_STRPTR name, ULONG version) {
  Args a;
  a.a1 = name;
  a.d0 = version;
  return reinterpret_cast<Library*>(exec<lvo::OpenLibrary>(a));
}

inline void CloseLibrary(Library* library) {
  Args a;
  a.a1 = library;
  exec<lvo::CloseLibrary>(a);
}

inline BYTE OpenDevice(CONST_STRPTR name, ULONG unit, IORequest* request,
                       ULONG flags) {
  Args a;
  a.a0 = name;
  a.d0 = unit;
  a.a1 = request;
  a.d1 = flags;
  return static_cast<BYTE>(exec<lvo::OpenDevice>(a));
}

inline void CloseDevice(IORequest* request) {
  Args a;
  a.a1 = request;
  exec<lvo::CloseDevice>(a);
}

inline BYTE DoIO(IORequest* request) {
  Args a;
  a.a1 = request;
  return static_cast<BYTE>(exec<lvo::DoIO>(a));
}

inline BPTR Open(CONST_STRPTR name, LONG mode) {
  Args a;
  a.d1 = ptr(name);
  a.d2 = static_cast<ULONG>(mode);
  return dos<lvo::Open>(a);
}

inline LONG Close(BPTR file) {
  Args a;
  a.d1 = static_cast<ULONG>(file);
  return dos<lvo::Close>(a);
}

inline LONG Read(BPTR file, APTR buffer, LONG length) {
  Args a;
  a.d1 = static_cast<ULONG>(file);
  a.d2 = ptr(buffer);
  a.d3 = static_cast<ULONG>(length);
  return dos<lvo::Read>(a);
}

inline LONG Write(BPTR file, const void* buffer, LONG length) {
  Args a;
  a.d1 = static_cast<ULONG>(file);
  a.d2 = ptr(buffer);
  a.d3 = static_cast<ULONG>(length);
  return dos<lvo::Write>(a);
}

inline BPTR Output() { return dos<lvo::Output>({}); }

inline LONG Seek(BPTR file, LONG position, LONG mode) {
  Args a;
  a.d1 = static_cast<ULONG>(file);
  a.d2 = static_cast<ULONG>(position);
  a.d3 = static_cast<ULONG>(mode);
  return dos<lvo::Seek>(a);
}

inline LONG IsInteractive(BPTR file) {
  Args a;
  a.d1 = static_cast<ULONG>(file);
  return dos<lvo::IsInteractive>(a);
}

inline LONG ExamineFH(BPTR file, FileInfoBlock* fib) {
  Args a;
  a.d1 = static_cast<ULONG>(file);
  a.d2 = ptr(fib);
  return dos<lvo::ExamineFH>(a);
}

inline RDArgs* ReadArgs(CONST_STRPTR tmpl, IPTR* array, RDArgs* prepared) {
  Args a;
  a.d1 = ptr(tmpl);
  a.d2 = ptr(array);
  a.d3 = ptr(prepared);
  return reinterpret_cast<RDArgs*>(dos<lvo::ReadArgs>(a));
}

inline void FreeArgs(RDArgs* args) {
  Args a;
  a.d1 = ptr(args);
  dos<lvo::FreeArgs>(a);
}

}  // namespace sys

// A field of a system record at `offset` bytes from `base`.
template <typename T>
inline T& field(void* base, int offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

// Standard output: buffered, written out by lines where Output() is
// interactive and in blocks otherwise.
void start_output();
// Writes out what is buffered; false once a write has failed.
bool flush_output();

// The entry's counterpart: back to the shell with `status` in d0, on the
// stack and with the registers the entry saved.
[[noreturn]] void leave(LONG status);

}  // namespace amiga
}  // namespace platform

#endif  // PELMORA_PLATFORM_AMIGA_AMIGA_H
