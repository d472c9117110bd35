// Memory: blocks mapped whole, their pages touched as files need them.
#include <algorithm>
#include <cstring>

#include "events.h"
#include "posix.h"

namespace platform {

namespace {

std::size_t page_size() {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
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
  void* block =
      posix::sys.mmap(nullptr, page_rounded(size), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    posix::events::failed(nullptr, "no memory for a buffer of %lu bytes: %s",
                          static_cast<unsigned long>(size),
                          std::strerror(errno));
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
  posix::sys.munmap(block, page_rounded(size));
  posix::events::failed(nullptr, "no room for a fifth buffer");
  return nullptr;
}

void FreeMem(APTR block, ULONG size) {
  if (block == nullptr) return;
  for (Block& b : blocks)
    if (b.start == block) b = Block{};
  posix::sys.munmap(block, page_rounded(size));
}

}  // namespace platform
