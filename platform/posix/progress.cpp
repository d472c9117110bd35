// The progress of a file's reads on a terminal: once they have run a
// second, redrawn at most four times a second, on the row below the file's
// line when that stands on the same terminal, else on a row of its own;
// erased before the line goes on.
#include <cstdio>
#include <cstring>

#include "posix.h"
#include "watch.h"

namespace platform {
namespace posix {

namespace {

bool reserved = false;  // the row below the file's line is kept for it
bool drawn = false;     // it stands on the screen

void on_tick(int) { raise_signals(SIGF_TICK); }

void arm(long first_us, long every_us) {
  struct itimerval timer {};
  timer.it_value.tv_sec = first_us / 1000000;
  timer.it_value.tv_usec = first_us % 1000000;
  timer.it_interval.tv_sec = every_us / 1000000;
  timer.it_interval.tv_usec = every_us % 1000000;
  sys.setitimer(ITIMER_REAL, &timer, nullptr);
}

// What a person watching is shown; lost if standard error can't take it.
void write_error(const char* text) {
  write_all(STDERR_FILENO, text, std::strlen(text));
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
  if (sys.ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
    return 79;
  return size.ws_col - 1u;  // never the last column: no wrap
}

}  // namespace

namespace progress {

void install_ticks() {
  struct sigaction action {};
  action.sa_handler = on_tick;
  // Restarted, so that it doesn't disturb a read.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  if (sys.sigaction(SIGALRM, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
    sys.sigaction(SIGALRM, &action, nullptr);
}

void start_ticks() { arm(1000000, 250000); }

void stop_ticks() { arm(0, 0); }

void new_line() { reserved = false; }

// When the file's line stands on the terminal, the status goes on the row
// below, kept free for it the first time, and the cursor goes back to where
// the line goes on; otherwise it is its own row.
void draw(const Run& run, const Watching& watching,
          const struct timespec& now) {
  char status[200];
  status::describe(status, sizeof status, run, now);
  char text[512];
  if (watching.shared)
    std::snprintf(text, sizeof text, "%s", status);
  else
    std::snprintf(text, sizeof text, "%s: %s", run.name, status);
  fit(text, columns());
  char out[600];
  if (watching.shared) {
    // A line feed without a carriage return (VT) keeps the column, and
    // scrolls at the bottom as the line's own end would have.
    const char* reserve = reserved ? "" : "\v\033[A";
    std::snprintf(out, sizeof out, "%s\0337\033[B\r%s\033[K\0338", reserve,
                  text);
    reserved = true;
  } else {
    std::snprintf(out, sizeof out, "\r%s\033[K", text);
  }
  write_error(out);
  drawn = true;
}

void erase() {
  if (!drawn) return;
  write_error(reserved ? "\0337\033[B\r\033[K\0338" : "\r\033[K");
  drawn = false;
}

}  // namespace progress
}  // namespace posix
}  // namespace platform
