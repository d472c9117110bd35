// The task's signal bits, and the signals that set them: the break bit, and
// the layer's own for the status on request.
#include <atomic>

#include "events.h"
#include "posix.h"

namespace platform {

namespace {

std::atomic<ULONG> task_signals{0};
static_assert(std::atomic<ULONG>::is_always_lock_free, "signal bits");

// Ctrl-C, and the requests to end that a terminal's hang-up or kill(1)
// make, all ask for a break after the chunk.
constexpr int BREAKS[] = {SIGINT, SIGTERM, SIGHUP};

// Those of them whose handler is the command's: one the parent left
// ignored stays so.
bool handled[sizeof BREAKS / sizeof *BREAKS];

void on_break(int) {
  task_signals.fetch_or(SIGBREAKF_CTRL_C, std::memory_order_relaxed);
  // A second request ends the process at once, wherever it waits.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (std::size_t i = 0; i < sizeof BREAKS / sizeof *BREAKS; ++i)
    if (handled[i]) posix::sys.sigaction(BREAKS[i], &fallback, nullptr);
}

void on_status(int) { posix::raise_signals(posix::SIGF_STATUS); }

// A word, not a byte: a byte's atomics are no instruction on every
// processor (riscv64's), and a handler may use only what is.
std::atomic<ULONG> resized{0};
static_assert(std::atomic<ULONG>::is_always_lock_free, "resized");

void on_resize(int) { resized.store(1, std::memory_order_relaxed); }

void (*before_stop)() = nullptr;

// Ctrl-Z: what the screen shows of the command is put right, and the job
// stops as the signal's own action would stop it; once continued (fg, bg)
// it goes on where it was.
void on_stop(int) {
  const int saved = errno;
  before_stop();
  struct sigaction fallback {
  }, ours{};
  fallback.sa_handler = SIG_DFL;
  posix::sys.sigaction(SIGTSTP, &fallback, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  // Continued.
  posix::sys.sigaction(SIGTSTP, &ours, nullptr);
  errno = saved;
}

// Whether the parent left `signal` ignored (a background job, nohup): then
// it stays ignored.
bool ignored(int signal) {
  struct sigaction old {};
  return posix::sys.sigaction(signal, nullptr, &old) != 0 ||
         old.sa_handler == SIG_IGN;
}

// Installs `handler` for `signal`, restarted so that it cuts no read
// short, unless the parent left the signal ignored.
void install_restarted(int signal, void (*handler)(int)) {
  if (ignored(signal)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  posix::sys.sigaction(signal, &action, nullptr);
}

}  // namespace

namespace posix {

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_break;
  break_signals(action.sa_mask);
  // No SA_RESTART: a wait that a signal can cut short (the prompt's, or a
  // FUSE or network file system's open or read) comes back to look at the
  // break instead of going on waiting.
  action.sa_flags = 0;
  // Marked before it is installed, so that a break at once finds it so.
  for (std::size_t i = 0; i < sizeof BREAKS / sizeof *BREAKS; ++i) {
    handled[i] = !ignored(BREAKS[i]);
    if (handled[i] && posix::sys.sigaction(BREAKS[i], &action, nullptr) != 0)
      handled[i] = false;
  }
  install_restarted(SIGUSR1, on_status);
}

void watch_resizes() { install_restarted(SIGWINCH, on_resize); }

void watch_stops(void (*erase)()) {
  before_stop = erase;
  install_restarted(SIGTSTP, on_stop);
}

bool take_resized() {
  return resized.exchange(0, std::memory_order_relaxed) != 0;
}

void break_signals(sigset_t& set) {
  sigemptyset(&set);
  for (int signal : BREAKS) sigaddset(&set, signal);
}

void raise_signals(ULONG bits) {
  task_signals.fetch_or(bits, std::memory_order_relaxed);
}

void answer_layer_signals() {
  const ULONG taken =
      task_signals.fetch_and(~LAYER_SIGNALS, std::memory_order_relaxed);
  if ((taken & SIGF_STATUS) != 0) events::status_asked();
}

bool break_pending() {
  return (task_signals.load(std::memory_order_relaxed) & SIGBREAKF_CTRL_C) != 0;
}

}  // namespace posix

ULONG SetSignal(ULONG newSignals, ULONG mask) {
  ULONG old = task_signals.load(std::memory_order_relaxed);
  while (!task_signals.compare_exchange_weak(
      old, (old & ~mask) | (newSignals & mask), std::memory_order_relaxed)) {
  }
  // The one test the chunk loop pays for: the rest only when a bit is set.
  if ((old & (SIGBREAKF_CTRL_C | posix::LAYER_SIGNALS)) != 0) {
    if ((old & mask & ~newSignals & SIGBREAKF_CTRL_C) != 0)
      posix::events::broke();
    if ((old & posix::LAYER_SIGNALS) != 0) posix::answer_layer_signals();
  }
  return old & ~posix::LAYER_SIGNALS;
}

}  // namespace platform
