#pragma once
// Forming a file name: a channel's name as typed (code page 437 bytes) turned
// into the full file name ("C:\DIR\NAME.EXT"), checked and shaped to 8.3, and
// the path the host is asked for. Pure: nothing here touches a file system.

#include <functional>
#include <optional>
#include <string_view>

#include "console/host_files.hpp"
#include "console/text.hpp"

namespace crform {

struct FormedName {
  ErrorNumber error = ErrorNumber::none;  // or the number the name fails with
  Text fullName;  // drive, ":", "\", directories each ending in "\", the name
  HostName host;  // the same name for the host, '/'-separated: bytes from
                  // 0x80 up as the UTF-8 of their code page 437 glyphs
};

// The current directory of a drive, "\" or "\DIR\", or nothing when it cannot
// be found out.
using CurrentDirectoryOf = std::function<std::optional<Text>(char drive)>;

inline constexpr std::size_t kMaxFullNameLength = 129;

FormedName formFileName(std::string_view name, char currentDrive,
                        const CurrentDirectoryOf& currentDirectory);

}  // namespace crform
