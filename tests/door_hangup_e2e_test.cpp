// A caller who goes at any moment: at every stage of the application
// (title, menu, form, review, courier questions, farewell, while the record
// is written) the line is closed, reset (a killed client), or the door gets
// SIGHUP or SIGTERM, as a BBS sends them when the caller's carrier drops.
// The door ends well within a second, by itself (no signal's default
// action), leaves nothing running in its session, and the record file
// holds nothing or one whole record; where the caller is still there, the
// line is closed. Then a caller who stopped reading, so that the door's
// writes wait for room, hangs up the same ways.
//
// How long each end took is printed as a figure; what is checked is that
// the door ended by itself (a 10 s deadline only catches a door that never
// ends).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/process_watch.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using std::chrono::milliseconds;
using testing::Caller;
using testing::DoorRun;
using testing::DoorSetup;
using testing::ScriptStep;
using testing::TestApplicant;
using testing::Transport;

enum class Stage { title, menu, form, review, courierQuestions, farewell, recordWrite };
enum class Way { close, reset, hangUpSignal, terminateSignal };

const char* nameOf(Stage s) {
  switch (s) {
    case Stage::title: return "Title";
    case Stage::menu: return "Menu";
    case Stage::form: return "Form";
    case Stage::review: return "Review";
    case Stage::courierQuestions: return "CourierQuestions";
    case Stage::farewell: return "Farewell";
    case Stage::recordWrite: return "RecordWrite";
  }
  return "?";
}

const char* nameOf(Way w) {
  switch (w) {
    case Way::close: return "Close";
    case Way::reset: return "Reset";
    case Way::hangUpSignal: return "Sighup";
    case Way::terminateSignal: return "Sigterm";
  }
  return "?";
}

void PrintTo(Way w, std::ostream* out) {
  *out << nameOf(w);
}

std::uintmax_t sizeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

// True while the door's program thread sleeps in a system call of the
// nanosleep family: in the test's slow disk, the record's write has begun
// and waits (the program itself waits in poll and futex, never nanosleep).
bool sleepingInAWrite(pid_t pid) {
  const std::optional<testing::SystemCall> call = testing::systemCallOf(pid);
  if (!call) return false;
#ifdef SYS_nanosleep
  if (call->number == SYS_nanosleep) return true;
#endif
  return call->number == SYS_clock_nanosleep;
}

void hangUp(Way way, Caller& caller, DoorRun& door) {
  switch (way) {
    case Way::close: caller.hangUp(); break;
    case Way::reset: caller.reset(); break;
    case Way::hangUpSignal: door.program().signal(SIGHUP); break;
    case Way::terminateSignal: door.program().signal(SIGTERM); break;
  }
}

struct HangUpCase {
  Stage stage;
  Way way;

  friend void PrintTo(const HangUpCase& c, std::ostream* out) {
    *out << nameOf(c.stage) << " " << nameOf(c.way);
  }
};

class HangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUp, TheDoorEndsAtOnceAndTheRecordIsWholeOrAbsent) {
  SKIP_WITHOUT_THE_DOOR();
  const Stage stage = GetParam().stage;
  const bool slow = stage == Stage::recordWrite;
  const TestApplicant applicant = slow ? TestApplicant::withLongAnswers() : TestApplicant{};
  testing::Variables variables;
  if (slow) {
    // Each write to the record file waits a little, so that the hang-up
    // falls while it is written; the sanitizers' runtimes take a preloaded
    // library that is not theirs.
    variables = {{"LD_PRELOAD", CRFORM_SLOW_WRITE_SHIM},
                 {"CRFORM_SLOW_WRITE_US", "200000"},
                 {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
  }
  DoorRun door(
      Transport::tcp,
      DoorSetup{.program = CRFORM_BINARY, .options = {"--music", "off"}, .variables = variables});
  ASSERT_TRUE(door.started());
  Caller* const caller = &door.caller();
  const std::filesystem::path record = door.directory() / "JOHNNY";

  // The whole application's steps up to the stage, then what shows it.
  const std::vector<ScriptStep> all = testing::wholeApplication(applicant);
  std::size_t steps = 0;
  switch (stage) {
    case Stage::title: steps = 0; break;
    case Stage::menu: steps = 1; break;
    case Stage::form: steps = 2; break;
    case Stage::review: steps = 3; break;
    case Stage::courierQuestions: steps = 5; break;
    case Stage::farewell:
    case Stage::recordWrite: steps = 6; break;
  }
  const std::vector<ScriptStep> script(all.begin(),
                                       all.begin() + static_cast<std::ptrdiff_t>(steps));
  const std::size_t done = testing::runScript(*caller, script);
  ASSERT_EQ(done, steps) << "stopped at " << all[done].what << ":\n" << caller->screenText();
  bool duringWrite = false;
  switch (stage) {
    case Stage::title:
    case Stage::menu:
    case Stage::review:
    case Stage::courierQuestions:
      ASSERT_TRUE(caller->waitFor(all[steps].ready)) << all[steps].what;
      break;
    case Stage::form:
      // Halfway through the first answer.
      ASSERT_TRUE(caller->waitFor(all[steps].ready));
      caller->type("Joh");
      ASSERT_TRUE(caller->waitFor([](const Caller& c) { return c.rowHas(9, "Joh"); }));
      break;
    case Stage::farewell:
      // The record is in and the screen cleared for the tune.
      ASSERT_TRUE(caller->waitFor([&](const Caller& c) {
        return sizeOf(record) == applicant.record().size() && !c.shows("Lame");
      }));
      break;
    case Stage::recordWrite: {
      // The moment the record's write has begun, before any of it is in.
      ASSERT_TRUE(testing::pollUntil(
          [&] {
            caller->pump(0);
            return sleepingInAWrite(door.pid());
          },
          std::chrono::seconds(15)))
          << "the record's write was never seen";
      duringWrite = sizeOf(record) == 0;
      ASSERT_TRUE(duringWrite) << "the record was in before the hang-up";
      break;
    }
  }

  hangUp(GetParam().way, *caller, door);
  const auto took = door.waitEnd(std::chrono::seconds(10));
  ASSERT_TRUE(took) << "the door is still running 10 s after the hang-up";
  std::cout << "hang-up at " << nameOf(stage) << " by " << nameOf(GetParam().way) << ": ended in "
            << took->count() / 1000.0 << " ms"
            << (duringWrite ? " (during the record's write)" : "") << "\n";
  const int status = *door.status();
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(door.leftBehind(), 0) << "processes left in the door's session";
  if (!caller->ended()) {
    EXPECT_TRUE(caller->waitForEnd(std::chrono::seconds(2)))
        << "the line is still open: a descriptor of it is left somewhere";
  }

  const std::string bytes = door.file("JOHNNY");
  const int records = testing::wholeRecords(bytes, applicant.record());
  switch (stage) {
    case Stage::farewell: EXPECT_EQ(records, 1); break;
    case Stage::recordWrite: EXPECT_TRUE(records == 0 || records == 1) << bytes.size(); break;
    default: EXPECT_EQ(records, 0) << "bytes written: " << bytes.size(); break;
  }
}

std::vector<HangUpCase> everyHangUp() {
  std::vector<HangUpCase> cases;
  for (Stage s : {Stage::title, Stage::menu, Stage::form, Stage::review, Stage::courierQuestions,
                  Stage::farewell, Stage::recordWrite}) {
    for (Way w : {Way::close, Way::reset, Way::hangUpSignal, Way::terminateSignal}) {
      cases.push_back({s, w});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStage, HangUp, ::testing::ValuesIn(everyHangUp()),
                         [](const auto& info) {
                           return std::string(nameOf(info.param.stage)) + nameOf(info.param.way);
                         });

// The send queue of the connection from localPort to remotePort on the
// loopback, as /proc/net/tcp shows it; nothing when there is none.
std::optional<long> sendQueue(int localPort, int remotePort) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    auto port = [](const std::string& address) {
      return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    if (port(local) != localPort || port(remote) != remotePort) continue;
    return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
  }
  return std::nullopt;
}

// The port of a socket's own end (getsockname) or its peer's (getpeername).
int portOf(int fd, int (*name)(int, sockaddr*, socklen_t*)) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  name(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Types what the line takes without waiting for room.
void typeWhatFits(int fd, std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = ::send(fd, keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

class StalledCaller : public ::testing::TestWithParam<Way> {};

// The caller stops reading at the form and goes on typing, each key echoed,
// until the door's writes wait for room; then hangs up.
TEST_P(StalledCaller, TheDoorEndsAtOnceWhileItsWriteWaits) {
  SKIP_WITHOUT_THE_DOOR();
  // Small buffers on both sides, so that little output fills the line.
  DoorRun door(Transport::tcp, DoorSetup{.program = CRFORM_BINARY, .sendBuffer = 4096},
               {.receiveBuffer = 2048});
  ASSERT_TRUE(door.started());
  Caller* const caller = &door.caller();
  const std::vector<ScriptStep> all = testing::wholeApplication(TestApplicant{});
  ASSERT_EQ(testing::runScript(*caller, {all[0], all[1]}), 2u);
  ASSERT_TRUE(caller->waitFor(all[2].ready));

  // Typed until the door's writes wait for room, with bytes queued on its
  // side of the line.
  const int callerPort = portOf(caller->fd(), ::getsockname);
  const int doorPort = portOf(caller->fd(), ::getpeername);
  std::string keys;
  for (int i = 0; i < 10; ++i) keys += "abcdefghij" + std::string(10, '\b');
  std::optional<long> queued;
  const bool stalled = testing::pollUntil(
      [&] {
        typeWhatFits(caller->fd(), keys);
        queued = sendQueue(doorPort, callerPort);
        return queued && *queued > 0 && testing::waitsForRoom(door.pid());
      },
      std::chrono::seconds(15));
  ASSERT_TRUE(stalled) << "the door's output never stalled";
  std::cout << "stalled with " << *queued << " bytes queued at the door\n";

  hangUp(GetParam(), *caller, door);
  const auto took = door.waitEnd(std::chrono::seconds(10));
  ASSERT_TRUE(took) << "the door is still running 10 s after the hang-up";
  std::cout << "stalled caller, hang-up by " << nameOf(GetParam()) << ": ended in "
            << took->count() / 1000.0 << " ms\n";
  EXPECT_TRUE(WIFEXITED(*door.status())) << "ended by signal " << WTERMSIG(*door.status());
  EXPECT_EQ(door.leftBehind(), 0);
  if (!caller->ended()) {
    EXPECT_TRUE(caller->waitForEnd(std::chrono::seconds(5))) << "the line is still open";
  }
  EXPECT_EQ(door.file("JOHNNY"), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, StalledCaller,
                         ::testing::Values(Way::close, Way::hangUpSignal, Way::terminateSignal),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

}  // namespace
}  // namespace crform
