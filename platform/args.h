// The parser behind ReadArgs, for the one template the command passes,
// "NAMES/M/A". Private to the layer; the command sees only platform.h.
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
  char** items;               // its names, or null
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

// ReadArgs with the template "NAMES/M/A" (any other fails): parses the
// command line's `count` items, or, when they are a lone "?", writes the
// template and ": " through `prompt` and parses the line that `read_line`
// brings, split at its blanks, where double quotes keep a name's blanks
// and `*"`, `**`, `*N` and `*E` inside them stand for a quote, a star, a
// line end and an escape. Every item is a name but the keyword NAMES, in
// any case and unquoted, whose value follows its "=" or is the next item,
// whatever that is. On success array[0] points to the names, in order and
// ended by a null: a command line's are gathered at the front of `items`
// itself, which must have room for `count` + 1 pointers. Null on failure,
// with `why` set to what the parse stumbled on, and `array` left as it
// was.
RDArgs* read_args(const char* tmpl, IPTR* array, char** items,
                  std::size_t count, const Allocator& allocator,
                  LineReader read_line, PromptWriter prompt, const char*& why);

// Releases what read_args returned.
void free_args(RDArgs* args);

}  // namespace args
}  // namespace platform

#endif  // PELMORA_PLATFORM_ARGS_H
