#pragma once
// Turning an entered line into one field: a text (quotes, commas, trailing
// spaces) or a single-precision number (&H/&O/& prefixes, decimal digits with
// an exponent, type suffixes). Pure functions; line input shows the outcome.

#include <string_view>

#include "console/error_numbers.hpp"
#include "console/text.hpp"

namespace crform {

enum class ScanOutcome : unsigned char {
  value,    // exactly one field, then the end of the line
  refused,  // something other than the end of the line follows the field
  error,    // the field itself failed: errorNumber says why
};

struct TextField {
  ScanOutcome outcome = ScanOutcome::value;
  Text value;
  ErrorNumber errorNumber = ErrorNumber::none;  // outOfStringSpace
};

struct NumberField {
  ScanOutcome outcome = ScanOutcome::value;
  float value = 0.0f;
  ErrorNumber errorNumber = ErrorNumber::none;  // overflow or typeMismatch
};

// Leading spaces skipped; a field in double quotes is taken as it stands (up
// to the closing quote or the end of the line), an unquoted one runs to the
// first comma, which refuses the line, and loses its trailing spaces.
TextField scanTextField(std::string_view line);

// One number and nothing after it but spaces. The value is always the
// single-precision one; a suffix only decides whether the number is accepted.
NumberField scanNumber(std::string_view line);

// 10^n in extended precision, for 0 <= n <= kLargestPowerOfTen: the factor
// and divisor of the decimal scan (kept visible for its tests).
inline constexpr int kLargestPowerOfTen = 64;
long double powerOfTen(int n);

}  // namespace crform
