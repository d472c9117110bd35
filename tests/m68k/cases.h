// The cases that the m68k build of the speed's figures (driver.cpp, run
// under qemu) and the host's account of them (reference.cpp) both work
// through, made from integers alone, so that both sides make the same
// ones: case n is a function of n.
#ifndef PELMORA_TESTS_M68K_CASES_H
#define PELMORA_TESTS_M68K_CASES_H

#include <cstdint>

namespace cases {

// A time stamp of the timer, as TR_GETSYSTIME leaves it.
struct Stamp {
  std::uint32_t secs;
  std::uint32_t micro;  // below 10^6
};

// One file measured: its size and the stamps around its reads.
struct Figures {
  std::int32_t size;
  Stamp start;
  Stamp stop;
};

// One of each conversion of the speed's arithmetic: a LONG and a QUAD
// made floats, and a float (by its bits) made a double.
struct Conversions {
  std::int32_t long_value;
  std::int64_t quad_value;
  std::uint32_t float_bits;
};

// A draw of numbers that case n, with `salt`, makes its own.
class Draw {
 public:
  Draw(std::uint32_t n, std::uint32_t salt) : state_(mix(n ^ mix(salt))) {}

  std::uint32_t next() {
    state_ = mix(state_ + 0x9e3779b9u);
    return state_;
  }
  // Below `bound`, which is not 0.
  std::uint32_t below(std::uint32_t bound) { return next() % bound; }
  std::uint64_t wide() {
    const std::uint64_t high = next();
    return (high << 32) | next();
  }

 private:
  static std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
  }

  std::uint32_t state_;
};

constexpr std::uint32_t MILLION = 1000000;

// `stamp` moved by `secs` seconds and `micro` microseconds (below 10^6),
// forward or back, the seconds wrapping as the timer's 32 bits do.
inline Stamp moved(Stamp stamp, std::uint32_t secs, std::uint32_t micro,
                   bool back) {
  if (!back) {
    std::uint32_t to = stamp.micro + micro;
    std::uint32_t carry = 0;
    if (to >= MILLION) {
      to -= MILLION;
      carry = 1;
    }
    return {stamp.secs + secs + carry, to};
  }
  std::uint32_t borrow = 0;
  std::uint32_t to = stamp.micro - micro;
  if (stamp.micro < micro) {
    to = stamp.micro + MILLION - micro;
    borrow = 1;
  }
  return {stamp.secs - secs - borrow, to};
}

// Every edge combined with every other: sizes where a float rounds or
// stops being exact, times of nothing (+inf, and NaN for an empty file),
// of one microsecond, of a stamp's microseconds borrowed from its seconds,
// of 1000 s, and backwards (negative speeds, -0.000000).
constexpr std::int32_t EDGE_SIZES[] = {
    0,          1,          2,          3,          65536,
    1048576,    16777215,   16777216,   16777217,   16777219,
    33554433,   33554434,   33554438,   1073741888, 2147483583,
    2147483584, 2147483585, 2147483646, 2147483647};
struct Duration {
  std::uint32_t secs;
  std::uint32_t micro;
  bool back;
};
constexpr Duration EDGE_TIMES[] = {
    {0, 0, false},    {0, 1, false},         {0, 2, false},
    {0, 3, false},    {0, 500000, false},    {0, 999999, false},
    {1, 0, false},    {1, 1, false},         {1, 500000, false},
    {3, 0, false},    {7, 654321, false},    {999, 999999, false},
    {1000, 0, false}, {1048, 576000, false}, {0, 1, true},
    {1, 0, true},     {2, 500000, true},     {1000, 0, true}};
constexpr Stamp EDGE_STARTS[] = {
    {0, 0}, {0, 999999}, {4294967295u, 500000}, {2147483647u, 999999}};
constexpr std::uint32_t EDGES = sizeof EDGE_SIZES / sizeof EDGE_SIZES[0] *
                                (sizeof EDGE_TIMES / sizeof EDGE_TIMES[0]) *
                                (sizeof EDGE_STARTS / sizeof EDGE_STARTS[0]);

// The edges, then drawn sizes and times: sizes over the whole range of a
// LONG, by value and by magnitude, around powers of two and at the
// halfway points where a size's float is rounded; times up to some
// 1000 s, any microseconds, any stamp to start from.
constexpr std::uint32_t FIGURES = EDGES + 200000;

inline Figures figures(std::uint32_t n) {
  if (n < EDGES) {
    constexpr std::uint32_t times = sizeof EDGE_TIMES / sizeof EDGE_TIMES[0];
    constexpr std::uint32_t starts = sizeof EDGE_STARTS / sizeof EDGE_STARTS[0];
    const Stamp start = EDGE_STARTS[n % starts];
    const Duration& time = EDGE_TIMES[n / starts % times];
    return {EDGE_SIZES[n / starts / times], start,
            moved(start, time.secs, time.micro, time.back)};
  }
  Draw draw(n, 1);
  std::uint32_t size = 0;
  switch (draw.below(8)) {
    case 0:
    case 1:
      size = draw.next() >> 1;
      break;
    case 2:
    case 3: {
      const std::uint32_t bits = draw.below(32);
      size = bits == 0 ? 0 : draw.next() >> (32 - bits);
      break;
    }
    case 4: {
      const std::uint32_t power = 20 + draw.below(11);
      size = (1u << power) + draw.below(64) - 32;
      break;
    }
    case 5: {
      // Halfway between two floats: 24 bits, then a one and zeros.
      const std::uint32_t shift = 1 + draw.below(7);
      const std::uint32_t top = (draw.next() >> 8) | 0x800000u;
      size = (top << shift) | (1u << (shift - 1));
      break;
    }
    case 6:
      size = draw.below(1u << 18);
      break;
    default:
      size = 2147483647u - draw.below(1u << 16);
      break;
  }
  std::uint32_t secs = 0;
  std::uint32_t micro = draw.below(MILLION);
  bool back = false;
  switch (draw.below(8)) {
    case 0:
      break;
    case 1:
      secs = draw.below(10);
      break;
    case 5:
      secs = draw.below(3);
      micro = draw.below(100);
      break;
    case 6:
      micro = draw.below(4);
      break;
    case 7:
      secs = draw.below(1001);
      back = draw.below(4) == 0;
      break;
    default:
      secs = draw.below(1001);
      break;
  }
  const Stamp start = {draw.next(), draw.below(MILLION)};
  return {static_cast<std::int32_t>(size), start,
          moved(start, secs, micro, back)};
}

// The bits of a double: the edges of each kind, then drawn ones.
constexpr std::uint64_t SIGN = std::uint64_t{1} << 63;
constexpr std::uint64_t INFINITY_BITS = std::uint64_t{0x7ff} << 52;
constexpr std::uint64_t MANTISSA = (std::uint64_t{1} << 52) - 1;

// `whole` * 2^power in a double's bits, for a `whole` below 2^53 that
// has nothing to round there (and is not 0).
inline std::uint64_t double_bits(std::uint64_t whole, int power) {
  while (whole < (std::uint64_t{1} << 52) && power > -1074) {
    whole <<= 1;
    --power;
  }
  if (whole < (std::uint64_t{1} << 52)) return whole;  // subnormal
  return (static_cast<std::uint64_t>(power + 1075) << 52) | (whole & MANTISSA);
}

// The bits of a float's value below 10^12 as a double: one time in 16 a
// subnormal float's.
inline std::uint64_t float_below_10e12(Draw& draw) {
  if (draw.below(16) == 0) {
    const std::uint64_t whole = draw.next() & 0x7fffffu;
    return whole == 0 ? 0 : double_bits(whole, -149);
  }
  // 2^40 is above 10^12; a float's 24 bits, at some power of two below.
  const std::uint64_t whole = (draw.next() >> 8) | 0x800000u;
  const int power = static_cast<int>(draw.below(17 + 149)) - 149;
  const std::uint64_t bits = double_bits(whole, power);
  // 10^12 and above: halved until below.
  return bits >= 0x426d1a94a2000000u ? bits - (std::uint64_t{24} << 52) : bits;
}

constexpr std::uint32_t DOUBLE_EDGES = 2 * 2098 + 64;
constexpr std::uint32_t DOUBLES = DOUBLE_EDGES + 400000;

inline std::uint64_t double_case(std::uint32_t n) {
  // Each power of two from the least subnormal to the greatest, each
  // with its neighbours below and above: 2098 * 2 of them.
  if (n < 2 * 2098) {
    const std::uint64_t power = double_bits(1, static_cast<int>(n / 2) - 1074);
    const std::uint64_t sign = n % 2 == 0 ? 0 : SIGN;
    Draw draw(n, 2);
    const std::uint32_t side = draw.below(3);
    if (side == 0 && power > 1) return sign | (power - 1);
    if (side == 1 && power < INFINITY_BITS - 1) return sign | (power + 1);
    return sign | power;
  }
  if (n < DOUBLE_EDGES) {
    constexpr std::uint64_t edges[] = {
        0,                                         // 0
        1,                                         // the least subnormal
        MANTISSA,                                  // the greatest subnormal
        std::uint64_t{1} << 52,                    // the least normal
        INFINITY_BITS - 1,                         // the greatest double
        INFINITY_BITS,                             // +inf
        INFINITY_BITS | 1,                         // a signalling NaN
        INFINITY_BITS | (std::uint64_t{1} << 51),  // the quiet NaN
        0x426d1a94a2000000u,                       // 10^12, and its neighbours
        0x426d1a94a1ffffffu,
        0x426d1a94a2000001u,
        0x426d1a94a0000000u,  // 10^12's float neighbours
        0x426d1a94c0000000u,
        0x3f80000000000000u,  // 2^-7: 7812.5 millionths, a tie
        0x3eb0c6f7a0b5ed8du,  // 10^-6, nearly
        0x3ea0c6f7a0b5ed8du,  // 5 * 10^-7, nearly
        0x3ea0c6f7a0b5ed8eu,
        0x3ea0c6f7a0b5ed8cu,
        0x3feffffef39085f5u,  // 0.9999995 and around: 0.999999 or 1
        0x3feffffef39085f4u,
        0x3feffffef39085f6u,
        0x412e847fffffef39u,  // 999999.9999995 and around
        0x412e847fffffef38u,
        0x412e847fffffef3au,
        0x7e37e43c8800759cu,  // 10^300
        0x433fffffffffffffu,  // 2^53 - 1
        0x4340000000000000u,  // 2^53
        0x43e0000000000000u,  // 2^63
        0x43f0000000000000u,  // 2^64
        0x47efffffe0000000u,  // the greatest float
        0x36a0000000000000u,  // the least subnormal float
        0x380fffffc0000000u,  // the greatest subnormal float
    };
    constexpr std::uint32_t count = sizeof edges / sizeof edges[0];
    const std::uint32_t k = n - 2 * 2098;
    return (k % 2 == 0 ? 0 : SIGN) | edges[k / 2 % count];
  }
  Draw draw(n, 3);
  const std::uint64_t sign = draw.below(2) == 0 ? 0 : SIGN;
  switch (draw.below(8)) {
    case 0:
      return draw.wide();  // any bits, NaNs and infinities too
    case 1:
    case 2:
    case 3:
      return sign | float_below_10e12(draw);
    case 4: {
      // An odd multiple of 2^-7: a tie at the sixth decimal, or below.
      const int bits = 1 + static_cast<int>(draw.below(53));
      const std::uint64_t odd = (draw.wide() >> (64 - bits)) | 1;
      const std::uint64_t tie = double_bits(odd, -7);
      const std::uint32_t side = draw.below(3);
      if (side == 0) return sign | (tie - 1);
      if (side == 1) return sign | (tie + 1);
      return sign | tie;
    }
    case 5:
      return sign | (draw.wide() & MANTISSA);  // subnormal
    case 6: {
      // A magnitude around those printed with decimals: 2^-30 to 2^70.
      const std::uint64_t exponent = 1023 - 30 + draw.below(100);
      return sign | (exponent << 52) | (draw.wide() & MANTISSA);
    }
    default: {
      // A whole number of up to 53 bits over a power of two up to 2^39:
      // few binary places, many of them ties or near ties at six decimals.
      const std::uint64_t whole = draw.wide() >> (11 + draw.below(40));
      const int power = -static_cast<int>(draw.below(40));
      return whole == 0 ? sign : sign | double_bits(whole, power);
    }
  }
}

constexpr std::uint32_t CONVERSIONS = 256 + 400000;

inline Conversions conversions(std::uint32_t n) {
  Draw draw(n, 4);
  // The first: all around the ends of each type and where a float stops
  // being exact, either sign; each float exponent, with drawn bits.
  if (n < 256) {
    constexpr std::int32_t longs[] = {
        0,          1,          2,          3,         16777215,
        16777216,   16777217,   16777218,   16777219,  33554434,
        33554435,   33554437,   67108870,   67108872,  67108874,
        2147483520, 2147483584, 2147483585, 2147483647};
    constexpr std::int64_t quads[] = {0,
                                      1,
                                      16777217,
                                      2147483647,
                                      4294967295,
                                      4294967296,
                                      549755813888,
                                      549755813889,
                                      549755846656,
                                      549755846657,
                                      549755879424,
                                      9223371487098961920,
                                      9223371487098961921,
                                      9223371761976868864,
                                      9223372036854775807};
    constexpr std::uint32_t long_count = sizeof longs / sizeof longs[0];
    constexpr std::uint32_t quad_count = sizeof quads / sizeof quads[0];
    const std::int32_t long_value = longs[n / 2 % long_count];
    const std::int64_t quad_value = quads[n / 2 % quad_count];
    const std::uint32_t float_bits = (n << 23) | (draw.next() & 0x807fffffu);
    if (n % 2 == 0) return {long_value, quad_value, float_bits};
    // Negative; the least of each type once, in place of -(greatest).
    return {long_value == 2147483647 ? -long_value - 1 : -long_value,
            quad_value == 9223372036854775807 ? -quad_value - 1 : -quad_value,
            float_bits};
  }
  // Drawn: by value, and by magnitude.
  const std::uint32_t bits = draw.below(33);
  const std::uint32_t long_bits = bits == 0 ? 0 : draw.next() >> (32 - bits);
  const std::uint32_t wide_bits = draw.below(65);
  const std::uint64_t quad_bits =
      wide_bits == 0 ? 0 : draw.wide() >> (64 - wide_bits);
  const std::uint32_t float_bits = draw.next();
  return {
      static_cast<std::int32_t>(draw.below(4) == 0 ? draw.next() : long_bits),
      static_cast<std::int64_t>(draw.below(4) == 0 ? draw.wide() : quad_bits),
      draw.below(4) == 0 ? float_bits & 0x807fffffu : float_bits};
}

}  // namespace cases

#endif  // PELMORA_TESTS_M68K_CASES_H
