// Teletext player core: the operations of the player interface over a host
// that offers stream delivery, feed attributes and client events. The
// plug-in entry fills the host from the interface registry and the client
// API; tests fill it directly.
#ifndef TELEFRAME_TELETEXT_PLAYER_H
#define TELEFRAME_TELETEXT_PLAYER_H

#include <cstdint>

#include "teleframe/pemu_teletext_player.h"

namespace teleframe {

// Called by stream delivery with one transport packet; not kept.
using PacketCallback = void (*)(const uint8_t *packet, uint32_t length, void *user);

struct PlayerHost {
  const char *delivery_name = nullptr;
  // Stream delivery: a listener for each feed id. attach gives 0, or 1
  // when any feed was refused.
  int (*attach)(const uint32_t *feed_ids, uint32_t count, PacketCallback callback,
                void *user) = nullptr;
  int (*detach)(const uint32_t *feed_ids, uint32_t count, PacketCallback callback,
                void *user) = nullptr;
  // An integer attribute of a feed; 0 with the value, else a failure.
  int (*feed_attribute_get)(const pemu_teletext_feed_object *feed, uint32_t attribute,
                            int32_t *value) = nullptr;
  // Hands a client event record to the manager; may be null.
  int (*dispatch_event)(const void *record, uint32_t size) = nullptr;
};

int player_get_type(uint32_t *type);
// Without stream delivery (no host or no attach) logs "Cannot find stream
// delivery interface, create failed", sets *player to null and gives 1.
int player_create(pemu_teletext_player **player, const pemu_teletext_player_record *record,
                  const PlayerHost *host);
// Stops a player still running, then frees it. Pictures handed out stay.
int player_destroy(pemu_teletext_player *player);
int player_feed_add(pemu_teletext_player *player, uint32_t state,
                    const pemu_teletext_feed_object *feed);
int player_feed_remove(pemu_teletext_player *player, uint32_t state,
                       const pemu_teletext_feed_object *feed);
int player_start(pemu_teletext_player *player, const pemu_teletext_start_parameters *parameters);
// Detaches every feed the player attached, whatever the list says.
int player_stop(pemu_teletext_player *player, const pemu_teletext_feed_list *feeds);
int player_render_data_set(pemu_teletext_player *player, const pemu_teletext_render_data *data);
int player_set_page(pemu_teletext_player *player, uint32_t unused, uint32_t page,
                    uint32_t subpage);
int player_change_page(pemu_teletext_player *player, uint32_t unused, uint32_t command);

// Picture records delivered by every player and not yet released.
uint32_t player_outstanding_pictures();
// Sets the delivery interval of one player (tests); 2 for 0 or null.
int player_set_interval(pemu_teletext_player *player, uint32_t milliseconds);

}  // namespace teleframe

#endif
