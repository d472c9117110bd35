// The test binary's own malloc, calloc and realloc, which refuse on request:
// a test can show that some code asks for no memory at all, in the C
// library's calls and operator new's included. Built only outside the
// sanitizer build (PELMORA_REFUSING_MALLOC tells).
#ifndef PELMORA_TESTS_REFUSING_MALLOC_H
#define PELMORA_TESTS_REFUSING_MALLOC_H

namespace refusing_malloc {

// From here until allow(), every malloc, calloc and realloc returns null.
void refuse();

// Ends what refuse() began; returns how many calls it refused.
int allow();

}  // namespace refusing_malloc

#endif  // PELMORA_TESTS_REFUSING_MALLOC_H
