#include "platform/files/posix_std_streams.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/signals/waits.hpp"

namespace crform::platform {

void reserveStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number: this one, as those below are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

bool standardOutputIsPipe() {
  struct stat st {};
  return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
}

namespace {

// The pipe or FIFO on standard output opened once more, non-blocking: a new
// open file of our own, so the writer that shares the old one (the shell)
// keeps its blocking mode. -1 when it is no pipe or cannot be opened.
int openOwnPipe() {
  if (!standardOutputIsPipe()) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(STDOUT_FILENO);
  return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

PosixStdStreams::PosixStdStreams()
    : stdinTty_(isatty(STDIN_FILENO) == 1),
      stdoutTty_(isatty(STDOUT_FILENO) == 1),
      ownOut_(openOwnPipe()) {}

PosixStdStreams::~PosixStdStreams() {
  flushStdout();
  if (ownOut_ >= 0) ::close(ownOut_);
}

void PosixStdStreams::writeStdout(std::string_view bytes) {
  held_.append(bytes);
  if (held_.size() >= kStdoutBlock) flushStdout();
}

void PosixStdStreams::flushStdout() {
  if (held_.empty()) return;
  // A reader that is slow is waited for as long as it takes; only a stop
  // request gives the text up. Through a non-blocking pipe of our own that
  // wait is a poll() which the request ends at once.
  (void)writeAll(ownOut_ >= 0 ? ownOut_ : STDOUT_FILENO, held_, kNoStallLimit);
  held_.clear();
}

}  // namespace crform::platform
