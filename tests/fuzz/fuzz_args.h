// One run of the argument parser with the command's template, as the
// fuzzer makes it, for the fuzzer and for the unit tests that hold the
// parser to a table of recorded results.
#ifndef PELMORA_TESTS_FUZZ_FUZZ_ARGS_H
#define PELMORA_TESTS_FUZZ_FUZZ_ARGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_args {

// What ReadArgs("NAMES/M/A") makes of `command_line` (the items after the
// command's name), with `line` typed at the prompt (null: the input ends
// before a line) and the parser's allocation `fail_at` failing (1 = the
// first, 0 = none): "prompts " and the prompt, as `quoted` gives it, and
// ", " if the parser wrote one; then the names, each as `quoted` gives it,
// a blank between them, or "fail: " and the reason. Aborts when the parse
// breaks what it promises: a failure that keeps memory, or sets the slot, or
// says no reason; names that don't end.
std::string outcome(const std::vector<std::string>& command_line,
                    const std::string* line, int fail_at);

// The same for an input in the fuzzer's form (at least one byte).
std::string outcome(const std::uint8_t* data, std::size_t size);

// `text` in double quotes, with \" for a quote, \\ for a backslash and \xHH
// (two lower-case hex digits) for any byte outside ' ' to '~'.
std::string quoted(const std::string& text);

}  // namespace fuzz_args

#endif  // PELMORA_TESTS_FUZZ_FUZZ_ARGS_H
