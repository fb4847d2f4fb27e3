#pragma once
// The dialects of key sequences terminals send. Each table maps what follows
// CSI (Esc [) or SS3 (Esc O) to a key, with the modifiers the sequence
// implies; a modifier parameter and an Esc prefix add to them. The key
// decoder (terminal_keys.hpp) splits the bytes into sequences and asks here
// what each one is.

#include <optional>
#include <string_view>

#include "console/key.hpp"
#include "platform/terminal/terminal_parameters.hpp"
#include "platform/terminal/terminal_pc_keys.hpp"

namespace crform::platform::keymap {

// What a final byte follows: CSI (Esc [), SS3 (Esc O), the Linux
// console's CSI [, or icy_term's CSI O.
enum Introducer : unsigned {
  kCsi = 1,
  kSs3 = 2,
  kCsiOrSs3 = kCsi | kSs3,
  kLinuxCsi = 4,
  kIcyCsiO = 8,
};

struct FinalRow {
  char final;
  unsigned after;  // Introducer bits
  Fn fn;
  unsigned mods;
};

// The row of a final byte after the introducer; a BBS caller's rows first.
const FinalRow* findFinal(Introducer introducer, char final, bool bbsClient = false);

// A sequence known only whole (st's editing keys outside keypad-transmit
// mode, terminal_dialects.cpp).
struct WholeCsiRow {
  std::string_view params;
  char final;
  Fn fn;
  unsigned mods;
};

const WholeCsiRow* findWholeCsi(std::string_view params, char final);

// The key of CSI params final and of SS3 params final, with the modifiers
// of an Esc prefix; nothing for a sequence that is no key.
std::optional<Key> csiKey(const Parameters& p, char final, unsigned prefixMods, bool bbsClient);
std::optional<Key> ss3Key(const Parameters& p, char final, unsigned prefixMods, bool bbsClient);

}  // namespace crform::platform::keymap
