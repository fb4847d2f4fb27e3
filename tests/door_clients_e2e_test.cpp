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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <sys/wait.h>

#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/e2e_common.hpp"
#include "tests/test_applicant.hpp"
#include "tests/virtual_terminal.hpp"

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

std::string describe(const PaneCell& c) {
  std::ostringstream out;
  out << "'" << c.glyph << "' fg " << c.foreground << " bg " << c.background
      << (c.blink ? " blink" : "");
  return out.str();
}

constexpr int kAnsiToTextMode[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Every cell of rows first to last where the two screens differ. The door
// erases with the background in force (as BBS clients and tmux fill), but
// capture-pane leaves the erased cells at a row's end out, so for those
// the background is taken from the door's own bytes played on the tests'
// emulator (bytes), where they were kept; with none they are compared by
// glyph only.
std::vector<std::string> differences(const PaneScreen& local, const PaneScreen& door,
                                     const testing::VirtualTerminal* bytes, int first = 1,
                                     int last = 25) {
  std::vector<std::string> found;
  for (int r = first; r <= last; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const PaneCell& a = local.at(r, c);
      PaneCell b = door.at(r, c);
      if (!b.captured && b.glyph == " " && a.glyph == " ") {
        if (!bytes) continue;
        const int background = bytes->at(r, c).background;
        b.background = background < 0 ? -1 : kAnsiToTextMode[background & 7];
      }
      // A blank shows its background only.
      const bool blanks = a.glyph == " " && b.glyph == " " && a.background == b.background;
      if (blanks || (a.glyph == b.glyph && a.foreground == b.foreground &&
                     a.background == b.background && a.blink == b.blink)) {
        continue;
      }
      found.push_back("row " + std::to_string(r) + " column " + std::to_string(c) + ": local " +
                      describe(a) + ", door " + describe(b));
    }
  }
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string screenText(const PaneScreen& s) {
  std::string out;
  for (int r = 1; r <= 25; ++r) out += s.text(r) + "\n";
  return out;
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

  // Both panes are typed the same keys; each stage waits for both.
  void both(const std::function<void(TmuxPane&)>& step) {
    step(*local_);
    step(*caller_);
  }
  bool bothShow(const std::function<bool(const PaneScreen&)>& done) {
    const bool a = local_->waitFor(done);
    const bool b = caller_->waitFor(done);
    if (!a) ADD_FAILURE() << "local mode:\n" << screenText(local_->capture());
    if (!b) ADD_FAILURE() << "door:\n" << screenText(caller_->capture());
    return a && b;
  }

  // The two screens at a stage, compared; what socat received so far is
  // kept as the stage's screen.
  void compare(const std::string& stage, int first = 1, int last = 25) {
    // The pane shows what the client wrote; the dump may be written just
    // after, so it is taken once it stops growing.
    const PaneScreen local = local_->capture();
    const PaneScreen door = caller_->capture();
    std::string dump;
    std::optional<testing::VirtualTerminal> bytes;
    if (GetParam().client == Client::socat) {
      pollUntil(
          [&] {
            const std::string now = caller_->readFile("door.bin");
            const bool still = !now.empty() && now == dump;
            dump = now;
            return still;
          },
          std::chrono::seconds(2));
      bytes.emplace(testing::VirtualTerminalOptions{.newlineGlitch = false, .codePage437 = true});
      bytes->feed(dump);
    }
    const std::vector<std::string> diff =
        differences(local, door, bytes ? &*bytes : nullptr, first, last);
    EXPECT_TRUE(diff.empty()) << stage << ": " << diff.size() << " cells differ\n"
                              << joined(diff) << "local:\n"
                              << screenText(local) << "door:\n"
                              << screenText(door);
    std::cout << stage << ": " << diff.size() << " cells differ\n";
    if (GetParam().client == Client::socat) stages_.emplace_back(stage, dump);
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

  ASSERT_TRUE(bothShow(showsTitle));
  compare("title");
  both([](TmuxPane& p) { p.sendKeys({"x"}); });
  ASSERT_TRUE(bothShow(showsMenuPrompt));
  compare("menu");

  both([](TmuxPane& p) { answer(p, "1"); });
  ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 9, "Handle:"); }));
  const std::vector<std::string> personal = typed.personalAnswers();
  both([&](TmuxPane& p) {
    for (std::size_t i = 0; i + 1 < personal.size(); ++i) answer(p, personal[i]);
  });
  ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 17, "Your Age :"); }));
  compare("form");
  both([&](TmuxPane& p) { answer(p, typed.age); });

  ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 14, "Correct [Y/n] :"); }));
  compare("review");
  both([](TmuxPane& p) { answer(p, "n"); });
  ASSERT_TRUE(
      bothShow([](const PaneScreen& s) { return rowHas(s, 15, "Which Number is Wrong :"); }));
  both([](TmuxPane& p) { answer(p, "0"); });
  ASSERT_TRUE(
      bothShow([](const PaneScreen& s) { return rowHas(s, 16, "Which Number is Wrong :"); }));
  both([](TmuxPane& p) { answer(p, "3"); });
  ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 17, "Voice Phone # :"); }));
  both([&](TmuxPane& p) { p.sendKeys({"-l", corrected.voicePhone}); });
  ASSERT_TRUE(bothShow([&](const PaneScreen& s) { return rowHas(s, 17, corrected.voicePhone); }));
  compare("correction");
  both([](TmuxPane& p) { p.sendKeys({"Enter"}); });

  ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 10, "[Y/N]"); }));
  both([](TmuxPane& p) { answer(p, "y"); });
  ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 2, "You Must Be Lame :)"); }));
  const std::vector<std::string> courier = typed.courierAnswers();
  both([&](TmuxPane& p) {
    for (std::size_t i = 0; i + 2 < courier.size(); ++i) answer(p, courier[i]);
  });
  ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 20, "Board Number? ("); }));
  compare("courier questions");
  both([&](TmuxPane& p) {
    answer(p, typed.boardNumber);
    answer(p, typed.nodes);
  });

  ASSERT_TRUE(bothShow([](const PaneScreen& s) { return rowHas(s, 23, "-Coded by: "); }));
  // Below the farewell each side then shows what follows the program: the
  // local shell's marker, the client's own lines.
  compare("farewell", 1, 23);
  // The door holds the farewell until the caller presses a key, saying so
  // on the bottom row; the screen above stays the local mode's.
  ASSERT_TRUE(caller_->waitFor([](const PaneScreen& s) {
    return s.text(25) == testing::kLastScreenLine;
  })) << screenText(caller_->capture());
  EXPECT_TRUE(door.program().running());
  compare("last screen", 1, 23);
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
