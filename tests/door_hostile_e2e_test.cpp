// The door against what a careless BBS or a hostile caller hands it: a
// socket that is no caller's connection, a caller who half-closes or resets
// the connection, the caller's socket on a standard stream's number, and a
// caller who stops reading while the door's limits run out. The real program, started as a BBS
// starts it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/door_caller.hpp"
#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/process_watch.hpp"
#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using std::chrono::milliseconds;
using testing::Caller;
using testing::DoorListener;
using testing::DoorRun;
using testing::DoorSetup;
using testing::ProgramRun;
using testing::ScriptStep;
using testing::Stream;

// The number the door is given its socket on.
constexpr int kSocketNumber = 5;

int exitStatus(const std::optional<int>& status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A loopback socket of type, bound; listening when asked. A unix socket is
// left unbound.
int loopbackSocket(int type, bool listening, int family = AF_INET) {
  const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (family != AF_INET) return fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (listening) ::listen(fd, 1);
  return fd;
}

// A socket that is no caller's connection is refused before the start as
// any other bad handle is: one line, exit status 2, not a run that ends at
// once with status 0 and nothing said.
TEST(DoorHostile, ASocketThatIsNoCallersConnectionIsRefused) {
  SKIP_WITHOUT_THE_DOOR();
  struct Case {
    const char* name;
    int type;
    bool listening;
    std::string message;
    int family = AF_INET;
  };
  const std::string notConnected = "descriptor 5 is a socket that is not connected to a caller";
  const Case cases[] = {
      {"a listening socket", SOCK_STREAM, true, "descriptor 5 is a listening socket"},
      {"a datagram socket", SOCK_DGRAM, false, "descriptor 5 is not a stream socket"},
      {"a TCP socket never connected", SOCK_STREAM, false, notConnected},
      {"a unix socket never connected", SOCK_STREAM, false, notConnected, AF_UNIX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory drop, records;
    drop.put("DOOR32.SYS", testing::Door32Sys{.handle = kSocketNumber}.text());
    const int fd = loopbackSocket(c.type, c.listening, c.family);
    ASSERT_GE(fd, 0);
    ProgramRun run({.command = {CRFORM_BINARY, "--door", drop.at("DOOR32.SYS")},
                    .in = Stream::nothing,
                    .out = Stream::nothing,
                    .err = Stream::pipe,
                    .inherited = {{fd, kSocketNumber}},
                    .directory = records.path()});
    ::close(fd);
    EXPECT_EQ(exitStatus(run.end(std::chrono::seconds(10))), 2);
    const std::string& err = run.output();
    EXPECT_TRUE(err.starts_with("crform: ")) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_TRUE(records.list().empty());
  }
}

bool atTheTitle(const Caller& c) {
  return c.rowHas(23, "Press Any Key");
}

// A caller who half-closes (SHUT_WR) sends nothing more but still reads:
// the end of its input ends the door, and the restore bytes still reach it,
// autowrap, the cursor and the attributes given back.
TEST(DoorHostile, ACallerWhoHalfClosesGetsTheScreenBack) {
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
TEST(DoorHostile, ACallerWhoResetBeforeTheStartIsAHangUpNotARefusal) {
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

// A BBS whose own standard streams were closed can hand the caller's socket
// over as descriptor 0, 1 or 2. The door still serves the caller there: it
// moves the socket above the standard streams and leaves /dev/null in its
// place, so the silenced standard error (or a stray write to a standard
// stream) never takes the caller's line with it. A whole application, or
// a caller who hangs up at the title: the line ends with the door, which
// ends normally.
struct StreamCase {
  int number;      // the socket's descriptor in the door
  bool wholeForm;  // false: the caller hangs up at the title

  friend void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.number << (c.wholeForm ? " whole form" : " hang-up");
  }
};

class SocketOnAStandardStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SocketOnAStandardStream, IsMovedAboveThemAndServesTheCaller) {
  SKIP_WITHOUT_THE_DOOR();
  const int number = GetParam().number;
  const testing::TestApplicant applicant;
  DoorRun door(testing::Transport::socketPair,
               DoorSetup{.program = CRFORM_BINARY,
                         .dropFile = [](int) { return testing::Door32Sys{.commType = 0}.text(); },
                         .socketOption = true,
                         .socketNumber = number,
                         .options = {"--music", "off"}});
  ASSERT_TRUE(door.started());
  Caller& caller = door.caller();
  const std::vector<ScriptStep> all = testing::wholeApplication(applicant);
  ASSERT_TRUE(caller.waitFor(all[0].ready)) << caller.screenText();

  // At the title: the socket on a descriptor above the standard streams,
  // the standard stream it came on (and the two others) on /dev/null.
  const std::map<int, std::string> fds = testing::descriptorsOf(door.pid());
  for (int stream = 0; stream <= 2; ++stream) {
    EXPECT_EQ(fds.count(stream) != 0 ? fds.at(stream) : "closed", "/dev/null")
        << "descriptor " << stream;
  }
  int moved = -1;
  for (const auto& [fd, target] : fds) {
    if (target == door.socketName()) moved = fd;
  }
  EXPECT_GT(moved, 2) << "the caller's socket is not above the standard streams";

  if (GetParam().wholeForm) {
    const std::size_t done = testing::runScript(caller, all);
    ASSERT_EQ(done, all.size()) << "stopped at " << all[done].what << ":\n" << caller.screenText();
  } else {
    ::shutdown(caller.fd(), SHUT_WR);  // the caller hangs up
  }
  EXPECT_TRUE(caller.waitForEnd(std::chrono::seconds(10))) << "the line is still open";
  ASSERT_TRUE(door.waitEnd(std::chrono::seconds(10)));
  EXPECT_EQ(exitStatus(door.status()), 0);
  EXPECT_EQ(door.file("JOHNNY"), GetParam().wholeForm ? applicant.record() : "");
}

INSTANTIATE_TEST_SUITE_P(Descriptors, SocketOnAStandardStream,
                         ::testing::Values(StreamCase{0, true}, StreamCase{1, true},
                                           StreamCase{2, true}, StreamCase{0, false},
                                           StreamCase{1, false}, StreamCase{2, false}),
                         [](const auto& info) {
                           return "Descriptor" + std::to_string(info.param.number) +
                                  (info.param.wholeForm ? "WholeForm" : "HangUp");
                         });

// Sends what the line takes without waiting for room; the bytes sent.
std::size_t sendWhatFits(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

// Goes on sending bytes, never reading, until the door's own writes wait
// for room.
bool floodUntilStalled(int fd, std::string_view bytes, pid_t door) {
  return testing::pollUntil(
      [&] {
        sendWhatFits(fd, bytes);
        return testing::waitsForRoom(door);
      },
      std::chrono::seconds(20));
}

enum class Flood { telnetRequests, echoedKeys };
enum class Limit { timeLeft, idle };

struct StallCase {
  const char* name;
  Flood flood;
  Limit limit;
};

void PrintTo(const StallCase& c, std::ostream* out) {
  *out << c.name;
}

// A minute of the door's limits, in the test: long enough for the caller to
// reach the form, short enough to wait for.
constexpr int kMinuteMs = 2000;

// A caller who stops reading and goes on sending, so that the door's writes
// wait for room: the telnet requests it must answer (on --telnet), or keys
// at the form that it echoes. The caller's time left, or the idle limit,
// still ends the door by itself, without a signal from the BBS, as a
// hang-up ends it: nothing written, its session empty, the line closed.
class StalledPastALimit : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledPastALimit, TheDoorEndsByItself) {
  SKIP_WITHOUT_THE_DOOR();
  const StallCase& c = GetParam();
  const bool telnet = c.flood == Flood::telnetRequests;
  const int minutesLeft = c.limit == Limit::timeLeft ? 3 : 60;
  std::vector<std::string> options = {"--music", "off"};
  if (telnet) options.emplace_back("--telnet");
  if (c.limit == Limit::idle) options.insert(options.end(), {"--idle", "1"});
  DoorRun door(testing::Transport::tcp,
               DoorSetup{.program = CRFORM_BINARY,
                         .dropFile =
                             [&](int number) {
                               return testing::Door32Sys{.handle = number,
                                                         .timeLeft = std::to_string(minutesLeft)}
                                   .text();
                             },
                         .sendBuffer = 4096,
                         .options = options,
                         .variables = {{"CRFORM_DOOR_TEST_MINUTE_MS", std::to_string(kMinuteMs)}}},
               {.telnet = telnet, .receiveBuffer = 2048});
  ASSERT_TRUE(door.started());
  Caller* const caller = &door.caller();
  const auto started = std::chrono::steady_clock::now();

  const std::vector<ScriptStep> all = testing::wholeApplication(testing::TestApplicant{});
  std::string flood;
  if (telnet) {
    // IAC DO 99: an option the door refuses, each request answered.
    ASSERT_TRUE(caller->waitFor(all[0].ready));
    for (int i = 0; i < 1000; ++i) flood += "\xFF\xFD\x63";
  } else {
    ASSERT_EQ(testing::runScript(*caller, {all[0], all[1]}), 2u);
    ASSERT_TRUE(caller->waitFor(all[2].ready));
    for (int i = 0; i < 10; ++i) flood += "abcdefghij" + std::string(10, '\b');
  }
  ASSERT_TRUE(floodUntilStalled(caller->fd(), flood, door.pid())) << "the line never stalled";

  // The limit lies at most minutesLeft (or one idle minute) after the start;
  // the door is given that and a generous margin.
  const auto limit = milliseconds(kMinuteMs) * (c.limit == Limit::timeLeft ? minutesLeft : 1);
  const auto took = door.waitEnd(limit + std::chrono::seconds(10));
  ASSERT_TRUE(took) << "the door is still running, its output waiting for the caller";
  std::cout << c.name << ": ended "
            << std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started)
                   .count()
            << " ms after the start\n";
  EXPECT_EQ(exitStatus(door.status()), 0);
  EXPECT_EQ(door.leftBehind(), 0);
  EXPECT_EQ(door.file("JOHNNY"), "");
  EXPECT_TRUE(caller->waitForEnd(std::chrono::seconds(10))) << "the line is still open";
}

INSTANTIATE_TEST_SUITE_P(
    Floods, StalledPastALimit,
    ::testing::Values(StallCase{"TelnetRequestsTimeLeft", Flood::telnetRequests, Limit::timeLeft},
                      StallCase{"EchoedKeysTimeLeft", Flood::echoedKeys, Limit::timeLeft},
                      StallCase{"EchoedKeysIdle", Flood::echoedKeys, Limit::idle}),
    [](const auto& info) { return std::string(info.param.name); });

// The same on standard I/O: the BBS's pty, whose master (the caller's side)
// is no longer read while keys still arrive at the form.
TEST(StalledPastALimit, OnAPtyTheDoorEndsByItselfToo) {
  SKIP_WITHOUT_THE_DOOR();
  DoorRun door(testing::Transport::pseudoTerminal,
               DoorSetup{.program = CRFORM_BINARY,
                         .options = {"--music", "off", "--idle", "1"},
                         .variables = {{"CRFORM_DOOR_TEST_MINUTE_MS", std::to_string(kMinuteMs)}}});
  ASSERT_TRUE(door.started());
  Caller* const caller = &door.caller();
  const std::vector<ScriptStep> all = testing::wholeApplication(testing::TestApplicant{});
  ASSERT_EQ(testing::runScript(*caller, {all[0], all[1]}), 2u);
  ASSERT_TRUE(caller->waitFor(all[2].ready));
  // Keys in small writes while there is room, nothing read back.
  std::string flood;
  for (int i = 0; i < 4; ++i) flood += "abcdefghij" + std::string(10, '\b');
  const bool stalled = testing::pollUntil(
      [&] {
        pollfd room = {door.master(), POLLOUT, 0};
        if (::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) != 0)
          (void)!::write(door.master(), flood.data(), flood.size());
        return testing::waitsForRoom(door.pid());
      },
      std::chrono::seconds(20));
  ASSERT_TRUE(stalled) << "the pty never stalled";
  const auto took = door.waitEnd(milliseconds(kMinuteMs) + std::chrono::seconds(10));
  ASSERT_TRUE(took) << "the door is still running, its output waiting for the caller";
  EXPECT_EQ(exitStatus(door.status()), 0);
  EXPECT_EQ(door.file("JOHNNY"), "");
}

}  // namespace
}  // namespace crform
