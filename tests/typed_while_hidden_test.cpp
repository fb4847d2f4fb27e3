// Keys typed while the terminal is too small to show the screen: the size
// message shows, nothing of the form can be seen, and what is typed is kept
// for the form, in order, once the terminal is large enough again. The real
// program on a pseudo-terminal of the test's, resized as a window is
// (TIOCSWINSZ, which sends the program SIGWINCH), its record file as bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <sys/ioctl.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

struct HiddenCase {
  const char* name;
  const char* before;  // typed at the handle's question before the shrink
  const char* hidden;  // typed while the size message shows
  // Typed after it, still while the message shows: keys that leave the
  // answer as it is.
  const char* unchanging = "";
};

void PrintTo(const HiddenCase& c, std::ostream* os) {
  *os << c.name;
}

// The applicant's keys are typed as they are, cut at the shrink and the
// grow: the record is the one a run without a resize leaves.
const HiddenCase kCases[] = {
    // The end of an answer.
    {"partOfAnAnswer", "Joh", "nn"},
    // An answer ended and the next begun, with an Esc sequence (Left, then
    // End) among them.
    {"acrossQuestions", "Jo", "hnny\rJohn", "\x1b[D\x1b[F"},
};

class TypedWhileTooSmall : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(TypedWhileTooSmall, ReachesTheFormOnceItShows) {
  const HiddenCase& c = GetParam();
  const testing::TestApplicant applicant;
  const std::string keys = applicant.keys();
  const std::string cut = std::string(c.before) + c.hidden;
  // The key at the title, "1" and Enter at the menu, then the handle.
  const std::size_t handleAt = keys.find("\r" + applicant.handle) + 1;
  ASSERT_EQ(keys.substr(handleAt, cut.size()), cut);
  const std::string typedRest = keys.substr(handleAt + cut.size());

  testing::VirtualTerminal vt;
  testing::ProgramRun run({.command = {CRFORM_BINARY}, .variables = {{"TERM", "xterm-256color"}}});
  run.onOutput = [&vt](std::string_view piece) { vt.feed(piece); };
  ASSERT_TRUE(run.started());
  const auto showing = [&vt](std::string_view text) {
    return [&vt, text] {
      for (int r = 1; r <= 25; ++r)
        if (vt.rowText(r).find(text) != std::string::npos) return true;
      return false;
    };
  };
  const auto resize = [&run](unsigned short rows, unsigned short columns) {
    const winsize size{rows, columns, 0, 0};
    return ::ioctl(run.master(), TIOCSWINSZ, &size) == 0;
  };

  ASSERT_TRUE(run.readUntil(showing("Press Any Key")));
  run.type(keys.substr(0, handleAt) + c.before);
  ASSERT_TRUE(run.readUntil(showing(std::string("What Is Your Handle: ") + c.before)))
      << vt.rowText(1);

  ASSERT_TRUE(resize(20, 70));
  ASSERT_TRUE(run.readUntil(showing("at least 80 columns"))) << vt.rowText(1);
  run.type(std::string(c.hidden) + c.unchanging);
  ASSERT_TRUE(resize(25, 80));
  ASSERT_TRUE(run.readUntil(showing("What Is Your Handle: ")));

  run.type(typedRest);
  ASSERT_TRUE(run.readUntil(showing("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!")))
      << vt.rowText(1) << "\n"
      << vt.rowText(2) << "\n"
      << vt.rowText(3);
  const std::optional<int> status = run.end();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  std::ifstream in(run.directory() / "JOHNNY", std::ios::binary);
  std::ostringstream record;
  record << in.rdbuf();
  EXPECT_EQ(record.str(), applicant.record());
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedWhileTooSmall, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crform
