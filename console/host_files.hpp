#pragma once
// The seam to the host's file system, as the file channels use it: open an
// existing file for reading and writing, create one, read, seek, write, lock,
// close; whether an opened name is a character device; the current drive and
// directory.
//
// Every operation answers with an error number of the channels' failure table
// (0 for success): the host decides which of its failures falls under which
// number, the channels decide what to do about it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Error numbers the seam answers with that the channels act on themselves.
inline constexpr int kHostFileMissing = 53;  // openReadWrite: no such file
inline constexpr int kHostNameTaken = 58;    // create: the name exists already

class HostFiles {
 public:
  struct Opened {
    int error = 0;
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
  // locking request; kHostFileMissing when there is none of that name.
  virtual Opened openReadWrite(const HostName& name) = 0;
  // Creates the file empty, with ordinary attributes, and opens it for
  // reading and writing; kHostNameTaken when something of that name exists.
  // Never creates anything through a link.
  virtual Opened create(const HostName& name) = 0;

  // Switches a character device to raw transfer: bytes untranslated.
  virtual int useRawTransfer(HostFile file) = 0;

  virtual int size(HostFile file, std::uint64_t& bytes) = 0;
  virtual int seek(HostFile file, std::uint64_t position) = 0;
  // Reads up to count bytes from the current position (fewer at the end).
  virtual int read(HostFile file, std::size_t count, std::string& into) = 0;
  // Writes all the bytes at the current position, or fails.
  virtual int write(HostFile file, std::string_view bytes) = 0;

  // Takes an exclusive advisory lock on the file, waiting a short while for
  // another holder to let go; the lock lasts until the file is closed.
  virtual int lock(HostFile file) = 0;

  // Closes the file; the handle is gone even when this fails.
  virtual int close(HostFile file) = 0;
};

}  // namespace crform
