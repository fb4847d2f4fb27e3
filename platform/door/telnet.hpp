#pragma once
// The telnet layer of a caller's raw telnet connection (the socket a BBS such
// as WWIV or Maximus hands over as it accepted it): the negotiation the door
// opens with, the input filter that takes commands and negotiation out of
// what the caller sends, and the output encoding. Pure: bytes in, bytes out;
// the caller of this unit reads and writes the socket.
//
// The wire (RFC 854 and the option RFCs 855-858, 1073; negotiation after
// RFC 1143):
// - Opening, sent before anything else: IAC WILL ECHO, IAC WILL SGA, IAC DO
//   SGA, IAC WILL BINARY, IAC DO BINARY, IAC DO NAWS. A telnet client such
//   as Debian's stays in line mode with local echo until the server offers
//   to echo and to suppress go-ahead; after these it sends every key as it
//   is typed and echoes nothing. DO NAWS asks for the caller's window size,
//   which the filter reports (windowSize) for the screen size check; a
//   client that refuses leaves it unknown.
// - Options the door takes: on its side ECHO (1), SGA (3), BINARY (0); on
//   the caller's side SGA, BINARY and NAWS (31). Every other request is
//   refused (DONT for WILL, WONT for DO). Each side of each option has the
//   states no, yes, wantNo, wantYes of RFC 1143: a request is answered only
//   when it changes the state, an answer to one of the door's own requests
//   is never answered, so two parties never loop.
// - Commands (IAC and a byte 236-249: NOP, GA, DM, AYT, EC, EL, a stray SE,
//   ...) are taken out. IP (244) and BRK (243) are reported as a break
//   (TelnetInput::breaks, at their place in the data): a telnet client
//   sends IP for its "interrupt" key or command and BRK for the Break key,
//   so both mean what Ctrl-Break means locally. AYT gets no answer: its
//   answer would be text on the caller's screen, behind the door's screen
//   model. IAC IAC is a data byte 0xFF. IAC followed by a byte that is no
//   command (0-235) is a fault of the sender: the IAC is dropped and the
//   byte kept as data, so no data byte is lost.
// - Subnegotiations (IAC SB option ... IAC SE) are taken out whole, IAC IAC
//   inside them included. IAC and any other command inside one ends it (as
//   BSD's telnetd does) and the command is read as usual. NAWS's (IAC SB 31
//   w w h h IAC SE, each 0xFF doubled) gives the window size when NAWS is on.
//   A subnegotiation's payload has a limit (IAC IAC counted as one byte):
//   NAWS's four bytes, kSubnegotiationLimit for any other option
//   (longer than any the door could take: a terminal type is at most 40
//   characters). A payload byte beyond it ends the subnegotiation unread
//   and is read as data, as is all that follows; so a client that never
//   sends IAC SE costs the caller at most that many bytes, not every key
//   after them.
// - A subnegotiation also ends unread when the line goes quiet inside it
//   for kSubnegotiationGapMs: a client sends one in a single write, so its
//   rest is at most a TCP segment behind, while a person's keys come much
//   later. The bytes after the gap are data (an IAC that was the last byte
//   before it still reads the byte after it as a command). The filter reads
//   no clock: receive and tick are told the time, and deadline() says when
//   an open subnegotiation's time runs out, for the reader's wait.
// - Line ends from the caller: a telnet client in NVT mode sends Enter as
//   CR LF or CR NUL; in binary mode (Debian's telnet, SyncTERM) as a lone
//   CR. The door's keys want Enter as CR, so CR LF becomes CR in every mode
//   (no client sends Enter and then Ctrl-J as one pair), CR NUL becomes CR
//   while the caller's side is not binary; in binary mode a NUL after CR is
//   data (the start of a doorway-mode key, NUL and a scan code). A lone LF
//   stays LF (Ctrl-Enter, as the local keys have it). The CR is given out at
//   once, not held back to see what follows it.
// - Output: every 0xFF is doubled (IAC IAC), in binary mode too. While the
//   door's side is not binary (before the caller agreed to DO BINARY, or
//   after it refused), a CR not followed by LF goes out as CR NUL, as NVT
//   asks; once binary is agreed, bytes go as they are. Code page 437 bytes
//   0x80-0xFE go as they are in either mode: every ANSI-BBS client shows
//   them, and the door has no other way to draw its screen.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crform::platform::door {

namespace telnet {
inline constexpr std::uint8_t se = 240;
inline constexpr std::uint8_t nop = 241;
inline constexpr std::uint8_t dataMark = 242;
inline constexpr std::uint8_t brk = 243;
inline constexpr std::uint8_t ip = 244;
inline constexpr std::uint8_t ao = 245;
inline constexpr std::uint8_t ayt = 246;
inline constexpr std::uint8_t ec = 247;
inline constexpr std::uint8_t el = 248;
inline constexpr std::uint8_t ga = 249;
inline constexpr std::uint8_t sb = 250;
inline constexpr std::uint8_t will = 251;
inline constexpr std::uint8_t wont = 252;
inline constexpr std::uint8_t doIt = 253;
inline constexpr std::uint8_t dont = 254;
inline constexpr std::uint8_t iac = 255;
// The lowest command byte (EOF of RFC 1184; SUSP, ABORT and EOR follow).
inline constexpr std::uint8_t firstCommand = 236;

inline constexpr std::uint8_t binary = 0;
inline constexpr std::uint8_t echo = 1;
inline constexpr std::uint8_t suppressGoAhead = 3;
inline constexpr std::uint8_t windowSize = 31;
}  // namespace telnet

// The caller's window in characters; 0 for a side the client does not know
// (RFC 1073).
struct WindowSize {
  int columns = 0;
  int rows = 0;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// What one call of TelnetFilter::receive gives.
struct TelnetInput {
  std::string data;     // the caller's data bytes, commands taken out
  std::string answers;  // negotiation to send back, in order
  // A break (IP or BRK) before data[offset], in order; offset may be
  // data.size() (after the last byte).
  std::vector<std::size_t> breaks;
  // The window size of the last NAWS subnegotiation in this input.
  std::optional<WindowSize> windowSize;
};

class TelnetFilter {
 public:
  TelnetFilter();

  // The door's first bytes on the connection; puts its own requests in
  // their wanted states.
  std::string opening();

  // Filters the next bytes from the caller, in any split, read at nowMs (a
  // monotonic millisecond count); an open subnegotiation whose deadline has
  // passed ends first.
  TelnetInput receive(std::string_view bytes, std::int64_t nowMs);
  // Tells the time: an open subnegotiation whose deadline has passed ends
  // unread (it gives no data, so nothing is returned).
  void tick(std::int64_t nowMs);
  // While a subnegotiation is open, the time its rest must begin to arrive
  // by; nothing otherwise.
  std::optional<std::int64_t> deadline() const;

  // The door's bytes as they go on the wire.
  std::string encode(std::string_view bytes) const;

  // The caller sends binary (its side's BINARY is on): CR NUL is data.
  bool binaryIn() const { return remote_[telnet::binary] == State::yes; }
  // The most payload bytes of a subnegotiation for an option other than
  // NAWS; the next byte ends it and is data.
  static constexpr std::size_t kSubnegotiationLimit = 64;
  // How long the line may stay quiet inside a subnegotiation before it ends
  // unread. Longer than the gap between two segments of one write on a
  // remote line (tens of milliseconds), shorter than the least gap a person
  // leaves before the next key after the client has sent something.
  static constexpr int kSubnegotiationGapMs = 100;

  // The door sends binary: CR goes as it is.
  bool binaryOut() const { return local_[telnet::binary] == State::yes; }
  // The option is on at the door's side (it WILL) or the caller's (it WILL).
  bool localEnabled(std::uint8_t option) const { return local_[option] == State::yes; }
  bool remoteEnabled(std::uint8_t option) const { return remote_[option] == State::yes; }

 private:
  enum class State : std::uint8_t { no, yes, wantNo, wantYes };
  enum class Phase : std::uint8_t { data, iac, verb, sbOption, sb, sbIac };

  void command(std::uint8_t byte, TelnetInput& in);
  void negotiate(std::uint8_t verb, std::uint8_t option, TelnetInput& in);
  void dataByte(std::uint8_t byte, TelnetInput& in);
  void endSubnegotiation(TelnetInput& in);
  bool subnegotiationFull() const;
  bool inSubnegotiation() const;

  State local_[256];
  State remote_[256];
  Phase phase_ = Phase::data;
  std::uint8_t verb_ = 0;
  bool afterCr_ = false;
  std::uint8_t sbOption_ = 0;
  // The start of the subnegotiation's payload (enough for NAWS) and its
  // whole length; longer ones are taken out all the same.
  static constexpr std::size_t kSbKept = 8;
  std::uint8_t sbBytes_[kSbKept] = {};
  std::size_t sbLength_ = 0;
  // When the last bytes of the open subnegotiation arrived.
  std::int64_t sbLastMs_ = 0;
};

}  // namespace crform::platform::door
