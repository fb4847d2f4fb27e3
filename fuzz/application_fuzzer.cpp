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
// Links: a run may plant, under names that handles form, links that lead out
// of the scratch directory (a relative one, an absolute one, a hard link) to
// files in a directory beside it, and a link to a file inside the tree. Then
// also: the files outside are byte for byte as they were; an open of a link
// leading out was refused with error 75, the run ended with that error and
// changed nothing; an open of the inside link was followed, so a completed
// form appended its record to the file inside; the links are as planted.
//
// Input: runs separated by "~~run~~". A run's first byte picks its mode
// (bit 0: typed one key at a time; bit 1: standard input redirected; bit 2:
// standard output redirected; bit 3: at the end of the keys the terminal is
// gone instead of the input ended; bit 4: a record file "PADDED" written
// elsewhere, ending in 0x1A padding, is there first; bit 5: the links are
// planted, where their names are free; bit 6: names are resolved by the
// walk alone, as on a kernel without openat2; bit 7: the links are planted
// in their second arrangement, see kLinkNames). The other bytes are the
// keys: on the console, a 0 byte starts an extended key whose scan code
// follows (scan code 0: Ctrl-Break) and every other byte is that character;
// from a redirected standard input every byte is itself (but 0, which the
// program's standard input drops).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "platform/files/posix_host_files.hpp"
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
  bool links = false;
  bool walkOnly = false;
  int linkArrangement = 0;
};

RunMode modeOf(std::uint8_t b) {
  return {(b & 1) != 0,  (b & 2) != 0,  (b & 4) != 0,  (b & 8) != 0,
          (b & 16) != 0, (b & 32) != 0, (b & 64) != 0, (b & 128) != 0 ? 1 : 0};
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
// <temp>/crform-fuzz-XXXXXX/ holding root/ (drive C: of the runs), a
// sentinel file beside it and outside/, the files the links leading out
// point to.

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

// The links a run may find in the root.
enum class LinkKind {
  relativeOut,  // "../outside/relative"
  absoluteOut,  // the absolute path of outside/absolute
  hardOut,      // a second name of outside/hard
  inside,       // "inside/target", a file in the tree no handle names
};

// The names the links are planted under, all formed by handles ("Johnny",
// "a", "b", "c"); in the first arrangement they get the kinds in the order
// above, in the second the kinds two further on.
constexpr std::array<std::string_view, 4> kLinkNames = {"JOHNNY", "A", "B", "C"};

LinkKind linkKindAt(std::size_t nameIndex, int arrangement) {
  return static_cast<LinkKind>((nameIndex + 2 * static_cast<std::size_t>(arrangement)) % 4);
}

// The files the links lead to, each with bytes of its own.
struct OutsideFile {
  LinkKind kind;
  std::string_view name;
  std::string_view bytes;
};
constexpr OutsideFile kOutsideFiles[] = {
    {LinkKind::relativeOut, "relative", "reached by a relative link\r\n"},
    {LinkKind::absoluteOut, "absolute", "reached by an absolute link\r\n"},
    {LinkKind::hardOut, "hard", "reached by a second name\r\n"},
};

// Where the inside link leads, relative to the root. Lower case: no handle
// forms the name, so only the link reaches it.
constexpr std::string_view kInsideTarget = "inside/target";

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "crform-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    base_ = pattern;
    scratchBase = base_;
    root_ = base_ + "/root";
    sentinel_ = base_ + "/SENTINEL";
    outside_ = base_ + "/outside";
    fs::create_directory(root_);
    std::ofstream(sentinel_, std::ios::binary) << kSentinelBytes;
    fs::create_directory(outside_);
    for (const OutsideFile& file : kOutsideFiles) {
      std::ofstream(outsidePath(file.kind), std::ios::binary) << file.bytes;
      outsideStamps_.push_back(stampOf(outsidePath(file.kind)));
    }
    baseNames_ = namesIn(base_);
    baseStamp_ = stampOf(base_);
    sentinelStamp_ = stampOf(sentinel_);
    outsideNames_ = namesIn(outside_);
    outsideDirectoryStamp_ = stampOf(outside_);
    struct stat st {};
    if (::stat(outside_.c_str(), &st) != 0) fail("cannot stat " + outside_);
    outsideDevice_ = st.st_dev;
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

  // Removes everything in the root, links included (never what they lead to).
  void empty() {
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    planted_.clear();
  }

  // Plants the links of the arrangement under those of their names that are
  // free, and the file the inside link leads to; a name that holds a record
  // file, or a link planted by an earlier run, keeps it.
  void plantLinks(int arrangement) {
    const std::string target = root_ + "/" + std::string(kInsideTarget);
    if (!fs::exists(fs::symlink_status(target))) {
      fs::create_directories(fs::path(target).parent_path());
      std::ofstream(target, std::ios::binary).flush();
    }
    for (std::size_t i = 0; i < kLinkNames.size(); ++i) {
      const std::string name(kLinkNames[i]);
      const std::string at = root_ + "/" + name;
      if (fs::exists(fs::symlink_status(at))) continue;
      const LinkKind kind = linkKindAt(i, arrangement);
      const bool made = kind == LinkKind::hardOut
                            ? ::link(outsidePath(kind).c_str(), at.c_str()) == 0
                            : ::symlink(symlinkTarget(kind).c_str(), at.c_str()) == 0;
      if (!made) fail("cannot plant a link at " + at);
      planted_[name] = kind;
    }
  }

  // Whether the name (a path below the root) is a planted link that leads
  // out of the tree, or the one that stays inside.
  bool leadsOut(const std::string& name) const {
    const auto it = planted_.find(name);
    return it != planted_.end() && it->second != LinkKind::inside;
  }
  bool isInsideLink(const std::string& name) const {
    const auto it = planted_.find(name);
    return it != planted_.end() && it->second == LinkKind::inside;
  }

  // Whether an opened file is one of the files outside.
  bool isOutsideFile(const struct stat& st) const {
    for (const FileStamp& stamp : outsideStamps_) {
      if (st.st_ino == stamp.inode && st.st_dev == outsideDevice_) return true;
    }
    return false;
  }

  // The regular files of the tree below the root, by their paths from it,
  // with their bytes; the planted links are not among them (what a symbolic
  // one leads to is, when it lies inside). Anything else fails.
  std::map<std::string, std::string> recordFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string name = entry.path().lexically_relative(root_).string();
      if (planted_.count(name) != 0) continue;
      if (entry.is_symlink()) fail("a link no one planted: " + name);
      if (entry.is_directory()) continue;
      if (!entry.is_regular_file()) fail("not a plain file: " + name);
      files[name] = contentsOf(entry.path().string());
    }
    return files;
  }

  // Nothing beside the root was created, removed or changed, the files
  // outside included, and the links in the root are as they were planted.
  void checkSurroundings() const {
    if (namesIn(base_) != baseNames_) fail("an entry beside the scratch directory changed");
    if (!(stampOf(base_) == baseStamp_)) fail("the directory around the scratch one changed");
    if (!(stampOf(sentinel_) == sentinelStamp_) || contentsOf(sentinel_) != kSentinelBytes) {
      fail("the file beside the scratch directory changed");
    }
    if (namesIn(outside_) != outsideNames_ || !(stampOf(outside_) == outsideDirectoryStamp_)) {
      fail("the directory of the files outside changed");
    }
    for (std::size_t i = 0; i < std::size(kOutsideFiles); ++i) {
      const std::string path = outsidePath(kOutsideFiles[i].kind);
      if (!(stampOf(path) == outsideStamps_[i]) || contentsOf(path) != kOutsideFiles[i].bytes) {
        fail("the file outside/" + std::string(kOutsideFiles[i].name) + " changed");
      }
    }
    for (const auto& [name, kind] : planted_) {
      const std::string at = root_ + "/" + name;
      std::error_code error;
      const bool asPlanted = kind == LinkKind::hardOut
                                 ? stampOf(at).inode == stampOf(outsidePath(kind)).inode
                                 : fs::read_symlink(at, error).string() == symlinkTarget(kind);
      if (!asPlanted) fail("the link " + name + " is not as it was planted");
    }
  }

 private:
  std::string outsidePath(LinkKind kind) const {
    for (const OutsideFile& file : kOutsideFiles) {
      if (file.kind == kind) return outside_ + "/" + std::string(file.name);
    }
    return {};
  }
  std::string symlinkTarget(LinkKind kind) const {
    switch (kind) {
      case LinkKind::relativeOut: return "../outside/relative";
      case LinkKind::absoluteOut: return outsidePath(kind);
      case LinkKind::inside: return std::string(kInsideTarget);
      case LinkKind::hardOut: break;
    }
    return {};
  }
  std::string base_, root_, sentinel_, outside_;
  std::vector<std::string> baseNames_, outsideNames_;
  FileStamp baseStamp_, sentinelStamp_, outsideDirectoryStamp_;
  std::vector<FileStamp> outsideStamps_;  // in the order of kOutsideFiles
  dev_t outsideDevice_ = 0;
  std::map<std::string, LinkKind> planted_;
};

// What one open of a run was asked for and answered.
struct OpenAnswer {
  std::string path;
  ErrorNumber error;
};

// The real host files, each open checked and noted: the file opened lies in
// the scratch root, whatever path led there, and is none of the files
// outside.
class ConfinedFiles : public HostFiles {
 public:
  ConfinedFiles(const Scratch& scratch, std::vector<OpenAnswer>& opens)
      : real_(scratch.root()),
        scratch_(scratch),
        rootPrefix_(fs::canonical(scratch.root()).string() + "/"),
        opens_(opens) {}

  void setLockWait(std::chrono::milliseconds wait) { real_.setLockWait(wait); }
  void setWalkOnly(bool walkOnly) { real_.setWalkOnly(walkOnly); }

  char currentDrive() const override { return real_.currentDrive(); }
  std::optional<Text> currentDirectory(char drive) const override {
    return real_.currentDirectory(drive);
  }
  Opened openReadWrite(const HostName& name) override {
    return checked(name, real_.openReadWrite(name));
  }
  Opened create(const HostName& name) override { return checked(name, real_.create(name)); }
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
  Waited writeToDevice(HostFile file, std::string_view bytes, const StopCheck& stopAsked) override {
    return real_.writeToDevice(file, bytes, stopAsked);
  }
  Locked lock(HostFile file, const StopCheck& stopAsked) override {
    return real_.lock(file, stopAsked);
  }
  ErrorNumber sync(HostFile file) override { return real_.sync(file); }
  ErrorNumber stillAt(HostFile file, const HostName& name) override {
    return real_.stillAt(file, name);
  }
  ErrorNumber close(HostFile file) override { return real_.close(file); }

 private:
  Opened checked(const HostName& name, const Opened& opened) const {
    opens_.push_back({name.path, opened.error});
    if (opened.error != ErrorNumber::none) return opened;
    std::error_code error;
    const fs::path where = fs::read_symlink("/proc/self/fd/" + std::to_string(opened.file), error);
    if (error) fail("cannot see where an opened file is");
    if (where.string().rfind(rootPrefix_, 0) != 0) fail("a file opened outside: " + where.string());
    struct stat st {};
    if (::fstat(opened.file, &st) != 0) fail("cannot stat an opened file");
    if (scratch_.isOutsideFile(st)) fail("a file outside opened by the name " + name.path);
    return opened;
  }

  platform::PosixHostFiles real_;
  const Scratch& scratch_;
  std::string rootPrefix_;
  std::vector<OpenAnswer>& opens_;
};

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

// What the opens of a run met: a planted link leading out, the inside one.
struct LinksMet {
  bool out = false;
  bool inside = false;
};

// Every open of a link leading out was refused with 75, every open of the
// inside link was followed.
LinksMet checkOpens(const Scratch& scratch, const std::vector<OpenAnswer>& opens) {
  LinksMet met;
  for (const OpenAnswer& open : opens) {
    if (scratch.leadsOut(open.path)) {
      met.out = true;
      if (open.error != ErrorNumber::pathFileAccessError) {
        fail(open.path + ": a link leading out was not refused with error 75");
      }
    } else if (scratch.isInsideLink(open.path)) {
      met.inside = true;
      if (open.error != ErrorNumber::none) fail(open.path + ": the inside link was not followed");
    }
  }
  return met;
}

void runOnce(const RunMode& mode, std::string_view keyBytes) {
  Scratch& scratch = Scratch::instance();
  const std::string padded = scratch.root() + "/" + std::string(kPaddedName);
  if (mode.paddedFile && !fs::exists(fs::symlink_status(padded))) {
    std::ofstream(padded, std::ios::binary) << paddedFileBytes();
  }
  if (mode.links) scratch.plantLinks(mode.linkArrangement);
  lastShown.clear();
  const std::map<std::string, std::string> before = scratch.recordFiles();
  const int descriptors = openDescriptors();
  std::vector<OpenAnswer> opens;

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
    ConfinedFiles files(scratch, opens);
    // No one else holds a lock here; should a run wait for its own, it
    // fails soon with error 70, which is no error a user can cause.
    files.setLockWait(std::chrono::milliseconds(200));
    files.setWalkOnly(mode.walkOnly);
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
  const LinksMet met = checkOpens(scratch, opens);

  const std::map<std::string, std::string> after = scratch.recordFiles();
  if (met.out) {
    if (reason.kind != EndReason::Kind::error ||
        reason.errorNumber != ErrorNumber::pathFileAccessError) {
      fail("a run that met a link leading out did not end with error 75");
    }
    if (after != before) fail("a run that met a link leading out changed a file");
  }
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
      if (met.inside && name != kInsideTarget) {
        fail(name + ": a record for the inside link landed beside its target");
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
