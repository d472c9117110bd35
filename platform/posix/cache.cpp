// Whether a file's figure was the page cache's: the kernel is asked how
// much of the file it holds before the file's timed reads, and a note after
// the file's line says so when that was most of it; where the kernel can't
// tell, nothing is said. Asked for (PELMORA_COLD), the file is dropped from
// the page cache first, and the note says what stayed.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "line.h"
#include "posix.h"
#include "watch.h"

namespace platform {
namespace posix {

namespace {

bool skip_cachestat = false;

// By cachestat(2): true when the kernel answered; `refused` when it
// declined to tell, as it does for a file the user could not write.
bool by_cachestat(int fd, QUAD size, cache::Held& resident, bool& refused) {
  if (skip_cachestat) return false;
  CachestatRange range{0, static_cast<std::uint64_t>(size)};
  Cachestat answer{};
  if (sys.cachestat(fd, &range, &answer, 0) != 0) {
    refused = errno == EPERM;
    return false;
  }
  resident.pages = static_cast<long long>(answer.nr_cache);
  return true;
}

// mincore(2) reports the page cache only for a file the user owns or
// could open for writing (or root); for any other it says every page is
// resident.
bool mincore_tells(int fd) {
  struct stat info;
  if (sys.fstat(fd, &info) != 0) return false;
  if (info.st_uid == geteuid() || geteuid() == 0) return true;
  return sys.faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
}

// A file larger than this many windows is asked about a window in each of
// as many equal stretches of it, at a place in its stretch drawn anew each
// time: stripes of any period, the windows' own included, can't fool it,
// and the answer comes within a few points of the whole file's at once,
// however large the file.
constexpr long long WINDOWS = 512;
constexpr QUAD WINDOW = 64 << 10;

std::uint64_t jitter_state = 0;

// Uniform enough in [0, bound), for where a window falls.
QUAD jitter(QUAD bound) {
  if (jitter_state == 0) {
    struct timespec now {};
    sys.clock_gettime(CLOCK_MONOTONIC, &now);
    jitter_state =
        static_cast<std::uint64_t>(now.tv_nsec) * 2654435761u | 1;  // never 0
  }
  jitter_state ^= jitter_state << 13;
  jitter_state ^= jitter_state >> 7;
  jitter_state ^= jitter_state << 17;
  return bound > 0 ? static_cast<QUAD>(jitter_state %
                                       static_cast<std::uint64_t>(bound))
                   : 0;
}

// Counts the resident pages of `length` bytes of the file from `offset`
// into `resident`, by mincore(2) over a mapping of them.
bool ask_window(int fd, QUAD offset, std::size_t length, unsigned char* vector,
                std::size_t page, cache::Held& resident) {
  void* map = sys.mmap(nullptr, length, PROT_READ, MAP_SHARED, fd,
                       static_cast<off_t>(offset));
  if (map == MAP_FAILED) return false;
  const bool told = sys.mincore(map, length, vector) == 0;
  sys.munmap(map, length);
  if (!told) return false;
  const std::size_t pages = (length + page - 1) / page;
  for (std::size_t i = 0; i < pages; ++i) resident.pages += vector[i] & 1;
  resident.asked += static_cast<long long>(pages);
  return true;
}

// By mincore(2): the whole file at once when it is small, else a window in
// each stretch. A break abandons it.
bool by_mincore(int fd, QUAD size, std::size_t page, cache::Held& resident) {
  if (!mincore_tells(fd)) return false;
  const bool whole = size <= WINDOWS * WINDOW;
  const QUAD window = whole ? size : WINDOW;
  auto* vector = static_cast<unsigned char*>(
      sys.malloc(static_cast<std::size_t>(window) / page + 1));
  if (vector == nullptr) return false;
  bool told = true;
  for (long long i = 0; told && i < (whole ? 1 : WINDOWS); ++i) {
    if (break_pending()) {
      told = false;
      break;
    }
    QUAD offset = 0;
    if (!whole) {
      const QUAD from = size / WINDOWS * i;
      const QUAD to = i + 1 == WINDOWS ? size : size / WINDOWS * (i + 1);
      offset = from + jitter(to - from - WINDOW + 1);
      offset -= offset % static_cast<QUAD>(page);
    }
    told = ask_window(fd, offset, static_cast<std::size_t>(window), vector,
                      page, resident);
  }
  sys.free(vector);
  return told;
}

// Says "pelmora: NAME: " and what follows, as `format` has it: on a
// terminal wrapped to fit it, at most 80 columns wide, unless the name is
// too long for the room a note is wrapped in (some 4 KiB).
void say_note(const char* name, bool terminal, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void say_note(const char* name, bool terminal, const char* format, ...) {
  char text[512];
  std::va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  Text note;
  if (terminal && !note.about(name).add(text).add("\n").cut())
    return say_wrapped(note);
  Text whole(STDERR_FILENO);
  whole.about(name).add(text).add("\n").flush();
}

// That the file system has a server, which a `how` read ("cold",
// "direct") does not reach.
void say_served(const char* name, bool terminal, const char* served_by,
                const char* how) {
  say_note(name, terminal,
           "its file system (%s) has a server, which may still hold the file "
           "in its memory: this %s read can't be vouched for",
           served_by, how);
}

}  // namespace

namespace cache {

void without_cachestat(bool without) { skip_cachestat = without; }

namespace {

// Where a file system keeps its files' data, where it matters to a
// figure: in a server, which may keep the file in its own memory; in memory
// alone; in another file system's files; or none of these.
enum Kind { LOCAL, SERVED, IN_MEMORY, STACKED };

// The types of statfs(2), as <linux/magic.h> names them: those that a
// person may meet under a file.
const struct {
  unsigned long type;
  const char* name;
  Kind kind;
} types[] = {
    {0x65735546, "FUSE", SERVED},
    {0x6969, "NFS", SERVED},
    {0xFF534D42, "SMB", SERVED},
    {0xFE534D42, "SMB", SERVED},
    {0x517B, "SMB", SERVED},
    {0x01021997, "9p", SERVED},
    {0x00C36400, "Ceph", SERVED},
    {0x6B414653, "AFS", SERVED},
    {0x5346414F, "AFS", SERVED},
    {0x73757245, "Coda", SERVED},
    {0x0BD00BD0, "Lustre", SERVED},
    {0x13661366, "OrangeFS", SERVED},
    {0xEF53, "ext2/3/4", LOCAL},
    {0x58465342, "xfs", LOCAL},
    {0x9123683E, "btrfs", LOCAL},
    {0xF2F52010, "f2fs", LOCAL},
    {0xCA451A4E, "bcachefs", LOCAL},
    {0x2FC12FC1, "zfs", LOCAL},
    {0x01021994, "tmpfs", IN_MEMORY},
    {0x858458F6, "ramfs", IN_MEMORY},
    {0x794C7630, "overlayfs", STACKED},
    {0x4D44, "vfat", LOCAL},
    {0x2011BAB0, "exfat", LOCAL},
    {0x5346544E, "ntfs", LOCAL},
    {0x7366746E, "ntfs3", LOCAL},
    {0x9660, "iso9660", LOCAL},
    {0x15013346, "udf", LOCAL},
    {0x73717368, "squashfs", LOCAL},
    {0xE0F5E1E2, "erofs", LOCAL},
    {0x3153464A, "jfs", LOCAL},
    {0x52654973, "reiserfs", LOCAL},
    {0x482B, "hfsplus", LOCAL},
    {0x3434, "nilfs2", LOCAL},
    {0x62656572, "sysfs", LOCAL},
    {0x9FA0, "proc", LOCAL},
};

Where where_of(const struct statfs& info) {
  Where at;
  at.type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL;
  for (const auto& t : types) {
    if (at.type != t.type) continue;
    std::snprintf(at.name, sizeof at.name, "%s", t.name);
    at.stacked = t.kind == STACKED;
    at.in_memory = t.kind == IN_MEMORY;
    if (t.kind == SERVED) at.served_by = t.name;
    return at;
  }
  std::snprintf(at.name, sizeof at.name, "0x%lx", at.type);
  return at;
}

}  // namespace

Where where(int fd) {
  struct statfs info {};
  if (sys.fstatfs(fd, &info) != 0) return Where{};
  return where_of(info);
}

Where where_named(const char* path) {
  struct statfs info {};
  if (sys.statfs(path, &info) != 0) return Where{};
  return where_of(info);
}

bool ask(int fd, QUAD size, Held& held, bool through_mapping) {
  if (size <= 0) return false;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  held =
      Held{0, (size + static_cast<QUAD>(page) - 1) / static_cast<QUAD>(page)};
  bool refused = false;
  if (through_mapping || !by_cachestat(fd, size, held, refused)) {
    held = Held{};
    if (refused || !by_mincore(fd, size, page, held)) return false;
  }
  if (held.pages > held.asked) held.pages = held.asked;
  return true;
}

int drop(int fd) {
  // Dirty pages can't be dropped before they are written back; a file
  // that can't be synced (EINVAL, EROFS) has none.
  if (sys.fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return sys.posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

void note(const Run& run, const Held& held, bool terminal) {
  say_note(run.name, terminal,
           "%d%% of it was in the page cache before the read: this is "
           "memory speed, not the disk's; PELMORA_COLD=1 reads it from the "
           "disk (see COLD READS in pelmora(1))",
           static_cast<int>(held.pages * 100 / held.asked));
}

void cold_note(const Run& run, const Cold& cold, bool terminal) {
  if (cold.dropped != 0) {
    say_note(run.name, terminal, "could not empty the page cache: %s",
             std::strerror(cold.dropped));
  } else if (!cold.known) {
    say_note(run.name, terminal,
             "could not check that the page cache was emptied");
  } else if (cold.held.pages > 0) {
    // Any page that stayed is said, however few.
    const long long percent =
        (cold.held.pages * 100 + cold.held.asked - 1) / cold.held.asked;
    say_note(run.name, terminal,
             "%lld%% stayed in the page cache (mapped by a process, or kept "
             "by the file system)",
             percent);
  }
  // The drop reaches this machine's page cache, not the server's memory.
  if (cold.where.served_by != nullptr)
    say_served(run.name, terminal, cold.where.served_by, "cold");
}

void direct_note(const Run& run, const Where& where, bool terminal) {
  // Around this machine's page cache, not the server's memory.
  if (where.served_by != nullptr)
    say_served(run.name, terminal, where.served_by, "direct");
  else if (where.in_memory)
    say_note(run.name, terminal,
             "its file system (%s) keeps its files in memory: this is memory "
             "speed, not a disk's",
             where.name);
}

}  // namespace cache
}  // namespace posix
}  // namespace platform
