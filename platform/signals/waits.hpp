#pragma once
// The platform layer's waits: writing every byte of a buffer (writeAll),
// waiting for input or a signal (waitReadable), and the clock they both
// count on (monotonicMs).
//
// Why they must be async-signal-safe: the signal handlers write through
// writeAll themselves (the terminal session's emergency restore and its
// job-control hooks give the terminal back from inside a handler, see
// signals.hpp), so writeAll may run inside a handler that interrupted
// another writeAll. It uses write(), send(), poll() and the monotonic clock
// only, allocates nothing and leaves errno as it found it. And both waits
// watch the pipes the handlers write to (signals::wakeFd, signals::stopFd),
// so that a signal ends or shortens them: a stop request ends a write that
// waits on a reader who takes nothing, and a resize or a continue wakes a
// wait for input.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crform::platform {

// How long writeAll waits, at most, for a full non-blocking descriptor to
// take more before it gives up on the rest.
inline constexpr int kWriteStallMs = 5000;
// A stall time without limit: only a stop request ends the wait.
inline constexpr int kNoStallLimit = -1;

// How writeAll ended.
struct WriteResult {
  bool complete = true;     // every byte went out
  std::size_t written = 0;  // bytes that went out, from the front
  int error = 0;            // errno of the failure; 0 when none was reported
};

// Writes every byte of bytes to fd: a short count is followed up and a write
// interrupted by a signal is retried. A non-blocking descriptor that is full
// (EAGAIN) is waited on for room up to stallMs each time it stalls (0: gives
// up at once; kNoStallLimit: no limit); signals other than a stop request do
// not end that wait. The write stops at the first failure: a write that
// fails (its errno in the result), one that takes nothing, a stall that
// outlasts stallMs (EAGAIN), or a stop request (EINTR): it ends the wait for
// room, and from then on a descriptor that has no room is given up at once,
// so that the end sequence never waits on a reader that is not there. A
// blocking write that the stop signal interrupts ends the same way; one
// that begins with room for part of the bytes only can still block after
// the request, so descriptors that must never hold up the end are opened
// non-blocking.
//
// Only write() (or send()), poll() and the monotonic clock, no allocation,
// and errno left as it was found: safe in a signal handler.
WriteResult writeAll(int fd, std::string_view bytes, int stallMs = kWriteStallMs);

// How long a write waits for room at most: stallMs each time the descriptor
// stalls, as above, and never past untilMs on monotonicMs()'s clock (-1: no
// such time; a stall without limit then waits until then).
struct WriteLimits {
  int stallMs = kWriteStallMs;
  std::int64_t untilMs = -1;
};

// How the bytes are handed over. send: a socket's send() with MSG_DONTWAIT
// and MSG_NOSIGNAL, so that a socket whose open file is shared (a BBS's
// caller) never blocks the write and never has its flags changed.
enum class WriteCall : std::uint8_t { write, send };

// The same write loop with a deadline besides the stall limit, by write()
// or send(): every write of the program goes through it, the terminal's,
// the door caller's and the handlers' (but for a crash on a caller's
// socket, whose restore is one non-blocking send()). Safe in a signal
// handler.
WriteResult writeAll(int fd, std::string_view bytes, WriteLimits limits,
                     WriteCall call = WriteCall::write);

// What waitReadable saw; more than one may hold, none when the time ran out.
struct Readiness {
  bool readable = false;   // fd has bytes: a read does not block
  bool hungUp = false;     // fd hung up, failed, or is no open descriptor
  bool signalled = false;  // a handled signal came; the wake pipe is empty again
};

// What waitReadable watches fd for.
enum class Watch {
  input,       // bytes and a hang-up
  hangUpOnly,  // a hang-up only: the bytes stay unread
};

// Waits at most timeoutMs (-1: no limit, 0: a look) until fd is readable or
// hangs up, or a handled signal arrives (the wake pipe, or a poll() that a
// signal interrupted). The signal's flags are left for the caller to read.
Readiness waitReadable(int fd, int timeoutMs, Watch watch = Watch::input);

// Milliseconds of CLOCK_MONOTONIC: the clock of every wait above. Safe in a
// signal handler.
std::int64_t monotonicMs();

}  // namespace crform::platform
