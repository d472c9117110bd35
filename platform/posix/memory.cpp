// Memory: each block one anonymous mapping, its pages put in by the kernel
// as it maps them, so that no timed read faults one in.
#include <cstring>

#include "events.h"
#include "posix.h"

namespace platform {

APTR AllocMem(ULONG size, ULONG) {
  if (size == 0) return nullptr;
  // Anonymous memory comes zeroed: MEMF_CLEAR costs nothing.
  void* block =
      posix::sys.mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block == MAP_FAILED) {
    posix::events::failed(nullptr, "no memory for a buffer of %lu bytes: %s",
                          static_cast<unsigned long>(size),
                          std::strerror(errno));
    return nullptr;
  }
  return block;
}

void FreeMem(APTR block, ULONG size) {
  if (block != nullptr) posix::sys.munmap(block, size);
}

}  // namespace platform
