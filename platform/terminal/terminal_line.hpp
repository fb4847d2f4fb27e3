#pragma once
// The line a terminal is reached over: what the display, the key source and
// the start query need of it. The local terminal's session is one
// (terminal_session.hpp); a BBS caller's connection is another
// (platform/door/door_line.hpp).

#include <cstdint>
#include <string>
#include <string_view>

namespace crform::platform {

struct TerminalSize {
  int rows = 0;
  int columns = 0;

  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

class TerminalLine {
 public:
  virtual ~TerminalLine() = default;

  // Writes every byte, waiting as long as the far side takes nothing; a
  // stop request ends that wait and the rest is dropped. Once the line has
  // gone, output is dropped.
  virtual void write(std::string_view bytes) = 0;
  // The far side went away (hang-up, closed, an I/O error).
  virtual bool gone() const = 0;

  // The descriptor to wait on for input.
  virtual int inputFd() const = 0;

  enum class Read : std::uint8_t {
    bytes,    // some bytes were appended
    nothing,  // nothing for now (a signal, no data yet, only line control)
    ended,    // the input has ended for good
  };
  // Reads what has arrived (once inputFd() is readable) and appends it to
  // into in the form the key decoder reads from a raw terminal: a data byte
  // 0xFF as 0xFF 0xFF, a break as 0xFF 0x00 0x00.
  virtual Read read(std::string& into) = 0;
  // Drops whatever input has arrived and was not read.
  virtual void discardInput() = 0;

  // The screen's size in cells; zeros when the line does not say.
  virtual TerminalSize size() const = 0;
  // What the caller's Backspace sends.
  virtual std::uint8_t eraseByte() const = 0;

  // The bytes written when the terminal is given back, on every way out;
  // the display keeps them up to date.
  virtual void setRestoreSequence(std::string_view bytes) = 0;
  // The bytes that take the terminal, sent again when the program goes on
  // after a stop for job control.
  virtual void setResumeSequence(std::string_view bytes) = 0;

  // The display's start bytes go out in one write with its first frame
  // instead of on their own: on a network connection a short write of its
  // own is a packet of its own, and with Nagle's algorithm the frame then
  // waits for the far side's acknowledgement of it.
  virtual bool joinsStartToFirstFrame() const { return false; }
};

}  // namespace crform::platform
