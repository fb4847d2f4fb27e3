#pragma once
// The drop file the door is given, read from its path and parsed
// (drop_file.hpp). The file must be a regular file of at most
// kMaxDropFileBytes; it is opened so that a FIFO or a device put in its
// place can neither hold the door up nor become its controlling terminal.

#include <string>

#include "platform/door/drop_file.hpp"

namespace crform::platform::door {

// The drop file at path, or a one-line message: it cannot be opened, is no
// regular file, is larger than kMaxDropFileBytes, fails to read, or does not
// parse.
Parsed<DropFile> readDropFile(const std::string& path);

}  // namespace crform::platform::door
