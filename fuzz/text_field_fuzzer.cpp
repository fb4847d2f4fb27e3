// Any line at a text prompt: the scan never crashes, never makes a longer
// text than the line, and an accepted unquoted answer has no comma and no
// space at either end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/field_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 255) return 0;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const crform::TextField field = crform::scanTextField(line);
  if (field.outcome != crform::ScanOutcome::value) return 0;
  const crform::Text& v = field.value;
  if (v.size() > line.size()) std::abort();
  const std::size_t first = line.find_first_not_of(' ');
  const bool quoted = first != std::string_view::npos && line[first] == '"';
  if (!quoted) {
    if (v.find(',') != crform::Text::npos) std::abort();
    if (!v.empty() && (v.front() == ' ' || v.back() == ' ')) std::abort();
  } else if (v.find('"') != crform::Text::npos) {
    std::abort();
  }
  return 0;
}
