// The door through real clients, as a caller meets it: Debian's telnet on
// the door's raw telnet socket (--telnet) and socat on a plain byte stream,
// each under `luit -encoding CP437` (code page 437 to UTF-8) in an 80x25
// tmux pane, beside the local mode in a pane of its own, both typed the
// same keys. At each stage (title, menu, form, review with a correction,
// courier questions, farewell) the caller's screen is read cell by cell,
// colours included, and compared with the local mode's; the two record
// files are compared byte for byte. What socat received is kept and
// rendered to a PNG per screen with ansilove, in the build tree's
// test-artefacts/door-clients/ folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <sys/wait.h>

#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/e2e_common.hpp"
#include "tests/side_by_side.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using namespace e2e;
using testing::DoorListener;
using testing::DoorRun;
using testing::DoorSetup;
using testing::TestApplicant;

enum class Client { telnet, socat };

struct ClientCase {
  const char* name;
  Client client;

  friend void PrintTo(const ClientCase& c, std::ostream* out) { *out << c.name; }
};

const char* toolOf(Client client) {
  return client == Client::telnet ? "telnet" : "socat";
}

// What the caller runs in the pane: the client under luit, which turns the
// door's code page 437 into the pane's UTF-8 and the typed UTF-8 back. The
// pane stays once the client has ended, so its last screen can be read.
std::string clientCommand(Client client, int port) {
  const std::string target = "127.0.0.1";
  std::string run;
  if (client == Client::telnet) {
    // -8: an 8-bit data path; -E: no escape character, so every key goes
    // to the door.
    run = "telnet -8 -E " + target + " " + std::to_string(port);
  } else {
    // What came from the door is dumped, byte for byte, into door.bin;
    // the pane's side is raw, without echo, as a BBS client's is.
    run = "socat -R door.bin STDIO,rawer TCP:" + target + ":" + std::to_string(port);
  }
  return "luit -encoding CP437 -- " + run + "; printf '[client ended]'; exec sleep 3600";
}

const std::filesystem::path kArtefacts =
    std::filesystem::path(CRFORM_ARTEFACTS_DIR) / "door-clients";

class DoorThroughAClient : public ::testing::TestWithParam<ClientCase> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TMUX();
    SKIP_WITHOUT_THE_DOOR();
    if (auto reason = testing::toolMissing(toolOf(GetParam().client))) GTEST_SKIP() << *reason;
    if (auto reason = testing::luitCannotCodePage437()) GTEST_SKIP() << *reason;
  }

  // What socat received up to a stage is kept as the stage's screen: the
  // pane shows what the client wrote, and the dump may be written just
  // after, so it is taken once it stops growing.
  void keepStage(const std::string& stage) {
    if (GetParam().client != Client::socat) return;
    std::string dump;
    pollUntil(
        [&] {
          const std::string now = caller_->readFile("door.bin");
          const bool still = !now.empty() && now == dump;
          dump = now;
          return still;
        },
        std::chrono::seconds(2));
    stages_.emplace_back(stage, dump);
  }

  std::unique_ptr<TmuxPane> local_, caller_;
  std::vector<std::pair<std::string, std::string>> stages_;
};

TEST_P(DoorThroughAClient, ShowsTheLocalScreensAndLeavesTheSameRecord) {
  const TestApplicant typed;
  const TestApplicant corrected{.voicePhone = "5551234567"};
  DoorListener listener;
  local_ = std::make_unique<TmuxPane>(wrapped(program()));
  caller_ = std::make_unique<TmuxPane>(clientCommand(GetParam().client, listener.port()));
  const int socket = listener.accept();
  ASSERT_GE(socket, 0) << "the client did not connect:\n" << screenText(caller_->capture());
  std::vector<std::string> options;
  if (GetParam().client == Client::telnet) options.push_back("--telnet");
  DoorRun door(socket, DoorSetup{.program = CRFORM_BINARY, .options = options});
  ASSERT_TRUE(door.started());

  SideBySide sides(*local_, *caller_);
  sides.afterStage = [&](const std::string& stage) { keepStage(stage); };
  ASSERT_NO_FATAL_FAILURE(sides.wholeApplication(typed, corrected));
  // The door holds the farewell until the caller presses a key, saying so
  // on the bottom row; the screen above stays the local mode's.
  ASSERT_TRUE(caller_->waitFor([](const PaneScreen& s) {
    return s.text(25) == testing::kLastScreenLine;
  })) << screenText(caller_->capture());
  EXPECT_TRUE(door.program().running());
  sides.compare("last screen", 1, 23);
  caller_->sendKeys({"x"});

  const auto took = door.waitEnd();
  ASSERT_TRUE(took) << "the door did not end after the farewell";
  EXPECT_TRUE(WIFEXITED(*door.status()) && WEXITSTATUS(*door.status()) == 0);
  ASSERT_TRUE(caller_->waitFor([](const PaneScreen& s) { return s.contains("[client ended]"); }))
      << "the client did not see the line close";
  expectTerminalGivenBack(*local_, "0");
  EXPECT_EQ(door.file("JOHNNY"), local_->readFile("JOHNNY"));
  EXPECT_EQ(door.file("JOHNNY"), corrected.record());

  if (GetParam().client != Client::socat) return;
  const std::string all = caller_->readFile("door.bin");
  std::cout << "bytes socat received for the whole application: " << all.size() << "\n";
  if (auto reason = testing::toolMissing("ansilove")) GTEST_SKIP() << *reason << ": no PNGs";
  // Each screen as the stream up to it, rendered.
  stages_.emplace_back("whole", all);
  std::filesystem::create_directories(kArtefacts);
  for (std::size_t i = 0; i < stages_.size(); ++i) {
    std::string name = std::to_string(i + 1) + "-" + stages_[i].first;
    std::replace(name.begin(), name.end(), ' ', '-');
    const std::filesystem::path ans = kArtefacts / (name + ".ans");
    const std::filesystem::path png = kArtefacts / (name + ".png");
    std::filesystem::remove(png);
    {
      std::ofstream out(ans, std::ios::binary);
      out << stages_[i].second;
    }
    int status = -1;
    runProgram({"ansilove", "-q", "-o", png.string(), ans.string()}, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ansilove failed on " << ans;
    std::ifstream in(png, std::ios::binary);
    std::string signature(8, '\0');
    in.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n") << png << " is no PNG";
    std::cout << "rendered " << png.string() << "\n";
  }
}

// The client killed at the menu (the caller closed the window): the door
// sees the line go and ends at once, with nothing written.
TEST_P(DoorThroughAClient, AKilledClientEndsTheDoorAtOnce) {
  DoorListener listener;
  caller_ = std::make_unique<TmuxPane>(clientCommand(GetParam().client, listener.port()));
  const int socket = listener.accept();
  ASSERT_GE(socket, 0) << "the client did not connect:\n" << screenText(caller_->capture());
  std::vector<std::string> options;
  if (GetParam().client == Client::telnet) options.push_back("--telnet");
  DoorRun door(socket, DoorSetup{.program = CRFORM_BINARY, .options = options});
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(caller_->waitFor(showsTitle)) << screenText(caller_->capture());
  caller_->sendKeys({"x"});
  ASSERT_TRUE(caller_->waitFor(showsMenuPrompt));
  const std::optional<int> client = caller_->findProcess(toolOf(GetParam().client));
  ASSERT_TRUE(client) << "no " << toolOf(GetParam().client) << " in the pane";
  ::kill(*client, SIGKILL);
  const auto took = door.waitEnd(std::chrono::seconds(10));
  ASSERT_TRUE(took) << "the door is still running 10 s after its client was killed";
  std::cout << toolOf(GetParam().client) << " killed at the menu: the door ended in "
            << took->count() / 1000.0 << " ms\n";
  EXPECT_TRUE(WIFEXITED(*door.status()));
  EXPECT_EQ(door.leftBehind(), 0);
  EXPECT_EQ(door.file("JOHNNY"), "");
}

INSTANTIATE_TEST_SUITE_P(Clients, DoorThroughAClient,
                         ::testing::Values(ClientCase{"Telnet", Client::telnet},
                                           ClientCase{"Socat", Client::socat}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crform
