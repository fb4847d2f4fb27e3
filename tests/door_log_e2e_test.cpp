// The sysop's log (--log FILE) of the real door: the lines a run leaves, one
// per event, each a time, the node and the event; the events of each way
// out; a start refused after the log was opened; and twenty doors writing
// one log at the same time, every line whole.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/process_watch.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using testing::Caller;
using testing::Door32Sys;
using testing::DoorRun;
using testing::DoorSetup;
using testing::ScriptStep;

// A log line: local time to the millisecond with its offset, the node, the
// event.
const std::regex kLine(
    R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) node ([0-9]+|-): (.*)$)");
const std::string kSeconds = R"(\d+\.\d s)";

struct Logged {
  std::string node;
  std::string event;
};

// The log's lines, each checked against kLine (a failure names the line).
std::vector<Logged> linesOf(const std::string& log) {
  std::vector<Logged> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLine)) << "not a log line: " << line;
    if (m.empty()) continue;
    lines.push_back({m[2], m[3]});
  }
  EXPECT_TRUE(log.empty() || log.back() == '\n') << "the last line is cut";
  return lines;
}

// Each event matches its pattern, in order, and nothing else was logged.
void expectEvents(const std::vector<Logged>& lines, const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size()) << [&] {
    std::string all;
    for (const Logged& l : lines) all += l.event + "\n";
    return all;
  }();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i].event, std::regex(patterns[i])))
        << "line " << i + 1 << ": " << lines[i].event << "\n  expected: " << patterns[i];
  }
}

int exitStatus(const std::optional<int>& status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A door on a socket pair with --log in a directory apart from the start
// directory, so that the start directory holds only the records.
struct LoggedDoor {
  testing::TemporaryDirectory logs;
  std::unique_ptr<DoorRun> door;

  explicit LoggedDoor(Door32Sys drop, std::vector<std::string> options = {},
                      testing::Variables variables = {}) {
    options.insert(options.end(), {"--log", logs.at("door.log")});
    door = std::make_unique<DoorRun>(testing::Transport::socketPair,
                                     DoorSetup{.program = CRFORM_BINARY,
                                               .dropFile =
                                                   [drop](int socket) mutable {
                                                     drop.handle = socket;
                                                     return std::optional(drop.text());
                                                   },
                                               .dropFileApart = true,
                                               .options = std::move(options),
                                               .variables = std::move(variables)});
  }
  Caller& caller() const { return door->caller(); }
  std::vector<Logged> ended() {
    EXPECT_EQ(exitStatus(door->program().end(std::chrono::seconds(10))), 0);
    return linesOf(logs.bytes("door.log").value_or(""));
  }
};

// The key at "Hit any key to return to system", once the door waits for
// it (keys typed before then are dropped).
void closingKey(Caller& c, pid_t pid) {
  ASSERT_TRUE(c.waitFor([](const Caller& t) { return t.shows("Hit any key"); }));
  ASSERT_TRUE(testing::pollUntil([&] { return testing::waitsLongerThan(pid, 10000); }));
  c.type("x");
}

const std::string kStart =
    R"(start: user "John Doe" alias "Johnny", 60 minutes left, on socket \d+)";

TEST(DoorLog, AWholeRunLeavesOneLinePerEvent) {
  SKIP_WITHOUT_THE_DOOR();
  // Answers that are no part of the drop file.
  const testing::TestApplicant applicant{.realName = "Zed Zebra"};
  LoggedDoor run(Door32Sys{.node = "7"});
  const auto script = testing::wholeApplication(applicant);
  ASSERT_EQ(testing::runScript(run.caller(), script), script.size()) << run.caller().screenText();
  const std::vector<Logged> lines = run.ended();
  expectEvents(
      lines,
      {kStart, R"(handle "Johnny")",
       R"(record written: "C:\\JOHNNY", )" + std::to_string(applicant.record().size()) + " bytes",
       "farewell", "last screen held " + kSeconds + ", until a key", "end after " + kSeconds});
  for (const Logged& line : lines) EXPECT_EQ(line.node, "7");
  // The caller's answers are in no event, the handle aside (the numbers
  // among them could stand in a time or a count: the patterns above rule
  // those out).
  for (const std::string& answer : applicant.personalAnswers()) {
    if (answer == applicant.handle || answer.find_first_of("0123456789") != std::string::npos)
      continue;
    for (const Logged& line : lines)
      EXPECT_EQ(line.event.find(answer), std::string::npos) << answer;
  }
}

// Every other way out, with what the log says of the record.
TEST(DoorLog, EachWayOutIsLogged) {
  SKIP_WITHOUT_THE_DOOR();
  const auto toTheCourierQuestions = [](Caller& c) {
    auto script = testing::wholeApplication(testing::TestApplicant{});
    script.resize(5);
    ASSERT_EQ(testing::runScript(c, script), 5u) << c.screenText();
    ASSERT_TRUE(c.waitFor([](const Caller& t) { return t.shows("[Y/N]"); }));
  };
  const auto intoTheForm = [](Caller& c) {
    ASSERT_TRUE(c.waitFor([](const Caller& t) { return t.shows("Press Any Key"); }));
    c.type("x1\rJohnny\r");
    ASSERT_TRUE(c.waitFor([](const Caller& t) { return t.shows("Real Name :"); }));
  };
  struct Case {
    const char* name;
    Door32Sys drop;
    std::vector<std::string> options;
    testing::Variables variables;
    std::function<void(Caller&, pid_t)> play;
    std::vector<std::string> events;
  };
  const std::string held = "last screen held " + kSeconds + ", until the limit";
  const std::string end = "end after " + kSeconds;
  const testing::Variables shortMinute = {{"CRFORM_DOOR_TEST_MINUTE_MS", "600"}};
  const Case cases[] = {
      {"hang-up after the review",
       {},
       {},
       {},
       [&](Caller& c, pid_t) {
         toTheCourierQuestions(c);
         c.hangUp();
       },
       {kStart, R"(handle "Johnny")", R"(record not written: "Johnny": hang-up)", "hang-up", end}},
      {"idle end",
       {},
       {"--idle", "1"},
       shortMinute,
       [&](Caller& c, pid_t) { intoTheForm(c); },
       {kStart, "idle end", held, end}},
      {"time up",
       {.timeLeft = "1"},
       {},
       shortMinute,
       [&](Caller& c, pid_t) { intoTheForm(c); },
       {R"(start: user "John Doe" alias "Johnny", 1 minutes left, on socket \d+)", "time up", held,
        end}},
      {"refused terminal",
       {.emulation = "0"},
       {},
       shortMinute,
       [](Caller& c, pid_t) {
         c.waitFor(
             [](const Caller& t) { return t.received().find("Press a key") != std::string::npos; });
         c.type("x");
       },
       {kStart, "refused terminal: the drop file says ASCII",
        "last screen held " + kSeconds + ", until a key", end}},
      {"error report",
       {},
       {},
       {},
       [&](Caller& c, pid_t pid) {
         ASSERT_TRUE(c.waitFor([](const Caller& t) { return t.shows("Press Any Key"); }));
         c.type("x1\ra\\b\rJohn Doe\r555\r5559876543\r1 Main St\rTown\rST\r12345\r30\rY\r");
         closingKey(c, pid);
       },
       {kStart, "error report: 64 Bad file name", end}},
      {"break",
       {},
       {},
       {},
       [&](Caller& c, pid_t pid) {
         intoTheForm(c);
         c.type("Jo\x03");
         closingKey(c, pid);
       },
       {kStart, "break", end}},
      {"farewell at the menu",
       {},
       {},
       {},
       [](Caller& c, pid_t) {
         ASSERT_TRUE(c.waitFor([](const Caller& t) { return t.shows("Press Any Key"); }));
         c.type("x");
         ASSERT_TRUE(c.waitFor([](const Caller& t) { return t.shows("Where To:"); }));
         c.type("2\r");
         ASSERT_TRUE(c.waitFor(testing::atLastScreen));
         c.hangUp();
       },
       {kStart, "record not written: no application filled in", "farewell",
        "last screen held " + kSeconds + ", until a hang-up", end}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedDoor run(c.drop, c.options, c.variables);
    ASSERT_TRUE(run.door->started());
    c.play(run.caller(), run.door->pid());
    expectEvents(run.ended(), c.events);
  }
}

// A start refused after the log was opened is logged too, before the node
// is known.
TEST(DoorLog, ARefusedStartIsLoggedWithItsLine) {
  SKIP_WITHOUT_THE_DOOR();
  testing::TemporaryDirectory dir;
  testing::ProgramRun run(
      {.command = {CRFORM_BINARY, "--door", "MISSING.SYS", "--log", dir.at("door.log")},
       .in = testing::Stream::nothing,
       .out = testing::Stream::nothing,
       .err = testing::Stream::pipe,
       .directory = dir.path()});
  EXPECT_EQ(exitStatus(run.end()), 2);
  const std::vector<Logged> lines = linesOf(dir.bytes("door.log").value_or(""));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].node, "-");
  EXPECT_EQ("crform: " + lines[0].event.substr(std::string("refused: ").size()) + "\n",
            run.output());
}

// Twenty nodes on one log at the same moment: every line whole, each
// door's lines all there and in its order.
TEST(DoorLog, TwentyDoorsAppendWholeLinesToOneLog) {
  SKIP_WITHOUT_THE_DOOR();
  constexpr int kDoors = 20;
  testing::TemporaryDirectory logs;
  testing::DoorListener listener;
  std::vector<std::unique_ptr<Caller>> callers;
  std::vector<std::unique_ptr<DoorRun>> doors;
  for (int n = 1; n <= kDoors; ++n) {
    callers.push_back(Caller::connectTo(listener.port()));
    const std::string node = std::to_string(n);
    // A long user name: longer lines meet more often.
    const std::string name = "Caller " + node + " " + std::string(30, 'x');
    doors.push_back(std::make_unique<DoorRun>(
        listener.accept(),
        DoorSetup{.program = CRFORM_BINARY,
                  .dropFile =
                      [node, name](int socket) {
                        return Door32Sys{
                            .handle = socket, .realName = name, .alias = name, .node = node}
                            .text();
                      },
                  .dropFileApart = true,
                  .options = {"--log", logs.at("door.log")}}));
  }
  // Each caller goes from the menu to the farewell and past its last screen.
  const std::vector<ScriptStep> script = {
      {[](const Caller& c) { return c.shows("Press Any Key"); }, "x", "the title"},
      {[](const Caller& c) { return c.shows("Where To:"); }, "2\r", "the menu"},
      {testing::atLastScreen, " ", "the last screen"},
  };
  std::vector<Caller*> lines;
  for (const auto& caller : callers) lines.push_back(caller.get());
  const std::vector<std::size_t> steps = testing::runScriptsTogether(
      lines, std::vector<std::vector<ScriptStep>>(kDoors, script), std::chrono::minutes(1));
  for (int n = 0; n < kDoors; ++n) {
    EXPECT_EQ(steps[static_cast<std::size_t>(n)], script.size()) << "caller " << n + 1;
    EXPECT_EQ(exitStatus(doors[static_cast<std::size_t>(n)]->program().end()), 0);
  }
  std::map<std::string, std::vector<Logged>> byNode;
  for (const Logged& line : linesOf(logs.bytes("door.log").value_or(""))) {
    byNode[line.node].push_back(line);
  }
  ASSERT_EQ(byNode.size(), static_cast<std::size_t>(kDoors));
  for (const auto& [node, events] : byNode) {
    SCOPED_TRACE("node " + node);
    expectEvents(events,
                 {R"(start: user "Caller )" + node + R"( x{30}", 60 minutes left, on socket \d+)",
                  "record not written: no application filled in", "farewell",
                  "last screen held " + kSeconds + ", until a key", "end after " + kSeconds});
  }
}

}  // namespace
}  // namespace crform
