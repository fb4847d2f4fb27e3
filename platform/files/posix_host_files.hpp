#pragma once
// The host files on a POSIX system, rooted at one directory: drive C: is that
// directory (by default the one the program starts in) and "\" is its root.
// Names come formed by the file channels, with no "." or ".." left in them
// and relative to the root, and every open is resolved beneath the root
// (platform/confined_open): a symbolic link whose target stays inside the
// tree is followed, one that leads out of it (an absolute link, or one that
// climbs above the root) is refused, whatever it points to, devices
// included, and so is a step onto another mount (a bind mount inside the
// tree). A regular file with more than one hard link is refused too: another
// name of it may lie outside the tree. Nothing is ever created through a
// link.
//
// stillAt() looks the name up again the same way, and also answers that the
// root is gone when the start directory's path no longer leads to it (the
// directory was removed, or renamed), and refuses a file that has been given
// a second hard link since it was opened ("Path/File access error").
//
// A named pipe is written to as a device, opened for writing only: one with
// no reader is "Device unavailable" at the open, one whose reader has gone
// fails the write ("Device I/O error"), and one whose reader takes nothing
// for kWriteStallMs is "Device timeout" (writeToDevice).
//
// Host file names are UTF-8 (the channels translate code page 437 bytes from
// 0x80 up); the files' contents are bytes, untouched.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include "console/host_files.hpp"

namespace crform::platform {

// Which kind of operation failed, for the mapping of errno values onto the
// channels' error numbers.
enum class HostOperation {
  openExisting,
  create,
  rawTransfer,
  inspect,
  read,
  write,
  writeDevice,
  lock,
  sync,
  close
};

// The error number for errno after a failed operation.
ErrorNumber errorNumberFor(HostOperation operation, int errnoValue);

class PosixHostFiles : public HostFiles {
 public:
  // Rooted at the process's working directory as it is now.
  PosixHostFiles();
  // Rooted at the given directory.
  explicit PosixHostFiles(const std::string& rootDirectory);
  ~PosixHostFiles() override;
  PosixHostFiles(const PosixHostFiles&) = delete;
  PosixHostFiles& operator=(const PosixHostFiles&) = delete;

  // How long lock() waits for another holder before it gives up (70). A stop
  // request (SIGTERM, SIGINT, SIGHUP) ends the wait at once, and so does the
  // stop check, asked every few milliseconds.
  void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
  // How long writeToDevice() waits for a device that takes no byte before
  // it gives up (24). A stop request ends the wait at once; the stop check
  // is asked every kStopCheckMs.
  void setDeviceStall(std::chrono::milliseconds stall) { deviceStall_ = stall; }
  static constexpr int kStopCheckMs = 100;
  // Opens by the walk alone, as on a kernel without openat2.
  void setWalkOnly(bool walkOnly) { walkOnly_ = walkOnly; }

  char currentDrive() const override { return 'C'; }
  std::optional<Text> currentDirectory(char drive) const override;
  Opened openReadWrite(const HostName& name) override;
  Opened create(const HostName& name) override;
  ErrorNumber useRawTransfer(HostFile file) override;
  ErrorNumber size(HostFile file, std::uint64_t& bytes) override;
  ErrorNumber seek(HostFile file, std::uint64_t position) override;
  ErrorNumber read(HostFile file, std::size_t count, std::string& into) override;
  ErrorNumber write(HostFile file, std::string_view bytes) override;
  ErrorNumber setSize(HostFile file, std::uint64_t bytes) override;
  Waited writeToDevice(HostFile file, std::string_view bytes, const StopCheck& stopAsked) override;
  Locked lock(HostFile file, const StopCheck& stopAsked) override;
  ErrorNumber sync(HostFile file) override;
  ErrorNumber stillAt(HostFile file, const HostName& name) override;
  ErrorNumber close(HostFile file) override;

 private:
  struct OpenFile {
    bool device = false;
    std::optional<termios> savedModes;  // a terminal switched to raw output
  };

  Opened openAt(const HostName& name, int flags, HostOperation operation);
  int resolve(const std::string& path, int flags) const;
  // For a pipe opened as fd: a descriptor that writes to it, when it has a
  // reader; -1 with error set when not.
  int writerOf(const HostName& name, const struct stat& opened, int fd, HostOperation operation,
               ErrorNumber& error);
  // False when the start directory's path leads elsewhere now, or nowhere.
  bool rootWhereItWas() const;

  int root_ = -1;  // the root directory, or -1 when it could not be opened
  // The path the root was opened by, made absolute; empty when the working
  // directory could not be found out.
  std::string rootPath_;
  std::chrono::milliseconds lockWait_{5000};
  std::chrono::milliseconds deviceStall_;  // kWriteStallMs unless set
  bool walkOnly_ = false;
  std::map<int, OpenFile> open_;
};

}  // namespace crform::platform
