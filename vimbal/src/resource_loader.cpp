/*
 * Downloads resources over HTTP and keeps them as files in a cache folder, with a database that
 * lets a later start find them again. A handle comes from getResource and a loader from
 * getResourceLoader; load starts the transfer, and the HTTP client's callbacks finish it, update
 * the cache and tell the listeners. Policies 0 and 2 write files once a folder is set, while
 * policy 1 transfers into memory. All loaders share one CeResourceCache behind a recursive lock,
 * which is held while listeners are called. close stops the workers before it frees loaders and
 * resources.
 */
#include "vimbal/resource_loader.h"

#include "database_file.h"
#include "vimbal/resource.h"
#include "vimbal/vimbal.h"

#include <zemta/pemu_file.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_set>

namespace {

// Cached resources are pictures of a few MB at most.
constexpr int64_t kResourceBytes = 8 << 20;

// Upper bound of loaders in each pool; each loader has an HTTP client of its own.
constexpr int kPoolSize = 5;
constexpr const char *kDatabaseName = "cerl_db.dat";
constexpr const char *kSchema =
    "CREATE TABLE resource (isLocal INTEGER,path TEXT,url TEXT,isDownloaded INTEGER,cachePolicy INTEGER,"
    "resourceType INTEGER);CREATE TABLE resourceLoader (workingDir TEXT);";
// A cache name is a readable part, a tilde and 16 hexadecimal digits, together at most 255 bytes.
// cacheFileName and isCacheFileName both build on these two numbers and have to agree.
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kHashDigits = 16;

bool startsWith(const std::string &text, const char *prefix) { return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0; }

// The data directory counts only as a whole path: "/data" holds
// "/data/a.png" but not "/database/a.png", and an empty value holds
// nothing.
bool insideDirectory(const std::string &url, const std::string &directory) {
  if (directory.empty() || url.compare(0, directory.size(), directory) != 0) return false;
  // The character behind the directory must be a slash unless the directory ends in one or the url
  // is the directory itself.
  if (url.size() == directory.size() || directory.back() == '/') return true;
  return url[directory.size()] == '/';
}

// The hash depends on nothing but the text, so an address gets the same file name in each run.
uint64_t fnv1a(const std::string &text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Turns "/data//" into "/data" and leaves "/" as it is. Folders are compared as text, so both
// sides have to be in this form.
std::string withoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Size of a regular file; -1 when it cannot be examined.
long long regularFileSize(const std::string &path) {
  struct stat status;
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<long long>(status.st_size);
}

// A file the cache wrote: a name of its own form directly in its folder.
bool isOwnFile(const std::string &path, const std::string &folder) {
  // While no folder is set, no file counts as the cache's own, and so none is removed.
  if (folder.empty()) return false;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  return withoutTrailingSlash(path.substr(0, slash)) == folder &&
         CeResourceLoader::isCacheFileName(path.substr(slash + 1));
}

// Urgent images (types 0 and 1) count against the urgent limit.
bool isUrgentType(int type) { return type == 0 || type == 1; }

}  // namespace

// One transfer; the file closes with the record, on whichever thread ends
// it, so the client never writes into a closed stream.
struct ResourceDownload : CeHttpQuery {
  ~ResourceDownload() override {
    if (file != nullptr) std::fclose(file);
  }
  Resource *resource = nullptr;
  int lastPercent = 0;
  // A transfer into memory made before the resource's last cancel is
  // dropped when it answers.
  unsigned int generation = 0;
  bool dropped = false;
};

// The state all loaders share. The lock is recursive because listeners are called with it held and
// may load or cancel from their callback. The resources map is keyed by the address asked for and
// owns the handles until close.
struct CeResourceCache {
  std::recursive_mutex lock;
  std::map<std::string, Resource *> resources;
  std::string folder;
  bool databaseOpen = false;
  pemu_db *database = nullptr;
  // Policy 0, policy 1, policy 2 urgent, policy 2 ordinary.
  std::vector<CeResourceLoader *> pools[4];
  // In bytes. purge looks only at the two limits of policy 2, and a negative value there turns
  // eviction off.
  long long limits[4] = {-1, -1, 5120000, 1024000000};
  // Urgent, ordinary.
  long long totals[2] = {0, 0};
  // The running download into a file of each resource.
  std::map<Resource *, ResourceDownload *> active;
  // Cancels of transfers into memory (policy 1) by resource.
  std::map<Resource *, unsigned int> memoryCancels;
  bool unsaved = false;
  std::chrono::steady_clock::time_point lastSave;

  static CeResourceCache &get() {
    // Never destroyed: workers may still call in while the process ends.
    static CeResourceCache *instance = new CeResourceCache();
    return *instance;
  }

  // Returns -1 for an unknown policy, which callers must test before they index pools or limits.
  static int poolIndex(int policy, bool urgent) {
    if (policy == 0 || policy == 1) return policy;
    if (policy == 2) return urgent ? 2 : 3;
    return -1;
  }

  bool ownsFile(const std::string &path) const { return isOwnFile(path, folder); }

  // A resource that was never cancelled has no entry and counts as 0.
  unsigned int memoryGeneration(Resource *r) {
    auto found = memoryCancels.find(r);
    return found != memoryCancels.end() ? found->second : 0;
  }

  // Whether the answer of a transfer into memory is still wanted.
  bool memoryAnswerWanted(ResourceDownload *download) {
    return !download->dropped && download->generation == memoryGeneration(download->resource);
  }

  // Stops the resource's transfers into memory; their listeners hear nothing.
  void cancelMemoryDownloads(Resource *r) {
    // A transfer begun at count 0 no longer fits once the count is 1, so an answer already on its
    // way is dropped, while the next load starts with 1 and is heard.
    ++memoryCancels[r];
    for (CeResourceLoader *loader : pools[1]) loader->httpClient.cancel(r->url);
  }

  // The size must be the same when it is added and taken off, so callers subtract before they
  // change fileSize and add after they have set it. Local files never count.
  void countFileSize(Resource *r, bool add) {
    if (r->local || r->cachePolicy < 0 || r->cachePolicy > 2) return;
    long long &total = totals[isUrgentType(r->type) ? 0 : 1];
    total += add ? r->fileSize : -static_cast<long long>(r->fileSize);
  }

  // Leaves alone what lies outside the folder or lacks the cache's form of name, so a path from
  // elsewhere cannot lead to a deletion.
  void removeOwnFile(const std::string &path) {
    if (ownsFile(path)) ::unlink(path.c_str());
  }

  // Changes only the open database; the caller has to see to it that it is saved.
  void deleteRow(const std::string &url) {
    if (database == nullptr) return;
    const std::string statement = "DELETE FROM resource WHERE resource.url = '" + vimbal_db::quoted(url) + "';";
    pemu_db_result *result = nullptr;
    pemu_db_execute(database, statement.c_str(), &result);
    pemu_db_result_free(result);
  }

  void save() {
    if (database != nullptr) pemu_db_save(database);
    unsaved = false;
    lastSave = std::chrono::steady_clock::now();
  }

  // Each save writes the whole database: during a burst of downloads rows
  // are saved every few seconds and once the burst has ended. A row lost to
  // a crash only costs its file, which the next start sweeps.
  void saveSoon() {
    unsaved = true;
    // With no download running the save is done at once; otherwise only when the last one is at
    // least two seconds old.
    if (active.empty() || std::chrono::steady_clock::now() - lastSave >= std::chrono::seconds(2)) save();
  }

  void saveIfUnsaved() {
    if (unsaved) save();
  }

  bool insertRow(Resource *r) {
    if (database == nullptr) return false;
    // Removing the old row first keeps a single row for each address when a resource is downloaded
    // again.
    deleteRow(r->url);
    const std::string statement =
        "INSERT INTO resource ( url, path, resourceType, cachePolicy, isDownloaded, isLocal ) VALUES ('" +
        vimbal_db::quoted(r->url) + "', '" + vimbal_db::quoted(r->path) + "', '" + std::to_string(r->type) +
        "', '" + std::to_string(r->cachePolicy) + "', '" + (r->loaded ? "1" : "0") + "', '" +
        (r->local ? "1" : "0") + "' );";
    pemu_db_result *result = nullptr;
    const bool inserted = pemu_db_execute(database, statement.c_str(), &result) == 0;
    pemu_db_result_free(result);
    if (inserted) saveSoon();
    return inserted;
  }

  // Tells every listener once; the list is emptied first so that a
  // listener may load the resource again from its callback.
  static void tellLoaded(Resource *r, bool success) {
    std::vector<ResourceListener *> listeners;
    listeners.swap(r->listeners);
    // The ids run parallel to the listeners by index, so both lists are emptied together.
    r->listenerIds.clear();
    for (ResourceListener *listener : listeners) listener->resourceLoaded(r->requestId, r, success);
  }

  // Leaves path and fileSize untouched; callers deal with those themselves.
  void resetToIdle(Resource *r) {
    r->loaded = false;
    r->downloadState = Resource::DOWNLOAD_IDLE;
    r->progress = -1;
  }

  // A download into a file that failed: its file goes, listeners hear false.
  void failFileDownload(Resource *r) {
    // The entry goes first, so that the test for a finished burst below sees the true state. The
    // listeners come last: one of them may start a new load, whose path and state must not be
    // reset afterwards.
    active.erase(r);
    removeOwnFile(r->path);
    r->path.clear();
    resetToIdle(r);
    if (active.empty()) saveIfUnsaved();
    tellLoaded(r, false);
  }

  // A row read at start takes the place of an idle handle given out before
  // the cache opened, so that handle stays valid.
  void enterRow(Resource *fresh) {
    auto found = resources.find(fresh->url);
    if (found == resources.end()) {
      resources.emplace(fresh->url, fresh);
      countFileSize(fresh, true);
      return;
    }
    Resource *known = found->second;
    // A local handle, or one with a download running or done, keeps its own state, and the row is
    // only thrown away.
    if (known->downloadState == Resource::DOWNLOAD_IDLE && !known->local) {
      known->path = fresh->path;
      known->type = fresh->type;
      known->cachePolicy = fresh->cachePolicy;
      known->fileSize = fresh->fileSize;
      known->loaded = true;
      known->downloadState = Resource::DOWNLOAD_DONE;
      countFileSize(known, true);
    }
    delete fresh;
  }

  void loadDatabase() {
    std::vector<CeResourceLoader::StoredRow> rows;
    std::vector<std::string> dropped;
    CeResourceLoader::readStoredRows(database, folder, &rows, &dropped);
    for (const CeResourceLoader::StoredRow &row : rows) {
      Resource *r = new Resource();
      r->url = row.url;
      r->path = row.path;
      r->type = row.type;
      r->cachePolicy = row.cachePolicy;
      r->fileSize = static_cast<int>(std::min<long long>(row.size, INT32_MAX));
      r->loaded = true;
      r->downloadState = Resource::DOWNLOAD_DONE;
      enterRow(r);
    }
    // The unwanted rows are deleted after the reading has ended, so the table does not change
    // under the open result, and one save covers them all.
    for (const std::string &url : dropped) deleteRow(url);
    save();
  }

  void openDatabase() {
    // Set even if the opening fails, so later calls do not try again until reset. The cache then
    // works without stored rows.
    databaseOpen = true;
    bool created = false;
    database = vimbal_db::openOrCreate(folder + "/" + kDatabaseName, &created);
    if (database == nullptr) {
      std::fprintf(stderr, "vimbal: cannot open the resource cache database in %s\n", folder.c_str());
      return;
    }
    if (created) {
      pemu_db_result *result = nullptr;
      pemu_db_execute(database, kSchema, &result);
      pemu_db_result_free(result);
      save();
    } else {
      loadDatabase();
    }
    // Comes after the rows have been read, since a file no resource lists is deleted. With a
    // database just created, files left from before are removed as well.
    sweep();
  }

  // Back to the state of a fresh process, so that the next engine opens
  // its own folder and starts its own workers.
  void reset() {
    // The loaders are only forgotten here; close has its own list of them and deletes them.
    for (std::vector<CeResourceLoader *> &pool : pools) pool.clear();
    if (database != nullptr) {
      pemu_db_save(database);
      pemu_db_close(database);
    }
    database = nullptr;
    databaseOpen = false;
    folder.clear();
    const long long defaults[4] = {-1, -1, 5120000, 1024000000};
    std::copy(defaults, defaults + 4, limits);
    totals[0] = totals[1] = 0;
    active.clear();
    memoryCancels.clear();
    unsaved = false;
  }

  void setFolder(const std::string &wanted) {
    folder = withoutTrailingSlash(wanted);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The database is opened once, with the first folder; a later call changes the folder but
    // keeps the open database.
    if (!databaseOpen) openDatabase();
  }

  void sweep() {
    if (folder.empty()) return;
    std::unordered_set<std::string> listed;
    for (auto &entry : resources) {
      Resource *r = entry.second;
      // Running downloads are listed along with finished ones, so a file that is still being
      // written survives the sweep.
      if (!r->local && r->downloadState != Resource::DOWNLOAD_IDLE && !r->path.empty()) listed.insert(r->path);
    }
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      // Foreign files stay, among them the database itself: cerl_db.dat is shorter than the
      // shortest cache name.
      if (!CeResourceLoader::isCacheFileName(name)) continue;
      // The entry's type comes with the directory read: no stat per file.
      std::error_code typeError;
      if (it->is_symlink(typeError) || typeError || !it->is_regular_file(typeError) || typeError) continue;
      const std::string full = prefix + name;
      if (listed.count(full) == 0) ::unlink(full.c_str());
    }
  }

  // Removes finished policy 2 files of one urgency, those read longest ago first, until the total
  // is at most half the limit. With the limit of 5120000 that means down to 2560000. Listeners are
  // not told, and the handles become idle and can be loaded again.
  void evictOldest(bool urgent) {
    const long long limit = limits[urgent ? 2 : 3];
    long long &total = totals[urgent ? 0 : 1];
    struct Candidate {
      Resource *resource;
      long long age;
    };
    std::vector<Candidate> candidates;
    const long long now = static_cast<long long>(std::time(nullptr));
    for (auto &entry : resources) {
      Resource *r = entry.second;
      if (r->local || r->path.empty() || r->downloadState != Resource::DOWNLOAD_DONE) continue;
      if (r->cachePolicy != 2 || isUrgentType(r->type) != urgent) continue;
      struct stat status;
      if (::stat(r->path.c_str(), &status) != 0) continue;
      // Seconds since the file system's last recorded access, so a file read recently has a small
      // age and goes late.
      r->age = static_cast<int>(now - static_cast<long long>(status.st_atime));
      candidates.push_back({r, r->age});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.age > b.age; });
    for (const Candidate &candidate : candidates) {
      // total refers to the shared counter that countFileSize lowers below, so the test sees each
      // removal.
      if (total <= limit / 2) break;
      Resource *r = candidate.resource;
      countFileSize(r, false);
      r->fileSize = 0;
      deleteRow(r->url);
      removeOwnFile(r->path);
      r->path.clear();
      r->downloadState = Resource::DOWNLOAD_IDLE;
      r->loaded = false;
    }
  }

  // Removes all finished policy 0 files, then trims policy 2 where its total has reached the
  // limit. The result counts only the policy 0 files. Their rows stay in the database until the
  // next start, where readStoredRows drops them because the file is gone.
  int purge() {
    int removed = 0;
    for (auto &entry : resources) {
      Resource *r = entry.second;
      if (r->local || r->cachePolicy != 0 || r->downloadState != Resource::DOWNLOAD_DONE) continue;
      countFileSize(r, false);
      r->fileSize = 0;
      removeOwnFile(r->path);
      r->path.clear();
      r->downloadState = Resource::DOWNLOAD_IDLE;
      r->loaded = false;
      ++removed;
    }
    bool evicted = false;
    for (bool urgent : {true, false}) {
      const long long limit = limits[urgent ? 2 : 3];
      // Tested after policy 0 has gone, as its files were part of the same totals.
      if (limit >= 0 && totals[urgent ? 0 : 1] >= limit) {
        evictOldest(urgent);
        evicted = true;
      }
    }
    if (evicted) unsaved = true;
    saveIfUnsaved();
    return removed;
  }
};

namespace {

// Empty between engines: asking would create a bare one.
std::string dataDirectory() {
  Vimbal *engine = Vimbal::existingInstance();
  return engine != nullptr ? engine->getSystemProperty("system.data_directory") : std::string();
}

// Opens the cache in the data directory's own folder when none was set.
void openWithDefaultFolder(CeResourceCache &cache, const std::string &data) {
  if (cache.folder.empty() && !data.empty()) cache.setFolder(withoutTrailingSlash(data) + "/resources");
}

}  // namespace

// ---- Names ----------------------------------------------------------------------

std::string CeResourceLoader::cacheFileName(const std::string &url) {
  std::string flat = url;
  // The repair stops at a zero byte: each zero becomes "_" and the repair
  // goes on behind it.
  for (size_t at = 0; at < flat.size();) {
    pemu_file_legalize_filename(&flat[at], static_cast<uint32_t>(flat.size() - at), 0);
    at = flat.find('\0', at);
    if (at == std::string::npos) break;
    flat[at++] = '_';
  }
  // Leaves 255 - 1 - 16 = 238 bytes for the readable part. If a two-byte character fills bytes 237
  // and 238, the cut moves back from 238 to 237 and the character is dropped whole.
  const size_t room = kMaxNameBytes - 1 - kHashDigits;
  if (flat.size() > room) {
    size_t cut = room;
    // Never end inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(flat[cut]) & 0xC0) == 0x80) --cut;
    // Not UTF-8 at all: cut at the byte limit rather than lose the whole name.
    if (cut == 0) cut = room;
    flat.resize(cut);
  }
  if (flat.empty()) flat = "_";
  char digits[kHashDigits + 1];
  // Hashes the address as it came, not the repaired text, so two addresses that become alike by
  // repair or cutting still differ in their digits. The zero padding keeps the length at 16.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(fnv1a(url)));
  return flat + "~" + digits;
}

bool CeResourceLoader::isCacheFileName(const std::string &name) {
  // At least one byte must stand before the tilde, which is why cacheFileName turns an empty text
  // into an underscore.
  if (name.size() <= kHashDigits + 1 || name.size() > kMaxNameBytes) return false;
  if (name[name.size() - kHashDigits - 1] != '~') return false;
  for (size_t i = name.size() - kHashDigits; i < name.size(); ++i) {
    const char c = name[i];
    // Only lower-case digits pass, the form in which cacheFileName writes them.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void CeResourceLoader::readStoredRows(pemu_db *db, const std::string &folderName, std::vector<StoredRow> *accepted,
                                      std::vector<std::string> *dropped) {
  const std::string folder = withoutTrailingSlash(folderName);
  pemu_db_result *result = nullptr;
  if (db != nullptr && pemu_db_execute(db, "SELECT * FROM resource;", &result) == 0) {
    while (pemu_db_result_next_row(result) == 0) {
      StoredRow row;
      row.path = vimbal_db::textColumn(result, "path");
      row.url = vimbal_db::textColumn(result, "url");
      int32_t type = 0, policy = 0, downloaded = 0, isLocal = 0;
      const bool readable = pemu_db_result_get_int(result, "resourceType", &type) == 0 &&
                            pemu_db_result_get_int(result, "cachePolicy", &policy) == 0 &&
                            pemu_db_result_get_int(result, "isDownloaded", &downloaded) == 0 &&
                            pemu_db_result_get_int(result, "isLocal", &isLocal) == 0;
      // Rows are only written for finished downloads of policies 0 and 2;
      // anything else, or a path outside the cache, is not the cache's.
      bool keep = readable && !row.url.empty() && isLocal == 0 && downloaded != 0 && (policy == 0 || policy == 2) &&
                  isOwnFile(row.path, folder);
      if (keep) {
        row.size = regularFileSize(row.path);
        // An empty file is of no use to the cache, so it is deleted along with its row. A size of
        // -1 means there is no regular file there, and only the row goes.
        if (row.size == 0) ::unlink(row.path.c_str());
        keep = row.size > 0;
      }
      if (keep) {
        row.type = type;
        row.cachePolicy = policy;
        accepted->push_back(row);
      } else {
        // Only collected: the caller deletes these rows once the reading is over.
        dropped->push_back(row.url);
      }
    }
  }
  pemu_db_result_free(result);
}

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

// ---- The cache --------------------------------------------------------------------

Resource *CeResourceLoader::getResource(std::string url, int type) {
  if (url.empty()) return nullptr;
  // Read before the cache lock: the engine may take locks of its own.
  const std::string data = dataDirectory();
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  auto found = cache.resources.find(url);
  // One handle serves all callers that ask for the same address; the type of a later call is
  // ignored.
  if (found != cache.resources.end()) return found->second;
  Resource *resource = new Resource();
  resource->type = type;
  std::string path;
  // A local resource is complete from the start and keeps an empty url, so load never starts a
  // transfer for it. The cache does not count, evict or delete its file.
  if (localPath(url, data, &path)) {
    resource->path = path;
    resource->loaded = true;
    resource->local = true;
    resource->downloadState = Resource::DOWNLOAD_DONE;
    resource->cachePolicy = 2;
  } else {
    resource->url = url;
  }
  cache.resources.emplace(url, resource);
  return resource;
}

CeResourceLoader *CeResourceLoader::getResourceLoader(int policy, bool urgent) {
  const int index = CeResourceCache::poolIndex(policy, urgent);
  // The engine is asked only while no folder is set: a listener may call
  // here with the cache lock held.
  const std::string data = getWorkingDirectory().empty() ? dataDirectory() : std::string();
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  openWithDefaultFolder(cache, data);
  if (index < 0) return nullptr;
  std::vector<CeResourceLoader *> &pool = cache.pools[index];
  // The pool grows by one loader for each call until it has five. After that the one with the
  // shortest queue is taken, and the first wins a tie: queues of 3, 1, 1, 2 and 4 give the second.
  if (pool.size() < kPoolSize) {
    pool.push_back(new CeResourceLoader(policy));
    return pool.back();
  }
  CeResourceLoader *best = pool.front();
  unsigned int fewest = best->getQueueSize();
  for (size_t i = 1; i < kPoolSize; ++i) {
    const unsigned int queued = pool[i]->getQueueSize();
    if (queued < fewest) {
      fewest = queued;
      best = pool[i];
    }
  }
  return best;
}

// Returns the limit, not the bytes in use, and 0 for an unknown policy.
int CeResourceLoader::getCacheSize(int policy, bool urgent) {
  const int index = CeResourceCache::poolIndex(policy, urgent);
  if (index < 0) return 0;
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  return static_cast<int>(cache.limits[index]);
}

// Only stores the limit. Files over it stay until the next purgeCache or close.
bool CeResourceLoader::setCacheSize(int size, int policy, bool urgent) {
  const int index = CeResourceCache::poolIndex(policy, urgent);
  if (index < 0) return false;
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  cache.limits[index] = size;
  return true;
}

void CeResourceLoader::setWorkingDirectory(std::string folder) {
  // An empty folder asks for the default one, which is used only if none is set yet. The engine is
  // asked before the cache lock is taken.
  const std::string data = folder.empty() ? dataDirectory() : std::string();
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  if (folder.empty())
    openWithDefaultFolder(cache, data);
  else
    cache.setFolder(folder);
}

std::string CeResourceLoader::getWorkingDirectory() {
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  return cache.folder;
}

// The handle stays valid and can be loaded again; only file, row and state go. Listeners are not
// told, and the playlists are not used.
void CeResourceLoader::deleteResource(Resource *r, std::vector<Playlist *>) {
  if (r == nullptr) return;
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  // A local file is the caller's.
  if (r->local) return;
  // After this the path is empty, so the size check below finds nothing and a file that was never
  // counted is not taken off the total.
  if (r->downloadState == Resource::DOWNLOAD_RUNNING && r->loader != nullptr) r->loader->cancel(r);
  if (r->cachePolicy == 0 || r->cachePolicy == 2) {
    cache.deleteRow(r->url);
    cache.saveSoon();
    if (regularFileSize(r->path) >= 0) {
      cache.countFileSize(r, false);
      r->fileSize = 0;
      cache.removeOwnFile(r->path);
    }
  }
  r->path.clear();
  cache.resetToIdle(r);
}

void CeResourceLoader::resourceFileSizeChanged(std::string path) {
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  for (auto &entry : cache.resources) {
    Resource *r = entry.second;
    if (r->path != path) continue;
    // The old size goes off the total before the new one is added: a file that grew from 100 to
    // 250 bytes raises it by 150.
    cache.countFileSize(r, false);
    const long long size = regularFileSize(path);
    if (size >= 0) {
      r->fileSize = static_cast<int>(std::min<long long>(size, INT32_MAX));
      cache.countFileSize(r, true);
    } else {
      r->fileSize = 0;
    }
    return;
  }
}

void CeResourceLoader::cancelAll() {
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  for (auto &entry : cache.resources) {
    Resource *r = entry.second;
    // A resource that was never loaded in this run has no loader and so nothing to cancel.
    if (r->loader == nullptr) continue;
    r->loader->cancel(r);
    r->progress = -1;
  }
}

void CeResourceLoader::removeUnlistedFiles() {
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  cache.sweep();
}

int CeResourceLoader::purgeCache() {
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  return cache.purge();
}

// Purges and cancels under the lock, stops the workers without it, then empties the cache and
// frees everything. Handles from getResource are invalid afterwards.
void CeResourceLoader::close() {
  CeResourceCache &cache = CeResourceCache::get();
  std::vector<CeResourceLoader *> loaders;
  {
    std::lock_guard<std::recursive_mutex> hold(cache.lock);
    cache.purge();
    cancelAll();
    for (int index : {0, 3, 1, 2}) loaders.insert(loaders.end(), cache.pools[index].begin(), cache.pools[index].end());
  }
  // Without the lock: a worker may be waiting for it in a callback.
  for (CeResourceLoader *loader : loaders) {
    loader->httpClient.cancelAll();
    loader->httpClient.workerStop(true);
  }
  std::map<std::string, Resource *> detached;
  {
    std::lock_guard<std::recursive_mutex> hold(cache.lock);
    // Taken out under the lock, so later calls find an empty cache.
    detached.swap(cache.resources);
    cache.reset();
  }
  // Loaders and resources are freed only now, when the workers have stopped, because a transfer's
  // record points to its resource.
  for (CeResourceLoader *loader : loaders) delete loader;
  for (auto &entry : detached) delete entry.second;
}

// ---- One loader -------------------------------------------------------------------

CeResourceLoader::CeResourceLoader(int policy) : cachePolicy(policy) {
  httpClient.setName("CeResourceLoader::_httpClient obj");
}

CeResourceLoader::~CeResourceLoader() {
  httpClient.cancelAll();
  httpClient.workerStop(true);
}

// False means that no new transfer was started. If a download into a file is already running, the
// listener has still joined and hears its result.
bool CeResourceLoader::load(Resource *r, ResourceListener *listener, bool urgent, std::string tag) {
  if (r == nullptr) return false;
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  // A listener is entered once however often it asks, and its tag goes to the same index in
  // listenerIds.
  if (listener != nullptr && std::find(r->listeners.begin(), r->listeners.end(), listener) == r->listeners.end()) {
    r->listeners.push_back(listener);
    r->listenerIds.push_back(tag);
  }
  if (r->downloadState != Resource::DOWNLOAD_IDLE || r->url.empty()) return false;
  ResourceDownload *query = new ResourceDownload();
  query->resource = r;
  query->timeout = 0;
  query->followRedirects = true;
  query->reportProgress = true;
  query->tag = r->url;
  query->url = r->url;
  query->maxBodyBytes = kResourceBytes;
  // Without a folder these policies fall back to a transfer into memory. Such a transfer leaves
  // the state at DOWNLOAD_IDLE, so a further load starts another one.
  if ((cachePolicy == 0 || cachePolicy == 2) && !cache.folder.empty()) {
    const std::string path = cache.folder + "/" + cacheFileName(r->url);
    if (urgent) query->priority = 1;
    // Opening empties an older file of the same name. On failure the listeners hear false, the one
    // just added included.
    query->file = std::fopen(path.c_str(), "wbe");
    if (query->file == nullptr) {
      delete query;
      r->path.clear();
      cache.resetToIdle(r);
      CeResourceCache::tellLoaded(r, false);
      return false;
    }
    query->filePath = path;
    r->path = path;
    r->loaded = false;
    r->downloadState = Resource::DOWNLOAD_RUNNING;
    // Entered before the query is handed over. The callbacks compare their record with this entry
    // to tell the current download from one that was cancelled or replaced.
    cache.active[r] = query;
  } else {
    query->generation = cache.memoryGeneration(r);
  }
  // From here the record belongs to the transfer and is deleted in the response, error or cancel
  // callback.
  httpClient.httpQuery(query, this);
  return true;
}

void CeResourceLoader::httpQueryResponse(CeHttpQuery *query, std::string body) {
  ResourceDownload *download = static_cast<ResourceDownload *>(query);
  Resource *r = download->resource;
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  // Closing writes out what is still buffered; the size read below would otherwise be too small.
  if (download->file != nullptr) {
    std::fclose(download->file);
    download->file = nullptr;
  }
  const bool answered = query->responseCode >= 200 && query->responseCode < 300;
  if (download->filePath.empty()) {
    if (!cache.memoryAnswerWanted(download)) {
      delete download;
      return;
    }
    const bool success = answered && !body.empty();
    if (!success) r->progress = -1;
    CeResourceCache::tellLoaded(r, success);
  } else if (cache.active.count(r) != 0 && cache.active[r] == download) {
    const long long size = regularFileSize(r->path);
    // A status outside 200 to 299 or an empty file counts as a failure.
    if (!answered || size <= 0) {
      cache.failFileDownload(r);
    } else {
      // Taken out before the row is written, so that the last download of a burst finds no other
      // running and saves at once.
      cache.active.erase(r);
      r->loaded = true;
      r->downloadState = Resource::DOWNLOAD_DONE;
      r->fileSize = static_cast<int>(std::min<long long>(size, INT32_MAX));
      cache.countFileSize(r, true);
      r->progress = 100;
      // The row stores loaded, so it has to be written after that flag is set; a row without it
      // would be dropped at the next start.
      if (r->cachePolicy == 0 || r->cachePolicy == 2) cache.insertRow(r);
      CeResourceCache::tellLoaded(r, true);
    }
  }
  delete download;
}

// Ends the transfer as a failure if it is still wanted, by the same tests as in httpQueryResponse,
// and deletes the record in either case.
void CeResourceLoader::httpQueryError(CeHttpQuery *query, std::string, int) {
  ResourceDownload *download = static_cast<ResourceDownload *>(query);
  Resource *r = download->resource;
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  if (download->filePath.empty()) {
    if (cache.memoryAnswerWanted(download)) {
      r->progress = -1;
      CeResourceCache::tellLoaded(r, false);
    }
  } else if (cache.active.count(r) != 0 && cache.active[r] == download) {
    cache.failFileDownload(r);
  }
  delete download;
}

void CeResourceLoader::httpProgressMessage(CeHttpQuery *query, double received, double expected) {
  ResourceDownload *download = static_cast<ResourceDownload *>(query);
  Resource *r = download->resource;
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  const bool intoFile = !download->filePath.empty();
  if (intoFile && (cache.active.count(r) == 0 || cache.active[r] != download)) return;
  if (!intoFile && !cache.memoryAnswerWanted(download)) return;
  // With no length announced the share stays 0, so such a transfer reports no progress and is not
  // stopped here.
  const double share = expected > 0 ? 100.0 * received / expected : 0.0;
  // Limited before the cast, since a double too large for an int has no defined result. 500 of
  // 2000 bytes give 25, and 3000 of 2000 give 150, which leads to the stop below.
  const int percent = share > 1000.0 ? 1000 : static_cast<int>(share);
  if (percent == download->lastPercent) return;
  if (percent <= 100) {
    download->lastPercent = percent;
    r->progress = percent;
    // The end is left to resourceLoaded, so nothing is reported when all bytes are there.
    // Transfers into memory do not set DOWNLOAD_RUNNING; they only update progress.
    if (r->downloadState == Resource::DOWNLOAD_RUNNING && received != expected) {
      // A copy, because a listener may cancel or load from its callback and so change the list.
      const std::vector<ResourceListener *> listeners = r->listeners;
      for (ResourceListener *listener : listeners)
        listener->resourceProgress(r->requestId, r, percent, static_cast<int>(received), static_cast<int>(expected));
    }
    return;
  }
  // More than announced: the transfer is stopped; the client deletes the
  // record, which closes its file, once the transfer has ended.
  httpClient.cancel(query);
  if (intoFile) {
    cache.failFileDownload(r);
  } else {
    // Told once: the answer that follows the cut is dropped.
    download->dropped = true;
    r->progress = -1;
    CeResourceCache::tellLoaded(r, false);
  }
}

// Whoever cancelled has already put the resource's state in order, so no listener is called here.
void CeResourceLoader::httpQueryCancel(CeHttpQuery *query) { delete static_cast<ResourceDownload *>(query); }

// Stops the resource's transfers and makes it idle again. Its listeners are not told and stay on
// the list, so they hear the result of the next load.
void CeResourceLoader::cancel(Resource *r) {
  if (r == nullptr) return;
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  r->progress = -1;
  cache.cancelMemoryDownloads(r);
  if (r->downloadState != Resource::DOWNLOAD_RUNNING) return;
  auto found = cache.active.find(r);
  // The download may run in another loader than this one, since each load of the resource can pick
  // a new one; the record knows the loader it belongs to.
  CeResourceLoader *owner = this;
  if (found != cache.active.end()) {
    owner = static_cast<CeResourceLoader *>(found->second->listener);
    // Erased before the client is told, so that an answer already on its way no longer finds an
    // active entry.
    cache.active.erase(found);
  }
  if (owner != nullptr) owner->httpClient.cancel(r->url);
  cache.removeOwnFile(r->path);
  r->path.clear();
  r->downloadState = Resource::DOWNLOAD_IDLE;
  r->loaded = false;
}

// Takes off one listener and stops the download once nobody is left to hear it; with others still
// waiting it goes on.
void CeResourceLoader::cancel(Resource *r, ResourceListener *listener) {
  if (r == nullptr) return;
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  auto found = std::find(r->listeners.begin(), r->listeners.end(), listener);
  if (found != r->listeners.end()) {
    // The index is worked out from the iterator, which is valid only until the listener is erased,
    // so the id goes first.
    r->listenerIds.erase(r->listenerIds.begin() + (found - r->listeners.begin()));
    r->listeners.erase(found);
  }
  if (r->listeners.empty() && r->downloadState == Resource::DOWNLOAD_RUNNING) cancel(r);
}

// The address is not used: the call goes to this loader's whole client, and resume does the same.
void CeResourceLoader::pause(std::string) {
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  httpClient.pause();
}

void CeResourceLoader::resume(std::string) {
  CeResourceCache &cache = CeResourceCache::get();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  httpClient.resume();
}
