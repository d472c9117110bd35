// Memory, message ports, IO requests and the timer device.
#include <errno.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "posix.h"

namespace platform {

struct MsgPort {
  LONG priority;
};

struct Device {
  const char* name;
};

namespace {

Device timer_device{"timer.device"};

std::size_t page_size() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t page_rounded(std::size_t size) {
  const std::size_t page = page_size();
  return (size + page - 1) / page * page;
}

// The blocks handed out, each with how much of it has been touched.
struct Block {
  char* start = nullptr;
  std::size_t size = 0;
  std::size_t touched = 0;
};
Block blocks[4];

}  // namespace

namespace posix {

void touch_blocks(QUAD bytes) {
  for (Block& b : blocks) {
    if (b.start == nullptr || b.touched == b.size || bytes <= 0) continue;
    const std::size_t want = page_rounded(
        static_cast<std::size_t>(std::min<QUAD>(bytes, QUAD(b.size))));
    // One write a page is what faults it in; the block is zero already.
    for (std::size_t at = b.touched; at < want; at += page_size())
      *static_cast<volatile char*>(b.start + at) = 0;
    if (want > b.touched) b.touched = want < b.size ? want : b.size;
  }
}

}  // namespace posix

APTR AllocMem(ULONG size, ULONG) {
  if (size == 0) return nullptr;
  void* block = mmap(nullptr, page_rounded(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    posix::fail(nullptr, "no memory for a buffer of %lu bytes: %s",
                static_cast<unsigned long>(size), std::strerror(errno));
    return nullptr;
  }
  // Anonymous memory comes zeroed: MEMF_CLEAR costs nothing. Its pages are
  // touched as files need them, before their timed reads.
  for (Block& b : blocks) {
    if (b.start == nullptr) {
      b = {static_cast<char*>(block), size, 0};
      return block;
    }
  }
  munmap(block, page_rounded(size));
  posix::fail(nullptr, "no room for a fifth buffer");
  return nullptr;
}

void FreeMem(APTR block, ULONG size) {
  if (block == nullptr) return;
  for (Block& b : blocks)
    if (b.start == block) b = Block{};
  munmap(block, page_rounded(size));
}

MsgPort* CreatePort(CONST_STRPTR, LONG priority) {
  auto* port = static_cast<MsgPort*>(std::calloc(1, sizeof(MsgPort)));
  if (port != nullptr)
    port->priority = priority;
  else
    posix::fail(nullptr, "no memory for a message port");
  return port;
}

void DeletePort(MsgPort* port) { std::free(port); }

IORequest* CreateExtIO(MsgPort* port, LONG size) {
  if (port == nullptr || size < static_cast<LONG>(sizeof(IORequest)))
    return nullptr;
  auto* request = static_cast<IORequest*>(std::calloc(1, size));
  if (request == nullptr) {
    posix::fail(nullptr, "no memory for an IO request");
    return nullptr;
  }
  request->io_Message.mn_ReplyPort = port;
  request->io_Message.mn_Length = static_cast<UWORD>(size);
  return request;
}

void DeleteExtIO(IORequest* request) { std::free(request); }

BYTE OpenDevice(CONST_STRPTR name, ULONG unit, IORequest* request, ULONG) {
  if (request == nullptr) return IOERR_OPENFAIL;
  request->io_Device = nullptr;
  if (name == nullptr || std::strcmp(name, timer_device.name) != 0 ||
      unit > UNIT_VBLANK ||
      request->io_Message.mn_Length < sizeof(timerequest)) {
    request->io_Error = IOERR_OPENFAIL;
    return IOERR_OPENFAIL;
  }
  request->io_Device = &timer_device;
  request->io_Error = 0;
  return 0;
}

void CloseDevice(IORequest* request) {
  if (request != nullptr) request->io_Device = nullptr;
}

BYTE DoIO(IORequest* request) {
  if (request->io_Device != &timer_device ||
      request->io_Command != TR_GETSYSTIME) {
    request->io_Error = IOERR_NOCMD;
    return IOERR_NOCMD;
  }
  // Monotonic, so setting the clock during a read can't bend the result.
  // What is done for a person watching comes before the first stamp of a
  // file and after the last, outside the time between them.
  posix::before_stamp();
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  posix::after_stamp(now);
  auto* timer = reinterpret_cast<timerequest*>(request);
  timer->tr_time.tv_secs = static_cast<ULONG>(now.tv_sec);
  timer->tr_time.tv_micro = static_cast<ULONG>(now.tv_nsec / 1000);
  request->io_Error = 0;
  return 0;
}

}  // namespace platform
