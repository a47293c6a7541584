// Requests of the client API to the task of the outside player library
// (queue 6): service selection, stop and full screen.
#include <cstring>
#include <string>

#include "client/esg_access.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"

namespace {

constexpr const char *kPlatformAttribute = "PLATFORM";

// Service types the player shows: 1, 2 and 5.
bool playable_type(int32_t type) { return type == 1 || type == 2 || type == 5; }

// The zeroed request supplies the terminating zero: at most sizeof request.text - 1 characters are
// copied, so a longer text arrives cut, and a null text leaves the field empty. The sender is set
// to the MANAGER queue whichever task calls, and any post failure becomes PEMU_ERR_FAIL.
int post_player_request(uint32_t request_number, uint32_t selector, uint32_t platform, const char *text) {
  pemu_player_request request{};
  request.header.message_id = PEMU_MSG_GENERIC_REQUEST;
  request.header.sender_task = PEMU_QUEUE_MANAGER;
  request.header.request_number = request_number;
  request.selector = selector;
  request.platform = platform;
  if (text) std::strncpy(request.text, text, sizeof request.text - 1);
  return pemu_msg_queue_post(PEMU_QUEUE_PLAYER, &request.header, sizeof request, 1) == 0 ? 0 : PEMU_ERR_FAIL;
}

// The first locator text of the service (text-array attribute 11).
bool first_locator(const zemta_esg_object *service, std::string *text) {
  char **texts = nullptr;
  uint32_t count = 0;
  // The tests run left to right, so texts[0] is read only after the call succeeded with a non-null
  // array and a count above 0.
  bool found = zemta_attribute_get_array_str(service, 11, &texts, &count) == 0 && texts && count > 0 && texts[0];
  // Copied into the caller's string because the array is freed on the next line.
  if (found) *text = texts[0];
  zemta_attribute_free_array_str(texts, count);
  return found;
}

// A service qualifies when its types cannot be read or one is playable.
bool selectable(const zemta_esg_object *service) {
  int32_t *types = nullptr;
  uint32_t count = 0;
  if (zemta_attribute_get_array_int(service, ZEMTA_ATTRIBUTE_SERVICE_TYPE, &types, &count) != 0) return true;
  bool playable = false;
  // Stops at the first playable type: for types 3, 5, 1 it ends after the 5. A list read with
  // count 0 leaves playable false, unlike a failed read, which qualifies the service.
  for (uint32_t i = 0; i < count && !playable; ++i) playable = playable_type(types[i]);
  zemta_attribute_free_array_int(types);
  return playable;
}

}  // namespace

extern "C" {

using namespace zemta::client;

PEMU_API int zemta_service_select(const zemta_esg_object *service, uint32_t selector) {
  if (!service || !service->slot) return PEMU_ERR_ARGUMENT;
  if (slot_kind(service->slot) != ZEMTA_SLOT_KIND_PROVIDER) return PEMU_ERR_BAD_ARGS;
  if (!(service->slot->status & ZEMTA_PROVIDER_STATUS_ACTIVE)) return PEMU_ERR_BAD_ARGS;
  std::string locator;
  // A service without a locator fails here, before its types are looked at, so it gives
  // PEMU_ERR_FAIL even when it would not be selectable.
  if (!first_locator(service, &locator)) return PEMU_ERR_FAIL;
  char *platform_text = nullptr;
  uint32_t platform = 0;
  int status = pemu_manager_get_provider_attribute(service->slot->provider_id, kPlatformAttribute, &platform_text,
                                                   &platform);
  // Only the numeric platform goes into the request. The text is released before the status test
  // so that the error return does not leak it.
  pemu_mem_free(platform_text);
  if (status != 0) return PEMU_ERR_FAIL;
  // Returns 0 without posting, so a 0 from this call does not prove that the player was asked for
  // anything.
  if (!selectable(service)) return 0;
  return post_player_request(PEMU_PLAYER_REQUEST_SELECT_SERVICE, selector, platform, locator.c_str());
}

PEMU_API int zemta_player_stop_service(void) { return post_player_request(PEMU_PLAYER_REQUEST_STOP, 0, 0, nullptr); }

PEMU_API int zemta_player_set_fullscreen_on(void) {
  return post_player_request(PEMU_PLAYER_REQUEST_FULLSCREEN_ON, 0, 0, nullptr);
}

PEMU_API int zemta_player_set_fullscreen_off(void) {
  return post_player_request(PEMU_PLAYER_REQUEST_FULLSCREEN_OFF, 0, 0, nullptr);
}

}  // extern "C"
