// The real layer over the real system, in-process, with the system's calls
// failed on purpose: each case runs the command in a child process of its
// own, in which stand-ins in the layer's table of calls (system.h) count
// every call, fail the Nth call of one of them with an errno of the test's
// choice, or make a file look other than it is. The child then says what it
// still held at its exit: descriptors and memory.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "posix.h"
#include "watch.h"

namespace {

using platform::posix::real_system;
using platform::posix::sys;
using platform::posix::System;

// What the child is to do to the calls, besides counting them.
struct Plan {
  std::string call;  // which call fails...
  int nth = 0;       // ...the nth time it is made (1: the first)
  int error = EIO;   // ...with this errno
  // Called with what stat or fstat found, to make a file look other than
  // it is.
  std::function<void(struct stat&)> disguise;
  bool terminal = false;   // standard error says it is a terminal
  bool as_nobody = false;  // the command runs as user and group 65534
  // Called before each call, with its name and how many there have been.
  std::function<void(const std::string&, int)> before;
  // Set, or unset where the value is null.
  std::vector<std::pair<const char*, const char*>> environment;
  bool output_terminal = false;  // standard output says it is one too
  bool foreground = false;       // and the command is its foreground job
  std::vector<int> ignored;      // signals the child starts with ignored
  // The monotonic clock, given the reads made so far; unset: the real one.
  std::function<struct timespec(int reads)> clock;
  std::string folder;  // the child's working folder; empty: the test's
  // What TIOCGWINSZ says standard error's terminal is wide; -1: its answer.
  int columns = -1;
  bool two_terminals = false;  // standard output's terminal is another one
  // The pages cachestat says the page cache holds; -1: the kernel's answer.
  long long cached = -1;
  // The type fstatfs says the files' file system is; 0: its answer.
  long fs_type = 0;
  std::vector<int> closed;  // standard streams the command starts without
};

// The plan that fails the `nth` call of `call` with `error`.
Plan failing(const char* call, int nth, int error,
             std::function<void(struct stat&)> disguise = nullptr) {
  Plan p;
  p.call = call;
  p.nth = nth;
  p.error = error;
  p.disguise = std::move(disguise);
  return p;
}

Plan plan;
std::map<std::string, int> made;  // calls made, by name

template <typename Result>
Result failure(const std::string& call, int error) {
  if constexpr (std::is_pointer_v<Result>) {
    return call == "mmap" ? static_cast<Result>(MAP_FAILED) : nullptr;
  } else {
    // posix_fadvise says its error instead of setting errno; isatty says
    // no.
    if (call == "posix_fadvise") return static_cast<Result>(error);
    if (call == "isatty") return 0;
    return static_cast<Result>(-1);
  }
}

// The stand-in for one entry of the table: counts its calls, fails the one
// the plan names, and otherwise makes the call it stands in for.
template <typename Entry, Entry Member>
struct Stand;
template <typename Result, typename... Args, Result (*System::*Member)(Args...)>
struct Stand<Result (*System::*)(Args...), Member> {
  static inline const char* name = nullptr;
  static inline Result (*next)(Args...) = nullptr;

  static Result call(Args... args) {
    int n = ++made[name];
    if (plan.before) plan.before(name, n);
    if (plan.call != name || plan.nth != n) return next(args...);
    // On Linux a close that fails has closed the descriptor all the same.
    if (plan.call == "close") next(args...);
    errno = plan.error;
    return failure<Result>(name, plan.error);
  }

  static void install(const char* as) {
    name = as;
    next = sys.*Member;
    sys.*Member = call;
  }
};

#define STAND(entry) \
  Stand<decltype(&System::entry), &System::entry>::install(#entry)

// What the child still holds of what it took through the table.
std::set<void*> blocks;  // from malloc and calloc
std::map<void*, size_t> mappings;

void* tracked_malloc(size_t size) {
  void* block = real_system.malloc(size);
  if (block != nullptr) blocks.insert(block);
  return block;
}

void* tracked_calloc(size_t count, size_t size) {
  void* block = real_system.calloc(count, size);
  if (block != nullptr) blocks.insert(block);
  return block;
}

void tracked_free(void* block) {
  if (block != nullptr && blocks.erase(block) == 0) std::abort();
  real_system.free(block);
}

void* tracked_mmap(void* start, size_t length, int protection, int flags,
                   int fd, off_t offset) {
  void* map = real_system.mmap(start, length, protection, flags, fd, offset);
  if (map != MAP_FAILED) mappings[map] = length;
  return map;
}

int tracked_munmap(void* start, size_t length) {
  mappings.erase(start);
  return real_system.munmap(start, length);
}

int disguised_stat(const char* path, struct stat* info) {
  int result = real_system.stat(path, info);
  if (result == 0 && plan.disguise) plan.disguise(*info);
  return result;
}

int disguised_fstat(int fd, struct stat* info) {
  int result = real_system.fstat(fd, info);
  if (result == 0 && fd == STDOUT_FILENO && plan.two_terminals)
    info->st_rdev = makedev(136, 1);  // standard error's is a file's, 0
  // Only the file being measured: standard output and error are left be.
  if (result == 0 && fd > STDERR_FILENO && plan.disguise) plan.disguise(*info);
  return result;
}

int pretend_terminal(int fd) {
  if (fd == STDERR_FILENO && plan.terminal) return 1;
  if (fd == STDOUT_FILENO && plan.output_terminal) return 1;
  return real_system.isatty(fd);
}

pid_t pretend_foreground(int fd) {
  if (plan.foreground) return getpgrp();
  return real_system.tcgetpgrp(fd);
}

int sized_terminal(int fd, unsigned long request, void* argument) {
  if (fd != STDERR_FILENO || request != TIOCGWINSZ || plan.columns < 0)
    return real_system.ioctl(fd, request, argument);
  auto* size = static_cast<struct winsize*>(argument);
  *size = winsize{};
  size->ws_row = 24;
  size->ws_col = static_cast<unsigned short>(plan.columns);
  return 0;
}

int planned_cachestat(int fd, platform::posix::CachestatRange* range,
                      platform::posix::Cachestat* answer, unsigned flags) {
  if (plan.cached < 0) return real_system.cachestat(fd, range, answer, flags);
  *answer = platform::posix::Cachestat{};
  answer->nr_cache = static_cast<std::uint64_t>(plan.cached);
  return 0;
}

int typed_fstatfs(int fd, struct statfs* info) {
  const int result = real_system.fstatfs(fd, info);
  if (result == 0 && plan.fs_type != 0)
    info->f_type = static_cast<decltype(info->f_type)>(plan.fs_type);
  return result;
}

int typed_statfs(const char* path, struct statfs* info) {
  const int result = real_system.statfs(path, info);
  if (result == 0 && plan.fs_type != 0)
    info->f_type = static_cast<decltype(info->f_type)>(plan.fs_type);
  return result;
}

// Which of standard output (1) and standard error (2) each write went to,
// in order.
std::string writes;

ssize_t noted_write(int fd, const void* text, size_t length) {
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO)
    writes += static_cast<char>('0' + fd);
  return real_system.write(fd, text, length);
}

// The descriptors read from.
std::set<int> read_from;

// The widest power of two, up to 1 MiB, that every buffer read into is
// aligned to.
std::uintptr_t read_alignment = 1 << 20;

ssize_t noted_read(int fd, void* buffer, size_t length) {
  read_from.insert(fd);
  while (reinterpret_cast<std::uintptr_t>(buffer) % read_alignment != 0)
    read_alignment /= 2;
  return real_system.read(fd, buffer, length);
}

int scripted_clock(clockid_t clock, struct timespec* now) {
  if (!plan.clock || clock != CLOCK_MONOTONIC)
    return real_system.clock_gettime(clock, now);
  *now = plan.clock(made["read"]);
  return 0;
}

void install_stand_ins() {
  sys = real_system;
  sys.isatty = pretend_terminal;
  sys.malloc = tracked_malloc;
  sys.calloc = tracked_calloc;
  sys.free = tracked_free;
  sys.mmap = tracked_mmap;
  sys.munmap = tracked_munmap;
  sys.stat = disguised_stat;
  sys.fstat = disguised_fstat;
  sys.write = noted_write;
  sys.read = noted_read;
  sys.tcgetpgrp = pretend_foreground;
  sys.clock_gettime = scripted_clock;
  sys.ioctl = sized_terminal;
  sys.cachestat = planned_cachestat;
  sys.fstatfs = typed_fstatfs;
  sys.statfs = typed_statfs;
  STAND(stat);
  STAND(open);
  STAND(fstat);
  STAND(read);
  STAND(write);
  STAND(close);
  STAND(ioctl);
  STAND(fcntl);
  STAND(lseek);
  STAND(ppoll);
  STAND(isatty);
  STAND(tcgetpgrp);
  STAND(faccessat);
  STAND(mincore);
  STAND(cachestat);
  STAND(fdatasync);
  STAND(posix_fadvise);
  STAND(mmap);
  STAND(madvise);
  STAND(malloc);
  STAND(calloc);
  STAND(clock_gettime);
  STAND(sigaction);
  STAND(fstatfs);
  STAND(statfs);
}

int report_fd = -1;
std::set<int> inherited;  // the descriptors open before the command ran

std::set<int> open_descriptors() {
  std::set<int> fds;
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) fds.insert(fd);
  return fds;
}

// At the child's exit: the calls it made, and what it still holds.
void report() {
  std::ostringstream out;
  for (const auto& [call, count] : made)
    out << "made " << call << " " << count << "\n";
  for (int fd : open_descriptors())
    if (inherited.count(fd) == 0) out << "open descriptor " << fd << "\n";
  if (!blocks.empty()) out << "held blocks " << blocks.size() << "\n";
  if (!mappings.empty()) out << "held mappings " << mappings.size() << "\n";
  out << "writes " << writes << "\n";
  out << "read from";
  for (int fd : read_from) out << " " << fd;
  out << "\n";
  out << "read alignment " << read_alignment << "\n";
  std::string text = out.str();
  if (write(report_fd, text.data(), text.size()) < 0) std::abort();
}

int memory_file(const char* name, const std::string& text = "") {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0 || write(fd, text.data(), text.size()) < 0 ||
      lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
  return fd;
}

std::string contents(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

struct Outcome {
  std::string out, err;
  int status = -1;                  // -1: the child did not exit by itself
  std::map<std::string, int> made;  // calls, by name
  std::vector<std::string> held;    // what was still held at exit
  std::string writes;     // the stream of each write, "1" or "2", in order
  std::string read_from;  // the descriptors read, ascending, each after a blank
  long read_alignment = 0;  // that every buffer read into has
};

// Runs the command over the real layer in a child, with `args` as its
// command line and `plan` for its calls.
Outcome run(const std::vector<std::string>& args, const Plan& p,
            const std::string& input = "") {
  int in = memory_file("in", input), out = memory_file("out"),
      err = memory_file("err"), said = memory_file("report");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0)
      _exit(99);
    close(in);
    close(out);
    close(err);
    for (int fd : p.closed) close(fd);
    report_fd = said;
    plan = p;
    for (const auto& [name, value] : plan.environment)
      if (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) _exit(95);
    if (!plan.folder.empty() && chdir(plan.folder.c_str()) != 0) _exit(95);
    for (int ignored : plan.ignored) ::signal(ignored, SIG_IGN);
    // A group of its own, which a stop can stop: the kernel discards one
    // sent to an orphaned group.
    if (plan.foreground && setpgid(0, 0) != 0) _exit(96);
    install_stand_ins();
    if (plan.as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                           setuid(65534) != 0))
      _exit(97);
    inherited = open_descriptors();
    std::atexit(report);
    std::vector<char*> argv{const_cast<char*>("pelmora")};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);
    platform::StartUp(argc, argv.data());
    pelmora::main(argc, argv.data());
    _exit(98);  // main never returns
  }
  // A child that stops is marked where its standard error stands, and
  // continued.
  int status = 0;
  while (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
    const std::string mark = "<stopped>";
    if (write(err, mark.data(), mark.size()) < 0) std::abort();
    kill(pid, SIGCONT);
  }
  close(in);
  Outcome o;
  o.out = contents(out);
  o.err = contents(err);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(contents(said));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("made ", 0) == 0) {
      std::istringstream words(line.substr(5));
      std::string call;
      int count = 0;
      words >> call >> count;
      o.made[call] = count;
    } else if (line.rfind("writes ", 0) == 0) {
      o.writes = line.substr(7);
    } else if (line.rfind("read from", 0) == 0) {
      o.read_from = line.substr(9);
    } else if (line.rfind("read alignment ", 0) == 0) {
      o.read_alignment = std::stol(line.substr(15));
    } else {
      o.held.push_back(line);
    }
  }
  return o;
}

using Layer = e2e::Scratch;
using e2e::timeless;

const char* const NO_READ = " Error:  - NO read\n\n";
const char* const NOT_OPENED = " Error: Open file failed\n";

TEST_F(Layer, ACleanRunHoldsNothingAtItsEnd) {
  std::string a = file("a", 100000), e = file("empty", 0);
  Outcome r = run({a, e}, {});
  EXPECT_EQ(timeless(r.out),
            a + "  100000  T - read OK\n" + e + "  0  T - read OK\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.held, std::vector<std::string>());
  // Two reads for a, none for the empty file, one stat, open, fstat and
  // close each; and standard output's close at the end.
  EXPECT_EQ(r.made["read"], 2);
  EXPECT_EQ(r.made["open"], 2);
  EXPECT_EQ(r.made["close"], 3);
  // Off a terminal the page cache is not asked: the one mapping is the
  // buffer's.
  EXPECT_EQ(r.made["cachestat"], 0);
  EXPECT_EQ(r.made["mincore"], 0);
  EXPECT_EQ(r.made["mmap"], 1);
}

// The buffer's pages are put in before the first timed read of a file with
// data, once, so that no timed read faults one in; a run of empty files
// never pays for them. Where the kernel can't be asked, each page is
// written once instead, and the run goes on.
TEST_F(Layer, TheBufferIsFaultedInBeforeTheFirstTimedRead) {
  const std::string e = file("empty", 0), a = file("a", 100000),
                    b = file("b", 100000);
  const struct {
    const char* what;
    std::vector<std::string> names;
    Plan plan;
    std::string order;  // of the first read and the pages put in
  } cases[] = {
      {"empty files only", {e, e}, {}, ""},
      {"before the first file with data", {e, a, b}, {}, "put in, read, "},
      {"where the kernel can't be asked",
       {a},
       failing("madvise", 1, EINVAL),
       "put in, read, "},
  };
  for (const auto& c : cases) {
    Plan p = c.plan;
    p.before = [](const std::string& call, int count) {
      const char* said = call == "madvise"              ? "put in, "
                         : call == "read" && count == 1 ? "read, "
                                                        : "";
      if (write(STDERR_FILENO, said, std::strlen(said)) < 0) std::abort();
    };
    Outcome r = run(c.names, p);
    EXPECT_EQ(r.err, c.order) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.made["madvise"], c.order.empty() ? 0 : 1) << c.what;
  }
}

// Calls failed one by one, each with what the run must say of it.
TEST_F(Layer, EachCallThatFailsSaysWhy) {
  std::string a = file("a", 100000);
  const std::string ok = a + "  100000  T - read OK\n";
  const auto block_device = [](struct stat& info) {
    info.st_mode = (info.st_mode & ~S_IFMT) | S_IFBLK;
  };
  const struct {
    const char* what;
    Plan plan;
    std::string out;  // timeless
    std::string err;
  } cases[] = {
      {"the buffer can't be mapped", failing("mmap", 1, ENOMEM),
       "Error: Not enough memory\n",
       "pelmora: no memory for a buffer of 65536 bytes: Cannot allocate "
       "memory\n"},
      {"no memory for the port", failing("calloc", 1, ENOMEM),
       "Error: Create port failed\n",
       "pelmora: no memory for a message port\n"},
      {"no memory for the request", failing("calloc", 2, ENOMEM),
       "Error: Create timer request failed\n",
       "pelmora: no memory for an IO request\n"},
      {"no memory for the parser", failing("malloc", 1, ENOMEM),
       "Error: Need file name\n", "pelmora: not enough memory\n"},
      {"the look at the name", failing("stat", 1, EACCES), a + NOT_OPENED,
       "pelmora: " + a + ": Permission denied\n"},
      {"the open", failing("open", 1, EMFILE), a + NOT_OPENED,
       "pelmora: " + a + ": Too many open files\n"},
      {"the look at the open file", failing("fstat", 1, EIO), a + NOT_OPENED,
       "pelmora: " + a + ": Input/output error\n"},
      {"a FIFO by the time it is open, though a file when looked at",
       failing("", 0, 0,
               [](struct stat& info) {
                 static int looks = 0;
                 if (++looks == 2)
                   info.st_mode = (info.st_mode & ~S_IFMT) | S_IFIFO;
               }),
       a + NOT_OPENED,
       "pelmora: " + a + ": not a regular file or block device\n"},
      {"the size of a block device", failing("ioctl", 1, ENOTTY, block_device),
       a + " Error: Examine file failed\n",
       "pelmora: " + a + ": Inappropriate ioctl for device\n"},
      {"the first read", failing("read", 1, EIO), a + "  100000" + NO_READ,
       "pelmora: " + a + ": Input/output error\n"},
      {"the second read", failing("read", 2, EIO), a + "  100000" + NO_READ,
       "pelmora: " + a + ": Input/output error\n"},
      {"the clock", failing("clock_gettime", 1, EINVAL),
       a + "  100000 Error: Read timer failed\n",
       "pelmora: the clock: Invalid argument\n"},
      {"standard output", failing("write", 1, ENOSPC), "",
       "pelmora: standard output: No space left on device\n"},
      {"a close that fails loses nothing", failing("close", 1, EIO), ok, ""},
      // As NFS and FUSE say that they could not write the report back.
      {"standard output's close", failing("close", 2, EIO), ok,
       "pelmora: standard output: Input/output error\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run({a}, c.plan);
    EXPECT_EQ(timeless(r.out), c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 20) << c.what;
    EXPECT_EQ(r.held, std::vector<std::string>()) << c.what;
  }
}

// Started without standard input, output or error, the command gives none
// of their places to what it opens, the trace or a file it measures: a
// closed standard output loses the report, trace or not. With all three
// open, that costs no call.
TEST_F(Layer, WhatItOpensNeverTakesAStandardStreamsPlace) {
  const std::string a = file("a", 100000), trace = path("trace");
  const std::string ok = a + "  100000  T - read OK\n";
  const struct {
    const char* what;
    std::vector<int> closed;
    std::string out;  // timeless
    std::string err;
  } cases[] = {
      {"all three open", {}, ok, ""},
      {"no standard input", {STDIN_FILENO}, ok, ""},
      {"no standard output",
       {STDOUT_FILENO},
       "",
       "pelmora: standard output: Bad file descriptor\n"},
      {"no standard error", {STDERR_FILENO}, ok, ""},
      {"none of them", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, "", ""},
  };
  for (const auto& c : cases) {
    Plan p;
    p.closed = c.closed;
    p.environment = {{"PELMORA_TRACE", trace.c_str()}};
    Outcome r = run({a}, p);
    EXPECT_EQ(timeless(r.out), c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    const bool lost = std::count(c.closed.begin(), c.closed.end(), 1) > 0;
    EXPECT_EQ(r.status, lost ? 20 : 0) << c.what;
    EXPECT_EQ(r.held, std::vector<std::string>()) << c.what;
    // The file's reads, from a descriptor of its own.
    EXPECT_EQ(r.read_from.find(' ', 1), std::string::npos) << c.what;
    EXPECT_GT(std::stoi(r.read_from), STDERR_FILENO) << c.what;
    // The trace holds its samples and nothing else.
    const std::string rows = contents(open(trace.c_str(), O_RDONLY));
    EXPECT_EQ(rows.rfind("name\toffset\tseconds\tMiB/s\n" + a + "\t65536\t", 0),
              0u)
        << c.what << ": " << rows;
    EXPECT_EQ(rows.find("read OK"), std::string::npos) << c.what;
    // Open, then nothing more: no fcntl, a close a file and the trace and
    // standard output's at the end.
    if (c.closed.empty()) {
      EXPECT_EQ(r.made["fcntl"], 0) << c.what;
      EXPECT_EQ(r.made["close"], 3) << c.what;
    }
  }
  // Where no descriptor is left above them: the trace goes, the file can't
  // be opened.
  const struct {
    int nth;  // the fcntl that fails
    std::string out;
    std::string err;
  } full[] = {
      {1, ok,
       "pelmora: " + trace +
           ": Too many open files; the run goes on without a trace\n"},
      {2, a + NOT_OPENED, "pelmora: " + a + ": Too many open files\n"},
  };
  for (const auto& c : full) {
    Plan p = failing("fcntl", c.nth, EMFILE);
    p.closed = {STDIN_FILENO};
    p.environment = {{"PELMORA_TRACE", trace.c_str()}};
    Outcome r = run({a}, p);
    EXPECT_EQ(timeless(r.out), c.out) << c.nth;
    EXPECT_EQ(r.err, c.err) << c.nth;
    EXPECT_EQ(r.status, c.out == ok ? 0 : 20) << c.nth;
    EXPECT_EQ(r.held, std::vector<std::string>()) << c.nth;
  }
}

// A trace that can't be written, or whose close fails (as a file system
// that writes back says that it could not keep it), says why; the report
// is whole, and the status is the run's.
TEST_F(Layer, ATraceThatFailsSaysWhy) {
  const std::string a = file("a", 100000), trace = path("trace");
  const std::string ok = a + "  100000  T - read OK\n",
                    missing = path("missing");
  const std::string lost = "pelmora: " + trace +
                           ": Input/output error; the trace may have lost "
                           "some of its rows\n",
                    left = "pelmora: " + trace +
                           ": Input/output error; the run goes on without a "
                           "trace\n";
  const struct {
    const char* what;
    std::vector<std::string> names;
    Plan plan;        // with the trace
    std::string out;  // timeless
    std::string err;
    int status;
  } cases[] = {
      // The closes: the file's, standard output's, the trace's.
      {"its close", {a}, failing("close", 3, EIO), ok, lost, 0},
      {"its close, after a run that fails",
       {a, missing},
       failing("close", 3, EIO),
       ok + missing + NOT_OPENED,
       lost + "pelmora: " + missing + ": No such file or directory\n",
       20},
      // The writes: the trace's header, its rows, standard output.
      {"the write of its rows", {a}, failing("write", 2, EIO), ok, left, 0},
  };
  for (const auto& c : cases) {
    Plan p = c.plan;
    p.environment = {{"PELMORA_TRACE", trace.c_str()}};
    Outcome r = run(c.names, p);
    EXPECT_EQ(timeless(r.out), c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.held, std::vector<std::string>()) << c.what;
  }
}

// The record holds each line's figures as the line printed them, at a set
// clock: a second borrowed by the microseconds, no time for an empty file,
// none for a read that fails, whose reason waits for the run's end, and a
// name that failed to open. Off a terminal it asks the page cache and the
// file system of every file, outside the stamps, and no note is said.
TEST_F(Layer, TheRecordHoldsEachLinesFigures) {
  const std::string a = file("a", 100000), e = file("empty", 0),
                    missing = path("missing"), record = path("record");
  const std::string ok = a + "  100000  1 s 1 mcs 0.095367 Mb/s - read OK\n";
  const std::string head = "{\"version\":1,\"type\":\"file\",\"name\":";
  const std::string nfs =
      ",\"cold\":false,\"direct\":false,\"fs_type\":\"NFS\",\"served\":true";
  const std::string of_a =
      head + "\"" + a +
      "\",\"size\":100000,\"seconds\":1,\"microseconds\":1,"
      "\"nanoseconds\":1000000900,\"speed\":\"0.095367\","
      "\"bytes_per_second\":99999.900" +
      nfs + ",\"cached\":1.000000,\"reason\":null}\n";
  const struct {
    const char* what;
    std::vector<std::string> names;
    Plan plan;
    std::string out;
    std::string record;
  } cases[] = {
      {"a file, and an empty one",
       {a, e},
       {},
       ok + e + "  0  0 s 0 mcs NaN Mb/s - read OK\n",
       of_a + head + "\"" + e +
           "\",\"size\":0,\"seconds\":0,\"microseconds\":0,"
           "\"nanoseconds\":0,\"speed\":\"NaN\",\"bytes_per_second\":null" +
           nfs +
           ",\"cached\":null,\"reason\":null}\n"
           "{\"version\":1,\"type\":\"end\",\"status\":0,\"files\":2,"
           "\"bytes\":100000}\n"},
      {"a read that fails",
       {a},
       failing("read", 2, EIO),
       a + "  100000" + NO_READ,
       head + "\"" + a +
           "\",\"size\":100000,\"seconds\":null,\"microseconds\":null,"
           "\"nanoseconds\":null,\"speed\":null,\"bytes_per_second\":null" +
           nfs +
           ",\"cached\":1.000000,\"reason\":\"Input/output error\"}\n"
           "{\"version\":1,\"type\":\"end\",\"status\":20,\"files\":0,"
           "\"bytes\":0}\n"},
      {"a name that can't be opened",
       {a, missing},
       {},
       ok + missing + NOT_OPENED,
       of_a + head + "\"" + missing +
           "\",\"size\":null,\"seconds\":null,\"microseconds\":null,"
           "\"nanoseconds\":null,\"speed\":null,\"bytes_per_second\":null,"
           "\"cold\":false,\"direct\":false,\"fs_type\":null,\"served\":null,"
           "\"cached\":null,\"reason\":\"No such file or directory\"}\n"
           "{\"version\":1,\"type\":\"end\",\"status\":20,\"files\":1,"
           "\"bytes\":100000}\n"},
  };
  for (const auto& c : cases) {
    Plan p = c.plan;
    p.environment = {{"PELMORA_JSON", record.c_str()}};
    p.cached = 1000;     // more pages than the file has: all of it
    p.fs_type = 0x6969;  // NFS
    // The first stamp before the reads, the second after a's two: each
    // cut to the microsecond, 1 s 1 mcs apart, 1.0000009 s in all.
    p.clock = [](int reads) {
      return reads == 0 ? timespec{5, 999999500} : timespec{7, 400};
    };
    // The stamps and the writes, in order, on standard error.
    p.before = [](const std::string& call, int) {
      const char* said = call == "clock_gettime" ? "c"
                         : call == "write"       ? "w"
                                                 : "";
      if (write(STDERR_FILENO, said, std::strlen(said)) < 0) std::abort();
    };
    Outcome r = run(c.names, p);
    // Nothing written between a file's two stamps, where the reads reach
    // the second.
    bool timing = false;
    for (const char call : c.plan.call.empty() ? r.err : "") {
      if (call == 'c') timing = !timing;
      EXPECT_FALSE(timing && call == 'w') << c.what << ": " << r.err;
    }
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(contents(open(record.c_str(), O_RDONLY)), c.record) << c.what;
    EXPECT_EQ(r.status, c.out.find("Error") == std::string::npos ? 0 : 20)
        << c.what;
    EXPECT_EQ(r.held, std::vector<std::string>()) << c.what;
    // Each file's page cache asked once, its file system too, the empty
    // one's included.
    EXPECT_EQ(r.made["cachestat"], 1) << c.what;
    EXPECT_EQ(r.made["fstatfs"], c.names.size() > 1 && c.names[1] == e ? 2 : 1)
        << c.what;
  }
  // Said off a terminal only of what failed.
  Plan p;
  p.environment = {{"PELMORA_JSON", record.c_str()}};
  p.cached = 1000;
  EXPECT_EQ(run({a}, p).err, "");
}

// A record that can't be made, written or closed says why, and the run
// goes on; the report is whole, the status the run's. Nor does the record
// ever take a standard stream's place, or a standard stream its.
TEST_F(Layer, ARecordThatFailsSaysWhy) {
  const std::string a = file("a", 100000), record = path("record"),
                    missing = path("missing");
  const std::string ok = a + "  100000  T - read OK\n";
  const std::string left = "pelmora: " + record +
                           ": Input/output error; the run goes on without a "
                           "record\n",
                    lost = "pelmora: " + record +
                           ": Input/output error; the record may have lost "
                           "some of its lines\n";
  Plan full = failing("fcntl", 1, EMFILE);
  full.closed = {STDIN_FILENO};
  Plan no_output;
  no_output.closed = {STDOUT_FILENO};
  const struct {
    const char* what;
    std::vector<std::string> names;
    Plan plan;
    std::string out;  // timeless
    std::string err;
    int status;
    int objects;  // the record's lines
  } cases[] = {
      {"its open",
       {a},
       failing("open", 1, EACCES),
       ok,
       "pelmora: " + record +
           ": Permission denied; the run goes on without a record\n",
       0,
       0},
      {"no descriptor above the standard streams",
       {a},
       full,
       ok,
       "pelmora: " + record +
           ": Too many open files; the run goes on without a record\n",
       0,
       0},
      // The writes: a's object, standard output, the end's.
      {"the write of a file's object",
       {a},
       failing("write", 1, EIO),
       ok,
       left,
       0,
       0},
      {"the write of the end's", {a}, failing("write", 3, EIO), ok, left, 0, 1},
      // The closes: the file's, standard output's, the record's.
      {"its close", {a}, failing("close", 3, EIO), ok, lost, 0, 2},
      {"its close, after a run that fails",
       {a, missing},
       failing("close", 3, EIO),
       ok + missing + NOT_OPENED,
       lost + "pelmora: " + missing + ": No such file or directory\n",
       20,
       3},
      {"no standard output",
       {a},
       no_output,
       "",
       "pelmora: standard output: Bad file descriptor\n",
       20,
       2},
  };
  for (const auto& c : cases) {
    unlink(record.c_str());
    Plan p = c.plan;
    p.environment = {{"PELMORA_JSON", record.c_str()}};
    Outcome r = run(c.names, p);
    EXPECT_EQ(timeless(r.out), c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.held, std::vector<std::string>()) << c.what;
    // Whole objects only, and nothing of standard output's.
    const int fd = open(record.c_str(), O_RDONLY);
    const std::string text = fd < 0 ? "" : contents(fd);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.objects)
        << c.what << ": " << text;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << c.what;
    EXPECT_EQ(text.find("read OK"), std::string::npos) << c.what;
    // Its end, where one was written, with the run's status.
    const std::string end = "{\"version\":1,\"type\":\"end\",\"status\":" +
                            std::to_string(c.status) + ",";
    EXPECT_EQ(text.find(end) != std::string::npos, c.objects >= 2) << c.what;
  }
}

// A name of 4 KiB is escaped up to six times over: its object is still
// written whole, with one write; a longer one, which no file has, in
// pieces.
TEST_F(Layer, ALongNameIsRecordedWhole) {
  // Of control characters, each escaped as \u00XX: 16 folders of 250.
  std::string name = dir_;
  for (int i = 0; i < 16; ++i) {
    name += "/" + std::string(250, '\x01');
    ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
  }
  const std::string measured = name + "/f", record = path("record");
  std::ofstream(measured) << "x";
  const std::string beyond = dir_ + "/" + std::string(20000, '\x01');
  const struct {
    const char* what;
    std::string name;
    bool pieces;  // written in more writes than its two objects
  } cases[] = {
      {"measured", measured, false},
      {"too long to open", beyond, true},
  };
  for (const auto& c : cases) {
    Plan p;
    p.environment = {{"PELMORA_JSON", record.c_str()}};
    Outcome r = run({c.name}, p);
    EXPECT_EQ(r.status, c.pieces ? 20 : 0) << c.what;
    std::string escaped;
    for (char ch : c.name)
      escaped += ch == '\x01' ? std::string("\\u0001") : std::string(1, ch);
    const std::string text = contents(open(record.c_str(), O_RDONLY));
    EXPECT_EQ(text.find("{\"version\":1,\"type\":\"file\",\"name\":\"" +
                        escaped + "\",\"size\":"),
              0u)
        << c.what;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << c.what;
    // The writes besides standard output's and standard error's.
    const int recorded = r.made["write"] - static_cast<int>(r.writes.size());
    if (c.pieces)
      EXPECT_GT(recorded, 2) << c.what;
    else
      EXPECT_EQ(recorded, 2) << c.what;
  }
}

// What bash makes of `text` as a word of a script's command line.
std::string as_bash_reads(const std::string& text, const std::string& script) {
  std::ofstream(script) << "printf %s " << text << "\n";
  std::string out;
  if (FILE* p = popen(("bash " + script).c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// 0.8 s a read, from 1000 s on: a file of two reads is read in less than
// two seconds, which draws no chart on a terminal. And the status of the
// file `name`, of 100,000 bytes, asked for after its first read then.
struct timespec slow_reads(int reads) {
  return timespec{1000 + reads * 8 / 10, reads * 8 % 10 * 100000000L};
}
std::string status_at_read_1(const std::string& name) {
  return "pelmora: " + name +
         ": 64.0 KiB of 97.7 KiB, 65%, 80.0 KiB/s, 0:01 elapsed, 0:00 left\n";
}

// A name that is not plain text is quoted in the shell's way wherever
// standard error shows it: in the reason, the status on request and the
// cache note. Standard output shows it as it is.
TEST_F(Layer, NamesOnStandardErrorAreQuotedWhenNotPlain) {
  const struct {
    std::string name;
    std::string shown;  // as the quoted form of the name alone reads
  } names[] = {
      {"plain name", "plain name"},
      {"caf\xc3\xa9 \xe5\x90\x8d", "caf\xc3\xa9 \xe5\x90\x8d"},
      {"x\npelmora: y: Permission denied",
       "'x'$'\\n''pelmora: y: Permission denied'"},
      {"x\x1b[2J\x1b]0;owned\a", "'x'$'\\033''[2J'$'\\033'']0;owned'$'\\a'"},
      {"it's\t", "'it'\\''s'$'\\t'"},
      // The controls with a letter of their own: CR, BS, VT and FF.
      {"a\r\b\v\fb", "'a'$'\\r\\b\\v\\f''b'"},
      {"\xff", "''$'\\377'"},
      {"\x7f", "''$'\\177'"},
      // C1 controls, a terminal's CSI among them, in UTF-8 and bare.
      {"\xc2\x9b"
       "x",
       "''$'\\302\\233''x'"},
      {"\x9b", "''$'\\233'"},
      // Overlong and cut short.
      {"\xc0\xaf", "''$'\\300\\257'"},
      {"a\xe5\x90", "'a'$'\\345\\220'"},
      // The last C1 control; and a surrogate and a code point past
      // U+10FFFF, which have UTF-8's form but are no characters.
      {"\xc2\x9f", "''$'\\302\\237'"},
      {"\xed\xa0\x80", "''$'\\355\\240\\200'"},
      {"\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},
  };
  const bool bash = std::system("bash -c true") == 0;
  for (const auto& n : names) {
    const std::string p = file(n.name, 100000);
    const std::string shown =
        n.shown == n.name ? p : "'" + dir_ + "/" + n.shown.substr(1);
    // Pasted back into a shell, a quoted name is the name.
    if (bash && shown != p) {
      EXPECT_EQ(as_bash_reads(shown, path("script")), p) << shown;
    }
    // A read that fails: the reason.
    Outcome r = run({p}, failing("read", 1, EIO));
    EXPECT_EQ(r.out, p + "  100000" + NO_READ) << shown;
    EXPECT_EQ(r.err, "pelmora: " + shown + ": Input/output error\n");
    // The status on request, during the reads.
    Plan asked;
    asked.clock = slow_reads;
    asked.before = [](const std::string& call, int count) {
      if (call == "read" && count == 1) kill(getpid(), SIGUSR1);
    };
    r = run({p}, asked);
    EXPECT_EQ(r.err, status_at_read_1(shown));
    // On a terminal, the cache note after a file read from the cache,
    // where all of it is held.
    Plan terminal;
    terminal.terminal = true;
    {
      const e2e::Cached held(p);
      ASSERT_TRUE(held.resident()) << shown << ": not held in the page cache";
      r = run({p}, terminal);
    }
    EXPECT_EQ(e2e::unwrapped(r.err).rfind(
                  "pelmora: " + shown + ": 100% of it was in the ", 0),
              0u)
        << r.err;
    EXPECT_EQ(timeless(r.out), p + "  100000  T - read OK\n");
  }
}

// A request for the status is answered by the progress only where that
// can be drawn: on a terminal that can move its cursor and that is the
// command's controlling one, whose foreground job it is. Elsewhere it is
// the plain line, without a control sequence.
TEST_F(Layer, WhereNoProgressCanBeDrawnTheStatusIsALine) {
  const std::string p = file("f", 100000);
  for (const char* term : {"dumb", "", "xterm"}) {
    Plan asked;
    asked.terminal = true;  // but no controlling terminal, which a memfd isn't
    asked.environment = {{"TERM", term}};
    asked.clock = slow_reads;
    asked.cached = 0;  // no cache note
    asked.before = [](const std::string& call, int count) {
      if (call == "read" && count == 1) kill(getpid(), SIGUSR1);
    };
    Outcome r = run({p}, asked);
    // The line alone, without a control sequence.
    EXPECT_EQ(r.err, status_at_read_1(p)) << term;
    EXPECT_EQ(timeless(r.out), p + "  100000  T - read OK\n") << term;
  }
}

// Asked for, each file is dropped from the page cache before its reads,
// as often as it is named; where that fails or what stayed can't be told,
// the note after its line says so, and its figure is measured all the same.
TEST_F(Layer, ColdReadsSayWhatTheyCouldNotDo) {
  const std::string f = file("f", 100000);
  const std::string line = f + "  100000  T - read OK\n";
  const std::string about = "pelmora: " + f + ": ";
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  }
  const struct {
    const char* what;
    Plan plan;
    std::vector<std::string> names;
    std::string err;
  } cases[] = {
      {"dropped three times", Plan{}, {f, f, f}, ""},
      {"the write-back fails",
       failing("fdatasync", 1, EIO),
       {f},
       about + "could not empty the page cache: Input/output error\n"},
      // A file that can't be synced has nothing to write back.
      {"a file that takes no sync (EINVAL)",
       failing("fdatasync", 1, EINVAL),
       {f},
       ""},
      {"on a read-only file system (EROFS)",
       failing("fdatasync", 1, EROFS),
       {f},
       ""},
      {"the drop fails",
       failing("posix_fadvise", 1, EBADF),
       {f},
       about + "could not empty the page cache: Bad file descriptor\n"},
      {"the kernel won't tell",
       failing("cachestat", 1, EPERM),
       {f},
       about + "could not check that the page cache was emptied\n"},
  };
  for (const auto& c : cases) {
    Plan p = c.plan;
    p.environment = {{"PELMORA_COLD", "1"}};
    Outcome r = run(c.names, p);
    std::string lines;
    for (size_t i = 0; i < c.names.size(); ++i) lines += line;
    EXPECT_EQ(timeless(r.out), lines) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    // A write-back that fails leaves the drop unasked.
    const bool asked = c.plan.call != "fdatasync" || c.err.empty();
    EXPECT_EQ(r.made["posix_fadvise"],
              asked ? static_cast<int>(c.names.size()) : 0)
        << c.what;
  }
  // A file the user may read but not write: dropped, and not checked.
  if (geteuid() == 0) {
    for (const char* cachestat : {"", "1"}) {
      Plan p;
      p.as_nobody = true;
      p.environment = {{"PELMORA_COLD", "1"}};
      if (*cachestat == '\0')
        p.environment.push_back({"PELMORA_NO_CACHESTAT", "1"});
      Outcome r = run({f}, p);
      EXPECT_EQ(timeless(r.out), line);
      EXPECT_EQ(r.err,
                about + "could not check that the page cache was emptied\n");
    }
  }
}

// Read around the page cache, a file is neither dropped (PELMORA_COLD is
// ignored) nor asked about, on a terminal either; the note after its line
// says where else the data may live, and a file system that refuses such an
// open or read is named, in words or by its magic.
TEST_F(Layer, DirectReadsSayWhereTheDataLives) {
  const std::string f = file("f", 100000);
  {
    const int fd = open(f.c_str(), O_RDONLY | O_DIRECT);
    if (fd < 0) GTEST_SKIP() << "the scratch folder refuses O_DIRECT";
    close(fd);
  }
  const std::string line = f + "  100000  T - read OK\n";
  const std::string about = "pelmora: " + f + ": ";
  const std::string advice =
      " around the page cache: read it without PELMORA_DIRECT\n";
  const auto on = [](long type, Plan p = {}) {
    p.fs_type = type;
    return p;
  };
  Plan terminal = on(0xEF53);
  terminal.terminal = true;
  const struct {
    const char* what;
    Plan plan;
    std::string out;  // timeless
    std::string err;
  } cases[] = {
      {"ext4: nothing said", on(0xEF53), line, ""},
      {"on a terminal, a file in the page cache: nothing said", terminal, line,
       ""},
      {"NFS: its server", on(0x6969), line,
       about + "its file system (NFS) has a server, which may still hold the "
               "file in its memory: this direct read can't be vouched for\n"},
      {"tmpfs: memory's", on(0x01021994), line,
       about + "its file system (tmpfs) keeps its files in memory: this is "
               "memory speed, not a disk's\n"},
      {"ramfs: memory's", on(0x858458F6), line,
       about + "its file system (ramfs) keeps its files in memory: this is "
               "memory speed, not a disk's\n"},
      {"the open refused, by a type with a name",
       on(0x01021994, failing("open", 1, EINVAL)), f + NOT_OPENED,
       about + "its file system (tmpfs) refuses to open it" + advice},
      {"the open refused, by a type without one",
       on(0x12345678, failing("open", 1, EINVAL)), f + NOT_OPENED,
       about + "its file system (0x12345678) refuses to open it" + advice},
      {"the second read refused", on(0x58465342, failing("read", 2, EINVAL)),
       f + "  100000" + NO_READ,
       about + "its file system (xfs) refuses to read it" + advice},
      {"another failure of the open, as ever",
       on(0x58465342, failing("open", 1, EACCES)), f + NOT_OPENED,
       about + "Permission denied\n"},
  };
  for (const auto& c : cases) {
    Plan p = c.plan;
    p.environment = {{"PELMORA_DIRECT", "1"}, {"PELMORA_COLD", "1"}};
    Outcome r = run({f}, p);
    EXPECT_EQ(timeless(r.out), c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.out == line ? 0 : 20) << c.what;
    EXPECT_EQ(r.held, std::vector<std::string>()) << c.what;
    EXPECT_EQ(r.made["fdatasync"] + r.made["posix_fadvise"], 0) << c.what;
    EXPECT_EQ(r.made["cachestat"] + r.made["mincore"], 0) << c.what;
    // As a device whose logical block is larger than a page needs.
    if (r.made["read"] > 0) {
      EXPECT_GE(r.read_alignment, 65536) << c.what;
    }
  }
  // Nor is a direct read counted as a cold one in a run's summary.
  Plan several = on(0x6969);
  several.terminal = true;
  several.environment = {
      {"PELMORA_DIRECT", "1"}, {"PELMORA_COLD", "1"}, {"TERM", "dumb"}};
  Outcome r = run({f, f}, several);
  EXPECT_EQ(e2e::unwrapped(r.err).find("read cold"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("pelmora: 2 files read, "), std::string::npos) << r.err;
  // With a record, the page cache is asked for its share, and still no
  // note is said of a direct read on a terminal, nor is it summed up as
  // cached.
  const std::string record = path("record");
  for (const auto& names :
       {std::vector<std::string>{f}, std::vector<std::string>{f, f}}) {
    Plan recorded = terminal;
    recorded.cached = 1000;  // more pages than the file has: all of it
    recorded.environment = {{"PELMORA_DIRECT", "1"},
                            {"PELMORA_JSON", record.c_str()},
                            {"TERM", "dumb"}};
    r = run(names, recorded);
    EXPECT_EQ(r.made["cachestat"], static_cast<int>(names.size()));
    EXPECT_EQ(e2e::unwrapped(r.err).find("page cache"), std::string::npos)
        << r.err;
    EXPECT_NE(contents(open(record.c_str(), O_RDONLY))
                  .find("\"cold\":false,\"direct\":true,\"fs_type\":"
                        "\"ext2/3/4\",\"served\":false,\"cached\":1.000000"),
              std::string::npos);
  }
  // Without PELMORA_DIRECT, an open refused with EINVAL says only that.
  r = run({f}, on(0x01021994, failing("open", 1, EINVAL)));
  EXPECT_EQ(r.err, about + "Invalid argument\n");
  EXPECT_EQ(r.made["statfs"], 0);
}

// The page cache's answer for the open file `fd`, by mincore(2) alone,
// and how many mincore calls it took.
struct Asked {
  int percent;
  int calls;
};
int mincore_calls = 0;
int counted_mincore(void* start, size_t length, unsigned char* vector) {
  ++mincore_calls;
  return real_system.mincore(start, length, vector);
}
Asked ask_by_mincore(int fd, platform::QUAD size) {
  sys = real_system;
  sys.mincore = counted_mincore;
  mincore_calls = 0;
  platform::posix::cache::without_cachestat(true);
  platform::posix::cache::Held held;
  const int percent = platform::posix::cache::ask(fd, size, held)
                          ? static_cast<int>(held.pages * 100 / held.asked)
                          : -1;
  platform::posix::cache::without_cachestat(false);
  sys = real_system;
  return {percent, mincore_calls};
}

// However large the file, the question takes a fixed number of mincore
// calls: here of an 8 TiB sparse file, of which nothing is cached.
TEST_F(Layer, TheCacheQuestionIsBounded) {
  const std::string p = path("sparse");
  const platform::QUAD size = 8LL << 40;
  int fd = open(p.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  if (ftruncate(fd, size) != 0) {
    close(fd);
    GTEST_SKIP() << "this file system takes no sparse file of 8 TiB";
  }
  Asked asked = ask_by_mincore(fd, size);
  close(fd);
  EXPECT_EQ(asked.percent, 0);
  EXPECT_EQ(asked.calls, 512);
}

// Half of a file cached in one block, and in stripes of the period of the
// windows' stretches and of half of it: the sampled answer comes within 10
// points of the whole file's.
TEST_F(Layer, TheCacheQuestionComesNearTheWholeFilesAnswer) {
  const platform::QUAD size = 128LL << 20, stretch = size / 512;
  const std::string p = file("big", static_cast<size_t>(size));
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<char> chunk(static_cast<size_t>(stretch));
  const struct {
    const char* what;
    std::function<bool(platform::QUAD)> cached;  // which stretch-halves
  } cases[] = {
      {"the first half", [&](platform::QUAD at) { return at < size / 2; }},
      {"stripes of a stretch",
       [&](platform::QUAD at) { return at / stretch % 2 == 0; }},
      {"stripes of half a stretch",
       [&](platform::QUAD at) { return at / (stretch / 2) % 2 == 1; }},
  };
  for (const auto& c : cases) {
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    // No read-ahead: only what is read is cached.
    posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    for (platform::QUAD at = 0; at < size; at += stretch / 2)
      if (c.cached(at) && pread(fd, chunk.data(), chunk.size() / 2, at) < 0)
        FAIL() << "can't read " << p;
    // The whole file's answer, by fincore(1) where it is installed.
    std::string whole;
    // In the C locale, whose words and numbers this reads.
    if (FILE* f =
            popen(("env -u LANGUAGE LC_ALL=C fincore --bytes --noheadings "
                   "--output RES " +
                   p + " 2>/dev/null")
                      .c_str(),
                  "r")) {
      char line[64] = {};
      if (fgets(line, sizeof line, f) != nullptr) whole = line;
      pclose(f);
    }
    if (whole.empty()) {
      close(fd);
      GTEST_SKIP() << "no fincore (util-linux) to compare with";
    }
    const double percent = std::stod(whole) * 100.0 / static_cast<double>(size);
    if (percent > 90 || percent < 10) {
      close(fd);
      GTEST_SKIP() << "this file system keeps the page cache as it likes ("
                   << percent << "% where 50% was left)";
    }
    Asked asked = ask_by_mincore(fd, size);
    EXPECT_NEAR(asked.percent, percent, 10) << c.what;
    EXPECT_EQ(asked.calls, 512) << c.what;
  }
  close(fd);
}

// A break while the page cache is asked abandons the question, and the run
// ends as after a break in the chunk loop.
TEST_F(Layer, ABreakAbandonsTheCacheQuestion) {
  const std::string p = path("sparse");
  int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const bool sized = ftruncate(fd, 1LL << 40) == 0;
  close(fd);
  if (!sized) GTEST_SKIP() << "this file system takes no sparse file of 1 TiB";
  Plan p2;
  p2.terminal = true;
  p2.environment = {{"PELMORA_NO_CACHESTAT", "1"}};
  p2.before = [](const std::string& call, int n) {
    if (call == "mincore" && n == 5) kill(getpid(), SIGINT);
  };
  Outcome r = run({p}, p2);
  EXPECT_EQ(r.out, p + "  1099511627776 Error: User Break\n\n");
  EXPECT_EQ(r.status, 20);
  EXPECT_EQ(r.made["mincore"], 5);
  EXPECT_EQ(r.made["read"], 1);
  EXPECT_EQ(r.held, std::vector<std::string>());
}

// Where the kernel can't tell, for a file the user may read but not write,
// nothing is said of the page cache: cachestat(2) refuses, and mincore(2)
// would say that every page was cached.
TEST_F(Layer, WhereTheKernelCantTellNothingIsSaid) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run as another user";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const std::string cold = file("cold", 1 << 20), warm = file("warm", 1 << 20),
                    shared = file("shared", 1 << 20);
  ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
  for (const std::string& f : {cold, warm, shared}) {
    int fd = open(f.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (f != cold) {
      std::vector<char> all(1 << 20);
      if (read(fd, all.data(), all.size()) < 0) FAIL() << f;
    }
    close(fd);
  }
  const std::string note =
      ": 100% of it was in the page cache before the read: this is memory "
      "speed, not the disk's; PELMORA_COLD=1 reads it from the disk (see "
      "COLD READS in pelmora(1))\n";
  // Read back, and held there whatever else the machine does meanwhile.
  const e2e::Cached warm_held(warm), shared_held(shared);
  ASSERT_TRUE(warm_held.resident() && shared_held.resident());
  const struct {
    std::string file;
    bool cachestat;
    std::string err;
  } cases[] = {
      {cold, false, ""},
      {warm, false, ""},
      {warm, true, ""},
      // One the user may write is told of.
      {shared, false, "pelmora: " + shared + note},
  };
  for (const auto& c : cases) {
    Plan p;
    p.terminal = true;
    p.as_nobody = true;
    if (!c.cachestat) p.environment = {{"PELMORA_NO_CACHESTAT", "1"}};
    Outcome r = run({c.file}, p);
    const std::string what = c.file + (c.cachestat ? ", cachestat" : "");
    ASSERT_EQ(r.status, 0) << what << ": " << r.out << r.err;
    EXPECT_EQ(e2e::unwrapped(r.err), c.err) << what;
    EXPECT_LE(e2e::widest(r.err), 79u) << r.err;
  }
}

// Whichever call fails, each in turn, the run ends cleanly: status 20 and
// one error line after the lines of the files before it, with a reason on
// standard error, or, where the failure costs nothing, the clean run's
// output; and nothing is held at its end. Swept over every call that a
// clean run makes, on the command line and at the prompt, on a terminal
// and off one, with the page cache asked either way.
TEST_F(Layer, EveryCallFailingInTurnEndsTheRunCleanly) {
  const std::string a = file("a", 150000), b = file("b", 0),
                    c = file("c", 65536);
  const std::pair<const char*, const char*> no_cachestat = {
      "PELMORA_NO_CACHESTAT", "1"};
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;  // typed at the prompt
    bool terminal;
    std::vector<std::pair<const char*, const char*>> environment;
  } scenarios[] = {
      {"names", {a, b, c}, "", false, {}},
      {"at the prompt", {"?"}, "NAMES=\"" + a + "\" " + b + "\n", false, {}},
      {"on a terminal", {a, b, c}, "", true, {}},
      {"on a terminal, without cachestat", {a, c}, "", true, {no_cachestat}},
      {"on a terminal, a name twice", {a, b, a}, "", true, {}},
  };
  int swept = 0;
  for (const auto& s : scenarios) {
    Plan clean_plan;
    clean_plan.terminal = s.terminal;
    clean_plan.environment = s.environment;
    const Outcome clean = run(s.args, clean_plan, s.input);
    ASSERT_EQ(clean.status, 0) << s.what << ": " << clean.err;
    for (const auto& [call, count] : clean.made) {
      for (int n = 1; n <= count; ++n) {
        Plan p = failing(call.c_str(), n, ENOTRECOVERABLE);
        p.terminal = s.terminal;
        p.environment = s.environment;
        Outcome r = run(s.args, p, s.input);
        const std::string where =
            std::string(s.what) + ", " + call + " #" + std::to_string(n);
        ++swept;
        EXPECT_EQ(r.held, std::vector<std::string>()) << where;
        const std::string out = timeless(r.out);
        if (r.status == 0) {
          EXPECT_EQ(out, timeless(clean.out)) << where;
          continue;
        }
        ASSERT_EQ(r.status, 20) << where << "\n" << r.out << r.err;
        // The lines before the failing one are the clean run's; that line
        // is the start of its clean line and one error.
        const size_t error = out.find("Error: ");
        // Standard output's own write or close fails too late for a line.
        const bool lost = call == "write" || (call == "close" && n == count);
        if (!lost) {
          ASSERT_NE(error, std::string::npos) << where << ": " << out;
          EXPECT_EQ(out.find("Error: ", error + 1), std::string::npos) << where;
          EXPECT_EQ(timeless(clean.out).compare(0, error, out, 0, error), 0)
              << where << ": " << out;
        }
        // The reason comes last, in the system's words.
        const size_t last = r.err.rfind('\n', r.err.size() - 2);
        const std::string reason =
            r.err.substr(last == std::string::npos ? 0 : last + 1);
        EXPECT_EQ(reason.rfind("pelmora: ", 0), 0u) << where << ": " << r.err;
        EXPECT_EQ(r.err.back(), '\n') << where;
      }
    }
  }
  EXPECT_GT(swept, 80) << "the sweep reached few calls";
}

// A break puts back the default action of the signals whose handler is the
// command's, so that a second one ends it at once; one that the parent left
// ignored (nohup) stays ignored, so that a later hang-up can't end it.
TEST_F(Layer, ABreakLeavesTheSignalsTheParentIgnoredIgnored) {
  const std::string p = file("f", 100000);
  Plan stopping;
  stopping.ignored = {SIGHUP};
  stopping.before = [](const std::string& call, int count) {
    if (call == "read" && count == 1) kill(getpid(), SIGTERM);
    if (call != "close" || count != 1) return;
    struct sigaction hup {
    }, term{};
    sigaction(SIGHUP, nullptr, &hup);
    sigaction(SIGTERM, nullptr, &term);
    const std::string seen =
        std::string("SIGHUP ") +
        (hup.sa_handler == SIG_IGN ? "ignored" : "not ignored") + ", SIGTERM " +
        (term.sa_handler == SIG_DFL ? "default" : "caught") + "\n";
    if (write(STDERR_FILENO, seen.data(), seen.size()) < 0) std::abort();
  };
  Outcome r = run({p}, stopping);
  EXPECT_EQ(r.out, p + "  100000 Error: User Break\n\n");
  EXPECT_EQ(r.err.rfind("SIGHUP ignored, SIGTERM default\n", 0), 0u) << r.err;
}

// Standard output through a pipe to the terminal that standard error is:
// what is said of the files is written after their lines have been, so
// that it stands below them there: a run of one name's note after its
// line, a run of several names' summary after all of theirs.
TEST_F(Layer, WhatIsSaidFollowsTheLines) {
  const std::string p = file("f", 100000), q = file("g", 100000);
  Plan terminal;
  terminal.terminal = true;
  const e2e::Cached held_p(p), held_q(q);
  ASSERT_TRUE(held_p.resident() && held_q.resident());
  Outcome r = run({p}, terminal);
  ASSERT_NE(r.err.find("100% of it was in the"), std::string::npos) << r.err;
  // Standard output in one block, then the note in one write.
  EXPECT_EQ(r.writes, "12");
  r = run({p, q}, terminal);
  ASSERT_NE(r.err.find("pelmora: 2 files read, "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("100% of it was in the"), std::string::npos) << r.err;
  // Both lines in one block, then the summary in one write.
  EXPECT_EQ(r.writes, "12");
}

// The clock from 1000 s on, `ms` after it given the reads made so far.
std::function<struct timespec(int)> clock_of(
    const std::function<long(int)>& ms) {
  return [ms](int reads) {
    const long at = ms(reads);
    return timespec{1000 + at / 1000, at % 1000 * 1000000};
  };
}

// 0.1 s a read.
long steady(int reads) { return 100L * reads; }

// Where standard output's line stands unfinished on the terminal that the
// status is written to, and no progress is drawn there, the status starts a
// row of its own, and the line's text so far is written again after it, so
// that the line goes on whole: only the line being written, none that was
// finished before it.
TEST_F(Layer, TheStatusDoesNotSplitALine) {
  file("f", 100000);
  file("g", 100000);
  const struct {
    const char* what;
    std::vector<std::string> names;
    int asked_at;        // the read before which the status is asked for
    std::string said;    // standard error from its start
    std::string output;  // standard output, timeless
  } cases[] = {
      {"the first file's line",
       {"f"},
       1,
       "\npelmora: f: 64.0 KiB of 97.7 KiB, 65%, 640.0 KiB/s, 0:00 elapsed, "
       "0:00 left\nf  100000 ",
       "f  100000  T - read OK\n"},
      // The first file is read whole in reads 1 and 2.
      {"the second file's, the first's finished",
       {"f", "g"},
       3,
       "\npelmora: g: 64.0 KiB of 97.7 KiB, 65%, 640.0 KiB/s, 0:00 elapsed, "
       "0:00 left\ng  100000 ",
       "f  100000  T - read OK\ng  100000  T - read OK\n"},
  };
  for (const auto& c : cases) {
    Plan asked;
    asked.folder = dir_;
    asked.terminal = asked.output_terminal = true;
    asked.environment = {{"TERM", "dumb"}};
    asked.clock = clock_of(steady);
    asked.cached = 0;  // no cache note
    const int at = c.asked_at;
    asked.before = [at](const std::string& call, int count) {
      if (call == "read" && count == at) kill(getpid(), SIGUSR1);
    };
    Outcome r = run(c.names, asked);
    EXPECT_EQ(r.err.substr(0, c.said.size()), c.said) << c.what;
    EXPECT_EQ(timeless(r.out), c.output) << c.what;
  }
}

// The progress as it is drawn on a row of its own, and the first time on
// the row below the file's line.
std::string own_row(const std::string& text) {
  return "\r" + text + "\033[K\r";
}
std::string below_line(const std::string& text) {
  return "\v\r" + text + "\033[K";
}

// What the progress and the status say at read 10 of a file of 96 chunks
// at 0.1 s a read.
const std::string AT_READ_10 =
    "640.0 KiB of 6.0 MiB, 10%, 640.0 KiB/s, 0:01 elapsed, 0:09 left";

// The status on request and the progress, at a set clock, held to their
// text: the rate is a smoothed recent one, each stretch since the last look
// weighed by its length against 3 s of what came before, the time left is
// the bytes left at that same rate, durations are rounded to the nearest
// second, and sizes go up a unit at 1024. The progress is first drawn a
// second after the file's first stamp.
TEST_F(Layer, TheStatusAndTheProgressAtASetClock) {
  constexpr long CHUNK = 64 << 10;
  const struct {
    const char* what;
    long size;
    std::function<long(int)> ms;    // the clock, from the first stamp
    std::vector<int> asks;          // after which reads the status is asked for
    std::vector<std::string> said;  // each status, after "f: "
    bool drawn;  // the progress's first rows are these, drawn at those reads
  } cases[] = {
      {"a steady rate; drawn at read 10, a second in; 8.6 s left, rounded up",
       96 * CHUNK,
       steady,
       {10},
       {AT_READ_10},
       true},
      {"redrawn a quarter second later at the soonest: at read 13",
       96 * CHUNK,
       steady,
       {10, 13},
       {AT_READ_10,
        "832.0 KiB of 6.0 MiB, 13%, 640.0 KiB/s, 0:01 elapsed, 0:08 left"},
       true},
      {"slower from then on: a stretch of 0.5 s weighs 0.5 against 3.5; 1.5 s "
       "elapsed, rounded up",
       96 * CHUNK,
       [](int reads) {
         return reads <= 10 ? 100L * reads : 500L * reads - 4000;
       },
       {10, 11},
       {AT_READ_10,
        "704.0 KiB of 6.0 MiB, 11%, 566.9 KiB/s, 0:02 elapsed, 0:10 left"},
       true},
      {"faster later: the rate weighs the new stretch 4.5 s against 3 s",
       96 * CHUNK,
       [](int reads) {
         return reads <= 50 ? 100L * reads : 2500 + 50L * reads;
       },
       {10, 60},
       {AT_READ_10,
        "3.8 MiB of 6.0 MiB, 62%, 682.7 KiB/s, 0:06 elapsed, 0:03 left"},
       false},
      {"no time since the first stamp: no rate, and the time left unknown",
       2 * CHUNK,
       [](int) { return 0L; },
       {1},
       {"64.0 KiB of 128.0 KiB, 50%, 0 B/s, 0:00 elapsed, unknown left"},
       false},
      {"asked again at the same clock: the rate stays as it was",
       96 * CHUNK,
       [](int reads) { return 100L * std::min(reads, 10); },
       {10, 11},
       {AT_READ_10,
        "704.0 KiB of 6.0 MiB, 11%, 640.0 KiB/s, 0:01 elapsed, 0:09 left"},
       false},
      {"an hour to the second",
       2 * CHUNK,
       [](int reads) { return 3600000L * reads; },
       {1},
       {"64.0 KiB of 128.0 KiB, 50%, 18 B/s, 1:00:00 elapsed, 1:00:00 left"},
       true},
      {"1 KiB",
       1024,
       [](int reads) { return 2000L * reads; },
       {1},
       {"1.0 KiB of 1.0 KiB, 100%, 512 B/s, 0:02 elapsed, 0:00 left"},
       true},
      {"a byte less, read in exactly a second",
       1023,
       [](int reads) { return 1000L * reads; },
       {1},
       {"1023 B of 1023 B, 100%, 1023 B/s, 0:01 elapsed, 0:00 left"},
       true},
  };
  for (const auto& c : cases) {
    file("f", static_cast<size_t>(c.size));
    Plan asked;
    asked.folder = dir_;
    asked.clock = clock_of(c.ms);
    const std::vector<int> asks = c.asks;
    asked.before = [asks](const std::string& call, int count) {
      for (int after : asks)
        if (call == "read" && count == after) kill(getpid(), SIGUSR1);
    };
    Outcome r = run({"f"}, asked);
    std::string said, drawn;
    for (const auto& text : c.said) {
      said += "pelmora: f: " + text + "\n";
      drawn += own_row("f: " + text);
    }
    EXPECT_EQ(r.err, said) << c.what;
    if (!c.drawn) continue;
    Plan watched;
    watched.folder = dir_;
    watched.clock = asked.clock;
    watched.terminal = watched.foreground = true;
    watched.environment = {{"TERM", "xterm"}};
    r = run({"f"}, watched);
    EXPECT_EQ(r.err.substr(0, drawn.size()), drawn) << c.what;
  }
}

// A break says how far the reads came, at a set clock held to its text: the
// bytes delivered of the size, and the rate over the time since the first
// stamp, from the bytes delivered.
TEST_F(Layer, TheBreakSaysHowFarTheReadsCameAtASetClock) {
  file("f", 96 << 16);
  const struct {
    const char* what;
    std::function<long(int)> ms;  // the clock, from the first stamp
    int at;                       // the read during which it comes
    std::string said;             // after "interrupted after "
  } cases[] = {
      {"a steady rate, a second in", steady, 10,
       "640.0 KiB of 6.0 MiB (10%) in 0:01, 640.0 KiB/s"},
      {"slower after a second: the rate over the whole time",
       [](int reads) {
         return reads <= 10 ? 100L * reads : 500L * reads - 4000;
       },
       20, "1.2 MiB of 6.0 MiB (20%) in 0:06, 213.3 KiB/s"},
      {"no time since the first stamp: no rate", [](int) { return 0L; }, 1,
       "64.0 KiB of 6.0 MiB (1%) in 0:00, 0 B/s"},
  };
  for (const auto& c : cases) {
    Plan broken;
    broken.folder = dir_;
    broken.clock = clock_of(c.ms);
    const int at = c.at;
    broken.before = [at](const std::string& call, int count) {
      if (call == "read" && count == at) kill(getpid(), SIGINT);
    };
    Outcome r = run({"f"}, broken);
    EXPECT_EQ(r.out, "f  6291456 Error: User Break\n\n") << c.what;
    EXPECT_EQ(r.err, "pelmora: f: interrupted after " + c.said + "\n")
        << c.what;
    EXPECT_EQ(r.status, 20) << c.what;
    EXPECT_EQ(r.made["read"], at) << c.what;
  }
}

// Asked for between files, the status says how many the run has opened.
// Here it is asked as a file of none is opened, which has no read to
// answer it at: its close does.
TEST_F(Layer, BetweenFilesTheStatusSaysHowManyWereOpened) {
  const std::string e = file("empty", 0);
  for (int at : {1, 3}) {
    Plan asked;
    asked.before = [at](const std::string& call, int count) {
      if (call == "open" && count == at) kill(getpid(), SIGUSR1);
    };
    Outcome r = run({e, e, e}, asked);
    EXPECT_EQ(r.err, "pelmora: between files, " + std::to_string(at) +
                         " opened so far\n")
        << "asked at the open of file " << at;
    EXPECT_EQ(r.status, 0);
  }
}

// Where the progress is drawn, and how much of it: only on a terminal that
// can move its cursor; on its own row, with the name, unless standard
// output's line stands on that very terminal; cut to one column less than
// the terminal's width, 80 where that is unknown, counting each character
// as the terminal's locale measures it, and each byte it can't as 2.
TEST_F(Layer, TheProgressOnEachTerminal) {
  const std::string fifteen(15, 'x');  // with ": " and the status, 80 columns
  std::string e_acute, wide;
  for (int i = 0; i < 15; ++i) e_acute += "\xc3\xa9";
  for (int i = 0; i < 7; ++i) wide += "\xe5\x90\x8d";
  const struct {
    const char* what;
    std::string name;
    std::vector<std::pair<const char*, const char*>> environment;
    std::string drawn;  // what it starts standard error with; "": none
    int columns = -1;
    bool output_terminal = false;
    bool two_terminals = false;
  } cases[] = {
      {"no TERM", "f", {{"TERM", nullptr}}, ""},
      {"an empty TERM", "f", {{"TERM", ""}}, ""},
      {"TERM=dumb", "f", {{"TERM", "dumb"}}, ""},
      {"a row of its own",
       "f",
       {{"TERM", "xterm"}},
       own_row("f: " + AT_READ_10)},
      {"a tab in the name, quoted",
       "a\tb",
       {{"TERM", "xterm"}},
       own_row("'a'$'\\t''b': " + AT_READ_10)},
      {"80 columns where the width can't be asked: 80 cut to 79",
       fifteen,
       {{"TERM", "xterm"}},
       own_row(fifteen + ": " + AT_READ_10.substr(0, 62))},
      {"a terminal that says 0 columns is taken as 80",
       fifteen,
       {{"TERM", "xterm"}},
       own_row(fifteen + ": " + AT_READ_10.substr(0, 62)),
       0},
      {"40 columns: cut to 39",
       "f",
       {{"TERM", "xterm"}},
       own_row("f: " + AT_READ_10.substr(0, 36)),
       40},
      {"an accented letter is a column in C.UTF-8",
       e_acute,
       {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}},
       own_row(e_acute + ": " + AT_READ_10.substr(0, 62))},
      {"and four in the C locale, which can't measure its two bytes",
       e_acute,
       {{"TERM", "xterm"}, {"LC_ALL", "C"}},
       own_row(e_acute + ": " + AT_READ_10.substr(0, 17))},
      {"a wide character is two columns",
       wide + "x",
       {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}},
       own_row(wide + "x: " + AT_READ_10.substr(0, 62))},
      {"standard output on the same terminal: below its line, no name",
       "f",
       {{"TERM", "xterm"}},
       below_line(AT_READ_10),
       -1,
       true},
      {"standard output on another terminal: a row of its own",
       "f",
       {{"TERM", "xterm"}},
       own_row("f: " + AT_READ_10),
       -1,
       true,
       true},
  };
  const bool utf8 = e2e::loads_utf8();
  for (const auto& c : cases) {
    // Rows of a UTF-8 locale, where one can be loaded.
    bool in_utf8 = false;
    for (const auto& [name, value] : c.environment)
      in_utf8 =
          in_utf8 || (value != nullptr && std::string(value) == "C.UTF-8");
    if (in_utf8 && !utf8) continue;
    file(c.name, 96 << 16);
    Plan p;
    p.folder = dir_;
    p.terminal = p.foreground = true;
    p.environment = c.environment;
    p.columns = c.columns;
    p.output_terminal = c.output_terminal;
    p.two_terminals = c.two_terminals;
    p.clock = clock_of(steady);
    p.cached = 0;  // no cache note
    Outcome r = run({c.name}, p);
    if (c.drawn.empty())
      EXPECT_EQ(r.err, "") << c.what;
    else
      EXPECT_EQ(r.err.substr(0, c.drawn.size()), c.drawn) << c.what;
    EXPECT_EQ(timeless(r.out), c.name + "  6291456  T - read OK\n") << c.what;
    unlink(path(c.name).c_str());
  }
}

// The cache note at its edges: after a file read whole of which more than
// half was in the page cache, in whole pages, a page begun counted as one;
// after a cold read, any page that stayed shows as at least 1%. None after
// a file that shrank or grew: that was no read of it whole.
TEST_F(Layer, TheCacheNoteAtItsEdges) {
  const long page = sysconf(_SC_PAGESIZE);
  const auto warm = [](const char* percent) {
    return std::string(percent) +
           " of it was in the page cache before the read: this is memory "
           "speed, not the disk's; PELMORA_COLD=1 reads it from the disk (see "
           "COLD READS in pelmora(1))";
  };
  const std::string grew =
                        "grew while being read: 50000 bytes when opened, 65536 "
                        "read by then",
                    shrank =
                        "shrank while being read: 200000 bytes when opened, "
                        "ended after 100000";
  const struct {
    const char* what;
    long size;
    long said;         // the size fstat says of it; 0: its own
    bool cold;         // PELMORA_COLD=1
    long long cached;  // the pages cachestat says are cached
    std::string note;  // after "pelmora: f: "; "": none
  } cases[] = {
      {"half of it", 8 * page, 0, false, 4, ""},
      {"a page more than half", 8 * page, 0, false, 5, warm("62%")},
      {"less than a page, cached", 100, 0, false, 1, warm("100%")},
      {"cold, nothing stayed", 128 * page, 0, true, 0, ""},
      {"cold, a page in 128 stayed", 128 * page, 0, true, 1,
       "1% stayed in the page cache (mapped by a process, or kept by the file "
       "system)"},
      {"grew, cached", 100000, 50000, false, 13, grew},
      {"grew, cold, all of it stayed", 100000, 50000, true, 13, grew},
      {"shrank, cached", 100000, 200000, false, 49, shrank},
      {"shrank, cold, all of it stayed", 100000, 200000, true, 49, shrank},
  };
  for (const auto& c : cases) {
    file("f", static_cast<size_t>(c.size));
    Plan p;
    if (c.said != 0) {
      const long said = c.said;
      p.disguise = [said](struct stat& info) { info.st_size = said; };
    }
    p.folder = dir_;
    p.terminal = true;
    p.cached = c.cached;
    if (c.cold) p.environment = {{"PELMORA_COLD", "1"}};
    Outcome r = run({"f"}, p);
    EXPECT_EQ(e2e::unwrapped(r.err),
              c.note.empty() ? "" : "pelmora: f: " + c.note + "\n")
        << c.what;
    EXPECT_EQ(r.status, c.said == 0 ? 0 : 20) << c.what;
  }
}

// On a terminal the notes and the summary are wrapped at blanks to its
// width less one, at most 80 columns, held here row by row at each width:
// a note after a name with blanks, which are no place to break, so that
// the name goes whole to a row of its own where it fits one; a cold note
// after a name wider than a row, broken at each row's end; and a summary.
TEST_F(Layer, NotesAndTheSummaryWrapToTheTerminal) {
  const std::string name = "notes on the trip to the coast",
                    wide =
                        "a name wider than a row of a narrow terminal, with "
                        "blanks in it";
  for (const std::string& f : {name, wide, std::string("a"), std::string("b")})
    file(f, 10 << 16);
  const struct {
    int columns;
    std::string note, cold, summary;  // their rows
  } cases[] = {
      // "NAME:" fits a row but not the rest of the first: it goes whole to
      // the next; the wide name is cut at each row's end.
      {40,
       "pelmora:\n"
       "notes on the trip to the coast: 100% of\n"
       "it was in the page cache before the\n"
       "read: this is memory speed, not the\n"
       "disk's; PELMORA_COLD=1 reads it from\n"
       "the disk (see COLD READS in pelmora(1))\n",
       "pelmora: a name wider than a row of a n\n"
       "arrow terminal, with blanks in it: 1%\n"
       "stayed in the page cache (mapped by a\n"
       "process, or kept by the file system)\n",
       "pelmora: 2 files read, 1.2 MiB in 2.000\n"
       "s, 640.0 KiB/s; 2 of them (100% of the\n"
       "bytes) were mostly in the page cache\n"
       "before the read: this is memory speed,\n"
       "not the disk's; PELMORA_COLD=1 reads\n"
       "them from the disk (see COLD READS in\n"
       "pelmora(1))\n"},
      // The name fits after "pelmora: ".
      {50,
       "pelmora: notes on the trip to the coast: 100% of\n"
       "it was in the page cache before the read: this is\n"
       "memory speed, not the disk's; PELMORA_COLD=1\n"
       "reads it from the disk (see COLD READS in\n"
       "pelmora(1))\n",
       "pelmora: a name wider than a row of a narrow term\n"
       "inal, with blanks in it: 1% stayed in the page\n"
       "cache (mapped by a process, or kept by the file\n"
       "system)\n",
       "pelmora: 2 files read, 1.2 MiB in 2.000 s, 640.0\n"
       "KiB/s; 2 of them (100% of the bytes) were mostly\n"
       "in the page cache before the read: this is memory\n"
       "speed, not the disk's; PELMORA_COLD=1 reads them\n"
       "from the disk (see COLD READS in pelmora(1))\n"},
      // The wide name cut where one of its own blanks falls, kept.
      {60,
       "pelmora: notes on the trip to the coast: 100% of it was in\n"
       "the page cache before the read: this is memory speed, not\n"
       "the disk's; PELMORA_COLD=1 reads it from the disk (see COLD\n"
       "READS in pelmora(1))\n",
       "pelmora: a name wider than a row of a narrow terminal, with\n"
       " blanks in it: 1% stayed in the page cache (mapped by a\n"
       "process, or kept by the file system)\n",
       "pelmora: 2 files read, 1.2 MiB in 2.000 s, 640.0 KiB/s; 2\n"
       "of them (100% of the bytes) were mostly in the page cache\n"
       "before the read: this is memory speed, not the disk's;\n"
       "PELMORA_COLD=1 reads them from the disk (see COLD READS in\n"
       "pelmora(1))\n"},
      // 79 columns.
      {80,
       "pelmora: notes on the trip to the coast: 100% of it was in the page "
       "cache\n"
       "before the read: this is memory speed, not the disk's; PELMORA_COLD=1 "
       "reads it\n"
       "from the disk (see COLD READS in pelmora(1))\n",
       "pelmora: a name wider than a row of a narrow terminal, with blanks in "
       "it: 1%\n"
       "stayed in the page cache (mapped by a process, or kept by the file "
       "system)\n",
       "pelmora: 2 files read, 1.2 MiB in 2.000 s, 640.0 KiB/s; 2 of them "
       "(100% of the\n"
       "bytes) were mostly in the page cache before the read: this is memory "
       "speed, not\n"
       "the disk's; PELMORA_COLD=1 reads them from the disk (see COLD READS "
       "in\n"
       "pelmora(1))\n"},
      // 80 columns at most, however wide the terminal.
      {100,
       "pelmora: notes on the trip to the coast: 100% of it was in the page "
       "cache before\n"
       "the read: this is memory speed, not the disk's; PELMORA_COLD=1 reads "
       "it from the\n"
       "disk (see COLD READS in pelmora(1))\n",
       "pelmora: a name wider than a row of a narrow terminal, with blanks in "
       "it: 1%\n"
       "stayed in the page cache (mapped by a process, or kept by the file "
       "system)\n",
       "pelmora: 2 files read, 1.2 MiB in 2.000 s, 640.0 KiB/s; 2 of them "
       "(100% of the\n"
       "bytes) were mostly in the page cache before the read: this is memory "
       "speed, not\n"
       "the disk's; PELMORA_COLD=1 reads them from the disk (see COLD READS "
       "in\n"
       "pelmora(1))\n"},
  };
  for (const auto& c : cases) {
    Plan p;
    p.folder = dir_;
    p.terminal = true;
    p.environment = {{"TERM", "dumb"}};
    p.columns = c.columns;
    p.clock = clock_of(steady);
    p.cached = 160;  // all of each file
    const Outcome note = run({name}, p), summary = run({"a", "b"}, p);
    p.cached = 1;
    p.environment.push_back({"PELMORA_COLD", "1"});
    const Outcome cold = run({wide}, p);
    EXPECT_EQ(note.err, c.note) << c.columns;
    EXPECT_EQ(cold.err, c.cold) << c.columns;
    EXPECT_EQ(summary.err, c.summary) << c.columns;
  }
}

// Standard output is buffered as the C runtime buffers it: in blocks off a
// terminal, several lines to a write; on one, a line at a time, its name
// and size shown before its reads.
TEST_F(Layer, StandardOutputIsWrittenInBlocksOffATerminal) {
  std::string names_and_lines;
  std::vector<std::string> names;
  for (const char* name : {"a", "b", "c"}) {
    names.push_back(file(name, 100000));
    names_and_lines += names.back();
    names_and_lines += "  100000  T - read OK\n";
  }
  for (bool terminal : {false, true}) {
    Plan p;
    p.output_terminal = terminal;
    Outcome r = run(names, p);
    EXPECT_EQ(r.writes, terminal ? "111111" : "1") << terminal;
    EXPECT_EQ(timeless(r.out), names_and_lines);
  }
}

// A break cuts a wait short, so that it is taken at once: its signals are
// caught without SA_RESTART. A request for the status, a resize and a stop
// must not cut a read short: theirs are restarted.
TEST_F(Layer, OnlyABreakCutsAWaitShort) {
  const std::string p = file("f", 100000);
  Plan looked;
  looked.terminal = looked.foreground = true;  // a resize and a stop watched
  looked.environment = {{"TERM", "xterm"}};
  looked.clock = [](int) { return timespec{1000, 0}; };  // never drawn
  looked.cached = 0;                                     // no cache note
  looked.before = [](const std::string& call, int count) {
    if (call != "read" || count != 1) return;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGWINCH, SIGTSTP}) {
      struct sigaction now {};
      sigaction(signal, nullptr, &now);
      const std::string seen =
          std::string(sigabbrev_np(signal)) +
          (now.sa_handler == SIG_DFL          ? " default\n"
           : (now.sa_flags & SA_RESTART) != 0 ? " restarted\n"
                                              : " cuts short\n");
      if (write(STDERR_FILENO, seen.data(), seen.size()) < 0) std::abort();
    }
  };
  Outcome r = run({p}, looked);
  EXPECT_EQ(r.err,
            "INT cuts short\nTERM cuts short\nHUP cuts short\nUSR1 "
            "restarted\nWINCH restarted\nTSTP restarted\n");
  EXPECT_EQ(timeless(r.out), p + "  100000  T - read OK\n");
}

// A change of the window's size since the progress was last drawn, even
// one that leaves the width as it was (narrowed and widened again between
// two looks), has the next draw, or the final erase, clear to the end of
// the screen, where the text may have been reflowed.
TEST_F(Layer, AResizeClearsToTheEndOfTheScreen) {
  const std::string p = file("f", 96 << 16);
  for (int at : {40, 96}) {
    Plan drawn;
    drawn.terminal = drawn.foreground = true;
    drawn.environment = {{"TERM", "xterm"}};
    drawn.clock = [](int reads) {
      return timespec{1000 + reads / 10, reads % 10 * 100000000L};
    };
    drawn.before = [at](const std::string& call, int count) {
      if (call == "read" && count == at) kill(getpid(), SIGWINCH);
    };
    Outcome r = run({p}, drawn);
    // Drawn, and erased, on a row of its own: standard output is a file.
    ASSERT_NE(r.err.find("\r" + p + ": "), std::string::npos) << r.err;
    const size_t cleared = r.err.find("\033[J");
    ASSERT_NE(cleared, std::string::npos) << "resized at read " << at;
    // Before the resize, a row at a time.
    EXPECT_NE(r.err.rfind("\033[K", cleared), std::string::npos);
    EXPECT_EQ(timeless(r.out), p + "  6291456  T - read OK\n");
  }
}

// Stopped (Ctrl-Z) while its progress stands, the command erases it before
// it stops, so that the shell's own rows don't keep its tail, and draws it
// again once continued as the foreground job; and so at every stop, not
// only the first.
TEST_F(Layer, AStopErasesTheProgressFirst) {
  const std::string p = file("f", 96 << 16);
  Plan stopped;
  stopped.terminal = stopped.foreground = true;
  stopped.environment = {{"TERM", "xterm"}};
  stopped.clock = [](int reads) {
    return timespec{1000 + reads / 10, reads % 10 * 100000000L};
  };
  stopped.before = [](const std::string& call, int count) {
    if (call == "read" && (count == 40 || count == 70)) kill(getpid(), SIGTSTP);
  };
  Outcome r = run({p}, stopped);
  const std::string mark = "<stopped>", erase = "\r\033[J";
  size_t stops = 0;
  for (size_t at = r.err.find(mark); at != std::string::npos;
       at = r.err.find(mark, at + mark.size())) {
    ++stops;
    ASSERT_GE(at, erase.size());
    EXPECT_EQ(r.err.substr(at - erase.size(), erase.size()), erase)
        << "stop " << stops << ": " << r.err;
    EXPECT_NE(r.err.find("\r" + p + ": ", at), std::string::npos)
        << "stop " << stops << ": " << r.err;
  }
  EXPECT_EQ(stops, 2u) << r.err;
  EXPECT_EQ(timeless(r.out), p + "  6291456  T - read OK\n");
  EXPECT_EQ(r.status, 0);
}

// Below the file's line on the terminal standard output shares, the
// progress is drawn only where the line's end column is known: not where
// the locale can't measure a character of it, since erasing the progress
// could not give such a line back as it stood.
TEST_F(Layer, NoProgressBelowALineWhoseEndIsUnknown) {
  const struct {
    const char* what;
    const char* name;
    const char* locale;
    bool drawn;
  } cases[] = {
      {"plain text", "plain", "C", true},
      {"UTF-8 in a UTF-8 locale", "caf\xc3\xa9", "C.UTF-8", true},
      {"UTF-8 in the C locale", "caf\xc3\xa9", "C", false},
  };
  for (const auto& c : cases) {
    if (std::string(c.locale) == "C.UTF-8" && !e2e::loads_utf8()) continue;
    const std::string p = file(c.name, 96 << 16);
    Plan shared;
    shared.terminal = shared.output_terminal = shared.foreground = true;
    shared.environment = {{"TERM", "xterm"}, {"LC_ALL", c.locale}};
    shared.clock = [](int reads) {
      return timespec{1000 + reads / 10, reads % 10 * 100000000L};
    };
    Outcome r = run({p}, shared);
    // Drawn on the row below.
    EXPECT_EQ(r.err.find("\v\r") != std::string::npos, c.drawn)
        << c.what << ": " << r.err;
    EXPECT_EQ(timeless(r.out), p + "  6291456  T - read OK\n") << c.what;
  }
}

// A run of several names on a terminal ends with one summary, at a set
// clock held to its text: the files read whole, their bytes, the sum of
// their reads' times and the rate over it, and those mostly in the page
// cache with their share of the bytes; no note after each file. A run that
// fails sums up the files read before it, above the reason.
TEST_F(Layer, TheSummaryAtASetClock) {
  file("a", 10 << 16);
  file("b", 10 << 16);
  const e2e::Cached held_a(path("a")), held_b(path("b"));
  ASSERT_TRUE(held_a.resident() && held_b.resident());
  Plan summed;
  summed.folder = dir_;
  summed.terminal = true;
  summed.environment = {{"TERM", "dumb"}};
  summed.clock = clock_of(steady);  // each file 1 s
  const std::string cached =
      "; 2 of them (100% of the bytes) were mostly in the page cache before "
      "the read: this is memory speed, not the disk's; PELMORA_COLD=1 reads "
      "them from the disk (see COLD READS in pelmora(1))\n";
  Outcome r = run({"a", "b"}, summed);
  EXPECT_EQ(e2e::unwrapped(r.err),
            "pelmora: 2 files read, 1.2 MiB in 2.000 s, 640.0 KiB/s" + cached);
  EXPECT_LE(e2e::widest(r.err), 79u) << r.err;
  r = run({"a", "missing", "b"}, summed);
  EXPECT_EQ(
      e2e::unwrapped(r.err),
      "pelmora: 1 file read, 640.0 KiB in 1.000 s, 640.0 KiB/s; 1 of them "
      "(100% of the bytes) was mostly in the page cache before the read: "
      "this is memory speed, not the disk's; PELMORA_COLD=1 reads it from "
      "the disk (see COLD READS in pelmora(1)) pelmora: missing: No such "
      "file or directory\n");
  // A run of one name: its note, and no summary.
  r = run({"a"}, summed);
  EXPECT_EQ(
      e2e::unwrapped(r.err).rfind("pelmora: a: 100% of it was in the ", 0), 0u)
      << r.err;
}

// The summary in each case, at a set clock that also steps a microsecond
// at each reading, so that no two stamps are equal: empty files give no
// rate, and with others the rate of the bytes read; the failing run's
// figures are those of the files read whole before it, their bytes over
// their times summed; a share of the bytes that would show as 0% is "under
// 1%"; files read cold from a file system with a server are counted; and
// a run that reads none has no summary.
TEST_F(Layer, TheSummaryInEachCase) {
  file("a", 10 << 16);
  file("b", 10 << 16);
  file("e", 0);
  file("small", 4096);           // within one page, whatever its size
  file("big", 199UL * 4096);     // 0.5% of the bytes beside small's
  file("bigger", 198UL * 4096);  // 0.503%
  const std::string cold =
      ": its file system (FUSE) has a server, which may still hold the file "
      "in its memory: this cold read can't be vouched for\n";
  const std::string cached =
      " of the bytes) was mostly in the page cache before the read: this is "
      "memory speed, not the disk's; PELMORA_COLD=1 reads it from the disk "
      "(see COLD READS in pelmora(1))\n";
  const struct {
    const char* what;
    std::vector<std::string> names;
    int failing_read;             // the read that fails with EIO; 0: none
    std::function<long(int)> ms;  // the clock, given the reads made
    long long cached;             // the pages cachestat says are cached
    bool cold;                    // PELMORA_COLD=1, on FUSE
    std::string err;              // its messages, each ended by a line end
  } cases[] = {
      {"empty files only",
       {"e", "e", "e"},
       0,
       steady,
       0,
       false,
       "pelmora: 3 files read, 0 B in 0.000 s\n"},
      {"empty files among others",
       {"a", "e", "b"},
       0,
       steady,
       0,
       false,
       "pelmora: 3 files read, 1.2 MiB in 2.000 s, 640.0 KiB/s\n"},
      {"a run that fails after files of 1 s and 3 s",
       {"a", "b", "a"},
       25,
       [](int reads) {
         return reads <= 10 ? 100L * reads : 300L * reads - 2000;
       },
       0,
       false,
       "pelmora: 2 files read, 1.2 MiB in 4.000 s, 320.0 KiB/s\n"
       "pelmora: a: Input/output error\n"},
      {"several names, none read",
       {"missing", "a"},
       0,
       steady,
       0,
       false,
       "pelmora: missing: No such file or directory\n"},
      {"a cached share of half a point",
       {"small", "big"},
       0,
       steady,
       1,
       false,
       "pelmora: 2 files read, 800.0 KiB in 1.400 s, 571.4 KiB/s; 1 of them "
       "(under 1%" +
           cached},
      {"a cached share just over half a point",
       {"small", "bigger"},
       0,
       steady,
       1,
       false,
       "pelmora: 2 files read, 796.0 KiB in 1.400 s, 568.6 KiB/s; 1 of them "
       "(1%" +
           cached},
      {"read cold from a file system with a server",
       {"a", "b"},
       0,
       steady,
       0,
       true,
       "pelmora: a" + cold + "pelmora: b" + cold +
           "pelmora: 2 files read, 1.2 MiB in 2.000 s, 640.0 KiB/s; 2 of them "
           "were read cold from a file system whose server may still hold "
           "them in its memory\n"},
  };
  for (const auto& c : cases) {
    Plan p = failing("read", c.failing_read, EIO);
    p.folder = dir_;
    p.terminal = true;
    p.environment = {{"TERM", "dumb"}};
    const std::function<long(int)> ms = c.ms;
    p.clock = [ms, readings = 0L](int reads) mutable {
      const long at = ms(reads) * 1000 + ++readings;  // in microseconds
      return timespec{1000 + at / 1000000, at % 1000000 * 1000};
    };
    p.cached = c.cached;
    if (c.cold) {
      p.environment.push_back({"PELMORA_COLD", "1"});
      p.fs_type = 0x65735546;  // FUSE
    }
    Outcome r = run(c.names, p);
    EXPECT_EQ(e2e::unwrapped(r.err), e2e::unwrapped(c.err)) << c.what;
  }
}

// After the summary, a line for each name given more than once, in the
// order the names were first given, held row by row at a set clock at
// which each file of ten reads takes the time given, and each reading a
// microsecond more: how many of its reads have a speed, their median (of
// an even count the mean of the middle two), the lowest, the highest, and
// the highest over the lowest. A name is the name as given, so "f" and
// "./f" are two; a read that fails or is cut short counts for nothing, nor
// does an empty file's, which has no speed; a name with one read that
// counts has no line.
TEST_F(Layer, TheSpreadOfEachRepeatedName) {
  file("f", 10 << 16);
  file("e", 0);
  file("notes on the trip", 10 << 16);
  file("x\ny", 10 << 16);
  // Reads of 1 s and 4 s.
  const std::string f2 =
      "pelmora: f: 2 reads, median 400.0 KiB/s, lowest 160.0 KiB/s, highest "
      "640.0\n"
      "KiB/s, spread 4.0x\n";
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::vector<long> ms;  // each file's ten reads take, in order
    int failing_read;      // the read that fails with EIO; 0: none
    bool shrinks;          // the third file ends a chunk early
    int columns;
    std::string err;  // its rows
  } cases[] = {
      {"five reads: the median is the middle one",
       {"f", "f", "f", "f", "f"},
       {1000, 4000, 400, 2000, 250},
       0,
       false,
       80,
       "pelmora: 5 files read, 3.1 MiB in 7.650 s, 418.3 KiB/s\n"
       "pelmora: f: 5 reads, median 640.0 KiB/s, lowest 160.0 KiB/s, highest "
       "2.5 MiB/s,\n"
       "spread 16.0x\n"},
      {"four reads: the median is the mean of the middle two",
       {"f", "f", "f", "f"},
       {1000, 4000, 400, 2000},
       0,
       false,
       80,
       "pelmora: 4 files read, 2.5 MiB in 7.400 s, 345.9 KiB/s\n"
       "pelmora: f: 4 reads, median 480.0 KiB/s, lowest 160.0 KiB/s, highest "
       "1.6 MiB/s,\n"
       "spread 10.0x\n"},
      {"f and ./f are two names, each told where first given",
       {"f", "./f", "f", "./f"},
       {1000, 400, 2000, 800},
       0,
       false,
       80,
       "pelmora: 4 files read, 2.5 MiB in 4.200 s, 609.5 KiB/s\n"
       "pelmora: f: 2 reads, median 480.0 KiB/s, lowest 320.0 KiB/s, highest "
       "640.0\n"
       "KiB/s, spread 2.0x\n"
       "pelmora: ./f: 2 reads, median 1.2 MiB/s, lowest 800.0 KiB/s, highest "
       "1.6 MiB/s,\n"
       "spread 2.0x\n"},
      {"a read that fails",
       {"f", "f", "f"},
       {1000, 4000, 400},
       25,
       false,
       80,
       "pelmora: 2 files read, 1.2 MiB in 5.000 s, 256.0 KiB/s\n" + f2 +
           "pelmora: f: Input/output error\n"},
      {"a read cut short",
       {"f", "f", "f"},
       {1000, 4000, 400},
       0,
       true,
       80,
       "pelmora: 2 files read, 1.2 MiB in 5.000 s, 256.0 KiB/s\n" + f2 +
           "pelmora: f: shrank while being read: 720896 bytes when opened, "
           "ended after 655360\n"},
      {"an empty file, read twice, has no speed",
       {"e", "f", "e", "f"},
       {1000, 4000},
       0,
       false,
       80,
       "pelmora: 4 files read, 1.2 MiB in 5.000 s, 256.0 KiB/s\n" + f2},
      {"one read that counts: no line",
       {"f", "e", "f"},
       {1000},
       11,
       false,
       80,
       "pelmora: 2 files read, 640.0 KiB in 1.000 s, 640.0 KiB/s\n"
       "pelmora: f: Input/output error\n"},
      {"a name that is not plain text, quoted",
       {"x\ny", "x\ny"},
       {1000, 4000},
       0,
       false,
       80,
       "pelmora: 2 files read, 1.2 MiB in 5.000 s, 256.0 KiB/s\n"
       "pelmora: 'x'$'\\n''y': 2 reads, median 400.0 KiB/s, lowest 160.0 "
       "KiB/s, "
       "highest\n"
       "640.0 KiB/s, spread 4.0x\n"},
      {"wrapped at 40 columns, the name one word",
       {"notes on the trip", "notes on the trip"},
       {1000, 4000},
       0,
       false,
       40,
       "pelmora: 2 files read, 1.2 MiB in 5.000\n"
       "s, 256.0 KiB/s\n"
       "pelmora: notes on the trip: 2 reads,\n"
       "median 400.0 KiB/s, lowest 160.0 KiB/s,\n"
       "highest 640.0 KiB/s, spread 4.0x\n"},
  };
  for (const auto& c : cases) {
    Plan p = failing("read", c.failing_read, EIO);
    p.folder = dir_;
    p.terminal = true;
    p.environment = {{"TERM", "dumb"}};
    p.columns = c.columns;
    p.cached = 0;
    const std::vector<long> ms = c.ms;
    p.clock = [ms, readings = 0L](int reads) mutable {
      long at = 0;  // in milliseconds
      for (int file = 0; file < static_cast<int>(ms.size()); ++file)
        at += ms[file] * std::clamp(reads - file * 10, 0, 10) / 10;
      at = at * 1000 + ++readings;  // in microseconds
      return timespec{1000 + at / 1000000, at % 1000000 * 1000};
    };
    if (c.shrinks)
      // A stat and an fstat a file: from the third on, a chunk longer.
      p.disguise = [looks = 0](struct stat& info) mutable {
        if (++looks > 4) info.st_size += 1 << 16;
      };
    Outcome r = run(c.names, p);
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// A read of two seconds or more on a terminal that can be drawn on ends
// with a chart of its speed over its position below its line: a row of
// blocks across the width less one, at most 512, scaled from none to the
// 95th percentile of the columns, those above it full; below it the lowest
// rate, where it was (the middle of its column) and the highest, in short
// words where the long ones don't fit. None below 40 columns, where the
// locale can't show the blocks, nor for a shorter read.
TEST_F(Layer, AChartOfALongRead) {
  file("f", 96 << 16);
  file("burst", 79 << 16);
  // The milliseconds of reads 1 to `last` (after which the clock stands),
  // the nth taking `each(n)`.
  const auto reads_of = [](int last, const std::function<long(int)>& each) {
    return [last, each](int reads) {
      long ms = 0;
      for (int n = 1; n <= reads && n <= last; ++n) ms += each(n);
      return ms;
    };
  };
  // 1.8 MiB/s for a third, 3.1 MiB/s for the next but for read 49 at
  // 160 KiB/s, 914 KiB/s for the last: 4.4 s. No column comes near the
  // edge between two blocks.
  const auto thirds = reads_of(96, [](int n) {
    return n <= 32 ? 35L : n == 49 ? 400L : n <= 64 ? 20L : 70L;
  });
  // A column a read: 1.6 MiB/s for the first half, 914 KiB/s after, but
  // for read 60 at 62.5 MiB/s, a burst far above all the rest, and the
  // last at 853 KiB/s, the lowest by more than the rounding of any
  // processor's arithmetic.
  const auto burst = reads_of(79, [](int n) {
    return n < 40 ? 40L : n == 60 ? 1L : n == 79 ? 75L : 70L;
  });
  // Blocks from U+2581 up, each level from 1 to 8 given as often as said.
  const auto bars = [](std::initializer_list<std::pair<int, int>> runs) {
    std::string row;
    for (const auto& [level, times] : runs)
      for (int i = 0; i < times; ++i)
        row += std::string("\xe2\x96") + static_cast<char>('\x80' + level);
    return row + "\n";
  };
  const struct {
    const char* what;
    const char* name;
    int columns;
    const char* locale;
    std::function<long(int)> ms;
    std::string chart;  // the bars and the figures; empty: none
  } cases[] = {
      {"40 columns: 39 blocks, and the figures in short words", "f", 40,
       "C.UTF-8", thirds,
       bars({{5, 13}, {8, 6}, {2, 1}, {8, 6}, {3, 13}}) +
           "min 367 KiB/s at 50%, max 3.1 MiB/s\n"},
      {"42 columns: the figures in words would take all 42", "f", 42, "C.UTF-8",
       thirds,
       bars({{5, 13}, {6, 1}, {8, 6}, {2, 1}, {8, 6}, {4, 1}, {3, 13}}) +
           "min 351 KiB/s at 50%, max 3.1 MiB/s\n"},
      {"43 columns: they take 42", "f", 43, "C.UTF-8", thirds,
       bars({{5, 14}, {8, 7}, {2, 1}, {8, 6}, {3, 14}}) +
           "lowest 344 KiB/s at 51%, highest 3.1 MiB/s\n"},
      {"80 columns: 79 blocks, and the figures in words", "f", 80, "C.UTF-8",
       thirds,
       bars({{5, 26}, {7, 1}, {8, 12}, {2, 2}, {8, 11}, {5, 1}, {3, 26}}) +
           "lowest 305 KiB/s at 50%, highest 3.1 MiB/s\n"},
      {"1000 columns: 512 blocks", "f", 1000, "C.UTF-8", thirds,
       bars({{5, 170},
             {6, 1},
             {8, 85},
             {1, 5},
             {2, 1},
             {8, 79},
             {4, 1},
             {3, 170}}) +
           "lowest 160 KiB/s at 50%, highest 3.1 MiB/s\n"},
      {"39 columns: none", "f", 39, "C.UTF-8", thirds, ""},
      {"a burst: full, the rest at their heights", "burst", 80, "C.UTF-8",
       burst,
       bars({{8, 39}, {5, 20}, {8, 1}, {5, 19}}) +
           "lowest 853 KiB/s at 99%, highest 62.5 MiB/s\n"},
      {"a locale that can't show the blocks", "f", 80, "C", thirds, ""},
      {"read in less than two seconds", "f", 80, "C.UTF-8",
       [](int reads) { return 20L * reads; }, ""},
  };
  for (const auto& c : cases) {
    if (std::string(c.locale) == "C.UTF-8" && !e2e::loads_utf8()) continue;
    Plan drawn;
    drawn.folder = dir_;
    drawn.terminal = drawn.foreground = true;
    drawn.columns = c.columns;
    drawn.environment = {{"TERM", "xterm"}, {"LC_ALL", c.locale}};
    drawn.clock = clock_of(c.ms);
    Outcome r = run({c.name}, drawn);
    // From the first block to the end of the row below.
    const size_t from = r.err.find("\xe2\x96");
    const size_t to = r.err.find('\n', r.err.find('\n', from) + 1);
    const std::string chart =
        from == std::string::npos ? "" : r.err.substr(from, to + 1 - from);
    EXPECT_EQ(chart, c.chart) << c.what;
  }
}

}  // namespace
