// Defined in the executable, these take the place of the C library's
// malloc, calloc, realloc and free for the whole process: the library's
// own calls (snprintf, strdup) and operator new come here too. They hand
// on to the C library's allocator under its internal names. The sanitizers
// replace the allocator themselves, and these can't stand beside theirs:
// the sanitizer build leaves this file out.
#include "refusing_malloc.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);  // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(                    // NOLINT(bugprone-reserved-identifier)
    std::size_t count, std::size_t size);
void* __libc_realloc(  // NOLINT(bugprone-reserved-identifier)
    void* block, std::size_t size);
void __libc_free(void* block);  // NOLINT(bugprone-reserved-identifier)
}

namespace {

bool refusing = false;
int refused = 0;

bool refuses() {
  if (refusing) ++refused;
  return refusing;
}

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
  return refuses() ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  return refuses() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) noexcept {
  return refuses() ? nullptr : __libc_realloc(block, size);
}

extern "C" void free(void* block) noexcept { __libc_free(block); }

namespace refusing_malloc {

void refuse() {
  refused = 0;
  refusing = true;
}

int allow() {
  refusing = false;
  return refused;
}

}  // namespace refusing_malloc
