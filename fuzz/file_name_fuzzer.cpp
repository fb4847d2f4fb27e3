// Any name, from any current directory of drive C: an accepted name stays
// inside the starting directory tree: its host path is relative, has no "."
// or ".." component and no empty one, and its full name is a C: name of at
// most 129 characters. (An absolute name on another drive forms too; the
// host refuses any drive but C.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/file_name.hpp"

namespace {

// A name ending in a separator (or naming the root) names a directory; its
// host path then ends in "." (the host refuses to open it as a file).
void checkHostPath(const std::string& path) {
  if (path.empty() || path.front() == '/') std::abort();
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash - start);
    const bool last = slash == std::string::npos;
    if (part.empty() || part == ".." || (part == "." && !last)) std::abort();
    if (last) break;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 300) return 0;
  // The first byte picks the current directory: the root or one below it.
  const bool inSubdirectory = (data[0] & 1) != 0;
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
  const crform::CurrentDirectoryOf current = [&](char drive) -> std::optional<crform::Text> {
    if (drive != 'C') return std::nullopt;
    return inSubdirectory ? crform::Text("\\SUB\\") : crform::Text("\\");
  };
  const crform::FormedName formed = crform::formFileName(name, 'C', current);
  if (formed.error != crform::ErrorNumber::none) return 0;
  // An absolute name on another drive forms, and the host refuses its drive.
  if (formed.host.drive != 'C') return 0;
  if (formed.fullName.rfind("C:\\", 0) != 0) std::abort();
  if (formed.fullName.size() > crform::kMaxFullNameLength) std::abort();
  checkHostPath(formed.host.path);
  return 0;
}
