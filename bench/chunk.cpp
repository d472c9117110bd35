// What the command's read loop adds per chunk, the break test and the
// bookkeeping over the layer's Read, against a bare read(2) loop, both over
// one small file that stays in the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform.h"

namespace {

using namespace platform;

constexpr LONG CHUNK = 64 << 10;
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

// The loop of measure(), over the layer's Read and SetSignal.
void CommandLoop(benchmark::State& state) {
  const std::string& name = cached_file();
  APTR array = AllocMem(CHUNK, MEMF_ANY);
  for (auto _ : state) {
    state.PauseTiming();
    BPTR file = Open(name.c_str(), MODE_OLDFILE);
    if (file == 0) std::abort();
    state.ResumeTiming();
    QUAD lengthfile = FILE_SIZE;
    QUAD lengthread = 0;
    WORD readerror = 0;
    bool ended = false;
    while (lengthfile > 0 && readerror == 0 && !ended) {
      lengthread = Read(file, array, CHUNK);
      if (lengthread < 0) readerror = 1;
      if (lengthread == 0) ended = true;
      lengthfile -= lengthread;
      if (SetSignal(0, SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C) std::abort();
    }
    benchmark::DoNotOptimize(lengthfile);
    state.PauseTiming();
    Close(file);
    state.ResumeTiming();
  }
  FreeMem(array, CHUNK);
  finish(state);
}
BENCHMARK(CommandLoop);

// The break test alone.
void BreakTest(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(SetSignal(0, SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C);
}
BENCHMARK(BreakTest);

}  // namespace

BENCHMARK_MAIN();
