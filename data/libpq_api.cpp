#include "data/libpq_api.h"

#include <dlfcn.h>

#include <string>

#include "platform/errors.h"

namespace brelix::data {

namespace {

// The library's soname: the one ABI the header above describes.
constexpr const char* kLibPq = "libpq.so.5";

struct Loaded {
  LibPq api;
  std::string error;  // why the library is unusable; empty when it loaded
};

std::string Unloadable(const std::string& why) {
  return std::string("The PostgreSQL client library ") + kLibPq + " cannot be used (" + why +
         "); install the package libpq5";
}

Loaded Load() {
  Loaded loaded;
  // Never unloaded: the handle lives as long as the process, as a linked library would.
  void* handle = dlopen(kLibPq, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    loaded.error = Unloadable(why ? why : "not found");
    return loaded;
  }
#define BRELIX_LIBPQ_RESOLVE(name)                                                  \
  loaded.api.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));      \
  if (!loaded.api.name) {                                                           \
    loaded.error = Unloadable(std::string("it has no function ") + #name);          \
    return loaded;                                                                  \
  }
  BRELIX_LIBPQ_FUNCTIONS(BRELIX_LIBPQ_RESOLVE)
#undef BRELIX_LIBPQ_RESOLVE
  return loaded;
}

}  // namespace

const LibPq& Pq() {
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) throw platform::Exception(loaded.error);
  return loaded.api;
}

}  // namespace brelix::data
