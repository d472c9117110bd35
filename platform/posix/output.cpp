// Standard output, buffered as the runtime buffers it (line by line on a
// terminal, in blocks otherwise); lines on standard error; and the end of
// the process.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "events.h"
#include "format.h"
#include "posix.h"

namespace platform {

namespace {

struct Output {
  char buffer[4 << 10];
  std::size_t used = 0;
  int terminal = -1;  // whether it is one; -1 until the first line asks
  int error = 0;      // errno of the write that failed, once one has
};
Output output;

bool terminal() {
  if (output.terminal < 0) output.terminal = posix::sys.isatty(STDOUT_FILENO);
  return output.terminal != 0;
}

// What is said on standard error; lost if it can't take it.
void write_error(const char* text, std::size_t length) {
  posix::write_all(STDERR_FILENO, text, length);
}

}  // namespace

namespace posix {

int write_all(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = sys.write(fd, text, length);
    // A break cuts a write to a full pipe short; the text still goes, as
    // stdio's does, and a second break ends the process.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

bool flush_output() {
  if (output.error == 0)
    output.error = write_all(STDOUT_FILENO, output.buffer, output.used);
  output.used = 0;
  return output.error == 0;
}

bool output_lost() { return output.error != 0; }

void show_output() {
  if (output.used > 0 && terminal()) flush_output();
}

bool output_is_terminal() { return terminal(); }

void say(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  format::print(write_error, format, values);
  va_end(values);
}

}  // namespace posix

namespace format {

void write_output(const char* text, std::size_t length) {
  // Lost output stays lost: nothing is written after a failed write.
  if (output.error != 0) return;
  while (length > 0) {
    std::size_t room = sizeof output.buffer - output.used;
    std::size_t n = length < room ? length : room;
    std::memcpy(output.buffer + output.used, text, n);
    output.used += n;
    text += n;
    length -= n;
    if (output.used == sizeof output.buffer) posix::flush_output();
  }
  if (output.used > 0 && terminal() &&
      std::memchr(output.buffer, '\n', output.used) != nullptr)
    posix::flush_output();
}

}  // namespace format

void exit(LONG status) {
  // A report that never reached its reader is no success.
  const bool lost = !posix::flush_output();
  if (lost && status == RETURN_OK) status = RETURN_FAIL;
  // After the report, so that on a terminal the reason follows its line.
  posix::events::ending(status, output.error);
  std::exit(status);
}

}  // namespace platform
