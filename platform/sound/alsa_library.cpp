#include "platform/sound/alsa_library.hpp"

#include <dlfcn.h>

namespace crform::platform::alsa {
namespace {

extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

template <typename Function>
bool bind(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  return slot != nullptr;
}

// The versioned name: the unversioned libasound.so comes only with the
// development files.
const Library* load() {
  void* handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static Library loaded{};
  bool complete = true;
#define CRFORM_ALSA_BIND(name) complete = bind(handle, #name, loaded.name) && complete;
  CRFORM_ALSA_FUNCTIONS(CRFORM_ALSA_BIND)
#undef CRFORM_ALSA_BIND
  if (!complete) {
    dlclose(handle);
    return nullptr;
  }
  loaded.snd_lib_error_set_handler(quietAlsa);
  // The handle stays open: libasound's plugins, once loaded, refer to it
  // until the process ends.
  return &loaded;
}

}  // namespace

const Library* library() {
  static const Library* const loaded = load();
  return loaded;
}

}  // namespace crform::platform::alsa
