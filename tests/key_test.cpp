// Key names: every key has one name, read back as that key, and every
// extended key the poll reports has a name of its own.

#include "console/key.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace crform {
namespace {

std::vector<Key> everyKey() {
  std::vector<Key> keys{Key::ctrlBreak()};
  for (int c = 0; c <= 255; ++c) {
    keys.push_back(Key::character(static_cast<std::uint8_t>(c)));
    keys.push_back(Key::extended(static_cast<std::uint8_t>(c)));
  }
  return keys;
}

TEST(KeyNames, EveryKeyHasOneNameThatReadsBackAsIt) {
  std::map<std::string, Key> seen;
  for (const Key& key : everyKey()) {
    const std::string name = toString(key);
    const auto [it, fresh] = seen.emplace(name, key);
    EXPECT_TRUE(fresh) << name << " names two keys";
    EXPECT_EQ(keyNamed(name), key) << name;
  }
}

TEST(KeyNames, ReportedScanCodesHaveNamesOfTheirOwn) {
  for (int s = 0; s <= 255; ++s) {
    const auto scan = static_cast<std::uint8_t>(s);
    if (!isReportedScanCode(scan)) continue;
    EXPECT_NE(toString(Key::extended(scan)).rfind("Scan-", 0), 0u) << s;
  }
}

TEST(KeyNames, NamesBothWays) {
  using namespace scan;
  const std::pair<const char*, Key> names[] = {
      {"a", Key::character('a')},
      {"Ctrl-C", Key::character(3)},
      {"Enter", Key::character(13)},
      {"Space", Key::character(' ')},
      {"Char-200", Key::character(200)},
      {"Glyph-13", Key::glyph(13)},
      {"F1", Key::extended(f1)},
      {"Shift-F10", Key::extended(shiftF10)},
      {"Ctrl-Left", Key::extended(ctrlLeft)},
      {"Alt-X", Key::extended(altX)},
      {"Alt-\\", Key::extended(altBackslash)},
      {"Scan-200", Key::extended(200)},
      {"Ctrl-Break", Key::ctrlBreak()},
  };
  for (const auto& [name, key] : names) {
    EXPECT_EQ(toString(key), name);
    EXPECT_EQ(keyNamed(name), key) << name;
  }
}

TEST(KeyNames, OtherSpellingsAndNonNames) {
  const std::pair<const char*, std::optional<Key>> spellings[] = {
      // Ctrl-letter spellings of keys with names of their own.
      {"Ctrl-H", Key::character(8)},
      {"Ctrl-I", Key::character(9)},
      {"Ctrl-J", Key::character(10)},
      {"Ctrl-M", Key::character(13)},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"Ctrl-", std::nullopt},
      {"Ctrl-a", std::nullopt},
      {"enter", std::nullopt},
      {"F13", std::nullopt},
      {"Char-", std::nullopt},
      {"Char-256", std::nullopt},
      {"Char-1x", std::nullopt},
      {"Scan--1", std::nullopt},
  };
  for (const auto& [name, key] : spellings) EXPECT_EQ(keyNamed(name), key) << '"' << name << '"';
}

}  // namespace
}  // namespace crform
