#include "tests/door_host.hpp"

#include "tests/process_watch.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crform::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path makeScratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "crform-door-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// ---- the listener

DoorListener::DoorListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 128) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot listen on the loopback");
  }
  port_ = ntohs(address.sin_port);
}

DoorListener::~DoorListener() {
  if (fd_ >= 0) ::close(fd_);
}

int DoorListener::accept(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return -1;
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

// ---- the drop file

std::string Door32Sys::text() const {
  const std::vector<std::string> lines = {std::to_string(commType),
                                          std::to_string(handle),
                                          baud,
                                          bbsId,
                                          userRecord,
                                          realName,
                                          alias,
                                          security,
                                          timeLeft,
                                          emulation,
                                          node};
  std::string out;
  for (const std::string& line : lines) out += line + lineEnd;
  return out;
}

// ---- the door

DoorRun::DoorRun(Transport transport, const DoorSetup& setup, const CallerOptions& caller) {
  switch (transport) {
    case Transport::tcp: {
      DoorListener listener;
      caller_ = Caller::connectTo(listener.port(), caller);
      const int socket = listener.accept();
      if (socket < 0) throw std::runtime_error("the caller's connection was not accepted");
      start(setup, socket, {});
      break;
    }
    case Transport::socketPair: {
      int fds[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
      caller_ = Caller::onDescriptor(fds[1], caller, true);
      start(setup, fds[0], {});
      break;
    }
    case Transport::pseudoTerminal:
      start(setup, -1,
            {.command = {},
             .in = Stream::terminal,
             .out = Stream::terminal,
             .err = Stream::terminal,
             .columns = caller.terminal.columns,
             .rows = caller.terminal.rows});
      caller_ = Caller::onDescriptor(program_->master(), caller);
      break;
    case Transport::pipes: {
      int toDoor[2], fromDoor[2];
      if (::pipe2(toDoor, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      if (::pipe2(fromDoor, O_CLOEXEC) != 0) {
        ::close(toDoor[0]);
        ::close(toDoor[1]);
        throw std::runtime_error("pipe failed");
      }
      caller_ = Caller::onPipes(fromDoor[0], toDoor[1], caller);
      start(setup, -1,
            {.command = {},
             .in = Stream::nothing,
             .out = Stream::nothing,
             .err = setup.err,
             .inherited = {{toDoor[0], STDIN_FILENO}, {fromDoor[1], STDOUT_FILENO}}});
      ::close(toDoor[0]);
      ::close(fromDoor[1]);
      break;
    }
  }
}

DoorRun::DoorRun(int socket, const DoorSetup& setup) {
  if (socket < 0) throw std::invalid_argument("no socket for the door");
  start(setup, socket, {});
}

void DoorRun::start(const DoorSetup& setup, int socket, RunSetup run) {
  directory_ = setup.directory;
  if (directory_.empty()) {
    directory_ = makeScratch();
    ownDirectory_ = true;
  }
  std::filesystem::path dropFile = setup.dropFilePath;
  if (setup.dropFileApart) {
    dropDirectory_ = makeScratch();
    dropFile = dropDirectory_ / setup.dropFilePath;
  }
  if (socket >= 0) {
    socketNumber_ = setup.socketNumber >= 0 ? setup.socketNumber : socket;
    socketName_ = testing::socketName(socket);
    if (setup.sendBuffer > 0) {
      ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &setup.sendBuffer, sizeof setup.sendBuffer);
    }
  }
  std::optional<std::string> text;
  if (setup.dropFile) {
    text = setup.dropFile(socketNumber_);
  } else if (socket < 0) {
    text = Door32Sys{.commType = 0}.text();
  } else {
    text = Door32Sys{.commType = setup.socketOption ? 0 : 2,
                     .handle = setup.socketOption ? -1 : socketNumber_}
               .text();
  }
  if (text) writeFile(dropFile.is_absolute() ? dropFile : directory_ / dropFile, *text);
  run.command = {setup.program, "--door", dropFile.string()};
  run.command.insert(run.command.end(), setup.options.begin(), setup.options.end());
  if (setup.socketOption && socket >= 0) {
    run.command.emplace_back("--socket");
    run.command.push_back(std::to_string(socketNumber_));
  }
  run.variables = setup.variables;
  run.directory = directory_;
  if (socket >= 0) {
    // Standard input, output and error on /dev/null (unless the socket
    // takes one's number).
    run.in = run.out = Stream::nothing;
    run.err = setup.err;
    run.inherited = {{socket, socketNumber_}};
  }
  program_ = std::make_unique<ProgramRun>(std::move(run));
  // The door holds the only copy of the caller's connection.
  if (socket >= 0) ::close(socket);
}

DoorRun::~DoorRun() {
  program_.reset();
  caller_.reset();
  std::error_code ignored;
  if (ownDirectory_) std::filesystem::remove_all(directory_, ignored);
  if (!dropDirectory_.empty()) std::filesystem::remove_all(dropDirectory_, ignored);
}

std::optional<std::chrono::microseconds> DoorRun::waitEnd(std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  const pid_t door = program_->pid();
  if (door <= 0) return std::nullopt;
  for (;;) {
    siginfo_t info{};
    const bool gone =
        program_->status().has_value() ||
        (::waitid(P_PID, static_cast<id_t>(door), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == door);
    if (gone) {
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
      // Looked at while the door is a zombie, before what is left of its
      // session is killed with it.
      if (!program_->status()) leftBehind_ = static_cast<int>(processesOfSession(door).size());
      program_->running();
      return took;
    }
    if (Clock::now() - start >= timeout) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string DoorRun::file(const std::string& name) const {
  std::ifstream in(directory_ / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> DoorRun::files() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- scripts

bool atLastScreen(const Caller& c) {
  return c.row(25) == kLastScreenLine;
}

std::vector<ScriptStep> wholeApplication(const TestApplicant& applicant) {
  auto line = [](const std::vector<std::string>& answers) {
    std::string keys;
    for (const std::string& a : answers) keys += a + "\r";
    return keys;
  };
  return {
      {[](const Caller& c) { return c.rowHas(23, "Press Any Key"); }, "x", "the title"},
      {[](const Caller& c) { return c.rowHas(16, "Where To:"); }, "1\r", "the menu"},
      {[](const Caller& c) { return c.rowHas(9, "Handle:"); }, line(applicant.personalAnswers()),
       "the personal form"},
      // Long answers move the review's question down.
      {[](const Caller& c) { return c.shows("Correct [Y/n] :"); }, "Y\r", "the review"},
      {[](const Caller& c) { return c.shows("[Y/N]"); }, "y\r", "the courier's question"},
      {[](const Caller& c) { return c.rowHas(2, "You Must Be Lame :)"); },
       line(applicant.courierAnswers()), "the courier questions"},
      // The farewell stays until a key.
      {atLastScreen, " ", "the last screen"},
  };
}

std::size_t runScript(Caller& caller, const std::vector<ScriptStep>& script,
                      std::chrono::milliseconds timeout) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (!caller.waitFor(script[i].ready, timeout)) return i;
    caller.type(script[i].keys);
  }
  return script.size();
}

std::vector<std::size_t> runScriptsTogether(const std::vector<Caller*>& callers,
                                            const std::vector<std::vector<ScriptStep>>& scripts,
                                            std::chrono::milliseconds timeout) {
  std::vector<std::size_t> steps(callers.size(), 0);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t open = callers.size();
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds;
    for (const Caller* caller : callers) {
      if (!caller->ended()) fds.push_back({caller->fd(), POLLIN, 0});
    }
    ::poll(fds.data(), fds.size(), 50);
    open = 0;
    for (std::size_t i = 0; i < callers.size(); ++i) {
      Caller& caller = *callers[i];
      while (caller.pump(0) == Caller::Read::bytes) {
      }
      const std::vector<ScriptStep>& script = scripts[i];
      while (steps[i] < script.size() && script[steps[i]].ready(caller)) {
        caller.type(script[steps[i]].keys);
        ++steps[i];
      }
      if (!caller.ended()) ++open;
    }
  }
  return steps;
}

int wholeRecords(const std::string& bytes, const std::string& record) {
  if (record.empty() || bytes.size() % record.size() != 0) return -1;
  for (std::size_t at = 0; at < bytes.size(); at += record.size()) {
    if (bytes.compare(at, record.size(), record) != 0) return -1;
  }
  return static_cast<int>(bytes.size() / record.size());
}

// ---- tools

std::optional<std::string> doorModeMissing(const std::string& program) {
  ProgramRun run({.command = {program, "--version"},
                  .in = Stream::nothing,
                  .out = Stream::pipe,
                  .err = Stream::nothing});
  const std::optional<int> status = run.end();
  if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 &&
      run.output().starts_with("crform ")) {
    return std::nullopt;
  }
  return "this build of crform has no door mode (crform --version printed no version)";
}

std::optional<std::string> toolMissing(const std::string& name) {
  ProgramRun run({.command = {"sh", "-c", "command -v \"$0\"", name},
                  .in = Stream::nothing,
                  .out = Stream::pipe,
                  .err = Stream::nothing});
  const std::optional<int> status = run.end();
  if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return std::nullopt;
  return name + " is not installed (.ci/run installs it)";
}

std::optional<std::string> luitCannotCodePage437() {
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    if (auto missing = toolMissing("luit")) return missing;
    // A full block, 0xDB in code page 437, comes out as U+2588.
    ProgramRun run({.command = {"luit", "-encoding", "CP437", "--", "printf", "\\333"},
                    .in = Stream::terminal,
                    .out = Stream::terminal,
                    .err = Stream::terminal});
    run.end();
    if (run.output().find("\xe2\x96\x88") != std::string::npos) return std::nullopt;
    return "this luit does not turn code page 437 into UTF-8 (luit 1.x of x11-utils has no "
           "CP437 encoding; the luit package, version 2, has: .ci/run puts it on PATH)";
  }();
  return reason;
}

}  // namespace crform::testing
