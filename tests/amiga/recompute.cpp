// Checks the figures of report lines read on standard input: for each line
// with a time ("NAME  SIZE  S s M mcs SPEED Mb/s..."), the speed computed
// again from its size and time in single precision, step by step as the
// command computes it, and printed by the C library's %f, must be the
// line's own. Prints each line that differs; exits 0 when none does and at
// least one line was checked, 1 otherwise. A host tool of the emulated
// tests.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

float single(float value) {
  volatile float stored = value;
  return stored;
}

std::string expected(long long size, long secs, long mics) {
  const float time =
      single(single(single(static_cast<float>(mics)) / 1000000.0f) +
             single(static_cast<float>(secs)));
  const float speed =
      single(single(static_cast<float>(size)) / single(time * 1048576.0f));
  if (std::isnan(speed)) return "NaN";
  if (std::isinf(speed)) return speed < 0 ? "-inf" : "+inf";
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(speed));
  return text;
}

}  // namespace

int main() {
  char line[4096];
  int checked = 0;
  int wrong = 0;
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    // The figures follow the name's two blanks; the name may hold blanks
    // itself, so they are found from the unit backwards.
    const char* unit = std::strstr(line, " Mb/s");
    if (unit == nullptr) continue;
    const std::string head(line, static_cast<std::size_t>(unit - line));
    const std::size_t at = head.rfind(" s ");
    const std::size_t gap = head.rfind("  ", at);
    const std::size_t size_at = head.rfind("  ", gap - 1);
    if (at == std::string::npos || gap == std::string::npos ||
        size_at == std::string::npos) {
      std::printf("unreadable: %s", line);
      ++wrong;
      continue;
    }
    long long size = 0;
    long secs = 0;
    long mics = 0;
    char speed[64];
    if (std::sscanf(head.c_str() + size_at, " %lld %ld s %ld mcs %63s", &size,
                    &secs, &mics, speed) != 4) {
      std::printf("unreadable: %s", line);
      ++wrong;
      continue;
    }
    ++checked;
    const std::string want = expected(size, secs, mics);
    if (want != speed) {
      std::printf("speed %s, computed %s: %s", speed, want.c_str(), line);
      ++wrong;
    }
  }
  std::printf("%d lines checked, %d wrong\n", checked, wrong);
  return wrong == 0 && checked > 0 ? 0 : 1;
}
