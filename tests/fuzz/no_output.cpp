// The fuzzer links the parser without the rest of the platform; the prompt
// it never shows goes nowhere.
#include "platform.h"

int platform::printf(const char*, ...) { return 0; }
