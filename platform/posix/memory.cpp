// Memory: each block one anonymous mapping. The pages of the one the reads
// go to are put in by the kernel when the first file with data is
// examined, so that no timed read faults one in, and a run of empty files
// never pays for them.
#include <cstdint>
#include <cstring>

#include "events.h"
#include "posix.h"

namespace platform {

namespace {

// The block mapped last, whose pages are not in yet; null once they are.
char* unfaulted = nullptr;
std::size_t unfaulted_size = 0;

}  // namespace

namespace posix {

void fault_in_buffer() {
  if (unfaulted == nullptr) return;
  // Before Linux 5.14 the kernel doesn't know the advice: one write a page
  // faults each in. The block is scratch, and zero still. Short of memory,
  // the pages are left for the reads to fault in, as they can.
  if (sys.madvise(unfaulted, unfaulted_size, MADV_POPULATE_WRITE) != 0 &&
      errno == EINVAL) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t at = 0; at < unfaulted_size; at += page)
      *static_cast<volatile char*>(unfaulted + at) = 0;
  }
  unfaulted = nullptr;
}

}  // namespace posix

APTR AllocMem(ULONG size, ULONG) {
  if (size == 0) return nullptr;
  // Read around the page cache, the device reads into the block itself,
  // which must then be aligned to its logical block: a page mostly, but up
  // to 64 KiB on a device whose block is larger than a page. So the block
  // is mapped that much larger and cut down to a 64 KiB boundary.
  constexpr std::size_t DIRECT_ALIGNMENT = 64 << 10;
  const bool aligned = posix::reading_direct();
  const std::size_t mapped = aligned ? size + DIRECT_ALIGNMENT : size;
  // Anonymous memory comes zeroed: MEMF_CLEAR costs nothing.
  void* block = posix::sys.mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    posix::events::failed(nullptr, "no memory for a buffer of %lu bytes: %s",
                          static_cast<unsigned long>(size),
                          std::strerror(errno));
    return nullptr;
  }
  if (aligned) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* const from = static_cast<char*>(block);
    const auto at = reinterpret_cast<std::uintptr_t>(from);
    const std::size_t head =
        (DIRECT_ALIGNMENT - at % DIRECT_ALIGNMENT) % DIRECT_ALIGNMENT;
    const std::size_t kept = (size + page - 1) / page * page;
    if (head > 0) posix::sys.munmap(from, head);
    if (mapped > head + kept)
      posix::sys.munmap(from + head + kept, mapped - head - kept);
    block = from + head;
  }
  unfaulted = static_cast<char*>(block);
  unfaulted_size = size;
  return block;
}

void FreeMem(APTR block, ULONG size) {
  if (block == nullptr) return;
  if (block == unfaulted) unfaulted = nullptr;
  posix::sys.munmap(block, size);
}

}  // namespace platform
