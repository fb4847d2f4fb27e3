#pragma once
// A BBS caller's client for the door's tests, on the test's end of the
// caller's line (a socket, or the two pipes of a door on standard I/O): what
// the door sends is shown on a code page 437 terminal that wraps as CTerm
// does (VirtualTerminal), whose answers to the door's questions (CSI 6 n,
// CSI c) go back as a client sends them; the keys are typed on the line.
// With telnet, telnet's commands are taken out of what arrives (and kept
// apart), 0xFF in typed keys is doubled.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tests/virtual_terminal.hpp"

namespace crform::testing {

struct DoorCallerOptions {
  VirtualTerminalOptions terminal = {.newlineGlitch = false, .codePage437 = true};
  bool answers = true;  // a client that answers nothing (an ASCII terminal): false
  bool telnet = false;
};

// Bytes with their escapes and controls spelt out, for messages.
std::string visibleBytes(std::string_view bytes);

class DoorCaller {
 public:
  // Reads what the door sends from readFd, writes to writeFd (the same
  // descriptor on a socket). Neither is closed here.
  DoorCaller(int readFd, int writeFd, DoorCallerOptions options = {});

  void type(std::string_view bytes);
  // Reads (and answers) until done() holds; false at the deadline or the end
  // of the line.
  bool readUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until the door closes its end; false at the deadline.
  bool readToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads for a while and answers, whatever comes.
  void readFor(std::chrono::milliseconds time);

  bool ended() const { return ended_; }
  // Every byte that arrived, telnet's commands included.
  const std::string& received() const { return received_; }
  // Telnet's commands and subnegotiations as they arrived.
  const std::string& telnetCommands() const { return commands_; }
  const VirtualTerminal& screen() const { return screen_; }
  // The screen's row as text, trailing blanks dropped.
  std::string row(int row) const;
  bool shows(std::string_view text) const;

 private:
  bool readSome(int timeoutMs);
  void show(std::string_view bytes);

  int readFd_, writeFd_;
  DoorCallerOptions options_;
  VirtualTerminal screen_;
  std::string received_;
  std::string commands_;
  std::string telnetPending_;
  std::size_t repliesSent_ = 0;
  bool ended_ = false;
};

}  // namespace crform::testing
