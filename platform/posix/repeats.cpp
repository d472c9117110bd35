// The repeated reads of a run on a terminal: for each name given more than
// once, the speeds of its reads, told after the summary as their median,
// lowest, highest and spread. The names are sorted once, when the run is
// given them, so that many names cost a sort and not a compare of each
// with each; only the names that repeat are kept, in one mapping.
#include <cmath>
#include <cstring>
#include <limits>

#include "line.h"
#include "posix.h"
#include "watch.h"

namespace platform {
namespace posix {

namespace {

// A read of a name given more than once.
struct Repeat {
  int at;            // where the name stands among those given, from 0
  int first;         // where it stands first
  std::size_t name;  // where its text is kept, after the repeats
  double speed;      // bytes a second, once read whole; else NaN
};

// The repeats, by where they stand, and after them the text of each name
// that repeats, once; their mapping's size; the first repeat whose read may
// be still to come.
Repeat* kept = nullptr;
int count = 0;
std::size_t size = 0;
int next = 0;

void* mapped(std::size_t length) {
  void* block = sys.mmap(nullptr, length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// Calls `each(from, to)` for each run of equal names in `order`, the
// places of the names sorted by their text.
template <typename Each>
void each_name(const STRPTR* names, const int* order, int n, Each each) {
  for (int from = 0, to = 0; from < n; from = to) {
    for (to = from + 1;
         to < n && std::strcmp(names[order[from]], names[order[to]]) == 0;
         ++to) {
    }
    each(from, to);
  }
}

}  // namespace

namespace repeats {

void named(const STRPTR* names, int n) {
  const std::size_t places = sizeof(int) * static_cast<std::size_t>(n);
  auto* const order = static_cast<int*>(mapped(places));
  if (order == nullptr) return;
  for (int i = 0; i < n; ++i) order[i] = i;
  // Equal names by where they stand, the first first.
  sort(order, n, [names](int a, int b) {
    const int by_text = std::strcmp(names[a], names[b]);
    return by_text < 0 || (by_text == 0 && a < b);
  });
  int reads = 0;
  std::size_t text = 0;
  each_name(names, order, n, [&](int from, int to) {
    if (to - from < 2) return;
    reads += to - from;
    text += std::strlen(names[order[from]]) + 1;
  });
  if (reads > 0) {
    size = sizeof(Repeat) * static_cast<std::size_t>(reads) + text;
    kept = static_cast<Repeat*>(mapped(size));
  }
  if (kept != nullptr) {
    char* const texts = reinterpret_cast<char*>(kept + reads);
    std::size_t used = 0;
    each_name(names, order, n, [&](int from, int to) {
      if (to - from < 2) return;
      const char* const name = names[order[from]];
      const std::size_t length = std::strlen(name) + 1;
      std::memcpy(texts + used, name, length);
      for (int i = from; i < to; ++i)
        kept[count++] = Repeat{order[i], order[from], used,
                               std::numeric_limits<double>::quiet_NaN()};
      used += length;
    });
    sort(kept, count,
         [](const Repeat& a, const Repeat& b) { return a.at < b.at; });
  }
  sys.munmap(order, places);
}

void read(int at, QUAD bytes, double seconds) {
  // The names are read in the order given: the repeats before `at` are
  // past.
  while (next < count && kept[next].at < at) ++next;
  if (next < count && kept[next].at == at && bytes > 0 && seconds > 0)
    kept[next].speed = static_cast<double>(bytes) / seconds;
}

void summary() {
  if (kept == nullptr) return;
  // Each name's reads together, in the order the names were first given:
  // those with a speed first, from the lowest.
  sort(kept, count, [](const Repeat& a, const Repeat& b) {
    if (a.first != b.first) return a.first < b.first;
    const bool timed = !std::isnan(a.speed);
    if (timed != !std::isnan(b.speed)) return timed;
    return timed && a.speed < b.speed;
  });
  const char* const texts = reinterpret_cast<const char*>(kept + count);
  for (int from = 0, to = 0; from < count; from = to) {
    int timed = 0;
    for (to = from; to < count && kept[to].first == kept[from].first; ++to)
      if (!std::isnan(kept[to].speed)) ++timed;
    if (timed < 2) continue;
    const Repeat* const speeds = kept + from;
    const double median =
        timed % 2 != 0
            ? speeds[timed / 2].speed
            : (speeds[timed / 2 - 1].speed + speeds[timed / 2].speed) / 2;
    const double lowest = speeds[0].speed, highest = speeds[timed - 1].speed;
    Text message;
    message.about(texts + speeds->name).addf("%d reads, median ", timed);
    message.binary(median).add("/s, lowest ");
    message.binary(lowest).add("/s, highest ");
    message.binary(highest).addf("/s, spread %.1fx\n", highest / lowest);
    say_wrapped(message);
  }
  sys.munmap(kept, size);
  kept = nullptr;
  count = 0;
}

}  // namespace repeats
}  // namespace posix
}  // namespace platform
