// Interface registry: 32 entries {type, record} in registration order. A
// removed entry stays empty in its place; new ones go behind the last used.
#include "manager/interface_registry.h"

#include <mutex>

#include "zemta/pemu_runtime.h"

namespace zemta::manager {

namespace {

// Keeps the records plug-ins register as services and hands them out by type, from one
// process-wide table behind one mutex. Registration fills the next slot, and a lookup copies the
// matching pointers out under the lock, so callers walk their copy without holding it. The table
// stores bare pointers and frees none of them: a record must outlive its entry and any copy still
// being walked.
struct Entry {
  uint32_t type = 0;
  void *record = nullptr;
};

struct Registry {
  std::mutex lock;
  Entry entries[PEMU_INTERFACE_REGISTRY_SIZE];
  // Removal leaves this alone: with three entries and the middle one removed it stays 3, and the
  // next record goes into slot 3.
  uint32_t used = 0;
};

Registry &registry() {
  static Registry instance;
  return instance;
}

}  // namespace

std::vector<void *> interfaces_of_type(uint32_t type) {
  Registry &reg = registry();
  std::lock_guard<std::mutex> guard(reg.lock);
  std::vector<void *> records;
  for (uint32_t i = 0; i < reg.used; ++i) {
    // An emptied entry has type 0, so the record check keeps nulls out of a lookup for type 0.
    if (reg.entries[i].type == type && reg.entries[i].record) records.push_back(reg.entries[i].record);
  }
  return records;
}

bool remove_interface(const void *record) {
  Registry &reg = registry();
  std::lock_guard<std::mutex> guard(reg.lock);
  for (uint32_t i = 0; i < reg.used; ++i) {
    if (reg.entries[i].record == record) {
      reg.entries[i] = Entry{};
      return true;
    }
  }
  return false;
}

uint32_t registry_used() {
  Registry &reg = registry();
  std::lock_guard<std::mutex> guard(reg.lock);
  return reg.used;
}

void truncate_registry(uint32_t first) {
  Registry &reg = registry();
  std::lock_guard<std::mutex> guard(reg.lock);
  // With 5 used and first 3, slots 3 and 4 are emptied and used drops to 3, so the next
  // registration takes slot 3 again.
  for (uint32_t i = first; i < PEMU_INTERFACE_REGISTRY_SIZE; ++i) reg.entries[i] = Entry{};
  if (first < reg.used) reg.used = first;
}

pemu_esg_interface *esg_interface_for(uint32_t protocol) {
  for (auto *esg : interfaces<pemu_esg_interface>(PEMU_INTERFACE_ESG)) {
    if (esg->protocol == protocol) return esg;
  }
  return nullptr;
}

bool serves_protocol(const pemu_provider_interface *provider, uint32_t protocol) {
  if (protocol == 0) return false;
  for (uint32_t p : provider->protocols) {
    if (p == protocol) return true;
  }
  return false;
}

}  // namespace zemta::manager

extern "C" {

PEMU_API int pemu_manager_register_interface(uint32_t type, void *record) {
  if (type == 0 || !record) return PEMU_ERR_FAIL;
  auto &reg = zemta::manager::registry();
  // Held over the check and the write, so two threads registering at once cannot take the same
  // slot.
  std::lock_guard<std::mutex> guard(reg.lock);
  // A full registry refuses: overwriting an entry would lose a plug-in's service.
  if (reg.used >= PEMU_INTERFACE_REGISTRY_SIZE) return PEMU_ERR_FAIL;
  reg.entries[reg.used].type = type;
  reg.entries[reg.used].record = record;
  ++reg.used;
  return 0;
}

PEMU_API int pemu_manager_get_interfaces(uint32_t type, void ***records, uint32_t *count) {
  if (!records || !count) return PEMU_ERR_ARGUMENT;
  std::vector<void *> found = zemta::manager::interfaces_of_type(type);
  *count = 0;
  if (found.empty()) return PEMU_ERR_FAIL;
  // The array is the caller's to free, but it holds only pointers to the registered records.
  auto *array = static_cast<void **>(pemu_mem_calloc(found.size() * sizeof(void *)));
  if (!array) return PEMU_ERR_FAIL;
  for (size_t i = 0; i < found.size(); ++i) array[i] = found[i];
  *records = array;
  *count = static_cast<uint32_t>(found.size());
  return 0;
}

}  // extern "C"
