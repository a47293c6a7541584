// A plug-in library whose entry hands out the next plug-in that the test
// program has queued, so engine tests can load plug-ins they build and
// reach in full.
#include <dlfcn.h>

class Plugin;

extern "C" __attribute__((visibility("default"))) Plugin *ce_init() {
  using Factory = Plugin *(*)();
  auto next = reinterpret_cast<Factory>(dlsym(RTLD_DEFAULT, "vimbal_test_next_plugin"));
  return next != nullptr ? next() : nullptr;
}
