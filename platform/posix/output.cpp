// Standard output, buffered as the runtime buffers it (line by line on a
// terminal, in blocks otherwise), and the end of the process.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "events.h"
#include "format.h"
#include "line.h"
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

// What standard output has written since its last line end, while it is a
// terminal; cut once that is more than it holds.
posix::Text line;

bool terminal() {
  if (output.terminal < 0) output.terminal = posix::sys.isatty(STDOUT_FILENO);
  return output.terminal != 0;
}

// Keeps what follows the last line end of `length` bytes written to a
// terminal.
void keep_line(const char* text, std::size_t length) {
  const char* end = static_cast<const char*>(memrchr(text, '\n', length));
  if (end != nullptr) {
    line.clear();
    length -= static_cast<std::size_t>(end + 1 - text);
    text = end + 1;
  }
  line.add(text, length);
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
  if (output.error == 0 && output.used > 0) {
    if (terminal()) keep_line(output.buffer, output.used);
    output.error = write_all(STDOUT_FILENO, output.buffer, output.used);
  }
  output.used = 0;
  return output.error == 0;
}

bool output_lost() { return output.error != 0; }

void show_output() {
  if (output.used > 0 && terminal()) flush_output();
}

bool output_is_terminal() { return terminal(); }

const char* output_line(std::size_t& length) {
  if (line.cut() || output.terminal != 1) return nullptr;
  length = line.length();
  return line.text();
}

}  // namespace posix

namespace format {

void write_output(const char* text, std::size_t length) {
  posix::events::printed(text, length);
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
  // A report that never reached its reader is no success: neither one that
  // could not be written, nor one whose file system says at its close that
  // it could not keep it (NFS and FUSE write back then). A standard output
  // that was never open has nothing to lose.
  if (posix::flush_output() && posix::sys.close(STDOUT_FILENO) != 0 &&
      errno != EBADF)
    output.error = errno;
  const bool lost = output.error != 0;
  if (lost && status == RETURN_OK) status = RETURN_FAIL;
  // After the report, so that on a terminal the reason follows its line.
  posix::events::ending(status, output.error);
  std::exit(status);
}

}  // namespace platform
