#include "platform/posix_std_streams.hpp"

#include <unistd.h>
#include <cerrno>

namespace crform::platform {

PosixStdStreams::PosixStdStreams()
    : stdinTty_(isatty(STDIN_FILENO) == 1), stdoutTty_(isatty(STDOUT_FILENO) == 1) {}

void PosixStdStreams::writeStdout(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace crform::platform
