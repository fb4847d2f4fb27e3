#include "console/field_scan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>

namespace crform {
namespace {

// The decimal conversion scales a significand of up to 18 digits (below 2^60)
// by a power of ten in a format with a 64-bit significand before rounding to
// double; the x86-64 long double is that format.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "long double must carry a 64-bit significand");

constexpr int kSignificantDigits = 18;

// The clamp keeps the exponent arithmetic from overflowing on absurdly long
// exponent digits.
constexpr long kExponentClamp = 100000;
// Beyond these scales the outcome does not depend on the digits: a nonzero
// significand (at least 1) times 10^39 is above the largest single, and one
// below 10^18 over 10^65 is under 10^-47, less than half the smallest
// single denormal (2^-150, about 7.0E-46), so it rounds to 0.
constexpr long kLargestScale = 38;
constexpr long kSmallestScale = -64;

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  void skipSpaces() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  // The next byte, or -1 at the end of the line.
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  bool take(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++i_;
    return true;
  }
  bool takeEither(char lower) { return take(lower) || take(static_cast<char>(lower - 'a' + 'A')); }
  void advance() { ++i_; }
  bool atEnd() const { return i_ >= s_.size(); }
  std::size_t offset() const { return i_; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

int digitValue(int c, int radix) {
  int d = 99;
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  return d < radix ? d : -1;
}

NumberField value(float v) {
  return {ScanOutcome::value, v};
}
NumberField refused() {
  return {ScanOutcome::refused, 0.0f};
}
NumberField error(ErrorNumber number) {
  return {ScanOutcome::error, 0.0f, number};
}

// Rounds to double, then to single; either step reaching infinity is an
// overflow. A negative zero (from -0 or a negative value below the smallest
// denormal) is delivered as 0.
NumberField toSingle(long double x) {
  const auto d = static_cast<double>(x);
  if (std::isinf(d)) return error(ErrorNumber::overflow);
  const auto f = static_cast<float>(d);
  if (std::isinf(f)) return error(ErrorNumber::overflow);
  return value(f == 0.0f ? 0.0f : f);
}

}  // namespace

// The powers of ten the decimal scan has always scaled by: 10^0 to 10^27
// are exact; above, each is the nearest long double to 10^n except 10^43,
// which is one unit in the last place above it, as glibc's powl on x86-64
// gives it (powl is not correctly rounded there, and the values must not
// change). Kept here, libm is not loaded for them.
long double powerOfTen(int n) {
  // clang-format off
  static constexpr long double kPowers[] = {
      1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
      1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
      1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L,
      1e30L, 1e31L, 1e32L, 1e33L, 1e34L, 1e35L, 1e36L, 1e37L, 1e38L, 1e39L,
      1e40L, 1e41L, 1e42L,
      0xe.596b7b0c643c71ap+139L,  // 10^43, one unit in the last place above 1e43L
      1e44L, 1e45L, 1e46L, 1e47L, 1e48L, 1e49L,
      1e50L, 1e51L, 1e52L, 1e53L, 1e54L, 1e55L, 1e56L, 1e57L, 1e58L, 1e59L,
      1e60L, 1e61L, 1e62L, 1e63L, 1e64L,
  };
  // clang-format on
  static_assert(std::size(kPowers) == kLargestPowerOfTen + 1);
  return kPowers[std::clamp(n, 0, kLargestPowerOfTen)];
}

namespace {

// The suffix right after a number: nothing, '!' or '#' (always accepted),
// '%' or '&' (accepted when `fits` says so). Returns false for a refused one.
bool takeSuffix(Reader& r, bool shortFits, bool longFits) {
  if (r.take('!') || r.take('#')) return true;
  if (r.take('%')) return shortFits;
  if (r.take('&')) return longFits;
  return true;
}

NumberField endOfLine(Reader& r, float v) {
  r.skipSpaces();
  return r.atEnd() ? value(v) : refused();
}

// After "&", "&H" or "&O": an optional sign, then the digits of the radix up
// to 32 bits. A digit that would need a 33rd bit ends the number, so it is
// left over and refuses the line.
NumberField scanRadix(Reader& r) {
  int radix = 8;
  if (r.takeEither('h')) {
    radix = 16;
  } else {
    (void)r.takeEither('o');
  }
  bool negative = false;
  if (r.take('-')) {
    negative = true;
  } else {
    (void)r.take('+');
  }
  std::uint64_t digits = 0;
  for (int d; (d = digitValue(r.peek(), radix)) >= 0; r.advance()) {
    const std::uint64_t next = digits * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    if (next > 0xFFFFFFFFu) break;
    digits = next;
  }
  auto bits = static_cast<std::uint32_t>(digits);
  if (negative) bits = 0u - bits;
  // A pattern whose upper half is zero is a 16-bit integer (&HFFFF is -1);
  // any other is a 32-bit one (&H10000 is 65536, &HFFFFFFFF is -1).
  const bool shortForm = (bits >> 16) == 0;
  const std::int32_t v =
      shortForm ? static_cast<std::int16_t>(bits & 0xFFFFu) : static_cast<std::int32_t>(bits);
  const NumberField single = toSingle(static_cast<long double>(v));
  // '%' after the 32-bit form is judged by the value, as after a decimal
  // integer; '&' always fits a 32-bit pattern.
  const bool shortFits = shortForm || (v >= -32768 && v <= 32767);
  if (!takeSuffix(r, shortFits, true)) return error(ErrorNumber::typeMismatch);
  return endOfLine(r, single.value);
}

// Digits with at most one decimal point, an optional exponent (E or D), with
// spaces anywhere between the characters ignored.
NumberField scanDecimal(Reader& r) {
  bool negative = false;
  if (r.take('-')) {
    negative = true;
  } else {
    (void)r.take('+');
  }

  std::uint64_t significand = 0;
  int significant = 0;  // digits in the significand, leading zeros skipped
  long scale = 0;       // decimal exponent of the significand's last digit
  bool anyDigit = false;
  bool point = false;
  for (;;) {
    r.skipSpaces();
    const int c = r.peek();
    if (c >= '0' && c <= '9') {
      r.advance();
      anyDigit = true;
      const int d = c - '0';
      if (significant == 0 && d == 0) {
        if (point) --scale;  // a zero between the point and the first digit
      } else if (significant < kSignificantDigits) {
        significand = significand * 10 + static_cast<unsigned>(d);
        ++significant;
        if (point) --scale;
      } else if (!point) {
        ++scale;  // an unused digit before the point still adds magnitude
      }
    } else if (c == '.' && !point) {
      r.advance();
      point = true;
    } else {
      break;  // a second point ends the number like any other byte
    }
  }

  bool exponent = false;
  if (r.takeEither('e') || r.takeEither('d')) {
    exponent = true;
    r.skipSpaces();
    bool exponentNegative = false;
    if (r.take('-')) {
      exponentNegative = true;
    } else {
      (void)r.take('+');
    }
    long e = 0;
    for (;;) {
      r.skipSpaces();
      const int c = r.peek();
      if (c < '0' || c > '9') break;
      r.advance();
      e = std::min(e * 10 + (c - '0'), kExponentClamp);
    }
    scale += exponentNegative ? -e : e;
  }
  r.skipSpaces();

  NumberField single = value(0.0f);
  if (significand != 0) {
    if (scale > kLargestScale) return error(ErrorNumber::overflow);
    if (scale >= kSmallestScale) {
      long double x = static_cast<long double>(significand);
      const int n = static_cast<int>(scale >= 0 ? scale : -scale);
      x = scale >= 0 ? x * powerOfTen(n) : x / powerOfTen(n);
      single = toSingle(negative ? -x : x);
      if (single.outcome == ScanOutcome::error) return single;
    }
  }

  // '%' and '&' need an integer written as one: digits only, no point, no
  // exponent, in the range of a 16-bit or 32-bit integer.
  bool shortFits = false;
  bool longFits = false;
  if (anyDigit && !point && !exponent && (scale == 0 || significand == 0)) {
    const auto magnitude = static_cast<std::int64_t>(significand);
    const std::int64_t integer = negative ? -magnitude : magnitude;
    shortFits = integer >= -32768 && integer <= 32767;
    longFits = integer >= INT32_MIN && integer <= INT32_MAX;
  }
  if (!takeSuffix(r, shortFits, longFits)) return error(ErrorNumber::typeMismatch);
  return endOfLine(r, single.value);
}

}  // namespace

TextField scanTextField(std::string_view line) {
  try {
    Reader r(line);
    r.skipSpaces();
    const std::size_t start = r.offset();
    if (r.take('"')) {
      const std::size_t close = line.find('"', start + 1);
      if (close == std::string_view::npos) {
        return {ScanOutcome::value, Text(line.substr(start + 1))};
      }
      Reader after(line.substr(close + 1));
      after.skipSpaces();
      if (!after.atEnd()) return {ScanOutcome::refused, {}};
      return {ScanOutcome::value, Text(line.substr(start + 1, close - start - 1))};
    }
    const std::size_t comma = line.find(',', start);
    if (comma != std::string_view::npos) return {ScanOutcome::refused, {}};
    std::string_view field = line.substr(start);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return {ScanOutcome::value, Text(field)};
  } catch (const std::bad_alloc&) {
    return {ScanOutcome::error, {}, ErrorNumber::outOfStringSpace};
  }
}

NumberField scanNumber(std::string_view line) {
  Reader r(line);
  r.skipSpaces();
  if (r.take('&')) return scanRadix(r);
  return scanDecimal(r);
}

}  // namespace crform
