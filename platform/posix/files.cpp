// Files: what can be measured opens, and is read one system call a chunk.
#include "events.h"
#include "posix.h"

namespace platform {

namespace {

int descriptor(BPTR file) { return static_cast<int>(file) - 1; }

bool measurable(mode_t mode) { return S_ISREG(mode) || S_ISBLK(mode); }

// What Open found out about the file it opened last, until it is closed:
// ExamineFH answers from it, which spares a second fstat per file.
struct LastOpened {
  BPTR file = 0;
  mode_t mode = 0;
  QUAD size = 0;
};
LastOpened last;

// Whether a call cut short by a signal is to be made again: not when a
// break is what cut it short.
bool retry_interrupted() { return errno == EINTR && !posix::break_pending(); }

// Open's failures: the handle that says so, with the reason remembered.
BPTR cannot_open(const char* name, int error) {
  posix::events::failed(name, error);
  return 0;
}

BPTR not_measurable(const char* name, mode_t mode) {
  if (S_ISDIR(mode)) return cannot_open(name, EISDIR);
  posix::events::failed(name, "not a regular file or block device");
  return 0;
}

}  // namespace

int posix::above_standard_streams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = sys.fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  sys.close(fd);
  errno = error;
  return moved;
}

int posix::create_file(const char* path) {
  int fd;
  while ((fd = sys.open(
              path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY)) < 0 &&
         retry_interrupted()) {
  }
  return fd < 0 ? fd : above_standard_streams(fd);
}

BPTR Open(CONST_STRPTR name, LONG mode) {
  if (name == nullptr || mode != MODE_OLDFILE) return 0;
  // With the report lost, measuring more is work for nobody.
  if (posix::output_lost()) return 0;
  // Look before opening: opening a terminal, tape or watchdog device can
  // have effects of its own, and a FIFO could wait for a writer. The name
  // is looked up whole, from the working directory, as open(2) would.
  struct stat info;
  int looked;
  while ((looked = posix::sys.stat(name, &info)) != 0 && retry_interrupted()) {
  }
  if (looked != 0) return cannot_open(name, errno);
  if (!measurable(info.st_mode)) return not_measurable(name, info.st_mode);
  // Non-blocking so that not even a lease or a slow device makes the open
  // wait. Linux reads regular files and block devices alike either way; Read
  // clears the flag should a file system ever answer a read with EAGAIN.
  // Around the page cache, O_DIRECT wants the buffer, the length and the
  // offset aligned to the device's logical block: AllocMem aligns the
  // buffer to 64 KiB then, and every chunk but the last is 64 KiB, at a
  // multiple of 64 KiB. The last, shorter chunk is what the kernel gives.
  const bool direct = posix::reading_direct();
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (direct ? O_DIRECT : 0);
  int fd;
  while ((fd = posix::sys.open(name, flags)) < 0 && retry_interrupted()) {
  }
  if (fd < 0 && direct && errno == EINVAL) {
    posix::events::refused_direct(name);
    return 0;
  }
  if (fd < 0 || (fd = posix::above_standard_streams(fd)) < 0)
    return cannot_open(name, errno);
  // The name may have been replaced between the look and the open.
  if (posix::sys.fstat(fd, &info) != 0) {
    const int error = errno;
    posix::sys.close(fd);
    return cannot_open(name, error);
  }
  if (!measurable(info.st_mode)) {
    posix::sys.close(fd);
    return not_measurable(name, info.st_mode);
  }
  last = {static_cast<BPTR>(fd) + 1, info.st_mode,
          static_cast<QUAD>(info.st_size)};
  posix::events::opened(name, fd);
  return last.file;
}

BOOL ExamineFH(BPTR file, FileInfoBlock* fib) {
  if (file == 0 || file != last.file || fib == nullptr) return DOSFALSE;
  if (S_ISBLK(last.mode)) {
    unsigned long long bytes = 0;
    if (posix::sys.ioctl(descriptor(file), BLKGETSIZE64, &bytes) != 0) {
      posix::events::file_failed(errno);
      return DOSFALSE;
    }
    fib->fib_Size = static_cast<QUAD>(bytes);
  } else {
    fib->fib_Size = last.size;
  }
  // Examining comes right before the timed reads: the buffer they fill is
  // faulted in now.
  if (fib->fib_Size > 0) posix::fault_in_buffer();
  posix::events::examined(fib->fib_Size);
  return DOSTRUE;
}

LONG Read(BPTR file, APTR buffer, LONG length) {
  if (file == 0 || length < 0) return -1;
  int fd = descriptor(file);
  ssize_t n;
  while ((n = posix::sys.read(fd, buffer, static_cast<size_t>(length))) < 0) {
    if (retry_interrupted()) continue;
    // Open left the descriptor non-blocking; a read that would have waited
    // waits from now on instead of failing.
    int flags;
    if (errno != EAGAIN || (flags = posix::sys.fcntl(fd, F_GETFL, 0)) < 0 ||
        (flags & O_NONBLOCK) == 0 ||
        posix::sys.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      if (errno == EINVAL && posix::reading_direct())
        posix::events::refused_direct(nullptr);
      else
        posix::events::file_failed(errno);
      return -1;
    }
  }
  posix::events::delivered(n);
  return static_cast<LONG>(n);
}

BOOL Close(BPTR file) {
  if (file == 0) return DOSFALSE;
  if (file == last.file) {
    last = LastOpened{};
    posix::events::closed();
  }
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  return posix::sys.close(descriptor(file)) == 0 ? DOSTRUE : DOSFALSE;
}

}  // namespace platform
