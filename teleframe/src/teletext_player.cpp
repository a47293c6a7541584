// Teletext player: feeds to stream delivery, a decoder while started, and a
// decode thread that hands the requested page to the client every interval.
//
// Locks: `control` serialises the control calls that attach and detach
// (start, stop, feeds, destroy); `lock` guards the page request and the
// decode thread's state and is never held while stream delivery or the
// client is called. The packet callback takes neither: the decoder it feeds
// is set before the first attach and destroyed only after the last detach.
#include "teletext_player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "zemta/pemu_debug.h"
#include "zemta/pemu_runtime.h"

namespace {

constexpr uint32_t kFirstPage = 100;
constexpr uint32_t kLastPage = 899;
// The player's lines carry every category bit, as the decoder's do.
const uint32_t kInfo = PEMU_DEBUG_INFO;
const uint32_t kError = PEMU_DEBUG_ERR;

uint32_t log_mask(uint32_t level) { return pemu_debug_category | level; }

std::atomic<uint32_t> outstanding_records{0};

struct Feed {
  uint32_t id;
  uint32_t pid;
};

}  // namespace

struct pemu_teletext_player {
  teleframe::PlayerHost host;
  const pemu_teletext_player_record *record = nullptr;

  std::mutex control;
  std::vector<Feed> feeds;         // teletext feeds added, at most 10
  std::vector<uint32_t> attached;  // feed ids attached to stream delivery
  uint32_t teletext_pid = 0;       // of the last feed added
  uint32_t feed_id = 0;

  std::atomic<pemu_mpeg2_teletext *> decoder{nullptr};

  std::mutex lock;
  std::condition_variable wake;
  uint32_t page = kFirstPage;
  uint32_t subpage = 0;
  bool request_changed = false;
  uint32_t interval_ms = PEMU_TELETEXT_PLAYER_INTERVAL_MS;
  bool stop_flag = false;
  std::atomic<bool> suspended{false};
  pemu_teletext_picture *current = nullptr;  // the decode thread's reference

  std::thread thread;
  std::thread::id thread_id;  // of the decode thread, while started
  bool stopping = false;      // under `control`
  pemu_teletext_render_callback render = nullptr;
  void *render_user = nullptr;
  void *window = nullptr;
};

namespace teleframe {
namespace {

using Player = pemu_teletext_player;

void on_packet(const uint8_t *packet, uint32_t length, void *user) {
  auto *player = static_cast<Player *>(user);
  pemu_mpeg2_teletext *decoder = player->decoder.load(std::memory_order_acquire);
  if (decoder) pemu_mpeg2_teletext_handle_ts_packet(decoder, packet, length);
}

void release_record(pemu_teletext_picture_record *record) {
  if (!record) return;
  // Only the picture is touched: the player may be gone by now.
  pemu_mpeg2_teletext_picture_release(record->picture);
  outstanding_records.fetch_sub(1, std::memory_order_relaxed);
  pemu_mem_free(record);
}

bool instance_given(const Player *player) {
  if (player) return true;
  PEMU_LOG(log_mask(kError), "Instance is NULL");
  return false;
}

// 0 with the feed's type and PID; 1 when either cannot be read.
int read_feed(const Player *player, const pemu_teletext_feed_object *feed, int32_t *type,
              int32_t *pid) {
  if (!feed || !player->host.feed_attribute_get) return 1;
  if (player->host.feed_attribute_get(feed, PEMU_TELETEXT_FEED_ATTRIBUTE_TYPE, type) != 0) {
    PEMU_LOG(log_mask(kError), "Cannot read the feed type of feed %u", feed->id);
    return 1;
  }
  if (player->host.feed_attribute_get(feed, PEMU_TELETEXT_FEED_ATTRIBUTE_PID, pid) != 0) {
    PEMU_LOG(log_mask(kError), "Cannot read the PID of feed %u", feed->id);
    return 1;
  }
  return 0;
}

bool is_teletext(int32_t type) { return type == static_cast<int32_t>(PEMU_TELETEXT_FEED_TYPE_TELETEXT); }

int attach(Player *player, const std::vector<uint32_t> &ids) {
  if (ids.empty()) return 0;
  return player->host.attach(ids.data(), static_cast<uint32_t>(ids.size()), on_packet, player);
}

void detach(Player *player, const std::vector<uint32_t> &ids) {
  if (ids.empty() || !player->host.detach) return;
  player->host.detach(ids.data(), static_cast<uint32_t>(ids.size()), on_packet, player);
}

void log_attach_failure(const Player *player) {
  PEMU_LOG(log_mask(kError), "Cannot attach to stream delivery interface: %s",
           player->host.delivery_name ? player->host.delivery_name : "");
}

// The picture to deliver this cycle with a reference for the delivery, or
// null. Called with the player lock held.
pemu_teletext_picture *next_picture(Player *player, pemu_mpeg2_teletext *decoder) {
  if (player->request_changed) {
    pemu_mpeg2_teletext_picture_release(player->current);
    player->current = nullptr;
    player->request_changed = false;
    pemu_mpeg2_teletext_get_page(decoder, player->page, player->subpage, &player->current);
  } else if (player->current) {
    // The page the picture shows, so that the subpage the request chose
    // stays on screen; update_page swaps in a new picture when it redraws.
    pemu_mpeg2_teletext_update_page(decoder, player->current->page_number,
                                    player->current->subpage_number, &player->current);
  } else {
    pemu_mpeg2_teletext_get_page(decoder, player->page, player->subpage, &player->current);
  }
  if (!player->current) return nullptr;
  pemu_mpeg2_teletext_picture_retain(player->current);
  return player->current;
}

void deliver(Player *player, pemu_teletext_picture *picture) {
  if (!player->render) {
    pemu_mpeg2_teletext_picture_release(picture);
    return;
  }
  auto *record = static_cast<pemu_teletext_picture_record *>(
      pemu_mem_calloc(sizeof(pemu_teletext_picture_record)));
  if (!record) {
    pemu_mpeg2_teletext_picture_release(picture);
    return;
  }
  record->geometry = uint32_t{picture->width} | uint32_t{picture->height} << 16;
  record->picture_pixels = picture->pixels;
  record->pixels = picture->pixels;
  record->width = picture->width;
  record->height = picture->height;
  record->release = release_record;
  record->picture = picture;
  record->player = player;
  outstanding_records.fetch_add(1, std::memory_order_relaxed);
  player->render(record, player->render_user);
}

void decode_loop(Player *player, pemu_mpeg2_teletext *decoder) {
  pemu_thread_set_name("teletext");
  using Clock = std::chrono::steady_clock;
  Clock::time_point due = Clock::now();
  for (;;) {
    pemu_teletext_picture *picture = nullptr;
    {
      std::unique_lock<std::mutex> held(player->lock);
      due += std::chrono::milliseconds(player->interval_ms);
      // A late cycle does not make the following ones come in a burst.
      Clock::time_point now = Clock::now();
      if (due < now) due = now;
      player->wake.wait_until(held, due, [player] { return player->stop_flag; });
      if (player->stop_flag) break;
      if (player->suspended.load()) continue;
      picture = next_picture(player, decoder);
    }
    // A suspend that came while the page was drawn holds it back too.
    if (picture && player->suspended.load())
      pemu_mpeg2_teletext_picture_release(picture);
    else if (picture)
      deliver(player, picture);
  }
  {
    std::lock_guard<std::mutex> held(player->lock);
    pemu_mpeg2_teletext_picture_release(player->current);
    player->current = nullptr;
  }
  PEMU_LOG(log_mask(kInfo), "Teletext decode thread exits");
}

void send_started_event(const Player *player) {
  if (!player->host.dispatch_event) return;
  pemu_teletext_player_started_event event;
  std::memset(&event, 0, sizeof event);
  event.id = PEMU_TELETEXT_PLAYER_EVENT_STARTED;
  if (player->record) {
    event.word = player->record->words[PEMU_TELETEXT_PLAYER_RECORD_EVENT_WORD];
    event.handle = player->record->words[PEMU_TELETEXT_PLAYER_RECORD_HANDLE_WORD];
  }
  player->host.dispatch_event(&event, sizeof event);
}

// Teletext feeds of the start list and those added before, each once.
std::vector<uint32_t> feeds_to_attach(const Player *player, const pemu_teletext_feed_list &list) {
  std::vector<uint32_t> ids;
  auto add = [&ids](uint32_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (uint32_t i = 0; list.feeds && i < list.count; ++i) {
    int32_t type = 0, pid = 0;
    if (read_feed(player, &list.feeds[i], &type, &pid) == 0 && is_teletext(type))
      add(list.feeds[i].id);
  }
  for (const Feed &feed : player->feeds) add(feed.id);
  return ids;
}

// Ends the decode thread and the decoder. Called with `control` held
// (`held`), which is let go while the thread is joined, so that a render
// callback may still make control calls on its way out.
void stop_started(Player *player, std::unique_lock<std::mutex> &held) {
  player->stopping = true;
  {
    std::lock_guard<std::mutex> request(player->lock);
    player->stop_flag = true;
  }
  player->wake.notify_all();
  detach(player, player->attached);
  player->attached.clear();
  std::thread thread = std::move(player->thread);
  player->thread_id = std::thread::id();
  held.unlock();
  if (thread.joinable()) thread.join();
  held.lock();
  pemu_mpeg2_teletext *decoder = player->decoder.exchange(nullptr);
  pemu_mpeg2_teletext_destroy(decoder);
  player->stopping = false;
}

// A page asked for but not drawn yet becomes the decoder's current page,
// so that navigation steps from it rather than from the page on screen.
void move_to_pending_request(Player *player, pemu_mpeg2_teletext *decoder) {
  std::lock_guard<std::mutex> held(player->lock);
  if (!player->request_changed) return;
  pemu_teletext_picture *picture = nullptr;
  pemu_mpeg2_teletext_get_page(decoder, player->page, player->subpage, &picture);
  pemu_mpeg2_teletext_picture_release(picture);
}

bool on_decode_thread(const Player *player) {
  return player->thread_id == std::this_thread::get_id();
}

}  // namespace

int player_get_type(uint32_t *type) {
  if (!type) return 2;
  *type = PEMU_TELETEXT_PLAYER_TYPE;
  return 0;
}

int player_create(pemu_teletext_player **player, const pemu_teletext_player_record *record,
                  const PlayerHost *host) {
  if (!player) return 2;
  *player = nullptr;
  if (!host || !host->attach) {
    PEMU_LOG(log_mask(kError), "Cannot find stream delivery interface, create failed");
    return 1;
  }
  auto *created = new (std::nothrow) Player;
  if (!created) return 1;
  created->host = *host;
  created->record = record;
  *player = created;
  return 0;
}

int player_destroy(pemu_teletext_player *player) {
  if (!instance_given(player)) return 1;
  {
    std::unique_lock<std::mutex> held(player->control);
    if (on_decode_thread(player)) {
      PEMU_LOG(log_mask(kError), "Teletext player cannot be destroyed from its own render callback");
      return 1;
    }
    if (player->decoder.load() && !player->stopping) stop_started(player, held);
  }
  delete player;
  return 0;
}

int player_feed_add(pemu_teletext_player *player, uint32_t state,
                    const pemu_teletext_feed_object *feed) {
  (void)state;  // the player's own state decides whether the feed is attached
  if (!instance_given(player)) return 1;
  int32_t type = 0, pid = 0;
  if (read_feed(player, feed, &type, &pid) != 0) return 1;
  if (!is_teletext(type)) return 0;
  std::lock_guard<std::mutex> held(player->control);
  auto known = std::find_if(player->feeds.begin(), player->feeds.end(),
                            [feed](const Feed &f) { return f.id == feed->id; });
  if (known == player->feeds.end()) {
    if (player->feeds.size() >= PEMU_TELETEXT_PLAYER_MAX_FEEDS) {
      PEMU_LOG(log_mask(kError), "Too many teletext feeds, feed %u not added", feed->id);
      return 1;
    }
    player->feeds.push_back({feed->id, static_cast<uint32_t>(pid)});
  } else {
    known->pid = static_cast<uint32_t>(pid);
  }
  player->teletext_pid = static_cast<uint32_t>(pid);
  player->feed_id = feed->id;
  bool attached = std::find(player->attached.begin(), player->attached.end(), feed->id) !=
                  player->attached.end();
  if (player->decoder.load() && !player->stopping && !attached) {
    std::vector<uint32_t> id = {feed->id};
    if (attach(player, id) != 0) {
      log_attach_failure(player);
      detach(player, id);
      return 1;
    }
    player->attached.push_back(feed->id);
  }
  return 0;
}

int player_feed_remove(pemu_teletext_player *player, uint32_t state,
                       const pemu_teletext_feed_object *feed) {
  (void)state;
  if (!instance_given(player)) return 1;
  int32_t type = 0, pid = 0;
  if (read_feed(player, feed, &type, &pid) != 0) return 1;
  if (!is_teletext(type)) return 0;
  std::lock_guard<std::mutex> held(player->control);
  auto attached = std::find(player->attached.begin(), player->attached.end(), feed->id);
  if (attached != player->attached.end()) {
    detach(player, {feed->id});
    player->attached.erase(attached);
  }
  player->feeds.erase(std::remove_if(player->feeds.begin(), player->feeds.end(),
                                     [feed](const Feed &f) { return f.id == feed->id; }),
                      player->feeds.end());
  if (player->feed_id == feed->id) {
    player->feed_id = 0;
    player->teletext_pid = 0;
  }
  return 0;
}

int player_start(pemu_teletext_player *player, const pemu_teletext_start_parameters *parameters) {
  if (!instance_given(player)) return 1;
  if (!parameters) {
    PEMU_LOG(log_mask(kError), "No start parameters");
    return 1;
  }
  std::lock_guard<std::mutex> held(player->control);
  if (player->decoder.load()) {
    PEMU_LOG(log_mask(kError), "Teletext player already started");
    return 1;
  }
  std::vector<uint32_t> ids = feeds_to_attach(player, parameters->feeds);
  if (ids.empty()) {
    PEMU_LOG(log_mask(kError), "No feeds added!");
    return 1;
  }
  if (parameters->mode != PEMU_TELETEXT_PLAYER_MODE) {
    PEMU_LOG(log_mask(kError), "Could not create teletext player!");
    return 1;
  }
  pemu_mpeg2_teletext *decoder = nullptr;
  if (pemu_mpeg2_teletext_init(&decoder, 1) != 0 || !decoder) {
    PEMU_LOG(log_mask(kError), "Could not create teletext player!");
    return 1;
  }
  player->render = parameters->render;
  player->render_user = parameters->render_user;
  player->window = parameters->window;
  player->decoder.store(decoder, std::memory_order_release);
  if (attach(player, ids) != 0) {
    log_attach_failure(player);
    detach(player, ids);
    player->decoder.store(nullptr);
    pemu_mpeg2_teletext_destroy(decoder);
    return 1;
  }
  player->attached = ids;
  {
    std::lock_guard<std::mutex> request(player->lock);
    player->stop_flag = false;
    player->request_changed = false;
  }
  try {
    player->thread = std::thread(decode_loop, player, decoder);
    player->thread_id = player->thread.get_id();
  } catch (const std::system_error &) {
    PEMU_LOG(log_mask(kError), "Could not create teletext player!");
    detach(player, player->attached);
    player->attached.clear();
    player->decoder.store(nullptr);
    pemu_mpeg2_teletext_destroy(decoder);
    return 1;
  }
  send_started_event(player);
  return 0;
}

int player_stop(pemu_teletext_player *player, const pemu_teletext_feed_list *feeds) {
  // Every feed attached is detached, also those the list leaves out.
  (void)feeds;
  if (!instance_given(player)) return 1;
  std::unique_lock<std::mutex> held(player->control);
  if (!player->decoder.load() || player->stopping) return 1;
  if (on_decode_thread(player)) {
    PEMU_LOG(log_mask(kError), "Teletext player cannot be stopped from its own render callback");
    return 1;
  }
  stop_started(player, held);
  return 0;
}

int player_render_data_set(pemu_teletext_player *player, const pemu_teletext_render_data *data) {
  if (!instance_given(player) || !data) return 1;
  if (!player->decoder.load()) return 1;
  {
    // Taken so that no cycle is between its check and its drawing.
    std::lock_guard<std::mutex> held(player->lock);
    player->suspended.store(data->suspend != 0);
  }
  return 0;
}

int player_set_page(pemu_teletext_player *player, uint32_t unused, uint32_t page,
                    uint32_t subpage) {
  (void)unused;
  if (!instance_given(player)) return 1;
  if (!player->decoder.load()) return 1;
  if (page < kFirstPage || page > kLastPage) {
    PEMU_LOG(log_mask(kError), "Teletext page %u out of range", page);
    return 2;
  }
  std::lock_guard<std::mutex> held(player->lock);
  player->page = page;
  player->subpage = subpage;
  player->request_changed = true;
  return 0;
}

int player_change_page(pemu_teletext_player *player, uint32_t unused, uint32_t command) {
  (void)unused;
  if (!instance_given(player)) return 1;
  // Under `control`, so that stop does not destroy the decoder meanwhile.
  std::lock_guard<std::mutex> control(player->control);
  pemu_mpeg2_teletext *decoder = player->decoder.load();
  if (!decoder) return 1;
  if (command > PEMU_TELETEXT_CHANGE_PREVIOUS_SUBPAGE) {
    PEMU_LOG(log_mask(kError), "Unknown teletext page command %u", command);
    return 1;
  }
  move_to_pending_request(player, decoder);
  uint32_t page = 0, subpage = 0;
  switch (command) {
    case PEMU_TELETEXT_CHANGE_NEXT_PAGE:
      pemu_mpeg2_teletext_get_next_page(decoder, nullptr, &page, &subpage);
      break;
    case PEMU_TELETEXT_CHANGE_PREVIOUS_PAGE:
      pemu_mpeg2_teletext_get_previous_page(decoder, nullptr, &page, &subpage);
      break;
    case PEMU_TELETEXT_CHANGE_NEXT_SUBPAGE:
      pemu_mpeg2_teletext_get_next_subpage(decoder, nullptr, &page, &subpage);
      break;
    case PEMU_TELETEXT_CHANGE_PREVIOUS_SUBPAGE:
      pemu_mpeg2_teletext_get_previous_subpage(decoder, nullptr, &page, &subpage);
      break;
    default:
      break;
  }
  std::lock_guard<std::mutex> held(player->lock);
  player->page = page;
  player->subpage = subpage;
  player->request_changed = true;
  return 0;
}

uint32_t player_outstanding_pictures() { return outstanding_records.load(); }

int player_set_interval(pemu_teletext_player *player, uint32_t milliseconds) {
  if (!player || milliseconds == 0) return 2;
  std::lock_guard<std::mutex> held(player->lock);
  player->interval_ms = milliseconds;
  return 0;
}

}  // namespace teleframe
