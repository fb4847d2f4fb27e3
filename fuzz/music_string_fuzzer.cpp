// Any tune text: the reader never crashes, always comes to an end or a
// refusal, keeps its settings in range, and every part it makes lasts 1 to
// 65,535 ticks at a frequency of 0 (silence) or 32 to 7,902 Hz.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/music_string.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  crform::MusicString reader(text);
  crform::TuneSettings settings;
  // Each command consumes at least one character, so the text bounds the steps.
  for (std::size_t step = 0; step <= size + 1; ++step) {
    crform::CommandParts parts;
    const crform::MusicString::Step result = reader.next(settings, parts);
    if (result != crform::MusicString::Step::command) return 0;
    if (settings.tempo < 32 || settings.tempo > 255) std::abort();
    if (settings.octave < 0 || settings.octave > 6) std::abort();
    if (settings.noteLength < 1 || settings.noteLength > 64) std::abort();
    if (parts.count < 0 || parts.count > 2) std::abort();
    for (int i = 0; i < parts.count; ++i) {
      const crform::TunePart& p = parts.part[static_cast<std::size_t>(i)];
      if (p.ticks == 0) std::abort();
      if (p.frequency != 0 && (p.frequency < 32 || p.frequency > 7902)) std::abort();
    }
  }
  std::abort();  // the reader did not come to an end
}
