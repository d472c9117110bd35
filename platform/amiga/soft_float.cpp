// The conversions between integers and floating point that the compiler
// calls for the command's code under -msoft-float, in integers alone: the
// m68k libgcc has them only built for a floating-point unit, while its
// arithmetic (add, subtract, multiply, divide, compare) is integer code
// and is used as it is. Each result is the one IEEE 754 gives, rounded to
// nearest and a tie to even.
//
// The command needs exactly these three: a file's size (a QUAD) and the
// time's seconds and microseconds (LONGs) made floats, and the speed made
// a double for printf.
#include <cstdint>

namespace {

std::uint32_t bits_of(float value) {
  std::uint32_t bits;
  __builtin_memcpy(&bits, &value, sizeof bits);
  return bits;
}

float float_of(std::uint32_t bits) {
  float value;
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}

double double_of(std::uint32_t high, std::uint32_t low) {
  const std::uint64_t bits = (std::uint64_t{high} << 32) | low;
  double value;
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}

// The float nearest to `top` * 2^(power - 31), where `top` has its highest
// bit set and `below` says whether a nonzero bit lies below its last one,
// with `sign` (0 or the sign bit). `power` is at most 63: no float
// overflows, and none of these is subnormal.
float nearest(std::uint32_t sign, int power, std::uint32_t top, bool below) {
  // The leading one at bit 23, and the eight bits cut off.
  std::uint32_t mantissa = top >> 8;
  const std::uint32_t rest = top & 0xffu;
  if (rest > 0x80u || (rest == 0x80u && (below || (mantissa & 1u) != 0)))
    ++mantissa;
  // The leading one adds one to the exponent field, and a carry out of
  // 24 bits, from rounding up, one more with a mantissa of zero.
  return float_of(
      sign | ((static_cast<std::uint32_t>(power + 127 - 1) << 23) + mantissa));
}

}  // namespace

// The names are the compiler's own.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {

// int to float.
float __floatsisf(int value) {
  if (value == 0) return float_of(0);
  const std::uint32_t sign = value < 0 ? 0x80000000u : 0;
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0 - magnitude;
  const int zeros = __builtin_clz(magnitude);
  return nearest(sign, 31 - zeros, magnitude << zeros, false);
}

// long long to float.
float __floatdisf(long long value) {
  if (value == 0) return float_of(0);
  const std::uint32_t sign = value < 0 ? 0x80000000u : 0;
  auto magnitude = static_cast<unsigned long long>(value);
  if (value < 0) magnitude = 0 - magnitude;
  const auto high = static_cast<std::uint32_t>(magnitude >> 32);
  const auto low = static_cast<std::uint32_t>(magnitude);
  if (high == 0) {
    const int zeros = __builtin_clz(low);
    return nearest(sign, 31 - zeros, low << zeros, false);
  }
  const int zeros = __builtin_clz(high);
  std::uint32_t top = high;
  if (zeros != 0) top = (high << zeros) | (low >> (32 - zeros));
  return nearest(sign, 63 - zeros, top, (low << zeros) != 0);
}

// float to double, which is exact: a subnormal float is a normal double.
// A signalling NaN comes out quiet, with its sign and payload.
double __extendsfdf2(float value) {
  const std::uint32_t bits = bits_of(value);
  const std::uint32_t sign = bits & 0x80000000u;
  auto biased = static_cast<int>((bits >> 23) & 0xffu);
  std::uint32_t fraction = bits & 0x7fffffu;
  if (biased == 0xff) {
    if (fraction != 0) fraction |= 0x400000u;
    return double_of(sign | 0x7ff00000u | (fraction >> 3), fraction << 29);
  }
  if (biased == 0) {
    if (fraction == 0) return double_of(sign, 0);
    // Its leading one moved to bit 23, and the exponent down as many.
    const int shift = __builtin_clz(fraction) - 8;
    fraction = (fraction << shift) & 0x7fffffu;
    biased = 1 - shift;
  }
  const auto exponent = static_cast<std::uint32_t>(biased + 1023 - 127);
  return double_of(sign | (exponent << 20) | (fraction >> 3), fraction << 29);
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier)
