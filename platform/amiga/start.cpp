// The process entry, where the shell or Workbench starts the load file. It
// is built for the 68000, so that on a machine the rest can't run on it
// still ends with a message and status 20 instead of crashing; only once
// the processor and dos.library are known to do does it call on the rest.
#include "amiga.h"

extern "C" [[noreturn]] void amiga_leave(platform::LONG status);

namespace platform {
namespace amiga {

Library* SysBase = nullptr;
Library* DOSBase = nullptr;

void leave(LONG status) { amiga_leave(status); }

// The rest of the start-up, built for the 68020 (run.cpp).
[[noreturn]] void run();

namespace {

// dos.library's first version with ReadArgs and ExamineFH.
constexpr UWORD DOS_VERSION = 37;

// A message on standard output for a machine the command can't run on,
// where printf may not be callable yet.
void say(CONST_STRPTR text) {
  LONG length = 0;
  while (text[length] != '\0') ++length;
  sys::Write(sys::Output(), text, length);
}

// Takes the message Workbench starts a process with and replies it with
// the task switch held off, so that the load file is not unloaded before
// the process has ended.
[[noreturn]] void answer_workbench(Task* self) {
  auto* port = &field<MsgPort>(self, PROCESS_MSG_PORT);
  sys::WaitPort(port);
  Message* startup = sys::GetMsg(port);
  sys::Forbid();
  sys::ReplyMsg(startup);
  leave(RETURN_FAIL);
}

}  // namespace

extern "C" [[noreturn]] void amiga_start() {
  // exec.library's base is the one longword at a fixed address.
  __asm__ volatile("move.l 4.w,%0" : "=a"(SysBase));
  Task* self = sys::FindTask(nullptr);
  if (field<BPTR>(self, PROCESS_CLI) == 0) answer_workbench(self);
  DOSBase = sys::OpenLibrary("dos.library", 0);
  if (DOSBase == nullptr) leave(RETURN_FAIL);
  const char* problem = nullptr;
  if ((field<UWORD>(SysBase, EXEC_ATTN_FLAGS) & AFF_68020) == 0)
    problem = "Error: Need a 68020 or later\n";
  else if (field<UWORD>(DOSBase, LIB_VERSION) < DOS_VERSION)
    problem = "Error: Need dos.library 37\n";
  if (problem != nullptr) {
    say(problem);
    sys::CloseLibrary(DOSBase);
    leave(RETURN_FAIL);
  }
  run();
}

}  // namespace amiga
}  // namespace platform

// The first bytes of the load file. It keeps the registers the shell will
// want back and the stack pointer that `leave` returns on.
__asm__(
    "\t.section .text.entry,\"ax\",@progbits\n"
    "\t.globl amiga_entry\n"
    "amiga_entry:\n"
    "\tmovem.l %d2-%d7/%a2-%a6,-(%sp)\n"
    "\tmove.l %sp,amiga_entry_stack\n"
    "\tjsr amiga_start\n"
    "\t.text\n"
    "\t.globl amiga_leave\n"
    "amiga_leave:\n"
    "\tmove.l 4(%sp),%d0\n"
    "\tmove.l amiga_entry_stack,%sp\n"
    "\tmovem.l (%sp)+,%d2-%d7/%a2-%a6\n"
    "\trts\n"
    "\t.bss\n"
    "\t.even\n"
    "amiga_entry_stack:\n"
    "\t.skip 4\n"
    "\t.text\n");
