// What the rooms of the POSIX side share, and the start-up that only the
// process entry calls. Private to this side.
#ifndef PELMORA_PLATFORM_POSIX_POSIX_H
#define PELMORA_PLATFORM_POSIX_POSIX_H

#include <signal.h>

#include <cstddef>

#include "platform.h"

namespace platform {

// Called by the process entry before the command's main: keeps the command
// line for ReadArgs and installs the break handlers.
void StartUp(int argc, char** argv);

namespace posix {

// arguments.cpp
void keep_command_line(int argc, char** argv);

// exec.cpp
// Touches the pages of the blocks of AllocMem that a read of a file of
// `bytes` can fill, those not touched yet.
void touch_blocks(QUAD bytes);

// signals.cpp
void install_break_handlers();
// The signals that ask for a break, as a set.
void break_signals(sigset_t& set);
// Whether a break has been asked for and not yet taken by SetSignal: a
// wait cut short by a signal gives up when it is.
bool break_pending();

// output.cpp
// Writes out what standard output holds; false once a write has failed.
bool flush_output();
// Whether a write of standard output has failed: its text is lost.
bool output_lost();

}  // namespace posix
}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_POSIX_H
