#include "terminal.h"

#include <clocale>
#include <cstring>
#include <cwchar>

#include "posix.h"
#include "quote.h"

namespace platform {
namespace posix {
namespace terminal {

int columns() {
  struct winsize size {};
  if (sys.ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return 80;
  return size.ws_col;
}

int width(char32_t point) {
  if (point < 0x80) return 1;
  // Which characters are wide is the locale's to say; the locale is set
  // for that alone, and only here.
  static const bool located = std::setlocale(LC_CTYPE, "") != nullptr;
  (void)located;
  return wcwidth(static_cast<wchar_t>(point));
}

int widest(char32_t point) {
  const int w = width(point);
  return w < 0 ? 2 : w;
}

bool foreground() {
  const pid_t group = sys.tcgetpgrp(STDERR_FILENO);
  return group != -1 && group == getpgrp();
}

namespace {

int columns_of(const char* text, std::size_t length) {
  int used = 0;
  for (std::size_t i = 0; i < length;) {
    char32_t point;
    std::size_t n = quote::character(text + i, point);
    if (n == 0) n = 1;
    used += widest(point);
    i += n;
  }
  return used;
}

}  // namespace

void say_wrapped(const char* text, int limit, const char* whole,
                 std::size_t length) {
  const char* const whole_end = whole + length;
  int used = 0;
  for (const char* p = text; *p != '\0';) {
    // The word ends at the first blank that is not the name's.
    const char* end = p;
    while (*end != '\0' && (*end != ' ' || (end >= whole && end < whole_end)))
      ++end;
    const auto size = static_cast<std::size_t>(end - p);
    const int word = columns_of(p, size);
    if (used > 0 && used + 1 + word > limit) {
      say("\n");
      used = 0;
    } else if (used > 0) {
      say(" ");
      ++used;
    }
    say_text(p, size);
    used += word;
    p = end;
    while (*p == ' ') ++p;
  }
  say("\n");
}

}  // namespace terminal
}  // namespace posix
}  // namespace platform
