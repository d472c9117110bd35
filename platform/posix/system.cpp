#include "system.h"

#include <sys/syscall.h>

#include <cstdlib>

namespace platform {
namespace posix {

namespace {

// The variadic calls, with the one form this side uses.
// A file it creates (the trace) is as any program's, 0666 less the umask.
int open_file(const char* path, int flags) { return ::open(path, flags, 0666); }

int control(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}

int control_file(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}

// cachestat(2), Linux 6.5 and later, under the same number on every
// architecture; older C libraries don't know it, older kernels and
// emulators answer ENOSYS.
constexpr long SYS_CACHESTAT = 451;

int ask_cache(int fd, CachestatRange* range, Cachestat* answer,
              unsigned flags) {
  return static_cast<int>(::syscall(SYS_CACHESTAT, fd, range, answer, flags));
}

System system_calls() {
  System s{};
  s.stat = ::stat;
  s.open = open_file;
  s.fstat = ::fstat;
  s.read = ::read;
  s.write = ::write;
  s.close = ::close;
  s.ioctl = control;
  s.fcntl = control_file;
  s.lseek = ::lseek;
  s.ppoll = ::ppoll;
  s.isatty = ::isatty;
  s.tcgetpgrp = ::tcgetpgrp;
  s.faccessat = ::faccessat;
  s.mincore = ::mincore;
  s.cachestat = ask_cache;
  s.fstatfs = ::fstatfs;
  s.statfs = ::statfs;
  s.fdatasync = ::fdatasync;
  s.posix_fadvise = ::posix_fadvise;
  s.mmap = ::mmap;
  s.munmap = ::munmap;
  s.madvise = ::madvise;
  s.malloc = std::malloc;
  s.calloc = std::calloc;
  s.free = std::free;
  s.clock_gettime = ::clock_gettime;
  s.sigaction = ::sigaction;
  return s;
}

}  // namespace

const System real_system = system_calls();

System sys = real_system;

}  // namespace posix
}  // namespace platform
