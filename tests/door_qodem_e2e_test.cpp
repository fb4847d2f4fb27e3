// The door through qodem, a real BBS client, as its callers meet it: qodem
// in an 80x25 tmux pane (its status line off) dials the door on a loopback
// port from a phone-book entry, with its own telnet (the door's --telnet)
// or its socket method (a plain byte stream), in doorway mode, so that
// every key goes to the door. Its sound goes through SDL's disk driver into
// a FIFO the test reads.
//
// - A whole application beside the local mode: the same screens, cell by
//   cell with colours, and the same record bytes.
// - The keys in doorway mode: Home, End, Insert, Delete, Backspace, the
//   arrows, PgUp, PgDn, the F-keys and Ctrl-C, each seen in the answers it
//   edits (or in the break it makes).
// - The farewell tune with --music ansi: heard for as long as the tune
//   lasts, and nothing stray drawn on the farewell.
// - The last screen held until a key, with its line on the bottom row.
//
// qodem is found through the environment's CRFORM_QODEM, else CMake's
// CRFORM_QODEM (the shared tools beside the checkout); the tests skip,
// saying why, where it is missing or cannot run (SDL 1.2's libraries).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/music_string.hpp"
#include "console/sound_clock.hpp"
#include "tests/application_tune.hpp"
#include "tests/door_host.hpp"
#include "tests/door_tests.hpp"
#include "tests/e2e_common.hpp"
#include "tests/process_watch.hpp"
#include "tests/side_by_side.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::DoorListener;
using testing::DoorRun;
using testing::DoorSetup;
using testing::ProgramRun;
using testing::Stream;
using testing::TestApplicant;

std::string qodemPath() {
  if (const char* set = std::getenv("CRFORM_QODEM"); set != nullptr && *set != '\0') return set;
  return CRFORM_QODEM;
}

// Why qodem cannot be run here, or nothing.
std::optional<std::string> qodemCannotRun() {
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    const std::string path = qodemPath();
    if (::access(path.c_str(), X_OK) != 0) {
      return "no qodem at " + path +
             " (the environment's CRFORM_QODEM or CMake's CRFORM_QODEM names the program)";
    }
    ProgramRun run({.command = {path, "--version"},
                    .in = Stream::nothing,
                    .out = Stream::pipe,
                    .err = Stream::nothing});
    run.end();
    if (run.output().find("qodem version") != std::string::npos) return std::nullopt;
    return "qodem at " + path +
           " does not start (ldd lists the libraries it lacks; .ci/run installs "
           "libsdl1.2debian)";
  }();
  return reason;
}

std::filesystem::path makeScratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "crform-qodem-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

enum class Method { telnet, socket };

struct MethodCase {
  const char* name;
  Method method;

  friend void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.name; }
};

// What qodem's sound driver wrote into a FIFO, read as it comes: each read
// with its time and whether it held sound (silence is one byte value over
// and over, as SDL's unsigned 8-bit silence is).
class SoundTap {
 public:
  // The FIFO in a scratch directory of its own.
  SoundTap() : directory_(makeScratch()), fifo_(directory_ / "sound") {
    if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A writer of the test's own: the FIFO never reads as ended, so a
    // read waits for data whenever qodem opens and closes its end.
    keep_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || keep_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
      throw std::runtime_error("cannot open the sound FIFO");
    }
    thread_ = std::thread([this] { run(); });
  }
  ~SoundTap() {
    const char byte = 0;
    (void)!::write(stop_[1], &byte, 1);
    thread_.join();
    for (int fd : {fd_, keep_, stop_[0], stop_[1]}) ::close(fd);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  SoundTap(const SoundTap&) = delete;
  SoundTap& operator=(const SoundTap&) = delete;

  const std::filesystem::path& fifo() const { return fifo_; }

  // One stretch of sound: from the read before its first loud read (the
  // sound was written since) to its last loud read.
  struct Sound {
    Clock::time_point start, end;
    std::chrono::milliseconds length() const {
      return std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
    }
  };

  // The sounds heard so far, loud reads closer than join to each other
  // taken as one (the rests between a tune's notes).
  std::vector<Sound> sounds(std::chrono::milliseconds join) const {
    const std::lock_guard lock(mutex_);
    std::vector<Sound> found;
    for (std::size_t i = 0; i < reads_.size(); ++i) {
      if (!reads_[i].loud) continue;
      const Clock::time_point before = i > 0 ? reads_[i - 1].at : reads_[i].at;
      if (!found.empty() && reads_[i].at - found.back().end <= join) {
        found.back().end = reads_[i].at;
      } else {
        found.push_back({before, reads_[i].at});
      }
    }
    return found;
  }

  // A sound was heard, and silence has been read for longer than join since.
  bool quietAfterSound(std::chrono::milliseconds join) const {
    const std::vector<Sound> heard = sounds(join);
    const std::lock_guard lock(mutex_);
    return !heard.empty() && !reads_.empty() && reads_.back().at - heard.back().end > join;
  }

  std::size_t bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  struct Read {
    Clock::time_point at;
    bool loud;
  };

  void run() {
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got <= 0) continue;
      const auto end = buffer.begin() + got;
      // audiomon.py's rule: more than two byte values is sound.
      bool seen[256] = {};
      int values = 0;
      for (auto it = buffer.begin(); it != end && values <= 2; ++it) {
        if (!seen[*it]) {
          seen[*it] = true;
          ++values;
        }
      }
      const std::lock_guard lock(mutex_);
      reads_.push_back({Clock::now(), values > 2});
      bytes_ += static_cast<std::size_t>(got);
    }
  }

  std::filesystem::path directory_, fifo_;
  int fd_ = -1, keep_ = -1;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<Read> reads_;
  std::size_t bytes_ = 0;
  std::thread thread_;
};

// The farewell tune's sounding part as the door's tune player times it:
// from its first tone to the end of its last one, the last rest left out.
std::chrono::milliseconds farewellTuneLength() {
  TuneSettings settings;
  MusicString tune(testing::kApplicationTune);
  CommandParts parts;
  std::uint64_t ticks = 0, sounding = 0;
  while (tune.next(settings, parts) == MusicString::Step::command) {
    for (int i = 0; i < parts.count; ++i) {
      ticks += parts.part[static_cast<std::size_t>(i)].ticks;
      if (parts.part[static_cast<std::size_t>(i)].isTone()) sounding = ticks;
    }
  }
  return std::chrono::milliseconds(sounding * toneCyclesPerTick * 1000 / toneClockHz);
}

// A caller's qodem: a home of its own with a default qodemrc and a phone
// book whose one entry reaches the door's port, run in a tmux pane.
class Qodem {
 public:
  // sound: the file SDL's disk driver writes qodem's audio into.
  Qodem(int port, Method method, const std::string& sound = "/dev/null") : home_(makeScratch()) {
    ProgramRun config({.command = {qodemPath(), "--dotqodem-dir", home_.string(), "--create-config",
                                   (home_ / "qodemrc").string()},
                       .variables = {{"HOME", home_.string()}},
                       .in = Stream::nothing,
                       .out = Stream::nothing,
                       .err = Stream::nothing});
    config.end();
    {
      // qodem 1.0.1 stops on an assertion for an entry without a user
      // name and password.
      std::ofstream book(home_ / "fonebook.txt");
      book << "[entry]\nname=door\naddress=127.0.0.1\nport=" << port
           << "\nusername=\npassword=\nmethod=" << (method == Method::telnet ? "TELNET" : "SOCKET")
           << "\nemulation=ANSI\ncodepage=CP437\ndoorway=config\nuse_default_toggles=true\n";
    }
    const std::string home = shellQuote(home_.string());
    // TERM is the pane's own terminal: under it qodem reads the Home and
    // End that tmux sends (ESC [ 1 ~, ESC [ 4 ~), which it drops as xterm.
    // SDL's disk driver writes a buffer every 20 ms instead of every 150,
    // so the sound's times are read more finely.
    const std::string command =
        "cd " + home + " && env HOME=" + home +
        " LANG=C.UTF-8 TERM=tmux-256color SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=20 "
        "SDL_DISKAUDIOFILE=" +
        shellQuote(sound) + " " + shellQuote(qodemPath()) + " --dotqodem-dir " + home +
        " --config " + shellQuote((home_ / "qodemrc").string()) +
        " --dial 1 --doorway doorway --status-line off 2> qodem.err; printf '[client ended]'; "
        "exec sleep 3600";
    pane_ = std::make_unique<TmuxPane>(command);
  }
  ~Qodem() {
    pane_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  Qodem(const Qodem&) = delete;
  Qodem& operator=(const Qodem&) = delete;

  TmuxPane& pane() { return *pane_; }
  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  std::unique_ptr<TmuxPane> pane_;
};

// Keys as typed into the pane: text, and key names in braces ("Jo{Home}").
void typeKeys(TmuxPane& pane, const std::string& keys) {
  std::size_t i = 0;
  while (i < keys.size()) {
    if (keys[i] == '{') {
      const std::size_t close = keys.find('}', i);
      pane.sendKeys({keys.substr(i + 1, close - i - 1)});
      i = close + 1;
    } else {
      const std::size_t next = std::min(keys.find('{', i), keys.size());
      pane.sendKeys({"-l", keys.substr(i, next - i)});
      i = next;
    }
  }
}

// The personal form's questions, each on its row.
struct Question {
  int row;
  const char* text;
};
constexpr Question kPersonalForm[] = {
    {9, "Handle:"},           {10, "Real Name :"},      {11, "Voice Phone # :"},
    {12, "Data Phone # :"},   {13, "Street address :"}, {14, "What City do you live in :"},
    {15, "State/Province :"}, {16, "Your ZipCode :"},   {17, "Your Age :"},
};

// The whole application typed into one pane, each personal question's keys
// once it shows (the applicant's answers where a question has none), then
// the review confirmed and the applicant's courier answers. Ends with the
// farewell shown. Call it under ASSERT_NO_FATAL_FAILURE.
void fillIn(TmuxPane& pane, const TestApplicant& applicant,
            const std::vector<std::string>& personalKeys = {}) {
  ASSERT_TRUE(pane.waitFor(showsTitle)) << screenText(pane.capture());
  pane.sendKeys({"x"});
  ASSERT_TRUE(pane.waitFor(showsMenuPrompt)) << screenText(pane.capture());
  answer(pane, "1");
  const std::vector<std::string> answers = applicant.personalAnswers();
  for (std::size_t i = 0; i < std::size(kPersonalForm); ++i) {
    const Question& q = kPersonalForm[i];
    ASSERT_TRUE(pane.waitFor([&](const PaneScreen& s) { return rowHas(s, q.row, q.text); }))
        << q.text << "\n"
        << screenText(pane.capture());
    if (i < personalKeys.size()) {
      typeKeys(pane, personalKeys[i] + "{Enter}");
    } else {
      answer(pane, answers[i]);
    }
  }
  ASSERT_NO_FATAL_FAILURE(confirmAndReachTheCourierQuestions(pane));
  for (const std::string& a : applicant.courierAnswers()) answer(pane, a);
  ASSERT_TRUE(pane.waitFor(showsFarewell)) << screenText(pane.capture());
}

class DoorThroughQodem : public ::testing::TestWithParam<MethodCase> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TMUX();
    SKIP_WITHOUT_THE_DOOR();
    if (auto reason = qodemCannotRun()) GTEST_SKIP() << *reason;
  }

  // qodem dials the door, which takes the connection with these options
  // (and --telnet for qodem's telnet). Call it under
  // ASSERT_NO_FATAL_FAILURE.
  void dial(std::vector<std::string> options, const std::string& sound = "/dev/null") {
    qodem_ = std::make_unique<Qodem>(listener_.port(), GetParam().method, sound);
    const int socket = listener_.accept();
    ASSERT_GE(socket, 0) << "qodem did not connect:\n"
                         << screenText(qodem_->pane().capture()) << qodemErrors();
    if (GetParam().method == Method::telnet) options.insert(options.begin(), "--telnet");
    door_ = std::make_unique<DoorRun>(
        socket, DoorSetup{.program = CRFORM_BINARY, .options = std::move(options)});
    ASSERT_TRUE(door_->started());
  }

  TmuxPane& caller() { return qodem_->pane(); }

  std::string qodemErrors() const {
    std::ifstream in(qodem_->home() / "qodem.err");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.empty() ? "" : "qodem's standard error:\n" + text;
  }

  // Waits for the door to end after its last screen: a door that holds it
  // (its bottom row says so) is sent a key.
  void doorEnds() {
    bool held = false;
    const bool either = pollUntil(
        [&] {
          if (door_->waitEnd(0ms)) return true;
          held = rowHas(caller().capture(), 25, testing::kLastScreenLine);
          return held;
        },
        15s);
    EXPECT_TRUE(either) << "the door neither ended nor held its last screen:\n"
                        << screenText(caller().capture());
    if (held) pressAKeyOnceItWaits();
    EXPECT_TRUE(door_->waitEnd()) << "the door did not end";
    if (door_->status()) {
      EXPECT_TRUE(WIFEXITED(*door_->status()) && WEXITSTATUS(*door_->status()) == 0);
    }
  }

  // A key pressed once the door waits for it in a poll (a key typed
  // before, while it pauses, would be dropped as type-ahead); when it was
  // sent.
  Clock::time_point pressAKeyOnceItWaits() {
    EXPECT_TRUE(testing::pollUntil([&] { return testing::waitsInPoll(door_->pid()); }, 10s))
        << "the door does not wait for a key";
    const Clock::time_point sent = Clock::now();
    caller().sendKeys({"x"});
    return sent;
  }

  // The record file the door wrote, where the handle names it; which
  // files it wrote, where not.
  void expectRecord(const std::string& record) {
    EXPECT_EQ(door_->file("JOHNNY"), record) << "the door's files:\n" << joined(door_->files());
  }

  DoorListener listener_;
  std::unique_ptr<Qodem> qodem_;
  std::unique_ptr<DoorRun> door_;
};

// The local mode in a pane of its own and qodem dialled in, typed the same
// keys: the screens are the same at every stage, and so are the records.
TEST_P(DoorThroughQodem, ShowsTheLocalScreensAndLeavesTheSameRecord) {
  const TestApplicant typed;
  const TestApplicant corrected{.voicePhone = "5551234567"};
  TmuxPane local(wrapped(program()));
  ASSERT_NO_FATAL_FAILURE(dial({}));
  SideBySide sides(local, caller());
  const auto start = Clock::now();
  ASSERT_NO_FATAL_FAILURE(sides.wholeApplication(typed, corrected));
  doorEnds();
  std::cout << "the whole application through qodem took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
            << " ms\n";
  expectTerminalGivenBack(local, "0");
  EXPECT_EQ(door_->file("JOHNNY"), local.readFile("JOHNNY"));
  EXPECT_EQ(door_->file("JOHNNY"), corrected.record());
}

// qodem answers the door's device attributes question with ESC [ ? alone.
// The key a caller presses as soon as the title shows opens the menu: it
// is never taken for the rest of that answer.
TEST_P(DoorThroughQodem, TheFirstKeyAtTheTitleOpensTheMenu) {
  ASSERT_NO_FATAL_FAILURE(dial({}));
  TmuxPane& pane = caller();
  ASSERT_TRUE(pane.waitFor(showsTitle)) << screenText(pane.capture());
  pane.sendKeys({"x"});
  if (pane.waitFor(showsMenuPrompt, 5s)) return;
  pane.sendKeys({"x"});
  const bool second = pane.waitFor(showsMenuPrompt, 5s);
  ADD_FAILURE() << "the key pressed as the title showed was lost"
                << (second ? " (a second key opened the menu: the first was read as the end of "
                             "the cut answer)"
                           : ", and a second one too")
                << "\n"
                << screenText(pane.capture());
}

// The editing keys in doorway mode, each reaching the door as the key it
// is: every personal answer is typed with some of them, and the record
// holds what they made of it. A key read as anything else shows there (an
// Esc deletes the line; a scan code or the rest of a sequence is typed).
TEST_P(DoorThroughQodem, EditingKeysReachTheDoorAsTheKeysTheyAre) {
  ASSERT_NO_FATAL_FAILURE(dial({}));
  const TestApplicant expected;
  const std::vector<std::string> keys = {
      // Home, Right, Insert: "o" put in after the "J".
      "Jhnny{Home}{Right}{IC}o",
      // End, Left: "oe" typed over the "x" and past it.
      "John Dx{Home}{End}{Left}oe",
      // Backspace (qodem's 0x08).
      "5556{BSpace}",
      // Up, Down, PgUp and PgDn do nothing to the line.
      "55598765{Up}{Down}{PPage}{NPage}43",
      expected.street,
      // Nor do the F-keys.
      "Spring{F1}{F2}{F3}{F4}{F5}{F6}{F7}{F8}{F9}{F10}{F11}{F12}field",
      // Left, Left, Right: the "L" typed over the "X".
      "IX{Left}{Left}{Right}L",
  };
  ASSERT_NO_FATAL_FAILURE(fillIn(caller(), expected, keys));
  doorEnds();
  expectRecord(expected.record());
}

// Delete, which qodem sends as 0x7F in doorway mode, deletes the character
// under the cursor (read as Backspace, it deletes the "J" before it).
TEST_P(DoorThroughQodem, DeleteDeletesTheCharacterUnderTheCursor) {
  ASSERT_NO_FATAL_FAILURE(dial({}));
  const TestApplicant expected;
  ASSERT_NO_FATAL_FAILURE(fillIn(caller(), expected, {"Jxohnny{Home}{Right}{DC}"}));
  doorEnds();
  expectRecord(expected.record());
}

// Ctrl-C in an answer breaks: "*Break*" behind the text, the closing
// line, and after a key the door ends with no record.
TEST_P(DoorThroughQodem, CtrlCBreaks) {
  ASSERT_NO_FATAL_FAILURE(dial({}));
  TmuxPane& pane = caller();
  ASSERT_TRUE(pane.waitFor(showsTitle)) << screenText(pane.capture());
  pane.sendKeys({"x"});
  ASSERT_TRUE(pane.waitFor(showsMenuPrompt)) << screenText(pane.capture());
  answer(pane, "1");
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) { return rowHas(s, 9, "Handle:"); }));
  typeKeys(pane, "Joh{C-c}");
  ASSERT_TRUE(pane.waitFor([](const PaneScreen& s) {
    return rowHas(s, 9, "Joh*Break*") && s.contains("Hit any key to return to system");
  })) << screenText(pane.capture());
  EXPECT_FALSE(door_->waitEnd(0ms)) << "the door ended before the key";
  pressAKeyOnceItWaits();
  ASSERT_TRUE(door_->waitEnd()) << "the door did not end after the break's key";
  EXPECT_TRUE(WIFEXITED(*door_->status()) && WEXITSTATUS(*door_->status()) == 0);
  expectRecord("");
}

// With --music ansi qodem plays the farewell tune: its sound lasts about as
// long as the door's tune player times the tune, it is heard once, and the
// farewell shows nothing else than the local mode's.
TEST_P(DoorThroughQodem, PlaysTheFarewellTuneWithNothingStray) {
  const TestApplicant typed;
  const TestApplicant corrected{.voicePhone = "5551234567"};
  TmuxPane local(wrapped(program()));
  {
    SoundTap tap;
    ASSERT_NO_FATAL_FAILURE(dial({"--music", "ansi"}, tap.fifo().string()));
    SideBySide sides(local, caller());
    ASSERT_NO_FATAL_FAILURE(sides.wholeApplication(typed, corrected));
    constexpr auto join = 300ms;
    EXPECT_TRUE(pollUntil([&] { return tap.quietAfterSound(join); }, 15s))
        << "no tune heard: " << tap.bytes() << " bytes of audio read";
    doorEnds();
    // Once all the door sent is drawn: a control byte after the music
    // would show as a glyph behind the last line.
    sides.compare("farewell once the door has ended", 1, 23);
    EXPECT_NE(caller().capture().at(22, 37).glyph, "\u263c")
        << "a control byte after the music drawn on the farewell";
    const std::vector<SoundTap::Sound> heard = tap.sounds(join);
    ASSERT_EQ(heard.size(), 1u) << "the tune is heard once";
    const auto expected = farewellTuneLength();
    std::cout << "the farewell tune through qodem sounded " << heard.front().length().count()
              << " ms (the tune player's: " << expected.count() << " ms); " << tap.bytes()
              << " bytes of audio read\n";
    EXPECT_GE(heard.front().length(), expected - 250ms);
    EXPECT_LE(heard.front().length(), expected + 500ms);
    qodem_.reset();  // before its sound's reader goes
  }
  expectTerminalGivenBack(local, "0");
  EXPECT_EQ(door_->file("JOHNNY"), corrected.record());
}

// The door holds its farewell until the caller presses a key, saying so on
// the bottom row; the key ends it.
TEST_P(DoorThroughQodem, HoldsTheLastScreenUntilAKey) {
  ASSERT_NO_FATAL_FAILURE(dial({}));
  const TestApplicant applicant;
  ASSERT_NO_FATAL_FAILURE(fillIn(caller(), applicant));
  bool ended = false;
  const bool either = pollUntil(
      [&] {
        ended = door_->waitEnd(0ms).has_value();
        return ended || rowHas(caller().capture(), 25, testing::kLastScreenLine);
      },
      15s);
  ASSERT_TRUE(either) << screenText(caller().capture());
  ASSERT_FALSE(ended) << "the door ended without holding its last screen";
  const PaneScreen held = caller().capture();
  EXPECT_TRUE(showsFarewell(held)) << screenText(held);
  EXPECT_TRUE(held.contains("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!")) << screenText(held);
  EXPECT_EQ(held.text(25), testing::kLastScreenLine);
  EXPECT_FALSE(door_->waitEnd(0ms)) << "the door ended while its last screen was held";
  const Clock::time_point sent = pressAKeyOnceItWaits();
  ASSERT_TRUE(door_->waitEnd()) << "the door did not end after the key";
  std::cout << "the door ended within "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()
            << " ms of the key\n";
  EXPECT_TRUE(WIFEXITED(*door_->status()) && WEXITSTATUS(*door_->status()) == 0);
  EXPECT_EQ(door_->file("JOHNNY"), applicant.record());
}

INSTANTIATE_TEST_SUITE_P(Methods, DoorThroughQodem,
                         ::testing::Values(MethodCase{"Telnet", Method::telnet},
                                           MethodCase{"Socket", Method::socket}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crform
