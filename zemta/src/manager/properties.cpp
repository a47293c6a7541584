// Properties and their listeners.
#include "manager/properties.h"

#include <cstring>
#include <mutex>
#include <string>

#include "manager/manager_state.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_string.h"
#include "zemta/pemu_task.h"

namespace zemta::manager {

namespace {

// One registration: the task is told of changes to this property only. A task that follows several
// properties takes one entry for each.
struct Listener {
  uint32_t property_id;
  uint32_t task_id;  // 0: free
};

// Guards g_listeners, and is held by pemu_manager_property_notify while it posts.
std::mutex g_listener_lock;
Listener g_listeners[PEMU_MANAGER_MAX_PROPERTY_LISTENERS];

// A row of the property, or null (the caller frees the result).
int find_property(pemu_db *db, uint32_t property_id, pemu_db_result **rows) {
  *rows = nullptr;
  // Three outcomes: 0 with the result standing on the row, PEMU_ERR_NO_ROW when there is none,
  // PEMU_ERR_FAIL when the query failed. The setter chooses between update, insert and giving up
  // by them.
  if (pemu_db_executef(db, "SELECT * FROM property WHERE property.id='%d';", rows,
                       static_cast<int>(property_id)) != 0) {
    return PEMU_ERR_FAIL;
  }
  return pemu_db_result_next_row(*rows) == 0 ? 0 : PEMU_ERR_NO_ROW;
}

}  // namespace

void clear_property_listeners() {
  std::lock_guard<std::mutex> lock(g_listener_lock);
  for (Listener &listener : g_listeners) listener = Listener{};
}

}  // namespace zemta::manager

extern "C" {

using namespace zemta::manager;

PEMU_API int pemu_manager_get_property(uint32_t property_id, char **text) {
  if (!text) return PEMU_ERR_ARGUMENT;
  *text = nullptr;
  pemu_db *db = system_db();
  if (!db) return PEMU_ERR_FAIL;
  pemu_db_result *rows = nullptr;
  int found = find_property(db, property_id, &rows);
  int status = PEMU_ERR_FAIL;
  if (found == 0) {
    const char *value = "";
    // The value is duplicated before the rows are freed, so the caller's text does not depend on
    // the result.
    if (pemu_db_result_get_str(rows, "value", &value) == 0 && pemu_string_duplicate(text, value) == 0) status = 0;
  }
  pemu_db_result_free(rows);
  return status;
}

PEMU_API int pemu_manager_set_property(uint32_t property_id, const char *value) {
  pemu_db *db = system_db();
  if (!db) return PEMU_ERR_FAIL;
  std::string text = value ? value : "";
  // The text goes between single quotes in the statement, where a quote would end the literal.
  // Each becomes the byte 0xFF, so the length stays the same.
  for (char &c : text) {
    if (c == '\'') c = static_cast<char>(0xFF);
  }
  bool stored = false;
  {
    // Held from the lookup to the save, so that no other holder of this lock can add the same
    // property between the two.
    std::lock_guard<std::recursive_mutex> lock(system_db_lock());
    pemu_db_result *rows = nullptr;
    int found = find_property(db, property_id, &rows);
    pemu_db_result_free(rows);
    // A missing row is no error here: it leads to the INSERT below.
    if (found == PEMU_ERR_FAIL) return PEMU_ERR_FAIL;
    pemu_db_result *result = nullptr;
    int status = found == 0
                     ? pemu_db_executef(db, "UPDATE property SET value = '%s' WHERE property.id = '%d';", &result,
                                        text.c_str(), static_cast<int>(property_id))
                     : pemu_db_executef(db, "INSERT INTO property (id, value) VALUES ('%d', '%s');", &result,
                                        static_cast<int>(property_id), text.c_str());
    pemu_db_result_free(result);
    stored = status == 0 && pemu_db_save(db) == 0;
  }
  if (!stored) return PEMU_ERR_FAIL;
  // Sent after the database lock is released and only for a stored value. Setting the same text
  // again also notifies.
  pemu_manager_property_notify(property_id);
  return 0;
}

PEMU_API int pemu_manager_property_listener_add(uint32_t property_id, uint32_t task_id) {
  // Task 0 would store an entry that still reads as free.
  if (task_id == 0) return PEMU_ERR_ARGUMENT;
  std::lock_guard<std::mutex> lock(g_listener_lock);
  for (Listener &listener : g_listeners) {
    // Existing entries are not compared: a pair added twice takes two entries, gets two events for
    // a change and needs two removals.
    if (listener.task_id == 0) {
      listener = Listener{property_id, task_id};
      return 0;
    }
  }
  return PEMU_ERR_FAIL;
}

PEMU_API int pemu_manager_property_listener_remove(uint32_t property_id, uint32_t task_id) {
  std::lock_guard<std::mutex> lock(g_listener_lock);
  for (Listener &listener : g_listeners) {
    if (listener.task_id != 0 && listener.property_id == property_id && listener.task_id == task_id) {
      listener = Listener{};
      return 0;
    }
  }
  return PEMU_ERR_FAIL;
}

PEMU_API int pemu_manager_property_notify(uint32_t property_id) {
  std::lock_guard<std::mutex> lock(g_listener_lock);
  for (const Listener &listener : g_listeners) {
    if (listener.task_id == 0 || listener.property_id != property_id) continue;
    pemu_manager_property_changed_event event{};
    event.header.message_id = PEMU_MANAGER_PROPERTY_CHANGED_EVENT;
    event.header.sender_task = PEMU_QUEUE_MANAGER;
    event.property_id = property_id;
    // The result of the post is not looked at, so one queue that takes no message does not keep
    // the others from theirs.
    pemu_msg_queue_post(listener.task_id, &event.header, sizeof event, 1);
  }
  return 0;
}

PEMU_API int zemta_property_get(zemta_handle handle, uint32_t property_id, char **text) {
  if (!text) return PEMU_ERR_ARGUMENT;
  *text = nullptr;
  if (!handle || !handle->manager || !current_manager()) return PEMU_ERR_NO_RECORD;
  if (pemu_manager_get_property(property_id, text) == 0) return 0;
  // A property that is missing or cannot be read gives the client an empty text of its own.
  return pemu_string_duplicate(text, "") == 0 ? 0 : PEMU_ERR_FAIL;
}

PEMU_API int zemta_property_set(zemta_handle handle, uint32_t property_id, const char *value) {
  if (!handle || !handle->manager || !current_manager()) return PEMU_ERR_NO_RECORD;
  return pemu_manager_set_property(property_id, value) == 0 ? 0 : PEMU_ERR_FAIL;
}

}  // extern "C"
