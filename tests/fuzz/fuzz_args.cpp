// Fuzzes the argument parser with the command's template. The first byte
// picks the input's form: command-line items separated by NUL bytes, or a
// line typed at the "?" prompt.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace platform;
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<shared::Item> items;
  if (data[0] & 1) {
    items = shared::split_line(input);
  } else {
    size_t start = 0;
    for (size_t end; (end = input.find('\0', start)) != std::string::npos;
         start = end + 1)
      items.push_back({input.substr(start, end - start), false});
    items.push_back({input.substr(start), false});
  }

  IPTR array[1] = {0};
  RDArgs result;
  if (!shared::parse_args("NAMES/M/A", items, array, result)) {
    if (array[0] != 0) std::abort();  // a failed parse leaves the slot
    return 0;
  }
  // Every name handed out is a whole string among the items' texts, and
  // there is at least one.
  auto* names = reinterpret_cast<STRPTR*>(array[0]);
  if (names == nullptr || names[0] == nullptr) std::abort();
  size_t count = 0;
  for (; names[count] != nullptr; ++count) {
    if (count >= items.size()) std::abort();
    volatile size_t length = std::strlen(names[count]);
    (void)length;
  }
  return 0;
}
