// One run of the resource cache in a process of its own: opens the cache in
// FOLDER, loads every URL under policy 2 with the given type and closes the
// cache. Exits 0 when every load succeeded.
//   vimbal_resource_cache_run FOLDER TYPE URL...
#include "resource_cache_fixtures.h"

#include "vimbal/resource.h"
#include "vimbal/resource_loader.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool loadAndWait(Resource *resource) {
  RecordingResourceListener listener;
  if (resource == nullptr || !resource->load(1, &listener, 2, "run")) return false;
  return listener.waitLoaded(1) && listener.loadedCalls().front().success;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER TYPE URL...\n", argv[0]);
    return 2;
  }
  Resource::setWorkingDirectory(argv[1]);
  const int type = std::atoi(argv[2]);
  int failed = 0;
  for (int i = 3; i < argc; ++i) {
    if (!loadAndWait(CeResourceLoader::getResource(argv[i], type))) {
      std::fprintf(stderr, "not loaded: %s\n", argv[i]);
      ++failed;
    }
  }
  CeResourceLoader::close();
  return failed == 0 ? 0 : 1;
}
