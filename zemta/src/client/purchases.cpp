// Purchase calls of the client API, answered by ESG interfaces that offer
// them, and the purchase request to the purchase task.
#include "client/esg_access.h"
#include "manager/manager_state.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"

namespace zemta::client {

namespace {

// Common gate of the purchase queries: a null slot is an argument error, a slot of another kind
// gives PEMU_ERR_NOT_OFFERED, and otherwise provider_access fills esg and db. Callers must still
// test the single operation for null, since an interface may leave it out.
int slot_provider(zemta_provider_slot *slot, pemu_esg_interface **esg, pemu_db **db) {
  if (!slot) return PEMU_ERR_ARGUMENT;
  if (slot_kind(slot) != ZEMTA_SLOT_KIND_PROVIDER) return PEMU_ERR_NOT_OFFERED;
  return provider_access(slot, esg, db);
}

// Last step of the queries whose results share one type. The ids array is handed over by the
// caller, which does not use or free it afterwards.
int as_objects(int operation_status, uint32_t type, uint32_t *ids, uint32_t id_count, zemta_provider_slot *slot,
               zemta_esg_object **objects, uint32_t *count) {
  // A failed operation may have left a partial array: it is dropped and the conversion runs on an
  // empty list. The caller therefore sees the result of objects_from_ids for zero ids, not the
  // operation's own status.
  if (operation_status != 0) {
    pemu_mem_free(ids);
    ids = nullptr;
    id_count = 0;
  }
  return objects_from_ids(type, ids, id_count, slot, objects, count);
}

using PurchaseList = int (*)(pemu_db *, uint32_t, uint32_t **, uint32_t *);

// Shared body of the price and channel queries, which differ only in the interface member called
// and in the type given to the results. The member pointer lets the operation be named before the
// interface is known; it is resolved once slot_provider has found the provider.
int purchase_list(const zemta_esg_object *purchase, PurchaseList pemu_esg_interface::*operation, uint32_t type,
                  zemta_esg_object **objects, uint32_t *count) {
  clear_list(objects, count);
  if (!purchase || !objects || !count) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = slot_provider(purchase->slot, &esg, &db);
  if (status != 0) return status;
  PurchaseList list = esg->*operation;
  if (!list) return PEMU_ERR_NOT_OFFERED;
  uint32_t *ids = nullptr;
  uint32_t id_count = 0;
  status = list(db, purchase->id, &ids, &id_count);
  return as_objects(status, type, ids, id_count, purchase->slot, objects, count);
}

}  // namespace

}  // namespace zemta::client

extern "C" {

using namespace zemta::client;

PEMU_API int zemta_purchases_get(const zemta_provider *provider, zemta_esg_object **objects, uint32_t *count) {
  // Comes before the argument check so that the early error returns pass through it too.
  clear_list(objects, count);
  if (!provider || !objects || !count) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = slot_provider(provider->slot, &esg, &db);
  if (status != 0) return status;
  if (!esg->purchases_get) return PEMU_ERR_NOT_OFFERED;
  uint32_t *ids = nullptr;
  uint32_t id_count = 0;
  status = esg->purchases_get(db, &ids, &id_count);
  return as_objects(status, ZEMTA_OBJECT_PURCHASE, ids, id_count, provider->slot, objects, count);
}

PEMU_API int zemta_purchases_for_object_get(const zemta_provider *provider, const zemta_esg_object *object,
                                            zemta_esg_object **objects, uint32_t *count) {
  clear_list(objects, count);
  if (!provider || !object || !objects || !count) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = slot_provider(provider->slot, &esg, &db);
  if (status != 0) return status;
  if (!esg->purchases_for_object_get) return PEMU_ERR_NOT_OFFERED;
  uint32_t *ids = nullptr;
  uint32_t id_count = 0;
  // The provider's slot decides which database is asked and is also the slot given to the results;
  // object contributes just its type and id.
  status = esg->purchases_for_object_get(db, object->type, object->id, &ids, &id_count);
  return as_objects(status, ZEMTA_OBJECT_PURCHASE, ids, id_count, provider->slot, objects, count);
}

PEMU_API int zemta_purchase_objects_get(const zemta_esg_object *purchase, zemta_esg_object **objects,
                                        uint32_t *count) {
  clear_list(objects, count);
  if (!purchase || !objects || !count) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = slot_provider(purchase->slot, &esg, &db);
  if (status != 0) return status;
  if (!esg->purchase_objects_get) return PEMU_ERR_NOT_OFFERED;
  uint32_t *types = nullptr;
  uint32_t *ids = nullptr;
  uint32_t id_count = 0;
  // Each entry has its own type here, so as_objects, which applies one type to a whole list, does
  // not fit and the objects are built below.
  status = esg->purchase_objects_get(db, purchase->id, &types, &ids, &id_count);
  // A failure, a missing array and an empty result all end as PEMU_ERR_NOT_FOUND. Either array may
  // be set in these cases, so both are released.
  if (status != 0 || !types || !ids || id_count == 0) {
    pemu_mem_free(types);
    pemu_mem_free(ids);
    return PEMU_ERR_NOT_FOUND;
  }
  auto *made = static_cast<zemta_esg_object *>(pemu_mem_calloc(id_count * sizeof(zemta_esg_object)));
  if (made) {
    // The two arrays run in parallel: types[i] belongs to ids[i], and all objects take the slot of
    // the purchase.
    for (uint32_t i = 0; i < id_count; ++i) made[i] = zemta_esg_object{types[i], ids[i], purchase->slot};
  }
  // Released before the test of made, so that a failed allocation frees them as well; the outputs
  // are written only after that test.
  pemu_mem_free(types);
  pemu_mem_free(ids);
  if (!made) return PEMU_ERR_FAIL;
  *objects = made;
  *count = id_count;
  return 0;
}

PEMU_API int zemta_purchase_prices_get(const zemta_esg_object *purchase, zemta_esg_object **objects,
                                       uint32_t *count) {
  return purchase_list(purchase, &pemu_esg_interface::purchase_prices_get, ZEMTA_OBJECT_PURCHASE_PRICE, objects,
                       count);
}

PEMU_API int zemta_purchase_channels_get(const zemta_esg_object *purchase, zemta_esg_object **objects,
                                         uint32_t *count) {
  return purchase_list(purchase, &pemu_esg_interface::purchase_channels_get, ZEMTA_OBJECT_PURCHASE_CHANNEL,
                       objects, count);
}

PEMU_API int zemta_purchase_do(void) {
  // Posted as a copy: the caller's message stays its own whatever the post does.
  pemu_message request{};
  request.message_id = PEMU_PURCHASE_REQUEST;
  // The request is a bare header with no purchase or price in it. It names the calling task as
  // sender, and a return of 0 means only that the message was queued.
  request.sender_task = zemta::manager::caller_task_id();
  return pemu_msg_queue_post(PEMU_QUEUE_PURCHASE, &request, sizeof request, 1) == 0 ? 0 : PEMU_ERR_FAIL;
}

}  // extern "C"
