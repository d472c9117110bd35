// How long the question to the page cache takes that the command asks
// before a file's timed reads, on a terminal or with PELMORA_COLD: the
// layer's own cache::ask, by cachestat(2) and by mincore(2), over each file
// named after Google Benchmark's flags. The calls it makes are counted
// through the layer's table of system calls, so that each figure comes
// with how many of them one question took.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "system.h"
#include "watch.h"

namespace {

using namespace platform::posix;

struct Calls {
  long long mincore = 0;
  long long cachestat = 0;  // those the kernel answered
};
Calls calls;

int counted_mincore(void* start, size_t length, unsigned char* vector) {
  ++calls.mincore;
  return real_system.mincore(start, length, vector);
}

int counted_cachestat(int fd, CachestatRange* range, Cachestat* answer,
                      unsigned flags) {
  const int told = real_system.cachestat(fd, range, answer, flags);
  if (told == 0) ++calls.cachestat;
  return told;
}

void Ask(benchmark::State& state, const std::string& path, bool by_mincore) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    state.SkipWithError(("can't open " + path).c_str());
    if (fd >= 0) close(fd);
    return;
  }
  cache::without_cachestat(by_mincore);
  sys.mincore = counted_mincore;
  sys.cachestat = counted_cachestat;
  calls = Calls{};
  cache::Held held;
  for (auto _ : state) {
    if (!cache::ask(fd, info.st_size, held)) {
      state.SkipWithError("the kernel could not tell");
      break;
    }
  }
  sys = real_system;
  close(fd);
  if (!by_mincore && calls.cachestat == 0 && state.iterations() > 0) {
    // The layer fell back to mincore, as on a kernel before 6.5.
    state.SkipWithError("no cachestat(2) in this kernel");
    return;
  }
  using benchmark::Counter;
  state.counters["mincore"] =
      Counter(static_cast<double>(calls.mincore), Counter::kAvgIterations);
  state.counters["cachestat"] =
      Counter(static_cast<double>(calls.cachestat), Counter::kAvgIterations);
  state.counters["resident"] =
      held.asked > 0
          ? static_cast<double>(held.pages) / static_cast<double>(held.asked)
          : 0;
}

}  // namespace

// bench/cache FILE...: each file asked about both ways.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] FILE...\n", argv[0]);
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    for (const bool by_mincore : {true, false})
      benchmark::RegisterBenchmark(
          ((by_mincore ? "mincore/" : "cachestat/") + path).c_str(),
          [path, by_mincore](benchmark::State& state) {
            Ask(state, path, by_mincore);
          })
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
