#include "quote.h"

#include <cstring>

namespace platform {
namespace posix {
namespace quote {

std::size_t character(const char* text, char32_t& point) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned lead = p[0];
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  std::size_t length;
  char32_t least;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    point = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    point = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    point = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // A NUL is no continuation byte, so this never reads past the text.
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    point = point << 6 | (p[i] & 0x3F);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    return 0;
  return length;
}

bool control(char32_t point) {
  return point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F);
}

bool plain(const char* name) {
  for (const char* p = name; *p != '\0';) {
    char32_t point;
    const std::size_t length = character(p, point);
    if (length == 0 || control(point)) return false;
    p += length;
  }
  return true;
}

namespace {

// The escape of one byte inside $'...'.
void escape(unsigned char byte, Put put, void* context) {
  static const char letters[] = "abtnvfr";  // \a (7) to \r (13)
  char text[4] = {'\\'};
  if (byte >= 7 && byte <= 13) {
    text[1] = letters[byte - 7];
    put(context, text, 2);
    return;
  }
  text[1] = static_cast<char>('0' + (byte >> 6));
  text[2] = static_cast<char>('0' + (byte >> 3 & 7));
  text[3] = static_cast<char>('0' + (byte & 7));
  put(context, text, 4);
}

}  // namespace

void shell(const char* name, Put put, void* context) {
  if (plain(name)) {
    put(context, name, std::strlen(name));
    return;
  }
  // Inside '...' all but the quote itself stands as it is; what can't
  // stand there goes in a $'...' of its own.
  bool escaping = false;
  put(context, "'", 1);
  for (const char* p = name; *p != '\0';) {
    char32_t point;
    std::size_t length = character(p, point);
    const bool bare = length != 0 && !control(point);
    if (!bare) {
      if (!escaping) put(context, "'$'", 3);
      escaping = true;
      // Each byte of a control character or of what is no UTF-8.
      for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i)
        escape(static_cast<unsigned char>(p[i]), put, context);
      p += length == 0 ? 1 : length;
      continue;
    }
    if (escaping) put(context, "''", 2);
    escaping = false;
    if (*p == '\'')
      put(context, "'\\''", 4);
    else
      put(context, p, length);
    p += length;
  }
  put(context, "'", 1);
}

}  // namespace quote
}  // namespace posix
}  // namespace platform
