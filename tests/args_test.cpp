// The argument parser and the "?" line splitter, by the command's template.
#include <gtest/gtest.h>

#include "shared.h"

namespace {

using platform::IPTR;
using platform::STRPTR;
using platform::shared::Item;

// The names the template NAMES/M/A gets from `items`; "fail" alone when the
// parse fails.
std::vector<std::string> parse(const std::vector<Item>& items) {
  IPTR array[1] = {0};
  platform::RDArgs result;
  if (!platform::shared::parse_args("NAMES/M/A", items, array, result)) {
    EXPECT_EQ(array[0], 0u) << "a failed parse must leave the slot";
    return {"fail"};
  }
  std::vector<std::string> names;
  for (auto* p = reinterpret_cast<STRPTR*>(array[0]); *p != nullptr; ++p)
    names.push_back(*p);
  return names;
}

std::vector<Item> plain(const std::vector<std::string>& words) {
  std::vector<Item> items;
  items.reserve(words.size());
  for (const auto& w : words) items.push_back({w, false});
  return items;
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
      {{""}, {""}},           // an empty name is a name
      {{}, {"fail"}},         // /A: at least one name
      {{"NAMES"}, {"fail"}},  // keyword with no value
      {{"a", "NAMES"}, {"fail"}},
      {{"NAMES="}, {"fail"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(plain(c.args)), c.names) << testing::PrintToString(c.args);
  }
}

TEST(ParseArgs, AQuotedItemIsNeverAKeyword) {
  EXPECT_EQ(parse({{"NAMES", true}}), std::vector<std::string>{"NAMES"});
}

TEST(ParseArgs, OtherTemplates) {
  IPTR array[3] = {0, 0, 0};
  platform::RDArgs result;
  using platform::shared::parse_args;
  ASSERT_TRUE(parse_args("FROM/A,TO/K,QUIET/S",
                         plain({"x", "to", "y", "QUIET"}), array, result));
  EXPECT_STREQ(reinterpret_cast<char*>(array[0]), "x");
  EXPECT_STREQ(reinterpret_cast<char*>(array[1]), "y");
  EXPECT_EQ(array[2], 1u);
  EXPECT_FALSE(parse_args("FROM/A,TO/K", plain({"x", "y"}), array, result));
  EXPECT_FALSE(parse_args("FROM/A", plain({"x", "FROM", "y"}), array, result));
  EXPECT_FALSE(parse_args("FROM/X", plain({"x"}), array, result));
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
      {"\"a*Nb\"", {"a\nb"}, {true}},
      {"NAMES=\"a b\" c", {"NAMES=a b", "c"}, {false, false}},
      {"\"open", {"open"}, {true}},  // an unclosed quote ends with the line
      {"a\nb", {"a"}, {false}},      // one line only
  };
  for (const auto& c : cases) {
    auto items = platform::shared::split_line(c.line);
    std::vector<std::string> texts;
    std::vector<bool> quoted;
    for (auto& i : items) {
      texts.push_back(i.text);
      quoted.push_back(i.quoted);
    }
    EXPECT_EQ(texts, c.texts) << c.line;
    EXPECT_EQ(quoted, c.quoted) << c.line;
  }
}

}  // namespace
