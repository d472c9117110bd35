// The built command against faults that only a real system produces: reads
// that fail or come up short or long on a FUSE file system made to misbehave
// (faultfs.c), and calls that fail with EINTR for ever; Ctrl-C typed in a
// terminal, SIGTERM and SIGHUP, and a second break; output that is lost; a
// file under a lease; memory limits; a file the user may not read, and
// thousands of files under a low descriptor limit. Each case that this
// machine can't stage is skipped, saying why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::Options;
using e2e::Outcome;
using e2e::run;
using e2e::timeless;
using e2e::wait_until;
using Clock = std::chrono::steady_clock;

// A shell command of the tools whose words the tests read, run in the C
// locale whatever language the tests are run in.
std::string in_c_locale(const std::string& command) {
  return "export LC_ALL=C; unset LANGUAGE; " + command;
}

// What a shell command printed on its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(in_c_locale(command).c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

bool succeeds(const std::string& command) {
  return std::system((in_c_locale(command) + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether a tmux session started: a tmux server's panes have the
// environment of the command that starts the server, so this one has the
// tests' own, which the command in a pane is run with.
bool session_started(const std::string& new_session) {
  return std::system((new_session + " >/dev/null 2>&1").c_str()) == 0;
}

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

// tmux on a server of its own at `socket`, with no configuration. Its panes
// run their command with bash -c: tmux would otherwise take $SHELL, or when
// that is unset the account's login shell, which for an account such as
// nobody is nologin, and the pane would end before its command began.
std::string tmux_on(const std::string& socket) {
  return "SHELL=/bin/bash tmux -S " + in_quotes(socket) + " -f /dev/null";
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Where process `pid`'s descriptor on `target` stands; -1 when it has none.
long long position(const std::string& pid, const std::string& target) {
  std::error_code e;
  for (const auto& fd : fs::directory_iterator("/proc/" + pid + "/fd", e)) {
    if (fs::read_symlink(fd.path(), e) != target) continue;
    std::string info =
        contents("/proc/" + pid + "/fdinfo/" + fd.path().filename().string());
    if (info.rfind("pos:", 0) == 0) return std::stoll(info.substr(4));
  }
  return -1;
}

// Whether a process below process `parent` has read `target` past
// `offset`.
bool read_past(const std::string& parent, const std::string& target,
               long long offset) {
  std::istringstream children(
      contents("/proc/" + parent + "/task/" + parent + "/children"));
  for (std::string pid; children >> pid;)
    if (position(pid, target) > offset || read_past(pid, target, offset))
      return true;
  return false;
}

// Whether process `pid` catches `signal`, from the kernel's own account.
bool catches(pid_t pid, int signal) {
  std::string status = contents("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("SigCgt:\t");
  if (at == std::string::npos) return false;
  unsigned long long mask = std::stoull(status.substr(at + 8), nullptr, 16);
  return (mask >> (signal - 1) & 1) != 0;
}

// Whether process `pid` waits for room in a pipe it writes to.
bool waits_to_write(pid_t pid) {
  return contents("/proc/" + std::to_string(pid) + "/wchan")
             .find("pipe_write") != std::string::npos;
}

class Faults : public e2e::Scratch {
 protected:
  // In this order: nothing may still read from the mount when it goes.
  void TearDown() override {
    if (!tmux_.empty()) succeeds(tmux_ + " kill-server");
    release();
    unmount();
    Scratch::TearDown();
  }

  // Mounts faultfs on mnt_; false with the reason when this machine can't.
  bool mount(std::string& why) {
#ifndef FAULTFS_BINARY
    why = "faultfs was not built: no fuse3 found through pkg-config";
    return false;
#else
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why = "no usable /dev/fuse";
      return false;
    }
    mnt_ = path("mnt");
    log_ = path("reads.log");
    gate_ = path("gate");
    std::string fs_out = path("faultfs.out");
    if (mkdir(mnt_.c_str(), 0755) != 0) {
      why = "can't make the mount point";
      return false;
    }
    std::string log_option = "--log=" + log_;
    std::string gate_option = "--gate=" + gate_;
    pid_t parent = getpid();
    fs_pid_ = fork();
    if (fs_pid_ == 0) {
      // Should this test process die, the file system goes with it, and
      // auto_unmount takes the mount away after it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      int out = open(fs_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      // Root lets other users in too, for the tests that run as one.
      execl(FAULTFS_BINARY, "faultfs", mnt_.c_str(), "-f", "-o",
            geteuid() == 0 ? "auto_unmount,allow_other" : "auto_unmount",
            log_option.c_str(), gate_option.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (fs_pid_ < 0) {
      why = "can't fork";
      return false;
    }
    bool exited = false;
    bool up = wait_until(
        [&] {
          int status;
          exited = waitpid(fs_pid_, &status, WNOHANG) == fs_pid_;
          return exited || mounted();
        },
        std::chrono::seconds(20));
    if (exited) {
      fs_pid_ = -1;
      why = "faultfs could not mount here: " + contents(fs_out);
      return false;
    }
    if (!up) ADD_FAILURE() << "faultfs did not mount within 20 s";
    return up;
#endif
  }

  bool mounted() const {
    return !mnt_.empty() &&
           contents("/proc/self/mountinfo").find(" " + mnt_ + " ") !=
               std::string::npos;
  }

  void unmount() {
    if (fs_pid_ <= 0) return;
    // Lazily, so that it goes even while something still holds a file open.
    if (!succeeds("fusermount3 -u -z " + in_quotes(mnt_)))
      succeeds("umount -l " + in_quotes(mnt_));
    int status;
    if (!wait_until([&] { return waitpid(fs_pid_, &status, WNOHANG) != 0; },
                    std::chrono::seconds(10))) {
      kill(fs_pid_, SIGKILL);
      waitpid(fs_pid_, &status, 0);
    }
    fs_pid_ = -1;
    EXPECT_FALSE(mounted()) << "left mounted: " << mnt_;
  }

  // The reads that faultfs has served since the last call, one
  // "NAME OFFSET SIZE" line each; the log's other lines are left out.
  std::vector<std::string> reads() {
    std::vector<std::string> lines;
    std::istringstream in(contents(log_));
    for (std::string line; std::getline(in, line);)
      if (std::count(line.begin(), line.end(), ' ') == 2) lines.push_back(line);
    std::ofstream emptied(log_, std::ios::trunc);
    return lines;
  }

  // A file whose reading takes minutes, as `target` with its `size`: one
  // that faultfs serves slowly, or else a huge sparse one; false with the
  // reason when neither can be had.
  bool slow_file(std::string& target, std::string& size, std::string& why) {
    if (mount(why)) {
      // 80 chunks, 200 ms each: far longer than a test takes to act.
      size = "16777216";
      target = mnt_ + "/" + size + ".slow-200ms";
      return true;
    }
    // Holes read fast, but a TiB of them still takes minutes.
    size = "1099511627776";
    target = path("sparse");
    int fd = open(target.c_str(), O_CREAT | O_WRONLY, 0600);
    bool sized = fd >= 0 && ftruncate(fd, std::stoll(size)) == 0;
    if (fd >= 0) close(fd);
    if (!sized) why += "; and no sparse file of 1 TiB can be made";
    return sized;
  }

  // The gate of faultfs's gated files put up: their reads are slow until
  // release() takes it down, however long the test takes to act meanwhile.
  void hold() const { std::ofstream(gate_).close(); }
  void release() const {
    if (!gate_.empty()) unlink(gate_.c_str());
  }

  // Whether faultfs's log has `text` in it.
  bool logged(const std::string& text) const {
    return contents(log_).find(text) != std::string::npos;
  }

  // Why this test can't have a terminal of its own; empty when it can.
  static std::string no_terminal() {
    if (!succeeds("tmux -V")) return "no tmux";
    return "";
  }

  // Runs the command with `args` in a terminal of its own, a tmux pane
  // whose shell prints "status=N" after it; false when it can't start.
  bool in_terminal(const std::vector<std::string>& args) {
    // A server of its own for each run: one just ended may linger.
    if (!tmux_.empty()) succeeds(tmux_ + " kill-server");
    tmux_ = tmux_on(path("tmux" + std::to_string(++terminals_) + ".sock"));
    // The pane's shell and the command share the terminal's foreground, so
    // both get the SIGINT: the shell's trap lets it live on to tell the
    // status, and a caught signal is the command's own again after exec. No
    // echo, so that no "^C" lands in the line. The pane stays a while to be
    // read, and not for ever should this test die before it ends the server.
    std::string command = "trap : INT; stty -echo; " + e2e::shell_command();
    for (const auto& a : args) command += " " + in_quotes(a);
    command += "; echo \"status=$?\"; sleep 30";
    EXPECT_TRUE(session_started(tmux_ + " new-session -d -s t -x 250 -y 10 " +
                                in_quotes(command)));
    shell_ = output_of(tmux_ + " display-message -p -t t '#{pane_pid}'");
    shell_ = shell_.substr(0, shell_.find('\n'));
    return !shell_.empty();
  }

  std::string screen() const {
    return output_of(tmux_ + " capture-pane -p -S - -t t");
  }

  // Whether the command in the terminal has read `target` past its start.
  bool reading(const std::string& target) const {
    return read_past(shell_, target, 0);
  }

  // Types Ctrl-C once `started` holds, and returns the terminal's whole
  // history once the status shows, less the empty rest of the screen.
  template <typename Started>
  std::string ctrl_c_once(Started started) {
    std::string text;
    if (!wait_until(started, std::chrono::seconds(20))) {
      ADD_FAILURE() << "the command did not get under way:\n" << screen();
      return text;
    }
    EXPECT_TRUE(succeeds(tmux_ + " send-keys -t t C-c"));
    EXPECT_TRUE(wait_until(
        [&] { return (text = screen()).find("status=") != std::string::npos; },
        std::chrono::seconds(20)))
        << "Ctrl-C did not end the command:\n"
        << text;
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
  }

  std::string mnt_;
  std::string log_;
  std::string gate_;
  pid_t fs_pid_ = -1;
  std::string tmux_;   // the tmux command on this test's own server, if any
  std::string shell_;  // the process id of its pane's shell
  int terminals_ = 0;
};

// What follows the size on the line of a file that...
const std::string READ_OK = "  T - read OK\n";         // ...was read whole
const std::string NO_READ = " Error:  - NO read\n\n";  // ...failed a read
const std::string CUT = "  TError:  - NO read\n\n";    // ...ran short or long

// A file of faultfs's whose reads are slow while the gate stands, 1,024 of
// 50 ms: longer than a test waits for anything it acts on meanwhile.
const std::string GATED_SIZE = "67108864";
const std::string GATED = GATED_SIZE + ".gated-50ms";

// Each file is named first, then a good one: its line follows only when the
// first was read whole.
TEST_F(Faults, ReadsThatGoWrongEndTheRun) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const struct {
    const char* name;  // SIZE.BEHAVIOUR, as faultfs.c reads it
    std::string rest;  // the line after the name and the size
    int status;
    size_t reads;  // that reached the file system for the name
  } cases[] = {
      // Every read asks a whole chunk, also the last one.
      {"100000.plain", READ_OK, 0, 2},
      {"1000000.eio-after-0", NO_READ, 20, 1},
      // A failed read is not tried again.
      {"1000000.eio-after-3", NO_READ, 20, 4},
      // Five reads deliver 300,000 bytes, the sixth nothing.
      {"1000000.shrinks-to-300000", CUT, 20, 6},
      {"1000000.shrinks-to-0", CUT, 20, 1},
      // The second read delivers a whole chunk where 34,464 bytes were left.
      {"100000.grows-to-200000", CUT, 20, 2},
      // Reading stops where the size ends, so growth past it goes unseen.
      {"131072.grows-to-200000", READ_OK, 0, 2},
      // A read cut short by a signal is asked again, chunk by chunk.
      {"200000.eintr", READ_OK, 0, 8},
      // Short reads amid the file are progress, not its end.
      {"100000.short-reads-1000", READ_OK, 0, 100},
      // The first read is refused to the non-blocking descriptor that Open
      // makes, and asked again blocking: three reads for two chunks.
      {"100000.eagain-unless-blocking", READ_OK, 0, 3},
  };
  const std::string good = mnt_ + "/65536.plain";
  for (const auto& c : cases) {
    std::string name = c.name;
    std::string target = mnt_ + "/" + name;
    std::string size = name.substr(0, name.find('.'));
    reads();
    Outcome r = run({target, good});
    std::string expected = target;
    expected.append("  ").append(size).append(c.rest);
    if (c.status == 0) expected.append(good).append("  65536").append(READ_OK);
    EXPECT_EQ(timeless(r.out), expected) << name;
    EXPECT_EQ(r.status, c.status) << name;

    size_t of_target = 0, of_good = 0;
    for (const std::string& line : reads()) {
      std::istringstream fields(line);
      std::string file;
      long long offset = 0, asked = 0;
      fields >> file >> offset >> asked;
      EXPECT_EQ(asked, 65536) << name << ": " << line;
      of_target += file == name;
      of_good += file == "65536.plain";
    }
    EXPECT_EQ(of_target, c.reads) << name;
    EXPECT_EQ(of_good, c.status == 0 ? 1u : 0u) << name;
  }
}

// Ctrl-C typed on a real terminal, with the line started: the terminal's
// driver raises SIGINT, not this test.
TEST_F(Faults, CtrlCInATerminalBreaksTheRead) {
  std::string why = no_terminal();
  if (!why.empty()) GTEST_SKIP() << why;
  std::string target, size;
  if (!slow_file(target, size, why)) GTEST_SKIP() << why;
  ASSERT_TRUE(in_terminal({target}));
  // Started: a chunk of the file has been read. Its line is still in the
  // command's buffer, so the screen can't tell. The reason says how far
  // the reads came.
  const std::string screen = ctrl_c_once([&] { return reading(target); });
  const std::string amount = R"((\d+ B|\d+\.\d [KMGT]iB))";
  EXPECT_TRUE(std::regex_match(
      screen,
      std::regex(e2e::literally(target + "  " + size +
                                " Error: User Break\n\npelmora: " + target +
                                ": interrupted after ") +
                 amount + " of " +
                 (size == "16777216" ? "16.0 MiB" : "1.0 TiB") +
                 R"( \(\d+%\) in \d+:\d\d, )" + amount + "/s\nstatus=20")))
      << screen;
}

// Ctrl-C at the prompt ends the run there, as a failed parse does.
TEST_F(Faults, CtrlCInATerminalAtThePrompt) {
  std::string why = no_terminal();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(in_terminal({"?"}));
  EXPECT_EQ(
      ctrl_c_once([&] {
        // tmux drops the blank at the end of a line.
        return screen().find("NAMES/M/A:") != std::string::npos;
      }),
      "NAMES/M/A: Error: Need file name\npelmora: interrupted\nstatus=20");
}

// A file system can answer every call with EINTR for ever: the retries
// stop at the break, the one Ctrl-C that the user can give.
TEST_F(Faults, CtrlCInATerminalEndsAStormOfEINTR) {
  std::string why = no_terminal();
  if (!why.empty()) GTEST_SKIP() << why;
  if (!mount(why)) GTEST_SKIP() << why;
  const struct {
    const char* name;
    const char* call;  // what faultfs has logged once the storm is on
    const char* rest;  // the screen after the name
    const char* why;   // the reason on standard error
  } cases[] = {
      {"1000000.eintr-forever", " 0 65536", "  1000000 Error: User Break\n\n",
       "interrupted"},
      {"100.eintr-on-open", " open", " Error: Open file failed\n",
       "interrupted"},
      {"100.eintr-on-stat", " stat", " Error: Open file failed\n",
       "interrupted"},
  };
  for (const auto& c : cases) {
    std::string target = mnt_ + "/" + c.name;
    ASSERT_TRUE(in_terminal({target}));
    std::string expected = target + c.rest;
    expected.append("pelmora: ").append(target).append(": ").append(c.why);
    expected.append("\nstatus=20");
    // Two calls logged: the retries are under way.
    EXPECT_EQ(ctrl_c_once([&] {
                return logged(std::string(c.name) + c.call + "\n" + c.name);
              }),
              expected)
        << c.name;
  }
}

// SIGTERM and SIGHUP ask for the same break as Ctrl-C: the run ends after
// the chunk, with every line finished before it written out.
TEST_F(Faults, ABreakBySignalKeepsEveryFinishedLine) {
  std::string slow, size, why;
  if (!slow_file(slow, size, why)) GTEST_SKIP() << why;
  std::string data = file("data", 100000), empty = file("empty", 0);
  const std::string done =
      data + "  100000  T - read OK\n" + empty + "  0  T - read OK\n";
  struct Case {
    int signal;
    std::string target, size;
    std::function<bool(pid_t)> started;
  };
  auto reads_slow = [&](pid_t pid) {
    return position(std::to_string(pid), slow) > 0;
  };
  std::vector<Case> cases = {
      {SIGTERM, slow, size, reads_slow},
      {SIGHUP, slow, size, reads_slow},
      {SIGINT, slow, size, reads_slow},
  };
  if (mounted()) {
    // Amid reads that fail with EINTR for ever.
    const std::string storm = "1000000.eintr-forever";
    cases.push_back(
        {SIGTERM, mnt_ + "/" + storm, "1000000", [this, storm](pid_t) {
           return logged(storm + " 0 65536\n" + storm);
         }});
  }
  const std::string out = path("out");
  for (const auto& c : cases) {
    std::ofstream(out, std::ios::trunc).close();
    Options o;
    o.limit = std::chrono::seconds(20);
    o.stdout_path = out.c_str();
    o.capture_err = true;
    o.ready = c.started;
    o.then = [&](pid_t pid) {
      kill(pid, c.signal);
      return std::string();
    };
    Outcome r = run({data, empty, c.target}, o);
    EXPECT_EQ(timeless(contents(out)),
              done + c.target + "  " + c.size + " Error: User Break\n\n")
        << strsignal(c.signal) << " " << c.target;
    EXPECT_EQ(r.status, 20) << strsignal(c.signal) << " " << c.target;
  }
}

// After a break the reason says how far the reads got: the bytes the file
// system served of the size, the percent, the time and the rate.
TEST_F(Faults, AStoppedReadSaysHowFarItGot) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const std::string name = "16777216.slow-50ms";  // 256 reads
  const std::string target = mnt_ + "/" + name;
  reads();
  Options o;
  o.capture_err = true;
  o.ready = [&](pid_t pid) {
    return position(std::to_string(pid), target) >= 5LL * 65536;
  };
  o.then = [](pid_t pid) {
    kill(pid, SIGTERM);
    return std::string();
  };
  Outcome r = run({target}, o);
  EXPECT_EQ(r.out, target + "  16777216 Error: User Break\n\n");
  const size_t served = reads().size();
  char amount[32];
  std::snprintf(amount, sizeof amount, "%.1f KiB",
                static_cast<double>(served) * 64);
  const std::string expected = "pelmora: " + target + ": interrupted after " +
                               amount + " of 16.0 MiB (" +
                               std::to_string(served * 100 / 256) + "%) in ";
  EXPECT_EQ(r.err.rfind(expected, 0), 0u)
      << r.err << " (" << served << " reads served)";
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex(R"( in 0:0\d, (\d+ B|\d+\.\d [KMGT]iB)/s\n$)")))
      << r.err;
}

// The first break puts back the default action of all three signals, so a
// second one ends the process at once where it waits: here, for room in
// the pipe of its output, which the test leaves unread.
TEST_F(Faults, ASecondBreakEndsTheProcessWhereItWaits) {
  if (e2e::emulated())
    GTEST_SKIP() << "under qemu-user, which catches every signal itself, "
                    "the test can't see the command's own";
  std::string f = file(std::string(200, 'w'), 100);
  const std::vector<std::string> names(2000, f);  // lines enough to fill it
  const std::string line = f + "  100  T - read OK\n";
  const struct {
    int first, second;  // 0: none
    int ended_by;       // the signal that ends the process; 0: none does
  } cases[] = {
      // Alone, the break lets the writes go on once there is room, and
      // ends the run after the next chunk.
      {SIGINT, 0, 0},
      {SIGINT, SIGINT, SIGINT},
      {SIGTERM, SIGINT, SIGINT},
      {SIGHUP, SIGTERM, SIGTERM},
  };
  for (const auto& c : cases) {
    std::string what = strsignal(c.first);
    if (c.second != 0) what += std::string(", then ") + strsignal(c.second);
    Options o;
    o.limit = std::chrono::seconds(20);
    o.stall_output = true;
    o.capture_err = true;
    o.ready = waits_to_write;
    o.then = [&](pid_t pid) {
      kill(pid, c.first);
      // Taken, and waiting for room again.
      EXPECT_TRUE(wait_until(
          [&] { return !catches(pid, SIGINT) && waits_to_write(pid); },
          std::chrono::seconds(20)))
          << what;
      if (c.second != 0) kill(pid, c.second);
      return std::string();
    };
    Outcome r = run(names, o);
    if (c.ended_by != 0) {
      EXPECT_EQ(r.signal, c.ended_by) << what;
      continue;
    }
    EXPECT_EQ(r.status, 20) << what;
    std::string out = timeless(r.out);
    const std::string tail = f + "  100 Error: User Break\n\n";
    ASSERT_GT(out.size(), tail.size()) << what;
    std::string lines = out.substr(0, out.size() - tail.size());
    std::string whole;
    while (whole.size() < lines.size()) whole += line;
    EXPECT_TRUE(lines == whole && out.substr(lines.size()) == tail)
        << what << ": the output ends in\n"
        << out.substr(out.size() > 1000 ? out.size() - 1000 : 0);
  }
}

// The opens of files, as inotify tells them.
class Opens {
 public:
  Opens() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~Opens() {
    if (fd_ >= 0) close(fd_);
  }
  Opens(const Opens&) = delete;
  Opens& operator=(const Opens&) = delete;

  bool watch(const std::string& file) {
    // The closes too, so that one open after another is not told as one.
    int wd = inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
    if (wd < 0) return false;
    files_[wd] = file;
    return true;
  }

  // How often `file` has been opened since the last call.
  int of(const std::string& file) {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<inotify_event*>(p);
        if ((event->mask & IN_OPEN) != 0) ++counts_[files_[event->wd]];
        p += sizeof *event + event->len;
      }
    }
    int count = counts_[file];
    counts_[file] = 0;
    return count;
  }

 private:
  int fd_;
  std::map<int, std::string> files_;
  std::map<std::string, int> counts_;
};

// Once its output is lost, the command opens no more files: enough lines to
// fill its buffer, and a pipe's, come before a name that must not be opened.
TEST_F(Faults, LostOutputStopsTheRun) {
  if (!succeeds("bash -c true")) GTEST_SKIP() << "no bash";
  std::string filler = file(std::string(200, 'f'), 100);
  std::string last = file("last", 100);
  std::vector<std::string> names(1000, filler);
  names.push_back(last);
  Opens opens;
  if (!opens.watch(filler) || !opens.watch(last))
    GTEST_SKIP() << "no inotify to watch the opens with";
  const struct {
    const char* output;  // where the shell sends the command's output
    bool ignore_sigpipe;
    const char* status;  // what the shell tells of the command's end
    const char* err;     // all there is on standard error
  } cases[] = {
      {">/dev/full", false, "status=20\n",
       "pelmora: standard output: No space left on device\n"},
      // As cat and dd do, it ends by SIGPIPE, silently.
      {"| head -c 1 >/dev/null", false, "status=141\n", ""},
      {"| head -c 1 >/dev/null", true, "status=20\n",
       "pelmora: standard output: Broken pipe\n"},
  };
  for (const auto& c : cases) {
    Options o;
    o.wrapper = {"bash", "-c",
                 std::string("\"$0\" \"$@\" ") + c.output +
                     "; echo \"status=${PIPESTATUS[0]}\""};
    o.ignore_sigpipe = c.ignore_sigpipe;
    o.capture_err = true;
    opens.of(filler);
    Outcome r = run(names, o);
    EXPECT_EQ(r.out, c.status) << c.output;
    EXPECT_EQ(r.err, c.err) << c.output;
    int measured = opens.of(filler);
    EXPECT_GT(measured, 0) << c.output;
    EXPECT_LT(measured, 1000) << c.output;
    EXPECT_EQ(opens.of(last), 0) << c.output;
  }
}

// Opening never waits. A write lease that the test holds on a file makes
// every blocking open of it wait for the lease to be given up (45 s by
// default); the command's open fails at once instead.
TEST_F(Faults, AFileUnderALeaseIsNotWaitedFor) {
  std::string f = file("leased", 10);
  int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Breaking the lease sends its holder SIGIO, which would end the test.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGIO, &ignore, &saved);
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    int error = errno;
    close(fd);
    sigaction(SIGIO, &saved, nullptr);
    GTEST_SKIP() << "no write lease here: " << strerror(error);
  }
  Options o;
  o.limit = std::chrono::seconds(20);
  Outcome r = run({f}, o);
  fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  sigaction(SIGIO, &saved, nullptr);
  EXPECT_EQ(r.out, f + " Error: Open file failed\n");
  EXPECT_EQ(r.status, 20);
}

// Memory running out anywhere ends the run with status 20 and an error
// line, never an abort or a signal. The limits are swept up from the least
// the command starts under, measured here since it changes with how the
// binary is linked, until the whole run fits.
TEST_F(Faults, RunningOutOfMemoryEndsTheRunCleanly) {
  if (!succeeds("prlimit --as=100000000 true"))
    GTEST_SKIP() << "no prlimit to limit the address space";
  if (e2e::emulated())
    GTEST_SKIP() << "under qemu-user, a limit on the address space starves "
                    "the emulator before the command";
  const std::string empty = file("empty", 0);
  const std::string empty_line = empty + "  0  T - read OK\n";
  auto limited = [&](long long bytes, const std::vector<std::string>& args,
                     const std::string& input) {
    Options o;
    o.wrapper = {"prlimit", "--as=" + std::to_string(bytes)};
    if (!input.empty()) o.stdin_path = input.c_str();
    o.capture_err = true;
    return run(args, o);
  };
  auto starts = [&](long long bytes) {
    Outcome r = limited(bytes, {empty}, "");
    return r.status == 0 && timeless(r.out) == empty_line;
  };
  long long low = 0, high = 256LL << 20;
  if (!starts(high))
    GTEST_SKIP() << "it does not start under 256 MiB of address space, as "
                    "a sanitizer's build doesn't";
  while (high - low > 4096) {
    long long middle = (low + high) / 2;
    (starts(middle) ? high : low) = middle;
  }

  // Prompted lines of 400,000 characters: many names, and one long one.
  std::string many, long_name(400000, 'n');
  size_t count = 0;
  for (; many.size() < 400000; ++count) many += empty + " ";
  std::string many_path = path("many"), long_path = path("long");
  std::ofstream(many_path) << many << "\n";
  std::ofstream(long_path) << long_name << "\n";
  std::string many_out = "NAMES/M/A: ";
  for (size_t i = 0; i < count; ++i) many_out += empty_line;
  // And as many names on the command line, which the kernel places on the
  // stack before the command starts.
  const std::vector<std::string> names(count, empty);
  std::string names_out;
  for (size_t i = 0; i < count; ++i) names_out += empty_line;
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string prompt;  // what comes before the parser's error line
    std::string out;     // the whole run's output
    int status;
  } cases[] = {
      {"a prompted line of many names",
       {"?"},
       many_path,
       "NAMES/M/A: ",
       many_out,
       0},
      {"a prompted name of 400,000 characters",
       {"?"},
       long_path,
       "NAMES/M/A: ",
       "NAMES/M/A: " + long_name + " Error: Open file failed\n",
       20},
      {"many names on the command line", names, "", "", names_out, 0},
  };
  for (const auto& c : cases) {
    // The whole run, or one that ended for want of memory as it should.
    enum { WHOLE, SHORT, WRONG };
    auto run_under = [&](long long limit, std::string& out) {
      Outcome r = limited(limit, c.args, c.input);
      out = timeless(r.out);
      if (r.signal == 0 && r.status == c.status && out == c.out) return WHOLE;
      // The set-up steps that want memory come before the prompt; the
      // parser's come after it.
      if (r.signal == 0 && r.status == 20 &&
          (out == c.prompt + "Error: Need file name\n" ||
           out == "Error: Not enough memory\n" ||
           out == "Error: Create port failed\n" ||
           out == "Error: Create timer request failed\n"))
        return SHORT;
      return WRONG;
    };
    // Where the command starts with these arguments: on the command line,
    // they take room before it does, and a process that has no room for
    // them dies in the kernel's exec or the C library's start-up.
    long long start = high, above = high + (8LL << 20);
    std::string out;
    if (c.input.empty()) {
      if (run_under(above, out) == WRONG) {
        ADD_FAILURE() << c.what << ": fails with 8 MiB to spare: " << out;
        continue;
      }
      while (above - start > 4096) {
        long long middle = (start + above) / 2;
        (run_under(middle, out) == WRONG ? start : above) = middle;
      }
      start = above;
    }
    int short_runs = 0;
    bool whole = false;
    const long long step = 16 << 10;
    for (long long limit = start; limit < start + (8LL << 20); limit += step) {
      auto result = run_under(limit, out);
      if (result == WHOLE) {
        whole = true;
        break;
      }
      EXPECT_EQ(result, SHORT)
          << c.what << ", " << limit - high
          << " bytes above the least for an empty file: " << out.substr(0, 200);
      if (result != SHORT) break;
      ++short_runs;
    }
    EXPECT_TRUE(whole) << c.what << ": never run whole";
    // The sweep began where memory is short.
    EXPECT_GT(short_runs, 0) << c.what;
  }
}

// With 32 descriptors, a file left open would end the run within 30 names.
TEST_F(Faults, EveryFileIsClosedAfterItIsMeasured) {
  if (!succeeds("prlimit --nofile=32:32 true"))
    GTEST_SKIP() << "no prlimit to lower the descriptor limit";
  std::vector<std::string> names;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    names.push_back(file("f" + std::to_string(i), 3));
    expected += names.back() + "  3" + READ_OK;
  }
  Options o;
  o.wrapper = {"prlimit", "--nofile=32:32"};
  Outcome r = run(names, o);
  std::string out = timeless(r.out);
  // Where the output goes wrong, rather than all 3,000 lines twice.
  auto first_line_apart = [&] {
    size_t at = 0;
    while (at < out.size() && at < expected.size() && out[at] == expected[at])
      ++at;
    size_t start = at == 0 ? std::string::npos : out.rfind('\n', at - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return out.substr(start, out.find('\n', at) - start);
  };
  EXPECT_TRUE(out == expected)
      << "first line that differs: " << first_line_apart();
  EXPECT_EQ(r.status, 0);
}

}  // namespace

// A name means what open(2) makes of it at the moment it is opened: here
// the third name of a directory, opened after what it names has changed
// while the second was being read, slowly until the change is made.
TEST_F(Faults, ANameIsWhatOpenFindsWhenItIsOpened) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const std::string slow = mnt_ + "/" + GATED;
  const std::string top = path("top");
  // top/p1/x is the working directory; the names are under top/p1/s, and
  // top/d, with a link top/l to it.
  auto make = [&](const std::string& folder, const std::string& c) {
    fs::create_directories(top + "/" + folder);
    std::ofstream(top + "/" + folder + "/a") << "aaa";
    std::ofstream(top + "/" + folder + "/c") << c;
    fs::create_symlink(slow, top + "/" + folder + "/slow");
  };
  const std::string fresh = "newnewnew\n";  // what a replaced c holds
  auto shell = [&](const std::string& command) {
    return [this, top, command](pid_t) {
      EXPECT_TRUE(succeeds("cd " + in_quotes(top) + " && (" + command + ")"))
          << command;
      release();
      return std::string();
    };
  };
  const struct {
    const char* what;
    std::string folder;  // the names' folder, as the names give it
    std::string change;  // made in top/ while the second name is read
    std::string third;   // the third name's line, after the name
    bool as_nobody;
  } cases[] = {
      {"the folder replaced", "d",
       "mv d old && mkdir d && echo newnewnew > d/c", "  10  T - read OK\n",
       false},
      {"the folder renamed away", "d", "mv d old", " Error: Open file failed\n",
       false},
      {"a link to the folder retargeted", "l",
       "mkdir e && echo newnewnew > e/c && ln -sfn e l", "  10  T - read OK\n",
       false},
      {"the working folder moved under another parent", "../s",
       "mkdir -p p2/s && echo newnewnew > p2/s/c && mv p1/x p2/x",
       "  10  T - read OK\n", false},
      {"the search permission revoked", "d", "chmod 0 d",
       " Error: Open file failed\n", true},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    fs::remove_all(top, ignored);
    make("d", "cccc");
    make("p1/s", "cccc");
    fs::create_directories(top + "/p1/x");
    fs::create_symlink("d", top + "/l");
    const std::string from = c.folder == "../s" ? top + "/p1/x" : top;
    Options o;
    o.wrapper = {"env", "-C", from};
    if (c.as_nobody) {
      if (geteuid() != 0) continue;  // no other user to be
      o.binary = binary_for_anyone();
      o.wrapper = {"setpriv",
                   "--reuid=65534",
                   "--regid=65534",
                   "--clear-groups",
                   "env",
                   "-C",
                   from};
    }
    o.ready = [&](pid_t pid) {
      return position(std::to_string(pid), slow) > 0;
    };
    o.then = shell(c.change);
    const std::string n = c.folder + "/";
    hold();
    Outcome r = run({n + "a", n + "slow", n + "c"}, o);
    release();
    std::string expected = n + "a  3  T - read OK\n";
    expected.append(n).append("slow  ").append(GATED_SIZE).append(READ_OK);
    expected += n + "c" + c.third;
    EXPECT_EQ(timeless(r.out), expected) << c.what;
  }
}

// The time a real read prints lies within the wall-clock time around the
// run, and is at least what the file system slept in its reads.
TEST_F(Faults, TheTimeIsTheReadsOwn) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const std::string target = mnt_ + "/524288.slow-100ms";  // 8 reads
  const auto before = Clock::now();
  Outcome r = run({target});
  const double wall =
      std::chrono::duration<double>(Clock::now() - before).count();
  long long seconds = -1, micros = -1;
  std::istringstream line(r.out.substr(r.out.find("  524288  ") + 10));
  std::string s, mcs;
  line >> seconds >> s >> micros >> mcs;
  ASSERT_EQ(s + mcs, "smcs") << r.out;
  const double read =
      static_cast<double>(seconds) + static_cast<double>(micros) / 1e6;
  EXPECT_GE(read, 0.8) << r.out;
  EXPECT_LE(read, wall) << r.out;
}

// What the command says on standard error and on a terminal, against the
// same real faults and slow reads.
namespace {

// Each read that goes wrong says how, below the line that stays as it was.
TEST_F(Faults, ReadsThatGoWrongSayHow) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const struct {
    const char* name;
    std::string rest;
    std::string reason;  // after "pelmora: NAME: "; empty: none is said
  } cases[] = {
      {"100000.plain", READ_OK, ""},
      {"1000000.eio-after-3", NO_READ, "Input/output error"},
      {"1000000.shrinks-to-300000", CUT,
       "shrank while being read: 1000000 bytes when opened, ended after "
       "300000"},
      {"100000.grows-to-200000", CUT,
       "grew while being read: 100000 bytes when opened, 131072 read by "
       "then"},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    std::string target = mnt_ + "/" + name;
    Options o;
    o.capture_err = true;
    Outcome r = run({target}, o);
    EXPECT_EQ(timeless(r.out),
              target + "  " + name.substr(0, name.find('.')) + c.rest)
        << name;
    EXPECT_EQ(r.err, c.reason.empty()
                         ? ""
                         : "pelmora: " + target + ": " + c.reason + "\n")
        << name;
  }
}

// Whether `line` is a status after `prefix`: "3.4 GiB of SIZE, 42%, 1.2
// GiB/s, 0:03 elapsed, 0:04 left", SIZE in the same binary units. Its
// figures are the real clock's here (the layer's tests hold them at a set
// one); but a status is asked for or drawn only after a read has delivered
// bytes, so it always has a rate and a time left.
bool is_status(const std::string& line, const std::string& prefix,
               const std::string& size) {
  const std::string amount = R"((\d+ B|\d+\.\d [KMGT]iB))";
  const std::string duration = R"(\d+:\d\d(:\d\d)?)";
  const std::regex status(e2e::literally(prefix) + amount + " of " +
                          e2e::literally(size) + R"(, \d+%, )" + amount +
                          "/s, " + duration + " elapsed, " + duration +
                          " left");
  return std::regex_match(line, status);
}

// SIGUSR1 during a slow read, standard error on a file: a line of status
// each time, and the run goes on to its end undisturbed.
TEST_F(Faults, StatusOnRequestDuringASlowRead) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const std::string target = mnt_ + "/" + GATED;
  const std::string err = path("err");
  Options o;
  o.stderr_path = err.c_str();
  o.ready = [&](pid_t pid) {
    return position(std::to_string(pid), target) > 0;
  };
  o.then = [&](pid_t pid) {
    // Each request answered before the next is made: two signals pending
    // at once are one.
    for (size_t told = 1; told <= 2; ++told) {
      kill(pid, SIGUSR1);
      EXPECT_TRUE(wait_until(
          [&] {
            const std::string text = contents(err);
            return static_cast<size_t>(
                       std::count(text.begin(), text.end(), '\n')) >= told;
          },
          std::chrono::seconds(20)))
          << "request " << told << " unanswered: " << contents(err);
    }
    release();
    return std::string();
  };
  hold();
  Outcome r = run({target}, o);
  release();
  EXPECT_EQ(timeless(r.out), target + "  " + GATED_SIZE + READ_OK);
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(contents(err));
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  ASSERT_EQ(said.size(), 2u) << contents(err);
  for (const auto& line : said)
    EXPECT_TRUE(is_status(line, "pelmora: " + target + ": ", "64.0 MiB"))
        << line;
}

// A pane of this test's own tmux server running the shell command
// `command` from a script in `folder`, then "status=N".
class Pane {
 public:
  Pane(std::string& tmux, const std::string& folder, const std::string& command,
       int width = 250)
      : tmux_(tmux) {
    // A server of its own each time: one that was just told to end may
    // still hold its socket.
    static int panes = 0;
    std::string n = std::to_string(++panes);
    tmux_ = tmux_on(folder + "/tmux" + n + ".sock");
    std::string script = folder + "/pane" + n + ".sh";
    std::ofstream(script) << "stty -echo; " << command
                          << "; echo \"status=$?\"; sleep 30\n";
    started_ = session_started(tmux_ + " new-session -d -s t -x " +
                               std::to_string(width) + " -y 20 " +
                               in_quotes("bash " + in_quotes(script)));
  }
  bool started() const { return started_; }
  // The whole history, less the empty rest of the screen; with the rows
  // of a line that wrapped joined into one, when `joined`; only what the
  // screen shows, when `shown`.
  std::string screen(bool joined = false, bool shown = false) const {
    std::string text =
        output_of(tmux_ + " capture-pane -p" + (shown ? "" : " -S -") +
                  " -t t" + (joined ? " -J" : ""));
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
  }
  // The process id of the pane's shell.
  std::string pid() const {
    std::string pid =
        output_of(tmux_ + " display-message -p -t t '#{pane_pid}'");
    return pid.substr(0, pid.find('\n'));
  }
  // Resized, and back once the pane has the width; tmux has then reflowed
  // its rows.
  void resize(int width) const {
    succeeds(tmux_ + " resize-window -t t -x " + std::to_string(width));
    EXPECT_TRUE(wait_until(
        [&] {
          return output_of(tmux_ +
                           " display-message -p -t t '#{pane_width}'") ==
                 std::to_string(width) + "\n";
        },
        std::chrono::seconds(30)))
        << "not resized to " << width;
  }
  // Waits for the screen to hold `what`; the screen, or "" after 30 s.
  std::string wait_for(const std::string& what) const {
    std::string text;
    bool seen = wait_until(
        [&] { return (text = screen()).find(what) != std::string::npos; },
        std::chrono::seconds(30));
    return seen ? text : "";
  }

 private:
  std::string& tmux_;
  bool started_ = false;
};

std::vector<std::string> rows(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Whether `row` is a row of a read's chart: its blocks (U+2581 to U+2588),
// or its figures below them, in words or short ones.
bool is_chart(const std::string& row) {
  static const std::regex bars("(\xe2\x96[\x81-\x88])+");
  static const std::string rate = R"((\d+|\d+\.\d) (B|[KMGT]iB)/s)";
  static const std::regex figures("(lowest|min) " + rate +
                                  " at \\d+%, (highest|max) " + rate);
  return std::regex_match(row, bars) || std::regex_match(row, figures);
}

// The screen without the chart that a read of two seconds or more has
// below its line, which comes or not as the machine's load has it.
std::string chartless(const std::string& screen) {
  std::string out;
  for (const std::string& row : rows(screen))
    if (!is_chart(row)) out += row + "\n";
  if (!out.empty() && (screen.empty() || screen.back() != '\n')) out.pop_back();
  return out;
}

// The name and size show at once, the progress comes after a second below
// them or on its own row, and the screen ends as it would without it.
TEST_F(Faults, ProgressOnATerminal) {
  if (std::string why = no_terminal(); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  // Read slowly until the progress has been seen.
  const std::string target = mnt_ + "/" + GATED;
  const std::string bin = e2e::shell_command();
  const std::string out = path("out");
  const struct {
    std::string command;
    std::string during;  // the rows while it reads, up to the status
    std::string status;  // what stands before the status on its row
    std::string after;   // the screen once it is done, timeless
  } cases[] = {
      // Both streams on the terminal: the status on the row below the line.
      {bin + " " + in_quotes(target), target + "  " + GATED_SIZE, "",
       target + "  " + GATED_SIZE + READ_OK + "status=0"},
      // Standard output elsewhere: the status on its own row, erased.
      {bin + " " + in_quotes(target) + " >" + in_quotes(out), "",
       "pelmora: ", "status=0"},
  };
  for (const auto& c : cases) {
    hold();
    Pane pane(tmux_, dir_, c.command);
    ASSERT_TRUE(pane.started());
    std::string during = pane.wait_for(" of 64.0 MiB, ");
    release();
    ASSERT_FALSE(during.empty()) << "no progress:\n" << pane.screen();
    std::vector<std::string> shown = rows(during);
    if (!c.during.empty()) {
      ASSERT_EQ(shown.size(), 2u) << during;
      EXPECT_EQ(shown[0], c.during);
    }
    ASSERT_FALSE(shown.empty());
    std::string prefix = c.status.empty() ? "" : target + ": ";
    EXPECT_TRUE(is_status(shown.back(), prefix, "64.0 MiB")) << during;
    std::string after = pane.wait_for("status=");
    EXPECT_EQ(timeless(chartless(after)), c.after);
    succeeds(tmux_ + " kill-server");
  }
  EXPECT_EQ(timeless(contents(out)), target + "  " + GATED_SIZE + READ_OK);
}

// The screen a run leaves is the one it would leave without the progress,
// which TERM=dumb leaves out: with a name that can't be shown plainly, a
// line that ends at the right margin, the window narrowed and widened
// mid-read, below the shell's row and with the line on the top row, and a
// job in the background, whose progress is not drawn.
TEST_F(Faults, TheScreenEndsAsWithoutTheProgress) {
  if (std::string why = no_terminal(); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  // Read slowly until the test has seen what it waits for.
  const std::string target = mnt_ + "/" + GATED;
  const std::string odd = path("wide \xe5\x90\x8d\xe5\x89\x8d\tx\ny");
  ASSERT_EQ(symlink(target.c_str(), odd.c_str()), 0);
  const std::string bin = e2e::shell_command();
  const std::string progress = " of 64.0 MiB, ";
  // The background job's shell goes on once the file `typed` exists.
  const std::string typed = path("typed");
  const struct Case {
    const char* what;
    std::string command;
    int width;
    // Narrowed to 40 columns while it reads; widened again mid-read, or
    // once the run is over, or left narrowed.
    enum { NONE, MID_READ, AFTER, NARROWED } resize;
    std::string shows;  // what the progress shows while it reads
    // The line on the top row, rather than below the shell's: narrowed,
    // tmux keeps the bottom rows and moves the line's into its history,
    // where no cursor reaches, as the progress below it takes more rows;
    // the line then goes on from its last row written again on the top
    // row, and what the screen shows is held, not the history.
    bool top = false;
  } cases[] = {
      {"an odd name, its line elsewhere",
       bin + " " + in_quotes(odd) + " >" + in_quotes(path("out")), 80,
       Case::NONE,
       "'" + dir_ + "/wide \xe5\x90\x8d\xe5\x89\x8d'$'\\t''x'$'\\n''y': "},
      {"a line that ends at the margin", bin + " " + in_quotes(target),
       static_cast<int>(target.size() + 2 + GATED_SIZE.size() + 1), Case::NONE,
       progress},
      {"the window narrowed and widened", bin + " " + in_quotes(target), 120,
       Case::MID_READ, progress},
      {"the window narrowed until the end", bin + " " + in_quotes(target), 120,
       Case::AFTER, progress},
      {"the line on the top row, narrowed and widened",
       bin + " " + in_quotes(target), 120, Case::MID_READ, progress, true},
      {"the line on the top row, narrowed", bin + " " + in_quotes(target), 120,
       Case::NARROWED, progress, true},
      {"a job in the background",
       "set -m; " + bin + " " + in_quotes(target) +
           " >/dev/null & until [ -e " + in_quotes(typed) +
           " ]; do sleep 0.1; done; echo typed; wait",
       120, Case::NONE, ""},
  };
  // The progress redrawn on the last row at the window's width: cut to fit
  // 40 columns, whole where it fits.
  auto redrawn = [&](const Pane& pane, int width) {
    return wait_until(
        [&] {
          const std::vector<std::string> shown = rows(pane.screen());
          if (shown.empty()) return false;
          const std::string& last = shown.back();
          return last.size() < static_cast<size_t>(width) &&
                 (width == 40 ? last.find(progress) != std::string::npos
                              : is_status(last, "", "64.0 MiB"));
        },
        std::chrono::seconds(30));
  };
  for (const auto& c : cases) {
    hold();
    unlink(typed.c_str());
    // Below a line, as the command's line is in a shell: narrowed, tmux
    // moves its top row into its history, where no cursor reaches.
    const std::string command =
        (c.top ? "clear; " : "echo '$ pelmora'; ") + c.command;
    std::string with_tmux, without_tmux;
    Pane with(with_tmux, dir_, command, c.width);
    Pane without(without_tmux, dir_, "export TERM=dumb; " + command, c.width);
    ASSERT_TRUE(with.started() && without.started()) << c.what;
    if (!c.shows.empty()) {
      std::string during = with.wait_for(c.shows);
      EXPECT_FALSE(during.empty()) << c.what << ": no progress\n"
                                   << with.screen();
    } else {
      // Typed once the job has read for more than the second after which
      // its progress would be due: over 21 reads of 50 ms.
      EXPECT_TRUE(wait_until(
          [&] { return read_past(with.pid(), target, 24LL * 65536); },
          std::chrono::seconds(30)))
          << c.what << ": the job did not get under way";
      std::ofstream(typed).close();
      std::string shown = with.wait_for("typed");
      EXPECT_EQ(shown.find(progress), std::string::npos) << c.what << shown;
    }
    const std::vector<const Pane*> panes = {&with, &without};
    if (c.resize != Case::NONE) {
      for (const Pane* pane : panes) pane->resize(40);
      EXPECT_TRUE(redrawn(with, 40)) << c.what << "\n" << with.screen();
    }
    if (c.resize == Case::MID_READ) {
      for (const Pane* pane : panes) pane->resize(c.width);
      EXPECT_TRUE(redrawn(with, c.width)) << c.what << "\n" << with.screen();
    }
    release();
    ASSERT_FALSE(with.wait_for("status=").empty()) << c.what;
    ASSERT_FALSE(without.wait_for("status=").empty()) << c.what;
    if (c.resize == Case::AFTER)
      for (const Pane* pane : panes) pane->resize(c.width);
    EXPECT_EQ(timeless(chartless(with.screen(true, c.top))),
              timeless(without.screen(true, c.top)))
        << c.what;
    EXPECT_EQ(without.screen().find(progress), std::string::npos) << c.what;
    succeeds(with_tmux + " kill-server");
    succeeds(without_tmux + " kill-server");
  }
}

// A file system that gives a read up when its reader is interrupted, as
// FUSE and network ones may: on a terminal, where the progress is drawn,
// nothing of the command's own making interrupts a read, so each chunk is
// read once and the file to its end.
TEST_F(Faults, NoReadIsCutShortOnATerminal) {
  if (std::string why = no_terminal(); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  // Eight reads of 0.6 s: the progress is due several times meanwhile.
  const std::string name = "524288.yielding-600ms";
  const std::string target = mnt_ + "/" + name;
  reads();
  Pane pane(tmux_, dir_,
            "LC_ALL=C.UTF-8 " + e2e::shell_command() + " " + in_quotes(target));
  ASSERT_TRUE(pane.started());
  std::string after = pane.wait_for("status=");
  // 4.8 s of reads: below the line, its chart, as wide as the pane less
  // one, and its figures in words, where the locale can show it.
  const std::vector<std::string> shown = rows(after);
  ASSERT_EQ(shown.size(), e2e::loads_utf8() ? 4u : 2u) << after;
  if (e2e::loads_utf8()) {
    EXPECT_TRUE(is_chart(shown[1])) << shown[1];
    EXPECT_EQ(shown[1].size(), (250 - 1) * 3u) << shown[1];
    EXPECT_TRUE(is_chart(shown[2])) << shown[2];
    EXPECT_EQ(shown[2].rfind("lowest ", 0), 0u) << shown[2];
  }
  EXPECT_EQ(timeless(chartless(after)),
            target + "  524288" + READ_OK + "status=0");
  EXPECT_EQ(reads().size(), 8u);
  EXPECT_FALSE(logged(name + " interrupted"));
  succeeds(tmux_ + " kill-server");
}

// A run of several names on a terminal ends with one summary, with no note
// after each file: how many files were read whole, their bytes, the total
// time of their timed reads and the rate over it, and how many were mostly
// in the page cache with their share of the bytes; after it, for a name
// given more than once, its reads and their spread. A run that fails sums
// up the files read before, above the reason.
TEST_F(Faults, ARunOfSeveralNamesEndsWithASummary) {
  if (std::string why = no_terminal(); !why.empty()) GTEST_SKIP() << why;
  const std::string a = file("a", 1 << 20), b = file("b", 1 << 20),
                    c = file("c", 2 << 20);
  const e2e::Cached held_a(a), held_c(c);
  ASSERT_TRUE(held_a.resident() && held_c.resident());
  // b written out and dropped from the cache.
  int fd = open(b.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
  const std::string bin = e2e::shell_command() + " ";
  Pane pane(tmux_, dir_,
            bin + in_quotes(a) + " " + in_quotes(b) + " " + in_quotes(c) +
                "; " + bin + in_quotes(b) + " " + in_quotes(b) + "; " + bin +
                in_quotes(a) + " " + in_quotes(path("missing")));
  ASSERT_TRUE(pane.started());
  const std::string screen = pane.wait_for("status=");
  ASSERT_FALSE(screen.empty()) << pane.screen();
  const std::vector<std::string> shown = rows(screen);
  ASSERT_GE(shown.size(), 4u) << screen;
  // The lines, then at once the summary: no note after a file.
  double timed = 0;
  for (size_t i = 0; i < 3; ++i) {
    long long seconds = 0, micros = 0;
    const std::regex line(".*  \\d+  (\\d+) s (\\d+) mcs .* - read OK");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(shown[i], m, line)) << shown[i];
    seconds = std::stoll(m[1]);
    micros = std::stoll(m[2]);
    timed += static_cast<double>(seconds) + static_cast<double>(micros) / 1e6;
  }
  const std::string rest =
      e2e::unwrapped(screen.substr(screen.find(shown[3]), std::string::npos));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      rest, m,
      std::regex("^pelmora: 3 files read, 4\\.0 MiB in (\\d+\\.\\d{3}) s, "
                 "[^;]+/s; 2 of them \\(75% of the bytes\\) were mostly in the "
                 "page cache before the read: this is memory speed, not the "
                 "disk's; PELMORA_COLD=1 reads them from the disk \\(see COLD "
                 "READS in pelmora\\(1\\)\\) ")))
      << rest;
  // The total time is the lines' own, summed.
  EXPECT_NEAR(std::stod(m[1]), timed, 0.002) << rest;
  // The name read twice: its two speeds, their mean, and their ratio.
  EXPECT_TRUE(std::regex_search(
      rest, std::regex("pelmora: 2 files read, 2\\.0 MiB in .* pelmora: " +
                       e2e::literally(b) +
                       ": 2 reads, median \\d+\\.\\d [KMG]iB/s, lowest "
                       "\\d+\\.\\d [KMG]iB/s, highest \\d+\\.\\d [KMG]iB/s, "
                       "spread \\d+\\.\\dx .*Error: Open file failed")))
      << rest;
  // The failing run: its one file summed up, then the reason.
  EXPECT_TRUE(std::regex_search(
      rest,
      std::regex("Error: Open file failed pelmora: 1 file read, 1\\.0 "
                 "MiB in \\d+\\.\\d{3} s, [^;]+/s; 1 of them \\(100% of the "
                 "bytes\\) was mostly in the page cache .* pelmora: " +
                 e2e::literally(path("missing")) +
                 ": No such file or directory status=20")))
      << rest;
  succeeds(tmux_ + " kill-server");
}

// After a file that was mostly in the page cache, a note below its line,
// whether the kernel is asked with cachestat(2) or the mincore(2) way, that
// says how to read it from the disk and is wrapped at a blank to at most 80
// columns; none after a file that was not.
TEST_F(Faults, TheCacheNoteOnATerminal) {
  if (std::string why = no_terminal(); !why.empty()) GTEST_SKIP() << why;
  const std::string warm = file("warm", 1 << 20);
  const std::string cold = file("cold", 1 << 20);
  // qemu-user knows no cachestat(2) and answers ENOSYS: under it the
  // mincore(2) way is taken either way.
  const bool traced = succeeds("strace -V") && !e2e::emulated();
  const std::string note =
      "pelmora: " + warm +
      ": 100% of it was in the page cache before the read: this is memory "
      "speed, not the disk's; PELMORA_COLD=1 reads it from the disk (see "
      "COLD READS in pelmora(1))\n";
  // All of it in the page cache, whatever else the machine does meanwhile.
  const e2e::Cached held(warm);
  ASSERT_TRUE(held.resident()) << warm << " does not stay in the page cache";
  for (const bool fallback : {false, true}) {
    // Written out and dropped from the cache, as dd iflag=nocache does.
    int fd = open(cold.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    const std::string log = path("trace");
    const std::string run =
        std::string(fallback ? "PELMORA_NO_CACHESTAT=1 " : "") +
        // The leak checker of a sanitizer build can't run under strace.
        (traced
             ? "ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=mincore -o " +
                   in_quotes(log) + " "
             : "") +
        e2e::shell_command() + " ";
    // A run of one name each: a run of several sums them up instead.
    std::string command = run;
    command += in_quotes(warm);
    command += "; ";
    command += run;
    command += in_quotes(cold);
    Pane pane(tmux_, dir_, command);
    ASSERT_TRUE(pane.started());
    const std::string after = timeless(pane.wait_for("status="));
    std::string first = warm, last = cold;
    first.append("  1048576").append(READ_OK);
    last.append("  1048576").append(READ_OK).append("status=0");
    ASSERT_GT(after.size(), first.size() + last.size()) << after;
    EXPECT_EQ(after.substr(0, first.size()), first);
    EXPECT_EQ(after.substr(after.size() - last.size()), last);
    const std::string said =
        after.substr(first.size(), after.size() - first.size() - last.size());
    EXPECT_EQ(e2e::unwrapped(said), note) << "fallback " << fallback;
    EXPECT_LE(e2e::widest(said), 80u) << said;
    if (traced) {
      EXPECT_EQ(contents(log).find("mincore(") != std::string::npos, fallback)
          << contents(log);
    }
    succeeds(tmux_ + " kill-server");
  }
}

// The cold note of a file of which about half stayed in the page cache.
std::regex half_stayed(const std::string& name) {
  return std::regex("pelmora: " + e2e::literally(name) +
                    ": (49|50|51)% stayed in the page cache \\(mapped by a "
                    "process, or kept by the file system\\)\n");
}

// A read that fails partway keeps the trace's samples it had, up to the
// failure, and no end.
TEST_F(Faults, AFailedReadKeepsItsTrace) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const std::string target = mnt_ + "/1000000.eio-after-3";
  const std::string trace = path("trace");
  Options o;
  o.wrapper = {"env", "PELMORA_TRACE=" + trace};
  Outcome r = run({target}, o);
  EXPECT_EQ(r.status, 20);
  std::istringstream rows(contents(trace));
  std::vector<std::string> offsets;
  for (std::string row; std::getline(rows, row);)
    offsets.push_back(row.substr(0, row.find('\t', row.find('\t') + 1)));
  const std::vector<std::string> expected = {"name\toffset", target + "\t65536",
                                             target + "\t131072",
                                             target + "\t196608"};
  EXPECT_EQ(offsets, expected) << contents(trace);
}

// A trace on a file system whose close fails (as one that writes back at
// the close and can't) says so; the report is whole, the status the run's.
TEST_F(Faults, ATraceWhoseCloseFailsSaysSo) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const std::string a = file("a", 100000), trace = mnt_ + "/0.eio-on-close";
  Options o;
  o.capture_err = true;
  o.wrapper = {"env", "PELMORA_TRACE=" + trace};
  Outcome r = run({a}, o);
  EXPECT_EQ(timeless(r.out), a + "  100000" + READ_OK);
  EXPECT_EQ(r.err, "pelmora: " + trace +
                       ": Input/output error; the trace may have lost some "
                       "of its rows\n");
  EXPECT_EQ(r.status, 0);
}

// A cold read on a file system with a server (here FUSE) can't vouch for
// itself: the drop reaches this machine's page cache, not the server's
// memory, and the note after the line says so.
TEST_F(Faults, AColdReadFromAServerSaysItCantVouchForItself) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const std::string target = mnt_ + "/100000.plain";
  Options o;
  o.capture_err = true;
  o.wrapper = {"env", "PELMORA_COLD=1"};
  Outcome r = run({target}, o);
  EXPECT_EQ(timeless(r.out), target + "  100000" + READ_OK);
  EXPECT_NE(r.err.find("pelmora: " + target +
                       ": its file system (FUSE) has a server, which may "
                       "still hold the file in its memory: this cold read "
                       "can't be vouched for\n"),
            std::string::npos)
      << r.err;
  // Without PELMORA_COLD, off a terminal, nothing is said.
  r = run({target}, {});
  EXPECT_EQ(timeless(r.out), target + "  100000" + READ_OK);
}

// Read around the page cache on FUSE: a plain file is read, and the note
// says that its server may hold it; a file system that refuses the open or
// a read with EINVAL ends the line as ever, and the reason names it.
TEST_F(Faults, DirectReadsOnFUSE) {
  std::string why;
  if (!mount(why)) GTEST_SKIP() << why;
  const std::string advice =
      " around the page cache: read it without PELMORA_DIRECT\n";
  const std::string plain = "  100000" + READ_OK;
  const struct {
    const char* name;
    std::string out;  // after the name, timeless
    std::string err;  // after "pelmora: NAME: "
  } cases[] = {
      {"100000.plain", plain,
       "its file system (FUSE) has a server, which may still hold the file "
       "in its memory: this direct read can't be vouched for\n"},
      {"100000.einval-on-direct-open", " Error: Open file failed\n",
       "its file system (FUSE) refuses to open it" + advice},
      {"100000.einval-on-direct-read", "  100000" + NO_READ,
       "its file system (FUSE) refuses to read it" + advice},
  };
  for (const auto& c : cases) {
    const std::string target = mnt_ + "/" + c.name;
    Options o;
    o.capture_err = true;
    o.wrapper = {"env", "PELMORA_DIRECT=1"};
    Outcome r = run({target}, o);
    EXPECT_EQ(timeless(r.out), target + c.out) << c.name;
    std::string said = "pelmora: " + target;
    said += ": ";
    said += c.err;
    EXPECT_EQ(r.err, said) << c.name;
    EXPECT_EQ(r.status, c.out == plain ? 0 : 20) << c.name;
    // Without it, each reads as a plain file, and nothing is said.
    o.wrapper.clear();
    r = run({target}, o);
    EXPECT_EQ(timeless(r.out), target + plain) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// On overlayfs, as containers run on, the data's pages are the lower
// file's: the page cache is asked of those, through the file's mapping, so
// that a cached file gets its note and a cold read says what stayed of
// pages another process keeps mapped.
TEST_F(Faults, OnAStackedFileSystemTheCacheIsAskedOfTheDatasPages) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting overlayfs needs root";
  if (std::string why = no_terminal(); !why.empty()) GTEST_SKIP() << why;
  for (const char* folder : {"lower", "upper", "work", "merged"})
    ASSERT_EQ(mkdir(path(folder).c_str(), 0755), 0) << folder;
  const size_t size = 64 << 20;
  const std::string lower = file("lower/data", size);
  const std::string merged = path("merged/data");
  // Written back: overlayfs syncs no lower file, and a dirty page can't be
  // dropped.
  ASSERT_TRUE(succeeds("sync " + in_quotes(lower)));
  if (!succeeds("mount -t overlay overlay -o lowerdir=" + path("lower") +
                ",upperdir=" + path("upper") + ",workdir=" + path("work") +
                " " + in_quotes(path("merged"))))
    GTEST_SKIP() << "no overlayfs here";
  struct Unmount {
    std::string at;
    ~Unmount() { succeeds("umount " + in_quotes(at)); }
  } unmount{path("merged")};
  {
    // A cold read while this process keeps the first half mapped.
    const e2e::Cached half(lower, size / 2);
    ASSERT_TRUE(half.resident());
    Options o;
    o.capture_err = true;
    o.wrapper = {"env", "PELMORA_COLD=1"};
    Outcome r = run({merged}, o);
    EXPECT_EQ(timeless(r.out), merged + "  67108864" + READ_OK);
    EXPECT_TRUE(std::regex_match(r.err, half_stayed(merged))) << r.err;
  }
  // Read warm on a terminal: the note.
  const e2e::Cached held(lower);
  ASSERT_TRUE(held.resident());
  Pane pane(tmux_, dir_, e2e::shell_command() + " " + in_quotes(merged));
  ASSERT_TRUE(pane.started());
  const std::string after = pane.wait_for("status=");
  EXPECT_NE(e2e::unwrapped(after).find("pelmora: " + merged +
                                       ": 100% of it was in the page cache"),
            std::string::npos)
      << after;
  succeeds(tmux_ + " kill-server");
}

}  // namespace

// Cold reads: PELMORA_COLD drops each file from the page cache before its
// timed reads, and says what stayed.
namespace {

// The system calls a run made, one "NAME(ARGUMENTS) = RESULT" line each,
// by strace; empty when strace is not installed.
std::vector<std::string> traced(const std::vector<std::string>& args,
                                const std::string& env,
                                const std::string& folder,
                                std::string* err = nullptr) {
  const std::string log = folder + "/trace";
  std::string command = "env " + env +
                        " ASAN_OPTIONS=detect_leaks=0 strace -qq -o " +
                        in_quotes(log) + " " + e2e::shell_command();
  for (const auto& a : args) command += " " + in_quotes(a);
  command += " >/dev/null 2>" + in_quotes(folder + "/err");
  // The run's own status is no matter here; that it ran is.
  EXPECT_NE(std::system(command.c_str()), -1) << command;
  if (err != nullptr) *err = contents(folder + "/err");
  std::vector<std::string> calls;
  std::istringstream in(contents(log));
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

// The index of the first call at or after `from` that matches `pattern`;
// -1 when none does.
long find_call(const std::vector<std::string>& calls,
               const std::string& pattern, size_t from = 0) {
  const std::regex call(pattern);
  for (size_t i = from; i < calls.size(); ++i)
    if (std::regex_search(calls[i], call)) return static_cast<long>(i);
  return -1;
}

// Why cold reads can't be shown here, or, when `traced`, their calls;
// empty when they can.
std::string no_cold_reads(const std::string& folder, bool traced) {
  if (traced && !succeeds("strace -V")) return "no strace";
  if (traced && e2e::emulated())
    return "under qemu-user, strace would follow the emulator's calls";
  // tmpfs keeps its pages whatever it is advised.
  if (output_of("stat -f -c %T " + in_quotes(folder)).rfind("tmpfs", 0) == 0)
    return "the scratch folder is on tmpfs, whose pages can't be dropped";
  return "";
}

using Cold = e2e::Scratch;

// A file just written, and a block device: written back and dropped after
// the look at the open file and before its first read, and then nothing
// stayed. Unset, empty or 0, the variable changes no call.
TEST_F(Cold, EachFileIsDroppedBeforeItsReads) {
  if (std::string why = no_cold_reads(dir_, true); !why.empty())
    GTEST_SKIP() << why;
  std::vector<std::string> names = {file("fresh", 64 << 20)};
  std::string device;
  if (geteuid() == 0) {
    std::string image = file("image", 4 << 20);
    device =
        output_of("losetup --find --show " + in_quotes(image) + " 2>/dev/null");
    device = device.substr(0, device.find('\n'));
    if (!device.empty()) names.push_back(device);
  }
  std::string err;
  const auto calls = traced(names, "PELMORA_COLD=1", dir_, &err);
  if (!device.empty()) succeeds("losetup -d " + in_quotes(device));
  EXPECT_EQ(err, "");
  for (const std::string& name : names) {
    const long opened =
        find_call(calls, "openat\\(AT_FDCWD, \"" + e2e::literally(name) + "\"");
    ASSERT_GE(opened, 0) << name;
    const std::string fd = calls[opened].substr(calls[opened].rfind(' ') + 1);
    const long looked = find_call(calls, "(fstat\\w*|statx)\\(" + fd + ", ",
                                  static_cast<size_t>(opened));
    const long synced = find_call(calls, "fdatasync\\(" + fd + "\\) += 0",
                                  static_cast<size_t>(opened));
    const long dropped = find_call(
        calls, "fadvise64\\w*\\(" + fd + ", 0, 0, POSIX_FADV_DONTNEED\\) += 0",
        static_cast<size_t>(opened));
    const long read =
        find_call(calls, "^read\\(" + fd + ", ", static_cast<size_t>(opened));
    // The page cache is asked after the drop (cachestat, which this strace
    // may know by number only), before the reads.
    const long asked = find_call(calls, "^(cachestat|syscall_0x1c3|mincore)\\(",
                                 static_cast<size_t>(opened));
    EXPECT_TRUE(opened < looked && looked < synced && synced < dropped &&
                dropped < asked && asked < read)
        << name << ": " << opened << " " << looked << " " << synced << " "
        << dropped << " " << asked << " " << read;
  }
  // Left unset, empty or 0, the calls are the same, one for one, from the
  // file's open on: before it a sanitizer's runtime starts up, in calls
  // that may differ from one run to the next.
  const std::string open_of =
      "openat\\(AT_FDCWD, \"" + e2e::literally(names[0]) + "\"";
  auto names_of = [&open_of](const std::vector<std::string>& all) {
    const long opened = find_call(all, open_of);
    std::vector<std::string> just;
    for (auto c = all.begin() + (opened < 0 ? 0 : opened); c != all.end(); ++c)
      just.push_back(c->substr(0, c->find('(')));
    return just;
  };
  const auto unset = names_of(traced({names[0]}, "-u PELMORA_COLD", dir_));
  EXPECT_EQ(names_of(traced({names[0]}, "PELMORA_COLD=0", dir_)), unset);
  EXPECT_EQ(names_of(traced({names[0]}, "PELMORA_COLD=", dir_)), unset);
  EXPECT_EQ(find_call(unset, "fdatasync|fadvise"), -1);
}

// Pages that another process has mapped stay in the page cache: the note
// says how much of the file did.
TEST_F(Cold, WhatStayedIsSaid) {
  if (std::string why = no_cold_reads(dir_, false); !why.empty())
    GTEST_SKIP() << why;
  const size_t size = 64 << 20;
  const std::string f = file("mapped", size);
  Outcome r;
  {
    // Its first half mapped by this process, and all of that cached.
    const e2e::Cached half(f, size / 2);
    ASSERT_TRUE(half.resident()) << f << " does not stay in the page cache";
    Options o;
    o.capture_err = true;
    o.wrapper = {"env", "PELMORA_COLD=yes"};
    r = run({f}, o);
  }
  EXPECT_EQ(timeless(r.out), f + "  67108864" + READ_OK);
  EXPECT_TRUE(std::regex_match(r.err, half_stayed(f))) << r.err;
}

// What fincore(1) says the page cache holds of `path`, in bytes; -1 when it
// can't tell.
long long cached_bytes(const std::string& path) {
  const std::string out =
      output_of("fincore --bytes --noheadings --output RES " + in_quotes(path));
  return out.empty() ? -1 : std::stoll(out);
}

// A file system of `type` made on a sparse image of `size` bytes by `mkfs`
// and mounted from a loop device at `at`, while it lives; `why` says why
// it could not be.
class Mounted {
 public:
  Mounted(const std::string& image, const std::string& at, size_t size,
          const std::string& mkfs) {
    if (truncate_to(image, size) && succeeds(mkfs + " " + in_quotes(image)) &&
        mkdir(at.c_str(), 0755) == 0 &&
        succeeds("mount -o loop " + in_quotes(image) + " " + in_quotes(at)))
      at_ = at;
    else
      why_ = "could not make or mount it (" + mkfs + ")";
  }
  ~Mounted() {
    if (!at_.empty()) succeeds("umount " + in_quotes(at_));
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  const std::string& why() const { return why_; }

 private:
  static bool truncate_to(const std::string& image, size_t size) {
    const std::ofstream made(image);
    return ::truncate(image.c_str(), static_cast<off_t>(size)) == 0;
  }
  std::string at_, why_;
};

// Written out and dropped from the page cache, as a file is after a
// restart.
bool uncached(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool dropped =
      fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  close(fd);
  return dropped && cached_bytes(path) == 0;
}

// PELMORA_DIRECT on ext4 and xfs, each mounted from a loop device: the
// file is opened with O_DIRECT, its line is as ever with nothing said
// after it, also with PELMORA_COLD, which is then ignored; and none of it
// comes into the page cache, where a read without it brings it all in.
TEST_F(Cold, DirectReadsStayOutOfThePageCache) {
  if (std::string why = no_cold_reads(dir_, true); !why.empty())
    GTEST_SKIP() << why;
  if (geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
  if (cached_bytes("/proc/self/exe") < 0)
    GTEST_SKIP() << "no fincore (util-linux) to ask the page cache with";
  // XFS takes no file system below 300 MiB.
  const struct {
    const char* type;
    size_t size;
    const char* mkfs;
  } kinds[] = {
      {"ext4", 64 << 20, "mkfs.ext4 -q -F"},
      {"xfs", 300 << 20, "mkfs.xfs -q -f"},
  };
  // A last chunk shorter than the others, and than a block.
  const size_t size = (1 << 20) + 1000;
  for (const auto& k : kinds) {
    const Mounted mounted(path(std::string(k.type) + ".image"), path(k.type),
                          k.size, k.mkfs);
    if (!mounted.why().empty()) {
      ADD_FAILURE() << k.type << ": " << mounted.why();
      continue;
    }
    const std::string f = file(std::string(k.type) + "/data", size);
    ASSERT_TRUE(uncached(f)) << k.type;
    std::string err;
    const auto calls = traced({f}, "PELMORA_DIRECT=1", dir_, &err);
    EXPECT_EQ(err, "") << k.type;
    EXPECT_GE(find_call(calls, "^openat\\(AT_FDCWD, \"" + e2e::literally(f) +
                                   "\", [^)]*O_DIRECT"),
              0)
        << k.type;
    Options o;
    o.capture_err = true;
    o.wrapper = {"env", "PELMORA_DIRECT=1", "PELMORA_COLD=1"};
    const Outcome r = run({f}, o);
    std::string line = f + "  1049576";
    line += READ_OK;
    EXPECT_EQ(timeless(r.out), line) << k.type;
    EXPECT_EQ(r.err, "") << k.type;
    EXPECT_EQ(r.status, 0) << k.type;
    EXPECT_EQ(cached_bytes(f), 0) << k.type;
    run({f}, {});
    EXPECT_GE(cached_bytes(f), static_cast<long long>(size)) << k.type;
  }
}

// Linux's tmpfs refuses O_DIRECT before 6.6 and takes it from then on:
// whichever this kernel does, the line and what is said are exact.
TEST_F(Cold, DirectReadsOnTmpfs) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting tmpfs needs root";
  const std::string at = path("tmpfs");
  ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
  if (!succeeds("mount -t tmpfs tmpfs " + in_quotes(at)))
    GTEST_SKIP() << "no tmpfs here";
  struct Unmount {
    std::string at;
    ~Unmount() { succeeds("umount " + in_quotes(at)); }
  } unmount{at};
  const std::string f = file("tmpfs/data", 100000);
  const int fd = open(f.c_str(), O_RDONLY | O_DIRECT);
  const int error = errno;
  if (fd >= 0) close(fd);
  ASSERT_TRUE(fd >= 0 || error == EINVAL) << strerror(error);
  Options o;
  o.capture_err = true;
  o.wrapper = {"env", "PELMORA_DIRECT=1"};
  const Outcome r = run({f}, o);
  if (fd >= 0) {
    EXPECT_EQ(timeless(r.out), f + "  100000" + READ_OK);
    EXPECT_EQ(r.err, "pelmora: " + f +
                         ": its file system (tmpfs) keeps its files in "
                         "memory: this is memory speed, not a disk's\n");
    EXPECT_EQ(r.status, 0);
  } else {
    EXPECT_EQ(r.out, f + " Error: Open file failed\n");
    EXPECT_EQ(r.err, "pelmora: " + f +
                         ": its file system (tmpfs) refuses to open it around "
                         "the page cache: read it without PELMORA_DIRECT\n");
    EXPECT_EQ(r.status, 20);
  }
}

}  // namespace
