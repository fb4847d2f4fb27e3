#pragma once
// Numbered output channels onto text files: opening for appending, quoted
// lines, closing. Every failure ends the program through fatalError with its
// error number; nothing returns a failure.
//
// A disk channel holds the bytes written to it until it closes, and the
// close appends them to the file with a single write: a record is one write,
// so a kill, a crash or the OOM killer at any moment leaves it whole or
// absent, never cut. Only a channel that comes to hold kHoldLimit bytes
// writes them out before its close, in one piece, and goes on holding.
//
// The first write is made under an exclusive lock on the file, held until
// the channel closes. Under the lock the file is first checked to be still
// the one its name leads to: one that was removed (or replaced) since the
// channel opened is opened again by its name, under the same rules as at
// the opening (created when it is missing), and written there; when the
// directory is gone, the channel ends with "Path not found" (76) and
// nothing is written. Then the append position is found again: another run
// that appended to the same file since this channel opened is appended to,
// not written over. A stop request while the lock is waited for frees the
// channel, writing nothing, and ends the program normally.
//
// Before the file is closed it is synced, so that a failure the medium
// reports late (a network disk) still comes while the file can be put back.
// A record is whole or absent: when a write or the sync fails, the file is
// put back as it was when the lock was taken (its length, and the bytes from
// the append position to its end that the new ones went over) before the
// error is reported, still under the lock.
//
// A character device takes each byte as it comes: nothing is held, locked,
// checked or synced. A device that has no room is waited for, but a stop
// request (or the stop check) during that wait frees the channel and ends
// the program normally, as during the lock wait.
//
// The stop check (setStopCheck) is asked now and then during both waits:
// true once the program is to end for a reason the host files cannot see
// (the line the keys come from hung up).

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/host_files.hpp"
#include "console/program_end.hpp"
#include "console/text.hpp"

namespace crform {

class FileChannels {
 public:
  static constexpr int kMaxChannel = 255;
  // What a disk channel holds at most before it writes: more than a record
  // (about 3.6 KB) and more than the longest quoted line (32771 bytes).
  static constexpr std::size_t kHoldLimit = 64 * 1024;

  // closeAll() belongs to the channel group of end steps.
  explicit FileChannels(HostFiles& files);
  // Lets go of host files still open without writing their buffers: closing
  // with the bytes written is the end sequence's work, which can report.
  ~FileChannels();
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  void openForAppend(std::string_view name, int channel);
  void writeQuotedLine(int channel, std::string_view text);
  // Closes each listed channel in order; one that is not open is skipped.
  void close(std::initializer_list<int> channels);
  void closeAll();

  bool isOpen(int channel) const;

  // Runs before an open, a write and a close reach the host files, where the
  // program may wait (for another program's lock, for a device that takes
  // its bytes slowly): the console sends on the printed text held for a
  // redirected standard output there.
  void setBeforeHostCall(std::function<void()> call) { beforeHostCall_ = std::move(call); }

  // What a run's log is told of the channels: opening, as a channel starts
  // to open a name (the name as given, before anything can fail), and
  // closed, once a close has written all the channel was given and the file
  // is closed (its full name, the bytes written). A failure is told by the
  // error it ends the program with, as ever. Empty: nothing is told.
  struct Watch {
    std::function<void(int channel, std::string_view name)> opening;
    std::function<void(int channel, const Text& fullName, std::uint64_t bytes)> closed;
  };
  void setWatch(Watch watch) { watch_ = std::move(watch); }

  void setStopCheck(HostFiles::StopCheck stopAsked) { stopAsked_ = std::move(stopAsked); }

 private:
  struct Channel {
    Text fullName;
    HostName host;  // what the file was opened by, to check and open it again
    HostFile file = -1;
    bool characterDevice = false;
    bool locked = false;         // disk: lock taken, position confirmed
    std::uint64_t position = 0;  // disk: where the next piece goes
    // disk, once locked: the file as it was, to put back after a failed write
    std::uint64_t appendedFrom = 0;
    std::uint64_t oldSize = 0;
    std::string oldBytes;       // from appendedFrom to oldSize, at most 128
    std::string held;           // disk: the bytes not yet written
    std::uint64_t written = 0;  // the bytes the file or device has taken
  };

  void closeChannel(int number);
  void putByte(int number, Channel& channel, char byte);
  void flush(int number, Channel& channel);
  // Passes bytes on to a device channel; a stop during its wait ends the
  // program.
  void toDevice(int number, Channel& channel, std::string_view bytes);
  // Opens the file a name leads to for reading and writing, creating it
  // when it is missing.
  HostFiles::Opened openByName(const HostName& host);
  // Before the first write: takes the lock on the file that the channel's
  // name leads to now, and finds the append position again under it.
  void lockAtItsName(int number, Channel& channel);
  // Where the file ends: its size, the append position, and the bytes from
  // there to the end.
  struct FileEnd {
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::string behind;
  };
  ErrorNumber findEnd(HostFile file, FileEnd& end);
  // After a failed write or sync: the file as it was when the lock was
  // taken.
  void putBack(const Channel& channel);
  // Frees the channel and lets go of its host file; bytes still in its
  // buffer are lost.
  void release(int number);
  // When the host answered with an error: frees the channel, letting go of
  // its host file, then reports the error.
  void check(int number, ErrorNumber answer, CallSite where = CallSite::current());

  void beforeHostCall() const {
    if (beforeHostCall_) beforeHostCall_();
  }

  HostFiles& files_;
  HostFiles::StopCheck stopAsked_;
  Watch watch_;
  std::array<std::unique_ptr<Channel>, kMaxChannel + 1> channels_;
  std::function<void()> beforeHostCall_;
};

}  // namespace crform
