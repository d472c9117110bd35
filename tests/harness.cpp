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
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (o.stdout_path != nullptr)
    posix_spawn_file_actions_addopen(&actions, 1, o.stdout_path, O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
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
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (o.ignore_sigint) sigaction(SIGINT, &saved, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  Outcome result;
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    ADD_FAILURE() << "can't start " << argv[0];
    return result;
  }

  std::string input = o.input;
  if (!o.then) {
    if (!input.empty() && write(in[1], input.data(), input.size()) !=
                              static_cast<ssize_t>(input.size()))
      ADD_FAILURE() << "short write to standard input";
    close(in[1]);
    in[1] = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool waited = false;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd p {
      out[0], POLLIN, 0
    };
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.out.append(buffer, n);
    }
    if (o.then && !waited && result.out.find(o.wait_for) != std::string::npos) {
      waited = true;
      std::string reply = o.then(pid);
      if (write(in[1], reply.data(), reply.size()) !=
          static_cast<ssize_t>(reply.size()))
        ADD_FAILURE() << "short write to standard input";
      close(in[1]);
      in[1] = -1;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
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
