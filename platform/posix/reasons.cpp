// Why a run failed, on standard error in the system's own words: the
// watcher remembers why the call that failed last failed, and the run's end
// says it once the report is written out.
#include <cstdio>
#include <cstring>

#include "line.h"
#include "posix.h"
#include "watch.h"

namespace platform {
namespace posix {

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
    "a file named --help, write ./--help.\n"
    "PELMORA_COLD=1 drops each file from the page cache before its reads;\n"
    "PELMORA_DIRECT=1 reads each file around the page cache (O_DIRECT);\n"
    "PELMORA_TRACE=FILE writes samples of each file's reads to FILE;\n"
    "PELMORA_JSON=FILE writes a record of the run to FILE, in JSON Lines.\n"
    "See pelmora(1).\n";
constexpr const char VERSION[] = PELMORA_VERSION "\n";

struct Reason {
  char* name = nullptr;  // a copy, or null for the run
  char text[256] = {};   // empty: no call has said why
  int error = 0;         // the errno it came from, if one did
};
Reason reason;

bool equals(const char* name, const char* word) {
  return std::strcmp(name, word) == 0;
}

// A copy of `name`, which the command may release before the run's end;
// null for none, or when there is no memory for it.
char* copy(const char* name) {
  if (name == nullptr) return nullptr;
  const std::size_t length = std::strlen(name) + 1;
  auto* text = static_cast<char*>(sys.malloc(length));
  if (text != nullptr) std::memcpy(text, name, length);
  return text;
}

}  // namespace

namespace reasons {

void remember(const char* name, int error, const char* text) {
  sys.free(reason.name);
  reason.name = copy(name);
  reason.error = error;
  std::snprintf(reason.text, sizeof reason.text, "%s", text);
}

const char* remembered(const char*& name) {
  name = reason.name;
  return reason.text[0] != '\0' ? reason.text : nullptr;
}

void say_why(const Run& run, int lost) {
  Text message(STDERR_FILENO);
  if (reason.text[0] != '\0') {
    const char* name = reason.name;
    // A missing name that looks like an option was most likely meant as
    // one.
    const bool option =
        name != nullptr && name[0] == '-' && reason.error == ENOENT;
    if (option && run.files == 0 &&
        (equals(name, "--help") || equals(name, "-h"))) {
      message.add(USAGE);
    } else if (option && run.files == 0 && equals(name, "--version")) {
      message.add(VERSION);
    } else {
      message.about(name).add(reason.text).add("\n");
      if (option)
        message.add("pelmora takes no options; to measure a file named ")
            .name(name)
            .add(", write ./")
            .name(name)
            .add("\n");
    }
    sys.free(reason.name);
    reason = Reason{};
  }
  if (lost != 0)
    message.about(nullptr)
        .add("standard output: ")
        .add(std::strerror(lost))
        .add("\n");
  message.flush();
}

}  // namespace reasons
}  // namespace posix
}  // namespace platform
