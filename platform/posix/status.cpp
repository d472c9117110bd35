// The status of the run, in words: the file being read, how far it has
// come, its rate, the time it has taken and the time left; or where the
// run is when no file is.
#include <cstdio>
#include <cstring>

#include "posix.h"
#include "quote.h"
#include "watch.h"

namespace platform {
namespace posix {

namespace {

// The last time the status was described, or the file's first stamp, and
// the bytes by then; and the rate as smoothed up to then, negative before
// the first description.
struct timespec last {};
QUAD last_bytes = 0;
double smoothed = -1;

// How long a stretch of the reads weighs as much in the smoothed rate as
// all before it.
constexpr double SMOOTHING_SECONDS = 3.0;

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
  smoothed = -1;
}

void describe(char* text, std::size_t room, const Run& run,
              const struct timespec& now) {
  const double since = seconds(last, now);
  if (since > 0) {
    const double recent =
        static_cast<double>(run.delivered - last_bytes) / since;
    smoothed = smoothed < 0 ? recent
                            : smoothed + (recent - smoothed) * since /
                                             (since + SMOOTHING_SECONDS);
  }
  const double rate_now = smoothed > 0 ? smoothed : 0.0;
  char done[16], size[16], rate[16], elapsed[24], left[24] = "unknown";
  binary(done, sizeof done, static_cast<double>(run.delivered));
  binary(size, sizeof size, static_cast<double>(run.size));
  binary(rate, sizeof rate, rate_now);
  duration(elapsed, sizeof elapsed, seconds(run.start, now));
  if (rate_now > 0)
    duration(left, sizeof left,
             static_cast<double>(run.size - run.delivered) / rate_now);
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

void tell(const Run& run, const struct timespec& now, bool shared) {
  // Standard output's line so far, which the status must not split.
  std::size_t pending = 0;
  const char* line = shared ? output_line(pending) : nullptr;
  if (line == nullptr) pending = 0;
  if (pending > 0) say("\n");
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
  // The line goes on where it stood, but a name that is not plain text is
  // not written raw to standard error: the line then goes on by itself.
  if (pending > 0) {
    char copy[(4 << 10) + 1];
    std::memcpy(copy, line, pending);
    copy[pending] = '\0';
    if (quote::plain(copy)) say_text(copy, pending);
  }
}

}  // namespace status
}  // namespace posix
}  // namespace platform
