// The run driver: acquires the run's resources, walks the names given on the
// command line, and ends every run through bail_out.
#include "pelmora.h"

namespace pelmora {

// Kept in the image, whatever the optimiser and strip do: on Linux
// strings(1) finds it there, as the packaging checks do.
[[gnu::used]] static const char version_tag[] =
    "$VER: Pelmora v0.95 (27.11.04)\r\n";
[[gnu::used]] const char* ID = version_tag;

APTR array = nullptr;
MsgPort* TimerMP = nullptr;
timerequest* TimerIO = nullptr;
RDArgs* rdargs = nullptr;
BPTR file = 0;

int main(int, char**) {
  IPTR args[1] = {0};
  FileInfoBlock fib;

  array = AllocMem(CHUNK, MEMF_ANY);
  if (array == nullptr) bail_out(RETURN_FAIL, NO_MEMORY);
  TimerMP = CreatePort(nullptr, 0);
  if (TimerMP == nullptr) bail_out(RETURN_FAIL, NO_PORT);
  TimerIO =
      reinterpret_cast<timerequest*>(CreateExtIO(TimerMP, sizeof(timerequest)));
  if (TimerIO == nullptr) bail_out(RETURN_FAIL, NO_REQUEST);
  if (OpenDevice("timer.device", UNIT_VBLANK, &TimerIO->tr_node, 0) != 0)
    bail_out(RETURN_FAIL, NO_TIMER);

  // Every failure of the parser, whatever its cause, leaves the slot at 0.
  rdargs = ReadArgs(TEMPLATE, args, nullptr);
  if (rdargs == nullptr || args[0] == 0) bail_out(RETURN_FAIL, NEED_NAME);

  for (STRPTR* name = reinterpret_cast<STRPTR*>(args[0]); *name != nullptr;
       ++name) {
    printf("%s ", *name);
    file = Open(*name, MODE_OLDFILE);
    if (file == 0) bail_out(RETURN_FAIL, OPEN_FAILED);
    measure(file, &fib);
    Close(file);
    file = 0;
  }
  bail_out(RETURN_OK, nullptr);
}

void bail_out(LONG status, CONST_STRPTR message) {
  // Each resource is emptied as it goes, so nothing is released twice.
  if (file != 0) {
    Close(file);
    file = 0;
  }
  if (rdargs != nullptr) {
    FreeArgs(rdargs);
    rdargs = nullptr;
  }
  if (array != nullptr) {
    FreeMem(array, CHUNK);
    array = nullptr;
  }
  if (TimerIO != nullptr) {
    // A request whose device never opened has nothing to close.
    if (TimerIO->tr_node.io_Device != nullptr) CloseDevice(&TimerIO->tr_node);
    DeleteExtIO(&TimerIO->tr_node);
    TimerIO = nullptr;
  }
  if (TimerMP != nullptr) {
    DeletePort(TimerMP);
    TimerMP = nullptr;
  }
  if (message != nullptr) printf("Error: %s\n", message);
  exit(status);
}

}  // namespace pelmora
