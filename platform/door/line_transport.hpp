#pragma once
// What a door's line (door_line.hpp) runs over: how the caller's bytes are
// read and written, whatever speaks over them (telnet, the screen check,
// the display). Three kinds:
//
// - SocketTransport: the caller's socket both ways (--socket N, DOOR32.SYS
//   line 2). Read and written with MSG_DONTWAIT and sent with MSG_NOSIGNAL,
//   the open file's flags left as the BBS has them (WWIV reads the same
//   socket again once the door has ended). A failed read (a reset), or an
//   end of file on a socket shut both ways, is the caller's hang-up; any
//   other end of file is only the end of its input, since a caller who
//   half-closes still reads. Closed at the end.
// - StreamTransport: a descriptor or a pipe pair, standard input and output
//   as the BBS gave them; either may be a socket, then read or sent as
//   above. A terminal on input gets raw mode through a TerminalSession.
// - TerminalTransport: one terminal that is both standard input and output
//   (a BBS's pty), read and written through its TerminalSession, which
//   keeps the restore and start bytes where the crash and stop handlers
//   find them.
//
// Every write goes through writeAll (signals/waits.hpp) with the line's limits:
// one loop, one deadline, one stall limit and one stop check for every
// transport and for the local terminal. Output on a socket keeps its
// restore bytes for a crash handler, which sends them with one
// non-blocking send(); pipes get none (a write to a blocking pipe could
// hold the crash up).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/signals/waits.hpp"
#include "platform/terminal/terminal_line.hpp"
#include "platform/terminal/terminal_session.hpp"

namespace crform::platform::door {

class LineTransport {
 public:
  virtual ~LineTransport() = default;

  // Takes the line: raw mode on a terminal, the crash restore armed.
  virtual void start() {}
  virtual int inputFd() const = 0;
  // Appends what has arrived, as it came (see marksInput). ended: the input
  // has ended for good.
  virtual TerminalLine::Read read(std::string& raw) = 0;
  // What read() appends is in the key decoder's form already: a terminal in
  // raw mode marks its bytes itself (PARMRK).
  virtual bool marksInput() const { return false; }
  // Drops what has arrived where that needs no reading (a terminal's input
  // queue); false: it has to be read and dropped.
  virtual bool dropInput() { return false; }
  // The read that ended the input found the caller gone (a reset, an I/O
  // error), not only the end of what it sends: a caller who half-closes
  // its side still reads.
  virtual bool hungUp() const { return false; }

  virtual WriteResult write(std::string_view bytes, WriteLimits limits) = 0;
  // The far side went away, as the transport itself has seen.
  virtual bool gone() const { return false; }

  // The restore bytes as they go out, kept for the crash handler (or the
  // terminal session's handlers); the start bytes for after a stop.
  virtual void keepRestore(std::string_view bytes) = 0;
  virtual void keepResume(std::string_view /*bytes*/) {}
  // Gives the line back: bytes sent first when send holds (at most
  // restoreStallMs of waiting), a terminal's settings put back. The crash
  // restore is disarmed.
  virtual void restore(std::string_view bytes, bool send, int restoreStallMs) = 0;

  // A terminal's window size, when it tells one.
  virtual std::optional<TerminalSize> windowSize() const { return std::nullopt; }
  // What the caller's Backspace sends.
  virtual std::uint8_t eraseByte() const { return 0x7F; }
};

class StreamTransport : public LineTransport {
 public:
  // Reads in and writes out; ownsOut: out is an open file of the line's own,
  // closed at the end. session: the terminal on input (its descriptor is
  // in), put in raw mode at start and given back at the end.
  StreamTransport(int in, int out, bool ownsOut, std::unique_ptr<TerminalSession> session);
  ~StreamTransport() override;
  StreamTransport(const StreamTransport&) = delete;
  StreamTransport& operator=(const StreamTransport&) = delete;

  void start() override;
  int inputFd() const override { return in_; }
  TerminalLine::Read read(std::string& raw) override;
  bool marksInput() const override { return session_ != nullptr; }
  bool dropInput() override;
  WriteResult write(std::string_view bytes, WriteLimits limits) override;
  void keepRestore(std::string_view bytes) override;
  void restore(std::string_view bytes, bool send, int restoreStallMs) override;
  std::optional<TerminalSize> windowSize() const override;
  std::uint8_t eraseByte() const override;

 protected:
  // The descriptor both ways, closed at the end.
  explicit StreamTransport(int socket);
  // The read that ended the input found no reader either: it failed
  // (ECONNRESET, EIO...), or the socket is shut both ways.
  bool readFailed() const { return readFailed_; }

 private:
  int in_ = -1;
  int out_ = -1;
  bool inIsSocket_ = false, outIsSocket_ = false;
  bool ownsIn_ = false, ownsOut_ = false;
  bool readFailed_ = false;
  std::unique_ptr<TerminalSession> session_;
};

class SocketTransport : public StreamTransport {
 public:
  // The caller's connected socket, which the transport takes.
  explicit SocketTransport(int fd) : StreamTransport(fd), fd_(fd) {}
  // The socket's options as the BBS had them.
  ~SocketTransport() override;
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  // On a TCP socket, TCP_NODELAY: each write goes out at once, where
  // Nagle's algorithm would hold a write behind the caller's acknowledgement
  // of the one before (a delayed one, up to 40 ms on Linux). The BBS's
  // other settings stay as they are.
  void start() override;
  bool hungUp() const override { return readFailed(); }

 private:
  int fd_;
  // TCP_NODELAY as it was before start(); -1: not set by the transport.
  int noDelayBefore_ = -1;
};

class TerminalTransport : public LineTransport {
 public:
  explicit TerminalTransport(std::unique_ptr<TerminalSession> session)
      : session_(std::move(session)) {}

  void start() override { (void)session_->enterRawMode(); }
  int inputFd() const override { return session_->fd(); }
  TerminalLine::Read read(std::string& raw) override { return session_->read(raw); }
  bool marksInput() const override { return true; }
  bool dropInput() override;
  WriteResult write(std::string_view bytes, WriteLimits limits) override {
    return session_->write(bytes, limits);
  }
  bool gone() const override { return session_->gone(); }
  void keepRestore(std::string_view bytes) override { session_->setRestoreSequence(bytes); }
  void keepResume(std::string_view bytes) override { session_->setResumeSequence(bytes); }
  // The session writes the restore bytes it keeps, by its own rules.
  void restore(std::string_view bytes, bool send, int restoreStallMs) override;
  std::optional<TerminalSize> windowSize() const override;
  std::uint8_t eraseByte() const override { return session_->eraseByte(); }

 private:
  std::unique_ptr<TerminalSession> session_;
};

}  // namespace crform::platform::door
