#pragma once
// Host files for tests. TestHostFiles is the real POSIX seam rooted at a
// fresh temporary directory, removed with everything in it on destruction;
// it can set up and read back files there. FaultyHostFiles wraps a real seam
// and makes chosen calls fail, for failures the real file system cannot be
// made to show on demand, and logs every call.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/host_files.hpp"
#include "platform/files/posix_host_files.hpp"

namespace crform::testing {

// A directory of its own under the system's temporary directory.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }

  // Host path of an entry below the directory.
  std::string at(std::string_view relative) const;
  // A file's bytes, or nothing when there is no such file.
  std::optional<std::string> bytes(std::string_view relative) const;
  // Writes a file with exactly these bytes (directories must exist).
  void put(std::string_view relative, std::string_view bytes) const;
  void makeDirectory(std::string_view relative) const;
  void makeLink(std::string_view relative, const std::string& target) const;
  // Another name for an existing file (a hard link); target is a host path.
  void makeHardLink(std::string_view relative, const std::string& target) const;
  void makeFifo(std::string_view relative) const;
  // A character device node for the same device as the host path like;
  // false where this process may not make one.
  bool makeDeviceNode(std::string_view relative, const std::string& like) const;
  // Every entry below the directory, relative and sorted; directories end
  // with "/", links are shown as "name -> target" and not followed.
  std::vector<std::string> list() const;
  // The same entries with each file's bytes, to see that nothing changed.
  std::map<std::string, std::string> snapshot() const;

 private:
  std::string path_;
};

// Base first, so that the directory exists when the seam opens it as root.
class TestHostFiles : public TemporaryDirectory, public platform::PosixHostFiles {
 public:
  TestHostFiles() : PosixHostFiles(path()) {}
  const std::string& root() const { return path(); }
};

class FaultyHostFiles : public HostFiles {
 public:
  enum class Op {
    openReadWrite,
    create,
    rawTransfer,
    size,
    seek,
    read,
    write,
    setSize,
    lock,
    sync,
    stillAt,
    close
  };

  explicit FaultyHostFiles(HostFiles& real) : real_(real) {}

  // The nth call of op from now on (1 = the next) fails with error. A failing
  // close still closes the real file; a failing write first writes its first
  // writtenFirst bytes for real, as a disk that fills up in the middle does;
  // other failing calls do nothing.
  void failOn(Op op, ErrorNumber error, int nth = 1, std::size_t writtenFirst = 0) {
    faults_[op] = {error, nth, writtenFirst};
  }
  // Every file opened from now on is reported as a character device.
  bool reportDevices = false;
  // When set, every stillAt answers this (logged), without asking the real
  // seam.
  std::optional<ErrorNumber> stillAtAlways;
  // The next lock answers that a stop was requested during its wait (logged
  // "lock -> stop"), without taking the lock.
  bool stopAtNextLock = false;

  // One entry per call: "open JOHNNY", "create JOHNNY", "raw", "size", "seek 3",
  // "read 8", "write 512", "set size 300", "lock", "sync", "still JOHNNY",
  // "close"; a failed call ends in " -> N".
  std::vector<std::string> calls;

  char currentDrive() const override { return real_.currentDrive(); }
  std::optional<Text> currentDirectory(char drive) const override {
    return real_.currentDirectory(drive);
  }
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
  struct Fault {
    ErrorNumber error = ErrorNumber::none;
    int countdown = 0;
    std::size_t writtenFirst = 0;
  };
  // The injected error for this call of op, or none; logs the call.
  ErrorNumber fault(Op op, std::string entry);
  ErrorNumber logged(ErrorNumber error);

  HostFiles& real_;
  std::map<Op, Fault> faults_;
};

}  // namespace crform::testing
