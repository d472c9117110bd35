// What driver.cpp must print, line for line, worked out on the host: the
// speed's formula in single precision, each step through a volatile float
// as measure.cpp has it, the conversions by this machine's own, and %f by
// the C library's printf, spelt as the command spells what has no digits.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cases.h"

namespace {

float single(float value) {
  volatile float stored = value;
  return stored;
}

template <typename To, typename From>
To bits_as(From from) {
  static_assert(sizeof(To) == sizeof(From), "same size");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// %f as the command writes it.
void fixed(double value) {
  if (std::isnan(value)) {
    std::fputs("NaN", stdout);
  } else if (std::isinf(value)) {
    std::fputs(value < 0 ? "-inf" : "+inf", stdout);
  } else {
    std::printf("%f", value);
  }
}

// The figures of one file, from its size and the stamps around its reads.
void figures(std::uint32_t n) {
  const cases::Figures file = cases::figures(n);
  // 32-bit differences, wrapping; a negative microsecond count borrows.
  auto mics = static_cast<std::int32_t>(file.stop.micro - file.start.micro);
  auto secs = static_cast<std::int32_t>(file.stop.secs - file.start.secs);
  if (mics < 0) {
    secs = secs - 1;
    mics = mics + 1000000;
  }
  const float time =
      single(single(single(static_cast<float>(mics)) / 1000000.0f) +
             single(static_cast<float>(secs)));
  const float speed =
      single(single(static_cast<float>(static_cast<long long>(file.size))) /
             single(time * 1048576.0f));
  std::printf("%" PRIu32 ": %" PRId32 "  %" PRId32 " s %" PRId32 " mcs ", n,
              file.size, secs, mics);
  fixed(static_cast<double>(speed));
  std::fputs(" Mb/s - read OK\n", stdout);
}

void conversions(std::uint32_t n) {
  const cases::Conversions c = cases::conversions(n);
  const volatile std::int32_t long_value = c.long_value;
  const volatile std::int64_t quad_value = c.quad_value;
  const volatile float single_value = bits_as<float>(c.float_bits);
  const auto from_long = static_cast<float>(long_value);
  const auto from_quad = static_cast<float>(quad_value);
  const auto from_single = static_cast<double>(single_value);
  std::printf("c%" PRIu32 ": %08" PRIx32 " %016" PRIx64 " %08" PRIx32
              " %08" PRIx32 " %08" PRIx32 " %016" PRIx64 "\n",
              n, static_cast<std::uint32_t>(c.long_value),
              static_cast<std::uint64_t>(c.quad_value), c.float_bits,
              bits_as<std::uint32_t>(from_long),
              bits_as<std::uint32_t>(from_quad),
              bits_as<std::uint64_t>(from_single));
}

}  // namespace

int main() {
  for (std::uint32_t n = 0; n < cases::FIGURES; ++n) figures(n);
  for (std::uint32_t n = 0; n < cases::CONVERSIONS; ++n) conversions(n);
  for (std::uint32_t n = 0; n < cases::DOUBLES; ++n) {
    const std::uint64_t bits = cases::double_case(n);
    std::printf("f%" PRIu32 ": %016" PRIx64 " ", n, bits);
    fixed(bits_as<double>(bits));
    std::fputs("\n", stdout);
  }
  std::fputs("end\n", stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
