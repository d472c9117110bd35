// What a terminal makes of what is written on it: its width, the columns
// a character takes there, whether the command may draw on it, and text
// wrapped to fit it. Only the watcher's rooms ask, and only on a terminal.
#ifndef PELMORA_PLATFORM_POSIX_TERMINAL_H
#define PELMORA_PLATFORM_POSIX_TERMINAL_H

#include <cstddef>

namespace platform {
namespace posix {
namespace terminal {

// The width of standard error's terminal in columns; 80 where it can't be
// asked.
int columns();

// The columns `point` takes, by the terminal's locale: wide characters
// two; -1 when the locale can't tell (one that isn't UTF-8, or can't be
// loaded, as an emulated C library may fail to).
int width(char32_t point);

// The same, but where the locale can't tell, the most a character takes:
// text measured so never runs past the width it was cut to.
int widest(char32_t point);

// Whether the terminal is the command's to draw on: it is its foreground
// job, and the terminal its controlling one (else this can't be asked).
bool foreground();

// Says `text` on standard error, broken at blanks into lines of at most
// `limit` columns, and ends it with a line end; a word longer than a line
// stands on a line of its own. The `length` bytes from `whole` (a name)
// are one word, blanks and all.
void say_wrapped(const char* text, int limit, const char* whole,
                 std::size_t length);

}  // namespace terminal
}  // namespace posix
}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_TERMINAL_H
