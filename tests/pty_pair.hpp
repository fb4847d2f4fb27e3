#pragma once
// A pseudo-terminal pair for tests: the program's side (the slave, a real
// terminal device with its line discipline) and the terminal emulator's side
// (the master).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace crform::testing {

struct PtyPair {
  int master = -1;
  int slave = -1;

  PtyPair() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave");
  }
  ~PtyPair() {
    closeMaster();
    if (slave >= 0) ::close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  void closeMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }

  // What a user types.
  void type(std::string_view bytes) const { (void)!::write(master, bytes.data(), bytes.size()); }

  // Waits until the program's side has input to read (the pty passes bytes
  // on asynchronously).
  bool slaveReadable(int timeoutMs = 5000) const {
    pollfd p{slave, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
  }

  // Everything the program wrote so far (reads until 100 ms pass quietly).
  std::string output() const {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) break;
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

// A terminal's settings as tcgetattr reads them.
inline termios settingsOf(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  return t;
}

// The same modes and control characters.
inline bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

}  // namespace crform::testing
