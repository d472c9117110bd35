// The status of the run, in words: the file being read, how far it has
// come, its rate, the time it has taken and the time left; or where the
// run is when no file is.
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

// "1:02:03" or "2:03", to the nearest second; never below zero.
void duration(char* text, std::size_t room, double s) {
  auto whole = static_cast<long long>(s > 0 ? s + 0.5 : 0);
  if (whole >= 3600)
    std::snprintf(text, room, "%lld:%02lld:%02lld", whole / 3600,
                  whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, room, "%lld:%02lld", whole / 60, whole % 60);
}

// Bytes in binary units, with one decimal: "512 B", "3.4 GiB".
void binary(char* text, std::size_t room, double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < sizeof units / sizeof *units) {
    bytes /= 1024;
    ++unit;
  }
  if (unit == 0)
    std::snprintf(text, room, "%.0f B", bytes);
  else
    std::snprintf(text, room, "%.1f %s", bytes, units[unit]);
}

int percent(const Run& run) {
  if (run.size <= 0) return 100;
  return static_cast<int>(static_cast<double>(run.delivered) * 100.0 /
                          static_cast<double>(run.size));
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
  const double average =
      so_far > 0 ? static_cast<double>(run.delivered) / so_far : 0.0;
  char done[16], size[16], rate[16], elapsed[24], left[24] = "unknown";
  binary(done, sizeof done, static_cast<double>(run.delivered));
  binary(size, sizeof size, static_cast<double>(run.size));
  binary(rate, sizeof rate,
         since > 0 ? static_cast<double>(run.delivered - last_bytes) / since
                   : 0.0);
  duration(elapsed, sizeof elapsed, so_far);
  if (average > 0)
    duration(left, sizeof left,
             static_cast<double>(run.size - run.delivered) / average);
  std::snprintf(text, room, "%s of %s, %d%%, %s/s, %s elapsed, %s left", done,
                size, percent(run), rate, elapsed, left);
  last = now;
  last_bytes = run.delivered;
}

void so_far(char* text, std::size_t room, const Run& run,
            const struct timespec& now) {
  const double taken = seconds(run.start, now);
  char done[16], size[16], rate[16], elapsed[24];
  binary(done, sizeof done, static_cast<double>(run.delivered));
  binary(size, sizeof size, static_cast<double>(run.size));
  binary(rate, sizeof rate,
         taken > 0 ? static_cast<double>(run.delivered) / taken : 0.0);
  duration(elapsed, sizeof elapsed, taken);
  std::snprintf(text, room, "%s of %s (%d%%) in %s, %s/s", done, size,
                percent(run), elapsed, rate);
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
