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

bool reserved = false;   // the row below the file's line is kept for it
bool drawn = false;      // it stands on the screen
struct timespec due {};  // when it is to be drawn next

bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct timespec later(const struct timespec& t, long ms) {
  struct timespec then = t;
  then.tv_nsec += ms * 1000000;
  then.tv_sec += then.tv_nsec / 1000000000;
  then.tv_nsec %= 1000000000;
  return then;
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

void start(const struct timespec& now) { due = later(now, 1000); }

void update(const Run& run, const Watching& watching,
            const struct timespec& now) {
  if (before(now, due)) return;
  draw(run, watching, now);
}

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
  due = later(now, 250);
}

void erase() {
  if (!drawn) return;
  write_error(reserved ? "\0337\033[B\r\033[K\0338" : "\r\033[K");
  drawn = false;
}

}  // namespace progress
}  // namespace posix
}  // namespace platform
