#pragma once
// The applicant's answers: one plain record owned by the driver for the run.

#include <array>
#include <string_view>

#include "console/text.hpp"

namespace crform {

struct Application {
  Text menuChoice;
  Text phoneMask;
  Text handle;         // answer field 1; also the record file's name
  Text realName;       // 2
  Text voicePhone;     // 3
  Text dataPhone;      // 4
  Text streetAddress;  // 5
  Text city;           // 6
  Text stateProvince;  // 7
  Text zipCode;        // 8
  Text age;            // 9
  Text confirmAnswer;
  float wrongNumber = 0.0f;
  Text paysLongDistance;  // 10
  Text yearsCalling;      // 11
  Text references;        // 12
  Text runsBoard;         // 13
  Text boardName;         // 14
  Text boardNumber;       // 15
  Text nodeCount;         // 16
  std::array<Text, 14> recordLabels;
};

inline constexpr std::string_view kPhoneMask = "(   )   -    ";

// The six code page 437 characters every personal question starts with:
// bullet, single rule, double rule, "][", space. A macro, so that it joins
// the question's own literal.
#define CRFORM_QUESTION "\xF9\xC4\xCD][ "

}  // namespace crform
