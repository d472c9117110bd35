// The system under the POSIX side: every call of it that can fail goes
// through one table, so that a test can point an entry at a stand-in and
// fail the Nth open, read or allocation in the real layer, in-process. The
// rest of this side includes the system's headers through here only.
#ifndef PELMORA_PLATFORM_POSIX_SYSTEM_H
#define PELMORA_PLATFORM_POSIX_SYSTEM_H

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace platform {
namespace posix {

// cachestat(2)'s range and answer, which older C libraries don't declare.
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

// Each entry has the contract of the call it is named after, without the
// variadic forms: -1 (or null, MAP_FAILED) with errno set on failure;
// posix_fadvise returns the error number itself, as the C library's does.
struct System {
  int (*stat)(const char* path, struct stat* info);
  int (*open)(const char* path, int flags);
  int (*fstat)(int fd, struct stat* info);
  ssize_t (*read)(int fd, void* buffer, size_t length);
  ssize_t (*write)(int fd, const void* text, size_t length);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*fcntl)(int fd, int command, int argument);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ppoll)(struct pollfd* fds, nfds_t count, const struct timespec* limit,
               const sigset_t* mask);
  int (*isatty)(int fd);
  pid_t (*tcgetpgrp)(int fd);
  int (*faccessat)(int at, const char* path, int mode, int flags);
  int (*mincore)(void* start, size_t length, unsigned char* vector);
  int (*cachestat)(int fd, CachestatRange* range, Cachestat* answer,
                   unsigned flags);
  int (*fstatfs)(int fd, struct statfs* info);
  int (*statfs)(const char* path, struct statfs* info);
  int (*fdatasync)(int fd);
  int (*posix_fadvise)(int fd, off_t offset, off_t length, int advice);
  void* (*mmap)(void* start, size_t length, int protection, int flags, int fd,
                off_t offset);
  int (*munmap)(void* start, size_t length);
  int (*madvise)(void* start, size_t length, int advice);
  void* (*malloc)(size_t size);
  void* (*calloc)(size_t count, size_t size);
  void (*free)(void* block);
  int (*clock_gettime)(clockid_t clock, struct timespec* now);
  int (*sigaction)(int signal, const struct sigaction* action,
                   struct sigaction* old);
};

// The calls made: the system's own, unless a test has put others in.
extern System sys;

// The system's own calls, for a test to put back or wrap.
extern const System real_system;

}  // namespace posix
}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_SYSTEM_H
