// Handle on one downloadable or local file (a thumbnail, a logo, a
// picture), shared by every caller of the same address.
#ifndef VIMBAL_RESOURCE_H
#define VIMBAL_RESOURCE_H

#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

// Tracks one file from request to local path, and reports loading and progress to listeners.
// Handles come from CeResourceLoader::getResource, because the constructor is private and open
// just to the loader and its cache. These friends can write the private fields directly, while
// other callers see them through the getters.
class CeResourceLoader;
class Playlist;
class Resource;

class VIMBAL_API ResourceListener {
 public:
  ResourceListener();
  virtual ~ResourceListener();
  virtual void resourceLoaded(int requestId, Resource *resource, bool success);
  virtual void resourceProgress(int requestId, Resource *resource, int percent, int received, int expected);
};

class VIMBAL_API Resource {
  friend class CeResourceLoader;
  friend struct CeResourceCache;

 public:
  enum DownloadState { DOWNLOAD_IDLE = 0, DOWNLOAD_RUNNING = 1, DOWNLOAD_DONE = 2 };

  virtual ~Resource();

  bool load(int ownerObjectId, ResourceListener *listener, int cachePolicy, std::string listenerId);
  bool load(int ownerObjectId, ResourceListener *listener, int cachePolicy, bool unused, std::string listenerId);
  bool cancel();
  bool cancel(ResourceListener *listener);
  void pause();
  void resume();
  void deleteResource(std::vector<Playlist *> playlists);
  static void setWorkingDirectory(std::string folder);
  // Returns null whatever the download state; the file is reached through getPath.
  void *getData() { return nullptr; }

  // These getters take no lock, so two calls in a row, such as isLoaded and then getPath, need not
  // describe the same moment.
  int getCachePolicy() const { return cachePolicy; }
  int getType() const { return type; }
  std::string getUrl() const { return url; }
  bool isLoaded() const { return loaded; }
  bool isLocal() const { return local; }
  bool isPaused() const { return paused; }
  // Returned as int; compare it with the DownloadState values, for example 2 for DOWNLOAD_DONE.
  int getDownloadState() const { return downloadState; }
  int getProgress() const { return progress; }
  std::string getPath() const { return path; }
  int getOwnerObjectId() const { return ownerObjectId; }
  int getResourceId() const { return resourceId; }
  int getFileSize() const { return fileSize; }

  Resource(const Resource &) = delete;
  Resource &operator=(const Resource &) = delete;

 private:
  // Private, so that outside code cannot create a second handle for an address that already has
  // one.
  Resource();

  int cachePolicy;
  int type;
  std::string url;
  bool loaded;
  bool local;
  bool paused;
  int downloadState;
  int progress;
  int age;
  std::vector<ResourceListener *> listeners;
  std::vector<std::string> listenerIds;
  std::string path;
  int requestId;
  int ownerObjectId;
  int resourceId;
  CeResourceLoader *loader;
  int fileSize;
};

#endif
