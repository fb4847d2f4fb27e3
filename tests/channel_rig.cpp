/*
 * Runs a test step in a forked child, so that a lasting change such as giving up root ends with
 * it, and returns its result through the exit status.
 */
#include "tests/channel_rig.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace crform::testing {

int inChildProcess(const std::function<void()>& prepare, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    int result = -1;
    try {
      prepare();
      result = body();
    } catch (...) {
      result = -1;
    }
    ::_exit(result < 0 ? 255 : result);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // 255 is kept for failure, so body can report 0 to 254.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

void becomeOrdinaryUser() {
  if (::geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  // The user id goes last: without root the groups could no longer be changed.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    ::_exit(254);
  }
}

}  // namespace crform::testing
