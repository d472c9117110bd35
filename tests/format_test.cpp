// The layer's printf conversions.
#include "format.h"

#include <gtest/gtest.h>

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

// %f rounds as the C library's printf does, a tie to even, for every
// magnitude a double has: a float's speeds, and what lies beyond.
TEST(Format, FixedPointAsTheCLibraryRoundsIt) {
  std::vector<double> values = {0.0,       -0.0,
                                0.0078125, 0.0000005,
                                0.0000015, 2.5e-7,
                                1e-300,    4e-324,
                                0.5,       527.212769,
                                1e15,      1e300,
                                -1.5e-6,   1.7976931348623157e308};
  std::uint64_t bits = 0x9e3779b97f4a7c15;
  for (int i = 0; i < 20000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    float f;
    auto low = static_cast<std::uint32_t>(bits);
    std::memcpy(&f, &low, sizeof f);
    if (std::isfinite(f)) values.push_back(static_cast<double>(f));
  }
  for (double v : values) {
    char expected[400];
    std::snprintf(expected, sizeof expected, "%f", v);
    ASSERT_EQ(format("%f", v), expected) << std::hexfloat << v;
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

// The speed is a float, widened to double for printf's %f. Whatever value
// it takes, printing it asks for no memory: neither the formatter nor the C
// library's snprintf, which the formatter may leave the digits to, so that
// the line of a run that has run out of memory still goes out.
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
    char direct[400];
    refusing_malloc::refuse();
    const int length = std::snprintf(direct, sizeof direct, "%f", wide);
    const int by_library = refusing_malloc::allow();
    refusing_malloc::refuse();
    print_to_sink("%s %f Mb/s", "name", wide);
    const int by_formatter = refusing_malloc::allow();
    EXPECT_EQ(by_library, 0) << "snprintf of " << value;
    EXPECT_GT(length, 0) << value;
    EXPECT_EQ(by_formatter, 0) << "the formatter, for " << value;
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
