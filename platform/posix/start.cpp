// The process entry: what the runtime's start-up does before it calls the
// command's main.
#include "posix.h"

namespace platform {

void StartUp(int argc, char** argv) {
  posix::keep_command_line(argc, argv);
  posix::install_break_handlers();
  posix::watch_terminal();
}

}  // namespace platform

int main(int argc, char** argv) {
  platform::StartUp(argc, argv);
  return pelmora::main(argc, argv);
}
