// How much of a file the page cache holds: asked of the kernel before the
// file's timed reads, to tell a figure of memory from one of the disk.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "posix.h"

namespace platform {

namespace {

// cachestat(2), Linux 6.5 and later, under the same number on every
// architecture; older C libraries don't know it, older kernels and
// emulators answer ENOSYS.
constexpr long SYS_CACHESTAT = 451;

struct CachestatRange {
  std::uint64_t off;
  std::uint64_t len;
};

struct Cachestat {
  std::uint64_t nr_cache;
  std::uint64_t nr_dirty;
  std::uint64_t nr_writeback;
  std::uint64_t nr_evicted;
  std::uint64_t nr_recently_evicted;
};

bool without_cachestat = false;

// Resident pages by cachestat(2); -1 when the kernel can't tell this way.
long long by_cachestat(int fd, QUAD size) {
  if (without_cachestat) return -1;
  CachestatRange range{0, static_cast<std::uint64_t>(size)};
  Cachestat stat{};
  if (syscall(SYS_CACHESTAT, fd, &range, &stat, 0) != 0) return -1;
  return static_cast<long long>(stat.nr_cache);
}

// Resident pages by mincore(2) over a mapping of the file, taken a window at
// a time: a disk may hold terabytes, more than a process can map at once.
long long by_mincore(int fd, QUAD size, std::size_t page) {
  constexpr QUAD WINDOW = 256LL << 20;
  auto* vector = static_cast<unsigned char*>(std::malloc(WINDOW / page));
  if (vector == nullptr) return -1;
  long long resident = 0;
  for (QUAD offset = 0; offset < size && resident >= 0; offset += WINDOW) {
    auto length = static_cast<std::size_t>(
        size - offset < WINDOW ? size - offset : WINDOW);
    void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd,
                     static_cast<off_t>(offset));
    if (map == MAP_FAILED) {
      resident = -1;
      break;
    }
    if (mincore(map, length, vector) == 0) {
      for (std::size_t i = 0; i < (length + page - 1) / page; ++i)
        resident += vector[i] & 1;
    } else {
      resident = -1;
    }
    munmap(map, length);
  }
  std::free(vector);
  return resident;
}

}  // namespace

namespace posix {

void cache_without_cachestat(bool without) { without_cachestat = without; }

int resident_percent(int fd, QUAD size) {
  if (size <= 0) return -1;
  auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  long long resident = by_cachestat(fd, size);
  if (resident < 0) resident = by_mincore(fd, size, page);
  if (resident < 0) return -1;
  const long long pages =
      (size + static_cast<QUAD>(page) - 1) / static_cast<QUAD>(page);
  return resident >= pages ? 100 : static_cast<int>(resident * 100 / pages);
}

}  // namespace posix
}  // namespace platform
