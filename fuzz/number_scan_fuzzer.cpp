// Any line at the number prompt: the scan never crashes, and a delivered
// value is a finite single-precision number, never a negative zero.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/field_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 255) return 0;  // the line editor delivers at most 255 bytes
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const crform::NumberField field = crform::scanNumber(line);
  switch (field.outcome) {
    case crform::ScanOutcome::value:
      if (!std::isfinite(field.value)) std::abort();
      if (field.value == 0.0f && std::signbit(field.value)) std::abort();
      break;
    case crform::ScanOutcome::error:
      if (field.errorNumber != crform::ErrorNumber::overflow &&
          field.errorNumber != crform::ErrorNumber::typeMismatch)
        std::abort();
      break;
    case crform::ScanOutcome::refused: break;
  }
  return 0;
}
