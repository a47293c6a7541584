// Feed and listener tables of stream delivery. One lock guards both, so the
// writer thread's dispatch never sees a feed entry half moved by the DVB
// task or a listener half written by a client.
#include <zemta/pemu_debug.h>
#include <zemta/pemu_runtime.h>

#include "tunewell/stream_delivery.h"

namespace {

constexpr uint32_t kInfo = PEMU_DEBUG_CATEGORY_DVB_PARSER | PEMU_DEBUG_INFO;
constexpr uint32_t kErr = PEMU_DEBUG_CATEGORY_DVB_PARSER | PEMU_DEBUG_ERR;
constexpr uint32_t kInterfaceInfo = PEMU_DEBUG_CATEGORY_TUNER | PEMU_DEBUG_INFO;
constexpr uint16_t kNoPid = 0xFFFF;

// A feed ties one PID of one frontend to a feed_id. The three together identify the entry, so one
// feed_id may cover several PIDs, and references counts how often the same triple was added.
struct Feed {
  uint32_t feed_id;  // 0 marks a free entry
  uint32_t frontend;
  uint16_t pid;
  int16_t references;
};

struct Listener {
  uint32_t feed_id;
  pemu_mpeg2_stream_listener callback;  // null marks a free entry
  void *user;
};

struct Tables {
  pemu_mutex lock = nullptr;
  Feed feeds[PEMU_MPEG2_STREAM_FEEDS];
  uint32_t feed_count = 0;  // used feeds sit at the front without gaps
  Listener listeners[PEMU_MPEG2_STREAM_LISTENERS];
};

Tables g_tables;

// Takes the lock without testing it, so callers check g_tables.lock first. The destructor releases
// it on each early return.
class TablesLock {
 public:
  TablesLock() { pemu_mutex_lock(&g_tables.lock); }
  ~TablesLock() { pemu_mutex_unlock(&g_tables.lock); }
  TablesLock(const TablesLock &) = delete;
  TablesLock &operator=(const TablesLock &) = delete;
};

void *as_pointer(pemu_mpeg2_stream_listener callback) { return reinterpret_cast<void *>(callback); }

void free_feed(Feed &feed) { feed = Feed{0, 0, kNoPid, 0}; }

// Moves the last used feed into the freed place.
void remove_feed_at(uint32_t index) {
  // Needs a feed_count of at least 1, or last would wrap. With four feeds, removing index 1 copies
  // feed 3 into place 1 and frees place 3; for index 3 the copy is skipped.
  uint32_t last = g_tables.feed_count - 1;
  if (index != last) g_tables.feeds[index] = g_tables.feeds[last];
  free_feed(g_tables.feeds[last]);
  --g_tables.feed_count;
}

int find_feed(uint32_t frontend, uint32_t feed_id, uint16_t pid) {
  for (uint32_t i = 0; i < g_tables.feed_count; ++i) {
    const Feed &feed = g_tables.feeds[i];
    if (feed.feed_id == feed_id && feed.pid == pid && feed.frontend == frontend) return static_cast<int>(i);
  }
  return -1;
}

void dispatch_to_listeners(uint32_t feed_id, const uint8_t *packet, int32_t length) {
  // Runs with the lock held, so a slow callback holds up other dispatches and table changes.
  for (const Listener &listener : g_tables.listeners) {
    if (listener.feed_id == feed_id && listener.callback) listener.callback(packet, length, listener.user);
  }
}

}  // namespace

extern "C" {

PEMU_API int pemu_mpeg2_stream_init(void) {
  // A repeated call keeps the existing mutex and just empties the tables again.
  if (!g_tables.lock) {
    pemu_mutex_init(&g_tables.lock);
    if (!g_tables.lock) return 1;
  }
  TablesLock hold;
  for (Feed &feed : g_tables.feeds) free_feed(feed);
  g_tables.feed_count = 0;
  for (Listener &listener : g_tables.listeners) listener = Listener{};
  return 0;
}

PEMU_API int pemu_mpeg2_stream_deinit(void) {
  if (!g_tables.lock) return 1;
  return pemu_mutex_destroy(&g_tables.lock);
}

PEMU_API int pemu_mpeg2_stream_feed_add(uint32_t frontend, uint32_t feed_id, uint16_t pid) {
  // 0 is refused because it marks a free entry.
  if (feed_id == 0) return 2;
  if (!g_tables.lock) return 1;
  TablesLock hold;
  int index = find_feed(frontend, feed_id, pid);
  if (index >= 0) {
    ++g_tables.feeds[index].references;
    return 0;
  }
  if (g_tables.feed_count == PEMU_MPEG2_STREAM_FEEDS) {
    PEMU_LOG(kErr, "No more space in streams table");
    return 1;
  }
  // Written at feed_count and then counted, which keeps the used feeds gapless.
  g_tables.feeds[g_tables.feed_count++] = Feed{feed_id, frontend, pid, 1};
  return 0;
}

PEMU_API int pemu_mpeg2_stream_feed_remove(uint32_t frontend, uint32_t feed_id, uint16_t pid) {
  if (!g_tables.lock) return 0;
  TablesLock hold;
  int index = find_feed(frontend, feed_id, pid);
  // An unknown feed counts as removed, so callers cannot tell it from success.
  if (index < 0) return 0;
  if (--g_tables.feeds[index].references > 0) return 0;
  remove_feed_at(static_cast<uint32_t>(index));
  return 0;
}

PEMU_API int pemu_mpeg2_clear_feeds(void) {
  if (!g_tables.lock) return 0;
  TablesLock hold;
  // Takes one reference from each feed instead of emptying the table: a feed added twice stays
  // with references 1, one added once goes.
  for (uint32_t i = 0; i < g_tables.feed_count; ++i) --g_tables.feeds[i].references;
  uint32_t i = 0;
  while (i < g_tables.feed_count) {
    if (g_tables.feeds[i].references <= 0)
      remove_feed_at(i);  // the moved-in entry is looked at next
    else
      ++i;
  }
  return 0;
}

PEMU_API int pemu_mpeg2_clear_listeners(void) {
  if (!g_tables.lock) return 0;
  TablesLock hold;
  for (Listener &listener : g_tables.listeners) listener = Listener{};
  return 0;
}

PEMU_API int pemu_mpeg2_stream_listener_add(uint32_t feed_id, pemu_mpeg2_stream_listener callback, void *user) {
  if (!callback) return 2;
  if (!g_tables.lock) return 1;
  {
    TablesLock hold;
    // Duplicates are not looked for: the same triple added twice takes two entries and is called
    // twice per packet. feed_id needs no matching feed yet, so listeners may come first.
    for (Listener &listener : g_tables.listeners) {
      if (listener.callback) continue;
      listener = Listener{feed_id, callback, user};
      return 0;
    }
  }
  PEMU_LOG(kErr, "No more space in forwarding table");
  return 1;
}

PEMU_API int pemu_mpeg2_stream_listener_remove(uint32_t feed_id, pemu_mpeg2_stream_listener callback, void *user) {
  if (g_tables.lock) {
    // Waits for a dispatch running on another thread, so the entry is not cleared under a callback
    // in progress there.
    TablesLock hold;
    for (Listener &listener : g_tables.listeners) {
      // user is part of the match, so one callback can serve several clients. Clears the first
      // match and returns, so each add needs its own remove.
      if (!listener.callback || listener.feed_id != feed_id || listener.callback != callback ||
          listener.user != user)
        continue;
      listener = Listener{};
      PEMU_LOG(kInfo, "feed_id=%d unmapped from callback", static_cast<int>(feed_id));
      return 0;
    }
  }
  PEMU_LOG(kErr, "Cannot find entry in forwarding_table");
  return 1;
}

PEMU_API int pemu_mpeg2_stream_dispatch_packet(uint32_t frontend, uint16_t pid, const uint8_t *packet,
                                               int32_t length) {
  if (!packet || !g_tables.lock) return 0;
  TablesLock hold;
  // No stop at the first hit: several feed ids may share a PID, and each gets the packet.
  for (uint32_t i = 0; i < g_tables.feed_count; ++i) {
    const Feed &feed = g_tables.feeds[i];
    if (feed.pid == pid && feed.frontend == frontend) dispatch_to_listeners(feed.feed_id, packet, length);
  }
  return 0;
}

PEMU_API int pemu_mpeg2_stream_interface_attach(const uint32_t *feed_ids, uint32_t count,
                                                pemu_mpeg2_stream_listener callback, void *user) {
  PEMU_LOG(kInterfaceInfo, "Client attached stream delivery callback %p for push data delivery",
           as_pointer(callback));
  // An empty list may be null.
  if (!feed_ids && count > 0) return 1;
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Goes on after a failure. The listeners that did fit stay registered, so a result of 1 still
    // calls for a detach.
    if (pemu_mpeg2_stream_listener_add(feed_ids[i], callback, user) != 0) result = 1;
  }
  return result;
}

PEMU_API void pemu_mpeg2_stream_interface_detach(const uint32_t *feed_ids, uint32_t count,
                                                 pemu_mpeg2_stream_listener callback, void *user) {
  PEMU_LOG(kInterfaceInfo, "Client detached stream delivery callback %p for push data delivery",
           as_pointer(callback));
  if (!feed_ids) return;
  for (uint32_t i = 0; i < count; ++i) pemu_mpeg2_stream_listener_remove(feed_ids[i], callback, user);
}

}  // extern "C"
