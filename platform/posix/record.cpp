// The record of a run for scripts (PELMORA_JSON=FILE), in JSON Lines: an
// object for each name the run reached, written after its line, with the
// figures its line printed, and one for the run's end. Each object is built
// in one buffer and written with one write (one whose name is longer than
// any a file can be opened by, in pieces), after the file's close or at
// the run's end, never during its timed reads.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "line.h"
#include "posix.h"
#include "quote.h"
#include "watch.h"

namespace platform {
namespace posix {

namespace {

// The record's form: raised with each change that a script reading an
// earlier one could misread.
constexpr int VERSION = 1;

int out = -1;            // the record's descriptor; -1: no record
const char* where = "";  // its name

// An object as it is built: room for a name of 4 KiB with each byte
// escaped six times over, its bytes in hex, a reason and the figures.
char object[40 << 10];
std::size_t used = 0;
bool pending = false;  // a file's object waits for the reason at the end

// What standard output was given after the file's last stamp.
char heard[128];
std::size_t heard_length = 0;
long long nanos = -1;  // between the file's stamps; -1: not both taken

int files = 0;  // the files whose lines say "read OK"
QUAD bytes = 0;

// Says why the record goes no further, and closes it.
void give_up(int error) {
  say_failure(where, error, "; the run goes on without a record\n");
  if (out >= 0) sys.close(out);
  out = -1;
  used = 0;
  pending = false;
}

// Writes out what the object holds so far.
void write_object() {
  if (out < 0) return;
  const int error = write_all(out, object, used);
  used = 0;
  if (error != 0) give_up(error);
}

void put(const char* text, std::size_t length) {
  while (length > 0 && out >= 0) {
    if (used == sizeof object) write_object();
    const std::size_t room = sizeof object - used;
    const std::size_t n = length < room ? length : room;
    std::memcpy(object + used, text, n);
    used += n;
    text += n;
    length -= n;
  }
}

void put(const char* text) { put(text, std::strlen(text)); }

void putf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Room for each piece put so: the end's object, some 100 bytes at most.
void putf(const char* format, ...) {
  char text[160];
  std::va_list values;
  va_start(values, format);
  const int n = std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  if (n > 0)
    put(text, static_cast<std::size_t>(n) < sizeof text
                  ? static_cast<std::size_t>(n)
                  : sizeof text - 1);
}

// `text` as a JSON string: quotes and backslashes escaped, and control
// characters (C0, DEL and C1) as \n, \t or \u00XX; each byte that begins
// no UTF-8 character as U+FFFD. Whether there was such a byte.
bool put_string(const char* text) {
  bool replaced = false;
  put("\"");
  for (const char* p = text; *p != '\0';) {
    char32_t point;
    const std::size_t length = quote::character(p, point);
    if (length == 0) {
      put("\xEF\xBF\xBD");
      replaced = true;
      ++p;
      continue;
    }
    if (point == '"') {
      put("\\\"");
    } else if (point == '\\') {
      put("\\\\");
    } else if (point == '\n') {
      put("\\n");
    } else if (point == '\t') {
      put("\\t");
    } else if (point == '\r') {
      put("\\r");
    } else if (quote::control(point)) {
      putf("\\u%04x", static_cast<unsigned>(point));
    } else {
      put(p, length);
    }
    p += length;
  }
  put("\"");
  return replaced;
}

// "name", and where it had bytes that are no UTF-8, "name_hex" with its
// exact bytes.
void put_name(const char* name) {
  put(",\"name\":");
  if (!put_string(name)) return;
  put(",\"name_hex\":\"");
  static const char digits[] = "0123456789abcdef";
  for (const char* p = name; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    const char pair[2] = {digits[byte >> 4], digits[byte & 15]};
    put(pair, 2);
  }
  put("\"");
}

// The figures of a line, as it printed them after its last stamp: " S s M
// mcs SPEED Mb/s", then " - read OK\n" where it was read whole.
struct Figures {
  bool printed = false;
  long long seconds = 0, micros = 0;
  const char* speed = nullptr;  // in `heard`, `speed_length` long
  std::size_t speed_length = 0;
  bool read_ok = false;
};

bool take(const char*& p, const char* word) {
  const std::size_t n = std::strlen(word);
  if (std::strncmp(p, word, n) != 0) return false;
  p += n;
  return true;
}

bool take_integer(const char*& p, long long& value) {
  const bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return false;
  value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  if (negative) value = -value;
  return true;
}

Figures figures_heard() {
  Figures f;
  heard[heard_length] = '\0';
  const char* p = heard;
  if (!take(p, " ") || !take_integer(p, f.seconds) || !take(p, " s ") ||
      !take_integer(p, f.micros) || !take(p, " mcs "))
    return f;
  const char* unit = std::strstr(p, " Mb/s");
  if (unit == nullptr) return f;
  f.printed = true;
  f.speed = p;
  f.speed_length = static_cast<std::size_t>(unit - p);
  p = unit + std::strlen(" Mb/s");
  f.read_ok = std::strcmp(p, " - read OK\n") == 0;
  return f;
}

// The run's flags, which every file's object carries: with a direct read
// there is no cold one.
void put_flags(const Watching& watching) {
  putf(",\"cold\":%s,\"direct\":%s",
       watching.cold && !watching.direct ? "true" : "false",
       watching.direct ? "true" : "false");
}

// The file system's type: the name the page cache's table knows it by,
// else its magic number in hex; and whether it has a server.
void put_file_system(const cache::Where& at) {
  put(",\"fs_type\":");
  if (at.type == 0) {
    put("null,\"served\":null");
    return;
  }
  putf("\"%s\"", at.name);
  putf(",\"served\":%s", at.served_by != nullptr ? "true" : "false");
}

// The object of a name for which nothing was measured, up to its reason.
void put_unmeasured(const char* name, const Watching& watching) {
  putf("{\"version\":%d,\"type\":\"file\"", VERSION);
  put_name(name);
  put(",\"size\":null,\"seconds\":null,\"microseconds\":null,"
      "\"nanoseconds\":null,\"speed\":null,\"bytes_per_second\":null");
  put_flags(watching);
  put(",\"fs_type\":null,\"served\":null,\"cached\":null");
}

// The object's reason, and its end.
void put_reason(const char* reason) {
  put(",\"reason\":");
  if (reason != nullptr)
    put_string(reason);
  else
    put("null");
  put("}\n");
}

}  // namespace

namespace record {

void open(const char* path) {
  where = path;
  if ((out = create_file(path)) < 0) give_up(errno);
}

bool on() { return out >= 0; }

void hear(const char* text, std::size_t length) {
  if (out < 0) return;
  // More than a line's figures ever take is no line's.
  const std::size_t room = sizeof heard - 1 - heard_length;
  const std::size_t n = length < room ? length : room;
  std::memcpy(heard + heard_length, text, n);
  heard_length += n;
}

void timed(long long nanoseconds) { nanos = nanoseconds; }

void closed(const Run& run, const Watching& watching,
            const cache::Cold& cache) {
  if (out >= 0 && run.name != nullptr) {
    // A file whose close the run outlived has no reason to wait for.
    if (pending) put_reason(nullptr);
    pending = false;
    write_object();
    const bool examined = run.phase >= Phase::EXAMINED;
    const Figures f = figures_heard();
    putf("{\"version\":%d,\"type\":\"file\"", VERSION);
    put_name(run.name);
    if (examined)
      putf(",\"size\":%lld", run.size);
    else
      put(",\"size\":null");
    if (f.printed) {
      putf(",\"seconds\":%lld,\"microseconds\":%lld", f.seconds, f.micros);
    } else {
      put(",\"seconds\":null,\"microseconds\":null");
    }
    if (f.printed && nanos >= 0)
      putf(",\"nanoseconds\":%lld", nanos);
    else
      put(",\"nanoseconds\":null");
    put(",\"speed\":");
    if (f.printed) {
      put("\"");
      put(f.speed, f.speed_length);
      put("\"");
    } else {
      put("null");
    }
    // The size over the line's time, where that is not 0.
    const double seconds =
        static_cast<double>(f.seconds) + static_cast<double>(f.micros) / 1e6;
    if (f.printed && seconds > 0)
      putf(",\"bytes_per_second\":%.3f",
           static_cast<double>(run.size) / seconds);
    else
      put(",\"bytes_per_second\":null");
    put_flags(watching);
    put_file_system(cache.where);
    if (cache.known && cache.held.asked > 0)
      putf(",\"cached\":%.6f", static_cast<double>(cache.held.pages) /
                                   static_cast<double>(cache.held.asked));
    else
      put(",\"cached\":null");
    if (f.read_ok) {
      ++files;
      bytes += run.size;
      put_reason(nullptr);
      write_object();
    } else {
      pending = true;
    }
  }
  heard_length = 0;
  nanos = -1;
}

void end(LONG status, const Watching& watching) {
  if (out < 0) return;
  const char* name = nullptr;
  const char* reason = reasons::remembered(name);
  if (pending) {
    put_reason(reason);
  } else if (reason != nullptr && name != nullptr) {
    // A name that failed before it was opened.
    put_unmeasured(name, watching);
    put_reason(reason);
  }
  pending = false;
  putf(
      "{\"version\":%d,\"type\":\"end\",\"status\":%d,\"files\":%d,"
      "\"bytes\":%lld}\n",
      VERSION, static_cast<int>(status), files, bytes);
  write_object();
  // A file system that writes back (NFS, FUSE) may say only now that it
  // could not keep what was written.
  if (out >= 0 && sys.close(out) != 0)
    say_failure(where, errno, "; the record may have lost some of its lines\n");
  out = -1;
}

}  // namespace record
}  // namespace posix
}  // namespace platform
