// A helper of the emulated tests, started with Run before the command
// (`Run >NIL: breaker NAME`): it waits until a shell runs a command whose
// name ends in NAME, then sends that process Ctrl-C once, as a person at
// its console would. Once is all: a break that came after the command had
// ended would be the shell's, and would end its script; and the name is
// one that no other command of the script has, so that no other command
// gets it. It ends with 0 once it has sent the break, with 20 if no such
// command ran within two minutes. It is linked with the side's entry in
// place of the command.
#include "amiga.h"

namespace platform {
namespace amiga {

namespace {

namespace more {
constexpr int Permit = -138;
constexpr int Signal = -324;
constexpr int Delay = -198;
constexpr int FindCliProc = -546;
constexpr int MaxCli = -552;
}  // namespace more

// In a CommandLineInterface.
constexpr int CLI_COMMAND_NAME = 16;  // BSTR
constexpr int CLI_MODULE = 60;        // BPTR, the command's segments

constexpr LONG TICKS_PER_SECOND = 50;

void* baddr(BPTR pointer) {
  return reinterpret_cast<void*>(static_cast<ULONG>(pointer) << 2);
}

// Whether the BCPL string's text ends in `wanted`, in any case.
bool ends_in(const UBYTE* bstr, const char* wanted) {
  const int length = bstr[0];
  int size = 0;
  while (wanted[size] != '\0') ++size;
  if (length < size) return false;
  for (int i = 0; i < size; ++i)
    if ((bstr[1 + length - size + i] | 0x20) != (wanted[i] | 0x20))
      return false;
  return true;
}

// Sends Ctrl-C to every process that runs the command now; says whether
// there was one.
bool break_the_command(const char* wanted) {
  bool found = false;
  sys::Forbid();
  const LONG last = sys::dos<more::MaxCli>({});
  for (LONG n = 1; n <= last; ++n) {
    Args a;
    a.d1 = static_cast<ULONG>(n);
    auto* process = reinterpret_cast<Task*>(sys::dos<more::FindCliProc>(a));
    if (process == nullptr) continue;
    void* cli = baddr(field<BPTR>(process, PROCESS_CLI));
    if (cli == nullptr || field<BPTR>(cli, CLI_MODULE) == 0) continue;
    const auto* name =
        static_cast<const UBYTE*>(baddr(field<BPTR>(cli, CLI_COMMAND_NAME)));
    if (name == nullptr || !ends_in(name, wanted)) continue;
    Args s;
    s.a1 = process;
    s.d0 = SIGBREAKF_CTRL_C;
    sys::exec<more::Signal>(s);
    found = true;
  }
  sys::exec<more::Permit>({});
  return found;
}

}  // namespace

void run() {
  IPTR name[1] = {0};
  RDArgs* args = sys::ReadArgs("NAME/A", name, nullptr);
  bool sent = false;
  for (LONG tick = 0; args != nullptr && tick < 120 * TICKS_PER_SECOND;
       ++tick) {
    sent = break_the_command(reinterpret_cast<const char*>(name[0]));
    if (sent) break;
    Args a;
    a.d1 = 1;
    sys::dos<more::Delay>(a);
  }
  if (args != nullptr) sys::FreeArgs(args);
  sys::CloseLibrary(DOSBase);
  leave(sent ? RETURN_OK : RETURN_FAIL);
}

}  // namespace amiga
}  // namespace platform
