// What both sides of the layer (the POSIX one and the tests' fake) share:
// the platform's printf conversions and its argument parser. Private to the
// layer; the command sees only platform.h.
#ifndef PELMORA_PLATFORM_SHARED_H
#define PELMORA_PLATFORM_SHARED_H

#include <cstdarg>
#include <string>
#include <vector>

#include "platform.h"

namespace platform {

// The result of ReadArgs: owns every text that the argument array points to.
struct RDArgs {
  std::vector<std::string> strings;
  std::vector<std::vector<STRPTR>> lists;  // null-terminated, one per /M item
};

namespace shared {

// What printf makes of `format` and its values: C's conversions, except that
// a floating-point infinity reads "+inf" or "-inf" and a NaN "NaN", and %n
// writes nothing.
std::string format(const char* format, std::va_list values);

// One item of a command line; a quoted item is never taken for a keyword.
struct Item {
  std::string text;
  bool quoted;
};

// Splits a line typed at the "?" prompt into items: blanks separate them,
// double quotes group one with its blanks, and inside quotes `*"` stands for
// a quote, `**` for a star, `*N` for a line end and `*E` for an escape.
std::vector<Item> split_line(const std::string& line);

// Parses `items` by `tmpl` into `array` (one slot per template item), with
// the texts kept in `result`. False when they don't fit; `array` is then
// left as it was.
bool parse_args(CONST_STRPTR tmpl, const std::vector<Item>& items, IPTR* array,
                RDArgs& result);

// Reads a line typed at the "?" prompt, without its line end; false at the
// end of the input.
using LineReader = bool (*)(std::string& line);

// ReadArgs over a command line: `arguments` as the process got them, and
// `read_line` to answer the "?" prompt. Null when the parse fails.
RDArgs* read_args(CONST_STRPTR tmpl, IPTR* array,
                  const std::vector<std::string>& arguments,
                  LineReader read_line);

}  // namespace shared

// Called by the process entry before the command's main: hands the layer the
// command line and installs the Ctrl-C handler.
void StartUp(int argc, char** argv);

}  // namespace platform

#endif  // PELMORA_PLATFORM_SHARED_H
