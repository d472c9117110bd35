// Files: what can be measured opens, and is read one system call a chunk.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "posix.h"

namespace platform {

namespace {

int descriptor(BPTR file) { return static_cast<int>(file) - 1; }

bool measurable(mode_t mode) { return S_ISREG(mode) || S_ISBLK(mode); }

// What Open found out about the file it opened last, until it is closed:
// ExamineFH answers from it, which spares a second fstat per file.
struct Opened {
  BPTR file = 0;
  mode_t mode = 0;
  QUAD size = 0;
};
Opened opened;

// A call cut short by a signal is made again, unless a break is what cut
// it short.
bool again() { return errno == EINTR && !posix::break_pending(); }

}  // namespace

BPTR Open(CONST_STRPTR name, LONG mode) {
  if (name == nullptr || mode != MODE_OLDFILE) return 0;
  // With the report lost, measuring more is work for nobody.
  if (posix::output_lost()) return 0;
  // Look before opening: opening a terminal, tape or watchdog device can
  // have effects of its own, and a FIFO could wait for a writer. The name
  // is looked up whole, from the working directory, as open(2) would.
  struct stat info;
  int looked;
  while ((looked = stat(name, &info)) != 0 && again()) {
  }
  if (looked != 0) return posix::cannot_open(name, errno);
  if (!measurable(info.st_mode))
    return posix::not_measurable(name, info.st_mode);
  // Non-blocking so that not even a lease or a slow device makes the open
  // wait. Linux reads regular files and block devices alike either way; Read
  // clears the flag should a file system ever answer a read with EAGAIN.
  int fd;
  while ((fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0 &&
         again()) {
  }
  if (fd < 0) return posix::cannot_open(name, errno);
  // The name may have been replaced between the look and the open.
  if (fstat(fd, &info) != 0 || !measurable(info.st_mode)) {
    close(fd);
    return posix::not_measurable(name, info.st_mode);
  }
  opened = {static_cast<BPTR>(fd) + 1, info.st_mode,
            static_cast<QUAD>(info.st_size)};
  posix::opened(name, fd, opened.size);
  return opened.file;
}

BOOL ExamineFH(BPTR file, FileInfoBlock* fib) {
  if (file == 0 || file != opened.file || fib == nullptr) return DOSFALSE;
  if (S_ISBLK(opened.mode)) {
    unsigned long long bytes = 0;
    if (ioctl(descriptor(file), BLKGETSIZE64, &bytes) != 0) {
      posix::fail(posix::reading.name, errno);
      return DOSFALSE;
    }
    fib->fib_Size = static_cast<QUAD>(bytes);
  } else {
    fib->fib_Size = opened.size;
  }
  // Examining comes right before the reads: what they will fill of the
  // buffer is faulted in now, not while they are timed.
  posix::touch_blocks(fib->fib_Size);
  posix::examined(fib->fib_Size);
  return DOSTRUE;
}

LONG Read(BPTR file, APTR buffer, LONG length) {
  if (file == 0 || length < 0) return -1;
  int fd = descriptor(file);
  ssize_t n;
  while ((n = read(fd, buffer, static_cast<size_t>(length))) < 0) {
    if (again()) continue;
    // Open left the descriptor non-blocking; a read that would have waited
    // waits from now on instead of failing.
    int flags;
    if (errno != EAGAIN || (flags = fcntl(fd, F_GETFL)) < 0 ||
        (flags & O_NONBLOCK) == 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      posix::fail(posix::reading.name, errno);
      return -1;
    }
  }
  posix::delivered(n);
  return static_cast<LONG>(n);
}

BOOL Close(BPTR file) {
  if (file == 0) return DOSFALSE;
  if (file == opened.file) {
    opened = Opened{};
    posix::closed();
  }
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  return close(descriptor(file)) == 0 ? DOSTRUE : DOSFALSE;
}

}  // namespace platform
