#pragma once
// What a test sees of a running process (or a thread of its own) through
// /proc, so that it waits for the event itself instead of a time: the
// system call a thread is blocked in, a poll that waits for room to write,
// a signal still pending, a descriptor the process holds. A child of the
// test (or the test itself) can always be looked at so.
//
// None of it needs GoogleTest.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <sys/types.h>

namespace crform::testing {

// A system call a thread is blocked in: its number (SYS_... of
// <sys/syscall.h>) and its arguments.
struct SystemCall {
  long number = -1;
  std::array<std::uint64_t, 6> arguments{};
};

// The system call the thread (0: the process's main thread) is in, as
// /proc/PID/task/TID/syscall says; nothing while it runs outside one, or
// when the file cannot be read (the process is gone).
std::optional<SystemCall> systemCallOf(pid_t pid, pid_t thread = 0);

// True while the thread waits in a poll (poll or ppoll) of its own.
bool waitsInPoll(pid_t pid, pid_t thread = 0);

// The timeout in milliseconds of the poll or ppoll the process's main
// thread is blocked in, -1 for none; nothing when it is in no such wait
// (running, in another system call, gone). A program that waits for an
// event and nothing else sits in one wait with no timeout (or a long one,
// up to its next limit); one that polls is seen running or in a short wait.
std::optional<std::int64_t> pollTimeoutOf(pid_t pid);

// The process is blocked in a wait for input that no timer ends within
// atLeastMs: one without a timeout, or with one of at least that.
bool waitsLongerThan(pid_t pid, std::int64_t atLeastMs);

// True while the thread waits for room to write: blocked in a write or a
// send, or in a poll that watches a descriptor for POLLOUT (the poll's
// descriptors read from the process's memory).
bool waitsForRoom(pid_t pid, pid_t thread = 0);

// True while sig is pending for the process (sent to it and not yet taken
// by a handler), from /proc/PID/status.
bool signalPending(pid_t pid, int sig);

// Each open descriptor of the process and what it leads to ("/dev/null",
// "socket:[1234]", a file's path), from /proc/PID/fd.
std::map<int, std::string> descriptorsOf(pid_t pid);

// "socket:[INODE]" for one of the test's sockets: what /proc shows for it.
std::string socketName(int fd);

// Looks at done() until it holds (true) or the deadline passes (false),
// every between looks.
bool pollUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::milliseconds every = std::chrono::milliseconds(1));

}  // namespace crform::testing
