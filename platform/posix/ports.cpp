// Message ports and IO requests: plain blocks of memory, since the only
// device's requests are done at once and no message ever waits in a port.
#include "events.h"
#include "posix.h"

namespace platform {

struct MsgPort {
  LONG priority;
};

MsgPort* CreatePort(CONST_STRPTR, LONG priority) {
  auto* port = static_cast<MsgPort*>(posix::sys.calloc(1, sizeof(MsgPort)));
  if (port != nullptr)
    port->priority = priority;
  else
    posix::events::failed(nullptr, "no memory for a message port");
  return port;
}

void DeletePort(MsgPort* port) { posix::sys.free(port); }

IORequest* CreateExtIO(MsgPort* port, LONG size) {
  if (port == nullptr || size < static_cast<LONG>(sizeof(IORequest)))
    return nullptr;
  auto* request = static_cast<IORequest*>(
      posix::sys.calloc(1, static_cast<std::size_t>(size)));
  if (request == nullptr) {
    posix::events::failed(nullptr, "no memory for an IO request");
    return nullptr;
  }
  request->io_Message.mn_ReplyPort = port;
  request->io_Message.mn_Length = static_cast<UWORD>(size);
  return request;
}

void DeleteExtIO(IORequest* request) { posix::sys.free(request); }

}  // namespace platform
