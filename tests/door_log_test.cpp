// The log line's form (platform/door/door_log.hpp): the time, the node,
// the event on one line, whatever bytes the event holds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/door/door_log.hpp"

namespace crform::platform::door {
namespace {

// Runs with TZ set to zone, put back after.
class InZone {
 public:
  explicit InZone(const char* zone) {
    // Copied into a string before setenv, which may overwrite or free what getenv's pointer refers
    // to.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~InZone() {
    if (old_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", old_.c_str(), 1);
    }
    ::tzset();
  }

 private:
  std::string old_;
};

TEST(DoorLogLine, LocalTimeWithItsOffsetToTheMillisecond) {
  // 2027-01-05 06:07:08.123 UTC
  const timespec at{1799129228, 123456789};
  {
    const InZone utc("UTC0");
    EXPECT_EQ(isoLocalTime(at), "2027-01-05T06:07:08.123+00:00");
  }
  {
    // POSIX counts TZ offsets west of Greenwich, so the minus sign means east: 06:07 UTC plus 5:30
    // gives 11:37 and a printed +05:30.
    const InZone east("XST-5:30");
    EXPECT_EQ(isoLocalTime(at), "2027-01-05T11:37:08.123+05:30");
  }
  {
    // Eight hours back from 06:07 crosses midnight, so the date must change to the 4th as well.
    const InZone west("YST8");
    EXPECT_EQ(isoLocalTime(at), "2027-01-04T22:07:08.123-08:00");
  }
}

TEST(DoorLogLine, OneLineWithTheNodeAndNoControlByte) {
  const InZone utc("UTC0");
  const timespec at{1799129228, 0};
  DoorLog log;
  EXPECT_EQ(log.line("start", at), "2027-01-05T06:07:08.000+00:00 node -: start\n");
  log.setNode(12);
  // ESC, newline and DEL each become one space, while the printable "[2J" after the ESC stays.
  EXPECT_EQ(log.line("handle \"a\x1b[2J\nb\x7f\"", at),
            "2027-01-05T06:07:08.000+00:00 node 12: handle \"a [2J b \"\n");
  const std::string line = log.line(std::string(5000, 'x'), at);
  // The limit counts the prefix and the final newline, so an overlong event is cut early enough to
  // keep its line end.
  EXPECT_EQ(line.size(), kMaxLogLine);
  EXPECT_EQ(line.back(), '\n');
}

TEST(DoorLogLine, ALogThatCannotBeOpenedSaysWhy) {
  const OpenedLog opened = DoorLog::open("/nonexistent-dir/door.log");
  // Failure is reported by a null log, with the path and the system's reason in error.
  EXPECT_EQ(opened.log, nullptr);
  EXPECT_EQ(opened.error,
            "cannot open the log \"/nonexistent-dir/door.log\": No such file or directory");
}

}  // namespace
}  // namespace crform::platform::door
