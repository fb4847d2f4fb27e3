#include "platform/door/ansi_music_output.hpp"

#include <string>
#include <utility>

namespace crform::platform::door {

AnsiMusicOutput::AnsiMusicOutput(MusicMode mode, std::optional<CtermRevision> client,
                                 std::function<void(std::string_view)> send)
    : introducer_(introducerFor(mode, client)), send_(std::move(send)) {}

void AnsiMusicOutput::tuneStarts(std::string_view tune, const TuneSettings& before) {
  if (!introducer_ || !send_) return;
  const std::string bytes = ansiMusic(*introducer_, tune, before);
  if (!bytes.empty()) send_(bytes);
}

}  // namespace crform::platform::door
