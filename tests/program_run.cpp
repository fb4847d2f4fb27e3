#include "tests/program_run.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crform::testing {
namespace {

// What the machine needs for any run, taken from the test runner as it is.
constexpr const char* kPassedThrough[] = {
    "PATH",         "HOME",          "TMPDIR",       "TERMINFO",     "TERMINFO_DIRS",
    "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS",
};

void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value) {
  const std::string prefix = name + "=";
  std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
  environment.push_back(prefix + value);
}

std::string valueIn(const std::vector<std::string>& environment, const std::string& name) {
  const std::string prefix = name + "=";
  for (const std::string& entry : environment) {
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  }
  return {};
}

// The program's path: as given when it has a '/', else the first executable
// of that name on PATH (the name itself when there is none: the exec fails).
std::string resolve(const std::string& program, const std::string& path) {
  if (program.find('/') != std::string::npos) return program;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return program;
}

// The lowest number a source descriptor is copied to: above the standard
// streams and every inherited descriptor's number, so that placing them
// never overwrites another source. Set per run, before its copies are made.
thread_local int gRaisedFloor = 3;

// A copy of fd numbered gRaisedFloor or above, closed at exec; -1 for -1.
int raised(int fd) {
  return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, gRaisedFloor);
}

// The same for a descriptor of the run's own, which goes.
int raisedOwned(int fd) {
  const int copy = raised(fd);
  if (fd >= 0) ::close(fd);
  return copy;
}

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool writeAllOf(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Closes every descriptor from 3 on but those of keep, which is in
// ascending order (the child, before exec: no allocation).
void closeTheRest(const int* keep, std::size_t count, int limit) {
  int from = 3;
  for (std::size_t i = 0; i <= count; ++i) {
    const int to = i < count ? keep[i] : limit;  // closes [from, to)
    if (to > from) {
      const unsigned last = i < count ? static_cast<unsigned>(to - 1) : ~0U;
      if (::close_range(static_cast<unsigned>(from), last, 0) != 0) {
        for (int fd = from; fd < to; ++fd) ::close(fd);
      }
    }
    if (i < count) from = std::max(from, keep[i] + 1);
  }
}

}  // namespace

std::vector<std::string> scrubbedEnvironment(const Variables& set) {
  std::vector<std::string> environment;
  for (const char* name : kPassedThrough) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  setVariable(environment, "LANG", "C.UTF-8");
  for (const auto& [name, value] : set) setVariable(environment, name, value);
  return environment;
}

ProgramRun::ProgramRun(RunSetup setup) {
  if (setup.command.empty()) throw std::invalid_argument("no command to run");
  if (setup.directory.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "crform-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    ownDirectory_ = true;
  } else {
    directory_ = setup.directory;
  }

  gRaisedFloor = 3;
  for (const auto& [fd, as] : setup.inherited) {
    if (as < 0) throw std::invalid_argument("an inherited descriptor has no number");
    gRaisedFloor = std::max(gRaisedFloor, as + 1);
  }
  std::vector<std::pair<int, int>> inherited;  // {a raised copy, its number}
  for (const auto& [fd, as] : setup.inherited) inherited.emplace_back(raised(fd), as);

  const bool outGiven = setup.outputDescriptor >= 0;
  const bool onTerminal = setup.in == Stream::terminal || setup.err == Stream::terminal ||
                          (!outGiven && setup.out == Stream::terminal);
  const PtyPair* terminal = setup.terminal;
  if (onTerminal && terminal == nullptr) {
    ownTerminal_ = std::make_unique<PtyPair>();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(setup.rows);
    size.ws_col = static_cast<unsigned short>(setup.columns);
    ::ioctl(ownTerminal_->master, TIOCSWINSZ, &size);
    terminal = ownTerminal_.get();
  }
  if (terminal != nullptr) master_ = terminal->master;

  // The child's standard streams, each a descriptor of this process
  // numbered 3 or above (closed here once the child has it); -1: closed.
  std::array<int, 3> source = {-1, -1, -1};
  bool inputFed = true;
  int outputWrite = -1;  // the write end of a piped standard output, in source
  auto forStream = [&](Stream stream, bool isInput) -> int {
    switch (stream) {
      case Stream::terminal: return raised(terminal->slave);
      case Stream::nothing: return raisedOwned(::open("/dev/null", O_RDWR | O_CLOEXEC));
      case Stream::closed: return -1;
      case Stream::pipe: break;
    }
    if (!isInput && outputWrite >= 0) return raised(outputWrite);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (isInput) {
      // The input goes in before the start, so that this process never
      // writes to a pipe the program has left (at most what a pipe holds).
      ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
      inputFed = writeAllOf(fds[1], setup.input);
      ::close(fds[1]);
      return raisedOwned(fds[0]);
    }
    outputPipe_ = fds[0];
    outputWrite = raisedOwned(fds[1]);
    return outputWrite;
  };
  source[0] = forStream(setup.in, true);
  source[1] = outGiven ? raised(setup.outputDescriptor) : forStream(setup.out, false);
  source[2] = forStream(setup.err, false);
  const int controlling = onTerminal ? raised(terminal->slave) : -1;

  // Everything the child needs, made before the fork: between the fork and
  // the exec it only makes system calls.
  const std::vector<std::string> environment = scrubbedEnvironment(setup.variables);
  const std::string path = resolve(setup.command.front(), valueIn(environment, "PATH"));
  std::vector<char*> argv, envp;
  for (const std::string& word : setup.command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string workingDirectory = directory_.string();
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const int fileLimit = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536));
  int failed[2];  // the child's errno when the exec fails; closed by a good exec
  if (::pipe2(failed, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int failedWrite = raised(failed[1]);
  ::close(failed[1]);
  std::vector<int> kept;  // what the child keeps open from 3 on
  kept.push_back(failedWrite);
  for (const auto& [copy, as] : inherited) {
    if (as > STDERR_FILENO) kept.push_back(as);
  }
  std::sort(kept.begin(), kept.end());

  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    if (controlling >= 0) ::ioctl(controlling, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) {
      if (source[static_cast<std::size_t>(fd)] >= 0) {
        ::dup2(source[static_cast<std::size_t>(fd)], fd);
      } else {
        ::close(fd);
      }
    }
    // Open across the exec; one numbered 0, 1 or 2 takes that stream's place.
    for (const auto& [copy, as] : inherited) ::dup2(copy, as);
    // The test runner may have been started with signals ignored or
    // blocked, which an exec keeps; the program starts as from a shell.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    closeTheRest(kept.data(), kept.size(), fileLimit);
    if (::chdir(workingDirectory.c_str()) == 0) ::execve(path.c_str(), argv.data(), envp.data());
    const int error = errno;
    (void)!::write(failedWrite, &error, sizeof error);
    ::_exit(127);
  }

  for (int fd : source) {
    if (fd >= 0 && fd != outputWrite) ::close(fd);
  }
  if (outputWrite >= 0) ::close(outputWrite);
  if (controlling >= 0) ::close(controlling);
  for (auto& [copy, as] : inherited) closeIfOpen(copy);
  ::close(failedWrite);
  // The test keeps no slave of a pseudo-terminal of the run's own: the
  // master reads EIO once the program has closed it.
  if (ownTerminal_) closeIfOpen(ownTerminal_->slave);
  if (pid_ < 0) {
    ::close(failed[0]);
    return;
  }
  int error = 0;
  ssize_t n;
  while ((n = ::read(failed[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(failed[0]);
  started_ = n == 0 && inputFed;
}

ProgramRun::~ProgramRun() {
  if (pid_ > 0 && !status_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  closeIfOpen(outputPipe_);
  ownTerminal_.reset();
  if (ownDirectory_) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

void ProgramRun::type(std::string_view bytes) const {
  if (master_ >= 0) (void)writeAllOf(master_, bytes);
}

bool ProgramRun::signal(int sig) const {
  return pid_ > 0 && !status_ && ::kill(pid_, sig) == 0;
}

ProgramRun::Read ProgramRun::readSome(int timeoutMs) {
  const int fd = outputPipe_ >= 0 ? outputPipe_ : master_;
  if (fd < 0 || outputEnded_) return Read::ended;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return Read::quiet;
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Read::quiet;
  if (n <= 0) {
    // The end of the pipe, or EIO: no descriptor of the terminal's slave
    // is left open.
    outputEnded_ = true;
    return Read::ended;
  }
  const std::string_view piece(buf, static_cast<std::size_t>(n));
  output_.append(piece);
  if (onOutput) onOutput(piece);
  return Read::bytes;
}

bool ProgramRun::readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (readSome(static_cast<int>(std::min<long long>(left.count(), 100))) == Read::ended) {
      return done();
    }
  }
  return true;
}

void ProgramRun::reap(bool wait) {
  int status = 0;
  pid_t got;
  while ((got = ::wait4(pid_, &status, wait ? 0 : WNOHANG, &usage_)) < 0 && errno == EINTR) {
  }
  if (got == pid_) status_ = status;
}

bool ProgramRun::running() {
  if (pid_ <= 0) return false;
  if (status_) return false;
  // Looked at without reaping: while the program is a zombie its process
  // group cannot be another's, so what is left of it can be killed first.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != pid_) {
    return true;
  }
  ::kill(-pid_, SIGKILL);
  reap(true);
  return false;
}

std::optional<int> ProgramRun::end(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const bool canEnd = outputPipe_ >= 0 || ownTerminal_ != nullptr;
  const bool hasOutput = outputPipe_ >= 0 || master_ >= 0;
  for (;;) {
    const bool ended = !running();
    if (ended && (!hasOutput || outputEnded_)) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (!hasOutput || outputEnded_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const Read read = readSome(ended ? 100 : 20);
    // Where the test keeps the terminal open, the output is over once the
    // program has ended and nothing more comes.
    if (ended && !canEnd && read == Read::quiet) break;
  }
  return status_;
}

std::vector<pid_t> processesOfSession(pid_t session) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pidText = entry.path().filename().string();
    if (pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    // Plain reads: a process that goes while its file is read fails the
    // read with ESRCH, which a stream would throw.
    const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string all(512, '\0');
    const ssize_t got = ::read(fd, all.data(), all.size());
    ::close(fd);
    if (got <= 0) continue;
    all.resize(static_cast<std::size_t>(got));
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos || close + 2 >= all.size()) continue;
    std::istringstream rest(all.substr(close + 2));
    char state = 0;
    int ppid = 0, pgrp = 0, sid = 0;
    if (rest >> state >> ppid >> pgrp >> sid && sid == session && state != 'Z') {
      found.push_back(static_cast<pid_t>(std::stoi(pidText)));
    }
  }
  return found;
}

}  // namespace crform::testing
