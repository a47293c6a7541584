/*
 * Checks that a provider slot is usable and turns id arrays into object arrays for the client's
 * list calls. objects_from_ids takes over the ids on every path, so callers must not use or free
 * them afterwards.
 */
#include "client/esg_access.h"

namespace zemta::client {

int provider_access(const zemta_provider_slot *slot, pemu_esg_interface **esg, pemu_db **db) {
  // Tested first, so a slot lacking both reports 4, not 3.
  if (!slot->database) return PEMU_ERR_BAD_ARGS;
  if (!slot->esg) return PEMU_ERR_NO_RECORD;
  *esg = slot->esg;
  *db = slot->database;
  return 0;
}

int objects_from_ids(uint32_t type, uint32_t *ids, uint32_t id_count, zemta_provider_slot *slot,
                     zemta_esg_object **objects, uint32_t *count) {
  *objects = nullptr;
  *count = 0;
  if (!ids || id_count == 0) {
    pemu_mem_free(ids);
    return PEMU_ERR_NOT_FOUND;
  }
  auto *made = static_cast<zemta_esg_object *>(pemu_mem_calloc(id_count * sizeof(zemta_esg_object)));
  if (!made) {
    pemu_mem_free(ids);
    return PEMU_ERR_FAIL;
  }
  for (uint32_t i = 0; i < id_count; ++i) made[i] = zemta_esg_object{type, ids[i], slot};
  pemu_mem_free(ids);
  *objects = made;
  *count = id_count;
  return 0;
}

}  // namespace zemta::client
