// What the built command says on standard error when a run fails, and that
// standard output stays exactly as it was: every reason checked on the real
// system, with --help and --version and a file named --help.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::Options;
using e2e::Outcome;
using e2e::run;
using e2e::timeless;

using Reasons = e2e::Scratch;

Outcome run_err(const std::vector<std::string>& args, Options o = {}) {
  o.capture_err = true;
  return run(args, o);
}

const std::string FAILED = " Error: Open file failed\n";

TEST_F(Reasons, EachFailureSaysWhyBelowTheUnchangedReport) {
  std::string a = file("a", 10);
  mkdir(path("dir").c_str(), 0700);
  mkfifo(path("fifo").c_str(), 0600);
  ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
  const std::string missing = path("missing"), dir = path("dir");
  const struct {
    std::vector<std::string> args;
    std::string input;  // typed at the prompt
    std::string out;    // standard output, timeless
    std::string err;
  } cases[] = {
      {{a, missing, a},
       "",
       a + "  10  T - read OK\n" + missing + FAILED,
       "pelmora: " + missing + ": No such file or directory\n"},
      {{dir}, "", dir + FAILED, "pelmora: " + dir + ": Is a directory\n"},
      {{path("dangling")},
       "",
       path("dangling") + FAILED,
       "pelmora: " + path("dangling") + ": No such file or directory\n"},
      // Refused before they are opened, by what they are.
      {{"/dev/null"},
       "",
       "/dev/null" + FAILED,
       "pelmora: /dev/null: not a regular file or block device\n"},
      {{path("fifo")},
       "",
       path("fifo") + FAILED,
       "pelmora: " + path("fifo") + ": not a regular file or block device\n"},
      // What the parse stumbled on.
      {{}, "", "Error: Need file name\n", "pelmora: no file names given\n"},
      {{"NAMES"},
       "",
       "Error: Need file name\n",
       "pelmora: a keyword without its value\n"},
      {{"?"},
       "",
       "NAMES/M/A: Error: Need file name\n",
       "pelmora: no file names given\n"},
      {{"?"},
       std::string("a\0b\n", 4),
       "NAMES/M/A: Error: Need file name\n",
       "pelmora: a NUL byte in the line\n"},
      // A run that succeeds says nothing.
      {{a, a}, "", a + "  10  T - read OK\n" + a + "  10  T - read OK\n", ""},
  };
  for (const auto& c : cases) {
    Options o;
    o.input = c.input;
    Outcome r = run_err(c.args, o);
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(timeless(r.out), c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 20) << what;
  }
}

// Names that look like options: the usage, the version, or how to name
// such a file; and a file that has such a name is measured as any other.
TEST_F(Reasons, ANameThatLooksLikeAnOption) {
  const std::string hint =
      "pelmora takes no options; to measure a file named -x, write ./-x\n";
  Outcome r = run_err({"-x"});
  EXPECT_EQ(r.out, "-x" + FAILED);
  EXPECT_EQ(r.err, "pelmora: -x: No such file or directory\n" + hint);
  EXPECT_EQ(r.status, 20);

  for (const char* help : {"--help", "-h"}) {
    r = run_err({help});
    EXPECT_EQ(r.out, help + FAILED) << help;
    EXPECT_EQ(r.err.rfind("usage: pelmora NAMES/M/A\n", 0), 0u) << r.err;
    // The environment it reads, by name, and where the rest is told.
    for (const char* told :
         {"\nPELMORA_COLD=1 ", "\nPELMORA_DIRECT=1 ", "\nPELMORA_TRACE=FILE ",
          "\nPELMORA_JSON=FILE ", "\nSee pelmora(1).\n"})
      EXPECT_NE(r.err.find(told), std::string::npos) << told << r.err;
    EXPECT_EQ(r.status, 20) << help;
  }
  r = run_err({"--version"});
  EXPECT_EQ(r.out, "--version" + FAILED);
  EXPECT_EQ(r.err, "Pelmora v0.95 (27.11.04)\n");
  EXPECT_EQ(r.status, 20);

  // After a file that was measured it is a name like any other.
  std::string a = file("a", 3);
  r = run_err({a, "--help"});
  EXPECT_EQ(timeless(r.out), a + "  3  T - read OK\n--help" + FAILED);
  EXPECT_EQ(r.err,
            "pelmora: --help: No such file or directory\npelmora takes no "
            "options; to measure a file named --help, write ./--help\n");

  file("--help", 5);
  Options here;
  here.wrapper = {"env", "-C", dir_};
  r = run_err({"--help"}, here);
  EXPECT_EQ(timeless(r.out), "--help  5  T - read OK\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // A name that is found, but fails otherwise, was meant as a name: no hint,
  // no usage.
  for (const char* name : {"-d", "-h"}) {
    ASSERT_EQ(mkdir(path(name).c_str(), 0700), 0) << name;
    r = run_err({name}, here);
    EXPECT_EQ(r.out, name + FAILED) << name;
    EXPECT_EQ(r.err, std::string("pelmora: ") + name + ": Is a directory\n")
        << name;
    EXPECT_EQ(r.status, 20) << name;
  }
}

// SIGUSR1 while the prompt waits says so, and the run goes on.
TEST_F(Reasons, StatusOnRequestAtThePrompt) {
  std::string f = file("f", 100);
  const std::string err = path("err");
  const std::string said = "pelmora: at the prompt, waiting for the names\n";
  auto told = [&] {
    std::ifstream in(err);
    return std::string((std::istreambuf_iterator<char>(in)),
                       std::istreambuf_iterator<char>());
  };
  Options o;
  o.stderr_path = err.c_str();
  o.wait_for = "NAMES/M/A: ";
  o.then = [&](pid_t pid) {
    kill(pid, SIGUSR1);
    // The names come once the wait has said it.
    EXPECT_TRUE(e2e::wait_until([&] { return told() == said; },
                                std::chrono::seconds(20)))
        << told();
    return f + "\n";
  };
  Outcome r = run({"?"}, o);
  EXPECT_EQ(timeless(r.out), "NAMES/M/A: " + f + "  100  T - read OK\n");
  EXPECT_EQ(told(), said);
  EXPECT_EQ(r.status, 0);
}

// With both streams in one file, the report comes first and the reason
// after it, as on a terminal.
TEST_F(Reasons, TheReasonFollowsTheReport) {
  if (std::system("bash -c true") != 0) GTEST_SKIP() << "no bash";
  const std::string data = file("data", 10), missing = path("missing"),
                    log = path("log");
  Options o;
  o.wrapper = {"bash", "-c", "\"$0\" \"$@\" >" + log + " 2>&1"};
  run({data, missing}, o);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  EXPECT_EQ(timeless(text), data + "  10  T - read OK\n" + missing + FAILED +
                                "pelmora: " + missing +
                                ": No such file or directory\n");
}

// Names as open(2) takes them, whatever names came before: three of one
// folder with four descriptors to hand, a name longer than PATH_MAX alone
// and as the third of its folder, and /dev/fd/3 after two /dev/fd names.
TEST_F(Reasons, EachNameAsOpenTakesIt) {
  const std::string a = file("a", 3), b = file("b", 4), c = file("c", 5);
  const std::string ok = a + "  3  T - read OK\n" + b + "  4  T - read OK\n";
  std::string long_name = dir_;
  while (long_name.size() <= 4096) long_name += "/.";
  long_name += "/c";
  const std::string too_long =
      "pelmora: " + long_name + ": File name too long\n";
  const std::string input = file("input", 7);
  // The command started with no descriptor but the three standard ones,
  // whatever this test was started with, and then `limit`.
  auto alone = [](const std::vector<std::string>& limit) {
    std::vector<std::string> words = {
        "bash", "-c",
        "for f in /proc/self/fd/*; do n=${f##*/}; ((n > 2)) && "
        "eval \"exec $n<&-\"; done; exec \"$0\" \"$@\""};
    words.insert(words.end(), limit.begin(), limit.end());
    return words;
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> wrapper;
    std::string out, err;
  } cases[] = {
      {"four descriptors",
       {a, b, c},
       alone({"prlimit", "--nofile=4"}),
       ok + c + "  5  T - read OK\n",
       ""},
      {"a long name alone", {long_name}, {}, long_name + FAILED, too_long},
      {"a long name third",
       {a, b, long_name},
       {},
       ok + long_name + FAILED,
       too_long},
      {"/dev/fd/3 third",
       {"/dev/fd/0", "/dev/fd/0", "/dev/fd/3"},
       alone({}),
       "/dev/fd/0  7  T - read OK\n/dev/fd/0  7  T - read OK\n/dev/fd/3" +
           FAILED,
       "pelmora: /dev/fd/3: No such file or directory\n"},
  };
  for (const auto& k : cases) {
    if (std::system("bash -c true") != 0 ||
        (k.wrapper.size() > 3 &&
         std::system("prlimit --nofile=4 true >/dev/null 2>&1") != 0))
      continue;
    Options o;
    o.wrapper = k.wrapper;
    o.stdin_path = input.c_str();
    Outcome r = run_err(k.args, o);
    EXPECT_EQ(timeless(r.out), k.out) << k.what;
    EXPECT_EQ(r.err, k.err) << k.what;
  }
}

// Lost output is said, after the reason when the run has one too.
TEST_F(Reasons, LostOutputIsSaid) {
  const std::string lost =
      "pelmora: standard output: No space left on device\n";
  const std::string missing = path("missing");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{file("a", 1)}, lost},
      {{missing},
       "pelmora: " + missing + ": No such file or directory\n" + lost},
  };
  for (const auto& c : cases) {
    Options o;
    o.stdout_path = "/dev/full";
    Outcome r = run_err(c.args, o);
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, 20) << c.args[0];
  }
}

TEST_F(Reasons, AFileAnotherUserMayNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run as another user";
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534",
                                           "--regid=65534", "--clear-groups"};
  std::string binary = binary_for_anyone();
  std::string f = file("root-only", 5);
  ASSERT_EQ(chmod(f.c_str(), 0600), 0);
  Options o;
  o.wrapper = nobody;
  o.binary = binary;
  if (run({"/dev/null"}, o).status != 20)
    GTEST_SKIP() << "no setpriv, or the scratch folder is out of reach of "
                    "user 65534";
  Outcome r = run_err({f}, o);
  EXPECT_EQ(r.out, f + FAILED);
  EXPECT_EQ(r.err, "pelmora: " + f + ": Permission denied\n");
  EXPECT_EQ(r.status, 20);
}

// Under some limit of the address space the process still starts but its
// buffer can't be had; found by lowering the limit until the run fails.
TEST_F(Reasons, ASetUpStepThatFails) {
  if (std::system("prlimit --as=100000000 true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no prlimit";
  if (e2e::emulated())
    GTEST_SKIP() << "under qemu-user, a limit on the address space starves "
                    "the emulator before the command";
  std::string a = file("a", 1);
  // Lowered in steps of 16 KiB, then, from the last step at which the run
  // got past its buffer, a page at a time: how much the start-up itself
  // maps leaves a window narrower than the buffer.
  const long page = sysconf(_SC_PAGESIZE), coarse = 16 << 10;
  bool fine = false;
  for (long limit = 4 << 20, last = 0; limit > (256 << 10);) {
    Options o;
    o.wrapper = {"prlimit", "--as=" + std::to_string(limit)};
    Outcome r = run_err({a}, o);
    // Above the limit where the buffer fails, the heap does, for the port.
    if (r.status == 0 ||
        (r.status == 20 && r.out == "Error: Create port failed\n")) {
      last = limit;
      limit -= fine ? page : coarse;
      continue;
    }
    if (r.out != "Error: Not enough memory\n") {  // it did not start
      if (fine || last == 0) break;
      fine = true;
      limit = last - page;
      continue;
    }
    EXPECT_EQ(r.err,
              "pelmora: no memory for a buffer of 65536 bytes: Cannot "
              "allocate memory\n");
    EXPECT_EQ(r.status, 20);
    return;
  }
  GTEST_SKIP() << "no limit lets the process start but not have its buffer "
                  "(a sanitizer build maps too much)";
}

}  // namespace
