#include "platform/posix_host_files.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/error_numbers.hpp"
#include "platform/signals.hpp"

namespace crform::platform {
namespace {

// Failures of the medium or the device, whatever the operation.
std::optional<ErrorNumber> mediumFailure(int e) {
  switch (e) {
    case EIO:
      return ErrorNumber::deviceIoError;
    case ENOMEDIUM:
      return ErrorNumber::diskNotReady;
    case EMEDIUMTYPE:
      return ErrorNumber::diskMediaError;
    case ETIMEDOUT:
      return ErrorNumber::deviceTimeout;
    case ENOMEM:
      return ErrorNumber::outOfMemory;
    default:
      return std::nullopt;
  }
}

bool isCharacterLike(mode_t mode) {
  return S_ISCHR(mode) || S_ISFIFO(mode);
}

// What opening or creating a file is refused with, beyond the cases that
// only one of the two has.
ErrorNumber openRefusal(int e) {
  switch (e) {
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return ErrorNumber::permissionDenied;
    case ENXIO:
    case ENODEV:
      return ErrorNumber::deviceUnavailable;
    // A read-only file, a directory, too many open files, a loop of links
    // and every other refusal.
    default:
      return ErrorNumber::pathFileAccessError;
  }
}

}  // namespace

ErrorNumber errorNumberFor(HostOperation operation, int e) {
  if (auto medium = mediumFailure(e)) return *medium;
  switch (operation) {
    case HostOperation::openExisting:
      switch (e) {
        case ENOENT:
          return ErrorNumber::fileNotFound;
        case ENOTDIR:
          return ErrorNumber::pathNotFound;
        default:
          return openRefusal(e);
      }
    case HostOperation::create:
      switch (e) {
        case ENOENT:
        case ENOTDIR:
          return ErrorNumber::pathNotFound;
        case EEXIST:
          return ErrorNumber::fileAlreadyExists;
        case ENOSPC:
        case EDQUOT:
          return ErrorNumber::tooManyFiles;
        default:
          return openRefusal(e);
      }
    case HostOperation::read:
      return e == EISDIR ? ErrorNumber::pathFileAccessError : ErrorNumber::deviceIoError;
    case HostOperation::write:
      switch (e) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
          return ErrorNumber::diskFull;
        case EROFS:
        case EAGAIN:
          return ErrorNumber::permissionDenied;
        default:
          return ErrorNumber::deviceIoError;
      }
    case HostOperation::writeDevice:
      switch (e) {
        case ENOSPC:
          return ErrorNumber::diskFull;
        case EAGAIN:
          return ErrorNumber::deviceTimeout;
        default:
          return ErrorNumber::deviceIoError;
      }
    case HostOperation::lock:
      return ErrorNumber::permissionDenied;
    case HostOperation::close:
      switch (e) {
        case ENOSPC:
        case EDQUOT:
          return ErrorNumber::diskFull;
        default:
          return ErrorNumber::deviceIoError;
      }
    case HostOperation::rawTransfer:
    case HostOperation::inspect:
      return ErrorNumber::deviceIoError;
  }
  return ErrorNumber::deviceIoError;
}

PosixHostFiles::PosixHostFiles() : PosixHostFiles(".") {}

PosixHostFiles::PosixHostFiles(const std::string& rootDirectory)
    : root_(::open(rootDirectory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

PosixHostFiles::~PosixHostFiles() {
  for (const auto& [fd, file] : open_) {
    if (file.savedModes) (void)tcsetattr(fd, TCSANOW, &*file.savedModes);
    (void)::close(fd);
  }
  if (root_ >= 0) (void)::close(root_);
}

// Only drive C: exists, and its current directory is its root: the directory
// the program works in.
std::optional<Text> PosixHostFiles::currentDirectory(char drive) const {
  if (drive != 'C' || root_ < 0) return std::nullopt;
  return Text("\\");
}

HostFiles::Opened PosixHostFiles::openAt(const HostName& name, int flags, HostOperation operation) {
  Opened opened;
  if (name.drive != 'C' || root_ < 0) {
    opened.error = ErrorNumber::deviceUnavailable;
    return opened;
  }
  // Opened without blocking, so that a device that waits for a carrier or a
  // partner cannot hang the program here; switched back to blocking below.
  int fd;
  do {
    fd = ::openat(root_, name.path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    opened.error = errorNumberFor(operation, errno);
    return opened;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    opened.error = errorNumberFor(HostOperation::inspect, errno);
    (void)::close(fd);
    return opened;
  }
  // Regular files and stream devices only: a block device or the like is no
  // place for a text file.
  if (!S_ISREG(st.st_mode) && !isCharacterLike(st.st_mode)) {
    opened.error = ErrorNumber::pathFileAccessError;
    (void)::close(fd);
    return opened;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    opened.error = errorNumberFor(HostOperation::inspect, errno);
    (void)::close(fd);
    return opened;
  }
  opened.file = fd;
  opened.characterDevice = isCharacterLike(st.st_mode);
  open_[fd] = OpenFile{opened.characterDevice, std::nullopt};
  return opened;
}

HostFiles::Opened PosixHostFiles::openReadWrite(const HostName& name) {
  return openAt(name, O_RDWR, HostOperation::openExisting);
}

// O_EXCL also refuses a dangling symbolic link, so nothing is created at the
// place a link points to.
HostFiles::Opened PosixHostFiles::create(const HostName& name) {
  return openAt(name, O_RDWR | O_CREAT | O_EXCL, HostOperation::create);
}

// A terminal would turn each line feed into CR LF: its output processing is
// switched off while the channel is open. Other devices pass bytes as they are.
ErrorNumber PosixHostFiles::useRawTransfer(HostFile file) {
  if (::isatty(file) != 1) return ErrorNumber::none;
  termios modes{};
  if (::tcgetattr(file, &modes) != 0) return errorNumberFor(HostOperation::rawTransfer, errno);
  termios raw = modes;
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (::tcsetattr(file, TCSANOW, &raw) != 0)
    return errorNumberFor(HostOperation::rawTransfer, errno);
  open_[file].savedModes = modes;
  return ErrorNumber::none;
}

ErrorNumber PosixHostFiles::size(HostFile file, std::uint64_t& bytes) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return errorNumberFor(HostOperation::inspect, errno);
  bytes = static_cast<std::uint64_t>(st.st_size);
  return ErrorNumber::none;
}

ErrorNumber PosixHostFiles::seek(HostFile file, std::uint64_t position) {
  if (::lseek(file, static_cast<off_t>(position), SEEK_SET) < 0) {
    return errorNumberFor(HostOperation::inspect, errno);
  }
  return ErrorNumber::none;
}

ErrorNumber PosixHostFiles::read(HostFile file, std::size_t count, std::string& into) {
  into.assign(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(file, into.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errorNumberFor(HostOperation::read, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  into.resize(got);
  return ErrorNumber::none;
}

// Every byte is written or the write fails: a short count is followed up,
// and a disk that takes nothing more is full. A device that takes nothing
// fails as a device.
ErrorNumber PosixHostFiles::write(HostFile file, std::string_view bytes) {
  const auto it = open_.find(file);
  const bool device = it != open_.end() && it->second.device;
  const HostOperation operation = device ? HostOperation::writeDevice : HostOperation::write;
  // No waiting: a device that has no room fails as one (EAGAIN).
  const WriteResult result = writeAll(file, bytes, 0);
  if (result.complete) return ErrorNumber::none;
  if (result.error != 0) return errorNumberFor(operation, result.error);
  return device ? ErrorNumber::deviceIoError : ErrorNumber::diskFull;
}

// flock locks belong to the open file, so two runs (or two channels of one
// run) exclude each other, and closing the file lets go. A file system that
// has no locks is written without one.
ErrorNumber PosixHostFiles::lock(HostFile file) {
  const auto deadline = std::chrono::steady_clock::now() + lockWait_;
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) return ErrorNumber::none;
    const int e = errno;
    if (e == EINTR) continue;
    if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL) return ErrorNumber::none;
    if (e != EWOULDBLOCK) return errorNumberFor(HostOperation::lock, e);
    if (std::chrono::steady_clock::now() >= deadline) return ErrorNumber::permissionDenied;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

ErrorNumber PosixHostFiles::close(HostFile file) {
  if (const auto it = open_.find(file); it != open_.end()) {
    if (it->second.savedModes) (void)tcsetattr(file, TCSANOW, &*it->second.savedModes);
    open_.erase(it);
  }
  // The descriptor is gone after close whatever it answers; EINTR is no
  // failure of the file.
  if (::close(file) != 0 && errno != EINTR) return errorNumberFor(HostOperation::close, errno);
  return ErrorNumber::none;
}

}  // namespace crform::platform
