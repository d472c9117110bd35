// The operations over exec.library: memory, message ports and IO requests,
// the timer device and the task's signals. CreatePort, DeletePort,
// CreateExtIO and DeleteExtIO are not in the ROM: they are built here over
// exec, as the system's link library builds them.
#include "amiga.h"

namespace platform {

using namespace amiga;

namespace {

constexpr UBYTE NT_REPLYMSG = 7;
constexpr UBYTE NT_MSGPORT = 4;
constexpr UBYTE NT_GONE = 0xFF;  // marks a freed node for whoever still looks
constexpr UBYTE PA_SIGNAL = 0;

void new_list(List* list) {
  list->lh_Head = reinterpret_cast<Node*>(&list->lh_Tail);
  list->lh_Tail = nullptr;
  list->lh_TailPred = reinterpret_cast<Node*>(&list->lh_Head);
}

}  // namespace

APTR AllocMem(ULONG size, ULONG attributes) {
  return sys::AllocMem(size, attributes | MEMF_CLEAR);
}

void FreeMem(APTR block, ULONG size) { sys::FreeMem(block, size); }

MsgPort* CreatePort(CONST_STRPTR name, LONG priority) {
  // Only a port without a name is made: a named one would have to be
  // made public, and the command never asks for one.
  if (name != nullptr) return nullptr;
  const BYTE bit = sys::AllocSignal(-1);
  if (bit < 0) return nullptr;
  auto* port = static_cast<MsgPort*>(
      sys::AllocMem(sizeof(MsgPort), MEMF_PUBLIC | MEMF_CLEAR));
  if (port == nullptr) {
    sys::FreeSignal(bit);
    return nullptr;
  }
  port->mp_Node.ln_Type = NT_MSGPORT;
  port->mp_Node.ln_Pri = static_cast<BYTE>(priority);
  port->mp_Flags = PA_SIGNAL;
  port->mp_SigBit = static_cast<UBYTE>(bit);
  port->mp_SigTask = sys::FindTask(nullptr);
  new_list(&port->mp_MsgList);
  return port;
}

void DeletePort(MsgPort* port) {
  if (port == nullptr) return;
  port->mp_Node.ln_Type = NT_GONE;
  port->mp_MsgList.lh_Head = reinterpret_cast<Node*>(-1);
  sys::FreeSignal(static_cast<BYTE>(port->mp_SigBit));
  sys::FreeMem(port, sizeof(MsgPort));
}

IORequest* CreateExtIO(MsgPort* port, LONG size) {
  // mn_Length, a UWORD, keeps the size for DeleteExtIO.
  if (port == nullptr || size < static_cast<LONG>(sizeof(IORequest)) ||
      size > 0xFFFF)
    return nullptr;
  auto* request = static_cast<IORequest*>(
      sys::AllocMem(static_cast<ULONG>(size), MEMF_PUBLIC | MEMF_CLEAR));
  if (request == nullptr) return nullptr;
  request->io_Message.mn_Node.ln_Type = NT_REPLYMSG;
  request->io_Message.mn_ReplyPort = port;
  request->io_Message.mn_Length = static_cast<UWORD>(size);
  return request;
}

void DeleteExtIO(IORequest* request) {
  if (request == nullptr) return;
  request->io_Message.mn_Node.ln_Type = NT_GONE;
  request->io_Device = reinterpret_cast<Device*>(-1);
  request->io_Unit = reinterpret_cast<Unit*>(-1);
  sys::FreeMem(request, request->io_Message.mn_Length);
}

BYTE OpenDevice(CONST_STRPTR name, ULONG unit, IORequest* request,
                ULONG flags) {
  const BYTE error = sys::OpenDevice(name, unit, request, flags);
  // A request whose device did not open must not look open.
  if (error != 0) request->io_Device = nullptr;
  return error;
}

void CloseDevice(IORequest* request) {
  if (request->io_Device == nullptr) return;
  sys::CloseDevice(request);
  request->io_Device = nullptr;
}

BYTE DoIO(IORequest* request) { return sys::DoIO(request); }

ULONG SetSignal(ULONG newSignals, ULONG mask) {
  return sys::SetSignal(newSignals, mask);
}

}  // namespace platform
