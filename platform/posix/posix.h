// What the operations of the POSIX side share, and the start-up that only
// the process entry calls. Private to this side.
#ifndef PELMORA_PLATFORM_POSIX_POSIX_H
#define PELMORA_PLATFORM_POSIX_POSIX_H

#include <cstddef>

#include "platform.h"
#include "system.h"

namespace platform {
namespace posix {

// command_line.cpp
void keep_command_line(int argc, char** argv);

// signals.cpp
void install_signal_handlers();
// A task signal bit of the layer's own, never handed to the command: a
// request for the status (SIGUSR1). Its handler raises it; SetSignal and
// the prompt's wait take it.
constexpr ULONG SIGF_STATUS = 1UL << 29;
constexpr ULONG LAYER_SIGNALS = SIGF_STATUS;
// Sets `bits` in the task's signals; safe in a signal handler.
void raise_signals(ULONG bits);
// Takes the layer's signals that are set and raises their events.
void answer_layer_signals();
// Notes each change of the terminal's window size (SIGWINCH), from now on;
// take_resized says whether one came since it was last asked.
void watch_resizes();
bool take_resized();
// Calls `erase` when the job is stopped (SIGTSTP), before it stops.
void watch_stops(void (*erase)());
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
// What standard output has written since its last line end while it is a
// terminal, ended by a NUL: null when it is none, or when that is more than
// is kept.
const char* output_line(std::size_t& length);

// files.cpp
// `fd`, just opened, moved above standard input, output and error where it
// took the place of one of them that the process was started without, so
// that nothing the command opens is ever read or written as one: on
// failure -1 with errno set, and `fd` closed. Open gives the lowest free
// descriptor, and nothing of the command closes those three before its
// end, so a descriptor above them says at no cost that all three are
// open; only one of them is moved, by one fcntl and a close.
int above_standard_streams(int fd);
// Creates the file at `path`, or empties it, for writing, above the
// standard streams: its descriptor, or -1 with errno saying why.
int create_file(const char* path);

// memory.cpp
// Puts in the pages of the buffer mapped last, once: when the first file
// with data is examined.
void fault_in_buffer();

// The nanoseconds from `from` to `to`.
inline long long nanoseconds(const struct timespec& from,
                             const struct timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
}

// Sorts the `n` items at `items` by `less`, in place, in some n log n
// compares at worst (a heap sort): the C++ runtime's sort leaves symbols
// of its own in the command, and the C library's may allocate.
template <typename Item, typename Less>
void sort(Item* items, int n, Less less) {
  const auto swap = [items](int a, int b) {
    const Item item = items[a];
    items[a] = items[b];
    items[b] = item;
  };
  // Moves the item at `root` down the heap of the first `end` items.
  const auto sift = [&](int root, int end) {
    for (int child; (child = 2 * root + 1) < end; root = child) {
      if (child + 1 < end && less(items[child], items[child + 1])) ++child;
      if (!less(items[root], items[child])) return;
      swap(root, child);
    }
  };
  for (int i = n / 2 - 1; i >= 0; --i) sift(i, n);
  for (int end = n - 1; end > 0; --end) {
    swap(0, end);
    sift(0, end);
  }
}

// watch.cpp
// Learns whether a person watches the run, and how the page cache is asked.
void watch_run();
// Whether each file is read around the page cache (PELMORA_DIRECT).
bool reading_direct();

}  // namespace posix

// Called by the process entry before the command's main: keeps the command
// line for ReadArgs, installs the signal handlers and learns whether a
// person watches.
inline void StartUp(int argc, char** argv) {
  posix::keep_command_line(argc, argv);
  posix::install_signal_handlers();
  posix::watch_run();
}

}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_POSIX_H
