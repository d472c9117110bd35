/*
 * Starts a command as a child process, feeds its standard input, gathers its output and reports
 * how it ended, killing it when a time limit passes. A single loop does the work: it polls the
 * output pipes, checks for the child's end and, when asked to, holds the input back until a
 * condition is met. Around that stand helpers that bring output into a comparable form, a mapping
 * that holds a file's pages in memory, and a temporary folder that lives from SetUp to TearDown.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

extern char** environ;

#ifndef PELMORA_EMULATOR
#define PELMORA_EMULATOR
#endif

namespace e2e {

const std::vector<std::string>& emulator() {
  // The macro holds string literals separated by commas; defined empty, it gives an empty list,
  // and the binary is started directly.
  static const std::vector<std::string> words{PELMORA_EMULATOR};
  return words;
}

bool loads_utf8() {
  const char* was = std::setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the string the first one returned.
  const std::string saved = was != nullptr ? was : "C";
  const bool loads = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  std::setlocale(LC_CTYPE, saved.c_str());
  return loads;
}

bool emulated() {
#ifdef PELMORA_EMULATED
  return true;
#else
  return false;
#endif
}

std::string shell_command() {
  std::string command;
  for (const std::string& word : emulator()) command += "'" + word + "' ";
  return command + "'" PELMORA_BINARY "'";
}

Outcome run(const std::vector<std::string>& args, const Options& o) {
  // A command that ends before it reads all its input must not take this
  // process down with SIGPIPE; the command itself gets the default back.
  signal(SIGPIPE, SIG_IGN);
  // Close-on-exec keeps these descriptors out of the child apart from the copies made on 0, 1 and
  // 2. If the child inherited the write end of its own input, it would never see the end of that
  // input.
  int in[2], out[2], err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  if (o.capture_err && pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (o.stdin_path != nullptr)
    posix_spawn_file_actions_addopen(&actions, 0, o.stdin_path, O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (o.stdout_path != nullptr)
    posix_spawn_file_actions_addopen(&actions, 1, o.stdout_path, O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (o.stderr_path != nullptr)
    posix_spawn_file_actions_addopen(&actions, 2, o.stderr_path,
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else if (o.capture_err)
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The pointers lead into strings owned by the options, the arguments and the static emulator
  // list, which all outlive the spawn. Whatever comes first, wrapper, emulator or binary, is the
  // program started.
  std::vector<char*> argv;
  for (const auto& w : o.wrapper) argv.push_back(const_cast<char*>(w.c_str()));
  for (const auto& w : emulator()) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(const_cast<char*>(o.binary.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // An ignored signal stays ignored across exec; the rest start from their
  // default, and with none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  for (int ends : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    sigaddset(&defaults, ends);
  // This process ignores SIGPIPE already.
  if (o.ignore_sigpipe) sigdelset(&defaults, SIGPIPE);
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  // The child inherits an ignored signal only if this process ignores it at the spawn and it is
  // not in the set reset to default. The old handler comes back right after the spawn.
  if (o.ignore_sigint) {
    sigdelset(&defaults, SIGINT);
    sigaction(SIGINT, &ignore, &saved);
  }
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  int spawned =
      posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  if (o.ignore_sigint) sigaction(SIGINT, &saved, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end of the output pipe, reading would never reach the end, and
  // the loop would run to its deadline.
  close(in[0]);
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  Outcome result;
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    if (err[0] >= 0) close(err[0]);
    ADD_FAILURE() << "can't start " << argv[0];
    return result;
  }

  // Closing after the write is what gives the command its end of input; the -1 keeps the cleanup
  // below from closing the descriptor twice.
  auto send = [&](const std::string& text) {
    if (o.stdin_path == nullptr && !text.empty() &&
        write(in[1], text.data(), text.size()) !=
            static_cast<ssize_t>(text.size()) &&
        errno != EPIPE)
      ADD_FAILURE() << "short write to standard input";
    close(in[1]);
    in[1] = -1;
  };
  // With `then` set, its return value is the input and `input` goes unused.
  if (!o.then) send(o.input);
  auto deadline = std::chrono::steady_clock::now() + o.limit;
  bool waited = !o.then;
  bool ended = false;
  int status = 0;
  char buffer[4096];
  // Until the command has ended and its output is read to the end.
  while (std::chrono::steady_clock::now() < deadline) {
    if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
    // Without `ready`, the output gathered so far is searched; an empty `wait_for` is found at
    // once.
    if (!waited && !ended &&
        (o.ready ? o.ready(pid)
                 : result.out.find(o.wait_for) != std::string::npos)) {
      waited = true;
      send(o.then(pid));
    }
    // The child's end alone is not enough, since the pipes may still hold output.
    if (ended && out[0] < 0 && err[0] < 0) break;
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // poll skips a negative descriptor, so the output stays unread and a full pipe blocks the
    // command until the input has been sent.
    if (o.stall_output && !waited && !ended) p[0].fd = -1;
    // The 10 ms limit brings the loop back to check the child and the condition even when no
    // output comes.
    if (poll(p, 2, 10) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts too: read then returns what is left, and finally 0, which closes the
      // pipe.
      if (p[i].revents == 0) continue;
      ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, n);
        continue;
      }
      close(p[i].fd);
      (i == 0 ? out[0] : err[0]) = -1;
    }
  }
  if (in[1] >= 0) close(in[1]);
  if (out[0] >= 0) close(out[0]);
  if (err[0] >= 0) close(err[0]);
  if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the command did not end within " << o.limit.count()
                  << " s";
    return result;
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

// For example, "a 1 s 234567 mcs 7.724767 Mb/s" becomes "a T".
std::string timeless(const std::string& out) {
  static const std::regex timing(
      " [0-9]+ s [0-9]{1,6} mcs ([0-9]+\\.[0-9]{6}|\\+inf|NaN) Mb/s");
  return std::regex_replace(out, timing, " T");
}

std::string literally(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement, $& stands for the matched character, so "a.b" becomes "a\.b".
  return std::regex_replace(text, special, R"(\$&)");
}

// Only a final newline survives: "a\nb\n" becomes "a b\n".
std::string unwrapped(const std::string& lines) {
  std::string text = lines;
  const bool ended = !text.empty() && text.back() == '\n';
  if (ended) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return ended ? text + "\n" : text;
}

// Counts bytes, not characters. The return covers a last line without a newline: in "ab\nabcd" the
// loop finds 2 and the rest gives 7 - 3 = 4.
std::size_t widest(const std::string& lines) {
  std::size_t most = 0, start = 0;
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos;
       start = end + 1)
    most = std::max(most, end - start);
  return std::max(most, lines.size() - start);
}

Cached::Cached(const std::string& path, size_t length,
               std::chrono::seconds limit) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (fstat(fd, &info) == 0)
    length_ = length != 0 ? length : static_cast<size_t>(info.st_size);
  if (length_ > 0) {
    void* map = mmap(nullptr, length_, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) map_ = map;
  }
  // The mapping stays valid without the descriptor.
  close(fd);
  if (map_ == nullptr) return;
  // Locked, the pages stay under any pressure; unlocked, as where the limit
  // is too low for them, they are read again until they are all there.
  mlock(map_, length_);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // One entry per page, rounded up: 5000 bytes in pages of 4096 need 2.
  std::vector<unsigned char> there((length_ + page - 1) / page);
  const auto* bytes = static_cast<const volatile unsigned char*>(map_);
  // Each try touches one byte per page, through volatile so the reads are not dropped, then asks
  // mincore, whose lowest bit tells whether a page is resident.
  resident_ = wait_until(
      [&] {
        unsigned char sum = 0;
        for (size_t at = 0; at < length_; at += page) sum ^= bytes[at];
        (void)sum;
        return mincore(map_, length_, there.data()) == 0 &&
               std::all_of(there.begin(), there.end(),
                           [](unsigned char in) { return (in & 1) != 0; });
      },
      limit);
}

Cached::~Cached() {
  if (map_ != nullptr) munmap(map_, length_);
}

void Scratch::SetUp() {
  // An array, since mkdtemp writes the final name over the X's.
  char folder[] = "/tmp/pelmora-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  dir_ = folder;
}

void Scratch::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Scratch::binary_for_anyone() const {
  std::string copy = path("pelmora");
  // mkdtemp makes the folder for its owner alone; other users need to enter it to reach the copy.
  EXPECT_EQ(chmod(dir_.c_str(), 0755), 0);
  std::error_code ignored;
  std::filesystem::copy_file(PELMORA_BINARY, copy,
                             std::filesystem::copy_options::skip_existing,
                             ignored);
  return copy;
}

std::string Scratch::file(const std::string& name, size_t size) const {
  std::string p = path(name);
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
  return p;
}

}  // namespace e2e
