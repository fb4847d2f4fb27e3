#include "platform/posix_std_streams.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/signals.hpp"

namespace crform::platform {

void reserveStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number: this one, as those below are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

PosixStdStreams::PosixStdStreams()
    : stdinTty_(isatty(STDIN_FILENO) == 1), stdoutTty_(isatty(STDOUT_FILENO) == 1) {}

void PosixStdStreams::writeStdout(std::string_view bytes) {
  // A non-blocking standard output (left so by whoever started us) is waited
  // on until it takes more rather than dropping the text.
  (void)writeAll(STDOUT_FILENO, bytes);
}

}  // namespace crform::platform
