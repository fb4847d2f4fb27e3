// Built only where libasound's header is installed: checks that every
// function declared in alsa_library.hpp has the header's type (with the
// header's enumerations passed as ints), and that the constants are the
// header's. Compiles to nothing.

// The header's zero-length arrays are its own business.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <alsa/asoundlib.h>
#pragma GCC diagnostic pop

#include <type_traits>

#include "platform/sound/alsa_library.hpp"

namespace crform::platform::alsa {
namespace {

// The type an argument travels as: an int-sized enumeration as an int (the
// library's enumerations hold small values only, so their being unsigned
// changes nothing).
template <typename T>
struct Passed {
  using type = T;
};
template <typename T>
requires std::is_enum_v<T>
struct Passed<T> {
  static_assert(sizeof(T) == sizeof(int), "an enumeration of libasound that is not int-sized");
  using type = int;
};

template <typename F>
struct AsPassed;
template <typename R, typename... A>
struct AsPassed<R (*)(A...)> {
  using type = typename Passed<R>::type (*)(typename Passed<A>::type...);
};

template <typename Header, typename Ours>
constexpr bool sameFunction = std::is_same_v<typename AsPassed<Header>::type, Ours>;

#define CRFORM_ALSA_CHECK(name)                                           \
  static_assert(sameFunction<decltype(&::name), decltype(Library::name)>, \
                "the declaration of " #name " differs from libasound's header");
CRFORM_ALSA_FUNCTIONS(CRFORM_ALSA_CHECK)
#undef CRFORM_ALSA_CHECK

static_assert(std::is_same_v<ErrorHandler, snd_lib_error_handler_t>);
static_assert(std::is_same_v<Frames, snd_pcm_sframes_t>);
static_assert(std::is_same_v<FrameCount, snd_pcm_uframes_t>);
static_assert(streamPlayback == SND_PCM_STREAM_PLAYBACK);
static_assert(openNonblocking == SND_PCM_NONBLOCK);
static_assert(accessRwInterleaved == SND_PCM_ACCESS_RW_INTERLEAVED);
static_assert(formatS16 == SND_PCM_FORMAT_S16);

}  // namespace
}  // namespace crform::platform::alsa
