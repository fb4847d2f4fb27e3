#pragma once
// The controlling terminal for the length of a run.
//
// The session opens the controlling terminal (even when standard input and
// output are redirected), switches it to raw mode and gives it back as it was
// on every way out: the normal end, a stop request from outside, exit(), and
// a crash, where the emergency restore (see signals.hpp) writes the restore
// bytes (on a terminal that takes none, after dropping what is queued for
// it) and puts the saved settings back before the signal takes its course.
//
// A stop for job control (SIGTSTP, SIGTTIN, SIGTTOU from outside; Ctrl-Z
// typed here is a key) gives the terminal back the same way, restore bytes
// and settings, before the process stops. When it goes on in the foreground
// (also after an uncatchable SIGSTOP) the handler takes the terminal again,
// the session's settings and then its start sequence (see
// setResumeSequence), and the display redraws.
// A background process leaves the terminal alone (see signals.hpp).
//
// Raw mode: no echo, no line editing, no signal keys (Ctrl-C arrives as 3,
// Ctrl-Z as 26, Ctrl-\ as 28), no flow control (Ctrl-S and Ctrl-Q arrive as
// keys), 8-bit input, CR not turned into LF, a line BREAK marked (PARMRK) so
// that the key decoder can report it as Ctrl-Break. Output post-processing
// stays on (LF still goes out as CR LF), so a stray message on the terminal
// stays readable; the display addresses every cell itself anyway.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <termios.h>

#include "platform/signals/waits.hpp"

#include "platform/terminal/terminal_line.hpp"

namespace crform::platform {

class TerminalSession : public TerminalLine {
 public:
  // Opens the controlling terminal; when the process has none, a standard
  // stream that is a terminal; nullptr when there is no terminal at all.
  static std::unique_ptr<TerminalSession> openControlling();

  // Takes over an open terminal descriptor (closed at the end when owned).
  explicit TerminalSession(int fd, bool ownsFd = true);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  int fd() const { return fd_; }

  // Saves the current settings and switches to raw mode. False when the
  // settings cannot be read or set (the descriptor is no terminal).
  bool enterRawMode();
  // For a terminal that only shows the screen while the keys come from a
  // redirected standard input: echo off (typing must not draw over the
  // screen) and Ctrl-Z without effect, but Ctrl-C and Ctrl-\ keep sending
  // their signals, so that the user can still stop a program whose input
  // never ends; Ctrl-C ends it normally (see signals.hpp).
  bool enterDisplayMode();

  // The bytes written when the terminal is given back (attributes off, the
  // cursor shown in its own shape, whatever the start sequence switched on
  // switched off). The display keeps this up to date; it is also what the
  // crash and stop handlers write. At most 255 bytes are kept.
  void setRestoreSequence(std::string_view bytes) override;
  // The start sequence: the bytes the display sent at start to take the
  // terminal (the key mode switched on). The handler writes them again when
  // the program goes on after a stop for job control, once the settings are
  // taken again and before the display redraws. At most 255 bytes are kept.
  void setResumeSequence(std::string_view bytes) override;
  const std::string& resumeSequence() const { return resume_; }

  // Writes the restore bytes and puts the saved settings back, at once
  // (output still on its way is not waited for). After a stop request that
  // cut output off, what is still queued for the terminal is dropped first.
  // Safe to call more than once; later calls do nothing.
  void restore();

  // The settings found when raw mode was entered.
  const termios& savedSettings() const { return saved_; }
  // The erase character of those settings (what Backspace sends), 0x7F when
  // it was unset.
  std::uint8_t eraseByte() const override;

  // The terminal's current size in cells; zeros when it does not say.
  TerminalSize size() const override;

  // The terminal's descriptor; read() reads it as it is (raw mode's PARMRK
  // marks the breaks), discardInput() flushes its input queue.
  int inputFd() const override { return fd_; }
  Read read(std::string& into) override;
  void discardInput() override;

  // Writes every byte, waiting as long as the terminal takes nothing. Once
  // the terminal has gone away (hang-up, I/O error) output is dropped and
  // gone() says so. A stop request ends a stalled write; the rest of it is
  // dropped, and so is what the terminal has not taken yet when restore()
  // comes.
  void write(std::string_view bytes) override {
    (void)write(bytes, WriteLimits{kNoStallLimit, -1});
  }
  // The same within limits (a door's: the caller's time left besides the
  // idle limit; a terminal that outlasts them is given up as gone); how the
  // write ended.
  WriteResult write(std::string_view bytes, WriteLimits limits);
  bool gone() const override { return gone_; }

 private:
  bool changeSettings(const termios& wanted);

  int fd_;
  bool ownsFd_;
  bool changed_ = false;  // the settings are ours until restore()
  bool gone_ = false;
  bool stalled_ = false;  // a stop request cut a write off
  termios saved_{};
  std::string resume_;
};

}  // namespace crform::platform
