#include "platform/posix_std_streams.hpp"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A non-blocking standard output (left so by whoever started us): wait
      // until it takes more rather than dropping the text.
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&p, 1, 5000) > 0) continue;
      return;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace crform::platform
