#include "format.h"

#include <charconv>
#include <cmath>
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

// Room for any long long, and for any finite double in fixed notation: a
// sign, 309 digits, the point and six decimals.
constexpr std::size_t NUMBER = 320;

template <typename Integer>
void integer(Out& out, Integer value) {
  char* at = out.reserve(NUMBER);
  out.commit(std::to_chars(at, at + NUMBER, value).ptr);
}

void fixed(Out& out, double value) {
  if (std::isnan(value)) return out.put("NaN", 3);
  if (std::isinf(value)) return out.put(value < 0 ? "-inf" : "+inf", 4);
  char* at = out.reserve(NUMBER);
  out.commit(
      std::to_chars(at, at + NUMBER, value, std::chars_format::fixed, 6).ptr);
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
