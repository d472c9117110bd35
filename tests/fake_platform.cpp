/*
 * Runs the command's main in-process against scripted data and records what it did. run() points a
 * global at a State on its own stack, and the platform functions below read their answers from
 * that State's script and note their effects in it. A call that breaks its contract adds a line to
 * the misuse list, so a test sees it in the result instead of a crash. The platform's exit throws,
 * which brings control back to run(), where whatever is still registered is counted as held and
 * then freed.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "args.h"
#include "format.h"

namespace platform {

// CreateExtIO raises the count and DeleteExtIO lowers it, so DeletePort can tell when a port goes
// before its requests.
struct MsgPort {
  int requests;  // requests that reply to it and are not yet deleted
};

// Identity is by address: a request has the timer open when its io_Device points at the one
// instance below.
struct Device {
  const char* name;
};

}  // namespace platform

namespace fake {

namespace {

using namespace platform;

// How the command's exit leaves the run, so it can end in-process.
struct Exit {
  LONG status;
};

// One per successful Open, so a file named twice is read from its start each time and counts its
// reads afresh.
struct OpenFile {
  std::string name;
  File file;
  QUAD position = 0;
  int reads = 0;
};

// Lives for one run. The containers hold what has been acquired and not yet released, so their
// sizes at exit are the leak counts.
struct State {
  const Script* script = nullptr;
  Result result;
  std::map<void*, ULONG> blocks;
  std::set<MsgPort*> ports;
  std::set<IORequest*> requests;
  std::set<RDArgs*> args;
  std::set<void*> parser_blocks;
  std::map<BPTR, OpenFile> files;
  // Starts at 1 because Open returns 0 for failure.
  BPTR next_handle = 1;
  // Reads of all files together, for break_at; the count in OpenFile is the one fail_read uses.
  int reads = 0;
  size_t stamps = 0;
  ULONG signals = 0;
  std::vector<std::string> input;
  // The command line as the process has it: the texts, and the array of
  // pointers to them that the parser gathers the names in.
  std::vector<std::string> command_line;
  // Points into the strings of command_line, so both are kept for the whole run and the strings
  // must stay put once this is filled.
  std::vector<char*> items;
};

State* state = nullptr;
Device timer{"timer.device"};

void misuse(const std::string& what) { state->result.misuse.push_back(what); }

// Counts one call that can fail; true when the script makes it fail.
bool fails() {
  // Counting starts at 1, so a fail_call of 0 never matches. A test can run once without a fault,
  // take fallible_calls from the result, then fail each number up to it in turn.
  int n = ++state->result.fallible_calls;
  if (n != state->script->fail_call) return false;
  state->result.fault_fired = true;
  return true;
}

void* allocate(size_t size) {
  Result& r = state->result;
  // Allocations of the parser have a count of their own and leave fallible_calls alone.
  if (++r.allocations == state->script->fail_allocation) {
    r.allocation_failed = true;
    return nullptr;
  }
  void* block = std::malloc(size);
  state->parser_blocks.insert(block);
  return block;
}

void release(void* block) {
  // A block that isn't registered is reported and not freed, so a double release can't corrupt the
  // heap.
  if (state->parser_blocks.erase(block) == 0)
    return misuse("the parser released a block it did not get");
  std::free(block);
}

const args::Allocator allocator{allocate, release};

void prompt(const char* text, size_t length) {
  state->result.out.append(text, length);
}

char* read_line(const args::Allocator& memory, size_t& length,
                const char*& why) {
  if (state->script->break_at_prompt) {
    // The signal stays set after the null return, so the command can still find the break through
    // SetSignal.
    state->signals |= SIGBREAKF_CTRL_C;
    why = "interrupted";
    return nullptr;
  }
  if (state->input.empty()) {
    why = "no file names given";
    return nullptr;
  }
  const std::string line = state->input.front();
  state->input.erase(state->input.begin());
  // Taken from the parser's allocator, so the line is counted among parser_blocks until it is
  // released.
  auto* text = static_cast<char*>(memory.allocate(line.size() + 1));
  if (text == nullptr) {
    why = "not enough memory";
    return nullptr;
  }
  std::memcpy(text, line.c_str(), line.size() + 1);
  length = line.size();
  return text;
}

}  // namespace

Result run(const Script& script) {
  State s;
  s.script = &script;
  s.input = script.input;
  state = &s;
  try {
    pelmora::main(0, nullptr);
    misuse("main returned");
  } catch (const Exit& e) {
    s.result.status = e.status;
  }
  // Counted before the clean-up below, which would otherwise hide what the command left behind.
  Held& h = s.result.held;
  h.memory = static_cast<int>(s.blocks.size());
  h.ports = static_cast<int>(s.ports.size());
  h.requests = static_cast<int>(s.requests.size());
  h.args = static_cast<int>(s.args.size());
  h.parser_blocks = static_cast<int>(s.parser_blocks.size());
  h.files = static_cast<int>(s.files.size());
  for (IORequest* r : s.requests)
    if (r->io_Device != nullptr) ++h.devices;
  for (auto& b : s.blocks) std::free(b.first);
  for (IORequest* r : s.requests) std::free(r);
  for (MsgPort* p : s.ports) delete p;
  for (void* b : s.parser_blocks) std::free(b);
  state = nullptr;
  return s.result;
}

}  // namespace fake

namespace platform {

using fake::fails;
using fake::misuse;
using fake::state;

APTR AllocMem(ULONG size, ULONG) {
  if (fails()) return nullptr;
  void* block = std::calloc(1, size);
  state->blocks[block] = size;
  return block;
}

void FreeMem(APTR block, ULONG size) {
  auto it = state->blocks.find(block);
  if (it == state->blocks.end()) return misuse("FreeMem of an unknown block");
  // A wrong size is noted, but the block is still freed and forgotten, so it isn't reported a
  // second time as held.
  if (it->second != size) misuse("FreeMem with another size");
  std::free(block);
  state->blocks.erase(it);
}

MsgPort* CreatePort(CONST_STRPTR, LONG) {
  if (fails()) return nullptr;
  auto* port = new MsgPort{0};
  state->ports.insert(port);
  return port;
}

void DeletePort(MsgPort* port) {
  if (state->ports.erase(port) == 0) return misuse("DeletePort of unknown");
  if (port->requests != 0) misuse("DeletePort with its requests alive");
  delete port;
}

IORequest* CreateExtIO(MsgPort* port, LONG size) {
  if (fails()) return nullptr;
  if (state->ports.count(port) == 0) misuse("CreateExtIO on unknown port");
  if (size < static_cast<LONG>(sizeof(IORequest))) return nullptr;
  auto* request = static_cast<IORequest*>(std::calloc(1, size));
  request->io_Message.mn_ReplyPort = port;
  // Kept so that OpenDevice can check that the request has room for a timerequest, which DoIO
  // writes into.
  request->io_Message.mn_Length = static_cast<UWORD>(size);
  ++port->requests;
  state->requests.insert(request);
  return request;
}

void DeleteExtIO(IORequest* request) {
  if (state->requests.erase(request) == 0)
    return misuse("DeleteExtIO of unknown");
  if (request->io_Device != nullptr) misuse("DeleteExtIO with device open");
  --request->io_Message.mn_ReplyPort->requests;
  std::free(request);
}

BYTE OpenDevice(CONST_STRPTR name, ULONG unit, IORequest* request, ULONG) {
  // Cleared first, so a failed open leaves no device to be counted as held.
  request->io_Device = nullptr;
  if (fails()) return request->io_Error = IOERR_OPENFAIL;
  if (std::strcmp(name, "timer.device") != 0 || unit != UNIT_VBLANK ||
      request->io_Message.mn_Length < sizeof(timerequest)) {
    misuse("OpenDevice of something other than the timer");
    return request->io_Error = IOERR_OPENFAIL;
  }
  request->io_Device = &fake::timer;
  return request->io_Error = 0;
}

void CloseDevice(IORequest* request) {
  if (request->io_Device == nullptr) misuse("CloseDevice with none open");
  request->io_Device = nullptr;
}

BYTE DoIO(IORequest* request) {
  if (request->io_Device != &fake::timer) misuse("DoIO with no device");
  if (request->io_Command != TR_GETSYSTIME) misuse("DoIO of another command");
  if (fails()) return request->io_Error = IOERR_NOCMD;
  const auto& clock = state->script->clock;
  // Advances only when the call succeeds: a failed DoIO uses up no scripted reading.
  size_t n = state->stamps++;
  timeval now;
  if (n < clock.size()) {
    now = clock[n];
  } else {
    // One second apart, after the scripted readings.
    now = clock.empty() ? timeval{1000, 0} : clock.back();
    // With two readings ending at 5 s, the third stamp has n = 2 and gives 5 + (2 - 2 + 1) = 6 s,
    // the fourth 7 s. With no readings the first stamp is 1000 s and the second 1001 s.
    now.tv_secs +=
        static_cast<ULONG>(n - clock.size() + (clock.empty() ? 0 : 1));
  }
  reinterpret_cast<timerequest*>(request)->tr_time = now;
  return request->io_Error = 0;
}

ULONG SetSignal(ULONG newSignals, ULONG mask) {
  ULONG old = state->signals;
  // Only bits in the mask change. A call with 0 and SIGBREAKF_CTRL_C clears a break and returns
  // whether it was set; a mask of 0 just looks.
  state->signals = (old & ~mask) | (newSignals & mask);
  return old;
}

RDArgs* ReadArgs(CONST_STRPTR tmpl, IPTR* array, RDArgs* prepared) {
  if (prepared != nullptr) misuse("ReadArgs with a prepared record");
  if (fails()) return nullptr;
  // The parser gathers the names in the command line's own array.
  state->command_line = state->script->args;
  for (std::string& a : state->command_line) state->items.push_back(&a[0]);
  state->items.push_back(nullptr);
  const char* why = nullptr;
  // The count passed leaves out the closing null: two arguments make three items and a count of 2.
  RDArgs* result =
      args::read_args(tmpl, array, state->items.data(), state->items.size() - 1,
                      fake::allocator, fake::read_line, fake::prompt, why);
  if (result != nullptr) state->args.insert(result);
  return result;
}

void FreeArgs(RDArgs* rdargs) {
  if (state->args.erase(rdargs) == 0) return misuse("FreeArgs of unknown");
  args::free_args(rdargs);
}

BPTR Open(CONST_STRPTR name, LONG mode) {
  // Recorded before anything can fail, so names that could not be opened are listed too.
  state->result.opened.push_back(name);
  if (mode != MODE_OLDFILE) misuse("Open in another mode");
  if (fails()) return 0;
  auto it = state->script->files.find(name);
  if (it == state->script->files.end()) return 0;
  BPTR handle = state->next_handle++;
  state->files[handle] = fake::OpenFile{name, it->second};
  return handle;
}

BOOL ExamineFH(BPTR file, FileInfoBlock* fib) {
  auto it = state->files.find(file);
  if (it == state->files.end()) {
    misuse("ExamineFH of a file not open");
    return DOSFALSE;
  }
  // fails() comes first, so the call is counted even for a file whose examine_fails is set.
  if (fails() || it->second.file.examine_fails) return DOSFALSE;
  fib->fib_Size = it->second.file.size;
  return DOSTRUE;
}

LONG Read(BPTR file, APTR buffer, LONG length) {
  state->result.requested.push_back(length);
  auto it = state->files.find(file);
  if (it == state->files.end()) {
    misuse("Read of a file not open");
    return -1;
  }
  state->result.offsets.push_back(it->second.position);
  auto block = state->blocks.find(buffer);
  if (block == state->blocks.end() || length < 0 ||
      static_cast<ULONG>(length) > block->second)
    misuse("Read into something other than the buffer");
  fake::OpenFile& f = it->second;
  ++f.reads;
  if (++state->reads == state->script->break_at)
    state->signals |= SIGBREAKF_CTRL_C;
  QUAD content = f.file.content < 0 ? f.file.size : f.file.content;
  // The inner max keeps the count from going negative at the end. With 100000 bytes and a length
  // of 65536, successive reads give 65536, 34464 and 0. Only counts are made up; the buffer is not
  // written.
  LONG n = static_cast<LONG>(
      std::min<QUAD>(length, std::max<QUAD>(content - f.position, 0)));
  if (fails()) {
    switch (state->script->fault) {
      case fake::Fault::fail:
        return -1;
      case fake::Fault::early:
        return 0;
      case fake::Fault::excess:
        // The position moves by the true count while the caller is told one more; at the end of
        // the file that means 1 byte where there are none.
        f.position += n;
        return n + 1;
    }
  }
  if (f.reads == f.file.fail_read) return -1;
  f.position += n;
  return n;
}

BOOL Close(BPTR file) {
  if (state->files.erase(file) == 0) {
    misuse("Close of a file not open");
    return DOSFALSE;
  }
  return DOSTRUE;
}

void format::write_output(const char* text, size_t length) {
  state->result.out.append(text, length);
}

// Unwinds out of main to the handler in run(), so nothing after the call runs, as with a real
// exit, and the test process lives on.
void exit(LONG status) { throw fake::Exit{status}; }

}  // namespace platform
