/* The program's sends, one record each, for tests that look at how its
 * output is cut into writes on a socket. Loaded into the program with
 * LD_PRELOAD: each send(2) is appended to the file named by CRFORM_SEND_LOG
 * as it is asked for, before it is made: its length in decimal, a newline,
 * then its bytes. Nothing else changes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

static int logFd(void) {
  static int fd = -2;
  if (fd == -2) {
    const char* path = getenv("CRFORM_SEND_LOG");
    fd = path != NULL ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }
  return fd;
}

static void put(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n <= 0) return;
    bytes += n;
    count -= (size_t)n;
  }
}

ssize_t send(int fd, const void* bytes, size_t count, int flags) {
  static ssize_t (*realSend)(int, const void*, size_t, int);
  if (realSend == NULL) {
    /* The form POSIX gives for taking a function from dlsym. */
    *(void**)&realSend = dlsym(RTLD_NEXT, "send");
    if (realSend == NULL) {
      errno = ENOSYS;
      return -1;
    }
  }
  /* Logged before it is made: once the far side has the bytes, the log has
   * their record. */
  const int saved = errno;
  const int log = logFd();
  if (log >= 0) {
    char length[32];
    const int n = snprintf(length, sizeof length, "%zu\n", count);
    put(log, length, (size_t)n);
    put(log, (const char*)bytes, count);
  }
  errno = saved;
  return realSend(fd, bytes, count, flags);
}
