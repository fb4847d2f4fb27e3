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
#include <poll.h>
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

// A caller who half-closes (SHUT_WR) sends nothing more but still reads:
// the end of its input ends the door, and the restore bytes still reach it,
// autowrap, the cursor and the attributes given back.
TEST(DoorOnTcp, ACallerWhoHalfClosesGetsTheScreenBack) {
  SKIP_WITHOUT_THE_DOOR();
  for (const bool tcp : {true, false}) {
    SCOPED_TRACE(tcp ? "TCP" : "unix socket");
    DoorListener listener;
    std::unique_ptr<Caller> caller;
    int doorEnd = -1, callerEnd = -1;
    if (tcp) {
      caller = Caller::connectTo(listener.port());
      doorEnd = listener.accept();
    } else {
      int fds[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
      doorEnd = fds[0];
      callerEnd = fds[1];
      caller = Caller::onDescriptor(callerEnd);
    }
    ASSERT_GE(doorEnd, 0);
    DoorRun door(doorEnd, DoorSetup{.program = CRFORM_BINARY, .options = {"--music", "off"}});
    ASSERT_TRUE(caller->waitFor(atTheTitle)) << caller->screenText();
    ASSERT_EQ(::shutdown(caller->fd(), SHUT_WR), 0);
    EXPECT_TRUE(caller->waitForEnd()) << "the door did not close the line";
    ASSERT_TRUE(door.waitEnd());
    EXPECT_TRUE(WIFEXITED(*door.status()) && WEXITSTATUS(*door.status()) == 0);
    const std::string& got = caller->received();
    EXPECT_TRUE(got.ends_with("\x1b[?7h\x1b[?25h"))
        << testing::visibleBytes(got.substr(got.size() - std::min<std::size_t>(got.size(), 40)));
    EXPECT_TRUE(caller->screen().autoWrap());
    EXPECT_TRUE(caller->screen().cursorVisible());
    caller.reset();
    if (callerEnd >= 0) ::close(callerEnd);
  }
}

// A caller who reset the connection before the door started is a caller
// who has gone, not a socket that never had one: the door ends as for a
// hang-up (exit status 0), not with a refusal.
TEST(DoorOnTcp, ACallerWhoResetBeforeTheStartIsAHangUpNotARefusal) {
  SKIP_WITHOUT_THE_DOOR();
  DoorListener listener;
  auto caller = Caller::connectTo(listener.port());
  const int accepted = listener.accept();
  ASSERT_GE(accepted, 0);
  caller->reset();
  pollfd p{accepted, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the reset never came";
  DoorRun door(accepted, DoorSetup{.program = CRFORM_BINARY, .options = {"--music", "off"}});
  ASSERT_TRUE(door.waitEnd());
  EXPECT_TRUE(WIFEXITED(*door.status()) && WEXITSTATUS(*door.status()) == 0) << *door.status();
}

}  // namespace
}  // namespace crform
