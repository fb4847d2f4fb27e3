// Many callers at once, as on a multi-node BBS: 50 doors run at the same
// time from one start directory, each on its caller's loopback socket with
// its node's DOOR32.SYS, each caller typing a different applicant under the
// same handle. The one record file then holds the 50 records, each whole
// and exactly once, none cut or interleaved with another.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>

#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using testing::Caller;
using testing::Door32Sys;
using testing::DoorListener;
using testing::DoorRun;
using testing::DoorSetup;
using testing::ScriptStep;
using testing::TestApplicant;

constexpr int kCallers = 50;

// Caller n's applicant: the same handle, answers of its own.
TestApplicant applicantNumber(int n) {
  const std::string number = std::to_string(n);
  return {.realName = "Caller " + number,
          .voicePhone = std::to_string(100 + n),
          .city = "City " + std::string(static_cast<std::size_t>(n % 7 + 1), 'x'),
          .zipCode = std::to_string(10000 + n),
          .age = std::to_string(18 + n),
          .yearsOnBoards = number + " years",
          .references = "Ref " + number,
          .boardName = "Board " + number};
}

struct Line {
  std::unique_ptr<Caller> caller;
  std::unique_ptr<DoorRun> door;
  std::vector<ScriptStep> script;
  std::size_t step = 0;
};

TEST(ManyCallers, FiftyDoorsAtOnceLeaveFiftyWholeRecords) {
  SKIP_WITHOUT_THE_DOOR();
  std::string pattern = (std::filesystem::temp_directory_path() / "crform-nodes-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path start = pattern;
  // The start directory goes however the test ends.
  const std::unique_ptr<const std::filesystem::path, void (*)(const std::filesystem::path*)> gone(
      &start, [](const std::filesystem::path* p) {
        std::error_code ignored;
        std::filesystem::remove_all(*p, ignored);
      });
  {
    DoorListener listener;
    std::vector<Line> lines(kCallers);
    for (int n = 0; n < kCallers; ++n) {
      Line& line = lines[static_cast<std::size_t>(n)];
      line.caller = Caller::connectTo(listener.port());
      const std::string node = std::to_string(n + 1);
      line.door = std::make_unique<DoorRun>(
          listener.accept(),
          DoorSetup{
              .program = CRFORM_BINARY,
              .dropFilePath = "node" + node + "/DOOR32.SYS",
              .dropFile =
                  [node](int socket) { return Door32Sys{.handle = socket, .node = node}.text(); },
              .options = {"--music", "off"},
              .directory = start});
      ASSERT_TRUE(line.door->started()) << "door " << node;
      line.script = testing::wholeApplication(applicantNumber(n));
    }

    // Every caller types its next answer as soon as its prompt shows.
    std::vector<Caller*> callers;
    std::vector<std::vector<ScriptStep>> scripts;
    for (const Line& line : lines) {
      callers.push_back(line.caller.get());
      scripts.push_back(line.script);
    }
    const std::vector<std::size_t> steps =
        testing::runScriptsTogether(callers, scripts, std::chrono::minutes(2));
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i].step = steps[i];
    for (int n = 0; n < kCallers; ++n) {
      Line& line = lines[static_cast<std::size_t>(n)];
      EXPECT_EQ(line.step, line.script.size())
          << "caller " << n << " stopped at " << line.script[line.step].what << ":\n"
          << line.caller->screenText();
      EXPECT_TRUE(line.caller->ended()) << "caller " << n << "'s line is still open";
      ASSERT_TRUE(line.door->waitEnd()) << "door " << n << " is still running";
      EXPECT_TRUE(WIFEXITED(*line.door->status()) && WEXITSTATUS(*line.door->status()) == 0)
          << "door " << n;
    }
  }

  // The record file: the 50 records one after another, in any order.
  const std::string bytes = [&] {
    std::ifstream in(start / "JOHNNY", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  std::vector<bool> seen(kCallers, false);
  std::size_t at = 0;
  int records = 0;
  while (at < bytes.size()) {
    int found = -1;
    for (int n = 0; n < kCallers && found < 0; ++n) {
      const std::string record = applicantNumber(n).record();
      if (!seen[static_cast<std::size_t>(n)] && bytes.compare(at, record.size(), record) == 0) {
        found = n;
      }
    }
    ASSERT_GE(found, 0) << "no whole record at byte " << at << ":\n" << bytes.substr(at, 200);
    seen[static_cast<std::size_t>(found)] = true;
    at += applicantNumber(found).record().size();
    ++records;
  }
  EXPECT_EQ(records, kCallers);
}

}  // namespace
}  // namespace crform
