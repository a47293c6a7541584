// Feed requests of the client API: they go to the ESG task of the feeds'
// provider, which answers the open and close requests to the MANAGER; the
// answers reach the client as events. External slots answer at once.
#include <cstring>

#include "client/esg_access.h"
#include "manager/manager_state.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_task.h"

namespace zemta::client {

namespace {

static_assert(PEMU_ESG_FEEDS_MAX_IDS == ZEMTA_FEEDS_MAX_PER_REQUEST, "one request holds every feed of a call");

// Posts a feed request for the objects (at most PEMU_ESG_FEEDS_MAX_IDS) to
// the provider's ESG task; 0, or 1 when the task's queue does not exist.
int post_feeds_request(uint32_t message_id, const pemu_esg_interface &esg, const zemta_provider_slot &slot,
                       pemu_db *db, const zemta_esg_object *feeds, uint32_t count, uint32_t user_value) {
  pemu_esg_feeds_request request{};
  request.header.message_id = message_id;
  request.header.sender_task = zemta::manager::caller_task_id();
  if (message_id == PEMU_ESG_FEEDS_START_REQUEST) {
    request.protocol = slot.provider_id;
    request.provider_id = esg.protocol;
  } else {
    request.protocol = esg.protocol;
    request.provider_id = slot.provider_id;
  }
  for (uint32_t i = 0; i < count; ++i) request.feed_ids[i] = feeds[i].id;
  request.count = count;
  request.database = db;
  request.user_value = user_value;
  return pemu_msg_queue_post(esg.task_id, &request.header, sizeof request, 1) == 0 ? 0 : PEMU_ERR_FAIL;
}

// The answer an external slot gives at once: an event to the MANAGER.
int post_external_answer(uint32_t message_id, uint32_t user_value) {
  pemu_esg_feeds_answer answer{};
  answer.header.message_id = message_id;
  answer.header.sender_task = zemta::manager::caller_task_id();
  answer.status = 0;
  answer.cookie = user_value;
  return pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &answer.header, sizeof answer, 1) == 0 ? 0 : PEMU_ERR_FAIL;
}

// A call's list: at least one feed, no more than one request holds, all
// from one bound slot (a request speaks for one provider's database).
bool valid_list(const zemta_esg_object *feeds, uint32_t count) {
  if (!feeds || count == 0 || count > PEMU_ESG_FEEDS_MAX_IDS || !feeds[0].slot) return false;
  for (uint32_t i = 1; i < count; ++i) {
    if (feeds[i].slot != feeds[0].slot) return false;
  }
  return true;
}

// Open, close, start and stop of several feeds. external_answer 0: an
// external slot gets no answer.
int request_feeds(uint32_t message_id, uint32_t external_answer, const zemta_esg_object *feeds, uint32_t count,
                  uint32_t user_value) {
  if (!valid_list(feeds, count)) return PEMU_ERR_ARGUMENT;
  const zemta_provider_slot *slot = feeds[0].slot;
  if (is_external(slot)) return external_answer ? post_external_answer(external_answer, user_value) : 0;
  if (slot_kind(slot) != ZEMTA_SLOT_KIND_PROVIDER) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = provider_access(slot, &esg, &db);
  if (status != 0) return status;
  return post_feeds_request(message_id, *esg, *slot, db, feeds, count, user_value);
}

}  // namespace

}  // namespace zemta::client

extern "C" {

using namespace zemta::client;

PEMU_API int zemta_feed_open(const zemta_esg_object *feed, uint32_t user_value) {
  if (!feed || !feed->slot) return PEMU_ERR_ARGUMENT;
  if (is_external(feed->slot)) return 0;
  if (slot_kind(feed->slot) != ZEMTA_SLOT_KIND_PROVIDER) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = provider_access(feed->slot, &esg, &db);
  if (status != 0) return status;
  if (esg->feed_open) return esg->feed_open(db, feed->id, user_value) == 0 ? 0 : PEMU_ERR_FAIL;
  return post_feeds_request(PEMU_ESG_FEEDS_OPEN_REQUEST, *esg, *feed->slot, db, feed, 1, user_value);
}

PEMU_API int zemta_feed_close(const zemta_esg_object *feed) {
  if (!feed || !feed->slot) return PEMU_ERR_ARGUMENT;
  if (is_external(feed->slot)) return 0;
  if (slot_kind(feed->slot) != ZEMTA_SLOT_KIND_PROVIDER) return PEMU_ERR_ARGUMENT;
  pemu_esg_interface *esg = nullptr;
  pemu_db *db = nullptr;
  int status = provider_access(feed->slot, &esg, &db);
  if (status != 0) return status;
  if (esg->feed_close) return esg->feed_close(db, feed->id) == 0 ? 0 : PEMU_ERR_FAIL;
  return post_feeds_request(PEMU_ESG_FEEDS_CLOSE_REQUEST, *esg, *feed->slot, db, feed, 1, 0);
}

PEMU_API int zemta_feeds_open(const zemta_esg_object *feeds, uint32_t count, uint32_t user_value) {
  return request_feeds(PEMU_ESG_FEEDS_OPEN_REQUEST, PEMU_ESG_FEEDS_OPEN_EVENT, feeds, count, user_value);
}

PEMU_API int zemta_feeds_close(const zemta_esg_object *feeds, uint32_t count, uint32_t user_value) {
  return request_feeds(PEMU_ESG_FEEDS_CLOSE_REQUEST, PEMU_ESG_FEEDS_CLOSE_RESPONSE, feeds, count, user_value);
}

PEMU_API int zemta_feeds_start(const zemta_esg_object *feeds, uint32_t count, uint32_t user_value) {
  return request_feeds(PEMU_ESG_FEEDS_START_REQUEST, 0, feeds, count, user_value);
}

PEMU_API int zemta_feeds_stop(const zemta_esg_object *feeds, uint32_t count, uint32_t user_value) {
  return request_feeds(PEMU_ESG_FEEDS_STOP_REQUEST, 0, feeds, count, user_value);
}

}  // extern "C"
