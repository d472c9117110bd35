// Fuzzes the argument parser with the command's template. The first byte
// picks the input's form (bit 0: command-line items separated by NUL bytes,
// or a line typed at the "?" prompt) and which of the parser's allocations
// fails (its upper bits; 0 for none).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "args.h"

namespace {

using namespace platform;

const std::string* typed = nullptr;  // the line the prompt gets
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
  auto* line = static_cast<char*>(memory.allocate(typed->size() + 1));
  if (line == nullptr) {
    why = "not enough memory";
    return nullptr;
  }
  std::memcpy(line, typed->c_str(), typed->size() + 1);
  length = typed->size();
  return line;
}

void prompt(const char*, std::size_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A lone "?" brings the input as the typed line.
  std::vector<std::string> texts;
  if (data[0] & 1) {
    texts.emplace_back("?");
  } else {
    size_t start = 0;
    for (size_t end; (end = input.find('\0', start)) != std::string::npos;
         start = end + 1)
      texts.push_back(input.substr(start, end - start));
    texts.push_back(input.substr(start));
  }
  std::vector<char*> items;
  items.reserve(texts.size() + 1);
  for (std::string& t : texts) items.push_back(&t[0]);
  items.push_back(nullptr);
  typed = &input;
  allocations = 0;
  held = 0;
  fail_at = data[0] >> 1;

  IPTR array[1] = {0};
  const char* why = nullptr;
  RDArgs* result =
      args::read_args("NAMES/M/A", array, items.data(), texts.size(),
                      {allocate, release}, read_line, prompt, why);
  if (result == nullptr) {
    // A failed parse says why, leaves the slot, and keeps nothing.
    if (why == nullptr || array[0] != 0 || held != 0) std::abort();
    return 0;
  }
  // At least one name, each a whole NUL-terminated string.
  auto* names = reinterpret_cast<STRPTR*>(array[0]);
  if (names == nullptr || names[0] == nullptr) std::abort();
  for (size_t count = 0; names[count] != nullptr; ++count) {
    if (count >= input.size() + texts.size()) std::abort();
    volatile size_t length = std::strlen(names[count]);
    (void)length;
  }
  args::free_args(result);
  if (held != 0) std::abort();
  return 0;
}
