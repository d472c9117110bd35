// Whether a file's figure was the page cache's: the kernel is asked how
// much of the file it holds before the file's timed reads, and a note after
// the file's line says so when that was most of it.
#include "posix.h"
#include "watch.h"

namespace platform {
namespace posix {

namespace {

bool skip_cachestat = false;

// Resident pages by cachestat(2); -1 when the kernel can't tell this way.
long long by_cachestat(int fd, QUAD size) {
  if (skip_cachestat) return -1;
  CachestatRange range{0, static_cast<std::uint64_t>(size)};
  Cachestat answer{};
  if (sys.cachestat(fd, &range, &answer, 0) != 0) return -1;
  return static_cast<long long>(answer.nr_cache);
}

// Resident pages by mincore(2) over a mapping of the file, taken a window at
// a time: a disk may hold terabytes, more than a process can map at once.
long long by_mincore(int fd, QUAD size, std::size_t page) {
  constexpr QUAD WINDOW = 256LL << 20;
  auto* vector = static_cast<unsigned char*>(sys.malloc(WINDOW / page));
  if (vector == nullptr) return -1;
  long long resident = 0;
  for (QUAD offset = 0; offset < size && resident >= 0; offset += WINDOW) {
    auto length = static_cast<std::size_t>(
        size - offset < WINDOW ? size - offset : WINDOW);
    void* map = sys.mmap(nullptr, length, PROT_READ, MAP_SHARED, fd,
                         static_cast<off_t>(offset));
    if (map == MAP_FAILED) {
      resident = -1;
      break;
    }
    if (sys.mincore(map, length, vector) == 0) {
      for (std::size_t i = 0; i < (length + page - 1) / page; ++i)
        resident += vector[i] & 1;
    } else {
      resident = -1;
    }
    sys.munmap(map, length);
  }
  sys.free(vector);
  return resident;
}

}  // namespace

namespace cache {

void without_cachestat(bool without) { skip_cachestat = without; }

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

void note(const Run& run, int percent) {
  say("pelmora: %s: %d%% of it was in the page cache before the read: this "
      "is memory speed, not the disk's (see COLD READS in pelmora(1))\n",
      run.name, percent);
}

}  // namespace cache
}  // namespace posix
}  // namespace platform
