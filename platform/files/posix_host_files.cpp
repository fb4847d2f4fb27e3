#include "platform/files/posix_host_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/error_numbers.hpp"
#include "platform/files/confined_open.hpp"
#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"

namespace crform::platform {
namespace {

// Failures of the medium or the device, whatever the operation.
std::optional<ErrorNumber> mediumFailure(int e) {
  switch (e) {
    case EIO: return ErrorNumber::deviceIoError;
    case ENOMEDIUM: return ErrorNumber::diskNotReady;
    case EMEDIUMTYPE: return ErrorNumber::diskMediaError;
    case ETIMEDOUT: return ErrorNumber::deviceTimeout;
    case ENOMEM: return ErrorNumber::outOfMemory;
    default: return std::nullopt;
  }
}

bool isCharacterLike(mode_t mode) {
  return S_ISCHR(mode) || S_ISFIFO(mode);
}

// A file with another name somewhere else may be a file outside the tree:
// writing to it would write there.
bool hasOtherNames(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink > 1;
}

// A stop request (a signal) or what the caller's stop check says (a hang-up).
bool stopNow(const HostFiles::StopCheck& stopAsked) {
  return signals::stopRequested() || (stopAsked && stopAsked());
}

// What opening or creating a file is refused with, beyond the cases that
// only one of the two has.
ErrorNumber openRefusal(int e) {
  switch (e) {
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return ErrorNumber::permissionDenied;
    case ENXIO:
    case ENODEV: return ErrorNumber::deviceUnavailable;
    // A read-only file, a directory, too many open files, a loop of links,
    // a link that leads out of the tree (EXDEV) and every other refusal.
    default: return ErrorNumber::pathFileAccessError;
  }
}

}  // namespace

ErrorNumber errorNumberFor(HostOperation operation, int e) {
  if (auto medium = mediumFailure(e)) return *medium;
  switch (operation) {
    case HostOperation::openExisting:
      switch (e) {
        case ENOENT: return ErrorNumber::fileNotFound;
        case ENOTDIR: return ErrorNumber::pathNotFound;
        default: return openRefusal(e);
      }
    case HostOperation::create:
      switch (e) {
        case ENOENT:
        case ENOTDIR: return ErrorNumber::pathNotFound;
        case EEXIST: return ErrorNumber::fileAlreadyExists;
        case ENOSPC:
        case EDQUOT: return ErrorNumber::tooManyFiles;
        default: return openRefusal(e);
      }
    case HostOperation::read:
      return e == EISDIR ? ErrorNumber::pathFileAccessError : ErrorNumber::deviceIoError;
    case HostOperation::write:
      switch (e) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ErrorNumber::diskFull;
        // EPERM: the file was made immutable or append-only (chattr) while
        // it was open; its bytes may no longer be changed.
        case EPERM:
        case EROFS:
        case EAGAIN: return ErrorNumber::permissionDenied;
        default: return ErrorNumber::deviceIoError;
      }
    case HostOperation::writeDevice:
      switch (e) {
        case ENOSPC: return ErrorNumber::diskFull;
        case EAGAIN: return ErrorNumber::deviceTimeout;
        default: return ErrorNumber::deviceIoError;
      }
    case HostOperation::lock: return ErrorNumber::permissionDenied;
    case HostOperation::sync:
    case HostOperation::close:
      switch (e) {
        case ENOSPC:
        case EDQUOT: return ErrorNumber::diskFull;
        default: return ErrorNumber::deviceIoError;
      }
    case HostOperation::rawTransfer:
    case HostOperation::inspect: return ErrorNumber::deviceIoError;
  }
  return ErrorNumber::deviceIoError;
}

PosixHostFiles::PosixHostFiles() : PosixHostFiles(".") {}

PosixHostFiles::PosixHostFiles(const std::string& rootDirectory)
    : root_(::open(rootDirectory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      deviceStall_(kWriteStallMs) {
  if (!rootDirectory.empty() && rootDirectory.front() == '/') {
    rootPath_ = rootDirectory;
  } else if (char* cwd = ::getcwd(nullptr, 0)) {
    rootPath_ = std::string(cwd) + "/" + rootDirectory;
    std::free(cwd);
  }
}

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
  // partner cannot hang the program here. A disk file is switched back to
  // blocking below; a device stays non-blocking, so that a write to one that
  // has no room waits where a stop can end it (writeToDevice).
  const int allFlags = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = resolve(name.path, allFlags);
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
  if ((!S_ISREG(st.st_mode) && !isCharacterLike(st.st_mode)) || hasOtherNames(st)) {
    opened.error = ErrorNumber::pathFileAccessError;
    (void)::close(fd);
    return opened;
  }
  if (S_ISFIFO(st.st_mode)) {
    fd = writerOf(name, st, fd, operation, opened.error);
    if (fd < 0) return opened;
  } else if (S_ISREG(st.st_mode)) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
      opened.error = errorNumberFor(HostOperation::inspect, errno);
      (void)::close(fd);
      return opened;
    }
  }
  opened.file = fd;
  opened.characterDevice = isCharacterLike(st.st_mode);
  open_[fd] = OpenFile{opened.characterDevice, std::nullopt};
  return opened;
}

// A pipe opened for reading and writing is its own reader: what is written
// to it stays in it for no one, and the record would be lost without a word.
// It is opened again, for writing only, which fails when no one reads it
// (ENXIO: "Device unavailable"). The first descriptor, a reader itself, is
// closed before.
int PosixHostFiles::writerOf(const HostName& name, const struct stat& opened, int fd,
                             HostOperation operation, ErrorNumber& error) {
  (void)::close(fd);
  const int writer = resolve(name.path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int e = errno;
  if (writer < 0) {
    error = errorNumberFor(operation, e);
    return -1;
  }
  struct stat again {};
  if (::fstat(writer, &again) != 0 || again.st_dev != opened.st_dev ||
      again.st_ino != opened.st_ino) {
    // Something else took the name in between.
    (void)::close(writer);
    error = ErrorNumber::pathFileAccessError;
    return -1;
  }
  return writer;
}

int PosixHostFiles::resolve(const std::string& path, int flags) const {
  int fd;
  do {
    fd = walkOnly_ ? openBeneathByWalk(root_, path, flags, 0666)
                   : openBeneath(root_, path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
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
  // No waiting: a device that has no room fails as one (EAGAIN); waiting
  // for room is writeToDevice's.
  const WriteResult result = writeAll(file, bytes, 0);
  if (result.complete) return ErrorNumber::none;
  if (result.error != 0) return errorNumberFor(operation, result.error);
  return device ? ErrorNumber::deviceIoError : ErrorNumber::diskFull;
}

// The device's descriptor is non-blocking: a device without room is waited
// on by writeAll, in stretches of kStopCheckMs, so that the stop check is
// asked between them; a stop request (a signal) ends a stretch at once. Each
// byte the device takes starts the stall limit again.
HostFiles::Waited PosixHostFiles::writeToDevice(HostFile file, std::string_view bytes,
                                                const StopCheck& stopAsked) {
  std::int64_t lastTaken = monotonicMs();
  for (;;) {
    const WriteResult result = writeAll(file, bytes, kStopCheckMs);
    if (result.complete) return {};
    bytes.remove_prefix(result.written);
    const std::int64_t now = monotonicMs();
    if (result.written > 0) lastTaken = now;
    if (stopNow(stopAsked)) return {ErrorNumber::none, true};
    if (result.error != EAGAIN && result.error != EWOULDBLOCK) {
      return {result.error != 0 ? errorNumberFor(HostOperation::writeDevice, result.error)
                                : ErrorNumber::deviceIoError};
    }
    if (now - lastTaken >= deviceStall_.count()) return {ErrorNumber::deviceTimeout};
  }
}

ErrorNumber PosixHostFiles::setSize(HostFile file, std::uint64_t bytes) {
  int result;
  do {
    result = ::ftruncate(file, static_cast<off_t>(bytes));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? ErrorNumber::none : errorNumberFor(HostOperation::write, errno);
}

// flock locks belong to the open file, so two runs (or two channels of one
// run) exclude each other, and closing the file lets go. A file system that
// has no locks is written without one. Between tries the wait listens for
// signals, so a stop request is heard at once, and the stop check is asked
// after each pause (10 ms at most), so a hang-up is heard as soon.
HostFiles::Locked PosixHostFiles::lock(HostFile file, const StopCheck& stopAsked) {
  const auto stopped = [&] { return stopNow(stopAsked); };
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + lockWait_;
  int pauseMs = 1;
  for (;;) {
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) return {};
    const int e = errno;
    if (e == EINTR) continue;
    if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL) return {};
    if (e != EWOULDBLOCK) return {errorNumberFor(HostOperation::lock, e)};
    if (stopped()) return {ErrorNumber::none, true};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {ErrorNumber::permissionDenied};
    // Nothing to read: only the wake of a signal ends this wait early.
    (void)waitReadable(-1, static_cast<int>(std::min<long long>(pauseMs, left)));
    if (stopped()) return {ErrorNumber::none, true};
    pauseMs = std::min(pauseMs * 2, 10);
  }
}

// A file system that cannot sync this file (EINVAL) has nothing to report;
// a network disk that could not store the bytes reports it here, if not
// before.
ErrorNumber PosixHostFiles::sync(HostFile file) {
  int result;
  do {
    result = ::fsync(file);
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EINVAL) return ErrorNumber::none;
  return errorNumberFor(HostOperation::sync, errno);
}

// Only a path that is gone (ENOENT, ENOTDIR) or that leads to another
// directory counts: one that cannot be looked at just now (a search
// permission taken away above it) is not taken for a move.
bool PosixHostFiles::rootWhereItWas() const {
  struct stat root {};
  if (::fstat(root_, &root) != 0 || root.st_nlink == 0) return false;
  if (rootPath_.empty()) return true;
  struct stat atPath {};
  if (::stat(rootPath_.c_str(), &atPath) != 0) return errno != ENOENT && errno != ENOTDIR;
  return atPath.st_dev == root.st_dev && atPath.st_ino == root.st_ino;
}

// The name is resolved again as an open resolves it (links inside the tree
// followed) but with O_PATH, which opens nothing; whatever keeps the name
// from leading to the file is left for a new open of it to tell.
ErrorNumber PosixHostFiles::stillAt(HostFile file, const HostName& name) {
  if (name.drive != 'C' || root_ < 0) return ErrorNumber::deviceUnavailable;
  if (!rootWhereItWas()) return ErrorNumber::pathNotFound;
  struct stat opened {};
  if (::fstat(file, &opened) != 0) return errorNumberFor(HostOperation::inspect, errno);
  // A second name given to the file since it was opened may lie outside the
  // tree: refused now as it would have been at the open.
  if (hasOtherNames(opened)) return ErrorNumber::pathFileAccessError;
  const int fd = resolve(name.path, O_PATH | O_CLOEXEC);
  if (fd < 0) return ErrorNumber::fileNotFound;
  struct stat there {};
  const bool same =
      ::fstat(fd, &there) == 0 && there.st_dev == opened.st_dev && there.st_ino == opened.st_ino;
  (void)::close(fd);
  return same ? ErrorNumber::none : ErrorNumber::fileNotFound;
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
