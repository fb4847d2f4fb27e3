// The two field scans as pure functions: every line in a table with the
// outcome it must give, numbers compared bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/field_scan.hpp"
#include "tests/error_number_print.hpp"

namespace crform {
namespace {

const char* outcomeName(ScanOutcome o) {
  switch (o) {
    case ScanOutcome::value: return "value";
    case ScanOutcome::refused: return "refused";
    case ScanOutcome::error: return "error";
  }
  return "?";
}

}  // namespace

void PrintTo(ScanOutcome o, std::ostream* os) {
  *os << outcomeName(o);
}

namespace {

struct NumberCase {
  const char* line;
  ScanOutcome outcome;
  std::uint32_t bits;  // the single-precision pattern, for a value
  int error;           // for an error
};

constexpr auto V = ScanOutcome::value;
constexpr auto R = ScanOutcome::refused;
constexpr auto E = ScanOutcome::error;

constexpr std::uint32_t kThree = 0x40400000;

const NumberCase kNumbers[] = {
    // Plain numbers and the empty field.
    {"", V, 0, 0},
    {"     ", V, 0, 0},
    {"3", V, kThree, 0},
    {"  3  ", V, kThree, 0},
    {"+3.0", V, kThree, 0},
    {"3!", V, kThree, 0},
    {"3#", V, kThree, 0},
    {"3%", V, kThree, 0},
    {"3&", V, kThree, 0},
    {"3 %", V, kThree, 0},  // spaces before a decimal's suffix are skipped
    {"&H3", V, kThree, 0},
    {"-0", V, 0x00000000, 0},  // not the negative zero 0x80000000
    {"-1E-50", V, 0x00000000, 0},
    {"0.1", V, 0x3DCCCCCD, 0},
    {".5", V, 0x3F000000, 0},
    {"5.", V, 0x40A00000, 0},
    {"0.01", V, 0x3C23D70A, 0},
    {"1D2", V, 0x42C80000, 0},
    {"1d-2", V, 0x3C23D70A, 0},
    {"1E+2", V, 0x42C80000, 0},

    // Spaces inside a decimal number are ignored.
    {"1 000", V, 0x447A0000, 0},
    {"- 5", V, 0xC0A00000, 0},
    {"1 2", V, 0x41400000, 0},
    {"1 E 2", V, 0x42C80000, 0},

    // No digit gives 0; an exponent without digits is no exponent.
    {"1E", V, 0x3F800000, 0},
    {"1E-", V, 0x3F800000, 0},
    {"E5", V, 0, 0},
    {"-", V, 0, 0},
    {".", V, 0, 0},
    {"0E999", V, 0, 0},  // a zero significand, whatever the exponent
    {"0.000E-999", V, 0, 0},

    // Hexadecimal and octal: the 16-bit form when the upper half is zero.
    {"&HFFFF", V, 0xBF800000, 0},      // -1
    {"&H8000", V, 0xC7000000, 0},      // -32768
    {"&H7FFF", V, 0x46FFFE00, 0},      // 32767
    {"&H10000", V, 0x47800000, 0},     // 65536
    {"&HFFFFFFFF", V, 0xBF800000, 0},  // -1
    {"&H7FFFFFFF", V, 0x4F000000, 0},  // 2147483647, rounded to 2^31
    {"&hff", V, 0x437F0000, 0},        // 255
    {"&H-1", V, 0xBF800000, 0},
    {"&H-8000", V, 0xC7000000, 0},
    {"&H+10", V, 0x41800000, 0},
    {"&H000000001", V, 0x3F800000, 0},  // leading zeros take no bits
    {"&O17", V, 0x41700000, 0},
    {"&o17", V, 0x41700000, 0},
    {"&17", V, 0x41700000, 0},
    {"&37777777777", V, 0xBF800000, 0},
    {"&", V, 0, 0},
    {"&H", V, 0, 0},
    {"&O", V, 0, 0},
    {"  &H10  ", V, 0x41800000, 0},

    // Suffixes after hexadecimal and octal numbers.
    {"&HFFFF%", V, 0xBF800000, 0},
    {"&HFFFF&", V, 0xBF800000, 0},
    {"&H10000&", V, 0x47800000, 0},
    {"&HFFFFFFFF%", V, 0xBF800000, 0},  // 32-bit form, but -1 fits 16 bits
    {"&H10000%", E, 0, 13},
    {"&H10!", V, 0x41800000, 0},

    // At most 18 significant digits; later ones before the point count.
    {"123456789012345678901234", V, 0x65D124D9, 0},
    {"000000000000000000000000001", V, 0x3F800000, 0},
    {"1.234567890123456789999", V, 0x3F9E0652, 0},
    {"0.000000000000000000001234", V, 0x1CBA7A10, 0},

    // Single-precision boundaries.
    {"3.4028235E+38", V, 0x7F7FFFFF, 0},   // the largest finite value
    {"3.40282356E+38", V, 0x7F7FFFFF, 0},  // just below the rounding threshold
    {"3.40282357E+38", E, 0, 6},           // just above it: overflow
    {"-3.40282357E+38", E, 0, 6},
    {"1.17549435E-38", V, 0x00800000, 0},  // the smallest normal value
    {"1E-39", V, 0x000AE398, 0},           // a denormal
    {"1.4E-45", V, 0x00000001, 0},         // the smallest denormal
    {"7.1E-46", V, 0x00000001, 0},         // rounds up to it
    {"7E-46", V, 0x00000000, 0},           // below half of it: 0
    {"-7E-46", V, 0x00000000, 0},
    {"1E-400", V, 0x00000000, 0},  // below even double precision

    // Overflow.
    {"1E39", E, 0, 6},
    {"1E308", E, 0, 6},  // fits double precision, not single
    {"1E400", E, 0, 6},  // not even double precision
    {"1E99999999999999", E, 0, 6},
    {"1E39%", E, 0, 6},   // the conversion fails before the suffix is judged
    {"1E39,2", E, 0, 6},  // and before what follows

    // "%" and "&" after decimal numbers.
    {"32767%", V, 0x46FFFE00, 0},
    {"-32768%", V, 0xC7000000, 0},
    {"32768%", E, 0, 13},
    {"-32769%", E, 0, 13},
    {"2147483647&", V, 0x4F000000, 0},
    {"-2147483648&", V, 0xCF000000, 0},
    {"2147483648&", E, 0, 13},
    {"1234567890123456789012&", E, 0, 13},
    {"1.5%", E, 0, 13},
    {"1.%", E, 0, 13},
    {"1E2%", E, 0, 13},
    {"1E2&", E, 0, 13},
    {"%", E, 0, 13},
    {"-&", E, 0, 13},
    {"-&H1", E, 0, 13},  // "-" with the suffix "&": no digit

    // Anything but spaces after the number refuses the line.
    {"12abc", R, 0, 0},
    {"1,2", R, 0, 0},
    {"1+5", R, 0, 0},
    {"abc", R, 0, 0},
    {"1.2.3", R, 0, 0},  // a second point ends the number
    {"3%%", R, 0, 0},
    {"3 4!x", R, 0, 0},
    {"&H10 %", R, 0, 0},  // a space ends a hexadecimal number and its suffix
    {"&H1 0", R, 0, 0},
    {"&8", R, 0, 0},
    {"&H123456789", R, 0, 0},  // the ninth digit would need a 33rd bit
    {"--5", R, 0, 0},
};

std::string describe(const NumberField& f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s bits=0x%08X error=%d", outcomeName(f.outcome),
                std::bit_cast<std::uint32_t>(f.value), static_cast<int>(f.errorNumber));
  return buf;
}

TEST(ScanNumber, EveryCaseOfTheTable) {
  for (const NumberCase& c : kNumbers) {
    const NumberField got = scanNumber(c.line);
    const NumberField want{c.outcome, std::bit_cast<float>(c.bits), ErrorNumber{c.error}};
    if (c.outcome == ScanOutcome::value) {
      EXPECT_EQ(describe(got), describe(want)) << "line \"" << c.line << '"';
    } else {
      EXPECT_EQ(got.outcome, c.outcome) << "line \"" << c.line << "\": " << describe(got);
      EXPECT_EQ(got.errorNumber, ErrorNumber{c.error}) << "line \"" << c.line << '"';
    }
  }
}

// Random decimals of up to 18 digits across the whole single-precision
// range: the extended-precision scaling must land on the same value as a
// correctly rounded conversion to double followed by rounding to single.
TEST(ScanNumber, AgreesWithCorrectlyRoundedConversion) {
  std::mt19937_64 random(20261223);
  for (int i = 0; i < 100000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 18);
    std::string line = random() % 2 ? "-" : "";
    std::string number;
    for (int d = 0; d < digits; ++d) number += static_cast<char>('0' + random() % 10);
    number.insert(random() % (number.size() + 1), 1, '.');
    number += 'E';
    number += std::to_string(static_cast<int>(random() % 100) - 62);
    line += number;
    const float reference = static_cast<float>(std::strtod(line.c_str(), nullptr));
    const NumberField got = scanNumber(line);
    if (std::isinf(reference)) {
      EXPECT_EQ(got.errorNumber, ErrorNumber::overflow) << line;
      continue;
    }
    const NumberField want{ScanOutcome::value, reference == 0.0f ? 0.0f : reference};
    ASSERT_EQ(describe(got), describe(want)) << "line \"" << line << '"';
  }
}

// The scan's powers of ten are bit for bit those of std::pow, which the scan
// used to call (and which loaded libm for it): every one of them.
TEST(PowerOfTen, EveryPowerIsTheOneOfStdPow) {
  for (int n = 0; n <= kLargestPowerOfTen; ++n) {
    const long double want = std::pow(10.0L, static_cast<long double>(n));
    const long double got = powerOfTen(n);
    // The 80-bit value: the significand and the sign with the exponent.
    EXPECT_EQ(std::memcmp(&got, &want, 10), 0) << "10^" << n;
  }
}

// The scan as it was, with std::pow over the whole range of scales it took
// (up to 10^5000 either way): what every line "<digits>E<exponent>" gave.
NumberField scannedWithStdPow(std::uint64_t significand, bool negative, long scale) {
  if (significand == 0 || scale < -5000) return {ScanOutcome::value, 0.0f};
  if (scale > 5000) return {ScanOutcome::error, 0.0f, ErrorNumber::overflow};
  long double x = static_cast<long double>(significand);
  const long double p = std::pow(10.0L, static_cast<long double>(scale >= 0 ? scale : -scale));
  x = scale >= 0 ? x * p : x / p;
  const auto d = static_cast<double>(negative ? -x : x);
  const auto f = static_cast<float>(d);
  if (std::isinf(d) || std::isinf(f)) return {ScanOutcome::error, 0.0f, ErrorNumber::overflow};
  return {ScanOutcome::value, f == 0.0f ? 0.0f : f};
}

// Every exponent from -5100 to 5100 with significands at the edges (the
// largest single, the smallest denormal and half of it, 18 nines) and random
// ones of 1 to 18 digits, both signs: the same outcome, bit for bit, as the
// scan that called std::pow for every scale.
TEST(ScanNumber, EveryExponentGivesWhatStdPowGave) {
  std::vector<std::uint64_t> significands = {1,
                                             7,
                                             9,
                                             10,
                                             14,
                                             34028235,
                                             340282356779733661,
                                             117549435,
                                             140129846432481707,
                                             70064923216240853,
                                             70064923216240854,
                                             999999999999999999,
                                             123456789012345678};
  std::mt19937_64 random(20261226);
  for (int i = 0; i < 24; ++i) {
    const int digits = 1 + static_cast<int>(random() % 18);
    std::uint64_t s = 1 + random() % 9;
    for (int d = 1; d < digits; ++d) s = s * 10 + random() % 10;
    significands.push_back(s);
  }
  for (const std::uint64_t significand : significands) {
    for (const bool negative : {false, true}) {
      for (long exponent = -5100; exponent <= 5100; ++exponent) {
        const std::string line = std::string(negative ? "-" : "") + std::to_string(significand) +
                                 "E" + std::to_string(exponent);
        const NumberField want = scannedWithStdPow(significand, negative, exponent);
        const NumberField got = scanNumber(line);
        ASSERT_EQ(describe(got), describe(want)) << "line \"" << line << '"';
      }
    }
  }
}

// Lines with bytes outside ASCII never crash or slip through as numbers.
TEST(ScanNumber, HighBytesAreRefused) {
  EXPECT_EQ(scanNumber("\xFF").outcome, ScanOutcome::refused);
  EXPECT_EQ(scanNumber("1\xE0").outcome, ScanOutcome::refused);
  EXPECT_EQ(scanNumber("&H\xFF").outcome, ScanOutcome::refused);
}

struct TextCase {
  const char* line;
  ScanOutcome outcome;
  const char* value;
};

const TextCase kTexts[] = {
    {"", V, ""},
    {"    ", V, ""},
    {"John", V, "John"},
    {"  John Smith  ", V, "John Smith"},  // outer spaces go, inner ones stay
    {"MiXeD cAsE", V, "MiXeD cAsE"},
    {"Smith, John", R, ""},
    {"a,b,c", R, ""},
    {",", R, ""},
    {"\"Smith, John\"", V, "Smith, John"},
    {"  \"Smith, John\"   ", V, "Smith, John"},
    {"\"  padded  \"", V, "  padded  "},  // quoted spaces are kept
    {"\"no closing quote, at all  ", V, "no closing quote, at all  "},
    {"\"", V, ""},
    {"\"\"", V, ""},
    {"\"closed\" more", R, ""},
    {"\"closed\",", R, ""},
    {"say \"hi\" there", V, "say \"hi\" there"},  // quotes inside stay
    {"12\" screen", V, "12\" screen"},
    {"tab\tstays", V, "tab\tstays"},
    {"\x01\xFF", V, "\x01\xFF"},
};

TEST(ScanTextField, EveryCaseOfTheTable) {
  for (const TextCase& c : kTexts) {
    const TextField got = scanTextField(c.line);
    EXPECT_EQ(got.outcome, c.outcome) << "line \"" << c.line << '"';
    if (c.outcome == ScanOutcome::value) {
      EXPECT_EQ(got.value, c.value) << "line \"" << c.line << '"';
    }
    EXPECT_EQ(got.errorNumber, ErrorNumber::none);
  }
}

TEST(ScanTextField, KeepsAllOf255Bytes) {
  const std::string line(255, 'x');
  EXPECT_EQ(scanTextField(line).value, line);
}

}  // namespace
}  // namespace crform
