#pragma once
// Fakes of the platform seams for tests that build a whole Console.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/display.hpp"
#include "console/host_files.hpp"
#include "console/key_source.hpp"
#include "console/sound_clock.hpp"
#include "console/std_streams.hpp"
#include "console/tone_output.hpp"

namespace crform::testing {

class RecordingDisplay : public Display {
 public:
  void show(const Frame& frame) override {
    ++shows;
    if (onShow) onShow(frame);
  }
  std::function<void(const Frame&)> onShow;  // sees each frame shown
  void bell() override { ++bells; }
  int shows = 0;
  int bells = 0;
};

// Keys handed out in order; "waiting" while any are left. Once the script
// runs out, the input has ended.
class ScriptedKeys : public KeySource {
 public:
  std::optional<Key> nextKey() override {
    if (keys.empty()) return std::nullopt;
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  bool keyWaiting() override { return !keys.empty() && !pauseWaiting; }
  void discardTypeAhead() override {
    ++discards;
    if (!keepOnDiscard) keys.clear();
  }
  // Returns at once; the waits asked for are kept.
  void awaitKey(int milliseconds) override { waits.push_back(milliseconds); }

  void type(std::string_view text) {
    for (char c : text) keys.push_back(Key::character(static_cast<std::uint8_t>(c)));
  }
  void press(Key k) { keys.push_back(k); }

  std::deque<Key> keys;
  std::vector<int> waits;  // each awaitKey's time, -1: as long as it takes
  int discards = 0;
  bool keepOnDiscard = false;
  bool pauseWaiting = false;  // keyWaiting() says no even with keys left
};

class FakeStreams : public StdStreams {
 public:
  bool stdinIsConsole() const override { return stdinConsole; }
  bool stdoutIsConsole() const override { return stdoutConsole; }
  void writeStdout(std::string_view bytes) override { out.append(bytes); }
  void flushStdout() override {}
  bool stdinConsole = true;
  bool stdoutConsole = true;
  std::string out;
};

}  // namespace crform::testing
