// The layer's printf conversions.
#include "format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#ifdef PELMORA_REFUSING_MALLOC
#include "refusing_malloc.h"
#endif

namespace {

std::vector<std::string> pieces;

void collect(const char* text, size_t length) {
  pieces.emplace_back(text, length);
}

std::string format(const char* f, ...) {
  pieces.clear();
  std::va_list values;
  va_start(values, f);
  size_t n = platform::format::print(collect, f, values);
  va_end(values);
  std::string text;
  for (const auto& p : pieces) text += p;
  EXPECT_EQ(n, text.size());
  return text;
}

TEST(Format, TheCommandsConversions) {
  EXPECT_EQ(format("%s ", "a %d b"), "a %d b ");
  EXPECT_EQ(format(" %lld ", 5368709120LL), " 5368709120 ");
  EXPECT_EQ(format(" %lld ", -1LL), " -1 ");
  EXPECT_EQ(format(" %d s %d mcs %f Mb/s", 1, 234567, 7.724767),
            " 1 s 234567 mcs 7.724767 Mb/s");
  EXPECT_EQ(format("%f|%f", -0.0000014, 3.4028234663852886e38),
            "-0.000001|340282346638528859811704183484516925440.000000");
  EXPECT_EQ(format("Error: %s\n", " - NO read\n"), "Error:  - NO read\n\n");
  EXPECT_EQ(format("100%%"), "100%");
}

// Only what the command prints is converted; anything else is text and
// takes no value, so a value can never be read as the wrong type.
TEST(Format, OtherDirectivesAreWrittenAsTheyStand) {
  EXPECT_EQ(format("%x|%5d|%n|%p|%c|%*d|%ld|%", 1),
            "%x|%5d|%n|%p|%c|%*d|%ld|%");
  EXPECT_EQ(format("%5d%d", 7), "%5d7");
}

// %f as printf writes it: six decimals, rounded to nearest and a tie to
// even, the sign of a negative zero kept, and room for the widest double.
TEST(Format, FixedPoint) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.000000"},
      {-0.0, "-0.000000"},
      {7.724767, "7.724767"},
      {527.212769, "527.212769"},
      {0.0078125, "0.007812"},  // exactly halfway: to the even digit
      {0.0000015, "0.000002"},  // just above halfway, as a double
      {0.0000005, "0.000000"},  // just below it
      {-0.0000014, "-0.000001"},
      {1e15, "1000000000000000.000000"},
      {static_cast<double>(FLT_MAX),
       "340282346638528859811704183484516925440.000000"},
      {static_cast<double>(std::numeric_limits<float>::denorm_min()),
       "0.000000"},
      {-DBL_MAX,
       "-17976931348623157081452742373170435679807056752584499659891747680315"
       "72607800285387605895586327668781715404589535143824642343213268894641"
       "82768467546703537516986049910576551282076245490090389328944075868508"
       "45513394230458323690322294816580855933212334827479782620414472316873"
       "8177180919299881250404026184124858368.000000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format("%f", c.value), c.text) << std::hexfloat << c.value;
  // A number that no longer fits behind what is gathered goes out after it.
  const std::string text(480, 't');
  EXPECT_EQ(format("%s%f|", text.c_str(), static_cast<double>(FLT_MAX)),
            text + "340282346638528859811704183484516925440.000000|");
}

// A float's value, which is what the command prints, is written by the
// formatter's own quick way below 10^12 and by the C library's beyond:
// either way as the C library's printf writes it, over floats of every
// magnitude and sign, ties to even included.
TEST(Format, AFloatsValueAsTheCLibraryWritesIt) {
  std::vector<float> values = {0.0078125f,  0.5f,           1.5f,
                               2.5f,        999999.9375f,   1e12f,
                               9.99999e11f, 4096.0f / 3e-6f};
  std::uint32_t bits = 0x9e3779b9;
  for (int i = 0; i < 40000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 17;
    bits ^= bits << 5;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    // Mostly the magnitudes speeds have, and then any.
    values.push_back(
        i % 4 == 0 ? f
                   : std::ldexp(std::fabs(f) - std::floor(std::fabs(f)) + 1.0f,
                                static_cast<int>(bits % 60) - 20));
  }
  for (float f : values) {
    for (double v : {static_cast<double>(f), -static_cast<double>(f)}) {
      char expected[400];
      std::snprintf(expected, sizeof expected, "%f", v);
      ASSERT_EQ(format("%f", v), expected) << std::hexfloat << v;
    }
  }
}

TEST(Format, ValuesWithoutDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(format("%f", inf), "+inf");
  EXPECT_EQ(format("%f", -inf), "-inf");
  EXPECT_EQ(format("%f", nan), "NaN");
  EXPECT_EQ(format("%f", -nan), "NaN");
  EXPECT_EQ(format("%f", static_cast<double>(0.0f / std::sqrt(0.0f))), "NaN");
}

// The Amiga side's %f, from a double's bits in integers alone: what the
// C library's printf writes, for every kind of double.
std::string fixed_from_bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Past the room it is given, nothing may be written.
  char text[platform::format::FIXED_MAX + 16];
  std::memset(text, '#', sizeof text);
  const size_t length = platform::format::fixed_from_bits(bits, text);
  EXPECT_LE(length, platform::format::FIXED_MAX);
  for (size_t i = platform::format::FIXED_MAX; i < sizeof text; ++i)
    EXPECT_EQ(text[i], '#') << std::hexfloat << value;
  return std::string(text, std::min(length, platform::format::FIXED_MAX));
}

std::string c_library_fixed(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// Each double, with both signs and its neighbours below and above.
void expect_as_the_c_library(double value) {
  for (double v :
       {value, std::nextafter(value, 0.0), std::nextafter(value, HUGE_VAL)}) {
    for (double w : {v, -v}) {
      if (!std::isfinite(w)) continue;
      ASSERT_EQ(fixed_from_bits(w), c_library_fixed(w)) << std::hexfloat << w;
    }
  }
}

TEST(Format, FixedFromBitsAtTheEdges) {
  EXPECT_EQ(fixed_from_bits(0.0), "0.000000");
  EXPECT_EQ(fixed_from_bits(-0.0), "-0.000000");
  EXPECT_EQ(fixed_from_bits(0.0078125), "0.007812");  // ties to even
  EXPECT_EQ(fixed_from_bits(0.0234375), "0.023438");
  EXPECT_EQ(fixed_from_bits(-DBL_MAX), format("%f", -DBL_MAX));
  EXPECT_EQ(fixed_from_bits(-DBL_MAX).size(), platform::format::FIXED_MAX);
  EXPECT_EQ(fixed_from_bits(527.212769f), "527.212769");
  const double edges[] = {
      DBL_TRUE_MIN, DBL_MIN, DBL_MAX, FLT_TRUE_MIN, FLT_MIN, FLT_MAX,
      // Where the sixth decimal ends and rounds: 0.0000005, 0.9999995,
      // 999999.9999995, and a carry through every digit.
      5e-7, 1.5e-6, 0.9999995, 999999.9999995, 9999999.9999995, 0.5, 1.0, 1e12,
      1e15, 1e22, 1e23, 1e300, 9007199254740991.0, 9007199254740992.0,
      9223372036854775808.0, 18446744073709551616.0, static_cast<double>(1e12f),
      static_cast<double>(999999995904.0f)};
  for (double e : edges) expect_as_the_c_library(e);
  // Every power of two of a double, subnormals to the greatest.
  for (int power = -1074; power <= 1023; ++power)
    expect_as_the_c_library(std::ldexp(1.0, power));
  // 10^12's neighbours, as doubles and as floats.
  double up = 1e12;
  double down = 1e12;
  float up_float = 1e12f;
  float down_float = 1e12f;
  for (int i = 0; i < 2000; ++i) {
    up = std::nextafter(up, HUGE_VAL);
    down = std::nextafter(down, 0.0);
    up_float = std::nextafter(up_float, HUGE_VALF);
    down_float = std::nextafter(down_float, 0.0f);
    for (double v : {up, down, static_cast<double>(up_float),
                     static_cast<double>(down_float)})
      ASSERT_EQ(fixed_from_bits(v), c_library_fixed(v)) << std::hexfloat << v;
  }
}

TEST(Format, FixedFromBitsWithoutDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(fixed_from_bits(inf), "+inf");
  EXPECT_EQ(fixed_from_bits(-inf), "-inf");
  // A NaN of any sign and payload, quiet or signalling.
  for (std::uint64_t payload :
       {std::uint64_t{1}, std::uint64_t{1} << 51, (std::uint64_t{1} << 52) - 1,
        std::uint64_t{0x123456789}}) {
    for (std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
      const std::uint64_t bits = sign | (std::uint64_t{0x7ff} << 52) | payload;
      char text[platform::format::FIXED_MAX];
      const size_t length = platform::format::fixed_from_bits(bits, text);
      EXPECT_EQ(std::string(text, length), "NaN") << std::hex << bits;
    }
  }
}

// Drawn doubles of every kind, as the C library writes them: float values
// below 10^12 (the speeds), subnormals, ties at the sixth decimal (the odd
// multiples of 2^-7) and their neighbours, magnitudes around where the
// decimals end, and any bits at all.
TEST(Format, FixedFromBitsAsTheCLibraryWritesIt) {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 300000; ++i) {
    const std::uint64_t draw = next();
    double value = 0;
    switch (i % 6) {
      case 0: {
        // Float bits, those below 10^12.
        const auto bits = static_cast<std::uint32_t>(draw);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (!(std::fabs(f) < 1e12f)) f = std::ldexp(f, -100);
        value = static_cast<double>(f);
        break;
      }
      case 1: {
        // A subnormal.
        const std::uint64_t bits = draw & ((std::uint64_t{1} << 52) - 1);
        std::memcpy(&value, &bits, sizeof value);
        break;
      }
      case 2:
        value =
            std::ldexp(static_cast<double>((draw >> (draw % 53 + 11)) | 1), -7);
        break;
      case 3:
        value = std::ldexp(static_cast<double>(draw >> 11),
                           static_cast<int>(next() % 140) - 120);
        break;
      default:
        std::memcpy(&value, &draw, sizeof value);
        break;
    }
    if (std::isnan(value)) {
      ASSERT_EQ(fixed_from_bits(value), "NaN");
      continue;
    }
    if (std::isinf(value)) {
      ASSERT_EQ(fixed_from_bits(value), value < 0 ? "-inf" : "+inf");
      continue;
    }
    expect_as_the_c_library(value);
  }
}

#ifdef PELMORA_REFUSING_MALLOC
// Where the formatter writes while every allocation fails: a fixed array,
// since a string or a vector would ask for memory.
char sink[512];
size_t sunk = 0;

void into_sink(const char* text, size_t length) {
  if (length > sizeof sink - sunk) length = sizeof sink - sunk;
  std::memcpy(sink + sunk, text, length);
  sunk += length;
}

void print_to_sink(const char* f, ...) {
  sunk = 0;
  std::va_list values;
  va_start(values, f);
  platform::format::print(into_sink, f, values);
  va_end(values);
}
#endif

// The speed is a float, widened to double for printf's %f. Whatever value
// it takes, printing it asks for no memory, the C library's snprintf that
// writes the digits included, so that the line of a run that has run out
// of memory still goes out.
TEST(Format, NoSpeedAsksForMemory) {
#ifndef PELMORA_REFUSING_MALLOC
  GTEST_SKIP() << "built with the sanitizers, whose allocator leaves no room "
                  "for the test binary's own malloc that refuses on request";
#else
  // The refusal reaches the C library's own allocations and operator new's.
  refusing_malloc::refuse();
  char* volatile copy = strdup("x");
  const int by_strdup = refusing_malloc::allow();
  refusing_malloc::refuse();
  void* volatile block = ::operator new(1, std::nothrow);
  const int by_new = refusing_malloc::allow();
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(by_strdup, 1);
  EXPECT_EQ(block, nullptr);
  EXPECT_GT(by_new, 0);
  std::free(copy);
  ::operator delete(block);

  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {
      FLT_MAX,   -FLT_MAX,   std::numeric_limits<float>::denorm_min(),
      0.0f,      -0.0f,      inf,
      -inf,      nan,        -nan,
      7.724767f, 527.212769f};
  for (float value : values) {
    const auto wide = static_cast<double>(value);
    refusing_malloc::refuse();
    print_to_sink("%s %f Mb/s", "name", wide);
    EXPECT_EQ(refusing_malloc::allow(), 0) << value;
    EXPECT_EQ(std::string(sink, sunk), format("%s %f Mb/s", "name", wide))
        << value;
  }
#endif
}

// A name can be hundreds of kilobytes long: it goes out whole, without
// being copied into a buffer of its own.
TEST(Format, ALongNameIsWrittenWhole) {
  const std::string name(300000, 'y');
  EXPECT_EQ(format("%s ", name.c_str()), name + " ");
  EXPECT_EQ(format("[%s]%s", "a", name.c_str()), "[a]" + name);
  bool whole = false;
  for (const auto& p : pieces) whole |= p.size() == name.size();
  EXPECT_TRUE(whole) << "the name went out in one piece";
}

}  // namespace
