// The conversions behind the layer's printf. Private to the layer; the
// command sees only platform.h.
#ifndef PELMORA_PLATFORM_FORMAT_H
#define PELMORA_PLATFORM_FORMAT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform {
namespace format {

// Where formatted text goes, piece by piece, in order.
using Writer = void (*)(const char* text, std::size_t length);

// Writes `format` with its values through `write`: %s, %d, %lld, %f and
// %%, where %f gives six decimals and writes an infinity as "+inf" or
// "-inf" and a value that is not a number as "NaN". Any other directive
// (flags, widths, other conversions) is written out as it stands and takes
// no value. Allocates nothing: a %s of any length goes out whole, in pieces
// if need be. Returns the count of bytes written.
std::size_t print(Writer write, const char* format, std::va_list values);

// The most bytes fixed_from_bits writes: a sign, the 309 digits that the
// largest double has before the point, the point and six decimals.
constexpr std::size_t FIXED_MAX = 317;

// %f of the double whose IEEE 754 encoding is `bits`, worked out in
// integers alone from the bits, for a side with neither a C library nor a
// floating-point unit (the Amiga side's %f is this): the exact decimal
// value of any finite double to six decimals, rounded to nearest and a tie
// to even, with a '-' before a negative one (a negative zero included), as
// the C library's printf writes it in the "C" locale; "+inf" or "-inf" for
// an infinity and "NaN" for any value that is not a number. Writes into
// `text`, which has room for FIXED_MAX bytes, ends it with no NUL and
// returns the count of bytes written. Its stack is some 200 bytes (on the
// 68k); a float's value below 10^12 (a speed) takes five divisions of two
// words by 10^4, the largest double 79 of up to 33 words.
std::size_t fixed_from_bits(std::uint64_t bits, char* text);

// Where printf's text goes: each side of the layer defines it.
void write_output(const char* text, std::size_t length);

}  // namespace format
}  // namespace platform

#endif  // PELMORA_PLATFORM_FORMAT_H
