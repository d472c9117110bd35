// ReadArgs over the process's command line, and the line typed at the "?"
// prompt on standard input.
#include <cstring>

#include "args.h"
#include "events.h"
#include "format.h"
#include "posix.h"

namespace platform {

namespace {

char** command_line = nullptr;  // the names, after the command's own
std::size_t command_count = 0;

void* allocate(std::size_t size) { return posix::sys.malloc(size); }
void release(void* block) { posix::sys.free(block); }

const args::Allocator heap{allocate, release};

void prompt(const char* text, std::size_t length) {
  format::write_output(text, length);
}

// Waits until standard input has something to read, or a break comes. The
// break signals are blocked but while it waits, so that one that comes
// just before the wait still cuts it short.
bool wait_for_input(const sigset_t& waiting) {
  while (!posix::break_pending()) {
    // A request for the status is answered here, also one that came
    // before the wait: it is held off but while the wait lasts, as a
    // break is.
    posix::answer_layer_signals();
    struct pollfd in {
      STDIN_FILENO, POLLIN, 0
    };
    if (posix::sys.ppoll(&in, 1, nullptr, &waiting) >= 0) return true;
    if (errno != EINTR) return true;  // the read will tell what is wrong
  }
  return false;
}

// Reads standard input up to its first line end and no further, so that
// what follows is left for the next reader: a file is read in blocks and
// the offset put back after the line; anything else a byte at a time.
char* read_line(const args::Allocator& allocator, std::size_t& length,
                const char*& why, const sigset_t& waiting) {
  const bool seekable = posix::sys.lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0;
  std::size_t capacity = 256;
  char* line = static_cast<char*>(allocator.allocate(capacity));
  length = 0;
  why = "not enough memory";
  while (line != nullptr) {
    if (length + 1 == capacity) {
      // Twice the room, and the line so far moved over.
      char* bigger = static_cast<char*>(allocator.allocate(capacity * 2));
      if (bigger != nullptr) std::memcpy(bigger, line, length);
      allocator.release(line);
      line = bigger;
      capacity *= 2;
      continue;
    }
    if (!wait_for_input(waiting)) {
      why = "interrupted";
      break;
    }
    std::size_t room = seekable ? capacity - 1 - length : 1;
    ssize_t n = posix::sys.read(STDIN_FILENO, line + length, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      break;
    }
    if (n == 0) {
      // The last line may lack its line end; no line at all is none.
      why = "no file names given";
      if (length == 0) break;
      line[length] = '\0';
      return line;
    }
    char* end = static_cast<char*>(std::memchr(line + length, '\n', n));
    if (end != nullptr) {
      if (seekable)
        posix::sys.lseek(STDIN_FILENO, (end + 1) - (line + length + n),
                         SEEK_CUR);
      length = static_cast<std::size_t>(end - line);
      line[length] = '\0';
      return line;
    }
    length += static_cast<std::size_t>(n);
  }
  if (line != nullptr) allocator.release(line);
  return nullptr;
}

// The prompt's reader: the line, read with the breaks held off but while
// it waits.
char* prompt_line(const args::Allocator& allocator, std::size_t& length,
                  const char*& why) {
  posix::flush_output();
  posix::events::prompting();
  sigset_t breaks, waiting;
  posix::break_signals(breaks);
  sigaddset(&breaks, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &breaks, &waiting);
  char* line = read_line(allocator, length, why, waiting);
  // A break that came with the line's last bytes is taken here.
  pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
  posix::events::prompted();
  if (line != nullptr && posix::break_pending()) {
    allocator.release(line);
    why = "interrupted";
    return nullptr;
  }
  return line;
}

}  // namespace

namespace posix {

void keep_command_line(int argc, char** argv) {
  command_line = argc > 0 ? argv + 1 : argv;
  command_count = argc > 0 ? static_cast<std::size_t>(argc - 1) : 0;
}

}  // namespace posix

RDArgs* ReadArgs(CONST_STRPTR tmpl, IPTR* array, RDArgs* prepared) {
  if (prepared != nullptr) return nullptr;
  const char* why = nullptr;
  RDArgs* result = args::read_args(tmpl, array, command_line, command_count,
                                   heap, prompt_line, prompt, why);
  if (result == nullptr) {
    posix::events::failed(nullptr, "%s",
                          why != nullptr ? why : "the arguments do not fit");
    return result;
  }
  // The one template's one item is the list of names.
  auto* const names = reinterpret_cast<STRPTR*>(array[0]);
  int count = 0;
  for (auto* name = names; name != nullptr && *name != nullptr; ++name) ++count;
  posix::events::named(names, count);
  return result;
}

void FreeArgs(RDArgs* args) { args::free_args(args); }

}  // namespace platform
