#include "tests/console_fixture.hpp"

#include "console/cp437.hpp"

namespace crform::testing {

std::string TestConsole::row(int r) const {
  std::string bytes = console->screen.rowText(r);
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
  return cp437::toUtf8(bytes);
}

std::string TestConsole::colours(int r) const {
  std::string out;
  for (int c = 1; c <= TextScreen::columns; ++c) {
    const Cell& cell = console->screen.cell(r, c);
    out += "0123456789abcdefghijklmnopqrstuv"[(cell.foreground & 15) + (cell.blink ? 16 : 0)];
  }
  return out;
}

}  // namespace crform::testing
