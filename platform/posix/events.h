// What the layer's operations tell of the run as it goes. The operations
// raise these events and know nothing of what becomes of them; the watcher
// (watch.cpp) decides what a person is told: the progress, the status on
// request, the cache note and the reasons a run failed.
#ifndef PELMORA_PLATFORM_POSIX_EVENTS_H
#define PELMORA_PLATFORM_POSIX_EVENTS_H

#include <cstddef>

#include "platform.h"

struct timespec;

namespace platform {
namespace posix {
namespace events {

// Open opened `name` on descriptor `fd`.
void opened(const char* name, int fd);
// ExamineFH learned the size of the file that is open.
void examined(QUAD size);

// Read delivered `bytes`, 0 at the end of the file. Off a terminal that
// costs an add and a compare: the watcher looks only past `count.mark`,
// or at the end.
struct Count {
  QUAD delivered = 0;  // by the reads of the file that is open
  QUAD mark = 0;
};
extern Count count;
void past_mark(long bytes);
inline void delivered(long bytes) {
  count.delivered += bytes;
  if (count.delivered > count.mark || bytes == 0) past_mark(bytes);
}

// DoIO is about to take a time stamp, and has taken it at `now`.
void before_stamp();
void after_stamp(const struct timespec& now);

// Standard output was given `text` (printf's, piece by piece).
void printed(const char* text, std::size_t length);

// Close closed the file that Open opened last.
void closed();

// A call failed, for `name` or, when it is null, for the run: with the
// system's `error`, or as `format` says.
void failed(const char* name, int error);
void failed(const char* name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A call on the file that is open failed, with the system's `error`.
void file_failed(int error);
// The file system refused with EINVAL to open `name` around the page cache
// (O_DIRECT), or, when it is null, to read the file that is open so.
void refused_direct(const char* name);

// SetSignal took the break that a signal asked for.
void broke();

// The status was asked for (SIGUSR1).
void status_asked();

// ReadArgs waits at the prompt for the names, and has them.
void prompting();
void prompted();
// ReadArgs gave the command the `total` names at `names`, which stay
// there until FreeArgs.
void named(const STRPTR* names, int total);

// The run ends with `status`; `lost` is the errno of the write of standard
// output that failed, or 0.
void ending(LONG status, int lost);

}  // namespace events
}  // namespace posix
}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_EVENTS_H
