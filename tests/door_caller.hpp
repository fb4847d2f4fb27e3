#pragma once
// A BBS caller's client for the door's tests, on the test's end of the
// caller's line, whatever carries it: a TCP connection to a listener, one
// end of a socket pair, a pseudo-terminal's master, or the two pipes of a
// door on standard I/O. What the door sends is shown on an 80x25 ANSI-BBS
// screen (VirtualTerminal: code page 437 bytes, wrapping as soon as the
// last column is written, as CTerm does) whose answers to the door's
// questions (CSI 6 n with the position once everything before is shown,
// CSI c) go back as a client sends them; keys are typed on the line, and
// the caller hangs up by a close or a reset.
//
// With telnet, telnet's commands are taken out of what arrives (and kept
// apart); binary, echo and suppress-go-ahead are agreed, the window size
// sent when asked, anything else refused; 0xFF in typed keys is doubled.
//
// None of it needs GoogleTest; waits poll until a deadline.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/virtual_terminal.hpp"

namespace crform::testing {

struct CallerOptions {
  // The caller's screen: its size is what it reports to the door's cursor
  // position question (the screen clamps the door's far-corner move to
  // it); deviceAttributes what it answers to CSI c.
  VirtualTerminalOptions terminal = {.newlineGlitch = false, .codePage437 = true};
  // A client that answers nothing (an ASCII terminal): false.
  bool answers = true;
  bool telnet = false;
  // When not 0, the socket's SO_RCVBUF, set before the connect (a small one
  // stalls the door sooner once the caller stops reading).
  int receiveBuffer = 0;
};

// Bytes with their escapes and controls spelt out, for messages.
std::string visibleBytes(std::string_view bytes);

class Caller {
 public:
  // Connects to a listener on the loopback.
  static std::unique_ptr<Caller> connectTo(int port, CallerOptions options = {});
  // On a descriptor the caller owns (one end of a socket pair, say) or
  // does not (a pseudo-terminal's master).
  static std::unique_ptr<Caller> onDescriptor(int fd, CallerOptions options = {},
                                              bool owned = false);
  // Reading from readFd and writing to writeFd (the test's ends of a door's
  // two pipes), both owned.
  static std::unique_ptr<Caller> onPipes(int readFd, int writeFd, CallerOptions options = {});
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // The descriptor read from.
  int fd() const { return readFd_; }
  void type(std::string_view keys);

  enum class Read { bytes, quiet, ended };
  // Reads what comes within timeoutMs onto the screen, answering the
  // door's questions.
  Read pump(int timeoutMs);
  bool ended() const { return ended_; }
  // Pumps until done() holds; false at the deadline or the line's end
  // (unless done() then holds).
  bool waitFor(const std::function<bool(const Caller&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Pumps until the door closes the line.
  bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(15));

  const VirtualTerminal& screen() const { return screen_; }
  // The screen's row as text, trailing blanks dropped.
  std::string row(int r) const { return screen_.rowText(r); }
  bool rowHas(int r, std::string_view text) const;
  bool shows(std::string_view text) const;
  // The screen's rows as text, one a line.
  std::string screenText() const;
  // Every byte that came, telnet's commands included.
  const std::string& received() const { return received_; }
  // Telnet's commands and subnegotiations as they came.
  const std::string& telnetCommands() const { return commands_; }

  // A caller who hangs up: the connection closed (FIN), or reset (RST, as
  // when the client is killed with bytes still unread).
  void hangUp();
  void reset();

 private:
  Caller(int readFd, int writeFd, bool owned, CallerOptions options);
  void take(std::string_view bytes);
  void telnetCommand(unsigned char verb, unsigned char option);
  void send(std::string_view bytes);

  CallerOptions options_;
  int readFd_ = -1, writeFd_ = -1;
  bool owned_ = false;
  bool ended_ = false;
  VirtualTerminal screen_;
  std::size_t repliesSent_ = 0;
  std::string received_;
  std::string pending_;  // a cut escape sequence
  std::string commands_;
  std::string command_;      // an incomplete telnet command
  std::vector<int> agreed_;  // telnet verbs already sent, per option
};

}  // namespace crform::testing
