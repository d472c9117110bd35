// Names as standard error shows them: as they are when they are plain text,
// else in the shell's $'...' form, so that a message can be pasted back
// into a shell and never carries a control sequence to a terminal.
#ifndef PELMORA_PLATFORM_POSIX_QUOTE_H
#define PELMORA_PLATFORM_POSIX_QUOTE_H

#include <cstddef>

namespace platform {
namespace posix {
namespace quote {

// The length of the UTF-8 character at `text` (1 to 4) and its code point
// in `point`; 0 when the byte there begins none: a stray continuation, an
// overlong form, a surrogate, a point beyond U+10FFFF, or a sequence cut
// short (by the NUL that ends the text, too).
std::size_t character(const char* text, char32_t& point);

// Whether `point` is a control character: C0, DEL, or C1 (U+0080 to
// U+009F, whose U+009B a terminal takes for CSI).
bool control(char32_t point);

// Whether `name` is plain: valid UTF-8 without control characters.
bool plain(const char* name);

// Where quoted text goes, piece by piece.
using Put = void (*)(void* context, const char* text, std::size_t length);

// Hands `name` to `put`: as it is when plain, else quoted as
// 'x'$'\n''y' is, with each control character and each byte that is no
// UTF-8 escaped (\n, \t and the like by letter, the rest in octal).
void shell(const char* name, Put put, void* context);

}  // namespace quote
}  // namespace posix
}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_QUOTE_H
