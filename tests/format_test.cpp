// The platform's printf conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shared.h"

namespace {

std::string format(const char* f, ...) {
  std::va_list values;
  va_start(values, f);
  std::string text = platform::shared::format(f, values);
  va_end(values);
  return text;
}

TEST(Format, TheCommandsConversions) {
  EXPECT_EQ(format("%s ", "a %d b"), "a %d b ");
  EXPECT_EQ(format(" %lld ", 5368709120LL), " 5368709120 ");
  EXPECT_EQ(format(" %d s %d mcs %f Mb/s", 1, 234567, 7.724767),
            " 1 s 234567 mcs 7.724767 Mb/s");
  EXPECT_EQ(format("Error: %s\n", " - NO read\n"), "Error:  - NO read\n\n");
  EXPECT_EQ(format("100%% %c%5.2f|%-4d|%x", 'x', 3.14159, 7, 255),
            "100% x 3.14|7   |ff");
  EXPECT_EQ(format("%*d|%.*s", 4, 7, 2, "abc"), "   7|ab");
  EXPECT_EQ(format("%s", std::string(300, 'y').c_str()), std::string(300, 'y'));
}

TEST(Format, ValuesWithoutDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(format("%f", inf), "+inf");
  EXPECT_EQ(format("%f", -inf), "-inf");
  EXPECT_EQ(format("%f", nan), "NaN");
  EXPECT_EQ(format("%f", -nan), "NaN");
  EXPECT_EQ(format("%f", static_cast<double>(0.0f / std::sqrt(0.0f))), "NaN");
  EXPECT_EQ(format("[%6f|%-6e]", inf, nan), "[  +inf|NaN   ]");
}

TEST(Format, NeverWritesThroughN) {
  int n = 42;
  EXPECT_EQ(format("a%nb", &n), "ab");
  EXPECT_EQ(n, 42);
}

}  // namespace
