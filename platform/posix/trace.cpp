// The trace of each file's reads: samples of how far the reads had come
// when, taken at equal steps of whole chunks with a look at the clock each
// (no system call), kept in memory and, after the file's line, written to
// the trace on request (PELMORA_TRACE=FILE), so that the timed reads gain
// no call, and drawn as a chart of speed over position on a terminal.
#include <cstring>

#include "line.h"
#include "posix.h"
#include "watch.h"

namespace platform {
namespace posix {

namespace {

constexpr QUAD CHUNK = 64 << 10;

struct Sample {
  QUAD offset;
  long long micros;  // since the file's first stamp, as its line counts
};

int out = -1;            // the trace's descriptor; -1: no trace
bool charted = false;    // a chart may be drawn
const char* where = "";  // its name
int files_written = 0;   // the files whose rows it has
Sample samples[trace::MOST + 1];
int taken = 0;
QUAD step = 0;  // bytes between two samples
QUAD next = 0;  // where the next is due

// Microseconds from `from` to `to`, each cut to the microsecond first, as
// the timer's stamps are: the end's time is then the line's own.
long long micros(const struct timespec& from, const struct timespec& to) {
  return (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1000000 +
         (to.tv_nsec / 1000 - from.tv_nsec / 1000);
}

// Says why the trace goes no further, and closes it.
void give_up(int error) {
  say_failure(where, error, "; the run goes on without a trace\n");
  if (out >= 0) sys.close(out);
  out = -1;
}

}  // namespace

namespace trace {

void open(const char* path) {
  where = path;
  if ((out = create_file(path)) < 0) return give_up(errno);
  Text header(out);
  header.add("name\toffset\tseconds\tMiB/s\n");
  if (const int error = header.flush()) give_up(error);
}

void chart_on_terminal() { charted = true; }

bool sampling() { return out >= 0 || charted; }

QUAD start(QUAD size) {
  taken = 0;
  // A whole number of chunks a step, at most MOST steps.
  const QUAD chunks = (size + CHUNK - 1) / CHUNK;
  step = ((chunks + MOST - 1) / MOST) * CHUNK;
  if (step == 0) step = CHUNK;
  next = step;
  return next;
}

QUAD sample(QUAD delivered, const struct timespec& start,
            const struct timespec& now) {
  if (delivered >= next && taken < MOST) {
    samples[taken++] = {delivered, micros(start, now)};
    while (next <= delivered) next += step;
  }
  return next;
}

void end(QUAD delivered, const struct timespec& start,
         const struct timespec& now) {
  // Nothing was read of an empty file; the end stands in for a sample due
  // there.
  if (delivered == 0) return;
  if (taken > 0 && samples[taken - 1].offset == delivered) --taken;
  samples[taken++] = {delivered, micros(start, now)};
}

void write(const char* name) {
  if (out < 0 || taken == 0) return;
  Text rows(out);
  // Two blank lines before each file's rows but the first: gnuplot's data
  // sets, which a plot does not join.
  if (files_written++ > 0) rows.add("\n\n");
  Sample last{0, 0};
  for (int i = 0; i < taken; ++i) {
    const Sample& s = samples[i];
    rows.name(name).addf("\t%lld\t%lld.%06lld\t", s.offset, s.micros / 1000000,
                         s.micros % 1000000);
    if (s.micros > last.micros)
      rows.addf("%.3f\n",
                static_cast<double>(s.offset - last.offset) / 1048576.0 /
                    (static_cast<double>(s.micros - last.micros) / 1e6));
    else
      rows.add("nan\n");
    last = s;
  }
  if (const int error = rows.flush()) give_up(error);
}

void chart(QUAD size, int width) {
  static const char* const blocks[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                       "\u2585", "\u2586", "\u2587", "\u2588"};
  constexpr int WIDEST = 512;
  // Narrower, the figures would not fit a row.
  if (!charted || taken == 0 || size <= 0 || width < 40) return;
  // Only where the locale can show them, as one column each.
  std::size_t bytes;
  if (columns_of(blocks[7], std::strlen(blocks[7]), bytes) != 1) return;
  // The microseconds by which the reads had come to `offset`, between
  // the samples around it.
  auto at = [](QUAD offset) {
    Sample before{0, 0};
    for (int i = 0; i < taken; ++i) {
      const Sample& s = samples[i];
      if (s.offset >= offset) {
        if (s.offset == before.offset) return static_cast<double>(s.micros);
        return static_cast<double>(before.micros) +
               static_cast<double>(s.micros - before.micros) *
                   static_cast<double>(offset - before.offset) /
                   static_cast<double>(s.offset - before.offset);
      }
      before = s;
    }
    return static_cast<double>(before.micros);
  };
  const QUAD reached = samples[taken - 1].offset;
  // The row less one, so that the last column is never written.
  const int n = width - 1 < WIDEST ? width - 1 : WIDEST;
  double rates[WIDEST], ranked[WIDEST];
  double lowest = -1, highest = 0;
  int where_lowest = 0;
  for (int c = 0; c < n; ++c) {
    const QUAD from = reached * c / n, to = reached * (c + 1) / n;
    const double micros = at(to) - at(from);
    rates[c] = micros > 0 ? static_cast<double>(to - from) / micros * 1e6 : 0;
    ranked[c] = rates[c];
    if (rates[c] > highest) highest = rates[c];
    if (lowest < 0 || rates[c] < lowest) {
      lowest = rates[c];
      where_lowest = c;
    }
  }
  sort(ranked, n, [](double a, double b) { return a < b; });
  // Scaled to the 95th percentile of the columns (the nearest rank), so
  // that a burst of a few leaves the rest their heights; those at it or
  // above are full.
  const double top = ranked[(95 * n + 99) / 100 - 1];
  Text drawn;
  for (int c = 0; c < n; ++c) {
    // To the nearest of the eight, in halves of a level.
    int level = 7;
    if (rates[c] < top) {
      const int halves = static_cast<int>(rates[c] / top * 14);
      level = (halves + 1) / 2;
    }
    drawn.add(blocks[level]);
  }
  drawn.add("\n");
  // Below, the lowest and where it was, by the middle of its column, and
  // the highest; in short words where the long ones don't fit the row.
  const int percent = (100 * where_lowest + 50) / n;
  const struct {
    const char *lowest, *highest;
  } words[] = {{"lowest ", ", highest "}, {"min ", ", max "}};
  Text figures;
  for (const auto& w : words) {
    figures.clear();
    figures.add(w.lowest);
    figures.binary(lowest, true).add("/s");
    figures.addf(" at %d%%", percent);
    figures.add(w.highest);
    figures.binary(highest, true).add("/s");
    if (figures.length() < static_cast<std::size_t>(width)) break;
  }
  drawn.add(figures.text(), figures.length()).add("\n");
  say(drawn);
}

void close() {
  // A file system that writes back (NFS, FUSE) may say only now that it
  // could not keep what was written.
  if (out >= 0 && sys.close(out) != 0)
    say_failure(where, errno, "; the trace may have lost some of its rows\n");
  out = -1;
}

}  // namespace trace
}  // namespace posix
}  // namespace platform
