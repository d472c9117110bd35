/*
 * Builds short messages in a fixed buffer, measures them in terminal columns and writes them to
 * standard error. Pieces, formatted values and quoted names all pass through the one add that
 * copies bytes, which either flushes a full buffer to its descriptor or cuts the text. Measuring
 * goes character by character, and the wrapping at the end relies on it, on the recorded place of
 * the first name and on the cut mark.
 */
#include "line.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "posix.h"
#include "quote.h"

namespace platform {
namespace posix {

namespace {

// Where quote::shell hands a quoted name's pieces.
void add_quoted(void* text, const char* piece, std::size_t length) {
  static_cast<Text*>(text)->add(piece, length);
}

}  // namespace

Text& Text::add(const char* piece, std::size_t length) {
  while (length > 0) {
    // One byte stays free for the NUL, so that text() is a C string after each add.
    std::size_t room = sizeof text_ - 1 - length_;
    if (room == 0 && out_ >= 0) {
      flush();
      room = sizeof text_ - 1;
    }
    std::size_t n = length < room ? length : room;
    // Without a descriptor the rest can't go anywhere. With one byte of room and a two-byte UTF-8
    // character next, n steps back from 1 to 0 and the character is left out whole.
    if (n < length && out_ < 0) {
      // Cut at a character's start: never half of one.
      while (n > 0 && (static_cast<unsigned char>(piece[n]) & 0xC0) == 0x80)
        --n;
      cut_ = true;
      // Drops the remainder, which ends the loop after this copy.
      length = n;
    }
    std::memcpy(text_ + length_, piece, n);
    length_ += n;
    text_[length_] = '\0';
    piece += n;
    length -= n;
  }
  return *this;
}

Text& Text::add(const char* piece) { return add(piece, std::strlen(piece)); }

Text& Text::vaddf(const char* format, std::va_list values) {
  char piece[512];
  // vsnprintf returns the length the whole result needs, not what it stored, so a longer result is
  // taken as the 511 bytes that are there. A negative return adds nothing.
  const int n = std::vsnprintf(piece, sizeof piece, format, values);
  if (n > 0)
    add(piece, static_cast<std::size_t>(n) < sizeof piece
                   ? static_cast<std::size_t>(n)
                   : sizeof piece - 1);
  return *this;
}

Text& Text::addf(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  vaddf(format, values);
  va_end(values);
  return *this;
}

Text& Text::name(const char* name) {
  const std::size_t at = length_;
  quote::shell(name, add_quoted, this);
  if (name_length_ == 0 && length_ >= at) {
    name_at_ = at;
    name_length_ = length_ - at;
  }
  return *this;
}

Text& Text::about(const char* name) {
  add("pelmora: ");
  if (name != nullptr) this->name(name).add(": ");
  return *this;
}

Text& Text::binary(double bytes, bool short_form) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // 1536 becomes 1.5 KiB. From 99.95 on, one decimal would print 100.0, so the short form drops it
  // there.
  while (bytes >= 1024 && unit + 1 < sizeof units / sizeof *units) {
    bytes /= 1024;
    ++unit;
  }
  // In the short form, from what rounds to 100 on.
  if (unit == 0 || (short_form && bytes >= 99.95))
    return addf("%.0f %s", bytes, units[unit]);
  return addf("%.1f %s", bytes, units[unit]);
}

void Text::clear() {
  length_ = name_at_ = name_length_ = 0;
  cut_ = false;
  text_[0] = '\0';
}

int Text::flush() {
  const int error = write_all(out_, text_, length_);
  // A later success doesn't hide an earlier failure; the buffer is emptied either way.
  if (error_ == 0) error_ = error;
  // What was written is no longer where it stood.
  const bool cut = cut_;
  clear();
  cut_ = cut;
  return error_;
}

// Until this call the C locale holds. Only LC_CTYPE changes, so printf's decimal point stays as it
// was.
void measure_by_locale() { std::setlocale(LC_CTYPE, ""); }

int columns_of(const char* text, std::size_t length, std::size_t& bytes) {
  bytes = 1;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return lead < 0x20 || lead == 0x7F ? -1 : 1;
  std::mbstate_t state{};
  wchar_t point = 0;
  const std::size_t n = std::mbrtowc(&point, text, length, &state);
  // mbrtowc's two error returns are huge as size_t, hence above length. bytes is still 1 then, so
  // a caller steps over the bad byte and goes on.
  if (n == 0 || n > length) return -1;  // not one the locale knows
  bytes = n;
  return wcwidth(point);
}

std::size_t fitting(const char* text, std::size_t length, int limit,
                    int* taken) {
  int used = 0;
  std::size_t i = 0;
  while (i < length) {
    std::size_t n;
    const int w = columns_of(text + i, length - i, n);
    // A character of no width still fits at the limit, so a combining mark stays with its base.
    if (used + (w < 0 ? 2 : w) > limit) break;
    used += w < 0 ? 2 : w;
    i += n;
  }
  if (taken != nullptr) *taken = used;
  return i;
}

int columns(const char* text, std::size_t length) {
  int used;
  fitting(text, length, INT_MAX, &used);
  return used;
}

int terminal_columns() {
  struct winsize size {};
  if (sys.ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return 80;
  return size.ws_col;
}

bool foreground() {
  const pid_t group = sys.tcgetpgrp(STDERR_FILENO);
  return group != -1 && group == getpgrp();
}

void say(const Text& text) {
  write_all(STDERR_FILENO, text.text(), text.length());
}

void say_failure(const char* name, int error, const char* meaning) {
  Text message(STDERR_FILENO);
  message.about(name).add(std::strerror(error)).add(meaning);
  message.flush();
}

void say_wrapped(const Text& text) {
  // Cut text may have lost its line end, which the code below takes off unseen.
  if (text.cut()) return say(text);
  const int width = terminal_columns() - 1;
  const int limit = width < 80 ? width : 80;
  const char* const name = text.text_ + text.name_at_;
  const char* const name_end = name + text.name_length_;
  Text rows;
  int used = 0;
  const char* p = text.text();
  const char* const end = p + text.length() - 1;  // less its line end
  while (p < end) {
    // The word ends at the first blank that is not the name's.
    const char* stop = p;
    while (stop < end && (*stop != ' ' || (stop >= name && stop < name_end)))
      ++stop;
    auto size = static_cast<std::size_t>(stop - p);
    const int word = columns(p, size);
    // With a limit of 79 and 10 columns used, a word of 75 goes to the next row, while one of 200
    // starts here in the 68 columns left after the blank.
    if (used > 0) {
      // A word wider than a row begins where it stands, if any of it fits.
      const bool here =
          used + 1 + word <= limit ||
          (word > limit && fitting(p, size, limit - used - 1) > 0);
      rows.add(here ? " " : "\n");
      used = here ? used + 1 : 0;
    }
    // The word, broken at each row's end where it is wider than the row.
    for (const char* piece = p; size > 0;) {
      int taken;
      std::size_t n = fitting(piece, size, limit - used, &taken);
      // Taking it regardless of the limit is what keeps this loop moving.
      if (n == 0 && used == 0) {  // a character wider than a row: alone
        const int w = columns_of(piece, size, n);
        taken = w < 0 ? 2 : w;
      }
      rows.add(piece, n);
      used += taken;
      piece += n;
      size -= n;
      if (size > 0) {
        rows.add("\n");
        used = 0;
      }
    }
    p = stop;
    while (p < end && *p == ' ') ++p;
  }
  rows.add("\n");
  // Added line ends can make the rows outgrow their buffer; the unbroken text, which is complete,
  // is said instead.
  say(rows.cut() ? text : rows);
}

}  // namespace posix
}  // namespace platform
