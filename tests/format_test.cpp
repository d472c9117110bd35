// The layer's printf conversions.
#include "format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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
