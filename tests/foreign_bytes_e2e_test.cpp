// The real program on a pseudo-terminal of the test's, with bytes arriving
// at a question that are no keys: an X10 mouse report, a title report, a
// kitty graphics answer, 8-bit controls, a 10,000-byte XTVERSION answer.
// The record is the one a clean run leaves. And the start query answered
// in 8-bit form is read as the answers: the key mode they decide goes on.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <sys/wait.h>

#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

// The program as an xterm over ssh runs it (TERM alone: it asks the
// terminal its name), the screen it draws seen through the
// small emulator.
class XtermRun {
 public:
  XtermRun() : run_({.command = {CRFORM_BINARY}, .variables = {{"TERM", "xterm-256color"}}}) {
    run_.onOutput = [this](std::string_view piece) { vt_.feed(piece); };
  }

  testing::ProgramRun& run() { return run_; }

  bool shows(std::string_view text) {
    return run_.readUntil([&] {
      for (int r = 1; r <= 25; ++r)
        if (vt_.rowText(r).find(text) != std::string::npos) return true;
      return false;
    });
  }

  bool asked() {
    return run_.readUntil([&] { return !vt_.replies.empty(); });
  }

  // Ends the run and gives its record file; nothing when it did not end
  // with status 0.
  std::optional<std::string> record(const char* name) {
    const std::optional<int> status = run_.end(std::chrono::seconds(20));
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    std::ifstream in(run_.directory() / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  testing::VirtualTerminal vt_;
  testing::ProgramRun run_;
};

struct ForeignAtAQuestion {
  const char* name;
  std::string bytes;
};

void PrintTo(const ForeignAtAQuestion& c, std::ostream* os) {
  *os << c.name;
}

const ForeignAtAQuestion kAtAQuestion[] = {
    {"x10MouseClick", "\x1b[M !!\x1b[M#!!"},
    {"titleReport", "\x1b]lbash\x1b\\"},
    {"kittyGraphicsAnswer", "\x1b_Gi=31;OK\x1b\\"},
    {"eightBitAnswers",
     "\x9b?64;1c\x90>|XTerm(379)\x9c\x9d"
     "11;rgb:0/0/0\x9c\x9f"
     "G\x9c"},
    {"eightBitAsUtf8",
     "\xc2\x9b?64c\xc2\x9d"
     "10;rgb:f/f/f\xc2\x9c"},
    {"longVersion", "\x1bP>|XTerm(" + std::string(10000, '9') + ")\x1b\\"},
};

class ForeignBytesAtAQuestion : public ::testing::TestWithParam<ForeignAtAQuestion> {};

TEST_P(ForeignBytesAtAQuestion, LeaveTheRecordOfACleanRun) {
  const testing::TestApplicant applicant;
  const std::string keys = applicant.keys();
  // Into the real name, after "John".
  const std::size_t at = keys.find(applicant.realName) + 4;
  XtermRun program;
  ASSERT_TRUE(program.run().started());
  ASSERT_TRUE(program.shows("Press Any Key"));
  program.run().type(keys.substr(0, at));
  ASSERT_TRUE(program.shows("John"));
  program.run().type(GetParam().bytes);
  program.run().type(keys.substr(at));
  EXPECT_EQ(program.record("JOHNNY"), applicant.record());
}

INSTANTIATE_TEST_SUITE_P(Terminals, ForeignBytesAtAQuestion, ::testing::ValuesIn(kAtAQuestion),
                         [](const auto& info) { return std::string(info.param.name); });

// xterm with its 8-bit controls on answers the start query so: its name,
// its cursor style, its attributes (and no key mode's level, which only its
// name tells). They are its answers: the key mode its name decides goes
// on, and the keys after them are the form's.
TEST(EightBitStartAnswers, AreReadAsTheAnswers) {
  XtermRun program;
  ASSERT_TRUE(program.run().started());
  ASSERT_TRUE(program.asked());
  program.run().type(
      "\x90>|XTerm(379)\x9c\x90"
      "1$r2 q\x9c\x9b?64;1;2;6;9;15;16;17;18;21;22;28c");
  ASSERT_TRUE(program.shows("Press Any Key"));
  const testing::TestApplicant applicant;
  program.run().type(applicant.keys());
  EXPECT_EQ(program.record("JOHNNY"), applicant.record());
  EXPECT_NE(program.run().output().find("\x1b[>4;2m"), std::string::npos)
      << "the key mode xterm's name decides";
}

}  // namespace
}  // namespace crform
