// Fuzzes the argument parser with the command's template. The first byte
// picks the input's form (bit 0: command-line items separated by NUL bytes,
// or a line typed at the "?" prompt) and which of the parser's allocations
// fails (its upper bits; 0 for none).
#include "fuzz_args.h"

#include <cstdlib>
#include <cstring>

#include "args.h"

namespace {

using namespace platform;

const std::string* typed = nullptr;  // the line the prompt gets, or null
std::string* told = nullptr;         // where a run's outcome is told, or null
std::string shown;                   // what the prompt wrote, when it is told
int allocations = 0;
int fail_at = 0;
int held = 0;

void* allocate(std::size_t size) {
  if (++allocations == fail_at) return nullptr;
  ++held;
  return std::malloc(size);
}

void release(void* block) {
  --held;
  std::free(block);
}

char* read_line(const args::Allocator& memory, std::size_t& length,
                const char*& why) {
  if (typed == nullptr) {
    why = "no file names given";
    return nullptr;
  }
  auto* line = static_cast<char*>(memory.allocate(typed->size() + 1));
  if (line == nullptr) {
    why = "not enough memory";
    return nullptr;
  }
  std::memcpy(line, typed->c_str(), typed->size() + 1);
  length = typed->size();
  return line;
}

void prompt(const char* text, std::size_t length) {
  if (told != nullptr) shown.append(text, length);
}

// One run, told in `told` unless that is null: the fuzzer's own runs only
// check what the parse promises, and spend no time on telling it.
void run(std::vector<std::string>& texts, const std::string* line, int fail) {
  std::vector<char*> items;
  items.reserve(texts.size() + 1);
  std::size_t bytes = line != nullptr ? line->size() : 0;
  for (std::string& t : texts) {
    items.push_back(&t[0]);
    bytes += t.size() + 1;
  }
  items.push_back(nullptr);
  typed = line;
  shown.clear();
  allocations = 0;
  held = 0;
  fail_at = fail;

  IPTR array[1] = {0};
  const char* why = nullptr;
  RDArgs* result =
      args::read_args("NAMES/M/A", array, items.data(), texts.size(),
                      {allocate, release}, read_line, prompt, why);
  if (told != nullptr && !shown.empty())
    *told += "prompts " + fuzz_args::quoted(shown) + ", ";
  if (result == nullptr) {
    // A failed parse says why, leaves the slot, and keeps nothing.
    if (why == nullptr || array[0] != 0 || held != 0) std::abort();
    if (told != nullptr) *told += std::string("fail: ") + why;
    return;
  }
  // At least one name, each a whole NUL-terminated string.
  auto* names = reinterpret_cast<STRPTR*>(array[0]);
  if (names == nullptr || names[0] == nullptr) std::abort();
  for (std::size_t count = 0; names[count] != nullptr; ++count) {
    if (count > bytes) std::abort();
    volatile std::size_t length = std::strlen(names[count]);
    (void)length;
    if (told == nullptr) continue;
    if (count > 0) *told += ' ';
    *told += fuzz_args::quoted(names[count]);
  }
  args::free_args(result);
  if (held != 0) std::abort();
}

// An input in the fuzzer's form.
void run(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A lone "?" brings the input as the typed line.
  std::vector<std::string> texts;
  if (data[0] & 1) {
    texts.emplace_back("?");
  } else {
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\0', start)) != std::string::npos;
         start = end + 1)
      texts.push_back(input.substr(start, end - start));
    texts.push_back(input.substr(start));
  }
  run(texts, &input, data[0] >> 1);
}

}  // namespace

namespace fuzz_args {

std::string outcome(const std::vector<std::string>& command_line,
                    const std::string* line, int fail) {
  std::vector<std::string> texts = command_line;
  std::string out;
  told = &out;
  run(texts, line, fail);
  told = nullptr;
  return out;
}

std::string outcome(const std::uint8_t* data, std::size_t size) {
  std::string out;
  told = &out;
  run(data, size);
  told = nullptr;
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c >= ' ' && c <= '~') {
      out += c;
    } else {
      const char* hex = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out + "\"";
}

}  // namespace fuzz_args

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > 0) run(data, size);
  return 0;
}
