#pragma once
// libasound, loaded when the program runs rather than linked: the program
// builds without its development files, and sounds wherever the library is
// installed. The functions the tone output calls are declared here by hand,
// with the types the library's header gives them; a build that finds that
// header checks every declaration against it (alsa_library_check.cpp).
//
// Parameters that the header types as an enumeration are plain ints here
// (an enumeration of the library is passed as an int); the check makes sure
// each such enumeration is int-sized and that the constants below match.

#include <bit>

// libasound's opaque handles, declared ahead the way its header does, so that
// they are the same types as the header's.
// NOLINTNEXTLINE(bugprone-reserved-identifier): libasound's own name
typedef struct _snd_pcm snd_pcm_t;
// NOLINTNEXTLINE(bugprone-reserved-identifier): libasound's own name
typedef struct _snd_pcm_sw_params snd_pcm_sw_params_t;

namespace crform::platform::alsa {

using Frames = long;               // snd_pcm_sframes_t
using FrameCount = unsigned long;  // snd_pcm_uframes_t

inline constexpr int streamPlayback = 0;       // SND_PCM_STREAM_PLAYBACK
inline constexpr int openNonblocking = 0x1;    // SND_PCM_NONBLOCK
inline constexpr int accessRwInterleaved = 3;  // SND_PCM_ACCESS_RW_INTERLEAVED
// SND_PCM_FORMAT_S16: signed 16-bit samples in the machine's byte order.
inline constexpr int formatS16 = std::endian::native == std::endian::little ? 2 : 3;

using ErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                              const char* fmt, ...);

// The library's functions, each member named as the function it holds.
struct Library {
  int (*snd_lib_error_set_handler)(ErrorHandler handler);
  int (*snd_pcm_open)(snd_pcm_t** pcm, const char* name, int stream, int mode);
  int (*snd_pcm_close)(snd_pcm_t* pcm);
  int (*snd_pcm_set_params)(snd_pcm_t* pcm, int format, int access, unsigned int channels,
                            unsigned int rate, int softResample, unsigned int latency);
  int (*snd_pcm_sw_params_malloc)(snd_pcm_sw_params_t** params);
  void (*snd_pcm_sw_params_free)(snd_pcm_sw_params_t* params);
  int (*snd_pcm_sw_params_current)(snd_pcm_t* pcm, snd_pcm_sw_params_t* params);
  int (*snd_pcm_sw_params_get_boundary)(const snd_pcm_sw_params_t* params, FrameCount* value);
  int (*snd_pcm_sw_params_set_start_threshold)(snd_pcm_t* pcm, snd_pcm_sw_params_t* params,
                                               FrameCount value);
  int (*snd_pcm_sw_params)(snd_pcm_t* pcm, snd_pcm_sw_params_t* params);
  int (*snd_pcm_prepare)(snd_pcm_t* pcm);
  int (*snd_pcm_start)(snd_pcm_t* pcm);
  int (*snd_pcm_drop)(snd_pcm_t* pcm);
  Frames (*snd_pcm_writei)(snd_pcm_t* pcm, const void* buffer, FrameCount size);
};

// Every member of Library, for the loader and the check to go through alike.
#define CRFORM_ALSA_FUNCTIONS(X)           \
  X(snd_lib_error_set_handler)             \
  X(snd_pcm_open)                          \
  X(snd_pcm_close)                         \
  X(snd_pcm_set_params)                    \
  X(snd_pcm_sw_params_malloc)              \
  X(snd_pcm_sw_params_free)                \
  X(snd_pcm_sw_params_current)             \
  X(snd_pcm_sw_params_get_boundary)        \
  X(snd_pcm_sw_params_set_start_threshold) \
  X(snd_pcm_sw_params)                     \
  X(snd_pcm_prepare)                       \
  X(snd_pcm_start)                         \
  X(snd_pcm_drop)                          \
  X(snd_pcm_writei)

// The library, loaded on the first call and kept for the rest of the run,
// with its own messages silenced for the whole process (they would land on
// the terminal the screen is drawn on). Nothing when libasound.so.2 is not
// installed or lacks one of the functions; that is no error and prints
// nothing.
const Library* library();

}  // namespace crform::platform::alsa
