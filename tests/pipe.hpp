#pragma once
// A pipe for tests of the platform's reads, writes and waits: both ends
// closed when it goes, either end closable early, the write end fillable to
// capacity and the read end drainable to the end.

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace crform::testing {

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void put(std::string_view bytes) const { (void)!::write(write, bytes.data(), bytes.size()); }
  void nonBlocking(int fd) const { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
  void blocking(int fd) const { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

  // Fills the pipe to capacity with 'f'; returns how many bytes it took.
  std::size_t fill() const {
    nonBlocking(write);
    const std::string chunk(4096, 'f');
    std::size_t taken = 0;
    for (;;) {
      const ssize_t n = ::write(write, chunk.data(), chunk.size());
      if (n > 0) {
        taken += static_cast<std::size_t>(n);
      } else {
        return taken;
      }
    }
  }

  // Everything left to read once the write end is closed, in pieces of at
  // most piece bytes, pausing between them.
  std::string drain(std::size_t piece = 65536, std::chrono::microseconds pause = {}) const {
    blocking(read);
    std::string got;
    std::string buf(piece, '\0');
    ssize_t n;
    while ((n = ::read(read, buf.data(), buf.size())) > 0) {
      got.append(buf.data(), static_cast<std::size_t>(n));
      std::this_thread::sleep_for(pause);
    }
    return got;
  }
};

}  // namespace crform::testing
