// The bytes of a whole application on the line: the test applicant's run
// (title key to farewell, every key typed ahead) on the console over the
// tests' fakes, every frame
// the console presents rendered twice, for a local xterm-256color with UTF-8
// glyphs and for a BBS caller's ANSI-BBS client, from the bytes that take
// the terminal to the restore. The floor beside them is what any encoding
// must send at least: one byte for each cell that looks different from the
// frame before (a blank compares by its background), where nothing is
// erased. Each frame's bytes are printed with its first line of text, then
// the totals. Figures only.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/application.hpp"
#include "app/screens.hpp"
#include "console/console.hpp"
#include "console/display.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "platform/terminal/terminal_renderer.hpp"
#include "tests/console_fixture.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using platform::TerminalProfile;
using platform::TerminalRenderer;

constexpr platform::TerminalSize kScreenSize{25, 80};

bool looksSame(const Cell& a, const Cell& b) {
  auto blank = [](std::uint8_t c) { return c == 0x00 || c == 0x20 || c == 0xFF; };
  if (blank(a.character) && blank(b.character)) return a.background == b.background;
  return a == b;
}

struct Line {
  explicit Line(const TerminalProfile& p)
      : caps(p.caps),
        renderer(p.caps, p.glyphs),
        bytes(p.caps.autowrapOff.size() + p.caps.keypadTransmit.size() + p.caps.keyModeOn.size()) {}
  platform::TerminalCapabilities caps;
  TerminalRenderer renderer;
  std::uint64_t bytes;
};

class CountingDisplay : public Display {
 public:
  CountingDisplay(const TerminalProfile& local, const TerminalProfile& door)
      : local_(local), door_(door) {}
  void show(const Frame& frame) override {
    const std::size_t local = local_.renderer.render(frame, kScreenSize).size();
    const std::size_t door = door_.renderer.render(frame, kScreenSize).size();
    local_.bytes += local;
    door_.bytes += door;
    // A cleared screen: blank on black.
    const Frame& before = last_ ? *last_ : Frame{};
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < frame.cells.size(); ++i)
      changed += looksSame(before.cells[i], frame.cells[i]) ? 0 : 1;
    floor += changed;
    last_ = frame;
    ++frames;
    std::printf("  frame %2llu  local %5zu  door %5zu  changed cells %4llu  %s\n",
                static_cast<unsigned long long>(frames), local, door,
                static_cast<unsigned long long>(changed), firstText(frame).c_str());
  }
  // The frame's first row with text, trimmed, as its label.
  static std::string firstText(const Frame& frame) {
    for (int r = 1; r <= TextScreen::rows; ++r) {
      std::string row;
      for (int c = 1; c <= TextScreen::columns; ++c) {
        const std::uint8_t ch = frame.at(r, c).character;
        row += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ' ';
      }
      const std::size_t from = row.find_first_not_of(' ');
      if (from == std::string::npos) continue;
      row = row.substr(from, row.find_last_not_of(' ') - from + 1);
      return row.size() > 40 ? row.substr(0, 40) : row;
    }
    return "(blank)";
  }
  void bell() override {
    local_.bytes += local_.renderer.bellSequence().size();
    door_.bytes += door_.renderer.bellSequence().size();
    ++floor;
  }
  std::uint64_t localBytes() const {
    return local_.bytes + local_.renderer.restoreSequence().size();
  }
  std::uint64_t doorBytes() const { return door_.bytes + door_.renderer.restoreSequence().size(); }
  std::uint64_t floor = 0, frames = 0;

 private:
  Line local_, door_;
  std::optional<Frame> last_;
};

void run(const char* name, bool keyByKey, const TerminalProfile& local,
         const TerminalProfile& door) {
  testing::TestConsole fakes;
  CountingDisplay display(local, door);
  Console console(
      PlatformSeams{display, fakes.keys, fakes.streams, fakes.files, fakes.tone, fakes.clock});
  console.endPath.setClosingPause(0);
  fakes.keys.pauseWaiting = keyByKey;
  fakes.keys.type(testing::TestApplicant{.voicePhone = "5551234567"}.keys());
  Application app;
  const int code = console.run([&] { runApplication(app, console); });
  std::printf("%-22s frames %5llu  local %7llu  door %7llu  floor %6llu  (exit %d)\n", name,
              static_cast<unsigned long long>(display.frames),
              static_cast<unsigned long long>(display.localBytes()),
              static_cast<unsigned long long>(display.doorBytes()),
              static_cast<unsigned long long>(display.floor), code);
}

}  // namespace
}  // namespace crform

int main() {
  using crform::platform::TerminalCapabilities;
  using crform::platform::TerminalEnvironment;
  using crform::platform::TerminalProfile;
  auto xterm = TerminalCapabilities::fromTerminfo("xterm-256color");
  if (!xterm) {
    std::fprintf(stderr, "crform_bench_door_bytes: no terminfo entry xterm-256color\n");
    return 1;
  }
  TerminalEnvironment env;
  env.term = "xterm-256color";
  TerminalProfile local = TerminalProfile::forLocalTerminal(env, xterm);
  local.glyphs = crform::platform::GlyphSet::unicode();
  const TerminalProfile door = TerminalProfile::forAnsiBbs();
  std::printf("bytes of the test applicant's whole run (title key to farewell)\n");
  crform::run("typed ahead", false, local, door);
  return 0;
}
