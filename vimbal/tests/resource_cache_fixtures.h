// Listener, folder and database helpers for the resource cache tests. The
// cache is process-wide; its close returns it to the state of a fresh
// process. A test that needs a second run of the cache in another process
// does its first run in a helper program.
#ifndef VIMBAL_TESTS_RESOURCE_CACHE_FIXTURES_H
#define VIMBAL_TESTS_RESOURCE_CACHE_FIXTURES_H

#include "vimbal/resource.h"

#include <zemta/pemu_db.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingResourceListener : public ResourceListener {
 public:
  struct Loaded {
    int requestId;
    Resource *resource;
    bool success;
    std::thread::id thread;
  };

  void resourceLoaded(int requestId, Resource *resource, bool success) override {
    std::lock_guard<std::mutex> hold(lock);
    loaded.push_back({requestId, resource, success, std::this_thread::get_id()});
    changed.notify_all();
  }
  void resourceProgress(int, Resource *, int percent, int, int) override {
    std::lock_guard<std::mutex> hold(lock);
    percents.push_back(percent);
    changed.notify_all();
  }

  bool waitLoaded(size_t count, int ms = 30000) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return loaded.size() >= count; });
  }
  bool waitProgress(size_t count, int ms = 30000) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return percents.size() >= count; });
  }
  std::vector<Loaded> loadedCalls() {
    std::lock_guard<std::mutex> hold(lock);
    return loaded;
  }
  std::vector<int> progressCalls() {
    std::lock_guard<std::mutex> hold(lock);
    return percents;
  }

 private:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Loaded> loaded;
  std::vector<int> percents;
};

struct CacheRow {
  std::string path;
  int isLocal = -1, isDownloaded = -1, cachePolicy = -1, resourceType = -1;
};

// The rows of cerl_db.dat by url, read through a handle of its own.
inline std::map<std::string, CacheRow> readCacheRows(const std::string &folder) {
  std::map<std::string, CacheRow> rows;
  pemu_db *db = nullptr;
  if (pemu_db_open((folder + "/cerl_db.dat").c_str(), &db, 1, 0) != 0) return rows;
  pemu_db_result *result = nullptr;
  if (pemu_db_execute(db, "SELECT * FROM resource;", &result) == 0) {
    while (pemu_db_result_next_row(result) == 0) {
      const char *url = "";
      const char *path = "";
      CacheRow row;
      pemu_db_result_get_str(result, "url", &url);
      pemu_db_result_get_str(result, "path", &path);
      row.path = path;
      pemu_db_result_get_int(result, "isLocal", &row.isLocal);
      pemu_db_result_get_int(result, "isDownloaded", &row.isDownloaded);
      pemu_db_result_get_int(result, "cachePolicy", &row.cachePolicy);
      pemu_db_result_get_int(result, "resourceType", &row.resourceType);
      rows[url] = row;
    }
  }
  pemu_db_result_free(result);
  pemu_db_close(db);
  return rows;
}

// Names of the folder's entries other than the cache database.
inline std::vector<std::string> cacheFolderFiles(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("cerl_db.dat", 0) != 0) names.push_back(name);
  }
  return names;
}

#ifdef VIMBAL_RESOURCE_CACHE_RUN
// Downloads the addresses into folder in a run of the cache of its own (a
// fresh process: a fork of this threaded one could inherit a held lock);
// true when every download succeeded.
inline bool runCacheElsewhere(const std::string &folder, int type, const std::vector<std::string> &urls) {
  std::vector<std::string> words = {VIMBAL_RESOURCE_CACHE_RUN, folder, std::to_string(type)};
  words.insert(words.end(), urls.begin(), urls.end());
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// Open descriptors of this process that point at path.
inline int descriptorsOn(const std::string &path) {
  int count = 0;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    if (!linkError && target.rfind(path, 0) == 0) ++count;
  }
  return count;
}

// Polls a condition that has no event of its own to wait for.
inline bool eventually(const std::function<bool()> &condition, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

#endif
