// The real program with its standard output redirected: a pipe, a file,
// /dev/null or closed, the keys of a whole application from the terminal or
// from a pipe. The printed text reaches standard output byte for byte as
// the console prints it (the same keys on a console of fakes give the
// expected bytes), in a few large writes instead of one write() a byte
// (counted with strace where it is installed), and none of it is lost on
// the way out, an error's report included. None of the printed text
// reaches the terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/screens.hpp"
#include "tests/console_fixture.hpp"
#include "tests/door_host.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using testing::Stream;
using testing::TemporaryDirectory;

enum class Output { pipe, file, nothing, closed };

struct RedirectCase {
  const char* label;
  bool keysFromTerminal;  // else from a pipe, with no terminal at all
  Output output;
  // The keys typed: the whole application, or only up to its review, so
  // that the input runs out ("Input past end of file").
  bool wholeApplication = true;
};

void PrintTo(const RedirectCase& c, std::ostream* os) {
  *os << c.label;
}

const testing::TestApplicant kApplicant;

// The keys up to and with the age, the form's last question.
std::string keysToTheReview() {
  std::string keys = "x1\r";
  for (const std::string& answer : kApplicant.personalAnswers()) keys += answer + "\r";
  return keys;
}

std::string keysOf(const RedirectCase& c) {
  return c.wholeApplication ? kApplicant.keys() : keysToTheReview();
}

// What the console prints for these keys with standard output redirected,
// on fakes: the bytes standard output must hold.
std::string printedText(const std::string& keys, bool stdinIsConsole) {
  testing::TestConsole console;
  console.streams.stdoutConsole = false;
  console.streams.stdinConsole = stdinIsConsole;
  console.build();
  console.keys.type(keys);
  Application app;
  console.run([&] { runApplication(app, *console.console); });
  return console.streams.out;
}

std::string readAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// strace's name for the open file of fd (strace -y): a file's path, or
// pipe:[inode].
std::string straceName(int fd, const std::string& path) {
  if (!path.empty()) return path;
  struct stat st {};
  ::fstat(fd, &st);
  return "pipe:[" + std::to_string(st.st_ino) + "]";
}

// The write() calls (and their kin) that went to the file strace names so.
int writesTo(const std::string& trace, const std::string& name) {
  std::istringstream lines(trace);
  std::string line;
  int count = 0;
  const std::string mark = "<" + name + ">";
  while (std::getline(lines, line)) {
    if (line.rfind("write", 0) != 0 && line.rfind("pwrite", 0) != 0) continue;
    const std::size_t name = line.find('<');
    if (name != std::string::npos && line.compare(name, mark.size(), mark) == 0) ++count;
  }
  return count;
}

class RedirectedStandardOutput : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectedStandardOutput, HoldsThePrintedTextWholeInFewWrites) {
  const RedirectCase& c = GetParam();
  const std::string keys = keysOf(c);
  TemporaryDirectory directory;
  TemporaryDirectory outside;  // the output file and strace's trace

  // Standard output: a pipe or a file of the test's, /dev/null, or none.
  int outputRead = -1;
  int outputWrite = -1;
  std::string outputPath;
  if (c.output == Output::pipe) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    outputRead = fds[0];
    outputWrite = fds[1];
  } else if (c.output == Output::file) {
    outputPath = outside.at("out.txt");
    outputWrite = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(outputWrite, 0);
  }
  const bool counted = outputWrite >= 0 && !testing::toolMissing("strace");
  const std::string trace = outside.at("trace.txt");
  std::vector<std::string> command = {CRFORM_BINARY};
  testing::Variables variables = {{"TERM", "xterm-256color"}};
  if (counted) {
    command.insert(command.begin(),
                   {"strace", "-y", "-qq", "-o", trace, "-e", "trace=write,writev,pwrite64", "--"});
    // LeakSanitizer's check at the end cannot run under a tracer.
    variables.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  }
  testing::ProgramRun program({
      .command = command,
      .variables = variables,
      .in = c.keysFromTerminal ? Stream::terminal : Stream::pipe,
      .out = c.output == Output::closed    ? Stream::closed
             : c.output == Output::nothing ? Stream::nothing
                                           : Stream::terminal,
      .err = Stream::nothing,
      .input = c.keysFromTerminal ? "" : keys,
      .outputDescriptor = outputWrite,
      .directory = directory.path(),
  });
  if (outputWrite >= 0) ::close(outputWrite);
  ASSERT_TRUE(program.started());
  if (c.keysFromTerminal) {
    // The terminal is in raw mode and cleared for the title before the keys
    // are typed.
    ASSERT_TRUE(
        program.readUntil([&] { return program.output().find("\x1b[2J") != std::string::npos; }));
    program.type(keys);
  }
  const std::optional<int> status = program.end(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);

  const std::string expected = printedText(keys, c.keysFromTerminal);
  if (c.wholeApplication) {
    EXPECT_EQ(directory.bytes("JOHNNY"), kApplicant.record());
    EXPECT_NE(expected.find("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!\r\n"), std::string::npos);
  } else {
    EXPECT_NE(expected.find("\r\nInput past end of file in module CRFORM   at address "),
              std::string::npos);
  }
  ASSERT_EQ(expected.rfind("QUiCKSAND\r\nCOURiER\r\nAPPLiCATiON\r\n", 0), 0u);

  if (outputRead >= 0 || !outputPath.empty()) {
    const std::string out =
        outputRead >= 0 ? readAll(outputRead) : outside.bytes("out.txt").value_or("");
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_EQ(out, expected);
  }
  if (c.keysFromTerminal) {
    // None of the printed text is on the terminal.
    for (const char* printed : {"QUiCKSAND", "Where To:", "Handle", "THANK YOU"}) {
      EXPECT_EQ(program.output().find(printed), std::string::npos) << printed;
    }
  }
  if (counted) {
    std::ifstream file(trace);
    const std::string traced((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    const int writes = writesTo(traced, straceName(outputRead, outputPath));
    // At most one write each time the program waits or asks the host files
    // after printing: for the first key at the title, after each Enter, at
    // the record file, at the end.
    const auto enters = static_cast<int>(std::count(keys.begin(), keys.end(), '\r'));
    std::cout << c.label << ": " << expected.size() << " bytes in " << writes << " writes\n";
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, enters + 4);
  }
  if (outputRead >= 0) ::close(outputRead);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RedirectedStandardOutput,
    ::testing::Values(RedirectCase{"KeysFromTheTerminalIntoAPipe", true, Output::pipe},
                      RedirectCase{"KeysFromTheTerminalIntoAFile", true, Output::file},
                      RedirectCase{"KeysFromTheTerminalIntoDevNull", true, Output::nothing},
                      RedirectCase{"KeysFromTheTerminalOutputClosed", true, Output::closed},
                      RedirectCase{"KeysFromAPipeIntoAPipe", false, Output::pipe},
                      RedirectCase{"KeysFromAPipeIntoAFile", false, Output::file},
                      RedirectCase{"InputRunsOutIntoAPipe", false, Output::pipe, false},
                      RedirectCase{"InputRunsOutIntoAFile", false, Output::file, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace crform
