#include "platform/sound/alsa_tone_output.hpp"

#include <algorithm>
#include <cerrno>

namespace crform::platform {
namespace {

constexpr unsigned kBufferMicroseconds = 60'000;
// More unwritten samples than this means the device takes nothing any more.
constexpr std::size_t kMaxPending = SquareWave::sampleRate;

}  // namespace

std::unique_ptr<AlsaToneOutput> AlsaToneOutput::open(const char* pcmName) {
  const alsa::Library* lib = alsa::library();
  if (lib == nullptr) return nullptr;
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: neither opening a busy device nor writing ever holds up
  // the clock thread.
  if (lib->snd_pcm_open(&pcm, pcmName, alsa::streamPlayback, alsa::openNonblocking) < 0) {
    return nullptr;
  }
  bool ready = lib->snd_pcm_set_params(pcm, alsa::formatS16, alsa::accessRwInterleaved, 1,
                                       SquareWave::sampleRate, 1, kBufferMicroseconds) == 0;
  if (ready) {
    // The stream starts only when told to, never by filling up.
    snd_pcm_sw_params_t* sw = nullptr;
    alsa::FrameCount boundary = 0;
    ready = lib->snd_pcm_sw_params_malloc(&sw) == 0;
    if (ready) {
      ready = lib->snd_pcm_sw_params_current(pcm, sw) == 0 &&
              lib->snd_pcm_sw_params_get_boundary(sw, &boundary) == 0 &&
              lib->snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary) == 0 &&
              lib->snd_pcm_sw_params(pcm, sw) == 0;
      lib->snd_pcm_sw_params_free(sw);
    }
  }
  if (!ready) {
    lib->snd_pcm_close(pcm);
    return nullptr;
  }
  return std::unique_ptr<AlsaToneOutput>(new AlsaToneOutput(*lib, pcm));
}

AlsaToneOutput::~AlsaToneOutput() {
  if (pcm_ != nullptr) lib_.snd_pcm_close(pcm_);
}

void AlsaToneOutput::switchAt(Tick from, std::uint32_t divisor) {
  if (pcm_ == nullptr) return;
  const std::uint64_t s = SquareWave::sampleOfTick(from);
  if (!running_) {
    if (divisor == 0) return;
    beginStream(s);
    if (!running_) return;
  } else {
    render(s);
  }
  partStart_ = std::max(s, rendered_);
  divisor_ = divisor;
  if (divisor == 0) silentSince_ = from;
}

void AlsaToneOutput::cut(Tick) {
  if (running_) stopStream();
}

bool AlsaToneOutput::advance(Tick now) {
  if (!running_) return false;
  render(SquareWave::sampleOfTick(now + 1));
  if (!running_) return false;
  flush();
  if (!running_) return false;
  if (divisor_ == 0 && now >= silentSince_ + idleTicks) {
    stopStream();
    return false;
  }
  return true;
}

// A new stream whose first part begins on sample `firstSample`, behind a
// lead of silence.
void AlsaToneOutput::beginStream(std::uint64_t firstSample) {
  if (lib_.snd_pcm_prepare(pcm_) < 0) {
    fail();
    return;
  }
  pending_.assign(leadFrames, 0);
  rendered_ = firstSample;
  partStart_ = firstSample;
  divisor_ = 0;
  if (!startWithLead()) return;
  running_ = true;
}

// Writes the pending lead and starts the stream explicitly.
bool AlsaToneOutput::startWithLead() {
  const alsa::Frames n = lib_.snd_pcm_writei(pcm_, pending_.data(), pending_.size());
  if (n < 0 && n != -EAGAIN) {
    fail();
    return false;
  }
  if (n > 0) pending_.erase(pending_.begin(), pending_.begin() + n);
  if (lib_.snd_pcm_start(pcm_) < 0) {
    fail();
    return false;
  }
  return true;
}

void AlsaToneOutput::render(std::uint64_t until) {
  // Held up for longer than the device could ever catch up (the program was
  // stopped, say): give the device up now, as flush() would once it saw the
  // backlog, without first rendering all of it.
  if (until > rendered_ && until - rendered_ + pending_.size() > kMaxPending) {
    fail();
    return;
  }
  for (; rendered_ < until; ++rendered_) {
    pending_.push_back(SquareWave::valueAt(rendered_, partStart_, divisor_));
  }
}

// Hands the device what it takes; the rest waits for the next tick. After an
// underrun (the clock thread held up longer than the lead) the stream starts
// again behind a new lead, and the timeline goes on where it was.
void AlsaToneOutput::flush() {
  std::size_t done = 0;
  for (int attempt = 0; attempt < 4 && done < pending_.size(); ++attempt) {
    const alsa::Frames n =
        lib_.snd_pcm_writei(pcm_, pending_.data() + done, pending_.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == -EAGAIN) {
      break;
    } else if (n == -EPIPE || n == -ESTRPIPE) {
      std::vector<std::int16_t> lead(leadFrames, 0);
      if (lib_.snd_pcm_prepare(pcm_) < 0 ||
          lib_.snd_pcm_writei(pcm_, lead.data(), lead.size()) < 0 || lib_.snd_pcm_start(pcm_) < 0) {
        fail();
        return;
      }
    } else if (n != -EINTR) {
      fail();
      return;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
  if (pending_.size() > kMaxPending) fail();
}

void AlsaToneOutput::stopStream() {
  lib_.snd_pcm_drop(pcm_);
  running_ = false;
  pending_.clear();
}

void AlsaToneOutput::fail() {
  lib_.snd_pcm_close(pcm_);
  pcm_ = nullptr;
  running_ = false;
  pending_.clear();
}

}  // namespace crform::platform
