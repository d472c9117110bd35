// The start-up once the machine is known to do, and the end of every run.
#include "amiga.h"

namespace platform {
namespace amiga {

void run() {
  start_output();
  pelmora::main(0, nullptr);
  // main ends through exit; should it return, the run has failed.
  exit(RETURN_FAIL);
}

}  // namespace amiga

void exit(LONG status) {
  // What can't be written is lost, and a run that loses its output has
  // failed.
  if (!amiga::flush_output() && status == RETURN_OK) status = RETURN_FAIL;
  amiga::sys::CloseLibrary(amiga::DOSBase);
  amiga::leave(status);
}

}  // namespace platform
