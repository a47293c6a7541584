#include "vimbal/resource_loader.h"

#include "vimbal/resource.h"
#include "vimbal/vimbal.h"

#include <map>
#include <mutex>

namespace {

struct ResourceTable {
  std::recursive_mutex lock;
  std::map<std::string, Resource *> resources;
  std::string workingDirectory;
};

ResourceTable &table() {
  // Never destroyed: handles stay valid for callers until close().
  static ResourceTable *instance = new ResourceTable();
  return *instance;
}

bool startsWith(const std::string &text, const char *prefix) { return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0; }

// The data directory counts only as a whole path: "/data" holds
// "/data/a.png" but not "/database/a.png", and an empty value holds
// nothing.
bool insideDirectory(const std::string &url, const std::string &directory) {
  if (directory.empty() || url.compare(0, directory.size(), directory) != 0) return false;
  if (url.size() == directory.size() || directory.back() == '/') return true;
  return url[directory.size()] == '/';
}

}  // namespace

bool CeResourceLoader::localPath(const std::string &url, const std::string &dataDirectory, std::string *path) {
  if (startsWith(url, "FILE://") || startsWith(url, "file://")) {
    *path = url.substr(7);
    return true;
  }
  if (startsWith(url, "/ROOT/") || startsWith(url, "/root/") || insideDirectory(url, dataDirectory)) {
    *path = url;
    return true;
  }
  return false;
}

Resource *CeResourceLoader::getResource(std::string url, int type) {
  if (url.empty()) return nullptr;
  // Read before the table lock: the engine may take locks of its own.
  const std::string dataDirectory = Vimbal::getInstance()->getSystemProperty("system.data_directory");
  ResourceTable &resources = table();
  std::lock_guard<std::recursive_mutex> hold(resources.lock);
  auto found = resources.resources.find(url);
  if (found != resources.resources.end()) return found->second;
  Resource *resource = new Resource();
  resource->type = type;
  std::string path;
  if (localPath(url, dataDirectory, &path)) {
    resource->path = path;
    resource->loaded = true;
    resource->local = true;
    resource->downloadState = Resource::DOWNLOAD_DONE;
    resource->cachePolicy = 2;
  } else {
    resource->url = url;
  }
  resources.resources.emplace(url, resource);
  return resource;
}

void CeResourceLoader::setWorkingDirectory(std::string folder) {
  ResourceTable &resources = table();
  std::lock_guard<std::recursive_mutex> hold(resources.lock);
  resources.workingDirectory = folder;
}

void CeResourceLoader::cancelAll() {}

void CeResourceLoader::close() {
  std::map<std::string, Resource *> detached;
  {
    ResourceTable &resources = table();
    std::lock_guard<std::recursive_mutex> hold(resources.lock);
    detached.swap(resources.resources);
  }
  for (auto &entry : detached) delete entry.second;
}
