// Any bytes, under a name picked by the first byte (each format's own name,
// a path to one, or a name that says nothing): the reader never crashes; a
// file it accepts has everything the door needs, consistent; a file it
// refuses gets one short line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/door/drop_file.hpp"

namespace {

using crform::platform::door::Connection;
using crform::platform::door::DropFile;
using crform::platform::door::DropFileFormat;

constexpr std::string_view kNames[] = {
    "DOOR32.SYS", "door.sys", "DORINFO1.DEF", "chain.txt", "node3/DORINFOA.DEF", "dropfile", "",
};

void checkAccepted(const DropFile& file, std::string_view name) {
  if (file.minutesLeft < 0) std::abort();
  if ((file.connection == Connection::socket) != file.socketHandle.has_value()) std::abort();
  if (file.socketHandle && *file.socketHandle < 0) std::abort();
  // Only DOOR32.SYS says where the caller is.
  if (file.connection == Connection::socket && file.format != DropFileFormat::door32Sys) {
    std::abort();
  }
  if (file.node && *file.node < 0) std::abort();
  if (file.screenRows && (*file.screenRows < 1 || *file.screenRows > 255)) std::abort();
  // A name that names a format is read as that format.
  const auto named = [&](DropFileFormat f) { return file.format == f; };
  if (name == "DOOR32.SYS" && !named(DropFileFormat::door32Sys)) std::abort();
  if (name == "door.sys" && !named(DropFileFormat::doorSys)) std::abort();
  if (name.ends_with(".DEF") && !named(DropFileFormat::dorinfoDef)) std::abort();
  if (name == "chain.txt" && !named(DropFileFormat::chainTxt)) std::abort();
  for (const std::string_view text : {std::string_view(file.realName), std::string_view(file.alias),
                                      std::string_view(file.bbsId)}) {
    if (text.find('\n') != std::string_view::npos) std::abort();
    if (text.find('\x1a') != std::string_view::npos) std::abort();
  }
}

void checkRefused(const std::string& message) {
  if (message.empty() || message.size() > 200) std::abort();
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto parsed = crform::platform::door::parseDropFile(bytes, name);
  if (parsed.ok()) {
    checkAccepted(parsed.value(), name);
  } else {
    checkRefused(parsed.error());
  }
  return 0;
}
