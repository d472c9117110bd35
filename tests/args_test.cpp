// The argument parser, held to the results recorded in args_table.txt.
#include "args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_args.h"

namespace {

// Reads the TEXT that begins at `line[at]` (args_table.txt says how it is
// written) into `text`, and moves `at` past it; false when none begins
// there or it does not end.
bool read_text(const std::string& line, size_t& at, std::string& text) {
  if (at >= line.size() || line[at] != '"') return false;
  text.clear();
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    char c = line[at];
    if (c == '\\' && ++at < line.size()) {
      c = line[at];
      if (c == 'x') {
        if (at + 2 >= line.size()) return false;
        c = static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
        at += 2;
      }
    }
    text += c;
  }
  if (at >= line.size()) return false;
  ++at;
  return true;
}

// What the parser makes of the input of `row`, and in `expected` what the
// row records for it; false when the row can't be read.
bool run_row(const std::string& row, std::string& got, std::string& expected) {
  const size_t space = row.find(' ');
  if (space == std::string::npos) return false;
  const std::string kind = row.substr(0, space);
  size_t at = space;
  std::vector<std::string> texts;
  for (std::string text; row.compare(at, 2, " \"") == 0;) {
    if (!read_text(row, ++at, text)) return false;
    texts.push_back(text);
  }
  if (row.compare(at, 4, " -> ") != 0) return false;
  expected = row.substr(at + 4);
  if (kind == "args") {
    got = fuzz_args::outcome(texts, nullptr, 0);
  } else if (kind == "line" && texts.size() <= 1) {
    got = fuzz_args::outcome({"?"}, texts.empty() ? nullptr : &texts[0], 0);
  } else if (kind == "fuzz" && texts.size() == 1 && !texts[0].empty()) {
    got = fuzz_args::outcome(
        reinterpret_cast<const std::uint8_t*>(texts[0].data()),
        texts[0].size());
  } else {
    return false;
  }
  return true;
}

// The parser's results, recorded once, for the fuzzer's corpus and for
// inputs at every edge of what it accepts: each input still gives exactly
// its recorded names, prompt and reason.
TEST(ParseArgs, EveryRecordedInputGivesItsRecordedOutcome) {
  std::ifstream table(PELMORA_ARGS_TABLE);
  ASSERT_TRUE(table) << PELMORA_ARGS_TABLE;
  int number = 0, rows = 0;
  for (std::string row; std::getline(table, row);) {
    ++number;
    if (row.empty() || row[0] == '#') continue;
    ++rows;
    std::string got, expected;
    if (!run_row(row, got, expected)) {
      ADD_FAILURE() << "args_table.txt:" << number << " can't be read";
      continue;
    }
    EXPECT_EQ(got, expected) << "args_table.txt:" << number << ": " << row;
  }
  EXPECT_GT(rows, 0) << "no rows in " << PELMORA_ARGS_TABLE;
}

// The parser serves the command's template alone: any other fails at once,
// before it prompts, reads or allocates.
TEST(ParseArgs, AnotherTemplateFails) {
  const platform::args::Allocator refuse{
      [](size_t) -> void* {
        ADD_FAILURE() << "allocated";
        return nullptr;
      },
      [](void*) { ADD_FAILURE() << "released"; }};
  auto no_line = [](const platform::args::Allocator&, size_t&,
                    const char*&) -> char* {
    ADD_FAILURE() << "read a line";
    return nullptr;
  };
  auto no_prompt = [](const char*, size_t) { ADD_FAILURE() << "prompted"; };
  for (const char* tmpl : {"FROM/A", "NAMES/M", "NAMES/M/A/K", "names/m/a"}) {
    std::string question = "?";
    char* items[] = {&question[0], nullptr};
    platform::IPTR array[1] = {0};
    const char* why = nullptr;
    EXPECT_EQ(platform::args::read_args(tmpl, array, items, 1, refuse, no_line,
                                        no_prompt, why),
              nullptr)
        << tmpl;
    EXPECT_STREQ(why, "the template is not valid") << tmpl;
    EXPECT_EQ(array[0], 0u) << tmpl;
  }
}

}  // namespace
