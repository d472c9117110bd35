// The one writer of what the command says to a person on standard error:
// the reasons, the status, the notes and the progress. Text is built in one
// kind of buffer, names in it quoted where they are not plain text, its
// columns measured by the C library, and it is written whole.
#ifndef PELMORA_PLATFORM_POSIX_LINE_H
#define PELMORA_PLATFORM_POSIX_LINE_H

#include <cstdarg>
#include <cstddef>

namespace platform {
namespace posix {

// Text built in place: pieces, values as printf writes them, and names.
// Text for a descriptor (standard error, the trace) is written out to it
// whenever its room is full, so that no name is ever cut short; other text
// is cut at its room, at a character's start, and `cut` says so.
class Text {
 public:
  explicit Text(int out = -1) : out_(out) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  Text& add(const char* piece, std::size_t length);
  Text& add(const char* piece);
  Text& addf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Text& vaddf(const char* format, std::va_list values);
  // `name` as it is where it is plain text, else in the shell's $'...'
  // form, so that it can be pasted back and never carries a control
  // sequence to a terminal. The first name added is one word when the
  // text is wrapped, blanks and all.
  Text& name(const char* name);
  // "pelmora: NAME: ", or "pelmora: " for no name.
  Text& about(const char* name);
  // A count of bytes in binary units, with one decimal: "512 B", "3.4 GiB";
  // to some three figures where `short_form`, none from 100 on: "120 MiB".
  Text& binary(double bytes, bool short_form = false);

  // What it holds so far, ended by a NUL.
  const char* text() const { return text_; }
  std::size_t length() const { return length_; }
  bool cut() const { return cut_; }
  void clear();
  // The text so far written out to its descriptor: 0, or the errno of the
  // first write of this text that failed.
  int flush();

 private:
  friend void say_wrapped(const Text& text);

  char text_[4 << 10];
  std::size_t length_ = 0;
  bool cut_ = false;
  int out_;
  int error_ = 0;
  std::size_t name_at_ = 0, name_length_ = 0;  // the first name's bytes
};

// Learns the terminal's locale, by which characters are measured; only
// when standard error is a terminal.
void measure_by_locale();

// The columns the character at `text` takes on the terminal, by the
// locale (mbrtowc, wcwidth), with its length in `bytes` (at least 1): -1
// for a control character or one the locale can't measure.
int columns_of(const char* text, std::size_t length, std::size_t& bytes);

// How many of `length` bytes fit in `limit` columns, cut at a character's
// start, and the columns they take in `taken`; a character that can't be
// measured counts as two, the most any takes.
std::size_t fitting(const char* text, std::size_t length, int limit,
                    int* taken = nullptr);
// The columns `length` bytes take, measured so.
int columns(const char* text, std::size_t length);

// The width of standard error's terminal in columns; 80 where it can't be
// asked or says 0.
int terminal_columns();

// Whether the terminal is the command's to draw on: it is its foreground
// job, and the terminal its controlling one (else this can't be asked).
bool foreground();

// Writes `text` whole on standard error: one write where it fits.
void say(const Text& text);

// Says "pelmora: NAME: " with the system's words for `error`, and what
// follows them, `meaning`, which ends with a line end.
void say_failure(const char* name, int error, const char* meaning);

// Says `text`, which ends with a line end, broken at blanks into rows of at
// most the terminal's width less one, and 80 columns; the blanks of its
// name are no place to break, and a word wider than a row, as a long name
// can be, is broken at each row's end. Text that was cut is said as it is.
void say_wrapped(const Text& text);

}  // namespace posix
}  // namespace platform

#endif  // PELMORA_PLATFORM_POSIX_LINE_H
