// The real door on a caller's socket, for what only a socket shows: how its
// output is cut into writes on a TCP connection, the socket's options, and
// a caller who half-closes the connection. Started as a BBS starts it
// (tests/door_host.hpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/door_caller.hpp"
#include "tests/door_host.hpp"
#include "tests/fake_host_files.hpp"

namespace crform {
namespace {

using testing::Caller;
using testing::DoorListener;
using testing::DoorRun;
using testing::DoorSetup;

#define SKIP_WITHOUT_THE_DOOR()                                                         \
  do {                                                                                  \
    if (auto reason = testing::doorModeMissing(CRFORM_BINARY)) GTEST_SKIP() << *reason; \
  } while (0)

constexpr std::string_view kStart = "\x1b[?7l";  // the display's start: autowrap off
constexpr std::string_view kTitleMark = "Press Any Key";

bool atTheTitle(const Caller& c) {
  return c.rowHas(23, kTitleMark);
}

int noDelay(int fd) {
  int on = -1;
  socklen_t length = sizeof on;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) != 0) return -1;
  return on;
}

// The records of the send log (tests/tools/send_log_shim.c): each send's
// bytes, in order.
std::vector<std::string> sends(const std::string& log) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t newline = log.find('\n', at);
    if (newline == std::string::npos) break;
    const std::size_t length = std::stoul(log.substr(at, newline - at));
    found.push_back(log.substr(newline + 1, length));
    at = newline + 1 + length;
  }
  return found;
}

// On TCP, Nagle's algorithm holds a write until the caller has acknowledged
// the one before it, and the caller's acknowledgement waits: a start
// sequence sent on its own held the whole title back. The door sets
// TCP_NODELAY on the caller's socket for its run (and gives the BBS its
// socket back as it was), and the start bytes go out in the title's write.
TEST(DoorOnTcp, TheTitleGoesOutWithTheStartBytesInOneWriteAndNoDelay) {
  SKIP_WITHOUT_THE_DOOR();
  testing::TemporaryDirectory logs;
  const std::string log = logs.at("sends");
  DoorListener listener;
  const auto caller = Caller::connectTo(listener.port());
  const int accepted = listener.accept();
  ASSERT_GE(accepted, 0);
  // The BBS's own copy, for reading the socket's options during the run.
  const int bbs = ::fcntl(accepted, F_DUPFD_CLOEXEC, 3);
  ASSERT_EQ(noDelay(bbs), 0);
  DoorRun door(accepted, DoorSetup{.program = CRFORM_BINARY,
                                   .options = {"--music", "off"},
                                   .variables = {{"LD_PRELOAD", CRFORM_SEND_LOG_SHIM},
                                                 {"CRFORM_SEND_LOG", log}}});
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(caller->waitFor(atTheTitle)) << caller->screenText();
  EXPECT_EQ(noDelay(bbs), 1) << "TCP_NODELAY on the caller's socket during the run";

  const std::vector<std::string> written = sends(logs.bytes("sends").value_or(""));
  std::size_t start = 0;
  while (start < written.size() && !written[start].starts_with(kStart)) ++start;
  ASSERT_LT(start, written.size()) << "no write begins with the start bytes";
  EXPECT_GT(written[start].size(), kStart.size()) << "the start bytes went out on their own";
  EXPECT_NE(written[start].find("Press"), std::string::npos) << "the title is not in that write";

  caller->hangUp();
  ASSERT_TRUE(door.waitEnd());
  EXPECT_EQ(noDelay(bbs), 0) << "the BBS gets its socket back as it gave it";
  ::close(bbs);
}

}  // namespace
}  // namespace crform
