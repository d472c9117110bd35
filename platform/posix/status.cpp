// The status of the run, in words: the file being read, how far it has
// come, its rate and the time left; or where the run is when no file is.
#include <cstdio>

#include "posix.h"
#include "watch.h"

namespace platform {
namespace posix {

namespace {

// The last time the status was described, or the file's first stamp, and
// the bytes by then: the rate is the one since.
struct timespec last {};
QUAD last_bytes = 0;

double seconds(const struct timespec& from, const struct timespec& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) +
         static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

// "1:02:03" or "2:03".
void duration(char* text, std::size_t room, double s) {
  // To the nearest second; a time left is never below zero.
  auto whole = static_cast<long long>(s > 0 ? s + 0.5 : 0);
  if (whole >= 3600)
    std::snprintf(text, room, "%lld:%02lld:%02lld", whole / 3600,
                  whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, room, "%lld:%02lld", whole / 60, whole % 60);
}

}  // namespace

namespace status {

void restart(const struct timespec& now) {
  last = now;
  last_bytes = 0;
}

void describe(char* text, std::size_t room, const Run& run,
              const struct timespec& now) {
  const double since = seconds(last, now);
  const double so_far = seconds(run.start, now);
  const double mib = 1048576.0;
  const double rate =
      since > 0 ? static_cast<double>(run.delivered - last_bytes) / since / mib
                : 0.0;
  const double average =
      so_far > 0 ? static_cast<double>(run.delivered) / so_far : 0.0;
  const int percent =
      run.size > 0 ? static_cast<int>(static_cast<double>(run.delivered) *
                                      100.0 / static_cast<double>(run.size))
                   : 100;
  char left[32] = "unknown";
  if (average > 0)
    duration(left, sizeof left,
             static_cast<double>(run.size - run.delivered) / average);
  std::snprintf(text, room, "%lld of %lld bytes, %d%%, %.1f MiB/s, %s left",
                run.delivered, run.size, percent, rate, left);
  last = now;
  last_bytes = run.delivered;
}

void tell(const Run& run, const struct timespec& now) {
  if (run.phase == Phase::TIMED) {
    char text[200];
    describe(text, sizeof text, run, now);
    say("pelmora: ");
    say_name(run.name);
    say(": %s\n", text);
  } else if (run.phase == Phase::PROMPT) {
    say("pelmora: at the prompt, waiting for the names\n");
  } else {
    say("pelmora: between files, %d opened so far\n", run.files);
  }
}

}  // namespace status
}  // namespace posix
}  // namespace platform
