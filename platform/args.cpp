#include "args.h"

#include <cstring>

namespace platform {
namespace args {

namespace {

constexpr CONST_STRPTR NO_MEMORY = "not enough memory";

// A keyword, or one of its aliases, as it stands in the template.
struct Name {
  const char* text = nullptr;
  std::size_t length = 0;
};

struct Slot {
  static constexpr std::size_t NAMES = 4;
  Name names[NAMES];
  std::size_t name_count = 0;
  bool required = false;      // /A
  bool keyword_only = false;  // /K
  bool multiple = false;      // /M
  bool is_switch = false;     // /S
};

struct Template {
  static constexpr std::size_t SLOTS = 16;
  Slot slots[SLOTS];
  std::size_t count = 0;
  // The bytes that begin some keyword, in either case: an item that begins
  // with any other byte is a plain value, without a comparison.
  bool initial[256] = {};
};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool parse_template(const char* p, Template& t) {
  Slot* slot = &t.slots[0];
  const char* name = p;
  while (true) {
    const char c = *p;
    if (c == '\0' || c == ',' || c == '=' || c == '/') {
      if (p > name) {
        if (slot->name_count == Slot::NAMES) return false;
        slot->names[slot->name_count++] = {name, std::size_t(p - name)};
        t.initial[static_cast<unsigned char>(lower(*name))] = true;
        t.initial[static_cast<unsigned char>(upper(*name))] = true;
      }
      name = p + 1;
    }
    if (c == '/') {
      switch (p[1]) {
        case 'A':
          slot->required = true;
          break;
        case 'K':
          slot->keyword_only = true;
          break;
        case 'M':
          slot->multiple = true;
          break;
        case 'S':
          slot->is_switch = true;
          break;
        default:
          return false;
      }
      p += 2;
      name = p;
      continue;
    }
    if (c == '\0' || c == ',') {
      if (slot->name_count == 0) return false;
      ++t.count;
      if (c == '\0') break;
      if (t.count == Template::SLOTS) return false;
      slot = &t.slots[t.count];
    }
    ++p;
  }
  // The values of one /M item are gathered in the items' own array.
  std::size_t multiple = 0;
  for (std::size_t s = 0; s < t.count; ++s) multiple += t.slots[s].multiple;
  return multiple <= 1;
}

bool same_name(const Name& name, const char* text, std::size_t length) {
  if (name.length != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (lower(name.text[i]) != lower(text[i])) return false;
  return true;
}

// The slot that `text` names as a keyword, or -1; `value` is what follows
// its "=", or null when none does.
int keyword(const Template& t, const char* text, const char*& value) {
  if (!t.initial[static_cast<unsigned char>(*text)]) return -1;
  const char* equals = std::strchr(text, '=');
  std::size_t length =
      equals != nullptr ? std::size_t(equals - text) : std::strlen(text);
  for (std::size_t s = 0; s < t.count; ++s) {
    for (std::size_t k = 0; k < t.slots[s].name_count; ++k) {
      if (same_name(t.slots[s].names[k], text, length)) {
        value = equals != nullptr ? equals + 1 : nullptr;
        return static_cast<int>(s);
      }
    }
  }
  return -1;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

// Moves the quoted text whose opening quote is at line[r] to line[w...],
// unless only counting; returns the index after its closing quote.
std::size_t unquote(char* line, std::size_t length, std::size_t r,
                    std::size_t& w, char& last, bool write) {
  for (++r; r < length && line[r] != '"' && line[r] != '\n'; ++r) {
    char c = line[r];
    if (c == '*' && r + 1 < length) {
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

}  // namespace

std::size_t split_line(char* line, std::size_t length, char** items,
                       bool* quoted) {
  const bool write = items != nullptr;
  std::size_t count = 0;
  std::size_t r = 0;
  while (true) {
    while (r < length && blank(line[r])) ++r;
    if (r >= length || line[r] == '\n') break;
    // The text is moved left over the quotes and escapes it drops, so it
    // never reaches past what has been read.
    std::size_t start = r, w = r;
    char last = '\0';
    const bool is_quoted = line[r] == '"';
    if (is_quoted) {
      start = w = r + 1;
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
      items[count] = line + start;
      quoted[count] = is_quoted;
      line[w] = '\0';
    }
    ++count;
    if (end) break;
  }
  return count;
}

bool parse(const char* tmpl, char** items, std::size_t count,
           const bool* quoted, IPTR* array, const char*& why) {
  Template t;
  if (tmpl == nullptr || array == nullptr || !parse_template(tmpl, t)) {
    why = "the template is not valid";
    return false;
  }
  const char* single[Template::SLOTS] = {};
  bool switched[Template::SLOTS] = {};
  std::size_t gathered = 0;  // values of the /M item, at the front of items
  // Each value takes at least one item, so `gathered` never passes `i`:
  // the items not yet read stay where they are.
  for (std::size_t i = 0; i < count; ++i) {
    const char* text = items[i];
    const char* value = nullptr;
    int s = quoted != nullptr && quoted[i] ? -1 : keyword(t, text, value);
    if (s < 0) {
      // A plain value fills the first open positional slot; a /M one
      // takes every plain value from then on.
      std::size_t target = 0;
      while (target < t.count &&
             (t.slots[target].keyword_only || t.slots[target].is_switch ||
              (!t.slots[target].multiple && single[target] != nullptr)))
        ++target;
      if (target == t.count) {
        why = "too many arguments";
        return false;
      }
      s = static_cast<int>(target);
      value = text;
    } else if (t.slots[s].is_switch) {
      if (value != nullptr) {
        why = "a switch takes no value";
        return false;
      }
      switched[s] = true;
      continue;
    } else if (value == nullptr || *value == '\0') {
      // The item after a keyword is its value, whatever it looks like.
      if (value != nullptr || ++i >= count) {
        why = "a keyword without its value";
        return false;
      }
      value = items[i];
    }
    if (t.slots[s].multiple) {
      items[gathered++] = const_cast<char*>(value);
    } else if (single[s] != nullptr) {
      why = "a keyword given twice";
      return false;
    } else {
      single[s] = value;
    }
  }
  items[gathered] = nullptr;
  for (std::size_t s = 0; s < t.count; ++s) {
    const Slot& slot = t.slots[s];
    if (slot.required && !slot.is_switch &&
        (slot.multiple ? gathered == 0 : single[s] == nullptr)) {
      why =
          slot.multiple ? "no file names given" : "a required value is missing";
      return false;
    }
  }
  for (std::size_t s = 0; s < t.count; ++s) {
    const Slot& slot = t.slots[s];
    if (slot.is_switch)
      array[s] = switched[s] ? 1 : 0;
    else if (slot.multiple && gathered > 0)
      array[s] = reinterpret_cast<IPTR>(items);
    else if (single[s] != nullptr)
      array[s] = reinterpret_cast<IPTR>(single[s]);
  }
  return true;
}

RDArgs* read_args(const char* tmpl, IPTR* array, char** items,
                  std::size_t count, const Allocator& allocator,
                  LineReader read_line, PromptWriter prompt, const char*& why) {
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
  const bool* quoted = nullptr;
  if (prompted) {
    if (std::memchr(line, '\0', length) != nullptr) {
      why = "a NUL byte in the line";
      free_args(result);
      return nullptr;
    }
    count = split_line(line, length, nullptr, nullptr);
    // The items, room for the null that ends them, and their quote marks.
    void* block = allocator.allocate((count + 1) * sizeof(char*) + count);
    if (block == nullptr) {
      why = NO_MEMORY;
      free_args(result);
      return nullptr;
    }
    result->items = static_cast<char**>(block);
    bool* marks = reinterpret_cast<bool*>(result->items + count + 1);
    split_line(line, length, result->items, marks);
    items = result->items;
    quoted = marks;
  }
  if (!parse(tmpl, items, count, quoted, array, why)) {
    free_args(result);
    return nullptr;
  }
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
