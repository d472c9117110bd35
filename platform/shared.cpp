/*
 * Builds the text of a printf call, and turns a command line into the argument slots that a
 * template describes. `format` rebuilds each conversion as a directive of its own and hands it to
 * snprintf, save for the few cases it writes itself. On the other side `read_args` makes items of
 * the process's arguments or of a line typed at the prompt, and `parse_args` matches them to the
 * template. The slots it fills point into the RDArgs it was given, so they are good only while
 * that object lives. Nothing is kept between calls.
 */
#include "shared.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace platform {
namespace shared {

namespace {

// Appends one conversion, `directive` being "%" with its flags, width,
// precision and length, ending in the conversion letter.
template <typename T>
void append(std::string& out, const std::string& directive, T value) {
  // Most conversions fit here and need no allocation. A longer one is printed again at its exact
  // size: "%100d" gives n = 100, so `big` has 101 bytes, the last for the terminator, which is not
  // appended.
  char small[64];
  int n = std::snprintf(small, sizeof small, directive.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, n);
    return;
  }
  std::string big(n + 1, '\0');
  std::snprintf(&big[0], big.size(), directive.c_str(), value);
  out.append(big.data(), n);
}

// The platform's text for a value that has no digits, padded to `width`.
void append_nonfinite(std::string& out, double value, bool left, int width) {
  // NaN is tested first: it compares false with 0 and would otherwise read "+inf".
  const char* text = std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "+inf";
  // The floor of 0 matters because a negative count would turn into a huge size: width 2 for
  // "+inf" gives 2 - 4 = -2, hence no padding.
  std::string pad(std::max(0, width - static_cast<int>(std::strlen(text))),
                  ' ');
  if (!left) out += pad;
  out += text;
  if (left) out += pad;
}

// The bare "%lld" and "%f", without a formatted print each: over many small
// files those prints were most of what the command spent beyond its system
// calls.
void append_integer(std::string& out, long long value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion can't run out
  // of room and its error is not looked at.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void append_fixed(std::string& out, double value) {
  // Room for ordinary values only: 1e60 needs 61 digits, a point and 6 decimals, 68 in all, so
  // to_chars fails and snprintf takes over.
  char digits[64];
  auto end = std::to_chars(digits, digits + sizeof digits, value,
                           std::chars_format::fixed, 6);
  if (end.ec == std::errc())
    out.append(digits, end.ptr);
  else
    append(out, "%f", value);
}

}  // namespace

std::string format(const char* fmt, std::va_list values) {
  std::string out;
  // The values are walked through a copy, which leaves the caller's list where it stood.
  std::va_list ap;
  va_copy(ap, values);
  for (const char* p = fmt; *p != '\0'; ++p) {
    if (*p != '%') {
      const char* plain = std::strchr(p, '%');
      size_t n = plain ? static_cast<size_t>(plain - p) : std::strlen(p);
      out.append(p, n);
      // Stops on the last plain character, as the loop's own ++p then lands on the '%' or the
      // terminator. `n` is at least 1 here.
      p += n - 1;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    // The conversion, rebuilt with any '*' replaced by its value.
    std::string directive = "%";
    // `left` and `width` repeat what `directive` already says, for append_nonfinite, which pads
    // without snprintf.
    bool left = false;
    int width = 0;
    ++p;
    // The test for the terminator has to come first, since strchr also finds '\0' in its string.
    while (*p != '\0' && std::strchr("-+ #0'", *p)) {
      if (*p == '-') left = true;
      directive += *p++;
    }
    if (*p == '*') {
      width = va_arg(ap, int);
      // As in C, a negative '*' width means left-aligned: -8 for "%*d" gives "%-8d".
      if (width < 0) {
        left = true;
        directive += '-';
        width = -width;
      }
      directive += std::to_string(width);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        width = width * 10 + (*p - '0');
        directive += *p++;
      }
    }
    if (*p == '.') {
      directive += *p++;
      if (*p == '*') {
        directive += std::to_string(va_arg(ap, int));
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') directive += *p++;
      }
    }
    // No flags, width or precision.
    const bool bare = directive.size() == 1;
    // Gathered after `bare` is settled, so a length does not count against it: "%lld" is still
    // bare and takes the quick path.
    std::string length;
    while (*p != '\0' && std::strchr("hlLqjzt", *p)) length += *p++;
    // A format that ends inside a conversion ends the output there, with nothing written for the
    // unfinished part.
    if (*p == '\0') break;
    char conversion = *p;
    directive += length;
    directive += conversion;
    // Each case must take exactly one value of the type that was passed, or every later conversion
    // reads the wrong one. Lengths h and hh arrive promoted to int, and the directive still
    // narrows them when printed; z and t are taken as long, which relies on long being as wide as
    // size_t.
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (bare && (conversion == 'd' || conversion == 'i') &&
            (length.empty() || length == "l" || length == "ll"))
          append_integer(out, length.empty()  ? va_arg(ap, int)
                              : length == "l" ? va_arg(ap, long)
                                              : va_arg(ap, long long));
        else if (length == "ll" || length == "q" || length == "j")
          append(out, directive, va_arg(ap, long long));
        else if (length == "l" || length == "z" || length == "t")
          append(out, directive, va_arg(ap, long));
        else
          append(out, directive, va_arg(ap, int));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        // Held as long double so that one test for infinity and NaN serves both types. Without L
        // the value goes back to double before printing, because the directive must match the type
        // it is given.
        long double value =
            length == "L" ? va_arg(ap, long double) : va_arg(ap, double);
        if (!std::isfinite(value))
          append_nonfinite(out, static_cast<double>(value), left, width);
        else if (length == "L")
          append(out, directive, value);
        else if (bare && conversion == 'f')
          append_fixed(out, static_cast<double>(value));
        else
          append(out, directive, static_cast<double>(value));
        break;
      }
      case 'c':
        append(out, directive, va_arg(ap, int));
        break;
      case 's': {
        const char* text = va_arg(ap, const char*);
        // A null text is replaced before any precision applies, so "%.3s" of null gives "(nu".
        if (bare && length.empty())
          out += text ? text : "(null)";
        else
          append(out, directive, text ? text : "(null)");
        break;
      }
      case 'p':
        append(out, directive, va_arg(ap, void*));
        break;
      // The pointer is still taken from the list, to keep the conversions after it in step.
      case 'n':
        // Never writes through a pointer taken from the values.
        (void)va_arg(ap, void*);
        break;
      // An unknown letter is copied out with its flags and width, and no value is taken for it.
      default:
        out += directive;
        break;
    }
  }
  va_end(ap);
  return out;
}

namespace {

// Appends the quoted text that starts at line[i] to `text`; returns the index
// after its closing quote.
size_t quoted(const std::string& line, size_t i, std::string& text) {
  // A star before any other character stands for itself, as does one at the end. For `"a*Nb"` from
  // index 0 the text is a, a line end and b, and the result is 6.
  const size_t n = line.size();
  for (++i; i < n && line[i] != '"' && line[i] != '\n'; ++i) {
    if (line[i] == '*' && i + 1 < n) {
      switch (line[i + 1]) {
        case '"':
        case '*':
          text += line[++i];
          continue;
        case 'N':
        case 'n':
          text += '\n';
          ++i;
          continue;
        case 'E':
        case 'e':
          text += '\x1b';
          ++i;
          continue;
        default:
          break;
      }
    }
    text += line[i];
  }
  // An unclosed quote runs to the line end or the end of the text; the index stays there, and
  // split_line stops.
  return i < n && line[i] == '"' ? i + 1 : i;
}

}  // namespace

// A closing quote ends its item even with no blank after it, so `"a"b` makes two items, and `""`
// makes an empty one.
std::vector<Item> split_line(const std::string& line) {
  std::vector<Item> items;
  size_t i = 0;
  const size_t n = line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (true) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n || line[i] == '\n') break;
    Item item{"", false};
    if (line[i] == '"') {
      item.quoted = true;
      i = quoted(line, i, item.text);
    } else {
      while (i < n && !blank(line[i]) && line[i] != '\n') {
        // KEY="a value" keeps its blanks, and stays a keyword.
        if (line[i] == '"' && !item.text.empty() && item.text.back() == '=') {
          i = quoted(line, i, item.text);
          continue;
        }
        item.text += line[i++];
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

// One slot of the template; its position in the vector is also its index in the caller's array.
struct TemplateItem {
  std::vector<std::string> names;  // the keyword and its aliases
  bool required = false;           // /A
  bool keyword_only = false;       // /K
  bool multiple = false;           // /M
  bool is_switch = false;          // /S
};

// Folds ASCII letters only, whatever the locale. `b` comes with a length because a keyword may
// stop at '=' rather than at a terminator.
bool same_name(const std::string& a, const char* b, size_t b_length) {
  if (a.size() != b_length) return false;
  for (size_t i = 0; i < b_length; ++i) {
    auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Names end at ',', '=', '/' or the end: "FROM=SOURCE/A,TO/K" gives a required item with two
// names, then a keyword-only one. An unknown option letter or an item without a name fails the
// whole template.
bool parse_template(const char* tmpl, std::vector<TemplateItem>& items) {
  TemplateItem item;
  std::string name;
  const char* p = tmpl;
  while (true) {
    char c = *p;
    if (c == '\0' || c == ',' || c == '=' || c == '/') {
      if (!name.empty()) item.names.push_back(name);
      name.clear();
    }
    if (c == '/') {
      switch (p[1]) {
        case 'A':
          item.required = true;
          break;
        case 'K':
          item.keyword_only = true;
          break;
        case 'M':
          item.multiple = true;
          break;
        case 'S':
          item.is_switch = true;
          break;
        default:
          return false;
      }
      p += 2;
      continue;
    }
    if (c == '\0' || c == ',') {
      if (item.names.empty()) return false;
      items.push_back(item);
      item = TemplateItem();
      if (c == '\0') return true;
    } else if (c != '=') {
      name += c;
    }
    ++p;
  }
}

// The template item that `text` names as a keyword, with the length of the
// keyword when "=value" follows it; -1 when it is no keyword.
int find_keyword(const std::vector<TemplateItem>& tmpl, const Item& item,
                 bool& has_value) {
  if (item.quoted) return -1;
  const std::string& text = item.text;
  // Only the part before the first '=' is compared. Where it names nothing, as in "a=b" with no
  // keyword "a", the whole text is left to be a plain value.
  size_t equals = text.find('=');
  size_t length = equals == std::string::npos ? text.size() : equals;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    for (const std::string& name : tmpl[i].names) {
      if (same_name(name, text.data(), length)) {
        has_value = equals != std::string::npos;
        return static_cast<int>(i);
      }
    }
  }
  return -1;
}

}  // namespace

bool parse_args(CONST_STRPTR tmpl, const std::vector<Item>& items, IPTR* array,
                RDArgs& result) {
  std::vector<TemplateItem> slots;
  if (tmpl == nullptr || array == nullptr || !parse_template(tmpl, slots))
    return false;

  // First decide which slot each value goes to; texts are copied once all
  // are known, so the pointers handed out stay put.
  std::vector<std::vector<std::string>> values(slots.size());
  std::vector<bool> switched(slots.size(), false);
  for (size_t i = 0; i < items.size(); ++i) {
    bool has_value = false;
    int slot = find_keyword(slots, items[i], has_value);
    if (slot >= 0) {
      const TemplateItem& key = slots[slot];
      if (key.is_switch) {
        if (has_value) return false;
        switched[slot] = true;
        continue;
      }
      std::string value;
      if (has_value) {
        // Cut at the first '=', so "TO=a=b" gives "a=b", while "TO=" with nothing after it fails.
        value = items[i].text.substr(items[i].text.find('=') + 1);
        if (value.empty()) return false;
      } else {
        // The item after a keyword is its value, whatever it looks like.
        if (++i >= items.size()) return false;
        value = items[i].text;
      }
      // A single-valued slot is filled once, whether by keyword or by a plain value: with
      // "FROM,TO", the items a and FROM=b fail.
      if (!key.multiple && !values[slot].empty()) return false;
      values[slot].push_back(value);
      continue;
    }
    // A plain value fills the first open positional slot; a /M one takes
    // every plain value from then on.
    size_t target = 0;
    while (target < slots.size() &&
           (slots[target].keyword_only || slots[target].is_switch ||
            (!slots[target].multiple && !values[target].empty())))
      ++target;
    if (target == slots.size()) return false;
    values[target].push_back(items[i].text);
  }
  // Checked once every item is placed, since a keyword may fill a slot late. With "FROM/M,TO/A",
  // the items a and b both go to FROM and the parse fails for want of TO.
  for (size_t s = 0; s < slots.size(); ++s)
    if (slots[s].required && !slots[s].is_switch && values[s].empty())
      return false;

  // Short texts may lie inside the string objects themselves, so a vector that grew would move
  // them and leave earlier pointers dangling. Reserving the full count prevents that, provided
  // `result` comes in empty.
  size_t total = 0;
  for (const auto& v : values) total += v.size();
  result.strings.reserve(total);
  result.lists.reserve(slots.size());
  // Starts from the caller's values, so an optional slot that was not given keeps its default; a
  // switch is set to 0 or 1 either way. `array` must have an entry for every template item.
  std::vector<IPTR> filled(array, array + slots.size());
  for (size_t s = 0; s < slots.size(); ++s) {
    if (slots[s].is_switch) {
      filled[s] = switched[s] ? 1 : 0;
      continue;
    }
    if (values[s].empty()) continue;
    size_t first = result.strings.size();
    for (std::string& v : values[s]) result.strings.push_back(std::move(v));
    if (slots[s].multiple) {
      std::vector<STRPTR> list;
      list.reserve(values[s].size() + 1);
      for (size_t k = first; k < result.strings.size(); ++k)
        list.push_back(&result.strings[k][0]);
      list.push_back(nullptr);
      // Moving the list hands over its buffer, so the address is taken from its final owner.
      result.lists.push_back(std::move(list));
      filled[s] = reinterpret_cast<IPTR>(result.lists.back().data());
    } else {
      filled[s] = reinterpret_cast<IPTR>(&result.strings[first][0]);
    }
  }
  // The caller's array is written only here, after the last allocation, so running out of memory
  // leaves it untouched too.
  std::copy(filled.begin(), filled.end(), array);
  return true;
}

RDArgs* read_args(CONST_STRPTR tmpl, IPTR* array,
                  const std::vector<std::string>& arguments,
                  LineReader read_line) {
  try {
    std::vector<Item> items;
    // Only a lone "?" prompts; beside other arguments it is an ordinary item. When no line can be
    // read, the items stay empty and the template decides whether that will do.
    if (arguments.size() == 1 && arguments[0] == "?") {
      platform::printf("%s: ", tmpl);
      std::string line;
      if (read_line(line)) items = split_line(line);
    } else {
      items.reserve(arguments.size());
      // Marked unquoted, so an argument that spells a keyword counts as one even if it was quoted
      // in the shell.
      for (const std::string& a : arguments) items.push_back({a, false});
    }
    // Frees the half-filled result if the parse fails or throws; on success the caller takes
    // ownership.
    std::unique_ptr<RDArgs> result(new RDArgs);
    if (!parse_args(tmpl, items, array, *result)) return nullptr;
    return result.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace shared
}  // namespace platform
