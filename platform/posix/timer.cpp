// The timer device: its one command reads the monotonic clock.
#include <cstring>

#include "events.h"
#include "posix.h"

namespace platform {

struct Device {
  const char* name;
};

namespace {

Device timer_device{"timer.device"};

}  // namespace

BYTE OpenDevice(CONST_STRPTR name, ULONG unit, IORequest* request, ULONG) {
  if (request == nullptr) return IOERR_OPENFAIL;
  // Cleared before the checks, so that after a refused open DoIO finds no device here and answers
  // IOERR_NOCMD.
  request->io_Device = nullptr;
  // The stated length matters because DoIO casts the request to a timerequest and fills its
  // tr_time, which would run past the end of a bare IORequest.
  if (name == nullptr || std::strcmp(name, timer_device.name) != 0 ||
      unit > UNIT_VBLANK ||
      request->io_Message.mn_Length < sizeof(timerequest)) {
    request->io_Error = IOERR_OPENFAIL;
    return IOERR_OPENFAIL;
  }
  request->io_Device = &timer_device;
  request->io_Error = 0;
  return 0;
}

void CloseDevice(IORequest* request) {
  if (request != nullptr) request->io_Device = nullptr;
}

BYTE DoIO(IORequest* request) {
  if (request->io_Device != &timer_device ||
      request->io_Command != TR_GETSYSTIME) {
    request->io_Error = IOERR_NOCMD;
    return IOERR_NOCMD;
  }
  // Comes ahead of the clock, so that showing output and asking the page cache stay out of the
  // file's time.
  posix::events::before_stamp();
  // Monotonic, so setting the clock during a read can't bend the result.
  struct timespec now;
  if (posix::sys.clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    posix::events::failed(nullptr, "the clock: %s", std::strerror(errno));
    request->io_Error = IOERR_NOCMD;
    return IOERR_NOCMD;
  }
  posix::events::after_stamp(now);
  auto* timer = reinterpret_cast<timerequest*>(request);
  timer->tr_time.tv_secs = static_cast<ULONG>(now.tv_sec);
  // Cut, not rounded, as the trace cuts its times: 1999 ns gives 1 microsecond.
  timer->tr_time.tv_micro = static_cast<ULONG>(now.tv_nsec / 1000);
  request->io_Error = 0;
  return 0;
}

}  // namespace platform
