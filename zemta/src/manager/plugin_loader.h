// Loading of the middleware plug-ins of the library directory.
#ifndef ZEMTA_MANAGER_PLUGIN_LOADER_H
#define ZEMTA_MANAGER_PLUGIN_LOADER_H

#include <cstdint>

namespace zemta::manager {

// Threads of the process now (entries of /proc/self/task).
uint32_t count_threads();

// Loads every ".so" of the directory that has pemu_init and keeps those
// whose pemu_init returns 0; a refused module's interfaces are removed. 0;
// 1 when a module is found after 32 were kept.
int load_plugins(const char *directory);
// Number of modules kept.
uint32_t loaded_module_count();
// Unloads the kept modules once the process is back to at most
// thread_limit threads (their threads ended); otherwise they stay loaded,
// as code still running must stay mapped. The table is emptied either way.
void unload_plugins_when_quiet(uint32_t thread_limit);
// Forgets the kept modules; they stay loaded.
void forget_plugins();

}  // namespace zemta::manager

#endif
