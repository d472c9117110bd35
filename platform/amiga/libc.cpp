// The C library's pieces that the compiler and the shared code still call,
// for a program that has no C library. Built with -fno-builtin and
// without loop distribution, so that none of them becomes a call to
// itself.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t length) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (length-- != 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t length) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (length-- != 0) *d++ = *s++;
  } else {
    while (length-- != 0) d[length] = s[length];
  }
  return to;
}

void* memset(void* to, int value, std::size_t length) {
  auto* d = static_cast<unsigned char*>(to);
  while (length-- != 0) *d++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t length) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (; length != 0; --length, ++p, ++q)
    if (*p != *q) return *p < *q ? -1 : 1;
  return 0;
}

std::size_t strlen(const char* text) {
  const char* end = text;
  while (*end != '\0') ++end;
  return static_cast<std::size_t>(end - text);
}

char* strchr(const char* text, int c) {
  for (;; ++text) {
    if (*text == static_cast<char>(c)) return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

}  // extern "C"
