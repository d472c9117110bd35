// The built command against faults that only a real system produces: reads
// that fail or come up short or long on a FUSE file system made to misbehave
// (faultfs.c), Ctrl-C typed in a terminal, a file the user may not read, and
// thousands of files under a low descriptor limit. Each case that this
// machine can't stage is skipped, saying why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::Options;
using e2e::Outcome;
using e2e::run;
using e2e::timeless;
using Clock = std::chrono::steady_clock;

// What a shell command printed on its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

bool succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Polls `done` every 10 ms; false when it is still false after `limit`.
template <typename Done>
bool wait_until(Done done, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class Faults : public e2e::Scratch {
 protected:
  // In this order: nothing may still read from the mount when it goes.
  void TearDown() override {
    if (!tmux_.empty()) succeeds(tmux_ + " kill-server");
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
    std::string fs_out = path("faultfs.out");
    if (mkdir(mnt_.c_str(), 0755) != 0) {
      why = "can't make the mount point";
      return false;
    }
    std::string log_option = "--log=" + log_;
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
      execl(FAULTFS_BINARY, "faultfs", mnt_.c_str(), "-f", "-o", "auto_unmount",
            log_option.c_str(), static_cast<char*>(nullptr));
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

  // What faultfs has served since the last call: a "NAME OFFSET SIZE" line
  // for each read, a "NAME open" line for each open.
  std::vector<std::string> served() {
    std::vector<std::string> lines;
    std::istringstream in(contents(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ofstream emptied(log_, std::ios::trunc);
    return lines;
  }

  std::string mnt_;
  std::string log_;
  pid_t fs_pid_ = -1;
  std::string tmux_;  // the tmux command on this test's own server, if any
};

// What follows the size on the line of a file that...
const std::string READ_OK = "  T - read OK\n";         // ...was read whole
const std::string NO_READ = " Error:  - NO read\n\n";  // ...failed a read
const std::string CUT = "  TError:  - NO read\n\n";    // ...ran short or long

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
    served();
    Outcome r = run({target, good});
    std::string expected = target;
    expected.append("  ").append(size).append(c.rest);
    if (c.status == 0) expected.append(good).append("  65536").append(READ_OK);
    EXPECT_EQ(timeless(r.out), expected) << name;
    EXPECT_EQ(r.status, c.status) << name;

    size_t of_target = 0, of_good = 0;
    for (const std::string& line : served()) {
      std::istringstream fields(line);
      std::string file, offset;
      long long asked = 0;
      fields >> file >> offset >> asked;
      if (offset == "open") continue;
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
  if (!succeeds("tmux -V")) GTEST_SKIP() << "no tmux";
  std::string why, target, size;
  if (mount(why)) {
    // 80 chunks, 200 ms each: far longer than the keys take to arrive.
    size = "16777216";
    target = mnt_ + "/" + size + ".slow-200ms";
  } else {
    // Holes read fast, but a TiB of them still takes minutes.
    size = "1099511627776";
    target = path("sparse");
    int fd = open(target.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    bool sized = ftruncate(fd, std::stoll(size)) == 0;
    close(fd);
    if (!sized)
      GTEST_SKIP() << why << "; and no sparse file of 1 TiB can be made";
  }

  tmux_ = "tmux -S " + in_quotes(path("tmux.sock")) + " -f /dev/null";
  // The pane's shell and the command share the terminal's foreground, so
  // both get the SIGINT: the shell's trap lets it live on to tell the
  // status, and a caught signal is the command's own again after exec. No
  // echo, so that no "^C" lands in the line. The pane stays a while to be
  // read, and not for ever should this test die before it ends the server.
  std::string command = "trap : INT; stty -echo; " + in_quotes(PELMORA_BINARY) +
                        " " + in_quotes(target) +
                        "; echo \"status=$?\"; sleep 30";
  ASSERT_TRUE(succeeds(tmux_ + " new-session -d -s t -x 250 -y 10 " +
                       in_quotes(command)));
  std::string shell =
      output_of(tmux_ + " display-message -p -t t '#{pane_pid}'");
  shell = shell.substr(0, shell.find('\n'));
  ASSERT_FALSE(shell.empty());
  auto screen = [&] { return output_of(tmux_ + " capture-pane -p -S - -t t"); };

  // Started: a chunk of the file has been read. Its line is still in the
  // command's buffer, so the screen can't tell.
  auto started = [&] {
    std::istringstream children(
        contents("/proc/" + shell + "/task/" + shell + "/children"));
    std::error_code e;
    for (std::string pid; children >> pid;) {
      for (const auto& fd : fs::directory_iterator("/proc/" + pid + "/fd", e)) {
        if (fs::read_symlink(fd.path(), e) != target) continue;
        std::string info = contents("/proc/" + pid + "/fdinfo/" +
                                    fd.path().filename().string());
        return info.rfind("pos:", 0) == 0 && std::stoll(info.substr(4)) > 0;
      }
    }
    return false;
  };
  ASSERT_TRUE(wait_until(started, std::chrono::seconds(20)))
      << "the read did not start:\n"
      << screen();
  ASSERT_TRUE(succeeds(tmux_ + " send-keys -t t C-c"));
  std::string text;
  ASSERT_TRUE(wait_until(
      [&] { return (text = screen()).find("status=") != std::string::npos; },
      std::chrono::seconds(20)))
      << "Ctrl-C did not end the command:\n"
      << text;

  // The whole history, less the empty rest of the screen.
  text.erase(text.find_last_not_of('\n') + 1);
  EXPECT_EQ(text, target + "  " + size + " Error: User Break\n\nstatus=20");
}

TEST_F(Faults, AFileTheUserMayNotReadIsNotOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run as another user";
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534",
                                           "--regid=65534", "--clear-groups"};
  // A copy in the scratch folder, since the build may sit in a folder that
  // other users can't enter.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  std::string binary = path("pelmora");
  fs::copy_file(PELMORA_BINARY, binary);
  std::string as_nobody;
  for (const auto& w : nobody) as_nobody += w + " ";
  if (!succeeds(as_nobody + "test -x " + in_quotes(binary)))
    GTEST_SKIP() << "no setpriv, or the scratch folder is out of reach of "
                    "user 65534";
  std::string f = file("root-only", 5);
  const struct {
    mode_t mode;
    std::string out;
    int status;
  } cases[] = {
      {0600, f + " Error: Open file failed\n", 20},
      {0644, f + "  5" + READ_OK, 0},  // so it's the mode that refuses
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(f.c_str(), c.mode), 0);
    Options o;
    o.wrapper = nobody;
    o.binary = binary;
    Outcome r = run({f}, o);
    EXPECT_EQ(timeless(r.out), c.out) << std::oct << c.mode;
    EXPECT_EQ(r.status, c.status) << std::oct << c.mode;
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
