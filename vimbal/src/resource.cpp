/*
 * Holds the state of one cached resource and passes its operations on to the loader that carries
 * them out. A load picks the loader by policy and type and remembers it; cancel, pause and resume
 * need that loader, so they do nothing before the first load.
 */
#include "vimbal/resource.h"

#include "vimbal/resource_loader.h"

#include <atomic>

namespace {

// Numbers the resources from 0 in order of creation; atomic, so that two threads cannot get the
// same number.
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

// Types 0 and 1 are urgent. An unknown policy gets no loader: the result is false and the listener
// is not registered. The owner also serves as request id in the listener's callbacks.
bool Resource::load(int owner, ResourceListener *listener, int policy, std::string listenerId) {
  ownerObjectId = owner;
  requestId = owner;
  cachePolicy = policy;
  const bool urgent = type == 0 || type == 1;
  CeResourceLoader *chosen = CeResourceLoader::getResourceLoader(policy, urgent);
  if (chosen == nullptr) return false;
  loader = chosen;
  return chosen->load(this, listener, urgent, listenerId);
}

bool Resource::load(int owner, ResourceListener *listener, int policy, bool, std::string listenerId) {
  return load(owner, listener, policy, listenerId);
}

bool Resource::cancel() {
  if (loader == nullptr) return false;
  // The loader resets the progress under the cache lock.
  loader->cancel(this);
  return true;
}

bool Resource::cancel(ResourceListener *listener) {
  if (loader == nullptr) return false;
  loader->cancel(this, listener);
  return true;
}

void Resource::pause() {
  // Only a download into a file sets DOWNLOAD_RUNNING, so a transfer into memory is not paused
  // here.
  if (downloadState != DOWNLOAD_RUNNING || loader == nullptr) return;
  loader->pause(url);
  paused = true;
}

void Resource::resume() {
  if (downloadState != DOWNLOAD_RUNNING || loader == nullptr) return;
  loader->resume(url);
  paused = false;
}

// The cache's deletion needs no loader of its own: it is static.
void Resource::deleteResource(std::vector<Playlist *> playlists) {
  if (loader == nullptr) CeResourceLoader::setWorkingDirectory(std::string());
  CeResourceLoader::deleteResource(this, playlists);
}

void Resource::setWorkingDirectory(std::string folder) { CeResourceLoader::setWorkingDirectory(folder); }
