// The player layer's bookkeeping: one record per player with what the
// plug-in has set on it. Pictures, streaming and the state events come
// with the playback work.
#include "terracast/zemta_player.h"
#include "layers/player_state.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct PlayerRecord {
  zemta_player_params params{};
  void *listener = nullptr;
  std::vector<zemta_esg_object> feeds;
  bool started = false;
  bool timeshift = false;
  bool paused = false;
  uint32_t position = 0;
  uint32_t volume = ZEMTA_PLAYER_MAX_VOLUME;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t page = 100;
  uint32_t subpage = 0;
};

std::mutex playersLock;
std::map<zemta_player_handle, PlayerRecord> players;
// Handles keep counting across init and deinit so that none is reused.
zemta_player_handle lastHandle = 0;
bool initialised = false;

bool sameObject(const zemta_esg_object &a, const zemta_esg_object &b) {
  return a.type == b.type && a.id == b.id && a.slot == b.slot;
}

bool validParams(const zemta_player_params *params) {
  return params != nullptr &&
         (params->kind == ZEMTA_PLAYER_KIND_VIDEO || params->kind == ZEMTA_PLAYER_KIND_TELETEXT);
}

// Runs the change on the player's record under the lock.
template <typename Change>
int withPlayer(zemta_player_handle handle, Change change) {
  std::lock_guard<std::mutex> hold(playersLock);
  auto found = players.find(handle);
  if (found == players.end()) return ZEMTA_PLAYER_UNKNOWN_HANDLE;
  return change(found->second);
}

}  // namespace

int zemta_player_init(void) {
  std::lock_guard<std::mutex> hold(playersLock);
  initialised = true;
  return ZEMTA_PLAYER_OK;
}

int zemta_player_deinit(void) {
  std::lock_guard<std::mutex> hold(playersLock);
  players.clear();
  initialised = false;
  return ZEMTA_PLAYER_OK;
}

int zemta_player_create(zemta_player_handle *handle, const zemta_player_params *params, void *listener) {
  if (handle == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  *handle = 0;
  if (!validParams(params)) return ZEMTA_PLAYER_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(playersLock);
  if (!initialised) return ZEMTA_PLAYER_NOT_INITIALISED;
  if (lastHandle == UINT32_MAX) return ZEMTA_PLAYER_ERROR;
  PlayerRecord record;
  record.params = *params;
  if (params->kind != ZEMTA_PLAYER_KIND_TELETEXT) {
    record.params.picture = nullptr;
    record.params.user = nullptr;
  }
  record.listener = listener;
  *handle = ++lastHandle;
  players.emplace(*handle, record);
  return ZEMTA_PLAYER_OK;
}

int zemta_player_destroy(zemta_player_handle handle) {
  std::lock_guard<std::mutex> hold(playersLock);
  return players.erase(handle) == 1 ? ZEMTA_PLAYER_OK : ZEMTA_PLAYER_UNKNOWN_HANDLE;
}

int zemta_player_feed_add(zemta_player_handle handle, const zemta_esg_object *feed) {
  if (feed == nullptr || feed->type != ZEMTA_OBJECT_FEED) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [feed](PlayerRecord &player) {
    for (const zemta_esg_object &held : player.feeds)
      if (sameObject(held, *feed)) return ZEMTA_PLAYER_ERROR;
    player.feeds.push_back(*feed);
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_feed_remove(zemta_player_handle handle, const zemta_esg_object *feed) {
  if (feed == nullptr || feed->type != ZEMTA_OBJECT_FEED) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [feed](PlayerRecord &player) {
    auto held = std::find_if(player.feeds.begin(), player.feeds.end(),
                             [feed](const zemta_esg_object &each) { return sameObject(each, *feed); });
    if (held == player.feeds.end()) return ZEMTA_PLAYER_ERROR;
    player.feeds.erase(held);
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_start(zemta_player_handle handle, uint32_t timeshift) {
  return withPlayer(handle, [timeshift](PlayerRecord &player) {
    player.started = true;
    player.paused = false;
    player.timeshift = timeshift != 0;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_stop(zemta_player_handle handle) {
  return withPlayer(handle, [](PlayerRecord &player) {
    player.started = false;
    player.paused = false;
    player.position = 0;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_pause(zemta_player_handle handle, uint32_t paused) {
  return withPlayer(handle, [paused](PlayerRecord &player) {
    player.paused = paused != 0;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_seek(zemta_player_handle handle, uint32_t seconds) {
  return withPlayer(handle, [seconds](PlayerRecord &player) {
    player.position = seconds;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_get_position(zemta_player_handle handle, uint32_t *seconds) {
  if (seconds == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [seconds](PlayerRecord &player) {
    *seconds = player.position;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_get_duration(zemta_player_handle handle, uint32_t *seconds) {
  if (seconds == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [seconds](PlayerRecord &) {
    // Live services have no duration until time-shift playback knows one.
    *seconds = 0;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_volume_set(zemta_player_handle handle, uint32_t level) {
  return withPlayer(handle, [level](PlayerRecord &player) {
    player.volume = std::min(level, ZEMTA_PLAYER_MAX_VOLUME);
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_size_set(zemta_player_handle handle, uint32_t width, uint32_t height) {
  return withPlayer(handle, [width, height](PlayerRecord &player) {
    player.width = width;
    player.height = height;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_render_data_set(zemta_player_handle handle, const zemta_player_params *params) {
  if (!validParams(params)) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [params](PlayerRecord &player) {
    player.params.window = params->window;
    player.params.picture = params->picture;
    player.params.user = params->user;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_teletext_set_page(zemta_player_handle handle, uint32_t page, uint32_t subpage) {
  if (page < 100 || page > 899) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [page, subpage](PlayerRecord &player) {
    player.page = page;
    player.subpage = subpage;
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_teletext_change_page(zemta_player_handle handle, uint32_t command) {
  if (command > ZEMTA_PLAYER_SUBPAGE_PREVIOUS) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [command](PlayerRecord &player) {
    switch (command) {
      case ZEMTA_PLAYER_PAGE_NEXT:
        player.page = player.page >= 899 ? 100 : player.page + 1;
        player.subpage = 0;
        break;
      case ZEMTA_PLAYER_PAGE_PREVIOUS:
        player.page = player.page <= 100 ? 899 : player.page - 1;
        player.subpage = 0;
        break;
      case ZEMTA_PLAYER_SUBPAGE_NEXT:
        player.subpage = player.subpage + 1;
        break;
      default:
        player.subpage = player.subpage > 0 ? player.subpage - 1 : 0;
        break;
    }
    return ZEMTA_PLAYER_OK;
  });
}

int zemta_player_state_get(zemta_player_handle handle, zemta_player_state *state) {
  if (state == nullptr) return ZEMTA_PLAYER_BAD_ARGUMENT;
  return withPlayer(handle, [state](PlayerRecord &player) {
    state->params = player.params;
    state->listener = player.listener;
    state->feed_count = static_cast<uint32_t>(player.feeds.size());
    state->started = player.started;
    state->timeshift = player.timeshift;
    state->paused = player.paused;
    state->position = player.position;
    state->volume = player.volume;
    state->width = player.width;
    state->height = player.height;
    state->page = player.page;
    state->subpage = player.subpage;
    return ZEMTA_PLAYER_OK;
  });
}
