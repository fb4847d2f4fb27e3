#pragma once
// The seam to the host's file system, as the file channels use it: open an
// existing file for reading and writing, create one, read, seek, write, set
// its length, lock, sync, close; whether an opened name is a character
// device; whether an open file is still the one its name leads to; the
// current drive and directory.
//
// Every operation answers with an error number of the channels' failure table
// (ErrorNumber::none for success): the host decides which of its failures falls under which
// number, the channels decide what to do about it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/error_numbers.hpp"
#include "console/text.hpp"

namespace crform {

// A file the host has opened; its meaning belongs to the HostFiles that made it.
using HostFile = int;

// A name on its way to the host: the drive letter (A-Z, or whatever byte the
// name gave) and the path below that drive's root, components joined by '/',
// in the host's own encoding. "." stands for a directory itself.
struct HostName {
  char drive = 'C';
  std::string path;
};

class HostFiles {
 public:
  struct Opened {
    ErrorNumber error = ErrorNumber::none;
    HostFile file = -1;
    bool characterDevice = false;  // a device (or a pipe), not a disk file
  };

  virtual ~HostFiles() = default;

  // The current drive, an upper-case letter.
  virtual char currentDrive() const = 0;
  // The current directory of a drive from its root, "\" or "\DIR\SUB\" (each
  // directory followed by "\"), or nothing when it cannot be found out (for a
  // drive the host does not have, for one).
  virtual std::optional<Text> currentDirectory(char drive) const = 0;

  // Opens an existing file for reading and writing, without any sharing or
  // locking request; fileNotFound when there is none of that name.
  virtual Opened openReadWrite(const HostName& name) = 0;
  // Creates the file empty, with ordinary attributes, and opens it for
  // reading and writing; fileAlreadyExists when something of that name
  // exists.
  // Never creates anything through a link.
  virtual Opened create(const HostName& name) = 0;

  // Switches a character device to raw transfer: bytes untranslated.
  virtual ErrorNumber useRawTransfer(HostFile file) = 0;

  virtual ErrorNumber size(HostFile file, std::uint64_t& bytes) = 0;
  virtual ErrorNumber seek(HostFile file, std::uint64_t position) = 0;
  // Reads up to count bytes from the current position (fewer at the end).
  virtual ErrorNumber read(HostFile file, std::size_t count, std::string& into) = 0;
  // Writes all the bytes at the current position, or fails; never waits for
  // a device that has no room.
  virtual ErrorNumber write(HostFile file, std::string_view bytes) = 0;
  // Makes the file this many bytes long: cut short, or filled out with zero
  // bytes.
  virtual ErrorNumber setSize(HostFile file, std::uint64_t bytes) = 0;

  // Asked now and then while a wait of the host's lasts (for a lock, for a
  // device to take bytes): true once the program is to end, for a reason the
  // host cannot see itself (the line it serves hung up). The host's own stop
  // requests (signals) end its waits besides. Empty: none but those.
  using StopCheck = std::function<bool()>;

  // What an operation that may wait answers: done (error none), failed (an
  // error), or the program was asked to stop while it waited; it then ends
  // normally, with nothing more written.
  struct Waited {
    ErrorNumber error = ErrorNumber::none;
    bool stopRequested = false;
  };
  using Locked = Waited;

  // Writes all the bytes to a character device, waiting while it has no
  // room for them: never past a stop, and not longer than a limit without
  // taking a byte (then deviceTimeout).
  virtual Waited writeToDevice(HostFile file, std::string_view bytes, const StopCheck& stopAsked) {
    (void)stopAsked;
    return {write(file, bytes)};
  }

  // Takes an exclusive advisory lock on the file, waiting a short while for
  // another holder to let go, never past a stop; the lock lasts until the
  // file is closed.
  virtual Locked lock(HostFile file, const StopCheck& stopAsked) = 0;

  // Waits until the bytes written have reached the medium, so that a failure
  // the medium reports late (a network disk's) is seen while the file is
  // still open and can be put back.
  virtual ErrorNumber sync(HostFile file) = 0;

  // Whether file is still the one that name leads to, as it was opened:
  // none when it is; fileNotFound when the name leads to nothing or to
  // another file now (the file was removed, or replaced); pathNotFound when
  // the directory that names are resolved in is gone or was moved away;
  // another error when the file is no longer one the host would open (for
  // one, a second name given to it meanwhile where the host refuses those).
  virtual ErrorNumber stillAt(HostFile file, const HostName& name) = 0;

  // Closes the file; the handle is gone even when this fails.
  virtual ErrorNumber close(HostFile file) = 0;
};

}  // namespace crform
