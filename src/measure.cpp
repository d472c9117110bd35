// The measurement of one open file: read it whole in chunks and time it.
#include "pelmora.h"

namespace pelmora {

QUAD lengthfile = 0;
LONG lengthread = 0;
WORD readerror = 0;
LONG secs = 0;
LONG mics = 0;
float time = 0;
float speed = 0;

namespace {

// `value` rounded to single precision. Each step of the speed's arithmetic
// goes through memory, so that a unit that computes in wider registers
// (the x87 of i386) gives the figures that single precision gives.
float single(float value) {
  volatile float stored = value;
  return stored;
}

}  // namespace

void measure(BPTR fh, FileInfoBlock* fib) {
  if (!ExamineFH(fh, fib)) bail_out(RETURN_FAIL, EXAMINE_FAILED);
  lengthfile = fib->fib_Size;
  printf(" %lld ", lengthfile);
  speed = single(static_cast<float>(lengthfile));
  readerror = 0;

  start_timer();
  // A read of 0 bytes while bytes remain: the file has become shorter.
  bool ended = false;
  while (lengthfile > 0 && readerror == 0 && !ended) {
    // Always a whole chunk's worth, also for the last, shorter one.
    lengthread = Read(fh, array, CHUNK);
    if (lengthread < 0) readerror = 1;
    if (lengthread == 0) ended = true;
    lengthfile -= lengthread;
    if (SetSignal(0, SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C)
      bail_out(RETURN_FAIL, USER_BREAK);
  }
  if (readerror == 0) stop_timer();

  if (lengthfile != 0) bail_out(RETURN_FAIL, NO_READ);
  printf(" - read OK\n");
}

namespace {

// Leaves the system time in TimerIO->tr_time.
void take_stamp() {
  TimerIO->tr_node.io_Command = TR_GETSYSTIME;
  if (DoIO(&TimerIO->tr_node) != 0) bail_out(RETURN_FAIL, TIMER_FAILED);
}

}  // namespace

void start_timer() {
  take_stamp();
  mics = static_cast<LONG>(TimerIO->tr_time.tv_micro);
  secs = static_cast<LONG>(TimerIO->tr_time.tv_secs);
}

void stop_timer() {
  take_stamp();
  // 32-bit differences, wrapping rather than overflowing.
  mics =
      static_cast<LONG>(TimerIO->tr_time.tv_micro - static_cast<ULONG>(mics));
  secs = static_cast<LONG>(TimerIO->tr_time.tv_secs - static_cast<ULONG>(secs));
  if (mics < 0) {
    secs = secs - 1;
    mics = mics + 1000000;
  }
  // Single precision throughout, in this order, as the figures have always
  // been computed.
  time = single(single(single(static_cast<float>(mics)) / 1000000.0f) +
                single(static_cast<float>(secs)));
  speed = single(speed / single(time * 1048576.0f));
  printf(" %d s %d mcs %f Mb/s", static_cast<int>(secs), static_cast<int>(mics),
         static_cast<double>(speed));
}

}  // namespace pelmora
