/* The least a whole-file read can do, as the yardstick for the command: for
 * each name, open it, read it in 64 KiB requests into one buffer with a
 * CLOCK_MONOTONIC stamp around the reads, and print the bytes and seconds.
 *
 * With -s first, the safe loop: each name is looked at before it is opened,
 * and the open descriptor again, so that nothing but a regular file or a
 * block device is ever opened and a name replaced in between is caught;
 * that is stat, open, fstat, the reads, close, by the names as given. A
 * regular file is read up to the size fstat gave, so the last read that
 * would return 0 is not made. The command makes those same calls, which
 * makes this the floor its safety sets: what it costs beyond this loop is
 * its own.
 *
 * With -d first, the plain loop opens each name with O_DIRECT, around the
 * page cache, as PELMORA_DIRECT does: the buffer is aligned to 64 KiB,
 * as a device whose logical block is larger than a page needs. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define CHUNK (64 << 10)

static char buffer[CHUNK] __attribute__((aligned(CHUNK)));

static int measurable(const struct stat* info) {
  return S_ISREG(info->st_mode) || S_ISBLK(info->st_mode);
}

static int refuse(const char* name) {
  fprintf(stderr, "%s: not a regular file or block device\n", name);
  return 20;
}

int main(int argc, char** argv) {
  int safe = argc > 1 && strcmp(argv[1], "-s") == 0;
  int direct = !safe && argc > 1 && strcmp(argv[1], "-d") == 0;
  for (int i = 1 + safe + direct; i < argc; ++i) {
    struct stat info;
    if (safe) {
      if (stat(argv[i], &info) != 0) {
        perror(argv[i]);
        return 20;
      }
      if (!measurable(&info)) return refuse(argv[i]);
    }
    /* Non-blocking, as the command opens, so that nothing makes it wait. */
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC |
                               (safe ? O_NONBLOCK | O_NOCTTY : 0) |
                               (direct ? O_DIRECT : 0));
    if (fd < 0) {
      perror(argv[i]);
      return 20;
    }
    long long left = LLONG_MAX;
    if (safe) {
      if (fstat(fd, &info) != 0 || !measurable(&info)) return refuse(argv[i]);
      if (S_ISREG(info.st_mode)) left = info.st_size;
    }
    long long bytes = 0;
    ssize_t n;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (left > 0 && (n = read(fd, buffer, CHUNK)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        perror(argv[i]);
        return 20;
      }
      bytes += n;
      left -= n;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    close(fd);
    double seconds = (double)(end.tv_sec - start.tv_sec) +
                     (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    printf("%s %lld %.9f\n", argv[i], bytes, seconds);
  }
  return 0;
}
