// Object lists of the client API: services, programme events,
// interactivities and feeds of a provider, service conflicts and the
// guide languages of all bound providers.
#include <cstring>
#include <string>
#include <vector>

#include "client/esg_access.h"
#include "manager/manager_state.h"
#include "zemta/pemu_runtime.h"

namespace zemta::client {

namespace {

// Checks shared by the lists of an object's provider: a kind-0 slot that is
// mounted and has an interface. External slots offer none of these lists.
int object_provider(const zemta_esg_object *object, pemu_esg_interface **esg, pemu_db **db) {
  // Null objects are caught here, so callers may hand their argument on unchecked and use its
  // fields once 0 has come back.
  if (!object || !object->slot) return PEMU_ERR_ARGUMENT;
  // The kind must be known before provider_access, which reads the slot's fields in the provider
  // layout.
  if (slot_kind(object->slot) != ZEMTA_SLOT_KIND_PROVIDER) return PEMU_ERR_NOT_OFFERED;
  return provider_access(object->slot, esg, db);
}

// An ESG operation's failure counts as an empty answer; what it handed out
// is released either way.
int list_result(int operation_status, uint32_t type, uint32_t *ids, uint32_t id_count, zemta_provider_slot *slot,
                zemta_esg_object **objects, uint32_t *count) {
  // The ids are freed here because the pointer is then dropped. With null and 0, objects_from_ids
  // answers 5, so a caller cannot tell a failed operation from an empty list.
  if (operation_status != 0) {
    pemu_mem_free(ids);
    ids = nullptr;
    id_count = 0;
  }
  return objects_from_ids(type, ids, id_count, slot, objects, count);
}

// Expects an object whose slot has already been found external. The ids end in objects_from_ids
// like a provider's, so feeds_get must hand out memory that pemu_mem_free can release.
int external_feeds(const zemta_esg_object &object, zemta_esg_object **objects, uint32_t *count) {
  const zemta_external_slot *slot = external_slot(object.slot);
  if (!slot->getters || !slot->getters->feeds_get) return PEMU_ERR_ARGUMENT;
  uint32_t *ids = nullptr;
  uint32_t id_count = 0;
  int status = slot->getters->feeds_get(slot->context, object.type, object.id, &ids, &id_count);
  // The feeds keep the external slot, and a later attribute read on them therefore goes to the
  // table's feed getters.
  return list_result(status, ZEMTA_OBJECT_FEED, ids, id_count, object.slot, objects, count);
}

// Codes lie packed, three bytes each without a terminator. Stepping by three compares whole codes
// only: in "engdeu" the bytes "ngd" are never taken for a code.
bool has_code(const std::vector<char> &codes, const char *code) {
  for (size_t i = 0; i + 3 <= codes.size(); i += 3) {
    if (std::memcmp(&codes[i], code, 3) == 0) return true;
  }
  return false;
}

// Appends the slot's codes that are not yet in merged, keeping the order of first appearance. With
// "engdeu" already merged, a slot answering "deufra" adds only "fra". A slot that cannot answer is
// skipped, so one provider does not spoil the list of the others.
void merge_languages(const zemta_provider_slot &slot, std::vector<char> *merged) {
  if (!slot.esg || !slot.esg->esg_languages_get || !slot.database) return;
  char *codes = nullptr;
  uint32_t code_count = 0;
  if (slot.esg->esg_languages_get(slot.database, &codes, &code_count) == 0 && codes) {
    for (uint32_t i = 0; i < code_count; ++i) {
      const char *code = codes + 3 * i;
      if (!has_code(*merged, code)) merged->insert(merged->end(), code, code + 3);
    }
  }
  // Runs after a failed call too, so codes handed out together with an error are not leaked.
  pemu_mem_free(codes);
}

}  // namespace

}  // namespace zemta::client

extern "C" {

using namespace zemta::client;

PEMU_API int zemta_services_get(const zemta_provider *provider, zemta_esg_object **objects, uint32_t *count) {
  clear_list(objects, count);
  if (!provider || !provider->slot || !objects || !count) return PEMU_ERR_ARGUMENT;
  // A provider is not an object, so object_provider cannot be used and its kind check is repeated
  // here.
  if (slot_kind(provider->slot) != ZEMTA_SLOT_KIND_PROVIDER) return PEMU_ERR_NOT_OFFERED;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = provider_access(provider->slot, &esg, &db);
  if (status != 0) return status;
  // An interface may leave out single operations; that gives a different code from an operation
  // that ran and found nothing.
  if (!esg->services_get) return PEMU_ERR_NOT_OFFERED;
  uint32_t *ids = nullptr;
  uint32_t id_count = 0;
  status = esg->services_get(db, &ids, &id_count);
  return list_result(status, ZEMTA_OBJECT_SERVICE, ids, id_count, provider->slot, objects, count);
}

PEMU_API int zemta_program_events_get(const zemta_esg_object *service, zemta_esg_object **objects,
                                      uint32_t *count) {
  clear_list(objects, count);
  // The type is read only for a non-null service. A null one passes this line and gets the same
  // argument error from object_provider.
  if (!objects || !count || (service && service->type != ZEMTA_OBJECT_SERVICE)) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = object_provider(service, &esg, &db);
  if (status != 0) return status;
  if (!esg->program_events_get) return PEMU_ERR_NOT_OFFERED;
  uint32_t *ids = nullptr;
  uint32_t id_count = 0;
  status = esg->program_events_get(db, service->id, &ids, &id_count);
  return list_result(status, ZEMTA_OBJECT_PROGRAM_EVENT, ids, id_count, service->slot, objects, count);
}

PEMU_API int zemta_interactivities_get(const zemta_esg_object *object, zemta_esg_object **objects,
                                       uint32_t *count) {
  clear_list(objects, count);
  if (!objects || !count) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = object_provider(object, &esg, &db);
  if (status != 0) return status;
  if (!esg->interactivities_get) return PEMU_ERR_NOT_OFFERED;
  uint32_t *ids = nullptr;
  uint32_t id_count = 0;
  // No type is refused here; the object's type goes along with its id and the interface decides
  // what it answers.
  status = esg->interactivities_get(db, object->type, object->id, &ids, &id_count);
  return list_result(status, ZEMTA_OBJECT_INTERACTIVITY, ids, id_count, object->slot, objects, count);
}

PEMU_API int zemta_esg_object_feeds_get(const zemta_esg_object *object, zemta_esg_object **objects,
                                        uint32_t *count) {
  clear_list(objects, count);
  if (!object || !object->slot || !objects || !count) return PEMU_ERR_ARGUMENT;
  // Feeds are the one list that external slots can answer, so they branch off before the provider
  // checks. The type restriction below does not apply to them; their feeds_get receives the type
  // as it is.
  if (is_external(object->slot)) return external_feeds(*object, objects, count);
  if (slot_kind(object->slot) != ZEMTA_SLOT_KIND_PROVIDER) return PEMU_ERR_ARGUMENT;
  if (object->type != ZEMTA_OBJECT_SERVICE && object->type != ZEMTA_OBJECT_PROGRAM_EVENT &&
      object->type != ZEMTA_OBJECT_INTERACTIVITY) {
    return PEMU_ERR_ARGUMENT;
  }
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = provider_access(object->slot, &esg, &db);
  if (status != 0) return status;
  // A missing operation is an argument error here, as in external_feeds, and not the "not offered"
  // code of the other lists.
  if (!esg->feeds_get) return PEMU_ERR_ARGUMENT;
  uint32_t *ids = nullptr;
  uint32_t id_count = 0;
  status = esg->feeds_get(db, object->type, object->id, &ids, &id_count);
  return list_result(status, ZEMTA_OBJECT_FEED, ids, id_count, object->slot, objects, count);
}

PEMU_API int zemta_services_check_for_conflicts(const zemta_esg_object *service, const zemta_esg_object *other,
                                                uint32_t option) {
  if (!other || !other->slot) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = object_provider(service, &esg, &db);
  if (status != 0) return status;
  if (!esg->check_services_for_conflicts) return PEMU_ERR_NOT_OFFERED;
  // Only the other service's id is handed over, and the lookup runs in the first service's
  // database. Any nonzero answer is folded into 1.
  return esg->check_services_for_conflicts(db, service->id, other->id, option) == 0 ? 0 : PEMU_ERR_FAIL;
}

PEMU_API int zemta_available_esg_languages_get(zemta_handle handle, char **codes, uint32_t *count) {
  if (codes) *codes = nullptr;
  if (count) *count = 0;
  // A handle counts only while its manager is the current one. This comes before the output check,
  // so a stale handle gives 1 even when the outputs are null.
  if (!handle || !handle->manager || handle->manager != zemta::manager::current_manager()) return PEMU_ERR_FAIL;
  if (!codes || !count) return PEMU_ERR_ARGUMENT;
  std::vector<char> merged;
  for (const zemta_provider_slot &slot : handle->manager->slots) {
    // The first slot with provider id 0 ends the scan; slots behind it are not visited.
    if (slot.provider_id == 0) break;
    merge_languages(slot, &merged);
  }
  // No languages at all is a success with null and 0, unlike the object lists, which answer 5.
  if (merged.empty()) return 0;
  // The block holds just the packed codes, with no terminator, and the count is in codes, not
  // bytes: "engdeufra" gives 9 bytes and count 3.
  auto *result = static_cast<char *>(pemu_mem_calloc(merged.size()));
  if (!result) return PEMU_ERR_FAIL;
  std::memcpy(result, merged.data(), merged.size());
  *codes = result;
  *count = static_cast<uint32_t>(merged.size() / 3);
  return 0;
}

}  // extern "C"
