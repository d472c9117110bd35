/* A read-only FUSE file system whose files misbehave on purpose, for the
 * tests that need reads to fail the way real devices and shared files do.
 *
 * Any name of the form SIZE.BEHAVIOUR exists; the file reports SIZE bytes
 * and BEHAVIOUR says what its reads do:
 *   plain            deliver exactly SIZE bytes
 *   eio-after-N      deliver N chunks of 64 KiB, then fail with EIO
 *   shrinks-to-M     deliver M bytes (fewer than SIZE), then end
 *   grows-to-M       deliver M bytes (more than SIZE), then end
 *   eintr            fail every other read with EINTR, as a read cut short
 *                    by a signal does; the retry delivers
 *   short-reads-N    deliver SIZE bytes, but at most N in one read, as
 *                    network file systems may
 *   slow-Nms         deliver like plain, N milliseconds late per read
 *   gated-Nms        deliver like plain, N milliseconds late per read while
 *                    the gate, the file at --gate=PATH, exists, and at once
 *                    when it does not: a test keeps the reads slow for as
 *                    long as it acts, and then lets them end
 *   yielding-Nms     deliver like plain, N milliseconds late per read, and
 *                    give a read up with EINTR when its reader is
 *                    interrupted meanwhile, as FUSE and network file
 *                    systems may
 *   eintr-forever    fail every read with EINTR, as a file system whose
 *                    reads keep being cut short does
 *   eintr-on-open    fail every open with EINTR, for ever
 *   eintr-on-stat    fail every look at the file (its lookup, its stat)
 *                    with EINTR, for ever
 *   eagain-unless-blocking
 *                    fail a read with EAGAIN while the reader's file is
 *                    non-blocking (O_NONBLOCK), as a read that would wait
 *                    does; deliver like plain once it blocks
 *   eio-on-close     a file that can be written as well (what is written
 *                    is dropped), whose every close fails with EIO, as
 *                    one on a file system that writes back at the close
 *                    and could not
 *   einval-on-direct-open
 *                    refuse an open with O_DIRECT with EINVAL, as a file
 *                    system that can't read around the page cache does;
 *                    deliver like plain otherwise
 *   einval-on-direct-read
 *                    open with O_DIRECT, but refuse each read of a file so
 *                    opened with EINVAL; deliver like plain otherwise
 *
 * Every file is opened with direct_io, so each read(2) of the reader reaches
 * this process as one read, with the reader's own offset and size, and none
 * is answered from the page cache. With --log=PATH each read is appended to
 * PATH as "NAME OFFSET SIZE", and each open, whether it succeeds or not, as
 * "NAME open"; each look at an eintr-on-stat file as "NAME stat".
 *
 * Run as: faultfs MOUNTPOINT -f [-o auto_unmount] [--log=PATH] [--gate=PATH]
 */
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum kind {
  PLAIN,
  EIO_AFTER,
  SHRINKS_TO,
  GROWS_TO,
  EINTR_EVERY_OTHER,
  SHORT_READS,
  SLOW,
  GATED,
  YIELDING,
  EINTR_FOREVER,
  EINTR_ON_OPEN,
  EINTR_ON_STAT,
  EAGAIN_UNLESS_BLOCKING,
  EIO_ON_CLOSE,
  EINVAL_ON_DIRECT_OPEN,
  EINVAL_ON_DIRECT_READ
};

struct behaviour {
  enum kind kind;
  long long size;  /* what stat reports */
  long long param; /* N or M of the name */
};

static const long long chunk = 64 << 10;
static int log_fd = -1;
static const char* gate = NULL; /* the gated files' gate, a host path */

/* A decimal number at *text, advancing past it; -1 when there is none. */
static long long number(const char** text) {
  const char* start = *text;
  long long value = 0;
  while (**text >= '0' && **text <= '9') {
    if (value > (0x7fffffffffffffffLL - 9) / 10) return -1;
    value = value * 10 + (**text - '0');
    ++*text;
  }
  return *text == start ? -1 : value;
}

/* Whether `text` is `prefix` followed by a number and then `suffix`. */
static int parameter(const char* text, const char* prefix, const char* suffix,
                     long long* value) {
  size_t length = strlen(prefix);
  if (strncmp(text, prefix, length) != 0) return 0;
  text += length;
  *value = number(&text);
  return *value >= 0 && strcmp(text, suffix) == 0;
}

/* The behaviour that `path` names; 0 when it names no file. */
static int parse(const char* path, struct behaviour* b) {
  const char* p = path;
  if (*p++ != '/') return 0;
  b->size = number(&p);
  if (b->size < 0 || *p++ != '.') return 0;
  b->param = 0;
  /* The kinds named by a word alone. */
  static const struct {
    const char* name;
    enum kind kind;
  } words[] = {
      {"plain", PLAIN},
      {"eintr", EINTR_EVERY_OTHER},
      {"eintr-forever", EINTR_FOREVER},
      {"eintr-on-open", EINTR_ON_OPEN},
      {"eintr-on-stat", EINTR_ON_STAT},
      {"eagain-unless-blocking", EAGAIN_UNLESS_BLOCKING},
      {"eio-on-close", EIO_ON_CLOSE},
      {"einval-on-direct-open", EINVAL_ON_DIRECT_OPEN},
      {"einval-on-direct-read", EINVAL_ON_DIRECT_READ},
  };
  for (size_t i = 0; i < sizeof words / sizeof *words; ++i) {
    if (strcmp(p, words[i].name) == 0) {
      b->kind = words[i].kind;
      return 1;
    }
  }
  if (parameter(p, "eio-after-", "", &b->param))
    b->kind = EIO_AFTER;
  else if (parameter(p, "shrinks-to-", "", &b->param) && b->param < b->size)
    b->kind = SHRINKS_TO;
  else if (parameter(p, "grows-to-", "", &b->param) && b->param > b->size)
    b->kind = GROWS_TO;
  else if (parameter(p, "short-reads-", "", &b->param) && b->param > 0)
    b->kind = SHORT_READS;
  else if (parameter(p, "slow-", "ms", &b->param))
    b->kind = SLOW;
  else if (parameter(p, "gated-", "ms", &b->param))
    b->kind = GATED;
  else if (parameter(p, "yielding-", "ms", &b->param))
    b->kind = YIELDING;
  else
    return 0;
  return 1;
}

/* Appends "NAME WHAT" to the log. */
static void log_line(const char* path, const char* what) {
  if (log_fd < 0) return;
  char line[512];
  int n = snprintf(line, sizeof line, "%s %s\n", path + 1, what);
  /* One write per line, appended: lines of calls served at once don't mix. */
  if (n > 0 && (size_t)n < sizeof line && write(log_fd, line, (size_t)n) < 0)
    perror("faultfs: log");
}

static void log_read(const char* path, off_t offset, size_t size) {
  char what[64];
  snprintf(what, sizeof what, "%lld %zu", (long long)offset, size);
  log_line(path, what);
}

/* Whether the gate exists; without --gate there is none. */
static int gate_stands(void) {
  struct stat st;
  return gate != NULL && stat(gate, &st) == 0;
}

static int fs_getattr(const char* path, struct stat* st,
                      struct fuse_file_info* fi) {
  (void)fi;
  struct behaviour b;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (!parse(path, &b)) return -ENOENT;
  if (b.kind == EINTR_ON_STAT) {
    log_line(path, "stat");
    return -EINTR;
  }
  st->st_mode = S_IFREG | (b.kind == EIO_ON_CLOSE ? 0644 : 0444);
  st->st_nlink = 1;
  st->st_size = (off_t)b.size;
  return 0;
}

static int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill,
                      off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  /* The files are made by their names; there is no list of them. */
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", NULL, 0, 0);
  fill(buffer, "..", NULL, 0, 0);
  return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
  struct behaviour b;
  if (!parse(path, &b)) return -ENOENT;
  log_line(path, "open");
  if ((fi->flags & O_ACCMODE) != O_RDONLY && b.kind != EIO_ON_CLOSE)
    return -EROFS;
  if (b.kind == EINTR_ON_OPEN) return -EINTR;
  if (b.kind == EINVAL_ON_DIRECT_OPEN && (fi->flags & O_DIRECT)) return -EINVAL;
  /* The count of this open file's reads lives here: what a read does to fi
   * itself is not kept for the next one. */
  long long* reads = calloc(1, sizeof *reads);
  if (reads == NULL) return -ENOMEM;
  fi->fh = (uint64_t)(uintptr_t)reads;
  fi->direct_io = 1;
  return 0;
}

/* Emptied by an open with O_TRUNC; its size stays what its name says. */
static int fs_truncate(const char* path, off_t size,
                       struct fuse_file_info* fi) {
  (void)size;
  (void)fi;
  struct behaviour b;
  if (!parse(path, &b)) return -ENOENT;
  return b.kind == EIO_ON_CLOSE ? 0 : -EROFS;
}

static int fs_write(const char* path, const char* buffer, size_t size,
                    off_t offset, struct fuse_file_info* fi) {
  (void)buffer;
  (void)offset;
  (void)fi;
  struct behaviour b;
  if (!parse(path, &b)) return -ENOENT;
  return b.kind == EIO_ON_CLOSE ? (int)size : -EROFS;
}

/* Each close(2) of the file comes here. */
static int fs_flush(const char* path, struct fuse_file_info* fi) {
  (void)fi;
  struct behaviour b;
  if (!parse(path, &b)) return -ENOENT;
  return b.kind == EIO_ON_CLOSE ? -EIO : 0;
}

static int fs_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  free((void*)(uintptr_t)fi->fh);
  return 0;
}

static int fs_read(const char* path, char* buffer, size_t size, off_t offset,
                   struct fuse_file_info* fi) {
  struct behaviour b;
  if (!parse(path, &b)) return -ENOENT;
  log_read(path, offset, size);
  long long reads = ++*(long long*)(uintptr_t)fi->fh;

  long long end = b.size; /* where the delivered bytes end */
  switch (b.kind) {
    case EIO_AFTER:
      if (offset >= b.param * chunk) return -EIO;
      break;
    case SHRINKS_TO:
    case GROWS_TO:
      end = b.param;
      break;
    case EINTR_EVERY_OTHER:
      if (reads % 2 == 1) return -EINTR;
      break;
    case EINTR_FOREVER:
      return -EINTR;
    case EAGAIN_UNLESS_BLOCKING:
      /* The kernel passes the file's flags as they are at this read. */
      if (fi->flags & O_NONBLOCK) return -EAGAIN;
      break;
    case EINVAL_ON_DIRECT_READ:
      if (fi->flags & O_DIRECT) return -EINVAL;
      break;
    case SHORT_READS:
      if ((long long)size > b.param) size = (size_t)b.param;
      break;
    case SLOW: {
      struct timespec delay = {(time_t)(b.param / 1000),
                               (long)(b.param % 1000) * 1000000L};
      while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
      }
      break;
    }
    case GATED:
      /* Looked at every 10 ms, so that a read ends soon after the gate
       * goes. */
      for (long long waited = 0; waited < b.param && gate_stands();
           waited += 10) {
        struct timespec step = {0, 10 * 1000000L};
        nanosleep(&step, NULL);
      }
      break;
    case YIELDING:
      /* The kernel tells of a signal to the reader as an interrupt of the
       * request, which libfuse marks on it. */
      for (long long waited = 0; waited < b.param; waited += 10) {
        struct timespec step = {0, 10 * 1000000L};
        nanosleep(&step, NULL);
        if (fuse_interrupted()) {
          log_line(path, "interrupted");
          return -EINTR;
        }
      }
      break;
    case PLAIN:
    case EINTR_ON_OPEN:
    case EINTR_ON_STAT:
    case EIO_ON_CLOSE:
    case EINVAL_ON_DIRECT_OPEN:
      break;
  }
  if (offset >= end) return 0;
  long long count = end - offset;
  if (count > (long long)size) count = (long long)size;
  memset(buffer, 'x', (size_t)count);
  return (int)count;
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .truncate = fs_truncate,
    .flush = fs_flush,
    .release = fs_release,
    .readdir = fs_readdir,
};

struct options {
  const char* log;
  const char* gate;
};

static const struct fuse_opt option_table[] = {
    {"--log=%s", offsetof(struct options, log), 1},
    {"--gate=%s", offsetof(struct options, gate), 1},
    FUSE_OPT_END,
};

int main(int argc, char** argv) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  struct options options = {NULL, NULL};
  if (fuse_opt_parse(&args, &options, option_table, NULL) != 0) return 1;
  gate = options.gate;
  if (options.log != NULL) {
    log_fd = open(options.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) {
      perror(options.log);
      return 1;
    }
  }
  int status = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  return status;
}
