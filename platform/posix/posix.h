// What the rooms of the POSIX side share, and the start-up that only the
// process entry calls. Private to this side.
#ifndef PELMORA_PLATFORM_POSIX_POSIX_H
#define PELMORA_PLATFORM_POSIX_POSIX_H

#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

#include "platform.h"

namespace platform {

// Called by the process entry before the command's main: keeps the command
// line for ReadArgs and installs the break handlers.
void StartUp(int argc, char** argv);

namespace posix {

// arguments.cpp
void keep_command_line(int argc, char** argv);

// exec.cpp
// Touches the pages of the blocks of AllocMem that a read of a file of
// `bytes` can fill, those not touched yet.
void touch_blocks(QUAD bytes);

// signals.cpp
void install_break_handlers();
// Task signal bits of the layer's own, never handed to the command: the
// progress timer's tick and a request for the status (SIGUSR1). Their
// handlers raise them; SetSignal and the prompt's wait take them.
constexpr ULONG SIGF_TICK = 1UL << 30;
constexpr ULONG SIGF_STATUS = 1UL << 29;
constexpr ULONG LAYER_SIGNALS = SIGF_TICK | SIGF_STATUS;
// Sets `bits` in the task's signals; safe in a signal handler.
void raise_signals(ULONG bits);
// Clears the layer's signals and returns those that were set.
ULONG take_layer_signals();
// The signals that ask for a break, as a set.
void break_signals(sigset_t& set);
// Whether a break has been asked for and not yet taken by SetSignal: a
// wait cut short by a signal gives up when it is.
bool break_pending();

// output.cpp
// Writes all `length` bytes to `fd`, again where a signal cut a write
// short: 0, or the errno of the write that failed.
int write_all(int fd, const char* text, std::size_t length);
// Writes out what standard output holds; false once a write has failed.
bool flush_output();
// Whether a write of standard output has failed: its text is lost.
bool output_lost();
// Writes out what standard output holds when it is a terminal, so that a
// person sees it at once; costs nothing otherwise.
void show_output();
// Whether standard output is a terminal (asked once).
bool output_is_terminal();

// reasons.cpp
// Remembers why the call that failed last failed, for `name` or, when it
// is null, for the run; tell_why says it when the run ends with a failure.
void fail(const char* name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The same with the system's words for `error`.
void fail(const char* name, int error);
// Says on standard error why the run failed, if a failing call said why.
void tell_why();
// Open's failures, returning the handle that says so: the system's error,
// or what the name is when it is nothing that can be measured.
BPTR cannot_open(const char* name, int error);
BPTR not_measurable(const char* name, mode_t mode);

// cache.cpp
// How much of the first `size` bytes of the open file `fd` are in the page
// cache, in percent; -1 when the kernel can't tell.
int resident_percent(int fd, QUAD size);
// Whether to ask without cachestat(2), as on a kernel that lacks it.
void cache_without_cachestat(bool without);

// progress.cpp
// The file that Open opened last, until it is closed, as the reasons, the
// progress and the status tell of it.
struct Reading {
  const char* name = nullptr;  // as the command gave it; null: none open
  int fd = -1;
  QUAD size = 0;       // as ExamineFH gave it
  QUAD delivered = 0;  // bytes Read has delivered
  int phase = 0;       // how far it has come, as progress.cpp counts
  int files = 0;       // how many files the run has opened
};
extern Reading reading;
// Whether standard error is a terminal, the status signal's handler, the
// cache question's way: once, at start-up.
void watch_terminal();
// The hooks of files.cpp and exec.cpp on the way of each file.
void opened(const char* name, int fd, QUAD size);
void examined(QUAD size);
void reading_ended();  // the end of the file, or bytes beyond its size
inline void delivered(long n) {
  reading.delivered += n;
  if (n == 0 || reading.delivered > reading.size) reading_ended();
}
void before_stamp();
void after_stamp(const struct timespec& now);
void closed();
// Answers the layer's signals that are set: redraws the progress, writes
// the status. `where` tells where the run is when no file is being read;
// null: between files.
void attend(const char* where);

}  // namespace posix
}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_POSIX_H
