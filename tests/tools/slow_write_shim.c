/* A slow disk, for tests that stop the program at random moments while it
 * writes its record file. Loaded into the program with LD_PRELOAD: each
 * write(2) to a regular file waits CRFORM_SLOW_WRITE_US microseconds
 * (default 4000) before it is made; writes to anything else (the screen, a
 * pipe) go at once. A write that is made is made whole, as the kernel makes
 * a write to a local disk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static long slowMicroseconds(void) {
  static long us = -1;
  if (us < 0) {
    const char* text = getenv("CRFORM_SLOW_WRITE_US");
    us = text != NULL ? strtol(text, NULL, 10) : 4000;
    if (us < 0) us = 0;
  }
  return us;
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static ssize_t (*realWrite)(int, const void*, size_t);
  if (realWrite == NULL) {
    /* The form POSIX gives for taking a function from dlsym. */
    *(void**)&realWrite = dlsym(RTLD_NEXT, "write");
    if (realWrite == NULL) {
      errno = ENOSYS;
      return -1;
    }
  }
  const int saved = errno;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const long us = slowMicroseconds();
    struct timespec wait = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
  errno = saved;
  return realWrite(fd, bytes, count);
}
