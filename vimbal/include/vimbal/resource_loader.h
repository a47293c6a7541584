// The resource cache: one shared handle per address, downloads on pooled
// loaders into a cache folder remembered across runs in "cerl_db.dat", and
// size limits enforced at each purge.
#ifndef VIMBAL_RESOURCE_LOADER_H
#define VIMBAL_RESOURCE_LOADER_H

#include "vimbal/ce_http_client.h"
#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

struct pemu_db;
class Playlist;
class Resource;
class ResourceListener;

class VIMBAL_API CeResourceLoader : public CeHttpListener {
 public:
  explicit CeResourceLoader(int cachePolicy);
  ~CeResourceLoader() override;

  void httpQueryError(CeHttpQuery *query, std::string message, int errorCode) override;
  void httpQueryResponse(CeHttpQuery *query, std::string body) override;
  void httpProgressMessage(CeHttpQuery *query, double received, double expected) override;
  void httpQueryCancel(CeHttpQuery *query) override;

  // True when a transfer was started; a resource already downloading or
  // downloaded only gains the listener, which hears of the next end.
  bool load(Resource *resource, ResourceListener *listener, bool urgent, std::string tag);
  // Stops the download; nobody is told.
  void cancel(Resource *resource);
  // Drops the listener; the download stops when it was the last one.
  void cancel(Resource *resource, ResourceListener *listener);
  void pause(std::string url);
  void resume(std::string url);
  int getCachePolicy() const { return cachePolicy; }
  unsigned int getQueueSize() { return httpClient.getQueueSize(); }

  // Null for an empty address; the type only counts on the first request.
  static Resource *getResource(std::string url, int type);
  // Null for a policy other than 0, 1 and 2.
  static CeResourceLoader *getResourceLoader(int cachePolicy, bool urgent);
  static void deleteResource(Resource *resource, std::vector<Playlist *> playlists);
  static int getCacheSize(int cachePolicy, bool urgent);
  static bool setCacheSize(int size, int cachePolicy, bool urgent);
  static void setWorkingDirectory(std::string folder);
  static void resourceFileSizeChanged(std::string path);
  static void cancelAll();
  // Purges, stops every loader and forgets every resource; handles given
  // out before are gone. Final for the process.
  static void close();

  // Files the cache no longer lists (sweep), then policy-0 files and files
  // over the size limits (purge); the number of policy-0 files removed.
  static void removeUnlistedFiles();
  static int purgeCache();

  // Whether an address names a file of this machine, and which one.
  static bool localPath(const std::string &url, const std::string &dataDirectory, std::string *path);
  // The cache file name of an address: the flattened address, cut to keep
  // the name within 255 bytes, "~" and 16 hexadecimal digits of its hash.
  static std::string cacheFileName(const std::string &url);
  // Whether a file name has the form cacheFileName gives.
  static bool isCacheFileName(const std::string &name);
  // A row of a cache database.
  struct StoredRow {
    std::string url;
    std::string path;
    int type = 3;
    int cachePolicy = 0;
    long long size = 0;
  };
  // The rows of the cache database that name a non-empty file of the
  // cache's own in folder, and the addresses of the others; files of the
  // cache's own that are empty are removed.
  static void readStoredRows(pemu_db *db, const std::string &folder, std::vector<StoredRow> *accepted,
                             std::vector<std::string> *dropped);

  // The cache folder ("" before the cache opened).
  static std::string getWorkingDirectory();

 private:
  friend struct CeResourceCache;

  CeHttpClient httpClient;
  int cachePolicy;
};

#endif
