#include "run/console_run.hpp"

#include <optional>

#include "console/console.hpp"
#include "console/tone_output.hpp"
#include "platform/signals/signals.hpp"

namespace crform::run {

int runOnConsole(const RunSeams& seams,
                 const std::function<std::unique_ptr<ToneOutput>()>& openTone,
                 const ConsoleApplication& application, const std::function<void()>& giveBack) {
  std::unique_ptr<ToneOutput> tone;
  std::optional<Console> console;
  {
    // A thread made while the sound is set up leaves a stop for job control
    // to this one. (The device's opening thread and the tune player's clock
    // thread are made later, and block those signals themselves.)
    const platform::signals::JobControlBlocked onlyHere;
    tone = openTone();
    console.emplace(
        PlatformSeams{seams.display, seams.keys, seams.streams, seams.files, *tone, seams.clock});
  }
  const int exitCode = console->run([&] { application(*console); });
  console.reset();
  giveBack();
  return exitCode;
}

}  // namespace crform::run
