// Start and stop of the middleware: directories, "system.dat", the core
// tasks, the plug-ins and their attach; and the way back.
#include <cstring>
#include <mutex>
#include <string>

#include "manager/client_events.h"
#include "manager/core_tasks.h"
#include "manager/interface_registry.h"
#include "manager/manager_state.h"
#include "manager/manager_task.h"
#include "manager/plugin_loader.h"
#include "manager/properties.h"
#include "manager/providers.h"
#include "manager/system_database.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_flute.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_msg_ids.h"
#include "zemta/pemu_task.h"

namespace zemta::manager {

namespace {

// What a start has set up so far, for the way back after a failure.
struct StartProgress {
  pemu_manager *manager = nullptr;
  uint32_t threads_at_start = 0;
  bool client_identity = false;
  bool manager_task = false;
  bool core_tasks = false;
  bool plugins = false;
};

void register_core_message_names() {
  static std::once_flag once;
  std::call_once(once, [] {
    uint32_t count = 0;
    pemu_message_name *names = zemta_core_message_names(&count);
    pemu_debug_register_messages(names, count, PEMU_DEBUG_CATEGORY_CORE);
  });
}

void prepare_log_and_data_directory() {
  pemu_debug_init();
  pemu_debug_set_data_directory(data_directory());
  pemu_flute_set_data_directory(data_directory());
  register_core_message_names();
  std::string folder = std::string(data_directory()) + "/";
  std::vector<char> path(folder.begin(), folder.end());
  path.push_back('\0');
  pemu_file_path_create(path.data());
}

bool start_tasks(StartProgress *progress) {
  pemu_queues_init();
  if (pemu_msg_queue_create(PEMU_QUEUE_CLIENT) != 0) return false;
  pemu_task_init();
  progress->client_identity = true;
  if (!start_manager_task()) return false;
  progress->manager_task = true;
  if (!start_core_tasks()) return false;
  progress->core_tasks = true;
  return true;
}

// Sends a header-only request to the MANAGER and waits on the CLIENT queue
// for the answer; false when it does not come in time.
bool ask_manager(uint32_t request_id, uint32_t answer_id, uint32_t timeout_ms) {
  pemu_message request{};
  request.message_id = request_id;
  request.sender_task = PEMU_QUEUE_CLIENT;
  if (pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &request, sizeof request, 1) != 0) return false;
  pemu_message *answer = nullptr;
  if (pemu_msg_recv_specific_with_task_id(&answer, answer_id, timeout_ms, PEMU_QUEUE_CLIENT) != 0) return false;
  release_message(answer);
  return true;
}

// The MANAGER waits for every provider and ESG task in turn; the start
// waits as long as those waits may last, and a little more.
uint32_t attach_wait_ms() { return kAttachWaitMs * (attachable_interface_count() + 1); }

void close_system_database(pemu_manager *manager) {
  set_current_manager(nullptr);
  pemu_db_close(manager->system_db);  // every change was saved when made
  manager->system_db = nullptr;
}

void leave_client_identity() {
  pemu_msg_queue_remove(PEMU_QUEUE_CLIENT);
  pemu_task_deinit();
}

// Undoes a failed start in reverse: every task started is stopped and
// joined, the plug-ins are let go, and modules are unloaded only once their
// threads have ended, before the record is freed.
void undo_start(StartProgress *progress) {
  if (progress->manager_task) stop_manager_task();
  if (progress->plugins) detach_interfaces(PEMU_QUEUE_CLIENT);
  if (progress->core_tasks) stop_core_tasks();
  clear_client_events();
  truncate_registry(0);
  if (progress->plugins) unload_plugins_when_quiet(progress->threads_at_start);
  if (progress->client_identity) leave_client_identity();
  if (progress->manager) {
    release_provider_databases(progress->manager);
    close_system_database(progress->manager);
    pemu_mem_free(progress->manager);
  }
  clear_property_listeners();
}

int start(const char *data, const char *library, const zemta_event_callback *events, uint32_t event_count,
          void *user, pemu_manager **out) {
  StartProgress progress;
  progress.threads_at_start = count_threads();
  progress.manager = static_cast<pemu_manager *>(pemu_mem_calloc(sizeof(pemu_manager)));
  if (!progress.manager) return PEMU_ERR_FAIL;
  if (!set_directories(data, library)) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_ERR,
             "zemta_init: data or library directory path is longer than %d bytes",
             PEMU_MANAGER_DIRECTORY_SIZE - 1);
    pemu_mem_free(progress.manager);
    return PEMU_ERR_FAIL;
  }
  std::string system_path;
  if (!data_file_path(PEMU_SYSTEM_DB_NAME, &system_path)) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_ERR,
             "zemta_init: data directory path too long for its files (%s must stay under %d bytes)",
             PEMU_SYSTEM_DB_NAME, PEMU_DB_PATH_SIZE);
    pemu_mem_free(progress.manager);
    return PEMU_ERR_FAIL;
  }
  prepare_log_and_data_directory();
  progress.manager->system_db = open_system_database();
  if (!progress.manager->system_db) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_ERR, "system database cannot be opened in %s", data_directory());
    pemu_mem_free(progress.manager);
    return PEMU_ERR_FAIL;
  }
  set_current_manager(progress.manager);
  clear_property_listeners();
  truncate_registry(0);
  reset_client_events(events, event_count, user);
  if (!start_tasks(&progress)) {
    undo_start(&progress);
    return PEMU_ERR_FAIL;
  }
  progress.plugins = true;
  if (load_plugins(library_directory()) != 0) {
    undo_start(&progress);
    return PEMU_ERR_FAIL;
  }
  if (!ask_manager(PEMU_MANAGER_ATTACH_REQUEST, PEMU_MANAGER_ATTACH_RESPONSE, attach_wait_ms())) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_ERR, "the MANAGER did not answer the attach");
    undo_start(&progress);
    return PEMU_ERR_FAIL;
  }
  *out = progress.manager;
  return 0;
}

void stop(pemu_manager *manager) {
  stop_core_tasks();
  if (ask_manager(PEMU_MANAGER_DETACH_REQUEST, PEMU_MANAGER_DETACH_RESPONSE, kShutdownWaitMs)) {
    join_manager_task();
  } else {
    // No answer in time: the MANAGER is stopped before anything it uses goes.
    stop_manager_task();
  }
  clear_client_events();
  truncate_registry(0);
  forget_plugins();  // plug-in modules stay loaded
  release_provider_databases(manager);
  close_system_database(manager);
  clear_property_listeners();
  leave_client_identity();
  pemu_mem_free(manager);
}

}  // namespace

}  // namespace zemta::manager

extern "C" {

PEMU_API int pemu_manager_init(void *, const char *data_directory, const char *library_directory,
                               const zemta_event_callback *events, uint32_t event_count, void *user,
                               pemu_manager **manager) {
  if (!manager) return PEMU_ERR_ARGUMENT;
  *manager = nullptr;
  if (zemta::manager::current_manager()) return PEMU_ERR_FAIL;  // one middleware per process
  return zemta::manager::start(data_directory, library_directory, events, event_count, user, manager);
}

PEMU_API int pemu_manager_deinit(pemu_manager **manager) {
  if (!manager || !*manager) return PEMU_ERR_ARGUMENT;
  zemta::manager::stop(*manager);
  *manager = nullptr;
  return 0;
}

PEMU_API int zemta_init(zemta_handle *handle, void *reserved, const char *data_directory,
                        const char *library_directory, const zemta_event_callback *events, uint32_t event_count,
                        void *user) {
  if (!handle) return PEMU_ERR_ARGUMENT;
  *handle = nullptr;
  auto *box = static_cast<zemta_instance *>(pemu_mem_calloc(sizeof(zemta_instance)));
  if (!box) return PEMU_ERR_FAIL;
  if (pemu_manager_init(reserved, data_directory, library_directory, events, event_count, user, &box->manager) !=
      0) {
    pemu_mem_free(box);
    return PEMU_ERR_FAIL;
  }
  *handle = box;
  return 0;
}

PEMU_API int zemta_deinit(zemta_handle handle) {
  if (!handle) return PEMU_ERR_ARGUMENT;
  if (handle->manager) pemu_manager_deinit(&handle->manager);
  pemu_mem_free(handle);
  return 0;
}

}  // extern "C"
