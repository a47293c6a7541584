// Plug-in loader: every ".so" of the library directory that exports
// pemu_init is loaded and kept when pemu_init answers 0 (at most 32).
#include "manager/plugin_loader.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "manager/interface_registry.h"
#include "runtime/file_path.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

namespace zemta::manager {

namespace {

constexpr char kPluginSuffix[] = ".so";
constexpr size_t kPluginSuffixLength = sizeof kPluginSuffix - 1;
constexpr uint32_t kQuietWaitMs = 2000;
constexpr uint32_t kQuietPollMs = 10;

std::vector<pemu_dl_handle> g_modules;

bool is_plugin_name(const char *name) {
  size_t length = std::strlen(name);
  return length > kPluginSuffixLength &&
         std::strcmp(name + length - kPluginSuffixLength, kPluginSuffix) == 0;
}

// Waits up to kQuietWaitMs for the thread count to fall to the limit.
bool threads_ended(uint32_t thread_limit) {
  for (uint32_t waited = 0;; waited += kQuietPollMs) {
    if (count_threads() <= thread_limit) return true;
    if (waited >= kQuietWaitMs) return false;
    pemu_time_sleep(kQuietPollMs);
  }
}

// Unloads a module that refused; one that left a thread running stays.
void unload_refused(pemu_dl_handle module, uint32_t threads_before, const std::string &path) {
  if (threads_ended(threads_before)) {
    pemu_dl_close(module);
  } else {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "%s refused but left a thread; it stays loaded",
             path.c_str());
  }
}

// 0 kept, 1 refused or not a middleware plug-in.
int load_one(const std::string &path) {
  // A library whose file shows no entry is not loaded to find that out.
  if (pemu_dl_offers(path.c_str(), PEMU_PLUGIN_ENTRY) == 1) return 1;
  pemu_dl_handle module = nullptr;
  if (pemu_dl_open(path.c_str(), &module) != 0 || !module) return 1;
  void *symbol = nullptr;
  if (pemu_dl_sym(module, PEMU_PLUGIN_ENTRY, &symbol) != 0 || !symbol) {
    // Not ours (a catalogue plug-in, or a library the plug-ins link): it
    // stays loaded. Unloading would run the finalisers of the libraries it
    // brought in and orphan what their initialisers allocated, and the
    // catalogue loads its plug-ins again anyway.
    return 1;
  }
  auto entry = reinterpret_cast<pemu_plugin_entry>(symbol);
  uint32_t registered_before = registry_used();
  uint32_t threads_before = count_threads();
  int result = entry();
  if (result == 0) {
    g_modules.push_back(module);
    return 0;
  }
  PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_INFO, "%s: pemu_init gave %d; unloaded", path.c_str(), result);
  // What it registered before refusing must not outlive its code.
  truncate_registry(registered_before);
  unload_refused(module, threads_before, path);
  return 1;
}

}  // namespace

uint32_t count_threads() {
  DIR *tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  uint32_t count = 0;
  while (dirent *entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

int load_plugins(const char *directory) {
  g_modules.clear();
  // Sorted, so the registry's order does not depend on the file system.
  std::vector<std::string> names;
  pemu_file_directory listing{};
  while (pemu_file_directory_read(directory, &listing) == 0) {
    if (listing.type == PEMU_FILE_TYPE_FILE && is_plugin_name(listing.name)) names.emplace_back(listing.name);
  }
  pemu_file_directory_close(&listing);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    if (g_modules.size() >= PEMU_MANAGER_MAX_MODULES) {
      PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_ERR, "more than %d plug-ins; %s refused",
               PEMU_MANAGER_MAX_MODULES, name.c_str());
      return 1;
    }
    std::string path = std::string(directory) + "/" + name;
    std::vector<char> legal(path.begin(), path.end());
    legal.push_back('\0');
    zemta::repair_path_in_place(legal.data(), legal.size());
    load_one(legal.data());
  }
  return 0;
}

uint32_t loaded_module_count() { return static_cast<uint32_t>(g_modules.size()); }

void unload_plugins_when_quiet(uint32_t thread_limit) {
  if (!g_modules.empty() && threads_ended(thread_limit)) {
    for (pemu_dl_handle module : g_modules) pemu_dl_close(module);
  } else if (!g_modules.empty()) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "plug-in threads still run; modules stay loaded");
  }
  g_modules.clear();
}

void forget_plugins() { g_modules.clear(); }

}  // namespace zemta::manager
