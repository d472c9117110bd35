// The Amiga build's figures, worked out on m68k Linux under qemu: the
// command's own measure() (built with PELMORA_AMIGA, against the Amiga
// side's types) and printf (format.cpp's %f in integers), with the
// conversions of platform/amiga/soft_float.cpp, over a fake of what
// measure() calls. Every case of cases.h goes out as one line, for
// compare.sh to hold against what reference.cpp prints on the host.
//
// Built with -msoft-float, while the C library of m68k Linux passes floats
// in the floating-point unit's registers: no float or double goes to it.
// Text goes out through write(2), and integers are made text here.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "cases.h"
#include "format.h"
#include "pelmora.h"

namespace {

// Standard output, gathered and written in blocks.
char output[1 << 16];
std::size_t used = 0;

void flush() {
  const char* text = output;
  while (used > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, used);
    if (written <= 0) _exit(3);
    text += written;
    used -= static_cast<std::size_t>(written);
  }
}

void put(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (used == sizeof output) flush();
    output[used++] = text[i];
  }
}

void put(const char* text) { put(text, std::strlen(text)); }

void put_decimal(std::uint32_t value) {
  char text[10];
  std::size_t n = sizeof text;
  do {
    text[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  put(text + n, sizeof text - n);
}

void put_hex(std::uint64_t value, int digits) {
  char text[16];
  for (int i = digits - 1; i >= 0; --i) {
    text[i] = "0123456789abcdef"[value & 15];
    value >>= 4;
  }
  put(text, static_cast<std::size_t>(digits));
}

// The file being measured, and the stamps the timer gives for it.
cases::Figures file;
platform::QUAD left = 0;
int stamps = 0;

platform::timerequest timer;
char chunk[1];

template <typename To, typename From>
To bits_as(From from) {
  static_assert(sizeof(To) == sizeof(From), "same size");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace

namespace platform {

void format::write_output(const char* text, std::size_t length) {
  put(text, length);
}

BOOL ExamineFH(BPTR, FileInfoBlock* fib) {
  fib->fib_Size = file.size;
  left = file.size;
  return DOSTRUE;
}

// The rest of the file at once, more than a chunk: the loop counts only
// what comes back, and the figures are what is worked out here.
LONG Read(BPTR, APTR, LONG) {
  const auto delivered = static_cast<LONG>(left);
  left = 0;
  return delivered;
}

// The start stamp, then the stop stamp.
BYTE DoIO(IORequest*) {
  const cases::Stamp& stamp = stamps++ == 0 ? file.start : file.stop;
  pelmora::TimerIO->tr_time.tv_secs = stamp.secs;
  pelmora::TimerIO->tr_time.tv_micro = stamp.micro;
  return 0;
}

ULONG SetSignal(ULONG, ULONG) { return 0; }

}  // namespace platform

namespace pelmora {

APTR array = chunk;
timerequest* TimerIO = &timer;

void bail_out(LONG status, CONST_STRPTR message) {
  put("bail_out: ");
  put(message == nullptr ? "(none)" : message);
  put("\n");
  flush();
  _exit(status == 0 ? 2 : static_cast<int>(status));
}

}  // namespace pelmora

int main() {
  // measure() over each file of the figures: "n:", then its line.
  static platform::FileInfoBlock fib;
  for (std::uint32_t n = 0; n < cases::FIGURES; ++n) {
    file = cases::figures(n);
    stamps = 0;
    put_decimal(n);
    put(":");
    pelmora::measure(1, &fib);
  }
  // The conversions, by the compiler's calls: each value and its result,
  // by their bits.
  for (std::uint32_t n = 0; n < cases::CONVERSIONS; ++n) {
    const cases::Conversions c = cases::conversions(n);
    const volatile std::int32_t long_value = c.long_value;
    const volatile std::int64_t quad_value = c.quad_value;
    const volatile float single = bits_as<float>(c.float_bits);
    const auto from_long = static_cast<float>(long_value);
    const auto from_quad = static_cast<float>(quad_value);
    const auto from_single = static_cast<double>(single);
    put("c");
    put_decimal(n);
    put(": ");
    put_hex(static_cast<std::uint32_t>(c.long_value), 8);
    put(" ");
    put_hex(static_cast<std::uint64_t>(c.quad_value), 16);
    put(" ");
    put_hex(c.float_bits, 8);
    put(" ");
    put_hex(bits_as<std::uint32_t>(from_long), 8);
    put(" ");
    put_hex(bits_as<std::uint32_t>(from_quad), 8);
    put(" ");
    put_hex(bits_as<std::uint64_t>(from_single), 16);
    put("\n");
  }
  // printf's %f of doubles by their bits.
  for (std::uint32_t n = 0; n < cases::DOUBLES; ++n) {
    const std::uint64_t bits = cases::double_case(n);
    put("f");
    put_decimal(n);
    put(": ");
    put_hex(bits, 16);
    platform::printf(" %f\n", bits_as<double>(bits));
  }
  put("end\n");
  flush();
  return 0;
}
