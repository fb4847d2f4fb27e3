#pragma once
// The key decoder's tests write bytes and keys in a short notation: bytes()
// reads escapes as text, ch() and ex() make keys, show() prints a list of
// keys with their codes, drain() takes every key the decoder has (and checks
// that it then has none).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key.hpp"
#include "platform/terminal/terminal_keys.hpp"

namespace crform::platform::testing_keys {

using namespace crform::scan;

// Bytes written as text: \e is Esc, \0 is NUL, \xHH is any byte, \\ is a
// backslash; everything else stands for itself.
inline std::string bytes(std::string_view notation) {
  std::string out;
  for (std::size_t i = 0; i < notation.size(); ++i) {
    if (notation[i] != '\\' || i + 1 == notation.size()) {
      out += notation[i];
      continue;
    }
    const char c = notation[++i];
    if (c == 'e') {
      out += '\x1b';
    } else if (c == '0') {
      out += '\0';
    } else if (c == 'x') {
      out += static_cast<char>(std::stoi(std::string(notation.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

inline Key ch(int c) {
  return Key::character(static_cast<std::uint8_t>(c));
}
inline Key ex(std::uint8_t s) {
  return Key::extended(s);
}
inline const Key brk = Key::ctrlBreak();

inline std::string show(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) {
    if (!out.empty()) out += ", ";
    out += toString(k);
    if (k.isCharacter()) out += " [" + std::to_string(k.code) + "]";
    if (k.isExtended()) out += " [0;" + std::to_string(k.code) + "]";
  }
  return "{" + out + "}";
}

inline std::vector<Key> drain(TerminalKeyDecoder& d) {
  std::vector<Key> keys;
  while (d.hasKey()) keys.push_back(*d.next());
  EXPECT_FALSE(d.next().has_value());
  return keys;
}

// One step of a decoder fed with time as data: bytes read at `at` (or, with
// no input, only the clock's tick), the keys it then has and its deadline.
struct Step {
  std::int64_t at;
  std::optional<const char*> input;  // nothing: tick only
  std::vector<Key> keys;
  std::optional<std::int64_t> deadline;
};

inline void expectSteps(TerminalKeyDecoder& d, const std::vector<Step>& steps) {
  int n = 0;
  for (const Step& step : steps) {
    if (step.input) {
      d.feed(bytes(*step.input), step.at);
    } else {
      d.tick(step.at);
    }
    EXPECT_EQ(show(drain(d)), show(step.keys)) << "step " << n << " at " << step.at;
    EXPECT_EQ(d.deadline(), step.deadline) << "step " << n << " at " << step.at;
    ++n;
  }
}

}  // namespace crform::platform::testing_keys
