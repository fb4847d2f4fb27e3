#pragma once
// Room for the descriptors a run opens, looked at before it starts.
//
// Under a low open file limit (ulimit -n) a run that starts anyway fails
// somewhere later: without its signal pipes it cannot be stopped cleanly,
// without the terminal it reads cooked lines from a screen it never draws,
// and without room for the record file the whole form is typed in for
// "Too many files" or "Path/File access error" at the review. So each run
// counts what it will hold open at its busiest and refuses to start, with
// one line on standard error, when that many descriptors cannot be opened.
//
// What a run holds at once, beyond its standard streams (and the door's
// socket, which it inherits open):
//   the signal handlers' two pipes                          4
//   the local terminal (/dev/tty)                            1
//   a redirected standard output that is a pipe, opened once
//     more non-blocking (local run)                          1
//   the door's line on standard I/O: a terminal on standard
//     input and a pipe or terminal on standard output, each
//     opened once more for a non-blocking mode (counted for a
//     door on a socket too: which line it is, the drop file
//     says, and that is read after the count)                2
//   the door's log, where --log names one                    1
//   the start directory, held for the whole run              1
//   the record file and the check of its name                2
// The terminfo entry, the drop file and /dev/null are each opened and closed
// while fewer are held. The sound device is not needed: it has a share of
// its own (kSoundDescriptors), and a run without that room keeps the tune's
// time in silence, so the device never takes what the record needs.

#include <string>

namespace crform::run {

inline constexpr int kSignalPipeDescriptors = 4;
inline constexpr int kRecordDescriptors = 2;  // the file and its name's check

// The local run's need; stdoutIsPipe adds the second open of standard
// output.
int localRunDescriptors(bool stdoutIsPipe);
// The door's need; withLog adds the log it keeps open.
int doorRunDescriptors(bool withLog);

// The sound's share: libasound itself, its configuration files (two open at
// once as one includes another) and the device's own descriptors (two for
// a file plugin, up to four for a card through dmix: the PCM, its control,
// a timer and the mixing server's socket).
inline constexpr int kSoundDescriptors = 8;

// How many more descriptors the process can open now, counted up to upTo (at
// most kMaxCounted): each is taken, as a duplicate of a standard descriptor,
// and given back. So the limit, the descriptors already open and holes
// below the limit all count as they really are.
inline constexpr int kMaxCounted = 64;
int freeDescriptors(int upTo);

// The descriptors free now against what a run needs.
struct DescriptorRoom {
  int free = 0;
  int needed = 0;
  bool enough() const { return free >= needed; }
  // The line a refused start gives (without the program's name): "too few
  // file descriptors: F free of the N a run needs (ulimit -n is L)".
  std::string refusal() const;
};

// freeDescriptors counted up to needed, against needed.
DescriptorRoom descriptorRoom(int needed);

}  // namespace crform::run
