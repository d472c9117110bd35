// The process entry: what the runtime's start-up does before it calls the
// command's main.
#include "posix.h"

int main(int argc, char** argv) {
  platform::StartUp(argc, argv);
  return pelmora::main(argc, argv);
}
