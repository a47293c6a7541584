// Entry of the plug-in teleframe.so: registers the teletext player with the
// interface registry. A player created through it receives its packets from
// the first stream-delivery interface, reads feed attributes the way the
// client API does, and hands its events to the manager.
#include <cstdint>

#include "../src/teletext_player.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta/zemta.h"

namespace {

static_assert(sizeof(pemu_teletext_player_started_event) == ZEMTA_EVENT_SIZE &&
                  PEMU_TELETEXT_PLAYER_EVENT_SIZE == ZEMTA_EVENT_SIZE,
              "the started event is a whole client event record");
static_assert(PEMU_TELETEXT_PLAYER_EVENT_STARTED == ZEMTA_PLAYER_EVENT_STARTED, "event 38");

pemu_player_interface player_interface;

// The first stream delivery whose second word is 0 and that can attach.
const pemu_stream_delivery_interface *find_stream_delivery() {
  void **records = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_interfaces(PEMU_INTERFACE_STREAM_DELIVERY, &records, &count) != 0) return nullptr;
  const pemu_stream_delivery_interface *found = nullptr;
  for (uint32_t i = 0; i < count && !found; ++i) {
    auto *record = static_cast<const pemu_stream_delivery_interface *>(records[i]);
    if (record && record->word1 == 0 && record->attach) found = record;
  }
  pemu_mem_free(records);
  return found;
}

// An integer attribute of a feed object through the client API.
int feed_attribute(const pemu_teletext_feed_object *feed, uint32_t attribute, int32_t *value) {
  return zemta_attribute_get_int(feed, attribute, value) == 0 ? 0 : 1;
}

int create(pemu_teletext_player **player, const pemu_teletext_player_record *record) {
  teleframe::PlayerHost host;
  if (const pemu_stream_delivery_interface *delivery = find_stream_delivery()) {
    host.delivery_name = delivery->name;
    host.attach = delivery->attach;
    host.detach = delivery->detach;
  }
  host.feed_attribute_get = feed_attribute;
  host.dispatch_event = pemu_manager_dispatch_client_event;
  return teleframe::player_create(player, record, &host);
}

template <typename Function>
void *slot(Function function) {
  return reinterpret_cast<void *>(function);
}

}  // namespace

extern "C" PEMU_API int pemu_init(void) {
  pemu_player_interface &record = player_interface;
  record = pemu_player_interface{};
  record.name = PEMU_TELETEXT_PLAYER_NAME;
  record.get_type = teleframe::player_get_type;
  record.create = slot(create);
  record.destroy = slot(teleframe::player_destroy);
  record.feed_add = slot(teleframe::player_feed_add);
  record.feed_remove = slot(teleframe::player_feed_remove);
  record.start = slot(teleframe::player_start);
  record.stop = slot(teleframe::player_stop);
  record.render_data_set = slot(teleframe::player_render_data_set);
  record.teletext_set_page = slot(teleframe::player_set_page);
  record.teletext_change_page = slot(teleframe::player_change_page);
  if (pemu_manager_register_interface(PEMU_INTERFACE_PLAYER, &record) != 0) {
    PEMU_LOG(pemu_debug_category | PEMU_DEBUG_ERR, "Cannot register the teletext player");
    return 1;
  }
  return 0;
}
