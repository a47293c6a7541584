// Dynamic libraries through dlopen. Plug-ins keep their symbols to themselves
// (RTLD_LOCAL) and are resolved completely at load (RTLD_NOW).
#include <dlfcn.h>

#include <cstring>

#include "zemta/pemu_runtime.h"

namespace {
constexpr size_t kMaxPathBytes = 255;
}

extern "C" {

PEMU_API int pemu_dl_open(const char *path, pemu_dl_handle *handle) {
  if (!path || !handle) return 1;
  if (std::strlen(path) > kMaxPathBytes) return 1;
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) return 1;
  *handle = library;
  return 0;
}

PEMU_API int pemu_dl_sym(pemu_dl_handle handle, const char *name, void **function) {
  if (!handle || !name || !function) return 1;
  dlerror();
  void *symbol = dlsym(handle, name);
  if (!symbol || dlerror() != nullptr) return 1;
  *function = symbol;
  return 0;
}

PEMU_API int pemu_dl_close(pemu_dl_handle handle) {
  if (!handle) return 1;
  return dlclose(handle) == 0 ? 0 : 1;
}

}  // extern "C"
