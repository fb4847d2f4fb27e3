#include "platform/door/drop_file_read.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/door/quoted.hpp"

namespace crform::platform::door {
namespace {

struct DropFileBytes {
  std::optional<std::string> bytes;
  std::string error;
};

DropFileBytes readBytes(const std::string& path) {
  const std::string named = "the drop file " + quotedForMessage(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {std::nullopt, "cannot open " + named + ": " + std::strerror(errno)};
  DropFileBytes result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = "cannot read " + named + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    result.error = named + " is not a regular file";
  } else {
    std::string bytes;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.error = "cannot read " + named + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) {
        result.bytes = std::move(bytes);
        break;
      }
      bytes.append(buf, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxDropFileBytes) {
        result.error = named + " is larger than " + std::to_string(kMaxDropFileBytes) + " bytes";
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

Parsed<DropFile> readDropFile(const std::string& path) {
  DropFileBytes file = readBytes(path);
  if (!file.bytes) return Parsed<DropFile>::failure(std::move(file.error));
  return parseDropFile(*file.bytes, path);
}

}  // namespace crform::platform::door
