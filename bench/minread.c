/* The least a whole-file read can do, as the yardstick for the command: for
 * each name, open it, read it in 64 KiB requests into one buffer with a
 * CLOCK_MONOTONIC stamp around the reads, and print the bytes and seconds. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#define CHUNK (64 << 10)

static char buffer[CHUNK];

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      perror(argv[i]);
      return 20;
    }
    long long bytes = 0;
    ssize_t n;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while ((n = read(fd, buffer, CHUNK)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        perror(argv[i]);
        return 20;
      }
      bytes += n;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    close(fd);
    double seconds = (double)(end.tv_sec - start.tv_sec) +
                     (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    printf("%s %lld %.9f\n", argv[i], bytes, seconds);
  }
  return 0;
}
