// The whole program, in the process, from any keys: the application runs on
// the real host files in a scratch directory, with a recording display and
// tone output, captured standard output, the tests' manual sound clock and a
// keyboard that plays the input. Nothing waits in real time, so a run is
// quick and the same input always runs the same way. One input holds up to
// eight runs, one after another in the same directory, so records accumulate
// under a handle; the directory is emptied before each input.
//
// After every run: the program ended (a run that does not is a timeout of
// the fuzzer) with exit code 0, normally, by a break or with an error report
// of the kind a user can cause; a completed form appended exactly its record
// at the append position and every other run changed no file but for leaving
// a new one empty; every file holds whole fourteen-line records and nothing
// else; no file descriptor was left open; every file opened lay in the
// scratch directory, and nothing beside it was created or changed.
//
// Input: runs separated by "~~run~~". A run's first byte picks its mode
// (bit 0: typed one key at a time; bit 1: standard input redirected; bit 2:
// standard output redirected; bit 3: at the end of the keys the terminal is
// gone instead of the input ended; bit 4: a record file "PADDED" written
// elsewhere, ending in 0x1A padding, is there first). The other bytes are the
// keys: on the console, a 0 byte starts an extended key whose scan code
// follows (scan code 0: Ctrl-Break) and every other byte is that character;
// from a redirected standard input every byte is itself (but 0, which the
// program's standard input drops).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/record_file.hpp"
#include "app/screens.hpp"
#include "console/console.hpp"
#include "console/key_source.hpp"
#include "platform/posix_host_files.hpp"
#include "tests/fake_sound.hpp"
#include "tests/fakes.hpp"

namespace fs = std::filesystem;

namespace crform {
namespace {

// What the run being checked showed, printed with a failure.
std::string lastShown;
// The scratch directory, removed on a failure too (the input that failed is
// kept by the fuzzer and runs again in a new one).
std::string scratchBase;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "application_fuzzer: %s\nThe run showed:\n%s\n", what.c_str(),
               lastShown.c_str());
  std::error_code ignored;
  if (!scratchBase.empty()) fs::remove_all(scratchBase, ignored);
  std::abort();
}

// ---------------------------------------------------------------------------
// The keyboard. Typed ahead, every key is waiting at once. Typed slowly, a key
// arrives only after the program has found none waiting once, so the line
// editor places each character before it reads the next key, and the title
// screen's poll comes round once empty. When the keys run out, either the
// input has ended (nothing more to read, a key always "waiting" so that no
// poll loops for ever) or the terminal is gone (the source is interrupted).
// The bytes of a redirected standard input are the input itself, never keys
// typed ahead: nothing discards them.

class FuzzKeys : public KeySource {
 public:
  FuzzKeys(std::deque<Key> keys, bool slow, bool redirected, bool goneAtEnd)
      : keys_(std::move(keys)), slow_(slow), redirected_(redirected), goneAtEnd_(goneAtEnd) {}

  std::optional<Key> nextKey() override {
    arrived_ = false;
    if (keys_.empty()) {
      ranOut_ = true;
      return std::nullopt;
    }
    const Key k = keys_.front();
    keys_.pop_front();
    return k;
  }
  bool keyWaiting() override {
    if (keys_.empty()) return true;
    if (slow_ && !arrived_) {
      arrived_ = true;
      return false;
    }
    return true;
  }
  void discardTypeAhead() override {
    // A slow typist has typed nothing ahead.
    if (!slow_ && !redirected_) keys_.clear();
  }
  bool interrupted() const override {
    if (!goneAtEnd_ || !keys_.empty()) return false;
    gone_ = true;
    return true;
  }
  void awaitKey(int) override { arrived_ = true; }

  // Whether the program has been told that the terminal is gone.
  bool sawGone() const { return gone_; }
  // Whether the program asked for a key after the last one.
  bool ranOut() const { return ranOut_; }

 private:
  std::deque<Key> keys_;
  bool slow_;
  bool redirected_;
  bool goneAtEnd_;
  bool arrived_ = false;
  bool ranOut_ = false;
  mutable bool gone_ = false;
};

struct RunMode {
  bool slow = false;
  bool redirectedInput = false;
  bool redirectedOutput = false;
  bool goneAtEnd = false;
  bool paddedFile = false;
};

RunMode modeOf(std::uint8_t b) {
  return {(b & 1) != 0, (b & 2) != 0, (b & 4) != 0, (b & 8) != 0, (b & 16) != 0};
}

// A redirected standard input drops byte 0, as the program's does.
std::deque<Key> keysOf(std::string_view bytes, bool redirected) {
  std::deque<Key> keys;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (redirected && b == 0) continue;
    if (b != 0) {
      keys.push_back(Key::character(b));
      continue;
    }
    if (++i == bytes.size()) break;
    const auto scanCode = static_cast<std::uint8_t>(bytes[i]);
    keys.push_back(scanCode == 0 ? Key::ctrlBreak() : Key::extended(scanCode));
  }
  return keys;
}

// ---------------------------------------------------------------------------
// The scratch directory and what surrounds it, made once per process:
// <temp>/crform-fuzz-XXXXXX/ holding root/ (drive C: of the runs) and a
// sentinel file beside it.

struct FileStamp {
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

FileStamp stampOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) fail("cannot stat " + path);
  return {st.st_ino, st.st_size, st.st_mtim};
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int openDescriptors() {
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

constexpr std::string_view kSentinelBytes = "not to be touched\r\n";

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "crform-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    base_ = pattern;
    scratchBase = base_;
    root_ = base_ + "/root";
    sentinel_ = base_ + "/SENTINEL";
    fs::create_directory(root_);
    std::ofstream(sentinel_, std::ios::binary) << kSentinelBytes;
    baseNames_ = namesIn(base_);
    baseStamp_ = stampOf(base_);
    sentinelStamp_ = stampOf(sentinel_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  static Scratch& instance() {
    static Scratch scratch;
    return scratch;
  }

  const std::string& root() const { return root_; }

  void empty() const {
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
  }

  // Nothing beside the root was created, removed or changed.
  void checkSurroundings() const {
    if (namesIn(base_) != baseNames_) fail("an entry beside the scratch directory changed");
    if (!(stampOf(base_) == baseStamp_)) fail("the directory around the scratch one changed");
    if (!(stampOf(sentinel_) == sentinelStamp_) || contentsOf(sentinel_) != kSentinelBytes) {
      fail("the file beside the scratch directory changed");
    }
  }

 private:
  std::string base_, root_, sentinel_;
  std::vector<std::string> baseNames_;
  FileStamp baseStamp_, sentinelStamp_;
};

// The real host files, each open checked: the file opened lies in the
// scratch root, whatever path led there.
class ConfinedFiles : public HostFiles {
 public:
  explicit ConfinedFiles(const std::string& root)
      : real_(root), rootPrefix_(fs::canonical(root).string() + "/") {}

  void setLockWait(std::chrono::milliseconds wait) { real_.setLockWait(wait); }

  char currentDrive() const override { return real_.currentDrive(); }
  std::optional<Text> currentDirectory(char drive) const override {
    return real_.currentDirectory(drive);
  }
  Opened openReadWrite(const HostName& name) override { return checked(real_.openReadWrite(name)); }
  Opened create(const HostName& name) override { return checked(real_.create(name)); }
  ErrorNumber useRawTransfer(HostFile file) override { return real_.useRawTransfer(file); }
  ErrorNumber size(HostFile file, std::uint64_t& bytes) override { return real_.size(file, bytes); }
  ErrorNumber seek(HostFile file, std::uint64_t position) override {
    return real_.seek(file, position);
  }
  ErrorNumber read(HostFile file, std::size_t count, std::string& into) override {
    return real_.read(file, count, into);
  }
  ErrorNumber write(HostFile file, std::string_view bytes) override {
    return real_.write(file, bytes);
  }
  ErrorNumber setSize(HostFile file, std::uint64_t bytes) override {
    return real_.setSize(file, bytes);
  }
  Locked lock(HostFile file) override { return real_.lock(file); }
  ErrorNumber close(HostFile file) override { return real_.close(file); }

 private:
  Opened checked(const Opened& opened) const {
    if (opened.error != ErrorNumber::none) return opened;
    std::error_code error;
    const fs::path where = fs::read_symlink("/proc/self/fd/" + std::to_string(opened.file), error);
    if (error) fail("cannot see where an opened file is");
    if (where.string().rfind(rootPrefix_, 0) != 0) fail("a file opened outside: " + where.string());
    return opened;
  }

  platform::PosixHostFiles real_;
  std::string rootPrefix_;
};

// The regular files of the root with their bytes; anything else fails.
std::map<std::string, std::string> filesIn(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink() || !entry.is_regular_file()) fail("not a plain file: " + name);
    files[name] = contentsOf(entry.path().string());
  }
  return files;
}

// ---------------------------------------------------------------------------
// Records.

std::string recordOf(const Application& a) {
  const Text* values[] = {
      &a.handle,        &a.realName,  &a.voicePhone, &a.dataPhone,        &a.city,
      &a.stateProvince, &a.zipCode,   &a.age,        &a.paysLongDistance, &a.yearsCalling,
      &a.references,    &a.runsBoard, &a.boardName,  &a.boardNumber};
  std::string out;
  for (std::size_t i = 0; i < kRecordLabels.size(); ++i) {
    out += '"';
    out += kRecordLabels[i];
    out += *values[i];
    out += "\"\r\n";
  }
  return out;
}

// What appending a record to a file's bytes gives: written from the first
// 0x1A of the last 128 bytes (or the end) on, over what stood there, never
// cutting the file short.
std::string appended(const std::string& old, const std::string& record) {
  const std::size_t from = old.size() > 128 ? old.size() - 128 : 0;
  const std::size_t mark = old.find('\x1a', from);
  const std::size_t at = mark == std::string::npos ? old.size() : mark;
  std::string out = old.substr(0, at) + record;
  if (out.size() < old.size()) out += old.substr(out.size());
  return out;
}

// Whole records and nothing else; `padded` allows a tail of 0x1A bytes.
void checkRecords(const std::string& name, std::string bytes, bool padded) {
  if (padded) {
    while (!bytes.empty() && bytes.back() == '\x1a') bytes.pop_back();
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    for (std::size_t line = 0; line < kRecordLabels.size(); ++line) {
      const std::size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) fail(name + ": a record ends inside a line");
      const std::string_view text(bytes.data() + at, end - at);
      const std::string head = "\"" + std::string(kRecordLabels[line]);
      if (text.size() < head.size() + 1 || text.substr(0, head.size()) != head ||
          text.back() != '"') {
        fail(name + ": line " + std::to_string(line + 1) + " of a record is not whole");
      }
      const std::string_view value = text.substr(head.size(), text.size() - head.size() - 1);
      if (value.size() > 255) fail(name + ": an answer longer than a line");
      for (const char c : value) {
        if (c == '\0' || c == '\x1a' || c == '\r' || c == '\n') {
          fail(name + ": a byte in an answer that no answer holds");
        }
        // Line 9 and 12 hold upper-cased answers.
        if ((line == 8 || line == 11) && c >= 'a' && c <= 'z') {
          fail(name + ": a lower-case letter in an upper-cased answer");
        }
      }
      at = end + 2;
    }
  }
}

// ---------------------------------------------------------------------------
// One run.

constexpr std::string_view kPaddedName = "PADDED";

std::string paddedFileBytes() {
  Application a;
  a.handle = "padded";
  a.realName = "Written Elsewhere";
  a.paysLongDistance = "N";
  a.runsBoard = "N";
  return recordOf(a) + std::string(60, '\x1a');
}

bool isErrorAUserCanCause(ErrorNumber e) {
  switch (e) {
    case ErrorNumber::inputPastEndOfFile:  // the keys ran out
    case ErrorNumber::badFileName:         // handles that name no plain file
    case ErrorNumber::badFileNameOrNumber:
    case ErrorNumber::badFileMode:  // device words
    case ErrorNumber::deviceUnavailable:
    case ErrorNumber::pathFileAccessError:  // "." names the directory itself
      return true;
    default: return false;
  }
}

// Standard output, then the screen's rows run together, so that a text that
// wraps at column 80 is found whole.
std::string everythingShown(const Console& console, const testing::FakeStreams& streams) {
  std::string all = streams.out;
  for (int r = 1; r <= TextScreen::rows; ++r) all += console.screen.rowText(r);
  return all;
}

// The sound clock moves in steps of about a fifth of a second, so that the
// farewell tune takes a few steps of the clock thread rather than a thousand.
constexpr Tick kSoundStep = 128;

void runOnce(const RunMode& mode, std::string_view keyBytes) {
  const Scratch& scratch = Scratch::instance();
  if (mode.paddedFile && !fs::exists(scratch.root() + "/" + std::string(kPaddedName))) {
    std::ofstream(scratch.root() + "/" + std::string(kPaddedName), std::ios::binary)
        << paddedFileBytes();
  }
  lastShown.clear();
  const std::map<std::string, std::string> before = filesIn(scratch.root());
  const int descriptors = openDescriptors();

  testing::RecordingDisplay display;
  FuzzKeys keys(keysOf(keyBytes, mode.redirectedInput), mode.slow, mode.redirectedInput,
                mode.goneAtEnd);
  testing::FakeStreams streams;
  streams.stdinConsole = !mode.redirectedInput;
  streams.stdoutConsole = !mode.redirectedOutput;
  testing::RecordingTone tone;
  testing::ManualClock clock(kSoundStep);
  Application app;
  EndReason reason;
  {
    ConfinedFiles files(scratch.root());
    // No one else holds a lock here; should a run wait for its own, it
    // fails soon with error 70, which is no error a user can cause.
    files.setLockWait(std::chrono::milliseconds(200));
    Console console(PlatformSeams{display, keys, streams, files, tone, clock});
    console.endPath.setClosingPause(0);
    const int code = console.run([&] { runApplication(app, console); });
    if (code != 0) fail("exit code " + std::to_string(code));
    reason = console.endPath.endReason();
    lastShown = everythingShown(console, streams);
    const std::string& shown = lastShown;
    switch (reason.kind) {
      case EndReason::Kind::none:
        // Only the farewell ends a run normally, or an input that ends
        // while the title screen waits for a key.
        if (!keys.sawGone() && !keys.ranOut() &&
            shown.find("THANK YOU FOR YOUR INTEREST IN QUiCKSAND!") == std::string::npos) {
          fail("a normal end without the farewell");
        }
        break;
      case EndReason::Kind::userBreak:
        if (shown.find("*Break*") == std::string::npos) fail("a break without \"*Break*\"");
        break;
      case EndReason::Kind::error:
        if (!isErrorAUserCanCause(reason.errorNumber)) {
          fail("ended with error " + std::to_string(static_cast<int>(reason.errorNumber)));
        }
        if (shown.find(" in module CRFORM   at address ") == std::string::npos) {
          fail("an error end without the report");
        }
        break;
    }
  }
  if (openDescriptors() != descriptors) fail("a file descriptor was left open");
  scratch.checkSurroundings();

  const std::map<std::string, std::string> after = filesIn(scratch.root());
  // No key is read after the record is written.
  const bool recordWritten = reason.kind == EndReason::Kind::none && !keys.sawGone() &&
                             !keys.ranOut() && app.menuChoice == "1";
  int changed = 0;
  for (const auto& [name, bytes] : after) {
    const auto old = before.find(name);
    const bool isNew = old == before.end();
    if (!isNew && old->second == bytes) continue;
    ++changed;
    if (recordWritten) {
      if (bytes != appended(isNew ? std::string() : old->second, recordOf(app))) {
        fail(name + ": the record did not land whole at the append position");
      }
    } else if (!isNew || !bytes.empty()) {
      fail(name + ": a run that wrote no record changed a file");
    }
  }
  for (const auto& [name, bytes] : before) {
    if (after.find(name) == after.end()) fail(name + ": a file disappeared");
  }
  if (changed > 1 || (recordWritten && changed != 1)) fail("not exactly one record file changed");
  for (const auto& [name, bytes] : after) checkRecords(name, bytes, name == kPaddedName);
}

}  // namespace
}  // namespace crform

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace crform;
  constexpr std::string_view kSeparator = "~~run~~";
  constexpr int kMaxRuns = 8;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Scratch::instance().empty();
  std::size_t at = 0;
  for (int run = 0; run < kMaxRuns && at <= input.size(); ++run) {
    std::size_t end = input.find(kSeparator, at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view chunk = input.substr(at, end - at);
    const RunMode mode = chunk.empty() ? RunMode{} : modeOf(static_cast<std::uint8_t>(chunk[0]));
    runOnce(mode, chunk.empty() ? chunk : chunk.substr(1));
    at = end + kSeparator.size();
  }
  return 0;
}
