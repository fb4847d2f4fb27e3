/*
 * Gives tests a scratch directory on the real file system and a wrapper that passes host file
 * calls on while logging them and failing chosen ones. Each wrapped operation first goes through
 * fault(), which adds the log entry and decides whether this call fails, and then through
 * logged(), which marks a failure on that same entry. The real seam is asked only when no failure
 * is injected, apart from close and a partial write. The directory's helpers take names relative
 * to its root and work on the disk directly, so they leave no trace in the call log.
 */
#include "tests/fake_host_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace crform::testing {

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (fs::temp_directory_path() / "crform-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and pattern
  // then holds the real name. On a throw here the destructor doesn't run, and there is no
  // directory to remove.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code overloads keep cleanup from throwing out of a destructor; a failed step is
  // passed over.
  std::error_code ignored;
  // Make read-only test directories writable again so that everything goes.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, and so would the permission change, so links are left out: a
    // link to a directory elsewhere must not alter its target. The change comes before the
    // iterator advances, because advancing is what opens the directory to descend into it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TemporaryDirectory::at(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::optional<std::string> TemporaryDirectory::bytes(std::string_view relative) const {
  std::ifstream in(at(relative), std::ios::binary);
  // Opening a directory for reading can succeed on POSIX, so it is ruled out separately. An empty
  // file gives an empty string, not nullopt.
  if (!in || fs::is_directory(at(relative))) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TemporaryDirectory::put(std::string_view relative, std::string_view bytes) const {
  std::ofstream out(at(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + std::string(relative));
}

void TemporaryDirectory::makeDirectory(std::string_view relative) const {
  fs::create_directories(at(relative));
}

// The target is stored as given, without the root in front, and need not exist.
void TemporaryDirectory::makeLink(std::string_view relative, const std::string& target) const {
  fs::create_symlink(target, at(relative));
}

void TemporaryDirectory::makeHardLink(std::string_view relative, const std::string& target) const {
  fs::create_hard_link(target, at(relative));
}

void TemporaryDirectory::makeFifo(std::string_view relative) const {
  if (::mkfifo(at(relative).c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
}

bool TemporaryDirectory::makeDeviceNode(std::string_view relative, const std::string& like) const {
  struct stat st {};
  // Only the device number is taken from like, so the new node reaches the same device under a
  // name inside the directory.
  if (::stat(like.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  if (::mknod(at(relative).c_str(), S_IFCHR | 0666, st.st_rdev) != 0) return false;
  // A file system mounted without devices refuses to open the node.
  const int fd = ::open(at(relative).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The node is removed again, so a false result leaves no entry behind for list() or snapshot()
  // to show.
  if (fd < 0) {
    ::unlink(at(relative).c_str());
    return false;
  }
  ::close(fd);
  return true;
}

std::vector<std::string> TemporaryDirectory::list() const {
  std::vector<std::string> entries;
  for (const auto& [name, content] : snapshot()) entries.push_back(name);
  return entries;
}

std::map<std::string, std::string> TemporaryDirectory::snapshot() const {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(path_); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(path_).string();
    // Links are tested first because is_directory and is_regular_file look through them to the
    // target.
    if (it->is_symlink()) {
      entries[name + " -> " + fs::read_symlink(it->path()).string()] = "";
    } else if (it->is_directory()) {
      entries[name + "/"] = "";
    } else if (it->is_regular_file()) {
      entries[name] = bytes(name).value_or("");
    } else {
      // Named but not opened: reading a FIFO with no writer would block the test.
      entries[name + " (special)"] = "";
    }
  }
  return entries;
}

// Appends to the newest entry, so fault() must have logged the call beforehand. Returns its
// argument so that callers can log and return in one step.
ErrorNumber FaultyHostFiles::logged(ErrorNumber error) {
  if (error != ErrorNumber::none) calls.back() += " -> " + std::to_string(static_cast<int>(error));
  return error;
}

ErrorNumber FaultyHostFiles::fault(Op op, std::string entry) {
  calls.push_back(std::move(entry));
  // A fault fires once. With nth = 3 the countdown goes 3, 2, 1 over two calls that pass, reaches
  // 0 on the third, which fails, and stays there, so later calls pass until failOn sets it again.
  auto it = faults_.find(op);
  if (it == faults_.end() || it->second.countdown <= 0) return ErrorNumber::none;
  if (--it->second.countdown > 0) return ErrorNumber::none;
  return it->second.error;
}

HostFiles::Opened FaultyHostFiles::openReadWrite(const HostName& name) {
  if (const ErrorNumber error = fault(Op::openReadWrite, "open " + name.path);
      error != ErrorNumber::none) {
    logged(error);
    return {error, -1, false};
  }
  Opened opened = real_.openReadWrite(name);
  logged(opened.error);
  // Only the reported flag changes; the handle is still that of the real file.
  if (opened.error == ErrorNumber::none && reportDevices) opened.characterDevice = true;
  return opened;
}

HostFiles::Opened FaultyHostFiles::create(const HostName& name) {
  if (const ErrorNumber error = fault(Op::create, "create " + name.path);
      error != ErrorNumber::none) {
    logged(error);
    return {error, -1, false};
  }
  Opened opened = real_.create(name);
  logged(opened.error);
  if (opened.error == ErrorNumber::none && reportDevices) opened.characterDevice = true;
  return opened;
}

ErrorNumber FaultyHostFiles::useRawTransfer(HostFile file) {
  if (const ErrorNumber error = fault(Op::rawTransfer, "raw"); error != ErrorNumber::none)
    return logged(error);
  return logged(real_.useRawTransfer(file));
}

ErrorNumber FaultyHostFiles::size(HostFile file, std::uint64_t& bytes) {
  // An injected failure returns before bytes is touched, so the caller's value stays as it was.
  if (const ErrorNumber error = fault(Op::size, "size"); error != ErrorNumber::none)
    return logged(error);
  return logged(real_.size(file, bytes));
}

ErrorNumber FaultyHostFiles::seek(HostFile file, std::uint64_t position) {
  if (const ErrorNumber error = fault(Op::seek, "seek " + std::to_string(position));
      error != ErrorNumber::none)
    return logged(error);
  return logged(real_.seek(file, position));
}

ErrorNumber FaultyHostFiles::read(HostFile file, std::size_t count, std::string& into) {
  if (const ErrorNumber error = fault(Op::read, "read " + std::to_string(count));
      error != ErrorNumber::none)
    return logged(error);
  return logged(real_.read(file, count, into));
}

ErrorNumber FaultyHostFiles::write(HostFile file, std::string_view bytes) {
  if (const ErrorNumber error = fault(Op::write, "write " + std::to_string(bytes.size()));
      error != ErrorNumber::none) {
    // Capped at the size of this write: with writtenFirst = 512 and 300 bytes given, all 300 reach
    // the file and the call still fails. The log entry shows the size asked for, not the part
    // written.
    const std::size_t first = std::min(faults_[Op::write].writtenFirst, bytes.size());
    if (first > 0) (void)real_.write(file, bytes.substr(0, first));
    return logged(error);
  }
  return logged(real_.write(file, bytes));
}

ErrorNumber FaultyHostFiles::setSize(HostFile file, std::uint64_t bytes) {
  if (const ErrorNumber error = fault(Op::setSize, "set size " + std::to_string(bytes));
      error != ErrorNumber::none)
    return logged(error);
  return logged(real_.setSize(file, bytes));
}

// Logged and failed as a write is.
HostFiles::Waited FaultyHostFiles::writeToDevice(HostFile file, std::string_view bytes,
                                                 const StopCheck& stopAsked) {
  // Shares Op::write with write(), so calls of both kinds use up one countdown.
  if (const ErrorNumber error = fault(Op::write, "write " + std::to_string(bytes.size()));
      error != ErrorNumber::none)
    return {logged(error)};
  const Waited written = real_.writeToDevice(file, bytes, stopAsked);
  if (written.stopRequested) {
    calls.back() += " -> stop";
  } else {
    logged(written.error);
  }
  return written;
}

HostFiles::Locked FaultyHostFiles::lock(HostFile file, const StopCheck& stopAsked) {
  if (const ErrorNumber error = fault(Op::lock, "lock"); error != ErrorNumber::none)
    return {logged(error)};
  // Looked at after the injected fault: a lock that fails that way leaves the flag set for the
  // following one.
  if (stopAtNextLock) {
    stopAtNextLock = false;
    calls.back() += " -> stop";
    return {ErrorNumber::none, true};
  }
  const Locked locked = real_.lock(file, stopAsked);
  logged(locked.error);
  return locked;
}

ErrorNumber FaultyHostFiles::sync(HostFile file) {
  if (const ErrorNumber error = fault(Op::sync, "sync"); error != ErrorNumber::none)
    return logged(error);
  return logged(real_.sync(file));
}

ErrorNumber FaultyHostFiles::stillAt(HostFile file, const HostName& name) {
  if (const ErrorNumber error = fault(Op::stillAt, "still " + name.path);
      error != ErrorNumber::none)
    return logged(error);
  // An injected fault takes precedence over the fixed answer, and the countdown runs on either
  // way.
  if (stillAtAlways) return logged(*stillAtAlways);
  return logged(real_.stillAt(file, name));
}

ErrorNumber FaultyHostFiles::close(HostFile file) {
  const ErrorNumber injected = fault(Op::close, "close");
  // Closed for real even when a failure is injected, so the descriptor doesn't leak; the injected
  // error then hides the real result.
  const ErrorNumber error = real_.close(file);
  return logged(injected != ErrorNumber::none ? injected : error);
}

}  // namespace crform::testing
