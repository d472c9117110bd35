// What the command's read loop adds per chunk, the break test and the
// bookkeeping over the layer's Read, against a bare read(2) loop, both over
// one small file that stays in the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "pelmora.h"

namespace {

using namespace platform;
using pelmora::CHUNK;

constexpr long FILE_SIZE = 1 << 20;

// The file lives as long as the process; its name is made once.
const std::string& cached_file() {
  static const std::string name = [] {
    char path[] = "/tmp/pelmora-chunk.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) std::abort();
    std::string block(FILE_SIZE, 'x');
    if (write(fd, block.data(), block.size()) != FILE_SIZE) std::abort();
    close(fd);
    std::atexit([] { unlink(cached_file().c_str()); });
    return std::string(path);
  }();
  return name;
}

void finish(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * FILE_SIZE);
  state.SetItemsProcessed(state.iterations() * (FILE_SIZE / CHUNK));
}

void BareRead(benchmark::State& state) {
  const std::string& name = cached_file();
  static char buffer[CHUNK];
  for (auto _ : state) {
    state.PauseTiming();
    int fd = open(name.c_str(), O_RDONLY);
    state.ResumeTiming();
    ssize_t n;
    while ((n = read(fd, buffer, CHUNK)) > 0) benchmark::DoNotOptimize(n);
    state.PauseTiming();
    close(fd);
    state.ResumeTiming();
  }
  finish(state);
}
BENCHMARK(BareRead);

// The command's own measure(), over the real layer: the per-chunk read, the
// break test and the bookkeeping, plus per file the two stamps and the line
// it prints, which goes to /dev/null.
void Measure(benchmark::State& state) {
  const std::string& name = cached_file();
  pelmora::array = AllocMem(CHUNK, MEMF_ANY);
  pelmora::TimerMP = CreatePort(nullptr, 0);
  pelmora::TimerIO = reinterpret_cast<timerequest*>(
      CreateExtIO(pelmora::TimerMP, sizeof(timerequest)));
  if (pelmora::TimerIO == nullptr ||
      OpenDevice("timer.device", UNIT_VBLANK, &pelmora::TimerIO->tr_node, 0))
    std::abort();
  FileInfoBlock fib;
  for (auto _ : state) {
    state.PauseTiming();
    pelmora::file = Open(name.c_str(), MODE_OLDFILE);
    if (pelmora::file == 0) std::abort();
    state.ResumeTiming();
    pelmora::measure(pelmora::file, &fib);
    state.PauseTiming();
    Close(pelmora::file);
    state.ResumeTiming();
  }
  pelmora::file = 0;
  CloseDevice(&pelmora::TimerIO->tr_node);
  DeleteExtIO(&pelmora::TimerIO->tr_node);
  DeletePort(pelmora::TimerMP);
  FreeMem(pelmora::array, CHUNK);
  finish(state);
}
BENCHMARK(Measure);

// The break test alone.
void BreakTest(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(SetSignal(0, SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C);
}
BENCHMARK(BreakTest);

// The clock read that each chunk adds on a terminal, to see whether the
// progress is due: the vDSO's, no system call where the clock source
// allows it. Valgrind, which gives the program no vDSO, can't count it.
void ClockRead(benchmark::State& state) {
  struct timespec now {};
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(ClockRead);

}  // namespace

// The figures go to standard error: standard output is the command's, and
// it goes to /dev/null.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
