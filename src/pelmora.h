// The command's run-wide state and its two halves: the run driver (main.cpp)
// and the measurement of one file (measure.cpp).
#ifndef PELMORA_PELMORA_H
#define PELMORA_PELMORA_H

#include "platform.h"

namespace pelmora {

using namespace platform;
// Named here so that they win over the C library's, should its header ever
// come along.
using platform::exit;
using platform::printf;

// Every chunk of every file is read into one buffer of this size.
constexpr LONG CHUNK = 64 << 10;

constexpr CONST_STRPTR TEMPLATE = "NAMES/M/A";

// What bail_out says, each printed after "Error: ".
constexpr CONST_STRPTR NEED_NAME = "Need file name";
constexpr CONST_STRPTR OPEN_FAILED = "Open file failed";
constexpr CONST_STRPTR USER_BREAK = "User Break\n";
constexpr CONST_STRPTR NO_READ = " - NO read\n";
constexpr CONST_STRPTR NO_MEMORY = "Not enough memory";
constexpr CONST_STRPTR NO_PORT = "Create port failed";
constexpr CONST_STRPTR NO_REQUEST = "Create timer request failed";
constexpr CONST_STRPTR NO_TIMER = "Open timer.device failed";
constexpr CONST_STRPTR EXAMINE_FAILED = "Examine file failed";
constexpr CONST_STRPTR TIMER_FAILED = "Read timer failed";

extern const char* ID;

// The run's resources, each null until acquired.
extern APTR array;
extern MsgPort* TimerMP;
extern timerequest* TimerIO;
extern RDArgs* rdargs;
extern BPTR file;

// The file being measured.
extern QUAD lengthfile;  // bytes still to read
extern LONG lengthread;  // result of the last read, -1 for failure
extern WORD readerror;   // 1 once a read has failed
extern LONG secs;
extern LONG mics;
extern float time;   // elapsed seconds
extern float speed;  // bytes, then MiB per second

// Releases what the run holds, prints "Error: " and `message` unless it is
// null, and ends the process with `status`.
[[noreturn]] void bail_out(LONG status, CONST_STRPTR message);

// Measures the open file `fh`, examining it into `fib`, and completes its
// line; returns only when the file was read to its end.
void measure(BPTR fh, FileInfoBlock* fib);

// The time stamps around the reads of one file.
void start_timer();
void stop_timer();  // and prints the time and speed

}  // namespace pelmora

#endif  // PELMORA_PELMORA_H
