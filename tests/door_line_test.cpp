// The door's line to the caller: an inherited socket (plain and telnet),
// standard input and output as pipes and as a pty. What reaches the key
// decoder (PARMRK form), what goes on the wire, the hang-up, and the pty's
// settings given back exactly.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/door/door_line.hpp"
#include "tests/pipe.hpp"
#include "tests/pty_pair.hpp"

namespace crform {
namespace {

using platform::TerminalLine;
using platform::TerminalSize;
using platform::door::DoorLine;
using platform::door::OpenedLine;

struct SocketPair {
  int door = -1, caller = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw std::runtime_error("socketpair");
    door = fds[0];  // the line closes it
    caller = fds[1];
  }
  ~SocketPair() {
    if (caller >= 0) ::close(caller);
  }
  void send(std::string_view bytes) const { (void)!::write(caller, bytes.data(), bytes.size()); }
  std::string received() const {
    std::string got;
    char buf[4096];
    pollfd p{caller, POLLIN, 0};
    while (::poll(&p, 1, 50) == 1) {
      const ssize_t n = ::read(caller, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// Everything the line has for the key decoder once the bytes are in.
std::string readAll(TerminalLine& line) {
  std::string into;
  for (int i = 0; i < 20; ++i) {
    pollfd p{line.inputFd(), POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) break;
    if (line.read(into) == TerminalLine::Read::ended) break;
  }
  return into;
}

TEST(DoorLine, RefusesADescriptorThatIsNoOpenSocket) {
  testing::Pipe pipe;
  const OpenedLine onPipe = DoorLine::onSocket(pipe.read, false);
  EXPECT_EQ(onPipe.line, nullptr);
  EXPECT_EQ(onPipe.error, "descriptor " + std::to_string(pipe.read) + " is not a socket");
  const OpenedLine closed = DoorLine::onSocket(999, false);
  EXPECT_EQ(closed.line, nullptr);
  EXPECT_EQ(closed.error, "descriptor 999 is not open");
}

TEST(DoorLine, PlainSocketCarriesBytesAsTheyAreWithDataFfMarked) {
  SocketPair pair;
  OpenedLine opened = DoorLine::onSocket(pair.door, false);
  ASSERT_NE(opened.line, nullptr);
  DoorLine& line = *opened.line;
  line.start();
  EXPECT_EQ(pair.received(), "") << "a plain socket gets no negotiation";
  line.write("\x1b[2J\xFF\r\n");
  EXPECT_EQ(pair.received(), "\x1b[2J\xFF\r\n");
  pair.send(
      "a\xFF"
      "b\r");
  EXPECT_EQ(readAll(line),
            "a\xFF\xFF"
            "b\r");
  EXPECT_EQ(line.size(), TerminalSize{});
  EXPECT_FALSE(line.reportedSize());
  // The restore sequence goes once, at the end.
  line.setRestoreSequence("\x1b[0m\x1b[?7h");
  line.restore();
  line.restore();
  EXPECT_EQ(pair.received(), "\x1b[0m\x1b[?7h");
}

TEST(DoorLine, ASocketTheCallerClosedIsGoneAndGetsNoMore) {
  {
    SCOPED_TRACE("read end");
    SocketPair pair;
    OpenedLine opened = DoorLine::onSocket(pair.door, false);
    DoorLine& line = *opened.line;
    line.start();
    ::close(pair.caller);
    pair.caller = -1;
    std::string into;
    EXPECT_EQ(line.read(into), TerminalLine::Read::ended);
    EXPECT_TRUE(line.gone());
  }
  {
    SCOPED_TRACE("write: EPIPE, no SIGPIPE");
    SocketPair pair;
    OpenedLine opened = DoorLine::onSocket(pair.door, false);
    DoorLine& line = *opened.line;
    line.start();
    ::close(pair.caller);
    pair.caller = -1;
    line.write("hello");
    EXPECT_TRUE(line.gone());
    line.setRestoreSequence("\x1b[0m");
    line.restore();  // nothing to write to, and no wait
  }
}

TEST(DoorLine, TelnetNegotiatesFiltersInputAndDoublesFf) {
  SocketPair pair;
  OpenedLine opened = DoorLine::onSocket(pair.door, true);
  ASSERT_NE(opened.line, nullptr);
  DoorLine& line = *opened.line;
  line.start();
  // WILL ECHO, WILL SGA, DO SGA, WILL BINARY, DO BINARY, DO NAWS.
  EXPECT_EQ(
      pair.received(),
      std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x1F", 18));
  // The caller agrees to NAWS and sends its size (24 rows), types "a",
  // interrupts (IP), types a data 0xFF and "b", and asks for an option the
  // door refuses (DO TERMINAL-TYPE is answered WONT).
  pair.send(std::string("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 12));
  pair.send(
      "a\xFF\xF4\xFF\xFF"
      "b\xFF\xFD\x18");
  EXPECT_EQ(readAll(line), std::string("a\xFF\x00\x00\xFF\xFF"
                                       "b",
                                       7));
  EXPECT_EQ(line.reportedSize(), (TerminalSize{24, 80}));
  EXPECT_EQ(pair.received(), "\xFF\xFC\x18");
  line.write("x\xFFy");
  EXPECT_EQ(pair.received(), "x\xFF\xFFy");
}

// A subnegotiation a read leaves open is waited out in that read: the line
// stays quiet, so the read returns with it ended, and the key typed next,
// however soon, is a key.
TEST(DoorLine, TelnetWaitsOutAnUnfinishedSubnegotiationInTheRead) {
  SocketPair pair;
  OpenedLine opened = DoorLine::onSocket(pair.door, true);
  ASSERT_NE(opened.line, nullptr);
  DoorLine& line = *opened.line;
  line.start();
  (void)pair.received();
  // IAC SB TERMINAL-TYPE IS "xterm", no IAC SE; then a key.
  pair.send(std::string("\xFF\xFA\x18\x00xterm", 9));
  pollfd p{line.inputFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  std::string into;
  EXPECT_EQ(line.read(into), TerminalLine::Read::nothing);
  EXPECT_EQ(into, "");
  pair.send("k");
  EXPECT_EQ(readAll(line), "k");
}

// Standard input and output swapped for the test's own descriptors while a
// case runs, and put back before it checks anything (gtest writes to
// standard output).
class StandardStreams {
 public:
  StandardStreams(int in, int out)
      : savedIn_(::dup(STDIN_FILENO)), savedOut_(::dup(STDOUT_FILENO)) {
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
  }
  ~StandardStreams() { putBack(); }
  void putBack() {
    if (savedIn_ < 0) return;
    ::dup2(savedIn_, STDIN_FILENO);
    ::dup2(savedOut_, STDOUT_FILENO);
    ::close(savedIn_);
    ::close(savedOut_);
    savedIn_ = savedOut_ = -1;
  }

 private:
  int savedIn_, savedOut_;
};

TEST(DoorLine, PipesGetNoSettingsAndTheirBytesMarked) {
  testing::Pipe in, out;
  std::string read, written;
  bool opened = false;
  {
    StandardStreams streams(in.read, out.write);
    OpenedLine line = DoorLine::onStandardStreams();
    opened = line.line != nullptr;
    if (opened) {
      line.line->start();
      in.put("k\xFF");
      read = readAll(*line.line);
      line.line->write("screen\xFF");
      line.line->setRestoreSequence("\x1b[0m");
      line.line->restore();
    }
    streams.putBack();
  }
  ASSERT_TRUE(opened);
  out.closeWrite();
  EXPECT_EQ(read, "k\xFF\xFF");
  EXPECT_EQ(out.drain(), "screen\xFF\x1b[0m");
}

TEST(DoorLine, APtyIsInRawModeForTheRunAndGivenBackExactly) {
  testing::PtyPair pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  termios during{}, after{};
  std::string read;
  {
    StandardStreams streams(pty.slave, pty.slave);
    OpenedLine line = DoorLine::onStandardStreams();
    if (line.line) {
      line.line->start();
      ::tcgetattr(pty.slave, &during);
      pty.type("k\xFF");
      read = readAll(*line.line);
      line.line->write("screen");
      line.line->setRestoreSequence("\x1b[0m");
      line.line->restore();
    }
    ::tcgetattr(pty.slave, &after);
    streams.putBack();
  }
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0U);
  EXPECT_NE(during.c_iflag & PARMRK, 0U);
  EXPECT_EQ(read, "k\xFF\xFF");
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the settings are not as they were";
  EXPECT_EQ(pty.output(), "screen\x1b[0m");
}

}  // namespace
}  // namespace crform
