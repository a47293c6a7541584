#include "vimbal/resource.h"

#include "vimbal/resource_loader.h"

#include <atomic>

namespace {

std::atomic<int> resourceCounter{0};

}  // namespace

ResourceListener::ResourceListener() = default;
ResourceListener::~ResourceListener() = default;
void ResourceListener::resourceLoaded(int, Resource *, bool) {}
void ResourceListener::resourceProgress(int, Resource *, int, int, int) {}

Resource::Resource()
    : cachePolicy(0),
      type(3),
      loaded(false),
      local(false),
      paused(false),
      downloadState(DOWNLOAD_IDLE),
      progress(-1),
      age(0),
      requestId(0),
      ownerObjectId(0),
      resourceId(resourceCounter.fetch_add(1)),
      loader(nullptr),
      fileSize(0) {}

Resource::~Resource() = default;

// Downloads come with the resource cache; until then nothing is queued.
bool Resource::load(int owner, ResourceListener *, int policy, std::string) {
  ownerObjectId = owner;
  cachePolicy = policy;
  return false;
}

bool Resource::load(int owner, ResourceListener *listener, int policy, bool, std::string listenerId) {
  return load(owner, listener, policy, listenerId);
}

bool Resource::cancel() { return loader != nullptr; }
bool Resource::cancel(ResourceListener *) { return loader != nullptr; }

void Resource::pause() {}
void Resource::resume() {}
void Resource::deleteResource(std::vector<Playlist *>) {}

void Resource::setWorkingDirectory(std::string folder) { CeResourceLoader::setWorkingDirectory(folder); }
