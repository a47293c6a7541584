// What the client calls share to reach a guide object's provider: the
// slot's kind, the provider's ESG interface and database, and the making of
// object arrays from id arrays.
#ifndef ZEMTA_CLIENT_ESG_ACCESS_H
#define ZEMTA_CLIENT_ESG_ACCESS_H

#include <cstring>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/zemta.h"

namespace zemta::client {

// Both slot layouts begin with their kind; it is read as bytes because the
// pointer may be an external slot in disguise.
inline uint32_t slot_kind(const zemta_provider_slot *slot) {
  uint32_t kind = 0;
  std::memcpy(&kind, slot, sizeof kind);
  return kind;
}

inline const zemta_external_slot *external_slot(const zemta_provider_slot *slot) {
  return reinterpret_cast<const zemta_external_slot *>(slot);
}

inline bool is_external(const zemta_provider_slot *slot) { return slot_kind(slot) == ZEMTA_SLOT_KIND_EXTERNAL; }

// The ESG interface and database of a provider slot: 0; 4 when it is not
// mounted; 3 without ESG interface.
int provider_access(const zemta_provider_slot *slot, pemu_esg_interface **esg, pemu_db **db);

// Turns an id array from an ESG operation into objects of the type and
// slot; the ids are freed. 0; 5 (null, 0) without ids; 1 when the array
// cannot be made.
int objects_from_ids(uint32_t type, uint32_t *ids, uint32_t id_count, zemta_provider_slot *slot,
                     zemta_esg_object **objects, uint32_t *count);

// Clears a pair of list outputs that may be null.
inline void clear_list(zemta_esg_object **objects, uint32_t *count) {
  if (objects) *objects = nullptr;
  if (count) *count = 0;
}

}  // namespace zemta::client

#endif
