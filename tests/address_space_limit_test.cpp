// The real program in a small address space (ulimit -v in a shell), on a
// pseudo-terminal of its own: a whole application is written and ends on
// the farewell, as without the limit. The program's two side threads (the
// sound clock's, the device's opening one) reserve small stacks, and where
// one cannot be made the tune keeps its time in silence; nothing ends as
// "Internal error" or std::terminate.
//
// The limits: 16 MiB and 6 MiB, where threads with the default 8 MiB stacks
// failed (the farewell, then the first key), and just above the lowest
// limit at which this build shows its title at all, found by the test
// (about 3.7 MiB for the default preset's build; there the threads may not
// fit, and the silent tune is what runs).
//
// Under AddressSanitizer or ThreadSanitizer the runtime reserves terabytes
// of shadow memory at the start, so no limit on the address space can work
// there: the tests skip.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fake_host_files.hpp"
#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"
#include "tests/virtual_terminal.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CRFORM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CRFORM_TEST_SANITIZED 1
#endif
#endif
#ifndef CRFORM_TEST_SANITIZED
#define CRFORM_TEST_SANITIZED 0
#endif

#define SKIP_UNDER_A_SANITIZER()                                                                 \
  do {                                                                                           \
    if (CRFORM_TEST_SANITIZED)                                                                   \
      GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any ulimit -v " \
                      "leaves";                                                                  \
  } while (false)

namespace crform {
namespace {

constexpr std::size_t kKiB = 1024;

// The program under `ulimit -v limitKiB`, on an 80x25 pseudo-terminal, its
// output drawn on a virtual terminal, in `directory` (empty: a scratch one).
class LimitedProgram {
 public:
  LimitedProgram(std::size_t limitKiB, const std::string& directory = {})
      : run_({.command = {"/bin/sh", "-c",
                          "ulimit -v " + std::to_string(limitKiB) + " && exec \"$0\"",
                          CRFORM_BINARY},
              .variables = {{"TERM", "xterm"}},
              .in = testing::Stream::terminal,
              .out = testing::Stream::terminal,
              .err = testing::Stream::nothing,
              .directory = directory}) {
    run_.onOutput = [this](std::string_view piece) { screen_.feed(piece); };
  }

  bool shows(int row, std::string_view text, std::chrono::seconds timeout) {
    return run_.readUntil([&] { return screen_.rowText(row).find(text) != std::string::npos; },
                          timeout);
  }
  testing::ProgramRun& run() { return run_; }
  const testing::VirtualTerminal& screen() const { return screen_; }

 private:
  testing::VirtualTerminal screen_;
  testing::ProgramRun run_;
};

bool showsTitleUnder(std::size_t limitKiB) {
  LimitedProgram program(limitKiB);
  return program.run().started() && program.shows(23, "Press Any Key", std::chrono::seconds(5));
}

// The lowest limit, to 64 KiB, at which the title shows; nullopt when it
// shows under none up to 64 MiB or already under 1 MiB.
std::optional<std::size_t> lowestLimitForTheTitle() {
  std::size_t low = 1024, high = 64 * 1024;  // KiB: fails, shows
  if (showsTitleUnder(low) || !showsTitleUnder(high)) return std::nullopt;
  while (high - low > 64) {
    const std::size_t middle = (low + high) / 2;
    (showsTitleUnder(middle) ? high : low) = middle;
  }
  return high;
}

// A whole application under the limit: the record, the farewell's texts
// after the tune, exit status 0, and no report or abort on the way.
void expectWholeApplicationUnder(std::size_t limitKiB) {
  SCOPED_TRACE("ulimit -v " + std::to_string(limitKiB));
  const testing::TestApplicant applicant;
  testing::TemporaryDirectory dir;
  LimitedProgram program(limitKiB, dir.path());
  ASSERT_TRUE(program.run().started());
  ASSERT_TRUE(program.shows(23, "Press Any Key", std::chrono::seconds(10)))
      << program.run().output();
  program.run().type(applicant.keys());
  ASSERT_TRUE(
      program.shows(10, "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!", std::chrono::seconds(10)))
      << program.screen().rowText(10) << "\n"
      << program.screen().rowText(16) << "\n"
      << program.screen().rowText(17);
  const std::optional<int> status = program.run().end();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  EXPECT_EQ(dir.bytes("JOHNNY"), applicant.record());
  const std::string& output = program.run().output();
  EXPECT_EQ(output.find("Internal error"), std::string::npos);
  EXPECT_EQ(output.find("terminate called"), std::string::npos);
  EXPECT_TRUE(program.shows(22, "!QUiCKSAND APPLiCATiON GENERATiON!", std::chrono::seconds(1)));
}

TEST(AddressSpaceLimit, AWholeApplicationWhereEightMebibyteStacksDidNotFit) {
  SKIP_UNDER_A_SANITIZER();
  for (const std::size_t limit : {16 * kKiB, 6 * kKiB}) expectWholeApplicationUnder(limit);
}

TEST(AddressSpaceLimit, AWholeApplicationJustAboveTheLowestLimitTheProgramStartsUnder) {
  SKIP_UNDER_A_SANITIZER();
  const std::optional<std::size_t> lowest = lowestLimitForTheTitle();
  ASSERT_TRUE(lowest.has_value()) << "no limit between 1 and 64 MiB where the title shows";
  std::printf("the title shows from ulimit -v %zu KiB on\n", *lowest);
  // Room for the form, the record and the end beyond the start, and for
  // the layout of the address space, which changes from run to run.
  expectWholeApplicationUnder(*lowest + 512);
}

}  // namespace
}  // namespace crform
