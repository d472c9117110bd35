#include "format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace platform {
namespace format {

namespace {

// Pieces are gathered here and handed on when it is full or the format
// ends; a long %s goes on past it directly.
class Out {
 public:
  explicit Out(Writer write) : write_(write) {}

  void put(const char* text, std::size_t length) {
    if (length > sizeof buffer_ - used_) {
      flush();
      if (length >= sizeof buffer_) {
        write_(text, length);
        total_ += length;
        return;
      }
    }
    std::memcpy(buffer_ + used_, text, length);
    used_ += length;
  }

  // Room for `length` bytes in the buffer, for a conversion to write into.
  char* reserve(std::size_t length) {
    if (length > sizeof buffer_ - used_) flush();
    return buffer_ + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

  std::size_t finish() {
    flush();
    return total_;
  }

 private:
  void flush() {
    if (used_ == 0) return;
    write_(buffer_, used_);
    total_ += used_;
    used_ = 0;
  }

  Writer write_;
  char buffer_[512];
  std::size_t used_ = 0;
  std::size_t total_ = 0;
};

template <typename Integer>
void integer(Out& out, Integer value) {
  char text[24];
  char* const end = text + sizeof text;
  char* start = end;
  auto magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) magnitude = 0 - magnitude;
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--start = '-';
  out.put(start, static_cast<std::size_t>(end - start));
}

// Room for any finite double in fixed notation, and the NUL that snprintf
// ends it with: a sign, 309 digits, the point and six decimals.
constexpr std::size_t NUMBER = 320;

// A float's value below 10^12, as the command's speeds are, to six
// decimals: times 10^6 it is exact in a double (24 and 20 bits of 53), and
// so is what is left of it below its whole part, so it rounds exactly, to
// nearest and a tie to even as printf rounds. That is the C library's %f
// at a tenth of its cost, which would be most of a small file's.
bool fixed_float(Out& out, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < 1e12)) return false;
  // Through memory, so that a unit that computes in wider registers (the
  // x87 of i386) rounds it to a float indeed.
  const volatile float narrow = static_cast<float>(magnitude);
  if (static_cast<double>(narrow) != magnitude) return false;
  const double scaled = magnitude * 1e6;
  auto whole = static_cast<std::uint64_t>(scaled);
  const double rest = scaled - static_cast<double>(whole);
  if (rest > 0.5 || (rest == 0.5 && (whole & 1) != 0)) ++whole;
  char text[32];
  char* const end = text + sizeof text;
  char* start = end;
  for (int n = 0; whole != 0 || n < 7; ++n) {
    if (n == 6) *--start = '.';
    *--start = static_cast<char>('0' + whole % 10);
    whole /= 10;
  }
  if (std::signbit(value)) *--start = '-';
  out.put(start, static_cast<std::size_t>(end - start));
  return true;
}

// %f: the C library's, which rounds exactly and asks for no memory for six
// decimals, where a float's value does not come quicker. Its point is the
// locale's, and the command never leaves the "C" locale: it is a '.'. What
// has no digits is spelt the command's way, not the library's ("inf",
// "-nan").
void fixed(Out& out, double value) {
  if (std::isnan(value)) return out.put("NaN", 3);
  if (std::isinf(value)) return out.put(value < 0 ? "-inf" : "+inf", 4);
  if (fixed_float(out, value)) return;
  char* room = out.reserve(NUMBER);
  out.commit(room + std::snprintf(room, NUMBER, "%f", value));
}

}  // namespace

std::size_t print(Writer write, const char* format, std::va_list values) {
  Out out(write);
  std::va_list ap;
  va_copy(ap, values);
  const char* p = format;
  while (*p != '\0') {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      out.put(p, std::strlen(p));
      break;
    }
    out.put(p, static_cast<std::size_t>(percent - p));
    p = percent + 1;
    if (*p == '%') {
      out.put("%", 1);
      ++p;
    } else if (*p == 's') {
      const char* text = va_arg(ap, const char*);
      if (text == nullptr) text = "(null)";
      out.put(text, std::strlen(text));
      ++p;
    } else if (*p == 'd') {
      integer(out, va_arg(ap, int));
      ++p;
    } else if (std::strncmp(p, "lld", 3) == 0) {
      integer(out, va_arg(ap, long long));
      p += 3;
    } else if (*p == 'f') {
      fixed(out, va_arg(ap, double));
      ++p;
    } else {
      // Unknown: the '%' goes out as text, and so does what follows.
      out.put("%", 1);
    }
  }
  va_end(ap);
  return out.finish();
}

}  // namespace format

int printf(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  std::size_t written = format::print(format::write_output, format, values);
  va_end(values);
  return static_cast<int>(written);
}

}  // namespace platform
