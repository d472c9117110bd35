// elf2hunk IN.elf OUT: the Amiga program's load file, made from the static
// m68k executable the Amiga link produces. On failure it says why on
// standard error, as "elf2hunk: FILE: REASON", leaves no output file that
// it began, and exits 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hunk.h"

namespace {

int failure(const char* file, const std::string& why) {
  std::fprintf(stderr, "elf2hunk: %s: %s\n", file, why.c_str());
  return 1;
}

bool read_file(const char* path, std::vector<unsigned char>& bytes,
               std::string& error) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    error = std::string("can't open: ") + std::strerror(errno);
    return false;
  }
  unsigned char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  const bool bad = std::ferror(in) != 0;
  const int why = errno;
  std::fclose(in);
  if (bad) error = std::string("can't read: ") + std::strerror(why);
  return !bad;
}

bool write_file(const char* path, const std::vector<unsigned char>& bytes,
                std::string& error) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    error = std::string("can't create: ") + std::strerror(errno);
    return false;
  }
  bool good = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  int why = errno;
  if (std::fclose(out) != 0 && good) {
    good = false;
    why = errno;
  }
  if (!good) {
    error = std::string("can't write: ") + std::strerror(why);
    std::remove(path);
  }
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: elf2hunk IN.elf OUT\n");
    return 1;
  }
  const char* in = argv[1];
  const char* out = argv[2];
  std::vector<unsigned char> elf;
  std::vector<unsigned char> load_file;
  std::string error;
  if (!read_file(in, elf, error)) return failure(in, error);
  if (!hunk::convert(elf, load_file, error)) return failure(in, error);
  if (!write_file(out, load_file, error)) return failure(out, error);
  return 0;
}
