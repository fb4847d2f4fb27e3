#pragma once
// Reads the drop file a BBS writes before it starts a door: who the caller
// is, how to reach them and how long they may stay. A pure unit: the file's
// bytes and its name go in, one DropFile value or a one-line message comes
// out; it opens nothing and throws nothing to its caller.
//
// The formats, told apart by the file's name (any case, the last component
// of a path) and, where the name says nothing, by the shape of the lines:
//
//   DOOR32.SYS    11 lines: 1 comm type (0 local, 1 serial, 2 telnet),
//                 2 comm or socket handle, 3 baud, 4 BBS id, 5 user record,
//                 6 real name, 7 handle, 8 security level, 9 minutes left,
//                 10 emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max
//                 Graphics), 11 node. Written by every current BBS.
//   DOOR.SYS      52 lines (older writers stop after 31): 1 "COMn:",
//                 4 node, 10 user name, 18 seconds left, 19 minutes left,
//                 20 graphics (GR, NG, 7E), 21 screen length, 36 alias,
//                 39 "ANSI supported but NG mode" (Y/N).
//   DORINFOn.DEF  13 lines (WWIV writes 12): 4 "COMn", 5 baud, 7 first
//                 name, 8 last name, 10 ANSI (0 or 1), 12 minutes left.
//                 n is the node as one character (1-9, A-F, 0 for node 10).
//   CHAIN.TXT     WWIV's own: 2 alias, 3 real name, 9 screen width,
//                 10 screen length, 14 ANSI (0 or 1), 16 seconds left (WWIV
//                 writes it with two decimals, "    3540.00").
//
// What real writers do that the formats' documents do not say, each read
// as the writer means it (from their drop-file code):
// - Synchronet writes 0 and -1 on DOOR32.SYS lines 1 and 2 for a door on
//   standard I/O, LF-only lines for a native door (CRLF otherwise), and
//   upper-cases the names of DORINFOn.DEF and CHAIN.TXT.
// - ENiGMA½ always writes comm type 2 with handle -1 (its doors run on a
//   pty, so that is standard I/O), CRLF lines, and 546 as the minutes left
//   (a placeholder it never fills in: taken as a limit of 546 minutes).
// - WWIV writes 60 x minutes (seconds) on DOOR32.SYS line 9, and
//   "WWIV <version>" as its BBS id on line 4; that id is how its file is
//   told. On Linux it writes comm type 0 even when line 2 holds the
//   caller's socket (the door is then given --socket).
// Names are kept as written, in code page 437 bytes: an upper-cased name
// cannot be turned back into the caller's own spelling.
//
// Leniency: line endings CRLF, LF, or CR alone (a file with no LF at all);
// CRs before an LF are dropped, so CR CR LF is one line end; the file ends
// at a 0x1A (a DOS end-of-file byte); spaces and tabs around a value are
// dropped; lines a writer leaves off after the last one the door reads are
// not missed. A value the door needs (how to reach the caller, the time
// left, the emulation) that is missing or not what its line holds is an
// error naming the format, the line and the value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace crform::platform::door {

enum class DropFileFormat : std::uint8_t { door32Sys, doorSys, dorinfoDef, chainTxt };

// The format's name as it stands in messages: "DOOR32.SYS", "DOOR.SYS",
// "DORINFOn.DEF", "CHAIN.TXT".
std::string_view formatName(DropFileFormat format);

// Where the caller is: on standard input and output (a pty or pipes the BBS
// gives), or on an inherited socket.
enum class Connection : std::uint8_t { stdio, socket };

// What the caller's terminal is said to be; the door still asks it.
enum class Emulation : std::uint8_t { ascii, ansi, other };

struct DropFile {
  DropFileFormat format = DropFileFormat::door32Sys;
  Connection connection = Connection::stdio;
  // The descriptor of the caller's socket: set exactly when connection is
  // socket, and then not negative.
  std::optional<int> socketHandle;
  std::string realName;  // as written; DORINFOn.DEF has one name, put in both
  std::string alias;
  int minutesLeft = 0;  // never negative; rounded down where seconds are given
  Emulation emulation = Emulation::ansi;
  std::optional<int> node;        // DOOR32.SYS line 11, DOOR.SYS line 4
  std::optional<int> screenRows;  // DOOR.SYS line 21, CHAIN.TXT line 10
  std::string bbsId;              // DOOR32.SYS line 4; empty elsewhere

  friend bool operator==(const DropFile&, const DropFile&) = default;
};

// A value, or the one-line message that says why there is none.
template <typename T>
class Parsed {
 public:
  static Parsed success(T value) { return Parsed(std::in_place_index<0>, std::move(value)); }
  static Parsed failure(std::string message) {
    return Parsed(std::in_place_index<1>, std::move(message));
  }

  bool ok() const { return state_.index() == 0; }
  const T& value() const { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_); }

 private:
  template <std::size_t I, typename V>
  Parsed(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}
  std::variant<T, std::string> state_;
};

// No drop file is this long; a bigger file is refused before it is read.
inline constexpr std::size_t kMaxDropFileBytes = 64 * 1024;

// Reads the drop file's bytes; fileName (a path or a bare name) picks the
// format where its last component names one.
Parsed<DropFile> parseDropFile(std::string_view bytes, std::string_view fileName);

}  // namespace crform::platform::door
