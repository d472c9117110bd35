// What the watcher's parts share: the run as the events have told it, which
// watch.cpp keeps, and what each part does with it: the progress
// (progress.cpp), the status (status.cpp), the cache question and its note
// (cache.cpp), the repeated reads (repeats.cpp) and the reasons
// (reasons.cpp), all said through line.h. Each is handed the run; besides,
// the progress keeps what it drew last and when it is due again, the status
// the rate it has smoothed so far, the repeats the speeds of their reads,
// and the reasons why the last call that failed failed.
#ifndef PELMORA_PLATFORM_POSIX_WATCH_H
#define PELMORA_PLATFORM_POSIX_WATCH_H

#include <cstddef>

#include "line.h"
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
  double timed = 0;          // seconds between its stamps, once both are
};

// What a run of several names has read whole, for its summary on a
// terminal.
struct Tally {
  int names = 0;       // the run was given
  int files = 0;       // read whole, their lines "read OK"
  QUAD bytes = 0;      // theirs
  double seconds = 0;  // their timed reads', summed
  int cached = 0;      // of those, mostly in the page cache before the read
  QUAD cached_bytes = 0;
  int served = 0;  // read cold from a file system with a server
};

// Whether standard error is a terminal, and how the page cache is asked:
// learned once, at start-up.
struct Watching {
  bool terminal = false;  // standard error is one
  bool shared = false;    // ...and standard output is that same terminal
  bool drawable = false;  // ...and it can move its cursor (not TERM=dumb)
  bool cold = false;      // each file is dropped from the page cache first
  bool direct = false;    // each file is read around the page cache
};

namespace progress {
// The reads of `run` are timed from its first stamp: its progress is first
// drawn a second later, where a progress can be drawn and the file is not
// empty. Whether it will be.
bool start(const Run& run, const Watching& watching);
// Draws the progress of `run` when its time has come, at most four times
// a second; `draw` draws it at once.
void update(const Run& run, const Watching& watching,
            const struct timespec& now);
// False when the terminal is not the command's to draw on now.
bool draw(const Run& run, const Watching& watching, const struct timespec& now);
void erase();
// The job is being stopped (Ctrl-Z): the progress is erased, with a write
// alone, safe in a signal's handler; it is drawn anew once the job is the
// terminal's foreground job again.
void stopping();
// A new file's line: the row below it is not yet kept for the progress.
void new_line();
}  // namespace progress

namespace status {
// "3.4 GiB of 8.0 GiB, 42%, 1.2 GiB/s, 0:03 elapsed, 0:04 left" into
// `text`, at `now`: the rate is a smoothed recent one, a moving average
// that weighs each stretch since the last call by its length, and the time
// left is the bytes left at that rate.
void describe(Text& text, const Run& run, const struct timespec& now);
void restart(const struct timespec& now);
// How far the reads have come by `now`, as "3.4 GiB of 8.0 GiB (42%) in
// 0:03, 1.2 GiB/s", at the rate since the file's first stamp.
void so_far(Text& text, const Run& run, const struct timespec& now);
// "pelmora: 3 files read, 1.2 GiB in 0.412 s, 2.9 GiB/s", and how many of
// them were mostly in the page cache or may be in a server's memory, on a
// terminal wrapped to fit it.
void summary(const Tally& tally);
// The status on request, as a line on standard error; on a row of its own
// where standard output's line stands unfinished on the same terminal
// (`shared`), which is written again after it.
void on_request(const Run& run, const struct timespec& now, bool shared);
}  // namespace status

namespace repeats {
// A run of the `count` names at `names` on a terminal: which of them are
// given more than once, each name as given ("f" and "./f" are two), kept
// with a copy of its text. Nothing is kept where none is; where the memory
// can't be had, the repeats go untold.
void named(const STRPTR* names, int count);
// The file of the name `at` (from 0) was read whole: `bytes` in `seconds`.
// A read of no bytes, or timed at none, has no speed and is left out.
void read(int at, QUAD bytes, double seconds);
// After the summary, a line for each name with two reads or more that have
// a speed, in the order the names were first given: "pelmora: f: 5 reads,
// median 612.0 MiB/s, lowest 171.9 MiB/s, highest 1.1 GiB/s, spread 6.6x",
// the median of an even count the mean of the middle two, the spread the
// highest over the lowest; each wrapped to fit the terminal. What was kept
// is released.
void summary();
}  // namespace repeats

namespace cache {
// Whether to ask without cachestat(2), as on a kernel that lacks it.
void without_cachestat(bool without);
// What the page cache holds of a file: pages, of those asked about.
struct Held {
  long long pages = 0;
  long long asked = 0;
};
// Where the data of the open file `fd` is kept, by its file system's type
// (statfs(2)'s f_type).
struct Where {
  unsigned long type = 0;  // statfs(2)'s f_type; 0: not known
  // The type's name ("ext2/3/4", "xfs", "tmpfs", "FUSE"), or its magic in
  // hex ("0x2fc12fc1") where it has none here; empty: not known.
  char name[16] = {};
  // A stacked file system's (overlayfs): the data's pages are another
  // file's, which the file's mapping reaches and cachestat(2) does not.
  bool stacked = false;
  // A file system with a server that may keep the file in its own memory
  // (FUSE, NFS, SMB, 9p, Ceph and the like): its name, else null.
  const char* served_by = nullptr;
  // A file system that keeps its files in memory alone (tmpfs, ramfs).
  bool in_memory = false;
};
Where where(int fd);
// The same, of the file system that holds `path`.
Where where_named(const char* path);
// Asks how much of the first `size` bytes of the open file `fd` are in the
// page cache, through the file's mapping alone when `through_mapping`;
// false when the kernel can't tell, the file is empty, or a break came
// meanwhile.
bool ask(int fd, QUAD size, Held& held, bool through_mapping = false);
// Writes back the open file `fd`'s dirty pages and drops its pages from
// the page cache, the rest of the machine's left as they are: 0, or the
// errno of the call that failed.
int drop(int fd);
// What became of a file dropped from the page cache before its reads.
struct Cold {
  int dropped = 0;     // the errno of a drop that failed
  bool known = false;  // whether the kernel could tell what stayed...
  Held held;           // ...and what it said
  Where where;
};
// The note after the line of a file that was mostly in the page cache,
// and the one after the line of a file dropped from it: that some of it
// stayed, that that can't be checked, or that the drop failed; and on a
// file system with a server, that the server may still hold it. On a
// terminal each is wrapped to fit it.
void note(const Run& run, const Held& held, bool terminal);
void cold_note(const Run& run, const Cold& cold, bool terminal);
// The note after the line of a file read around the page cache: on a file
// system with a server, that the server may hold the file; on one that
// keeps its files in memory, that the figure is memory's; else none.
void direct_note(const Run& run, const Where& where, bool terminal);
}  // namespace cache

namespace trace {
// The most samples a file's trace has, besides its end.
constexpr int MOST = 1024;
// Creates the trace at `path`, or says why it can't and leaves it off.
void open(const char* path);
// Has a chart of each long read drawn below its line.
void chart_on_terminal();
// Whether the reads are sampled: for a trace, or for a chart.
bool sampling();
// A file of `size` bytes is about to be read: where its first sample is
// due.
QUAD start(QUAD size);
// The reads have delivered `delivered` bytes by `now`, since `start`:
// where the next sample is due.
QUAD sample(QUAD delivered, const struct timespec& start,
            const struct timespec& now);
// The file's last stamp, at `now`, after `delivered` bytes.
void end(QUAD delivered, const struct timespec& start,
         const struct timespec& now);
// The file's samples written, after its line; on a failure to write, why
// is said and the trace is left off.
void write(const char* name);
// A row of block characters across the width less one, at most 512, each
// column the rate over its stretch of the file, scaled to the 95th
// percentile of the columns, and below it the lowest rate, where it was
// and the highest: on a terminal `width` columns wide, 40 or more, where
// the locale can show the blocks.
void chart(QUAD size, int width);
// The trace closed; where the close fails, why is said.
void close();
}  // namespace trace

namespace record {
// Creates the record at `path`, or says why it can't and leaves it off.
void open(const char* path);
// Whether a record is kept: each file's page cache and file system are
// then asked before its reads.
bool on();
// What standard output was given between the file's last stamp and its
// close: the line's figures, and whether it says "read OK".
void hear(const char* text, std::size_t length);
// The nanoseconds between the file's two stamps.
void timed(long long nanoseconds);
// The object of the file `run`, after its line: written at once where it
// was read whole, else at the run's end, which knows why it was not.
void closed(const Run& run, const Watching& watching, const cache::Cold& cache);
// The run ends with `status`: the object of the name that failed, if one
// did, the end's, and the record closed; where a write or the close fails,
// why is said.
void end(LONG status, const Watching& watching);
}  // namespace record

namespace reasons {
// Remembers why the call that failed last failed, for `name` or, when it
// is null, for the run; `error` is the errno it came from, if one did.
void remember(const char* name, int error, const char* text);
// Why the call that failed last failed, and for which name (null for the
// run): null when none has said why.
const char* remembered(const char*& name);
// Says on standard error why the run failed, if a failing call said why,
// and that standard output was lost (`lost` its errno) if it was.
void say_why(const Run& run, int lost);
}  // namespace reasons

}  // namespace posix
}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_WATCH_H
