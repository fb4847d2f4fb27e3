// The door host of the door's end-to-end tests, checked on a stand-in
// (tests/tools/door_probe.sh) before any door runs on it: the door gets the
// caller's accepted socket at the number the drop file (or --socket) names
// and nothing else beside standard streams on /dev/null, in a session of its
// own with no controlling terminal; a door on standard I/O gets a
// pseudo-terminal as its three streams and controlling terminal. Then the
// real door on both: a whole application over the socket and on the
// pseudo-terminal, with the record it leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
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

}  // namespace
}  // namespace crform
