#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  static const std::vector<std::string> words{PELMORA_EMULATOR};
  return words;
}

Outcome run(const std::vector<std::string>& args, const Options& o) {
  // A command that ends before it reads all its input must not take this
  // process down with SIGPIPE; the command itself gets the default back.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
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
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const auto& w : o.wrapper) argv.push_back(const_cast<char*>(w.c_str()));
  for (const auto& w : emulator()) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(const_cast<char*>(o.binary.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // An ignored signal stays ignored across exec.
  struct sigaction saved {};
  if (o.ignore_sigint) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &saved);
  }
  pid_t pid;
  int spawned =
      posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  if (o.ignore_sigint) sigaction(SIGINT, &saved, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Outcome result;
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    ADD_FAILURE() << "can't start " << argv[0];
    return result;
  }

  std::string input = o.input;
  if (!o.then) {
    if (!input.empty() &&
        write(in[1], input.data(), input.size()) !=
            static_cast<ssize_t>(input.size()) &&
        errno != EPIPE)
      ADD_FAILURE() << "short write to standard input";
    close(in[1]);
    in[1] = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool waited = false;
  char buffer[4096];
  // Until both ends are closed: a negative descriptor is one poll skips.
  int from[2] = {out[0], err[0]};
  std::string* into[2] = {&result.out, &result.err};
  while (std::chrono::steady_clock::now() < deadline &&
         (from[0] >= 0 || from[1] >= 0)) {
    struct pollfd p[2] = {{from[0], POLLIN, 0}, {from[1], POLLIN, 0}};
    if (poll(p, 2, 100) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (p[i].revents == 0) continue;
        ssize_t n = read(from[i], buffer, sizeof buffer);
        if (n <= 0)
          from[i] = -1;
        else
          into[i]->append(buffer, n);
      }
    }
    if (o.then && !waited && result.out.find(o.wait_for) != std::string::npos) {
      waited = true;
      std::string reply = o.then(pid);
      if (write(in[1], reply.data(), reply.size()) !=
              static_cast<ssize_t>(reply.size()) &&
          errno != EPIPE)
        ADD_FAILURE() << "short write to standard input";
      close(in[1]);
      in[1] = -1;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    usleep(1000);
  if (ended != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the command did not end";
    return result;
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string timeless(const std::string& out) {
  static const std::regex timing(
      " [0-9]+ s [0-9]{1,6} mcs ([0-9]+\\.[0-9]{6}|\\+inf|NaN) Mb/s");
  return std::regex_replace(out, timing, " T");
}

void Scratch::SetUp() {
  char folder[] = "/tmp/pelmora-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  dir_ = folder;
}

void Scratch::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Scratch::file(const std::string& name, size_t size) const {
  std::string p = path(name);
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
  return p;
}

}  // namespace e2e
