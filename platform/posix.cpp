// The platform operations over POSIX and Linux.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "shared.h"

namespace platform {

struct MsgPort {
  LONG priority;
};

struct Device {
  const char* name;
};

namespace {

std::vector<std::string> command_line;

// The task's signal bits. The SIGINT handler only ORs into them, which is
// async-signal-safe for a lock-free atomic.
std::atomic<ULONG> task_signals{0};
static_assert(std::atomic<ULONG>::is_always_lock_free, "signal bits");

Device timer_device{"timer.device"};

void on_interrupt(int) {
  task_signals.fetch_or(SIGBREAKF_CTRL_C, std::memory_order_relaxed);
}

size_t page_rounded(ULONG size) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

int descriptor(BPTR file) { return static_cast<int>(file) - 1; }

bool measurable(mode_t mode) { return S_ISREG(mode) || S_ISBLK(mode); }

// What Open found out about the descriptor it opened last, until it is closed.
struct Opened {
  int fd = -1;
  mode_t mode = 0;
  QUAD size = 0;
};
Opened opened;

bool read_stdin_line(std::string& line) {
  std::fflush(stdout);
  char* text = nullptr;
  size_t capacity = 0;
  ssize_t n = getline(&text, &capacity, stdin);
  if (n >= 0) line.assign(text, n);
  std::free(text);
  if (n < 0) return false;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return true;
}

}  // namespace

void StartUp(int argc, char** argv) {
  command_line.assign(argv + (argc > 0 ? 1 : 0), argv + argc);

  // A SIGINT that the parent left ignored (a background job) stays ignored.
  struct sigaction old {};
  if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
  }
}

APTR AllocMem(ULONG size, ULONG) {
  if (size == 0) return nullptr;
  void* block = mmap(nullptr, page_rounded(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // Touch every page now rather than during the first file's timed reads;
  // it also gives MEMF_CLEAR for free.
  std::memset(block, 0, size);
  return block;
}

void FreeMem(APTR block, ULONG size) {
  if (block != nullptr) munmap(block, page_rounded(size));
}

MsgPort* CreatePort(CONST_STRPTR, LONG priority) {
  return new (std::nothrow) MsgPort{priority};
}

void DeletePort(MsgPort* port) { delete port; }

IORequest* CreateExtIO(MsgPort* port, LONG size) {
  if (port == nullptr || size < static_cast<LONG>(sizeof(IORequest)))
    return nullptr;
  auto* request = static_cast<IORequest*>(std::calloc(1, size));
  if (request == nullptr) return nullptr;
  request->io_Message.mn_ReplyPort = port;
  request->io_Message.mn_Length = static_cast<UWORD>(size);
  return request;
}

void DeleteExtIO(IORequest* request) { std::free(request); }

BYTE OpenDevice(CONST_STRPTR name, ULONG unit, IORequest* request, ULONG) {
  if (request == nullptr) return IOERR_OPENFAIL;
  request->io_Device = nullptr;
  if (name == nullptr || std::strcmp(name, timer_device.name) != 0 ||
      unit > UNIT_VBLANK ||
      request->io_Message.mn_Length < sizeof(timerequest)) {
    request->io_Error = IOERR_OPENFAIL;
    return IOERR_OPENFAIL;
  }
  request->io_Device = &timer_device;
  request->io_Error = 0;
  return 0;
}

void CloseDevice(IORequest* request) {
  if (request != nullptr) request->io_Device = nullptr;
}

BYTE DoIO(IORequest* request) {
  if (request->io_Device != &timer_device ||
      request->io_Command != TR_GETSYSTIME) {
    request->io_Error = IOERR_NOCMD;
    return IOERR_NOCMD;
  }
  // Monotonic, so setting the clock during a read can't bend the result.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  auto* timer = reinterpret_cast<timerequest*>(request);
  timer->tr_time.tv_secs = static_cast<ULONG>(now.tv_sec);
  timer->tr_time.tv_micro = static_cast<ULONG>(now.tv_nsec / 1000);
  request->io_Error = 0;
  return 0;
}

ULONG SetSignal(ULONG newSignals, ULONG mask) {
  ULONG old = task_signals.load(std::memory_order_relaxed);
  while (!task_signals.compare_exchange_weak(
      old, (old & ~mask) | (newSignals & mask), std::memory_order_relaxed)) {
  }
  return old;
}

RDArgs* ReadArgs(CONST_STRPTR tmpl, IPTR* array, RDArgs* prepared) {
  if (prepared != nullptr) return nullptr;
  return shared::read_args(tmpl, array, command_line, read_stdin_line);
}

void FreeArgs(RDArgs* args) { delete args; }

BPTR Open(CONST_STRPTR name, LONG mode) {
  if (name == nullptr || mode != MODE_OLDFILE) return 0;
  // Look before opening: opening a terminal, tape or watchdog device can
  // have effects of its own, and a FIFO could wait for a writer.
  struct stat info;
  if (stat(name, &info) != 0 || !measurable(info.st_mode)) return 0;
  // Non-blocking so that not even a lease or a slow device makes the open
  // wait. Linux reads regular files and block devices alike either way; Read
  // clears the flag should a file system ever answer a read with EAGAIN.
  int fd;
  do {
    fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  // The name may have been replaced between the look and the open.
  if (fstat(fd, &info) != 0 || !measurable(info.st_mode)) {
    close(fd);
    return 0;
  }
  // ExamineFH answers from this fstat: with thousands of small files a
  // second one per file is a measurable share of the run.
  opened = {fd, info.st_mode, static_cast<QUAD>(info.st_size)};
  return static_cast<BPTR>(fd) + 1;
}

BOOL ExamineFH(BPTR file, FileInfoBlock* fib) {
  if (file == 0 || fib == nullptr) return DOSFALSE;
  int fd = descriptor(file);
  Opened seen = opened;
  if (seen.fd != fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return DOSFALSE;
    seen = {fd, info.st_mode, static_cast<QUAD>(info.st_size)};
  }
  if (S_ISREG(seen.mode)) {
    fib->fib_Size = seen.size;
    return DOSTRUE;
  }
  if (S_ISBLK(seen.mode)) {
    unsigned long long bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return DOSFALSE;
    fib->fib_Size = static_cast<QUAD>(bytes);
    return DOSTRUE;
  }
  return DOSFALSE;
}

LONG Read(BPTR file, APTR buffer, LONG length) {
  if (file == 0 || length < 0) return -1;
  int fd = descriptor(file);
  ssize_t n;
  while ((n = read(fd, buffer, static_cast<size_t>(length))) < 0) {
    if (errno == EINTR) continue;
    // Open left the descriptor non-blocking; a read that would have waited
    // waits from now on instead of failing.
    int flags;
    if (errno != EAGAIN || (flags = fcntl(fd, F_GETFL)) < 0 ||
        (flags & O_NONBLOCK) == 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
      return -1;
  }
  return static_cast<LONG>(n);
}

BOOL Close(BPTR file) {
  if (file == 0) return DOSFALSE;
  if (opened.fd == descriptor(file)) opened = Opened{};
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  return close(descriptor(file)) == 0 ? DOSTRUE : DOSFALSE;
}

int printf(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  std::string text = shared::format(format, values);
  va_end(values);
  return static_cast<int>(std::fwrite(text.data(), 1, text.size(), stdout));
}

void exit(LONG status) {
  // A report that never reached its reader is no success.
  bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (std::fclose(stdout) != 0) lost = true;
  if (lost) {
    std::fputs("Error: standard output could not be written\n", stderr);
    if (status == RETURN_OK) status = RETURN_FAIL;
  }
  std::exit(status);
}

}  // namespace platform
