// The interface registry's core-only operations.
#ifndef ZEMTA_MANAGER_INTERFACE_REGISTRY_H
#define ZEMTA_MANAGER_INTERFACE_REGISTRY_H

#include <cstdint>
#include <vector>

#include "zemta/pemu_interfaces.h"

namespace zemta::manager {

// The records of a type in registration order.
std::vector<void *> interfaces_of_type(uint32_t type);

template <typename Record>
std::vector<Record *> interfaces(uint32_t type) {
  std::vector<Record *> records;
  for (void *record : interfaces_of_type(type)) records.push_back(static_cast<Record *>(record));
  return records;
}

// The entry holding the record becomes empty; false when it is not there.
bool remove_interface(const void *record);
// Number of entries used so far (removed ones included).
uint32_t registry_used();
// Empties the entries from index first on, so that registrations made from
// then on are forgotten; first 0 empties the registry.
void truncate_registry(uint32_t first);

// The first ESG interface of the protocol, or null.
pemu_esg_interface *esg_interface_for(uint32_t protocol);
// True when the provider interface serves the protocol.
bool serves_protocol(const pemu_provider_interface *provider, uint32_t protocol);

}  // namespace zemta::manager

#endif
