#pragma once
// A sysop's log of the door's runs (--log FILE): one line per event that
// matters, appended, in one file that every node may share:
//
//   2027-01-05T07:08:09.123+01:00 node 3: start: user "John Doe" ...
//
// The time is the local time with its offset from UTC (ISO 8601, to the
// millisecond); the node is the drop file's, "-" where it names none (or
// before it is read). Each line goes out in a single write() on a
// descriptor opened O_APPEND, so that the lines of doors writing at the
// same moment never mix; a line is cut at kMaxLogLine bytes. Text from
// outside (a user name, a handle) goes in as quotedForMessage gives it,
// so no control byte reaches the log. A write that fails (a full disk) is
// dropped: the caller's run never waits for the log nor ends because of it.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace crform::platform::door {

inline constexpr std::size_t kMaxLogLine = 1024;

class DoorLog;

// A log, or the one-line message that says why there is none.
struct OpenedLog {
  std::unique_ptr<DoorLog> log;
  std::string error;
};

class DoorLog {
 public:
  // No log: write() does nothing.
  DoorLog() = default;
  ~DoorLog();
  DoorLog(const DoorLog&) = delete;
  DoorLog& operator=(const DoorLog&) = delete;

  // Opens path for appending, created (mode 0644, less the umask) where it
  // is missing; never waits (a named pipe needs its reader already).
  static OpenedLog open(const std::string& path);

  void setNode(std::optional<int> node) { node_ = node; }
  // One line: the time, the node, the event.
  void write(std::string_view event) const;

  // The line for event at the time given (seconds and nanoseconds of the
  // real-time clock), as write() sends it, newline included.
  std::string line(std::string_view event, const timespec& at) const;

 private:
  explicit DoorLog(int fd) : fd_(fd) {}

  int fd_ = -1;
  std::optional<int> node_;
};

// The local time of at in ISO 8601, to the millisecond, with its offset.
std::string isoLocalTime(const timespec& at);

}  // namespace crform::platform::door
