#pragma once
// The caller's line of a BBS door: the TerminalLine the door's display, key
// source and screen check talk over. Two ways a BBS hands the caller over:
//
// - A socket, inherited as descriptor N (DOOR32.SYS line 2, or --socket N):
//   Synchronet's passthru socket (a plain byte stream, telnet already taken
//   out by the BBS), or with --telnet the caller's raw telnet connection as
//   WWIV and Maximus pass it, where the door speaks telnet itself
//   (telnet.hpp: the opening negotiation, the input filter with the window
//   size and the breaks, 0xFF doubled in output). The socket is used only
//   when fstat says it is one. It is read and written with MSG_DONTWAIT, so
//   that no wait is a blocking call a stop request cannot end, without
//   changing the open file's flags, which the BBS shares (WWIV reads the same
//   socket again once the door has ended); sent with MSG_NOSIGNAL.
// - Standard input and output as the BBS gave them (Synchronet's and
//   ENiGMA½'s pty, or pipes). Where standard input is a terminal, raw mode is
//   set on that terminal only, through a TerminalSession on a second open
//   file of it (non-blocking, so that a stalled write waits in poll(), which
//   a stop request ends), and given back on every way out, the emergency
//   restore of a crash included. /dev/tty, the controlling terminal, is
//   never opened: a door started without a session of its own would find
//   the sysop's console there. Pipes get no settings.
//
// Writes wait for a caller who takes nothing until a stop request (SIGHUP,
// SIGTERM), or as long as the door's limits allow (setWriteLimits): never
// past the end of the caller's time, and no longer than the idle limit for a
// caller who takes no byte. After a stop request the rest is dropped and the
// restore is not waited for; a write that outlasted a limit makes the line
// gone, as a hang-up does. A caller who hung up (EPIPE, ECONNRESET, EIO)
// makes the line gone: output is dropped, and the key source then ends the
// run. The end of the caller's input (EOF: a half-close, SHUT_WR) ends the
// run too, but the caller may still read: the restore bytes still go out.
//
// A descriptor 0, 1 or 2 given as the socket is moved above them, the
// standard stream left on /dev/null; a listening or datagram socket, or one
// that was never connected, is refused.
//
// The bytes travel over a LineTransport (line_transport.hpp: the socket,
// the descriptors or pipes, the terminal), which every write crosses through
// the one write loop, writeAll; the line is the layer above it: telnet's
// negotiation and encoding, the decoder's form of the input, the limits and
// what a failed write means.
//
// A telnet subnegotiation that a read leaves open is waited out there and
// then: the read goes on reading until its rest has come or the line has
// been quiet for TelnetFilter::kSubnegotiationGapMs (a stop request ends the
// wait), and the subnegotiation then ends unread. So the gap the filter
// sees is the line's own quiet, never time the door spent drawing between
// two reads, and what the caller types after it is keys, not the rest of a
// subnegotiation that never ends.
//
// Input reaches the key decoder in the form it reads from a raw terminal
// (PARMRK): a data byte 0xFF as 0xFF 0xFF, a telnet break (IP, BRK) as 0xFF
// 0x00 0x00. A pty in raw mode marks them so itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/door/line_transport.hpp"
#include "platform/door/telnet.hpp"
#include "platform/signals/waits.hpp"
#include "platform/terminal/terminal_line.hpp"

namespace crform::platform::door {

class DoorLine;

// A line, or the one-line message that says why there is none.
struct OpenedLine {
  std::unique_ptr<DoorLine> line;
  std::string error;
};

class DoorLine : public TerminalLine {
 public:
  // The caller on the inherited socket fd; telnet: its raw telnet
  // connection. Refused when fd is not open or is no socket.
  static OpenedLine onSocket(int fd, bool telnet);
  // The caller on standard input and output.
  static OpenedLine onStandardStreams();

  ~DoorLine() override;
  DoorLine(const DoorLine&) = delete;
  DoorLine& operator=(const DoorLine&) = delete;

  // Takes the line: raw mode on a terminal, the telnet negotiation opened.
  void start();
  // Gives it back: the restore sequence (not to a caller who has gone, nor
  // after a stop request cut output off) and a terminal's settings. Safe to
  // call more than once; later calls do nothing.
  void restore();

  // How long a write waits for a caller who takes nothing (a socket or
  // pipes; a terminal's writes wait as the terminal session's do): never
  // past untilMs on monotonicMs()'s clock (-1: no such time), and at most
  // stallMs without a byte taken (kNoStallLimit: no such limit).
  void setWriteLimits(std::int64_t untilMs, int stallMs);

  // The size the caller's side has told (telnet's NAWS, the pty's window),
  // if it has.
  std::optional<TerminalSize> reportedSize() const;
  void write(std::string_view bytes) override;
  bool gone() const override;
  int inputFd() const override;
  Read read(std::string& into) override;
  void discardInput() override;
  // Zeros: the door's screen is 80x25 whatever the caller has, once the
  // screen check before the title has let the caller in.
  TerminalSize size() const override { return {}; }
  std::uint8_t eraseByte() const override;
  void setRestoreSequence(std::string_view bytes) override;
  void setResumeSequence(std::string_view bytes) override;
  // True: a caller's line is a connection, or stands for one.
  bool joinsStartToFirstFrame() const override { return true; }

 private:
  explicit DoorLine(std::unique_ptr<LineTransport> transport);

  // Sends bytes as they go on the wire, waiting as long as the door's
  // limits allow; a write they end makes the line gone.
  void send(std::string_view bytes);
  // The bytes as they go on the wire: telnet's 0xFF doubled.
  std::string onWire(std::string_view bytes) const;
  // The caller's bytes, read at nowMs, into the decoder's form; telnet's
  // answers sent back.
  void take(std::string_view raw, std::string& into, std::int64_t nowMs);
  // Reads what has arrived once, into the decoder's form.
  Read readArrived(std::string& into);
  // A telnet subnegotiation the bytes read left open: reads on until its
  // rest has come or the line has been quiet for the filter's gap, one gap
  // at most (see the header comment).
  void awaitSubnegotiation(std::string& into);

  std::unique_ptr<LineTransport> transport_;
  // Telnet, a layer over the transport: its negotiation, its input filter,
  // its output encoding.
  std::optional<TelnetFilter> telnet_;
  std::optional<TerminalSize> windowSize_;
  std::string restore_;
  std::int64_t writeUntilMs_ = -1;
  int writeStallMs_ = kNoStallLimit;
  bool started_ = false;
  bool restored_ = false;
  bool gone_ = false;
  bool stalled_ = false;
};

}  // namespace crform::platform::door
