// The template-driven parser behind ReadArgs. Private to the layer; the
// command sees only platform.h.
#ifndef PELMORA_PLATFORM_ARGS_H
#define PELMORA_PLATFORM_ARGS_H

#include <cstddef>

#include "platform.h"

namespace platform {
namespace args {

// Where the parser's memory comes from. `allocate` returns null when it
// has none to give; nothing the parser does throws.
struct Allocator {
  void* (*allocate)(std::size_t size);
  void (*release)(void* block);
};

}  // namespace args

// The result of ReadArgs. A command line's values point into the command
// line itself; a prompted line's into `line`, split in place.
struct RDArgs {
  args::Allocator allocator;  // what the blocks below came from
  char* line;                 // the prompted line, or null
  char** items;               // its items, or null
};

namespace args {

// Reads one line at the "?" prompt into a block of `allocator`'s and
// returns it with `length` set, without the line end and with a NUL after
// it; null when there is no line (end of input, a failed read, a break, no
// memory), with `why` set to the reason.
using LineReader = char* (*)(const Allocator& allocator, std::size_t& length,
                             const char*& why);

// Writes the prompt.
using PromptWriter = void (*)(const char* text, std::size_t length);

// Splits `line` (`length` bytes with a NUL after them) in place into items:
// blanks separate them, double quotes group one with its blanks, and inside
// quotes `*"` stands for a quote, `**` for a star, `*N` for a line end and
// `*E` for an escape; KEY="a value" keeps its blanks and stays a keyword.
// Returns how many there are. Given `items` and `quoted` with room for
// them all, it stores each NUL-terminated text and whether it was quoted;
// given null, it only counts and leaves the line as it is.
std::size_t split_line(char* line, std::size_t length, char** items,
                       bool* quoted);

// Parses `count` items by `tmpl` into `array`, one slot per template item.
// The values of a /M item are gathered at the front of `items`, which must
// have room for `count` + 1 pointers, and end with a null there. `quoted`
// (null: none is) marks the items that are never taken for a keyword. On
// failure returns false with `why` set, and leaves `array` as it was.
bool parse(const char* tmpl, char** items, std::size_t count,
           const bool* quoted, IPTR* array, const char*& why);

// ReadArgs: parses the command line's `count` items (which it reorders in
// place), or, when they are a lone "?", writes the template and ": "
// through `prompt` and parses the line that `read_line` brings. Null on
// failure, with `why` set to what the parse stumbled on.
RDArgs* read_args(const char* tmpl, IPTR* array, char** items,
                  std::size_t count, const Allocator& allocator,
                  LineReader read_line, PromptWriter prompt, const char*& why);

// Releases what read_args returned.
void free_args(RDArgs* args);

}  // namespace args
}  // namespace platform

#endif  // PELMORA_PLATFORM_ARGS_H
