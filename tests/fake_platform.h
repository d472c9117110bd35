// A platform made of data, linked into the unit tests in place of the POSIX
// side. A test scripts files, clock readings, break signals and failing calls,
// runs the command in-process, and reads back what it printed, the status it
// ended with and what it left held.
#ifndef PELMORA_TESTS_FAKE_PLATFORM_H
#define PELMORA_TESTS_FAKE_PLATFORM_H

#include <map>
#include <string>
#include <vector>

#include "platform.h"

namespace fake {

using platform::LONG;
using platform::QUAD;

struct File {
  QUAD size = 0;      // what ExamineFH reports
  QUAD content = -1;  // bytes the reads deliver; -1: as many as `size`
  int fail_read = 0;  // this read (1 = the first) returns -1
  bool examine_fails = false;
};

// What one call of the platform does when it fails.
enum class Fault {
  fail,   // the call's own failure: null, -1, DOSFALSE, an error code
  early,  // a read delivers 0 bytes
  excess  // a read delivers one byte more than the file holds
};

struct Script {
  std::vector<std::string> args;   // the command line, after its name
  std::vector<std::string> input;  // lines typed at the "?" prompt
  bool break_at_prompt = false;    // Ctrl-C while the prompt waits
  std::map<std::string, File> files;
  std::vector<platform::timeval> clock;  // one per stamp; then 1 s apart
  int break_at = 0;   // Ctrl-C is pressed during this read (1 = the first)
  int fail_call = 0;  // this fallible call (1 = the first) fails...
  Fault fault = Fault::fail;  // ...this way
  int fail_allocation = 0;    // this allocation of the parser's fails
};

// Resources the command holds through the platform.
struct Held {
  int memory = 0;
  int ports = 0;
  int requests = 0;
  int devices = 0;
  int args = 0;
  int parser_blocks = 0;  // the parser's own allocations
  int files = 0;
  int total() const {
    return memory + ports + requests + devices + args + parser_blocks + files;
  }
};

struct Result {
  std::string out;                  // everything printed
  LONG status = -1;                 // what exit was given
  Held held;                        // what was still held at exit
  std::vector<std::string> misuse;  // calls made against their contract
  std::vector<std::string> opened;  // names given to Open, in order
  std::vector<QUAD> offsets;        // where in its file each read began
  std::vector<LONG> requested;      // the length asked of each read
  int fallible_calls = 0;           // how many calls could have failed
  bool fault_fired = false;         // whether fail_call was reached
  int allocations = 0;              // how many the parser asked for
  bool allocation_failed = false;   // whether fail_allocation was reached
};

// Runs the command's main over `script`.
Result run(const Script& script);

}  // namespace fake

#endif  // PELMORA_TESTS_FAKE_PLATFORM_H
