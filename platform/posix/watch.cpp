// The watcher: the one owner of the run as the layer's events tell it, and
// the one that decides what a person is told of it, by the parts of
// watch.h. Off a terminal a chunk costs it an add and a compare; on one,
// also a look at the clock (no system call), so that the progress is
// redrawn when its time has come without a signal to cut a read short. A
// request for the status only raises a bit, which the next SetSignal of
// the chunk loop looks at.
#include "watch.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "events.h"
#include "posix.h"

namespace platform {
namespace posix {

events::Count events::count;

namespace {

Run run;
Watching watching;
// What the page cache held of the file before its reads, as the kernel
// told it, and how the file's drop from it went.
cache::Cold cache_state;
// What the run has read whole, where a summary will tell of it.
Tally tally;

// The run as its parts are handed it, with the bytes delivered so far.
const Run& current() {
  run.delivered = events::count.delivered;
  return run;
}

// Marks the chunk that reaches `next`, or the end of the file, whichever
// comes first.
void mark_before(QUAD next) {
  events::count.mark = std::min<QUAD>(next - 1, run.size);
}

struct timespec clock_now() {
  struct timespec now {};
  sys.clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// The setting `name`'s value, where it is set and not empty; else null.
const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Whether the setting `name` is asked for: set to anything but empty or 0.
bool asked_for(const char* name) {
  const char* value = setting(name);
  return value != nullptr && std::strcmp(value, "0") != 0;
}

}  // namespace

bool reading_direct() { return watching.direct; }

void watch_run() {
  cache::without_cachestat(std::getenv("PELMORA_NO_CACHESTAT") != nullptr);
  watching.direct = asked_for("PELMORA_DIRECT");
  // Read around the page cache, there is nothing in it to drop.
  watching.cold = asked_for("PELMORA_COLD") && !watching.direct;
  if (const char* traced = setting("PELMORA_TRACE")) trace::open(traced);
  if (const char* recorded = setting("PELMORA_JSON")) record::open(recorded);
  watching.terminal = sys.isatty(STDERR_FILENO) != 0;
  if (!watching.terminal) return;
  measure_by_locale();
  const char* term = std::getenv("TERM");
  watching.drawable =
      term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  if (watching.drawable) {
    watch_resizes();
    watch_stops(progress::stopping);
    trace::chart_on_terminal();
  }
  struct stat out {
  }, err{};
  watching.shared =
      output_is_terminal() && sys.fstat(STDOUT_FILENO, &out) == 0 &&
      sys.fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

namespace events {

void opened(const char* name, int fd) {
  run = Run{name, fd, 0, 0, Phase::OPENED, run.files + 1, {}, 0};
  count = Count{};
  cache_state = cache::Cold{};
  progress::new_line();
}

void examined(QUAD size) {
  run.size = size;
  run.phase = Phase::EXAMINED;
  count.mark = size;
}

void past_mark(long bytes) {
  const QUAD delivered = count.delivered;
  if (delivered > run.size) {
    failed(run.name,
           "grew while being read: %lld bytes when opened, %lld read by then",
           run.size, delivered);
  } else if (bytes == 0) {
    failed(run.name,
           "shrank while being read: %lld bytes when opened, ended after %lld",
           run.size, delivered);
  } else if (run.phase == Phase::TIMED) {
    // A mark of -1: every chunk comes here, where the progress is drawn.
    const bool every_chunk = count.mark < 0;
    const struct timespec now = clock_now();
    if (trace::sampling()) {
      const QUAD next = trace::sample(delivered, run.start, now);
      if (!every_chunk) mark_before(next);
    }
    if (every_chunk) progress::update(current(), watching, now);
  }
}

// Before a file's first stamp, outside the time between its stamps: its
// name and size are shown, and the page cache is asked about it.
void before_stamp() {
  if (run.phase != Phase::EXAMINED) return;
  show_output();
  // The record asks of every file, empty ones too.
  const bool recorded = record::on();
  if (!recorded && (run.size <= 0 ||
                    !(watching.cold || watching.direct || watching.terminal)))
    return;
  // Asked of the pages the data is read from.
  cache_state.where = cache::where(run.fd);
  if (run.size <= 0) return;
  // Read around the page cache, what it holds is not what is read: only
  // the record asks it, for its share.
  if (watching.direct && !recorded) return;
  const bool mapped = cache_state.where.stacked;
  if (watching.cold) {
    cache_state.dropped = cache::drop(run.fd);
    if (cache_state.dropped == 0)
      cache_state.known =
          cache::ask(run.fd, run.size, cache_state.held, mapped);
  } else {
    cache_state.known = cache::ask(run.fd, run.size, cache_state.held, mapped);
  }
}

void after_stamp(const struct timespec& now) {
  if (run.phase == Phase::EXAMINED) {
    run.phase = Phase::TIMED;
    run.start = now;
    status::restart(now);
    // The progress looks at every chunk, if it is to be drawn at all; the
    // trace at each of its steps; and the growth of the file past its end.
    const QUAD next = trace::sampling() ? trace::start(run.size) : run.size + 1;
    if (progress::start(run, watching))
      count.mark = -1;
    else
      mark_before(next);
  } else if (run.phase == Phase::TIMED) {
    progress::erase();
    run.phase = Phase::DONE;
    const long long timed = nanoseconds(run.start, now);
    run.timed = static_cast<double>(timed) / 1e9;
    record::timed(timed);
    if (trace::sampling()) trace::end(count.delivered, run.start, now);
  }
}

void printed(const char* text, std::size_t length) {
  if (run.phase == Phase::DONE) record::hear(text, length);
}

void closed() {
  progress::erase();
  trace::write(run.name);
  record::closed(run, watching, cache_state);
  // A long read's speed over its position, below its line.
  if (watching.drawable && run.phase == Phase::DONE && run.timed >= 2) {
    flush_output();
    trace::chart(run.size, terminal_columns());
  }
  const bool whole = run.phase == Phase::DONE && count.delivered == run.size;
  // Off a terminal only the record asks, and no note is said; nor of a
  // direct read, which the page cache had no part in.
  const bool cached = watching.terminal && !watching.cold && !watching.direct &&
                      cache_state.known &&
                      cache_state.held.pages * 2 > cache_state.held.asked;
  // A run of several names on a terminal sums its cached files up at its
  // end instead.
  const bool summed = watching.terminal && tally.names > 1;
  if (whole && summed) {
    ++tally.files;
    tally.bytes += run.size;
    tally.seconds += run.timed;
    repeats::read(run.files - 1, run.size, run.timed);
    if (cached) {
      ++tally.cached;
      tally.cached_bytes += run.size;
    }
    if (watching.cold && cache_state.where.served_by != nullptr) ++tally.served;
  }
  if (whole && run.size > 0 &&
      (watching.cold || watching.direct || (cached && !summed))) {
    // After the file's line, wherever standard output goes: through a pipe
    // to the same terminal too.
    flush_output();
    if (watching.direct)
      cache::direct_note(current(), cache_state.where, watching.terminal);
    else if (watching.cold)
      cache::cold_note(current(), cache_state, watching.terminal);
    else
      cache::note(current(), cache_state.held, watching.terminal);
  }
  run = Run{nullptr, -1, 0, 0, Phase::NONE, run.files, {}, 0};
  count = Count{};
  answer_layer_signals();
}

void failed(const char* name, int error) {
  // A call cut short fails only when a break stopped its retries.
  reasons::remember(name, error,
                    error == EINTR ? "interrupted" : std::strerror(error));
}

void failed(const char* name, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  char text[256];
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  reasons::remember(name, 0, text);
}

void file_failed(int error) { failed(run.name, error); }

void refused_direct(const char* name) {
  // Told of the file that is open, its file system was asked before its
  // reads.
  const cache::Where where =
      name != nullptr ? cache::where_named(name) : cache_state.where;
  failed(name != nullptr ? name : run.name,
         "its file system%s%s%s refuses to %s it around the page cache: read "
         "it without PELMORA_DIRECT",
         where.name[0] != '\0' ? " (" : "", where.name,
         where.name[0] != '\0' ? ")" : "", name != nullptr ? "open" : "read");
}

void broke() {
  // A break before the first timed read has nothing to tell of.
  if (run.phase != Phase::TIMED || count.delivered == 0)
    return reasons::remember(run.name, 0, "interrupted");
  Text text;
  status::so_far(text.add("interrupted after "), current(), clock_now());
  reasons::remember(run.name, 0, text.text());
}

void status_asked() {
  // Where the progress is drawn, it answers, drawn at once.
  const struct timespec now = clock_now();
  if (run.phase == Phase::TIMED && watching.drawable &&
      progress::draw(current(), watching, now))
    return;
  status::on_request(current(), now, watching.shared);
}

void prompting() { run.phase = Phase::PROMPT; }

void prompted() { run.phase = Phase::NONE; }

void named(const STRPTR* names, int total) {
  tally.names = total;
  if (watching.terminal && total > 1) repeats::named(names, total);
}

void ending(LONG status, int lost) {
  // Standard output is written out by now: the summary follows the lines
  // through a pipe to the same terminal too, and comes before the reason.
  trace::close();
  record::end(status, watching);
  if (tally.files > 0) status::summary(tally);
  repeats::summary();
  if (status != RETURN_OK) reasons::say_why(run, lost);
}

}  // namespace events
}  // namespace posix
}  // namespace platform
