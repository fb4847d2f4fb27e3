#include "tests/door_host.hpp"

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

// Telnet's bytes (RFC 854) and the options the caller agrees to.
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kWindowSize = 31;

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

// The length of the escape sequence at the start of bytes (ESC and what
// follows up to its final byte), or 0 while it is incomplete.
std::size_t sequenceLength(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] != '[') return 2;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
  }
  return 0;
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

DoorRun::DoorRun(int socket, const DoorSetup& setup) : socketNumber_(socket) {
  if (socket < 3) throw std::invalid_argument("no socket for the door");
  directory_ = setup.directory;
  if (directory_.empty()) {
    directory_ = makeScratch();
    ownDirectory_ = true;
  }
  const std::string dropFile = setup.dropFile
                                   ? setup.dropFile(socket)
                                   : Door32Sys{.commType = setup.socketOption ? 0 : 2,
                                               .handle = setup.socketOption ? -1 : socket}
                                         .text();
  writeFile(directory_ / setup.dropFilePath, dropFile);
  std::vector<std::string> command = {setup.program, "--door", setup.dropFilePath};
  command.insert(command.end(), setup.options.begin(), setup.options.end());
  if (setup.socketOption) {
    command.push_back("--socket");
    command.push_back(std::to_string(socket));
  }
  program_ = std::make_unique<ProgramRun>(RunSetup{.command = command,
                                                   .variables = setup.variables,
                                                   .in = Stream::nothing,
                                                   .out = Stream::nothing,
                                                   .err = Stream::nothing,
                                                   .inherited = {{socket, socket}},
                                                   .directory = directory_});
  // The door holds the only copy of the caller's connection.
  ::close(socket);
}

DoorRun::DoorRun(const DoorSetup& setup, int columns, int rows) {
  directory_ = setup.directory;
  if (directory_.empty()) {
    directory_ = makeScratch();
    ownDirectory_ = true;
  }
  const std::string dropFile =
      setup.dropFile ? setup.dropFile(-1) : Door32Sys{.commType = 0, .handle = -1}.text();
  writeFile(directory_ / setup.dropFilePath, dropFile);
  std::vector<std::string> command = {setup.program, "--door", setup.dropFilePath};
  command.insert(command.end(), setup.options.begin(), setup.options.end());
  program_ = std::make_unique<ProgramRun>(RunSetup{.command = command,
                                                   .variables = setup.variables,
                                                   .in = Stream::terminal,
                                                   .out = Stream::terminal,
                                                   .err = Stream::terminal,
                                                   .columns = columns,
                                                   .rows = rows,
                                                   .directory = directory_});
}

DoorRun::~DoorRun() {
  program_.reset();
  if (ownDirectory_) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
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

// ---- the caller

std::unique_ptr<Caller> Caller::connectTo(int port, CallerOptions options) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  if (options.receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to the door's listener");
  }
  return std::unique_ptr<Caller>(new Caller(fd, true, options));
}

std::unique_ptr<Caller> Caller::onDescriptor(int fd, CallerOptions options) {
  return std::unique_ptr<Caller>(new Caller(fd, false, options));
}

Caller::Caller(int fd, bool owned, CallerOptions options)
    : options_(options), fd_(fd), owned_(owned), agreed_(256, 0) {
  VirtualTerminalOptions screen;
  screen.rows = options.rows;
  screen.columns = options.columns;
  screen.newlineGlitch = false;
  screen.codePage437 = true;
  screen_ = std::make_unique<VirtualTerminal>(screen);
}

Caller::~Caller() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void Caller::send(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) {
      const ssize_t w = ::write(fd_, bytes.data(), bytes.size());
      if (w <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(w));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Caller::type(std::string_view keys) {
  if (!options_.telnet) {
    send(keys);
    return;
  }
  std::string doubled;
  for (char c : keys) {
    doubled += c;
    if (static_cast<unsigned char>(c) == kIac) doubled += c;
  }
  send(doubled);
}

void Caller::telnetCommand(unsigned char verb, unsigned char option) {
  // Binary, echo and suppress-go-ahead are agreed both ways, the window
  // size is sent when asked; everything else refused. Each answer is sent
  // once per verb, so nothing loops.
  const bool ours = option == kBinary || option == kSuppressGoAhead || option == kWindowSize;
  const bool theirs = option == kBinary || option == kEcho || option == kSuppressGoAhead;
  unsigned char answer = 0;
  if (verb == kWill) answer = theirs ? kDo : kDont;
  if (verb == kDo) answer = ours ? kWill : kWont;
  if (verb == kWont) answer = kDont;
  if (verb == kDont) answer = kWont;
  if (answer == 0 || agreed_[option] == answer) return;
  agreed_[option] = answer;
  std::string reply = {static_cast<char>(kIac), static_cast<char>(answer),
                       static_cast<char>(option)};
  if (answer == kWill && option == kWindowSize) {
    reply += {static_cast<char>(kIac),
              static_cast<char>(kSb),
              static_cast<char>(kWindowSize),
              0,
              static_cast<char>(options_.columns),
              0,
              static_cast<char>(options_.rows),
              static_cast<char>(kIac),
              static_cast<char>(kSe)};
  }
  send(reply);
}

void Caller::take(std::string_view bytes) {
  if (!options_.telnet) {
    show(bytes);
    return;
  }
  std::string data;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (command_.empty()) {
      if (c == kIac) {
        command_ += byte;
      } else {
        data += byte;
      }
      continue;
    }
    command_ += byte;
    const auto verb = static_cast<unsigned char>(command_[1]);
    if (verb == kIac) {
      data += byte;
      command_.clear();
    } else if (verb >= kWill && verb <= kDont) {
      if (command_.size() == 3) {
        telnetCommand(verb, c);
        command_.clear();
      }
    } else if (verb == kSb) {
      // A subnegotiation runs to IAC SE.
      if (command_.size() >= 4 && c == kSe &&
          static_cast<unsigned char>(command_[command_.size() - 2]) == kIac) {
        command_.clear();
      }
    } else {
      command_.clear();  // a two-byte command
    }
  }
  show(data);
}

void Caller::show(std::string_view data) {
  pending_.append(data);
  std::string_view rest = pending_;
  std::string shown;
  while (!rest.empty()) {
    const std::size_t escape = rest.find('\x1b');
    if (escape == std::string_view::npos) {
      shown.append(rest);
      rest = {};
      break;
    }
    shown.append(rest.substr(0, escape));
    rest.remove_prefix(escape);
    const std::size_t length = sequenceLength(rest);
    if (length == 0) break;  // the rest comes later
    const std::string_view sequence = rest.substr(0, length);
    shown.append(sequence);
    rest.remove_prefix(length);
    if (sequence == "\x1b[6n") {
      // The position as the screen has it once everything before is shown.
      screen_->feed(shown);
      shown.clear();
      ++positionQuestions_;
      send("\x1b[" + std::to_string(screen_->row()) + ";" + std::to_string(screen_->column()) +
           "R");
    }
  }
  screen_->feed(shown);
  pending_ = std::string(rest);
  if (!screen_->replies.empty()) {
    send(screen_->replies);
    screen_->replies.clear();
  }
}

Caller::Read Caller::pump(int timeoutMs) {
  if (ended_ || fd_ < 0) return Read::ended;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return Read::quiet;
  char buffer[65536];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Read::quiet;
  if (n <= 0) {
    ended_ = true;
    return Read::ended;
  }
  const std::string_view piece(buffer, static_cast<std::size_t>(n));
  received_.append(piece);
  take(piece);
  return Read::bytes;
}

bool Caller::waitFor(const std::function<bool(const Caller&)>& done,
                     std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done(*this)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (pump(static_cast<int>(std::min<long long>(left, 50))) == Read::ended) return done(*this);
  }
  return true;
}

bool Caller::waitForEnd(std::chrono::milliseconds timeout) {
  return waitFor([](const Caller& c) { return c.ended(); }, timeout);
}

bool Caller::rowHas(int r, std::string_view text) const {
  return row(r).find(text) != std::string::npos;
}

std::string Caller::screenText() const {
  std::string out;
  for (int r = 1; r <= options_.rows; ++r) out += row(r) + "\n";
  return out;
}

bool Caller::shows(std::string_view text) const {
  for (int r = 1; r <= options_.rows; ++r) {
    if (rowHas(r, text)) return true;
  }
  return false;
}

void Caller::hangUp() {
  if (fd_ < 0) return;
  if (owned_) ::close(fd_);
  fd_ = -1;
  ended_ = true;
}

void Caller::reset() {
  if (fd_ < 0) return;
  // Closing with a zero linger time sends a reset, as the kernel does for
  // a killed client whose socket still held unread bytes.
  const linger now{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  hangUp();
}

// ---- scripts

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
