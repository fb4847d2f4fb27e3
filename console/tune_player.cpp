// INTERIM: plays nothing until the real player lands.
#include "console/tune_player.hpp"

namespace crform {

TunePlayer::TunePlayer(ToneOutput&, SoundClock&, RuntimeError&) {}
TunePlayer::~TunePlayer() = default;
void TunePlayer::play(std::string_view) {}
void TunePlayer::silence() {}
void TunePlayer::waitUntilFinished() {}

}  // namespace crform
