// The real program under an open file limit (ulimit -n in a shell), for a
// table of limits around what a run needs: below it the run refuses to
// start with one line on standard error and exit status 2, the terminal's
// settings as they were and nothing written; at it a whole application
// leaves its record. The local mode on a pseudo-terminal of the test's own
// (with the sound device's share, and without it the tune in silence); the
// door on a socket and on standard I/O.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "run/descriptor_room.hpp"
#include "tests/child_process.hpp"
#include "tests/door_caller.hpp"
#include "tests/door_host.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/program_run.hpp"
#include "tests/pty_pair.hpp"
#include "tests/test_applicant.hpp"
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

using testing::TemporaryDirectory;

// Standard input, output and error: open before the run counts.
constexpr int kStandardStreams = 3;
const int kLocalNeed = kStandardStreams + run::localRunDescriptors(false);
const int kDoorNeed = kStandardStreams + run::doorRunDescriptors(false);
constexpr const char* kRefusal = "crform: too few file descriptors: ";
constexpr const char* kFarewell = "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!";

enum class Outcome { refused, wholeApplication };

struct LimitCase {
  const char* label;
  int limit;
  Outcome outcome;
  bool tuneCaptured = false;  // the sound device opened and took the tune
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.label << " (ulimit -n " << c.limit << ")";
}

std::string caseName(const ::testing::TestParamInfo<LimitCase>& info) {
  return info.param.label;
}

bool soundCanOpen() {
  if (!CRFORM_ALSA_BUILT) return false;
  void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  ::dlclose(library);
  return true;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// The refusal as it reaches a terminal: one line, and nothing else at all.
void expectOneRefusalLine(const std::string& text, const std::string& lineEnd) {
  EXPECT_EQ(text.rfind(kRefusal, 0), 0u) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), lineEnd.size())), lineEnd) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "the terminal was touched: " << text;
}

// ---------------------------------------------------------------------------
// The count itself, in a child under a limit of its own: what can really be
// opened, holes below the limit included and a descriptor above it (a
// socket a BBS passed, inherited past a lowered limit) left out; nothing is
// left open by the count.

TEST(FreeDescriptors, CountsWhatCanBeOpenedUnderTheLimit) {
  const int status = testing::inChild([] {
    // Only the standard streams, then a hole at 3 with 4 and 5 in use, and
    // one far above the limit.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (::dup2(STDIN_FILENO, 4) != 4 || ::dup2(STDIN_FILENO, 5) != 5) ::_exit(10);
    if (::dup2(STDIN_FILENO, 200) != 200) ::_exit(11);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 12;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(12);
    // 0-2, 4 and 5 in use under 12: 3 and 6-11 are free.
    if (run::freeDescriptors(run::kMaxCounted) != 7) ::_exit(13);
    if (run::freeDescriptors(3) != 3) ::_exit(14);                 // counted up to what is asked
    if (run::freeDescriptors(run::kMaxCounted) != 7) ::_exit(15);  // none left open
    if (::fcntl(3, F_GETFD) != -1) ::_exit(16);
    if (run::descriptorRoom(8).enough() || !run::descriptorRoom(7).enough()) ::_exit(17);
    if (run::descriptorRoom(8).refusal() !=
        "too few file descriptors: 7 free of the 8 a run needs (ulimit -n is 12)") {
      ::_exit(18);
    }
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at check " << WEXITSTATUS(status);
}

// ---------------------------------------------------------------------------
// The local mode: the pseudo-terminal as its three streams and controlling
// terminal, the keys of a whole application typed once the title shows.

class LocalDescriptorLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LocalDescriptorLimit, RefusesBelowTheNeedAndRunsAWholeApplicationAtIt) {
  const LimitCase& c = GetParam();
  const testing::TestApplicant applicant;
  testing::PtyPair terminal;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(::ioctl(terminal.master, TIOCSWINSZ, &size), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal.slave, &before), 0);
  TemporaryDirectory directory;
  TemporaryDirectory outside;  // where the tune's capture goes
  const std::string wav = outside.at("tune.wav");
  testing::ProgramRun program({
      .command = {"/bin/sh", "-c", "ulimit -n " + std::to_string(c.limit) + " && exec \"$0\"",
                  CRFORM_BINARY},
      .variables = {{"TERM", "xterm-256color"},
                    {"ALSA_CONFIG_PATH",
                     std::string(CRFORM_SOURCE_DIR) + "/tests/alsa/capture.conf"},
                    {"CRFORM_CAPTURE_WAV", wav}},
      .in = testing::Stream::terminal,
      .out = testing::Stream::terminal,
      .err = testing::Stream::terminal,
      .terminal = &terminal,
      .directory = directory.path(),
  });
  testing::VirtualTerminal screen;
  program.onOutput = [&](std::string_view piece) { screen.feed(piece); };
  ASSERT_TRUE(program.started());

  if (c.outcome == Outcome::wholeApplication) {
    ASSERT_TRUE(program.readUntil([&] {
      return screen.rowText(23).find("Press Any Key") != std::string::npos;
    })) << "no title: "
        << program.output();
    program.type(applicant.keys());
    ASSERT_TRUE(
        program.readUntil([&] { return screen.rowText(10).find(kFarewell) != std::string::npos; },
                          std::chrono::seconds(20)))
        << "no farewell: " << program.output();
  }
  const std::optional<int> status = program.end(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  termios after{};
  ASSERT_EQ(::tcgetattr(terminal.slave, &after), 0);
  EXPECT_TRUE(sameSettings(before, after)) << "the terminal's settings differ";

  if (c.outcome == Outcome::refused) {
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    expectOneRefusalLine(program.output(), "\r\n");
    EXPECT_EQ(directory.list(), std::vector<std::string>{}) << "something was written";
    EXPECT_FALSE(outside.bytes("tune.wav").has_value());
    return;
  }
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(program.output().find(kRefusal), std::string::npos);
  EXPECT_EQ(directory.bytes("JOHNNY"), applicant.record());
  EXPECT_EQ(directory.list(), std::vector<std::string>{"JOHNNY"});
  if (!soundCanOpen()) return;
  const std::optional<std::string> captured = outside.bytes("tune.wav");
  if (c.tuneCaptured) {
    ASSERT_TRUE(captured.has_value()) << "the sound device did not open";
    EXPECT_GT(captured->size(), 44u) << "the tune is not in the capture";
  } else {
    EXPECT_FALSE(captured.has_value()) << "the sound device took descriptors the run needs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LocalDescriptorLimit,
    ::testing::Values(LimitCase{"FiveDescriptors", 5, Outcome::refused},
                      LimitCase{"OneShortOfTheNeed", kLocalNeed - 1, Outcome::refused},
                      LimitCase{"TheNeedTheTuneInSilence", kLocalNeed, Outcome::wholeApplication},
                      LimitCase{"OneShortOfRoomForSound", kLocalNeed + run::kSoundDescriptors - 1,
                                Outcome::wholeApplication},
                      LimitCase{"RoomForSound", kLocalNeed + run::kSoundDescriptors,
                                Outcome::wholeApplication, true}),
    caseName);

// ---------------------------------------------------------------------------
// The door, started by the BBS under the limit (a shell script in between),
// its refusal caught in a file outside the start directory.

struct DoorLimitCase {
  LimitCase limit;
  testing::Transport transport;
};

void PrintTo(const DoorLimitCase& c, std::ostream* os) {
  PrintTo(c.limit, os);
}

class DoorDescriptorLimit : public ::testing::TestWithParam<DoorLimitCase> {};

TEST_P(DoorDescriptorLimit, RefusesBelowTheNeedAndRunsAWholeApplicationAtIt) {
  const DoorLimitCase& c = GetParam();
  if (auto reason = testing::doorModeMissing(CRFORM_BINARY)) GTEST_SKIP() << *reason;
  const testing::TestApplicant applicant;
  TemporaryDirectory outside;
  const std::string wrapper = outside.at("door.sh");
  // Standard error is redirected before the limit: the shell's own script
  // and the socket already take descriptors of it.
  outside.put("door.sh", "#!/bin/sh\nexec 2>'" + outside.at("stderr.txt") + "'\nulimit -n " +
                             std::to_string(c.limit.limit) + " || exit 99\nexec '" + CRFORM_BINARY +
                             "' \"$@\"\n");
  ASSERT_EQ(::chmod(wrapper.c_str(), 0700), 0);
  // A socket on the first number above the standard streams, so that it is
  // one of those under the limit.
  testing::DoorRun door(c.transport, testing::DoorSetup{.program = wrapper, .socketNumber = 3});
  ASSERT_TRUE(door.started());
  testing::Caller& caller = door.caller();

  if (c.limit.outcome == Outcome::refused) {
    ASSERT_TRUE(door.waitEnd()) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(*door.status()));
    EXPECT_EQ(WEXITSTATUS(*door.status()), 2);
    caller.pump(100);
    EXPECT_EQ(caller.received(), "") << "the caller was sent something";
    const std::optional<std::string> message = outside.bytes("stderr.txt");
    ASSERT_TRUE(message.has_value());
    expectOneRefusalLine(*message, "\n");
    EXPECT_EQ(door.file("JOHNNY"), "");
    return;
  }
  const auto script = testing::wholeApplication(applicant);
  const std::size_t done = testing::runScript(caller, script);
  ASSERT_EQ(done, script.size()) << "stopped at " << script[done].what << ":\n"
                                 << caller.screenText() << "\nstandard error: "
                                 << outside.bytes("stderr.txt").value_or("");
  ASSERT_TRUE(caller.waitFor([](const testing::Caller& s) { return s.rowHas(10, kFarewell); }))
      << caller.screenText();
  ASSERT_TRUE(door.waitEnd());
  ASSERT_TRUE(WIFEXITED(*door.status()));
  EXPECT_EQ(WEXITSTATUS(*door.status()), 0);
  EXPECT_EQ(door.file("JOHNNY"), applicant.record());
  EXPECT_EQ(outside.bytes("stderr.txt").value_or(""), "");
}

// On a socket the door inherits one descriptor more than on standard I/O.
const int kSocketDoorNeed = kDoorNeed + 1;

using testing::Transport;

INSTANTIATE_TEST_SUITE_P(
    Limits, DoorDescriptorLimit,
    ::testing::Values(
        DoorLimitCase{{"FiveDescriptorsTcp", 5, Outcome::refused}, Transport::tcp},
        DoorLimitCase{{"OneShortOfTheNeedTcp", kSocketDoorNeed - 1, Outcome::refused},
                      Transport::tcp},
        DoorLimitCase{{"TheNeedTcp", kSocketDoorNeed, Outcome::wholeApplication}, Transport::tcp},
        DoorLimitCase{{"OneShortOfTheNeedSocketPair", kSocketDoorNeed - 1, Outcome::refused},
                      Transport::socketPair},
        DoorLimitCase{{"TheNeedSocketPair", kSocketDoorNeed, Outcome::wholeApplication},
                      Transport::socketPair},
        DoorLimitCase{{"FiveDescriptorsPseudoTerminal", 5, Outcome::refused},
                      Transport::pseudoTerminal},
        DoorLimitCase{{"OneShortOfTheNeedPseudoTerminal", kDoorNeed - 1, Outcome::refused},
                      Transport::pseudoTerminal},
        DoorLimitCase{{"TheNeedPseudoTerminal", kDoorNeed, Outcome::wholeApplication},
                      Transport::pseudoTerminal},
        DoorLimitCase{{"OneShortOfTheNeedPipes", kDoorNeed - 1, Outcome::refused},
                      Transport::pipes},
        DoorLimitCase{{"TheNeedPipes", kDoorNeed, Outcome::wholeApplication}, Transport::pipes}),
    [](const ::testing::TestParamInfo<DoorLimitCase>& info) {
      return std::string(info.param.limit.label);
    });

}  // namespace
}  // namespace crform
