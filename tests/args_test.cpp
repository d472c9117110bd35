// The argument parser and the "?" line splitter, by the command's template.
#include "args.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_args.h"

namespace {

using platform::IPTR;
using platform::STRPTR;

// A command line as the process gets it: texts and an array of pointers
// to them, with room for the null after the last.
struct Line {
  explicit Line(std::vector<std::string> words) : texts(std::move(words)) {
    for (std::string& t : texts) items.push_back(&t[0]);
    items.push_back(nullptr);
  }
  std::vector<std::string> texts;
  std::vector<char*> items;
};

// The names the template NAMES/M/A gets from `words`; "fail: WHY" alone
// when the parse fails.
std::vector<std::string> parse(std::vector<std::string> words,
                               const std::vector<bool>& quoted = {}) {
  Line line(std::move(words));
  IPTR array[1] = {0};
  const char* why = nullptr;
  std::unique_ptr<bool[]> marks(new bool[quoted.size() + 1]);
  for (size_t i = 0; i < quoted.size(); ++i) marks[i] = quoted[i];
  if (!platform::args::parse("NAMES/M/A", line.items.data(), line.texts.size(),
                             quoted.empty() ? nullptr : marks.get(), array,
                             why)) {
    EXPECT_EQ(array[0], 0u) << "a failed parse must leave the slot";
    return {std::string("fail: ") + why};
  }
  std::vector<std::string> names;
  for (auto* p = reinterpret_cast<STRPTR*>(array[0]); *p != nullptr; ++p)
    names.push_back(*p);
  return names;
}

TEST(ParseArgs, CommandLines) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> names;
  } cases[] = {
      {{"a", "b"}, {"a", "b"}},           // plain names, in order
      {{"a", "a"}, {"a", "a"}},           // twice is twice
      {{"NAMES", "a", "b"}, {"a", "b"}},  // after the keyword
      {{"names", "a"}, {"a"}},            // in any case
      {{"NaMeS=a", "b"}, {"a", "b"}},     // keyword=value
      {{"a", "NAMES", "b"}, {"a", "b"}},  // the keyword between names
      {{"NAMES", "NAMES"}, {"NAMES"}},    // a keyword's value is taken as is
      {{"NAMES=NAMES=x"}, {"NAMES=x"}},   // only the first = splits
      {{"NAMESAKE", "x=y"}, {"NAMESAKE", "x=y"}},  // not the keyword
      {{"%s%n", "\xc3\xa9t\xc3\xa9"}, {"%s%n", "\xc3\xa9t\xc3\xa9"}},
      {{""}, {""}},                         // an empty name is a name
      {{}, {"fail: no file names given"}},  // /A: at least one name
      {{"NAMES"}, {"fail: a keyword without its value"}},
      {{"a", "NAMES"}, {"fail: a keyword without its value"}},
      {{"NAMES="}, {"fail: a keyword without its value"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.args), c.names) << testing::PrintToString(c.args);
  }
}

TEST(ParseArgs, AQuotedItemIsNeverAKeyword) {
  EXPECT_EQ(parse({"NAMES", "x"}, {true, false}),
            (std::vector<std::string>{"NAMES", "x"}));
}

TEST(ParseArgs, OtherTemplates) {
  using platform::args::parse;
  IPTR array[3] = {0, 0, 0};
  const char* why = nullptr;
  Line good({"x", "to", "y", "QUIET"});
  ASSERT_TRUE(
      parse("FROM/A,TO/K,QUIET/S", good.items.data(), 4, nullptr, array, why));
  EXPECT_STREQ(reinterpret_cast<char*>(array[0]), "x");
  EXPECT_STREQ(reinterpret_cast<char*>(array[1]), "y");
  EXPECT_EQ(array[2], 1u);
  struct {
    const char* tmpl;
    std::vector<std::string> args;
  } failing[] = {
      {"FROM/A,TO/K", {"x", "y"}},     // TO only by its keyword
      {"FROM/A", {"x", "FROM", "y"}},  // one value, given twice
      {"FROM/X", {"x"}},               // no such modifier
      {"A/M,B/M", {"x"}},              // one /M item at most
      {"Q/S", {"Q=1"}},                // a switch takes no value
  };
  for (auto& c : failing) {
    Line line(c.args);
    EXPECT_FALSE(
        parse(c.tmpl, line.items.data(), c.args.size(), nullptr, array, why))
        << c.tmpl;
  }
}

TEST(SplitLine, BlanksQuotesAndEscapes) {
  struct {
    std::string line;
    std::vector<std::string> texts;
    std::vector<bool> quoted;
  } cases[] = {
      {"", {}, {}},
      {"  a \t b  \n", {"a", "b"}, {false, false}},
      {"\"a b\" c", {"a b", "c"}, {true, false}},
      {"\"\"", {""}, {true}},
      {"\"say *\"hi*\" **\"", {"say \"hi\" *"}, {true}},
      {"\"a*Nb*E\"", {"a\nb\x1b"}, {true}},
      {"NAMES=\"a b\" c", {"NAMES=a b", "c"}, {false, false}},
      {"A=\"x\"=\"y z\"", {"A=x=y z"}, {false}},  // a quote after each =
      {"\"open", {"open"}, {true}},  // an unclosed quote ends with the line
      {"a\nb", {"a"}, {false}},      // one line only
      {"ab\"cd\"", {"ab\"cd\""}, {false}},  // a quote amid a word is a byte
  };
  for (const auto& c : cases) {
    std::string text = c.line;  // with its NUL after it
    size_t n =
        platform::args::split_line(&text[0], text.size(), nullptr, nullptr);
    EXPECT_EQ(text, c.line) << "counting leaves the line alone";
    std::vector<char*> items(n + 1);
    std::unique_ptr<bool[]> quoted(new bool[n + 1]);
    ASSERT_EQ(platform::args::split_line(&text[0], text.size(), items.data(),
                                         quoted.get()),
              n);
    std::vector<std::string> texts;
    std::vector<bool> marks;
    for (size_t i = 0; i < n; ++i) {
      texts.push_back(items[i]);
      marks.push_back(quoted[i]);
    }
    EXPECT_EQ(texts, c.texts) << c.line;
    EXPECT_EQ(marks, c.quoted) << c.line;
  }
}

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

}  // namespace
