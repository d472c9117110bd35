// What the watcher's rooms share: the run as the events have told it, which
// watch.cpp alone keeps, and what each room does for it. The progress
// (progress.cpp), the status (status.cpp), the cache question and its note
// (cache.cpp) and the reasons (reasons.cpp) each read the run as they are
// handed it; none keeps a copy.
#ifndef PELMORA_PLATFORM_POSIX_WATCH_H
#define PELMORA_PLATFORM_POSIX_WATCH_H

#include <cstdarg>
#include <cstddef>

#include "platform.h"
#include "system.h"

namespace platform {
namespace posix {

// How far the file that is open has come.
enum class Phase { NONE, PROMPT, OPENED, EXAMINED, TIMED, DONE };

struct Run {
  const char* name = nullptr;  // as the command gave it; null: none open
  int fd = -1;
  QUAD size = 0;       // as ExamineFH gave it
  QUAD delivered = 0;  // bytes Read has delivered
  Phase phase = Phase::NONE;
  int files = 0;             // how many files the run has opened
  struct timespec start {};  // the file's first stamp
};

// Whether standard error is a terminal, and how the page cache is asked:
// learned once, at start-up.
struct Watching {
  bool terminal = false;  // standard error is one
  bool shared = false;    // ...and standard output is that same terminal
  bool drawable = false;  // ...and it can move its cursor (not TERM=dumb)
};

namespace progress {
// The reads of a file are timed from `now`: its progress is first drawn a
// second later.
void start(const struct timespec& now);
// Draws the progress of `run` when its time has come, at most four times
// a second; `draw` draws it at once.
void update(const Run& run, const Watching& watching,
            const struct timespec& now);
// False when the terminal is not the command's to draw on now.
bool draw(const Run& run, const Watching& watching, const struct timespec& now);
void erase();
// A new file's line: the row below it is not yet kept for the progress.
void new_line();
}  // namespace progress

namespace status {
// "N of SIZE bytes, P%, R MiB/s, T left" into `text`, at `now`; the rate is
// the one since the last call, which starts with the file's first stamp.
void describe(char* text, std::size_t room, const Run& run,
              const struct timespec& now);
void restart(const struct timespec& now);
// The status on request, as a line on standard error.
void tell(const Run& run, const struct timespec& now);
}  // namespace status

namespace cache {
// Whether to ask without cachestat(2), as on a kernel that lacks it.
void without_cachestat(bool without);
// How much of the first `size` bytes of the open file `fd` are in the page
// cache, in percent; -1 when the kernel can't tell.
int resident_percent(int fd, QUAD size);
// The note after the line of a file that was `percent` cached, when that
// was most of it.
void note(const Run& run, int percent);
}  // namespace cache

namespace reasons {
// Remembers why the call that failed last failed, for `name` or, when it
// is null, for the run; `error` is the errno it came from, if one did.
void remember(const char* name, int error, const char* format,
              std::va_list values);
// Says on standard error why the run failed, if a failing call said why,
// and that standard output was lost (`lost` its errno) if it was.
void tell(const Run& run, int lost);
}  // namespace reasons

}  // namespace posix
}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_WATCH_H
