#include "format.h"

#include <cstdint>
#include <cstring>
#if !defined(PELMORA_AMIGA)
#include <cmath>
#include <cstdio>
#endif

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

#if !defined(PELMORA_AMIGA)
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

#else
// %f without a C library and without a floating-point unit: the value's
// bits, converted in integers.
void fixed(Out& out, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char* room = out.reserve(FIXED_MAX);
  out.commit(room + fixed_from_bits(bits, room));
}
#endif

}  // namespace

// --- %f from a double's bits --------------------------------------------

namespace {

// A whole number in 32-bit words, the least significant first: room for
// the largest double's value times 10^6, below 2^1044 (33 words), and for
// the fourth word of a product moved left, which is 0 there.
struct Whole {
  std::uint32_t word[34];
  int used;  // words up to the most significant nonzero one
};

// The number of two words `high` and `low`, below 2^53, times 5^6 in three
// words: 16 bits at a time, so that each product fits in 32 bits (below
// 2^16 * 15625 + 15625).
void times_15625(std::uint32_t high, std::uint32_t low,
                 std::uint32_t product[3]) {
  const std::uint32_t halves[4] = {low & 0xffffu, low >> 16, high & 0xffffu,
                                   high >> 16};
  std::uint32_t carry = 0;
  for (int half = 0; half < 4; ++half) {
    const std::uint32_t step = halves[half] * 15625u + carry;
    if (half % 2 == 0) {
      product[half / 2] = step & 0xffffu;
    } else {
      product[half / 2] |= step << 16;
    }
    carry = step >> 16;
  }
  product[2] = carry;
}

// Bit `n` of a number of three words.
std::uint32_t bit(const std::uint32_t number[3], int n) {
  return (number[n / 32] >> (n % 32)) & 1u;
}

// Whether any of the bits below bit `n` of a number of three words is set.
bool any_below(const std::uint32_t number[3], int n) {
  for (int w = 0; w < n / 32; ++w)
    if (number[w] != 0) return true;
  return n % 32 != 0 && (number[n / 32] & ((1u << (n % 32)) - 1u)) != 0;
}

// Word `w` of a number of three words, 0 past its end.
std::uint32_t word_of(const std::uint32_t number[3], int w) {
  return w >= 0 && w < 3 ? number[w] : 0;
}

// The double's magnitude, (`high` * 2^32 + `low`) * 2^exponent, times
// 10^6, rounded to a whole number, to nearest and a tie to even, into
// `whole`. As 10^6 is 5^6 * 2^6, that is the mantissa times 5^6 (below
// 2^67) moved by exponent + 6 places: exact to the left; to the right,
// what falls off below the point decides the rounding alone.
void scaled(std::uint32_t high, std::uint32_t low, int exponent, Whole& whole) {
  std::uint32_t product[3];
  times_15625(high, low, product);
  std::memset(whole.word, 0, sizeof whole.word);
  const int shift = exponent + 6;
  if (shift >= 0) {
    const int words = shift / 32;
    const int bits = shift % 32;
    for (int w = 0; w < 4; ++w) {
      std::uint32_t value = word_of(product, w) << bits;
      if (bits != 0) value |= word_of(product, w - 1) >> (32 - bits);
      whole.word[words + w] = value;
    }
    whole.used = words + 4;
  } else if (shift > -68) {
    // Moved 68 places or more, the product (below 2^67) is less than half
    // of one, with no tie: it rounds to 0, the last branch.
    const int places = -shift;
    const int words = places / 32;
    const int bits = places % 32;
    for (int w = 0; w < 3; ++w) {
      std::uint32_t value = word_of(product, w + words) >> bits;
      if (bits != 0) value |= word_of(product, w + words + 1) << (32 - bits);
      whole.word[w] = value;
    }
    // Above half, or half and odd: one more.
    if (bit(product, places - 1) != 0 &&
        (any_below(product, places - 1) || (whole.word[0] & 1u) != 0)) {
      for (int w = 0; w < 3 && ++whole.word[w] == 0; ++w) {
      }
    }
    whole.used = 3;
  } else {
    whole.used = 0;
  }
  while (whole.used > 0 && whole.word[whole.used - 1] == 0) --whole.used;
}

// Divides `whole` by 10^4 in place and returns the remainder. Each step
// divides 16 bits with the remainder before them, below 10^4 * 2^16, so
// that a 32-bit division does it.
std::uint32_t divide_10000(Whole& whole) {
  std::uint32_t remainder = 0;
  for (int w = whole.used - 1; w >= 0; --w) {
    const std::uint32_t high = (remainder << 16) | (whole.word[w] >> 16);
    remainder = high % 10000u;
    const std::uint32_t low = (remainder << 16) | (whole.word[w] & 0xffffu);
    remainder = low % 10000u;
    whole.word[w] = ((high / 10000u) << 16) | (low / 10000u);
  }
  while (whole.used > 0 && whole.word[whole.used - 1] == 0) --whole.used;
  return remainder;
}

// `word` into `text`, without its NUL; returns its length.
std::size_t spell(const char* word, char* text) {
  std::size_t length = 0;
  for (; word[length] != '\0'; ++length) text[length] = word[length];
  return length;
}

}  // namespace

std::size_t fixed_from_bits(std::uint64_t bits, char* text) {
  std::uint32_t high = static_cast<std::uint32_t>(bits >> 32);
  const auto low = static_cast<std::uint32_t>(bits);
  const bool negative = (high >> 31) != 0;
  const auto biased = static_cast<int>((high >> 20) & 0x7ffu);
  high &= 0xfffffu;
  if (biased == 0x7ff)
    return spell((high | low) != 0 ? "NaN" : negative ? "-inf" : "+inf", text);
  // The value is the mantissa times 2^exponent; a subnormal's has no
  // leading one.
  int exponent = -1074;
  if (biased != 0) {
    high |= 0x100000u;
    exponent = biased - 1075;
  }
  Whole whole;
  scaled(high, low, exponent, whole);

  // The digits from the last, four at a time, the point after the sixth,
  // at least one before it, and no zero in front of that one.
  char* const end = text + FIXED_MAX;
  char* start = end;
  int digits = 0;
  auto put = [&](std::uint32_t digit) {
    if (digits == 6) *--start = '.';
    *--start = static_cast<char>('0' + digit);
    ++digits;
  };
  do {
    std::uint32_t group = divide_10000(whole);
    for (int n = 0; n < 4; ++n) {
      if (whole.used == 0 && group == 0 && digits >= 7) break;
      put(group % 10);
      group /= 10;
    }
  } while (whole.used > 0);
  while (digits < 7) put(0);
  if (negative) *--start = '-';
  const auto length = static_cast<std::size_t>(end - start);
  std::memmove(text, start, length);
  return length;
}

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
    } else if (p[0] == 'l' && p[1] == 'l' && p[2] == 'd') {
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
