#include "args.h"

#include <cstring>

namespace platform {
namespace args {

namespace {

// The one template the command passes: one or more names, which may
// follow the keyword NAMES.
constexpr const char* TEMPLATE = "NAMES/M/A";
constexpr CONST_STRPTR NO_MEMORY = "not enough memory";

// Where the keyword NAMES, in any case, ends at the start of `item` (at
// the item's end or at an "="); null when the item is not the keyword.
char* keyword(char* item) {
  // Setting bit 5 lower-cases a letter, and turns no other byte into one.
  for (int i = 0; i < 5; ++i)
    if ((item[i] | 0x20) != "names"[i]) return nullptr;
  return item[5] == '\0' || item[5] == '=' ? item + 5 : nullptr;
}

// The names, gathered at the front of an array with room for one more than
// the items, as the items come: each item but the keyword, whose value is
// what follows its "=" or else the next item, whatever that is.
class Names {
 public:
  explicit Names(char** names) : names_(names) {}

  // `quoted`: the item was in quotes on the typed line, so it is never the
  // keyword.
  void take(char* item, bool quoted) {
    char* end = value_next_ || quoted ? nullptr : keyword(item);
    value_next_ = end != nullptr && *end == '\0';
    if (end == nullptr) {
      names_[count_++] = item;
    } else if (*end == '=') {
      if (end[1] == '\0') empty_value_ = true;
      names_[count_++] = end + 1;
    }
  }

  // Ends the names with a null; returns why the items give none, or null.
  const char* finish() {
    names_[count_] = nullptr;
    if (value_next_ || empty_value_) return "a keyword without its value";
    return count_ == 0 ? "no file names given" : nullptr;
  }

 private:
  char** names_;
  std::size_t count_ = 0;
  bool value_next_ = false;   // the item before was the keyword alone
  bool empty_value_ = false;  // an item was the keyword and an empty "="
};

// A NUL is where an item before was ended in place.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

// Moves the quoted text whose opening quote is at line[r] to line[w...],
// unless only counting; returns the index after its closing quote.
std::size_t unquote(char* line, std::size_t length, std::size_t r,
                    std::size_t& w, char& last, bool write) {
  for (++r; r < length && line[r] != '"' && line[r] != '\n'; ++r) {
    // The NUL after the line ends an escape as any other byte would.
    char c = line[r];
    if (c == '*') {
      switch (line[r + 1]) {
        case '"':
        case '*':
          c = line[++r];
          break;
        case 'N':
        case 'n':
          c = '\n';
          ++r;
          break;
        case 'E':
        case 'e':
          c = '\x1b';
          ++r;
          break;
        default:
          break;
      }
    }
    if (write) line[w] = c;
    ++w;
    last = c;
  }
  return r < length && line[r] == '"' ? r + 1 : r;
}

// Splits the typed line (`length` bytes, a NUL after them) in place into
// items, up to its first line end, and hands each to `names`; with `names`
// null, only counts them and leaves the line as it is. Blanks separate
// items; double quotes group one with its blanks, also after an "=" within
// one (NAMES="a b"), and inside them `*"` stands for a quote, `**` for a
// star, `*N` for a line end and `*E` for an escape. Returns the count.
std::size_t split(char* line, std::size_t length, Names* names) {
  const bool write = names != nullptr;
  std::size_t count = 0;
  std::size_t r = 0;
  while (true) {
    while (r < length && blank(line[r])) ++r;
    if (r >= length || line[r] == '\n') return count;
    // The text is moved left over the quotes and escapes it drops, so it
    // never reaches past what has been read.
    const std::size_t start = r;
    std::size_t w = r;
    char last = '\0';
    const bool quoted = line[r] == '"';
    if (quoted) {
      r = unquote(line, length, r, w, last, write);
    } else {
      while (r < length && !blank(line[r]) && line[r] != '\n') {
        if (line[r] == '"' && last == '=') {
          r = unquote(line, length, r, w, last, write);
          continue;
        }
        last = line[r];
        if (write) line[w] = last;
        ++w;
        ++r;
      }
    }
    const bool end = r >= length || line[r] == '\n';
    if (write) {
      line[w] = '\0';
      names->take(line + start, quoted);
    }
    ++count;
    if (end) return count;
  }
}

}  // namespace

RDArgs* read_args(const char* tmpl, IPTR* array, char** items,
                  std::size_t count, const Allocator& allocator,
                  LineReader read_line, PromptWriter prompt, const char*& why) {
  if (std::strcmp(tmpl, TEMPLATE) != 0) {
    why = "the template is not valid";
    return nullptr;
  }
  const bool prompted = count == 1 && std::strcmp(items[0], "?") == 0;
  char* line = nullptr;
  std::size_t length = 0;
  if (prompted) {
    prompt(tmpl, std::strlen(tmpl));
    prompt(": ", 2);
    line = read_line(allocator, length, why);
    if (line == nullptr) return nullptr;
  }
  auto* result = static_cast<RDArgs*>(allocator.allocate(sizeof(RDArgs)));
  if (result == nullptr) {
    if (line != nullptr) allocator.release(line);
    why = NO_MEMORY;
    return nullptr;
  }
  *result = RDArgs{allocator, line, nullptr};
  auto fail = [&](const char* reason) {
    why = reason;
    free_args(result);
    return nullptr;
  };
  // A command line's names are gathered in its own array, which has room
  // for the null after them; a typed line's in one made for them.
  char** list = items;
  if (prompted) {
    if (std::memchr(line, '\0', length) != nullptr)
      return fail("a NUL byte in the line");
    const std::size_t room = split(line, length, nullptr) + 1;
    list = static_cast<char**>(allocator.allocate(room * sizeof(char*)));
    if (list == nullptr) return fail(NO_MEMORY);
    result->items = list;
  }
  Names names(list);
  if (prompted)
    split(line, length, &names);
  else
    for (std::size_t i = 0; i < count; ++i) names.take(items[i], false);
  if (const char* reason = names.finish()) return fail(reason);
  array[0] = reinterpret_cast<IPTR>(list);
  return result;
}

void free_args(RDArgs* args) {
  if (args == nullptr) return;
  const Allocator allocator = args->allocator;
  if (args->items != nullptr) allocator.release(args->items);
  if (args->line != nullptr) allocator.release(args->line);
  allocator.release(args);
}

}  // namespace args
}  // namespace platform
