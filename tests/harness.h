// The end-to-end harness: the built command run as a child process with
// pipes, its whole output and its status, and a scratch folder per test.
#ifndef PELMORA_TESTS_HARNESS_H
#define PELMORA_TESTS_HARNESS_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct Outcome {
  std::string out;
  std::string err;  // standard error, when Options::capture_err asks for it
  int status = -1;  // exit status, or -1 when it did not exit by itself
  int signal = 0;   // the signal that ended it, if one did
};

struct Options {
  std::string input;                  // written to its standard input
  const char* stdin_path = nullptr;   // or standard input from this file
  const char* stdout_path = nullptr;  // standard output to this file
  const char* stderr_path = nullptr;  // standard error to this file
  bool capture_err = false;  // standard error into Outcome::err; else shared
  // Started with these ignored; the other signals that end a process
  // start with their default action, whatever the test's own are.
  bool ignore_sigint = false;
  bool ignore_sigpipe = false;
  // Called once this much has been printed, with the process id; what it
  // returns is then written to standard input.
  std::string wait_for;
  // Or, when set, polled every 10 ms until it holds, in place of wait_for.
  std::function<bool(pid_t)> ready;
  std::function<std::string(pid_t)> then;
  // Standard output is left unread until `then` has been called, so that
  // the command's writes fill the pipe and wait.
  bool stall_output = false;
  // Given up after this long, as a hang.
  std::chrono::seconds limit{60};
  // A command that runs the binary in its turn (looked up in PATH), such as
  // one that changes the user or the limits first; empty: run it directly.
  std::vector<std::string> wrapper;
  // The binary to run: the one built, unless a test needs it elsewhere.
  std::string binary = PELMORA_BINARY;
};

// What a cross build runs the command through (qemu-user and its options,
// or the C library's loader of a processor this one runs natively), put in
// front of it by run(); empty in a native build.
const std::vector<std::string>& emulator();

// Whether that is an emulator of another processor, rather than the loader
// of one that this machine runs natively: signals and the limits of the
// address space then reach the emulator, not the command.
bool emulated();

// Whether the C library here loads a UTF-8 locale (C.UTF-8), as the
// command's does: an emulated big-endian one reads none of a little-endian
// host's locale files.
bool loads_utf8();

// The built command as words for a shell, with what it runs through in
// front of it.
std::string shell_command();

// Runs the built command, giving up after `o.limit`.
Outcome run(const std::vector<std::string>& args, const Options& o = {});

// The output with every time-and-speed text, checked for its form, as " T".
std::string timeless(const std::string& out);

// `text` with a regular expression's special characters escaped.
std::string literally(const std::string& text);

// Lines as one, joined by blanks where they were broken: a note wrapped to
// a terminal's width as it reads unwrapped. And the widest of the lines,
// in bytes.
std::string unwrapped(const std::string& lines);
std::size_t widest(const std::string& lines);

// Polls `done` every 10 ms; false when it is still false after `limit`.
template <typename Done>
bool wait_until(Done done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The first `length` bytes of a file (0: all of it) held in the page cache
// for as long as this lives: mapped, locked where the limit on locked
// memory allows, and read until mincore(2) finds every page of them there,
// for at most `limit`. A test that needs a file cached waits for that.
class Cached {
 public:
  explicit Cached(const std::string& path, size_t length = 0,
                  std::chrono::seconds limit = std::chrono::seconds(30));
  ~Cached();
  Cached(const Cached&) = delete;
  Cached& operator=(const Cached&) = delete;

  bool resident() const { return resident_; }

 private:
  void* map_ = nullptr;
  size_t length_ = 0;
  bool resident_ = false;
};

// A test with a scratch folder of its own, removed after it.
class Scratch : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // A file of `size` bytes; its path.
  std::string file(const std::string& name, size_t size) const;
  // The scratch folder opened to every user, and a copy of the built
  // command in it: another user may not reach the build's own folder, as
  // when the project sits in root's home or under a folder of mode 0700.
  std::string binary_for_anyone() const;

  std::string dir_;
};

}  // namespace e2e

#endif  // PELMORA_TESTS_HARNESS_H
