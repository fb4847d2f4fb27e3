#pragma once
// Frames the renderer tests draw: the application's own title and menu, and
// every byte in every colour.

#include <cstddef>
#include <cstdint>

#include "app/screens.hpp"
#include "console/display.hpp"
#include "tests/console_fixture.hpp"

namespace crform::testing {

// The title and the menu drawn by the application's own code.
struct ApplicationScreens {
  Frame title, menu;
};

inline ApplicationScreens applicationScreens() {
  TestConsole t;
  t.keys.type("x");
  t.screen().clear();
  showTitleScreen(*t.console);
  ApplicationScreens s;
  s.title = Frame::of(t.screen());
  showMainMenu(*t.console);
  s.menu = Frame::of(t.screen());
  return s;
}

// Every byte in every colour, blinking or not; with `backgrounds`, the
// cells take the eight backgrounds in turn too.
inline Frame allGlyphsAllColours(bool backgrounds = false) {
  Frame f;
  for (int i = 0; i < 25 * 80; ++i) {
    Cell& c = f.cells[static_cast<std::size_t>(i)];
    c.character = static_cast<std::uint8_t>(i % 256);
    const int colour = (i / 7) % 32;
    c.foreground = static_cast<std::uint8_t>(colour & 15);
    if (backgrounds) c.background = static_cast<std::uint8_t>((i / 3) % 8);
    c.blink = colour >= 16;
  }
  return f;
}

}  // namespace crform::testing
