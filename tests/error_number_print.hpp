#pragma once
// Error numbers in test messages as their number and text.

#include <ostream>

#include "console/error_numbers.hpp"

namespace crform {

inline void PrintTo(ErrorNumber number, std::ostream* os) {
  *os << static_cast<int>(number) << " (" << messageText(number) << ")";
}

}  // namespace crform
