// Why a run failed, on standard error in the system's own words: the layer
// remembers why the call that failed last failed, and the exit says it once
// the report is written out.
#include <errno.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix.h"

namespace platform {

namespace {

// The usage that a missing --help or -h brings, and the version a missing
// --version brings. PELMORA_VERSION is the build's copy of the version
// tag's text (CMakeLists.txt reads it from the command's tag).
constexpr const char USAGE[] =
    "usage: pelmora NAMES/M/A\n"
    "       pelmora '?'\n"
    "Reads each named file whole, in 64 KiB chunks, and prints one line per\n"
    "file: the name, its size in bytes, the seconds and microseconds the\n"
    "reads took, the speed in MiB/s, and \"- read OK\". At the first file\n"
    "that fails the line ends in \"Error:\" and a message, the reason follows\n"
    "on standard error, and the run stops with status 20. A lone '?' asks\n"
    "for the names on standard input. pelmora takes no options: to measure\n"
    "a file named --help, write ./--help. See pelmora(1).\n";
constexpr const char VERSION[] = PELMORA_VERSION "\n";

struct Reason {
  char* name = nullptr;  // a copy, or null for the run
  char text[256] = {};   // empty: no call has said why
  int error = 0;         // the errno it came from, if one did
};
Reason reason;

void remember(const char* name, int error) {
  std::free(reason.name);
  reason.name = name != nullptr ? strdup(name) : nullptr;
  reason.error = error;
}

bool is(const char* name, const char* word) {
  return std::strcmp(name, word) == 0;
}

}  // namespace

namespace posix {

void fail(const char* name, const char* format, ...) {
  remember(name, 0);
  std::va_list values;
  va_start(values, format);
  std::vsnprintf(reason.text, sizeof reason.text, format, values);
  va_end(values);
}

void fail(const char* name, int error) {
  // A call cut short fails only when a break stopped its retries.
  fail(name, "%s", error == EINTR ? "interrupted" : std::strerror(error));
  reason.error = error;
}

BPTR cannot_open(const char* name, int error) {
  fail(name, error);
  return 0;
}

BPTR not_measurable(const char* name, mode_t mode) {
  if (S_ISDIR(mode))
    fail(name, EISDIR);
  else
    fail(name, "not a regular file or block device");
  return 0;
}

void tell_why() {
  if (reason.text[0] == '\0') return;
  const char* name = reason.name;
  // A missing name that looks like an option was most likely meant as one.
  const bool option =
      name != nullptr && name[0] == '-' && reason.error == ENOENT;
  if (option && reading.files == 0 && (is(name, "--help") || is(name, "-h"))) {
    std::fputs(USAGE, stderr);
  } else if (option && reading.files == 0 && is(name, "--version")) {
    std::fputs(VERSION, stderr);
  } else if (name != nullptr) {
    std::fprintf(stderr, "pelmora: %s: %s\n", name, reason.text);
    if (option)
      std::fprintf(stderr,
                   "pelmora takes no options; to measure a file named %s, "
                   "write ./%s\n",
                   name, name);
  } else {
    std::fprintf(stderr, "pelmora: %s\n", reason.text);
  }
  std::free(reason.name);
  reason = Reason{};
}

}  // namespace posix
}  // namespace platform
