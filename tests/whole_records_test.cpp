// A record is whole or absent, on a real file system:
// - that fills up: a small tmpfs mounted for the test, filled to the last
//   page, then a record written to it. The write fails with "Disk full" and
//   the record file is left byte for byte as it was, a new one empty;
// - whose record file or start directory is removed or renamed while the
//   program waits at the courier questions: a file gone is made again and
//   takes the record; a directory gone ends the run with "Path not found"
//   and nothing is written anywhere;
// - under a file size limit (ulimit -f) that the record reaches or crosses:
//   "Disk full" and the file as it was, the program not killed by SIGXFSZ;
// - whose writes are slow, while the real program is killed (SIGKILL) or
//   crashes (SIGQUIT) at random moments around the record's write: every
//   record in the file is whole.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/record_file.hpp"
#include "app/screens.hpp"
#include "console/console.hpp"
#include "tests/console_fixture.hpp"
#include "tests/error_number_print.hpp"
#include "tests/fake_sound.hpp"
#include "tests/fakes.hpp"
#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using testing::TemporaryDirectory;

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// A tmpfs of four pages mounted on a directory of its own; unmounted again
// before the directory goes.
class SmallDisk {
 public:
  SmallDisk() {
    dir_.makeDirectory("disk");
    const std::string size = "size=" + std::to_string(4 * kPage);
    if (::mount("crform-test", dir_.at("disk").c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                size.c_str()) == 0) {
      mounted_ = true;
    } else {
      whyNot_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.at("disk").c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  std::string root() const { return dir_.at("disk"); }
  std::optional<std::string> bytes(const std::string& name) const {
    return dir_.bytes("disk/" + name);
  }
  void put(const std::string& name, const std::string& bytes) const {
    dir_.put("disk/" + name, bytes);
  }
  // Takes every page that is left.
  void fill() const {
    const int fd = ::open(dir_.at("disk/FILLER").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(kPage, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    const int e = errno;
    ::close(fd);
    ASSERT_EQ(e, ENOSPC);
  }

 private:
  TemporaryDirectory dir_;
  bool mounted_ = false;
  std::string whyNot_;
};

Application application(std::size_t referencesLength) {
  Application a;
  a.handle = "Johnny";
  a.realName = "John Smith";
  a.voicePhone = "(555)555-0101";
  a.city = "Springfield";
  a.references = std::string(referencesLength, 'r');
  a.runsBoard = "N";
  return a;
}

// A complete run for the record: opened, written, closed. Answers the error
// number it ended with.
ErrorNumber writeRecord(const std::string& root, Application a) {
  platform::PosixHostFiles files(root);
  testing::ConsoleOnHostFiles rig(files);
  Console& console = *rig.console;
  console.run([&] {
    openRecordFile(console.channels, a.handle);
    writeApplicationRecord(console.channels, a);
  });
  return console.endPath.endReason().errorNumber;
}

std::string linesOf(std::size_t bytes) {
  const std::string line = "\"Alias     :Old   \"\r\n";
  std::string text;
  while (text.size() + line.size() <= bytes) text += line;
  text.append(bytes - text.size(), '.');
  return text;
}

struct FullDiskCase {
  const char* label;
  std::optional<std::string> existing;  // nothing: no file before the run
  std::size_t referencesLength;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << c.label;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, LeavesTheRecordFileAsItWas) {
  const FullDiskCase& c = GetParam();
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.whyNot();
  if (c.existing) disk.put("JOHNNY", *c.existing);
  disk.fill();
  EXPECT_EQ(writeRecord(disk.root(), application(c.referencesLength)), ErrorNumber::diskFull);
  EXPECT_EQ(disk.bytes("JOHNNY"), c.existing.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDisk,
    ::testing::Values(FullDiskCase{"NewFileLeftEmpty", std::nullopt, 10},
                      FullDiskCase{"FileFillingItsLastPage", linesOf(kPage), 10},
                      // The record's first bytes fit on the file's last page, the rest do not.
                      FullDiskCase{"PartOfTheRecordFits", linesOf(kPage - 100), 10},
                      // Room for more than a 512-byte piece, not for the whole record.
                      FullDiskCase{"FirstPieceFits", linesOf(kPage - 600), 600},
                      // The record goes over the 0x1A padding at the end, then runs out of room.
                      FullDiskCase{"PaddingWrittenOverPutBack",
                                   linesOf(kPage - 128) + std::string(128, '\x1A'), 10}));

// With room, the same disk takes the record: the failure above is the full
// disk, not the mount.
TEST(FullDisk, RoomForTheRecordTakesIt) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.whyNot();
  const std::string padded = linesOf(kPage - 128) + std::string(128, '\x1A');
  disk.put("JOHNNY", padded);
  EXPECT_EQ(writeRecord(disk.root(), application(10)), ErrorNumber::none);
  const std::string after = *disk.bytes("JOHNNY");
  EXPECT_EQ(after.substr(0, kPage - 128), padded.substr(0, kPage - 128));
  EXPECT_EQ(after.substr(kPage - 128, 20), "\"Alias     :Johnny\"\r");
  EXPECT_EQ(after.find('\x1A'), std::string::npos);
}

// ---------------------------------------------------------------------------
// The record file or its directory removed or renamed while the program
// waits at the courier questions.

// A whole application's keys, up to the review's answer, then the courier
// questions' answers.
constexpr const char* kUpToTheReview =
    "x1\rJohnny\rJohn Doe\r5551234567\r5559876543\r1 Main St\rSpringfield\rIL\r62701\r33\rY\r";
constexpr const char* kCourierAnswers = "n\r5 years\rBob Carl Dave\rn\r";

std::string recordLine(const std::string& label, const std::string& value) {
  return "\"" + label + value + "\"\r\n";
}

const std::string kRecord =
    recordLine("Alias     :", "Johnny") + recordLine("Real Name :", "John Doe") +
    recordLine("Voice Ph  :", "5551234567") + recordLine("Data Ph   :", "5559876543") +
    recordLine("City      :", "Springfield") + recordLine("State     :", "IL") +
    recordLine("Zip Code  :", "62701") + recordLine("Age       :", "33") +
    recordLine("Pay 4 LD? :", "N") + recordLine("Years BBSn:", "5 years") +
    recordLine("Reference :", "Bob Carl Dave") + recordLine("Sysop?    :", "N") +
    recordLine("Board Name:", "") + recordLine("Board #   :", "");

// Scripted keys that run an action once the program asks for the first key
// of the courier questions: the record file is open by then.
class KeysThatAct : public testing::ScriptedKeys {
 public:
  std::optional<Key> nextKey() override {
    if (action && keys.size() == std::string_view(kCourierAnswers).size()) {
      const auto now = std::move(action);
      action = nullptr;
      now();
    }
    return ScriptedKeys::nextKey();
  }
  std::function<void()> action;
};

// The whole application on the real host files rooted at outer/start.
struct WholeRunInStart {
  testing::TemporaryDirectory outer;
  testing::RecordingDisplay display;
  KeysThatAct keys;
  testing::FakeStreams streams;
  testing::RecordingTone tone;
  testing::ManualClock clock;

  WholeRunInStart() { outer.makeDirectory("start"); }

  // Runs the application with the action at the courier questions; answers
  // the error it ended with and the screen's rows joined by '\n'.
  std::pair<ErrorNumber, std::string> run(const std::function<void()>& action) {
    platform::PosixHostFiles files(outer.at("start"));
    streams.stdinConsole = false;
    Console console(PlatformSeams{display, keys, streams, files, tone, clock});
    console.endPath.setClosingPause(0);
    keys.type(kUpToTheReview);
    keys.type(kCourierAnswers);
    keys.action = action;
    Application app;
    console.run([&] { runApplication(app, console); });
    std::string screen;
    for (int r = 1; r <= TextScreen::rows; ++r) screen += console.screen.rowText(r) + "\n";
    return {console.endPath.endReason().errorNumber, screen};
  }
  void rename(const char* from, const char* to) const {
    std::filesystem::rename(outer.at(from), outer.at(to));
  }
};

constexpr const char* kFarewell = "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!";
constexpr const char* kPathNotFound = "Path not found in module CRFORM   at address ";

struct GoneCase {
  const char* label;
  std::function<void(WholeRunInStart&)> atTheQuestions;
  ErrorNumber error;
  std::map<std::string, std::string> after;  // the outer directory, as snapshot() shows it
};

void PrintTo(const GoneCase& c, std::ostream* os) {
  *os << c.label;
}

class GoneAtTheQuestions : public ::testing::TestWithParam<GoneCase> {};

TEST_P(GoneAtTheQuestions, RecordMadeAgainOrTheLossReported) {
  const GoneCase& c = GetParam();
  WholeRunInStart run;
  const auto [error, screen] = run.run([&] { c.atTheQuestions(run); });
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(run.outer.snapshot(), c.after);
  const bool ended = c.error == ErrorNumber::none;
  EXPECT_EQ(screen.find(kFarewell) != std::string::npos, ended) << screen;
  EXPECT_EQ(screen.find(kPathNotFound) != std::string::npos, !ended) << screen;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoneAtTheQuestions,
    ::testing::Values(
        GoneCase{"FileRemovedIsMadeAgain",
                 [](WholeRunInStart& r) { std::remove(r.outer.at("start/JOHNNY").c_str()); },
                 ErrorNumber::none,
                 {{"start/", ""}, {"start/JOHNNY", kRecord}}},
        GoneCase{"FileRenamedAwayIsMadeAgainAndTheOtherNameLeftAlone",
                 [](WholeRunInStart& r) { r.rename("start/JOHNNY", "start/JOHNNY.OLD"); },
                 ErrorNumber::none,
                 {{"start/", ""}, {"start/JOHNNY", kRecord}, {"start/JOHNNY.OLD", ""}}},
        GoneCase{"FileReplacedTakesTheRecordAfterItsLines",
                 [](WholeRunInStart& r) {
                   std::remove(r.outer.at("start/JOHNNY").c_str());
                   r.outer.put("start/JOHNNY", "theirs\r\n");
                 },
                 ErrorNumber::none,
                 {{"start/", ""}, {"start/JOHNNY", "theirs\r\n" + kRecord}}},
        GoneCase{"DirectoryRemoved",
                 [](WholeRunInStart& r) { std::filesystem::remove_all(r.outer.at("start")); },
                 ErrorNumber::pathNotFound,
                 {}},
        GoneCase{"DirectoryRenamed",
                 [](WholeRunInStart& r) { r.rename("start", "moved"); },
                 ErrorNumber::pathNotFound,
                 {{"moved/", ""}, {"moved/JOHNNY", ""}}},
        GoneCase{"DirectoryRemovedAndAnotherMadeInItsPlace",
                 [](WholeRunInStart& r) {
                   std::filesystem::remove_all(r.outer.at("start"));
                   r.outer.makeDirectory("start");
                 },
                 ErrorNumber::pathNotFound,
                 {{"start/", ""}}}));

// Nothing happening at the questions: the same run takes the record and
// ends on the farewell, so the cases above show what the removal changed.
TEST(GoneAtTheQuestions, NothingRemovedWritesTheRecord) {
  WholeRunInStart run;
  const auto [error, screen] = run.run([] {});
  EXPECT_EQ(error, ErrorNumber::none);
  EXPECT_EQ(run.outer.snapshot(),
            (std::map<std::string, std::string>{{"start/", ""}, {"start/JOHNNY", kRecord}}));
  EXPECT_NE(screen.find(kFarewell), std::string::npos);
}

// ---------------------------------------------------------------------------
// A file size limit (ulimit -f) under the record file: the real program,
// its standard input the answers. Past the limit a write fails as on a full
// disk; the program is not killed halfway through the record.

struct SizeLimitCase {
  const char* label;
  std::size_t existing;  // bytes in the record file before the run
  bool recordFits;       // the record ends inside the limit
};

void PrintTo(const SizeLimitCase& c, std::ostream* os) {
  *os << c.label;
}

class FileSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

constexpr std::size_t kSizeLimit = 1024;

TEST_P(FileSizeLimit, FailsAsAFullDiskAndLeavesTheFileAsItWas) {
  const SizeLimitCase& c = GetParam();
  const testing::TestApplicant applicant;
  testing::TemporaryDirectory dir;
  const std::string old = linesOf(c.existing);
  if (c.existing > 0) dir.put("JOHNNY", old);
  using testing::Stream;
  // "ulimit -f 2": two blocks of 512 bytes, in POSIX shells.
  testing::ProgramRun program(
      testing::RunSetup{.command = {"/bin/sh", "-c", "ulimit -f 2 && exec \"$0\"", CRFORM_BINARY},
                        .in = Stream::pipe,
                        .out = Stream::pipe,
                        .err = Stream::nothing,
                        .input = applicant.keys(),
                        .directory = dir.path()});
  ASSERT_TRUE(program.started());
  const std::optional<int> status = program.end(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  const std::optional<std::string> after = dir.bytes("JOHNNY");
  if (c.recordFits) {
    EXPECT_EQ(after, old + applicant.record());
    EXPECT_EQ(program.output().find("Disk full"), std::string::npos) << program.output();
  } else {
    EXPECT_EQ(after, old) << "the file is not as it was";
    EXPECT_NE(program.output().find("Disk full in module CRFORM   at address "), std::string::npos)
        << program.output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSizeLimit,
    ::testing::Values(SizeLimitCase{"TheFileAlreadyAtTheLimit", kSizeLimit + 100, false},
                      SizeLimitCase{"TheRecordCrossingTheLimit", kSizeLimit - 100, false},
                      SizeLimitCase{"TheRecordInsideTheLimit", 100, true}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// The real program killed at random moments while a slow disk takes its
// record.

// The applicant with long answers, so that the record is more than one of
// the 512-byte pieces a disk channel once wrote. The real name's length
// makes the record 2048 bytes: appended from the start of the file, no
// record crosses a 4096-byte page of the file. The kernel may end a write to
// a disk file between two pages when SIGKILL comes (it looks for a fatal
// signal before each page), which no program can stop; the test is about
// the writes the program makes.
testing::TestApplicant killedApplicant() {
  return testing::TestApplicant::withLongAnswers(217);
}

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// The program as built, in dir, its standard input the answers, its writes
// to regular files slowed by the shim.
std::unique_ptr<testing::ProgramRun> startSlowProgram(const std::string& dir,
                                                      const std::string& keys) {
  using testing::Stream;
  return std::make_unique<testing::ProgramRun>(
      testing::RunSetup{.command = {CRFORM_BINARY},
                        // The sanitizers' runtimes take a preloaded library that is not theirs.
                        .variables = {{"LD_PRELOAD", CRFORM_SLOW_WRITE_SHIM},
                                      {"CRFORM_SLOW_WRITE_US", "4000"},
                                      {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}},
                        .in = Stream::pipe,
                        .out = Stream::nothing,
                        .err = Stream::nothing,
                        .input = keys,
                        .directory = dir});
}

std::uint64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Ends the program with sig; one that has not gone a short while later (a
// crash signal held back) is killed. The wait status.
int endWith(testing::ProgramRun& program, int sig) {
  program.signal(sig);
  if (auto status = program.end(std::chrono::milliseconds(200))) return *status;
  program.signal(SIGKILL);
  return program.end().value_or(0);
}

// How many whole records the file holds, or -1 when it holds anything
// else: a cut record, or a record's bytes out of place.
int wholeRecords(const std::string& bytes, const std::string& record) {
  if (bytes.size() % record.size() != 0) return -1;
  for (std::size_t at = 0; at < bytes.size(); at += record.size()) {
    if (bytes.compare(at, record.size(), record) != 0) return -1;
  }
  return static_cast<int>(bytes.size() / record.size());
}

TEST(KilledWhileWriting, EveryRecordIsWholeOrAbsent) {
  testing::TemporaryDirectory dir;
  dir.makeDirectory("run");
  const std::string run = dir.at("run");
  const std::string file = dir.at("run/JOHNNY");
  const testing::TestApplicant applicant = killedApplicant();
  const std::string keys = applicant.keys();
  const std::string record = applicant.record();
  ASSERT_EQ(record.size(), 2048u);

  // One run watched, to learn when the file is opened (at the review) and
  // when the record is in: the kills fall between the two and a little past.
  const auto start = Clock::now();
  const auto first = startSlowProgram(run, keys);
  ASSERT_TRUE(first->started());
  std::optional<Clock::duration> opened;
  while (sizeOf(file) < record.size() && Clock::now() - start < std::chrono::seconds(20)) {
    if (!opened && exists(file)) opened = Clock::now() - start;
    std::this_thread::sleep_for(microseconds(100));
  }
  const auto written = Clock::now() - start;
  endWith(*first, SIGKILL);
  ASSERT_EQ(dir.bytes("run/JOHNNY"), record) << "the watched run did not write its record";
  ASSERT_TRUE(opened);
  const auto from = std::chrono::duration_cast<microseconds>(*opened).count();
  const auto to =
      std::chrono::duration_cast<microseconds>(written + (written - *opened) / 2).count();

  // Each run either leaves the file as it was or adds one whole record. A
  // run that leaves anything else counts as cut; the file is then put back,
  // so that each run is judged on its own.
  constexpr int kRuns = 100;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> moment(from, to);
  int whole = 0, absent = 0, cut = 0, ranToTheEnd = 0;
  std::string cuts;
  std::string before = record;
  for (int i = 0; i < kRuns; ++i) {
    const auto program = startSlowProgram(run, keys);
    ASSERT_TRUE(program->started());
    std::this_thread::sleep_for(microseconds(moment(random)));
    int status = 0;
    if (!program->running()) {
      ++ranToTheEnd;
      status = program->status().value_or(0);
    } else {
      status = endWith(*program, i % 2 == 0 ? SIGKILL : SIGQUIT);
    }
    const std::string after = dir.bytes("run/JOHNNY").value_or("");
    if (after == before) {
      ++absent;
    } else if (after == before + record) {
      ++whole;
      before = after;
    } else {
      ++cut;
      cuts += " " + std::to_string(before.size()) + "+" +
              std::to_string(static_cast<long long>(after.size() - before.size())) +
              (WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")" : "");
      dir.put("run/JOHNNY", before);
    }
  }
  EXPECT_EQ(cut, 0) << "records cut in " << kRuns << " runs (file size + bytes added):" << cuts;
  EXPECT_GE(whole, ranToTheEnd);
  EXPECT_EQ(wholeRecords(*dir.bytes("run/JOHNNY"), record), 1 + whole);
  std::printf("[          ] %d runs: %d records whole, %d absent, %d cut (%d ran to the end)\n",
              kRuns, whole, absent, cut, ranToTheEnd);
}

}  // namespace
}  // namespace crform
