// What a person watching is told while a file is read: the progress on a
// terminal, redrawn at most four times a second once the reads have run a
// second; the status on request (SIGUSR1), terminal or not; and, after a
// file's line, whether the figure was mostly the page cache's.
//
// A timer signal only raises a bit, which the next SetSignal of the chunk
// loop looks at: the loop pays for nothing else. Off a terminal nothing
// here makes a system call for a file or a chunk.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix.h"

namespace platform {

namespace posix {
Reading reading;
}  // namespace posix

namespace {

using posix::reading;

// How far the file that is open has come.
enum Phase { NONE, OPENED, EXAMINED, TIMED, DONE };

struct Watch {
  bool terminal = false;     // standard error is one
  bool shared = false;       // ...and standard output is that same terminal
  bool reserved = false;     // the row below the file's line is kept for us
  bool drawn = false;        // the progress stands on the screen
  int resident = -1;         // percent of the file in the cache; -1 unknown
  struct timespec start {};  // the first stamp of the file
  struct timespec last {};   // the last redraw, or the start
  QUAD last_bytes = 0;
};
Watch watch;

void on_tick(int) { posix::raise_signals(posix::SIGF_TICK); }
void on_status(int) { posix::raise_signals(posix::SIGF_STATUS); }

void install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Restarted, so that neither disturbs a read.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  // One that the parent left ignored stays ignored.
  if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
    sigaction(signal, &action, nullptr);
}

// What a person watching is shown; lost if standard error can't take it.
void write_error(const char* text) {
  posix::write_all(STDERR_FILENO, text, std::strlen(text));
}

void arm(long first_us, long every_us) {
  struct itimerval timer {};
  timer.it_value.tv_sec = first_us / 1000000;
  timer.it_value.tv_usec = first_us % 1000000;
  timer.it_interval.tv_sec = every_us / 1000000;
  timer.it_interval.tv_usec = every_us % 1000000;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

double seconds(const struct timespec& from, const struct timespec& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) +
         static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

// "1:02:03" or "2:03".
void duration(char* text, std::size_t room, double s) {
  // To the nearest second; a time left is never below zero.
  auto whole = static_cast<long long>(s > 0 ? s + 0.5 : 0);
  if (whole >= 3600)
    std::snprintf(text, room, "%lld:%02lld:%02lld", whole / 3600,
                  whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, room, "%lld:%02lld", whole / 60, whole % 60);
}

// Bytes read of the total, percent, the rate since the last redraw and the
// time left at the rate so far; the redraw's time becomes the last.
void progress_text(char* text, std::size_t room, const struct timespec& now) {
  const double since = seconds(watch.last, now);
  const double so_far = seconds(watch.start, now);
  const double mib = 1048576.0;
  const double rate =
      since > 0 ? static_cast<double>(reading.delivered - watch.last_bytes) /
                      since / mib
                : 0.0;
  const double average =
      so_far > 0 ? static_cast<double>(reading.delivered) / so_far : 0.0;
  const int percent =
      reading.size > 0
          ? static_cast<int>(static_cast<double>(reading.delivered) * 100.0 /
                             static_cast<double>(reading.size))
          : 100;
  char left[32] = "unknown";
  if (average > 0)
    duration(left, sizeof left,
             static_cast<double>(reading.size - reading.delivered) / average);
  std::snprintf(text, room, "%lld of %lld bytes, %d%%, %.1f MiB/s, %s left",
                reading.delivered, reading.size, percent, rate, left);
  watch.last = now;
  watch.last_bytes = reading.delivered;
}

// Cuts `text` to `columns` characters, at a character's start.
void fit(char* text, std::size_t columns) {
  std::size_t seen = 0;
  for (char* p = text; *p != '\0'; ++p) {
    if ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) continue;
    if (seen++ == columns) {
      *p = '\0';
      return;
    }
  }
}

std::size_t columns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
    return 79;
  return size.ws_col - 1u;  // never the last column: no wrap
}

// The progress on the terminal. When the file's line stands on it, the
// status goes on the row below, kept free for it the first time, and the
// cursor goes back to where the line goes on; otherwise it is its own row.
void draw(const struct timespec& now) {
  char status[200];
  progress_text(status, sizeof status, now);
  char text[512];
  if (watch.shared)
    std::snprintf(text, sizeof text, "%s", status);
  else
    std::snprintf(text, sizeof text, "%s: %s", reading.name, status);
  fit(text, columns());
  char out[600];
  if (watch.shared) {
    // A line feed without a carriage return (VT) keeps the column, and
    // scrolls at the bottom as the line's own end would have.
    const char* reserve = watch.reserved ? "" : "\v\033[A";
    std::snprintf(out, sizeof out, "%s\0337\033[B\r%s\033[K\0338", reserve,
                  text);
    watch.reserved = true;
  } else {
    std::snprintf(out, sizeof out, "\r%s\033[K", text);
  }
  write_error(out);
  watch.drawn = true;
}

void erase() {
  if (!watch.drawn) return;
  write_error(watch.shared ? "\0337\033[B\r\033[K\0338" : "\r\033[K");
  watch.drawn = false;
}

void stop() {
  if (reading.phase == TIMED && watch.terminal && reading.size > 0) arm(0, 0);
  erase();
}

}  // namespace

namespace posix {

void watch_terminal() {
  install(SIGUSR1, on_status);
  cache_without_cachestat(std::getenv("PELMORA_NO_CACHESTAT") != nullptr);
  watch.terminal = isatty(STDERR_FILENO) != 0;
  if (!watch.terminal) return;
  struct stat out {
  }, err{};
  watch.shared = output_is_terminal() && fstat(STDOUT_FILENO, &out) == 0 &&
                 fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
  install(SIGALRM, on_tick);
}

void opened(const char* name, int fd, QUAD size) {
  reading = {name, fd, size, 0, OPENED, reading.files + 1};
  watch.reserved = false;
  watch.resident = -1;
}

void examined(QUAD size) {
  reading.size = size;
  reading.phase = EXAMINED;
}

void reading_ended() {
  if (reading.delivered > reading.size)
    fail(reading.name,
         "grew while being read: %lld bytes when opened, %lld read by then",
         reading.size, reading.delivered);
  else if (reading.delivered < reading.size)
    fail(reading.name,
         "shrank while being read: %lld bytes when opened, ended after %lld",
         reading.size, reading.delivered);
}

void before_stamp() {
  if (reading.phase != EXAMINED) return;
  show_output();
  if (watch.terminal)
    watch.resident = resident_percent(reading.fd, reading.size);
}

void after_stamp(const struct timespec& now) {
  if (reading.phase == EXAMINED) {
    reading.phase = TIMED;
    watch.start = watch.last = now;
    watch.last_bytes = 0;
    if (watch.terminal && reading.size > 0) arm(1000000, 250000);
  } else if (reading.phase == TIMED) {
    stop();
    reading.phase = DONE;
  }
}

void closed() {
  stop();
  if (reading.phase == DONE && reading.delivered == reading.size &&
      watch.resident > 50) {
    char note[160];
    std::snprintf(note, sizeof note,
                  "%d%% of it was in the page cache before the read: this "
                  "is memory speed, not the disk's (see COLD READS in "
                  "pelmora(1))\n",
                  watch.resident);
    std::fprintf(stderr, "pelmora: %s: %s", reading.name, note);
  }
  reading = Reading{nullptr, -1, 0, 0, NONE, reading.files};
  attend(nullptr);
}

void attend(const char* where) {
  const ULONG signals = take_layer_signals();
  if (signals == 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char text[200];
  if (reading.phase == TIMED && watch.terminal) {
    draw(now);
  } else if ((signals & SIGF_STATUS) == 0) {
    return;
  } else if (reading.phase == TIMED) {
    progress_text(text, sizeof text, now);
    std::fprintf(stderr, "pelmora: %s: %s\n", reading.name, text);
  } else if (where != nullptr) {
    std::fprintf(stderr, "pelmora: %s\n", where);
  } else {
    std::fprintf(stderr, "pelmora: between files, %d opened so far\n",
                 reading.files);
  }
}

}  // namespace posix
}  // namespace platform
