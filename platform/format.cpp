#include "format.h"

#include <cmath>
#include <cstdint>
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

// Writes the decimal digits of `value`, at least `at_least` of them, so
// that they end just before `end`; returns where they begin.
char* digits(char* end, std::uint64_t value, int at_least) {
  for (int n = 0; value != 0 || n < at_least; ++n) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return end;
}

template <typename Integer>
void integer(Out& out, Integer value) {
  char text[24];
  char* end = text + sizeof text;
  auto magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) magnitude = 0 - magnitude;
  char* start = digits(end, magnitude, 1);
  if (value < 0) *--start = '-';
  out.put(start, static_cast<std::size_t>(end - start));
}

// An unsigned integer wide enough for the largest double times 10^6, for
// the values whose product doesn't fit 64 bits. Limbs of 32 bits, least
// significant first.
class Big {
 public:
  explicit Big(std::uint64_t value) {
    limb_[0] = static_cast<std::uint32_t>(value);
    limb_[1] = static_cast<std::uint32_t>(value >> 32);
    used_ = 2;
    trim();
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used_; ++i) {
      std::uint64_t product = std::uint64_t{limb_[i]} * factor + carry;
      limb_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limb_[used_++] = static_cast<std::uint32_t>(carry);
  }

  void shift_left(int bits) {
    const int words = bits / 32, rest = bits % 32;
    std::uint32_t moved[LIMBS] = {};
    for (int i = 0; i < used_; ++i) {
      std::uint64_t wide = std::uint64_t{limb_[i]} << rest;
      moved[i + words] |= static_cast<std::uint32_t>(wide);
      moved[i + words + 1] |= static_cast<std::uint32_t>(wide >> 32);
    }
    std::memcpy(limb_, moved, sizeof limb_);
    used_ += words + 1;
    trim();
  }

  // Divides by 2^bits, rounding to nearest and a tie to even, as printf
  // does.
  void shift_right_rounded(int bits) {
    const bool half = bit(bits - 1);
    bool below = false;
    for (int i = 0; i < bits - 1 && !below; ++i) below = bit(i);
    const int words = bits / 32, rest = bits % 32;
    std::uint32_t moved[LIMBS] = {};
    for (int i = 0; i + words < used_; ++i) {
      std::uint64_t wide = limb_[i + words];
      if (i + words + 1 < used_)
        wide |= std::uint64_t{limb_[i + words + 1]} << 32;
      moved[i] = static_cast<std::uint32_t>(wide >> rest);
    }
    std::memcpy(limb_, moved, sizeof limb_);
    trim();
    if (half && (below || bit(0))) add_one();
  }

  // Divides by `divisor` and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (int i = used_ - 1; i >= 0; --i) {
      std::uint64_t current = (remainder << 32) | limb_[i];
      limb_[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
  }

  bool zero() const { return used_ == 0; }

 private:
  static constexpr int LIMBS = 40;

  bool bit(int i) const {
    return i >= 0 && i / 32 < used_ && ((limb_[i / 32] >> (i % 32)) & 1) != 0;
  }

  void add_one() {
    int i = 0;
    while (i < used_ && ++limb_[i] == 0) ++i;
    if (i == used_) limb_[used_++] = 1;
  }

  void trim() {
    while (used_ > 0 && limb_[used_ - 1] == 0) --used_;
  }

  std::uint32_t limb_[LIMBS] = {};
  int used_ = 0;
};

// %f: `value` rounded to six decimals, exactly as printf rounds it.
void fixed(Out& out, double value) {
  if (std::isnan(value)) return out.put("NaN", 3);
  if (std::isinf(value)) return out.put(value < 0 ? "-inf" : "+inf", 4);
  // value = mantissa * 2^exponent, read off its IEEE 754 bits, with no
  // trailing zero bits left in the mantissa, so that a float's fits 24.
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof value, "binary64");
  std::memcpy(&bits, &value, sizeof bits);
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= std::uint64_t{1} << 52;
  int exponent = (biased != 0 ? biased : 1) - 1075;
  while (mantissa != 0 && (mantissa & 1) == 0) {
    mantissa >>= 1;
    ++exponent;
  }
  constexpr std::uint64_t MILLION = 1000000;
  char text[NUMBER];
  char* end = text + sizeof text;
  char* start = nullptr;
  if (mantissa == 0) {
    start = digits(end, 0, 7);
  } else if (exponent >= 0
                 ? exponent < 44 &&
                       mantissa < (std::uint64_t{1} << 44) >> exponent
                 : exponent > -64 && mantissa < (std::uint64_t{1} << 44)) {
    // The common case, every speed a float can hold between 2^-63 and
    // 2^44: the product fits 64 bits.
    std::uint64_t scaled;
    if (exponent >= 0) {
      scaled = (mantissa << exponent) * MILLION;
    } else {
      const std::uint64_t product = mantissa * MILLION;
      const int shift = -exponent;
      const std::uint64_t rest = product & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      scaled = product >> shift;
      if (rest > half || (rest == half && (scaled & 1) != 0)) ++scaled;
    }
    start = digits(end, scaled, 7);
  } else {
    Big scaled(mantissa);
    scaled.multiply(MILLION);
    if (exponent >= 0)
      scaled.shift_left(exponent);
    else
      scaled.shift_right_rounded(-exponent);
    // Nine digits at a time, the last chunk without leading zeros.
    start = end;
    do {
      std::uint32_t chunk = scaled.divide(1000000000);
      start = digits(start, chunk, scaled.zero() ? 1 : 9);
    } while (!scaled.zero());
    while (end - start < 7) *--start = '0';
  }
  // The point goes before the last six digits.
  std::memmove(start - 1, start, static_cast<std::size_t>(end - 6 - start));
  --start;
  end[-7] = '.';
  if (std::signbit(value)) *--start = '-';
  out.put(start, static_cast<std::size_t>(end - start));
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
