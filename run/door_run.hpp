#pragma once
// The program as a BBS door: `crform --door DROPFILE ...` (command_line.hpp).
//
// Before the start, what the BBS gave is checked, and a fault is refused
// with one line "crform: <message>" on standard error and exit status
// kUsageExitStatus (2), nothing sent to the caller: too few descriptors
// for what the run holds at once (descriptor_room.hpp), a drop file that cannot
// be opened, is no regular file, is larger than kMaxDropFileBytes or does
// not read (platform/door/drop_file_read.hpp), --telnet without a socket, a
// handle that is not an open socket, or is a listening or datagram socket
// instead of the caller's connection.
//
// The caller's line (platform/door/door_line.hpp): the socket of --socket N,
// else the drop file's socket handle, else standard input and output. From
// the start on, standard error points at /dev/null: on a door run on
// standard I/O it may be the caller's screen.
//
// Then the console runs on the caller's line as on a local terminal: the
// ANSI-BBS profile (TerminalProfile::forAnsiBbs), its display and key
// source, the same host files (the directory the door starts in), the sound
// clock; no sound device is opened. The caller's time left and the idle
// limit also bound how long a write waits for a caller who stopped
// reading. The exit status is the local mode's: 0 for the run itself.
//
// The door's last screen (the farewell, the idle end, the time up, a
// refused terminal) waits for the caller's key before the door ends
// (platform/door/door_last_screen.hpp), since the BBS draws its own screen
// at once. With --log every event of the run is appended to the log
// (platform/door/door_log.hpp), opened before the drop file is read: a log
// that cannot be opened is refused like a bad drop file.

#include "run/command_line.hpp"
#include "run/console_run.hpp"

namespace crform::run {

// Runs the door, application on the console built for the caller; answers
// the process's exit status.
int runDoor(const DoorOptions& options, const ConsoleApplication& application);

}  // namespace crform::run
