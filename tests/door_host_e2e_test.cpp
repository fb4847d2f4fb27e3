// The door host of the door's end-to-end tests, checked on a stand-in
// (tests/tools/door_probe.sh) before any door runs on it: the door gets the
// caller's accepted socket at the number the drop file (or --socket) names
// and nothing else beside standard streams on /dev/null, in a session of its
// own with no controlling terminal; a door on standard I/O gets a
// pseudo-terminal as its three streams and controlling terminal. Then the
// real door on both: a whole application over the socket and on the
// pseudo-terminal, with the record it leaves, and how the door's output is
// cut into writes on a TCP socket.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/process_watch.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using testing::Caller;
using testing::DoorListener;
using testing::DoorRun;
using testing::DoorSetup;
using testing::TestApplicant;
using testing::Transport;

const std::string kProbe = std::string(CRFORM_SOURCE_DIR) + "/tests/tools/door_probe.sh";

// Fields 6 and 7 of /proc/<pid>/stat: the session and the controlling
// terminal's device number (0: none).
std::pair<int, int> sessionAndTerminal(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  char state = 0;
  int ppid = 0, group = 0, session = 0, terminal = 0;
  rest >> state >> ppid >> group >> session >> terminal;
  return {session, terminal};
}

// Waits until the probe has written its arguments (it is then the sleep).
bool probeStarted(const DoorRun& door) {
  return testing::pollUntil(
      [&] {
        const std::string args = door.file("args.txt");
        std::error_code ec;
        return !args.empty() && args.back() == '\n' &&
               testing::descriptorsOf(door.pid()).count(0) != 0 &&
               std::filesystem::read_symlink("/proc/" + std::to_string(door.pid()) + "/exe", ec)
                       .filename() == "sleep";
      },
      std::chrono::seconds(5), std::chrono::milliseconds(10));
}

struct SocketCase {
  const char* name;
  bool socketOption;
  std::string expectedLine1;  // the drop file's comm type

  friend void PrintTo(const SocketCase& c, std::ostream* out) { *out << c.name; }
};

class DoorHostSocket : public ::testing::TestWithParam<SocketCase> {};

TEST_P(DoorHostSocket, TheDoorHoldsTheAcceptedSocketAloneWithoutATerminal) {
  DoorListener listener;
  const auto caller = Caller::connectTo(listener.port());
  const int accepted = listener.accept();
  ASSERT_GE(accepted, 3);
  const std::string inode = testing::socketName(accepted);
  DoorRun door(accepted, DoorSetup{.program = kProbe,
                                   .socketOption = GetParam().socketOption,
                                   .options = {"--telnet"}});
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(probeStarted(door));
  const int number = door.socketNumber();

  std::vector<std::string> args = {"--door", "DOOR32.SYS", "--telnet"};
  if (GetParam().socketOption) {
    args.push_back("--socket");
    args.push_back(std::to_string(number));
  }
  std::string argsText;
  for (const std::string& a : args) argsText += a + "\n";
  EXPECT_EQ(door.file("args.txt"), argsText);
  const std::string dropFile = door.file("DOOR32.SYS");
  EXPECT_TRUE(dropFile.starts_with(GetParam().expectedLine1 + "\r\n" +
                                   (GetParam().socketOption ? "-1" : std::to_string(number)) +
                                   "\r\n"))
      << dropFile;

  EXPECT_EQ(door.socketName(), inode);
  EXPECT_EQ(testing::descriptorsOf(door.pid()),
            (std::map<int, std::string>{
                {0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}, {number, inode}}));
  const auto [session, terminal] = sessionAndTerminal(door.pid());
  EXPECT_EQ(session, door.pid()) << "the door leads a session of its own";
  EXPECT_EQ(terminal, 0) << "the door has no controlling terminal";
  // The test process kept no copy of the connection.
  EXPECT_EQ(::fcntl(accepted, F_GETFD), -1);
}

INSTANTIATE_TEST_SUITE_P(Handle, DoorHostSocket,
                         ::testing::Values(SocketCase{"OnLineTwo", false, "2"},
                                           SocketCase{"AsSocketOption", true, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DoorHostStdio, TheDoorHasAPseudoTerminalAsItsStreamsAndControllingTerminal) {
  DoorRun door(Transport::pseudoTerminal, DoorSetup{.program = kProbe});
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(probeStarted(door));
  const std::map<int, std::string> fds = testing::descriptorsOf(door.pid());
  ASSERT_EQ(fds.size(), 3u) << "only the standard streams";
  EXPECT_TRUE(fds.at(0).starts_with("/dev/pts/")) << fds.at(0);
  EXPECT_EQ(fds.at(1), fds.at(0));
  EXPECT_EQ(fds.at(2), fds.at(0));
  const auto [session, terminal] = sessionAndTerminal(door.pid());
  EXPECT_EQ(session, door.pid());
  EXPECT_NE(terminal, 0) << "the pseudo-terminal is the controlling terminal";
  EXPECT_TRUE(door.file("DOOR32.SYS").starts_with("0\r\n-1\r\n"));
}

TEST(DoorOnASocket, AWholeApplicationLeavesItsRecordAndClosesTheLine) {
  SKIP_WITHOUT_THE_DOOR();
  const TestApplicant applicant;
  DoorRun door(Transport::tcp, DoorSetup{.program = CRFORM_BINARY});
  ASSERT_TRUE(door.started());
  Caller* const caller = &door.caller();
  const auto script = testing::wholeApplication(applicant);
  const std::size_t done = testing::runScript(*caller, script);
  ASSERT_EQ(done, script.size()) << "stopped at " << script[done].what << ":\n"
                                 << caller->row(done < 2 ? 23 : 14);
  ASSERT_TRUE(caller->waitFor(
      [](const Caller& c) { return c.rowHas(10, "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!"); }));
  ASSERT_TRUE(caller->waitForEnd()) << "the door did not close the line";
  ASSERT_TRUE(door.waitEnd());
  EXPECT_TRUE(WIFEXITED(*door.status()) && WEXITSTATUS(*door.status()) == 0);
  EXPECT_EQ(door.file("JOHNNY"), applicant.record());
  std::cout << "bytes a socket caller received for a whole application: "
            << caller->received().size() << "\n";
}

TEST(DoorOnStandardIo, AWholeApplicationOnAPseudoTerminal) {
  SKIP_WITHOUT_THE_DOOR();
  const TestApplicant applicant;
  DoorRun door(Transport::pseudoTerminal, DoorSetup{.program = CRFORM_BINARY});
  ASSERT_TRUE(door.started());
  Caller* const caller = &door.caller();
  const auto script = testing::wholeApplication(applicant);
  const std::size_t done = testing::runScript(*caller, script);
  ASSERT_EQ(done, script.size()) << "stopped at " << script[done].what;
  ASSERT_TRUE(caller->waitFor(
      [](const Caller& c) { return c.rowHas(10, "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!"); }));
  ASSERT_TRUE(door.waitEnd());
  EXPECT_TRUE(WIFEXITED(*door.status()) && WEXITSTATUS(*door.status()) == 0);
  EXPECT_EQ(door.file("JOHNNY"), applicant.record());
}

constexpr std::string_view kStart = "\x1b[?7l";  // the display's start: autowrap off
constexpr std::string_view kTitleMark = "Press Any Key";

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
TEST(DoorOnASocket, OnTcpTheTitleGoesOutWithTheStartBytesInOneWriteAndNoDelay) {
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
  DoorRun door(
      accepted,
      DoorSetup{.program = CRFORM_BINARY,
                .options = {"--music", "off"},
                // The sanitizers' runtimes take a preloaded
                // library that is not theirs.
                .variables = {{"LD_PRELOAD", CRFORM_SEND_LOG_SHIM},
                              {"CRFORM_SEND_LOG", log},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}}});
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(caller->waitFor([](const Caller& c) { return c.rowHas(23, kTitleMark); }))
      << caller->screenText();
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
