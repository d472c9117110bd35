// The progress of a file's reads on a terminal: once they have run a
// second, redrawn at most four times a second, on the row below the file's
// line when that stands on the same terminal, else on a row of its own;
// erased before anything else is written, so that the screen is left as
// it would be without it. It is drawn only while the command is the
// terminal's foreground job.
#include <cstdio>
#include <cstring>

#include "line.h"
#include "posix.h"
#include "watch.h"

namespace platform {
namespace posix {

namespace {

// Read and cleared by the stop's handler too.
volatile sig_atomic_t drawn = false;  // it stands on the screen...
bool below = false;     // ...on the row below the line, not on one of its own
int drawn_columns = 0;  // the terminal's width when it was drawn
int shown_columns = 0;  // the columns it took, the cursor just after them
long long due = 0;      // when it is to be drawn next: ns into the reads

// What erases it as it stands, made ready with each draw, for the handler
// of a stop (Ctrl-Z), which may write but not format.
Text stop_erase;
volatile sig_atomic_t stop_ready = false;

// Where the last row of the line that standard output has written on the
// terminal begins, at `width` columns, and the column where it ends; false
// when what it holds can't be measured in columns (a control character
// other than a tab, or more than is kept of it).
bool last_row(int width, const char*& row, std::size_t& length, int& end) {
  std::size_t size;
  const char* line = output_line(size);
  if (line == nullptr) return false;
  int column = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < size;) {
    if (line[i] == '\t') {
      // To the next tab stop, or the last column: a tab never wraps.
      column = column / 8 * 8 + 8 < width ? column / 8 * 8 + 8 : width - 1;
      ++i;
      continue;
    }
    std::size_t n;
    const int w = columns_of(line + i, size - i, n);
    if (w < 0) return false;
    // A character that no longer fits begins the next row.
    if (column + w > width) {
      start = i;
      column = 0;
    }
    column += w;
    i += n;
  }
  row = line + start;
  length = size - start;
  end = column;
  return true;
}

// To the start of the progress below the line, from the cursor just after
// it, at `width` columns: up the rows that a terminal which reflows its rows
// after a change of width has made of it.
void to_start(Text& out, int width) {
  out.add("\r");
  const int up = shown_columns > 0 ? (shown_columns - 1) / width : 0;
  if (up > 0) out.addf("\033[%dA", up);
}

// What erases the progress as it stands, at `width` columns: its row, or
// to the end of the screen where a change of the window's size may have
// reflowed its text onto more. Below the line, the cursor then goes back to
// the end of the line's last row by writing that row again: a terminal that
// reflowed a narrowed screen keeps its bottom rows, and may have moved the
// row into its history, where no cursor reaches; the row written again
// stands on the top row then, and the line goes on whole there. Writing it
// also gives back the wrap a line that ended at the right margin had
// pending.
void erasing(Text& out, bool below_line, int width, bool to_screen_end) {
  const char* erase = to_screen_end ? "\033[J" : "\033[K";
  if (!below_line) {
    out.add("\r").add(erase);
    return;
  }
  to_start(out, width);
  out.add(erase).add("\033[A\r");
  const char* row;
  std::size_t length;
  int end;
  if (last_row(width, row, length, end)) out.add(row, length);
}

}  // namespace

namespace progress {

bool start(const Run& run, const Watching& watching) {
  due = 1000000000;
  return watching.drawable && run.size > 0;
}

void update(const Run& run, const Watching& watching,
            const struct timespec& now) {
  if (nanoseconds(run.start, now) < due) return;
  draw(run, watching, now);
}

void new_line() { drawn = false; }

// When the file's line stands on the terminal, the status goes on the row
// below, and the cursor stays just after it, on the last row that stands
// on the screen: a terminal that reflows its rows after a change of width
// keeps that row on it, and the cursor with it. The erase puts the cursor
// back where the line goes on. Otherwise it is its own row, with the
// cursor left at its start. Once the width has changed, the rows its text
// then took are erased to the end of the screen, not just the row.
bool draw(const Run& run, const Watching& watching,
          const struct timespec& now) {
  due = nanoseconds(run.start, now) + 250000000;
  if (!foreground()) {
    // Whatever stands on the screen is another job's now.
    drawn = false;
    return false;
  }
  const int width = terminal_columns();
  // Below a line whose end can't be placed, erasing could not give the
  // line back as it stood: no progress is drawn there.
  const char* last;
  std::size_t last_length;
  int end;
  if (watching.shared && !last_row(width, last, last_length, end)) return false;
  // Once the window has changed, the rows the text then took are erased to
  // the end of the screen, not just the row: a narrowing and a widening
  // between two looks leave the width as it was.
  const bool moved = take_resized() || width != drawn_columns;
  const char* erase = drawn && moved ? "\033[J" : "\033[K";
  Text row;
  if (!watching.shared) row.name(run.name).add(": ");
  status::describe(row, run, now);
  // Never the last column: no wrap.
  const std::size_t shown = fitting(row.text(), row.length(), width - 1);
  Text out;
  if (watching.shared) {
    // From the line's end, a line feed (VT, which the terminal's own
    // newline translation leaves be) to the row below, scrolling at the
    // bottom as the line's own end would have.
    if (drawn)
      to_start(out, width);
    else
      out.add("\v\r");
    out.add(row.text(), shown).add(erase);
  } else {
    out.add("\r").add(row.text(), shown).add(erase).add("\r");
  }
  // A stop may come at any moment now: its erase clears to the end of the
  // screen, whatever changed since.
  stop_ready = false;
  shown_columns = columns(row.text(), shown);
  stop_erase.clear();
  erasing(stop_erase, watching.shared, width, true);
  say(out);
  stop_ready = true;
  drawn = true;
  below = watching.shared;
  drawn_columns = width;
  return true;
}

void stopping() {
  if (!drawn || !stop_ready) return;
  drawn = false;
  // A write(2) alone: this runs in a signal's handler.
  sys.write(STDERR_FILENO, stop_erase.text(), stop_erase.length());
}

// Called before every line off a terminal too: what is not drawn costs a
// test.
void erase() {
  if (!drawn) return;
  drawn = false;
  if (!foreground()) return;
  const int width = terminal_columns();
  Text out;
  erasing(out, below, width, take_resized() || width != drawn_columns);
  say(out);
}

}  // namespace progress
}  // namespace posix
}  // namespace platform
