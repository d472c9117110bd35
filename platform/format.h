// The conversions behind the layer's printf. Private to the layer; the
// command sees only platform.h.
#ifndef PELMORA_PLATFORM_FORMAT_H
#define PELMORA_PLATFORM_FORMAT_H

#include <cstdarg>
#include <cstddef>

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

// Where printf's text goes: each side of the layer defines it.
void write_output(const char* text, std::size_t length);

}  // namespace format
}  // namespace platform

#endif  // PELMORA_PLATFORM_FORMAT_H
