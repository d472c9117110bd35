// The status of the run, in words: the file being read, how far it has
// come, its rate, the time it has taken and the time left; or where the
// run is when no file is.
#include <cstring>

#include "line.h"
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
  return static_cast<double>(nanoseconds(from, to)) / 1e9;
}

// "1:02:03" or "2:03", to the nearest second; never below zero.
void duration(Text& text, double s) {
  auto whole = static_cast<long long>(s > 0 ? s + 0.5 : 0);
  if (whole >= 3600)
    text.addf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    text.addf("%lld:%02lld", whole / 60, whole % 60);
}

int percent(const Run& run) {
  if (run.size <= 0) return 100;
  return static_cast<int>(static_cast<double>(run.delivered) * 100.0 /
                          static_cast<double>(run.size));
}

// "3.4 GiB of 8.0 GiB"
void amount(Text& text, const Run& run) {
  text.binary(static_cast<double>(run.delivered));
  text.add(" of ");
  text.binary(static_cast<double>(run.size));
}

}  // namespace

namespace status {

void restart(const struct timespec& now) {
  last = now;
  last_bytes = 0;
  smoothed = -1;
}

void describe(Text& text, const Run& run, const struct timespec& now) {
  const double since = seconds(last, now);
  if (since > 0) {
    const double recent =
        static_cast<double>(run.delivered - last_bytes) / since;
    smoothed = smoothed < 0 ? recent
                            : smoothed + (recent - smoothed) * since /
                                             (since + SMOOTHING_SECONDS);
  }
  const double rate = smoothed > 0 ? smoothed : 0.0;
  amount(text, run);
  text.addf(", %d%%, ", percent(run));
  text.binary(rate);
  text.add("/s, ");
  duration(text, seconds(run.start, now));
  text.add(" elapsed, ");
  if (rate > 0)
    duration(text, static_cast<double>(run.size - run.delivered) / rate);
  else
    text.add("unknown");
  text.add(" left");
  last = now;
  last_bytes = run.delivered;
}

void so_far(Text& text, const Run& run, const struct timespec& now) {
  const double taken = seconds(run.start, now);
  amount(text, run);
  text.addf(" (%d%%) in ", percent(run));
  duration(text, taken);
  text.add(", ");
  text.binary(taken > 0 ? static_cast<double>(run.delivered) / taken : 0.0);
  text.add("/s");
}

void summary(const Tally& tally) {
  Text message;
  message.about(nullptr).addf("%d %s read, ", tally.files,
                              tally.files == 1 ? "file" : "files");
  message.binary(static_cast<double>(tally.bytes));
  message.addf(" in %.3f s", tally.seconds);
  // No bytes, as empty files give, or a time of none, as two equal stamps
  // give, has no rate.
  if (tally.bytes > 0 && tally.seconds > 0) {
    message.add(", ");
    message.binary(static_cast<double>(tally.bytes) / tally.seconds);
    message.add("/s");
  }
  if (tally.cached > 0) {
    // A cached file is never empty: the page cache is asked of no other.
    const double share = static_cast<double>(tally.cached_bytes) * 100 /
                         static_cast<double>(tally.bytes);
    const bool one = tally.cached == 1;
    message.addf("; %d of them (", tally.cached);
    // What %.0f would give as 0% (half of a point too, to the even 0).
    if (share <= 0.5)
      message.add("under 1%");
    else
      message.addf("%.0f%%", share);
    message.addf(
        " of the bytes) %s mostly in the page cache before the read: this "
        "is memory speed, not the disk's; PELMORA_COLD=1 reads %s from the "
        "disk (see COLD READS in pelmora(1))",
        one ? "was" : "were", one ? "it" : "them");
  }
  if (tally.served > 0)
    message.addf(
        "; %d of them %s read cold from a file system whose server may "
        "still hold %s in its memory",
        tally.served, tally.served == 1 ? "was" : "were",
        tally.served == 1 ? "it" : "them");
  message.add("\n");
  say_wrapped(message);
}

void on_request(const Run& run, const struct timespec& now, bool shared) {
  // Standard output's line so far, which the status must not split.
  std::size_t pending = 0;
  const char* line = shared ? output_line(pending) : nullptr;
  if (line == nullptr) pending = 0;
  Text message(STDERR_FILENO);
  if (pending > 0) message.add("\n");
  if (run.phase == Phase::TIMED) {
    message.about(run.name);
    describe(message, run, now);
    message.add("\n");
  } else if (run.phase == Phase::PROMPT) {
    message.about(nullptr).add("at the prompt, waiting for the names\n");
  } else {
    message.about(nullptr).addf("between files, %d opened so far\n", run.files);
  }
  // The line goes on where it stood, but a name that is not plain text is
  // not written raw to standard error: the line then goes on by itself.
  if (pending > 0 && quote::plain(line)) message.add(line, pending);
  message.flush();
}

}  // namespace status
}  // namespace posix
}  // namespace platform
