// The teletext player over stream delivery: feeds, start and its event,
// pictures every interval, page requests, suspend, and pictures that the
// client keeps beyond stop and destroy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../src/glyphs.h"
#include "../src/teletext_player.h"
#include "teleframe/pemu_teletext_player.h"
#include "tsgen/tsgen.h"
#include "tunewell/stream_delivery.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTeletextFeed = 7001;
constexpr uint32_t kSubtitleFeed = 7002;
constexpr uint32_t kVideoFeed = 7003;
constexpr uint32_t kUnreadableFeed = 7004;
constexpr uint32_t kSecondTeletextFeed = 7005;
constexpr uint16_t kTeletextPid = 0x0104;

// ---- The host: real stream delivery, feed attributes from a table --------

struct Attributes {
  int32_t type;
  int32_t pid;
};

std::map<uint32_t, Attributes> &feed_table() {
  static std::map<uint32_t, Attributes> table = {
      {kTeletextFeed, {11, kTeletextPid}},
      {kSubtitleFeed, {12, kTeletextPid}},
      {kVideoFeed, {2, 0x0101}},
      {kSecondTeletextFeed, {11, 0x0204}},
  };
  return table;
}

std::mutex host_mutex;
std::map<void *, teleframe::PacketCallback> callbacks;  // by player
std::multiset<std::pair<uint32_t, void *>> attached;     // (feed, player)
std::vector<pemu_teletext_player_started_event> events;
bool refuse_attach = false;

void forward(const uint8_t *packet, int32_t length, void *user) {
  teleframe::PacketCallback callback;
  {
    std::lock_guard<std::mutex> held(host_mutex);
    callback = callbacks[user];
  }
  callback(packet, static_cast<uint32_t>(length), user);
}

int host_attach(const uint32_t *ids, uint32_t count, teleframe::PacketCallback callback,
                void *user) {
  {
    std::lock_guard<std::mutex> held(host_mutex);
    if (refuse_attach) return 1;
    callbacks[user] = callback;
    for (uint32_t i = 0; i < count; ++i) attached.insert({ids[i], user});
  }
  return pemu_mpeg2_stream_interface_attach(ids, count, forward, user);
}

int host_detach(const uint32_t *ids, uint32_t count, teleframe::PacketCallback, void *user) {
  pemu_mpeg2_stream_interface_detach(ids, count, forward, user);
  std::lock_guard<std::mutex> held(host_mutex);
  for (uint32_t i = 0; i < count; ++i) {
    auto found = attached.find({ids[i], user});
    if (found != attached.end()) attached.erase(found);
  }
  return 0;
}

int host_feed_attribute(const pemu_teletext_feed_object *feed, uint32_t attribute, int32_t *value) {
  auto found = feed_table().find(feed->id);
  if (found == feed_table().end()) return 1;
  if (attribute == PEMU_TELETEXT_FEED_ATTRIBUTE_TYPE) *value = found->second.type;
  else if (attribute == PEMU_TELETEXT_FEED_ATTRIBUTE_PID) *value = found->second.pid;
  else return 1;
  return 0;
}

int host_dispatch(const void *record, uint32_t size) {
  EXPECT_EQ(PEMU_TELETEXT_PLAYER_EVENT_SIZE, size);
  pemu_teletext_player_started_event event;
  std::memcpy(&event, record, sizeof event);
  std::lock_guard<std::mutex> held(host_mutex);
  events.push_back(event);
  return 0;
}

teleframe::PlayerHost host() {
  teleframe::PlayerHost h;
  h.delivery_name = PEMU_MPEG2_STREAM_INTERFACE_NAME;
  h.attach = host_attach;
  h.detach = host_detach;
  h.feed_attribute_get = host_feed_attribute;
  h.dispatch_event = host_dispatch;
  return h;
}

size_t attached_count(void *player) {
  std::lock_guard<std::mutex> held(host_mutex);
  size_t n = 0;
  for (const auto &entry : attached) n += entry.second == player;
  return n;
}

pemu_teletext_feed_object feed(uint32_t id) { return {7, id, nullptr}; }

// ---- The client: keeps the last few pictures and those it looked for ---

class Client {
 public:
  static void render(pemu_teletext_picture_record *record, void *user) {
    auto *client = static_cast<Client *>(user);
    std::lock_guard<std::mutex> held(client->mutex_);
    client->times_.push_back(Clock::now());
    client->held_.push_back({record, client->times_.size() - 1, false});
    client->trim();
    client->arrived_.notify_all();
  }

  // Waits for a delivery numbered `since` or later that satisfies the
  // check, and keeps it until release_all.
  template <typename Check>
  pemu_teletext_picture_record *wait_for(size_t since, Check check,
                                         std::chrono::milliseconds limit = 10000ms) {
    std::unique_lock<std::mutex> held(mutex_);
    Clock::time_point end = Clock::now() + limit;
    for (;;) {
      for (Held &h : held_)
        if (h.serial >= since && check(h.record)) {
          h.pinned = true;
          return h.record;
        }
      since = times_.size();
      if (arrived_.wait_until(held, end) == std::cv_status::timeout) return nullptr;
    }
  }

  size_t count() {
    std::lock_guard<std::mutex> held(mutex_);
    return times_.size();
  }

  // Waits until `total` pictures arrived in all.
  bool wait_for_count(size_t total, std::chrono::milliseconds limit = 10000ms) {
    std::unique_lock<std::mutex> held(mutex_);
    return arrived_.wait_for(held, limit, [&] { return times_.size() >= total; });
  }

  std::vector<Clock::time_point> times() {
    std::lock_guard<std::mutex> held(mutex_);
    return times_;
  }

  std::vector<pemu_teletext_picture_record *> held_records() {
    std::lock_guard<std::mutex> held(mutex_);
    std::vector<pemu_teletext_picture_record *> records;
    for (const Held &h : held_) records.push_back(h.record);
    return records;
  }

  void release_all() {
    std::vector<Held> taken;
    {
      std::lock_guard<std::mutex> held(mutex_);
      taken.swap(held_);
    }
    for (const Held &h : taken) h.record->release(h.record);
  }

  ~Client() { release_all(); }

 private:
  struct Held {
    pemu_teletext_picture_record *record;
    size_t serial;
    bool pinned;
  };

  // Full pictures are 7.6 MB: only the last three not looked for stay.
  void trim() {
    size_t loose = 0;
    for (const Held &h : held_) loose += !h.pinned;
    for (auto it = held_.begin(); loose > 3 && it != held_.end();) {
      if (it->pinned) {
        ++it;
        continue;
      }
      it->record->release(it->record);
      it = held_.erase(it);
      --loose;
    }
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Held> held_;
  std::vector<Clock::time_point> times_;
};

// ---- Reading the picture -------------------------------------------------

bool cell_shows(const pemu_teletext_picture_record *record, int row, int column, char character) {
  const teleframe::GlyphBitmap &g = teleframe::font_glyph(static_cast<uint8_t>(character));
  for (int y = 0; y < 49; ++y)
    for (int x = 0; x < 38; ++x) {
      bool ink = (g.rows[y] >> x) & 1;
      uint32_t pixel = record->pixels[static_cast<size_t>(row * 49 + y) * record->width +
                                      static_cast<size_t>(column * 38 + x)];
      if (pixel != (ink ? 0xFFFFFFu : 0u)) return false;
    }
  return true;
}

// The header row as text, white on black; '?' where no character matches.
std::string header_text(const pemu_teletext_picture_record *record) {
  std::string text;
  for (int column = 0; column < 40; ++column) {
    char found = '?';
    for (char c = ' '; c <= 'z' && found == '?'; ++c)
      if (cell_shows(record, 0, column, c)) found = c;
    text += found;
  }
  return text;
}

bool shows(const pemu_teletext_picture_record *record, uint32_t page, uint32_t subpage) {
  return record->picture->page_number == page && record->picture->subpage_number == subpage;
}

uint64_t checksum(const pemu_teletext_picture_record *record) {
  uint64_t sum = 0;
  size_t count = static_cast<size_t>(record->width) * record->height;
  for (size_t i = 0; i < count; ++i) sum = sum * 31 + record->pixels[i];
  return sum;
}

// ---- The stream: the generator's teletext, looped in real time ----------

class Feeder {
 public:
  // broadcast: the pages as broadcasters send them (serial mode, each
  // closed by a time-filling header, units 0x02 and 0x03 among stuffing).
  explicit Feeder(bool broadcast = false) {
    tsgen::Description description = tsgen::default_description();
    description.loop = true;
    description.teletext.at(0).broadcast = broadcast;
    tsgen::Output output = tsgen::generate(description);
    for (size_t at = 0; at + 188 <= output.ts.size(); at += 188) {
      uint16_t pid = static_cast<uint16_t>((output.ts[at + 1] & 0x1F) << 8 | output.ts[at + 2]);
      if (pid == kTeletextPid)
        packets_.emplace_back(output.ts.begin() + static_cast<std::ptrdiff_t>(at),
                              output.ts.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  // One PES (four packets) every 40 ms, as the generator times it.
  void run() {
    for (size_t i = 0; !stop_; i = (i + 1) % packets_.size()) {
      pemu_mpeg2_stream_dispatch_packet(0, kTeletextPid, packets_[i].data(), 188);
      if (i % 4 == 3) std::this_thread::sleep_for(40ms);
    }
  }

  std::vector<std::vector<uint8_t>> packets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class TeletextPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, pemu_mpeg2_stream_init());
    ASSERT_EQ(0, pemu_mpeg2_stream_feed_add(0, kTeletextFeed, kTeletextPid));
    std::lock_guard<std::mutex> held(host_mutex);
    events.clear();
    attached.clear();
    refuse_attach = false;
  }
  void TearDown() override {
    for (pemu_teletext_player *player : players_) teleframe::player_destroy(player);
    pemu_mpeg2_clear_listeners();
    pemu_mpeg2_clear_feeds();
    pemu_mpeg2_stream_deinit();
  }

  pemu_teletext_player *create(const pemu_teletext_player_record *record = nullptr) {
    pemu_teletext_player *player = nullptr;
    teleframe::PlayerHost h = host();
    EXPECT_EQ(0, teleframe::player_create(&player, record, &h));
    if (player) players_.push_back(player);
    return player;
  }

  void forget(pemu_teletext_player *player) {
    players_.erase(std::remove(players_.begin(), players_.end(), player), players_.end());
  }

  pemu_teletext_start_parameters parameters(Client *client, const pemu_teletext_feed_object *feeds,
                                            uint32_t count) {
    pemu_teletext_start_parameters p{};
    p.mode = PEMU_TELETEXT_PLAYER_MODE;
    p.feeds = {count, feeds};
    p.render = Client::render;
    p.render_user = client;
    return p;
  }

  // Destroys the player when the test leaves, also early, before the
  // test's own state that its render callback reaches goes away.
  struct DestroyOnExit {
    TeletextPlayer *test;
    pemu_teletext_player *player;
    ~DestroyOnExit() {
      auto &players = test->players_;
      if (std::find(players.begin(), players.end(), player) == players.end()) return;
      teleframe::player_destroy(player);
      test->forget(player);
    }
  };

  // Waits for the count the render callback raises; false after the limit.
  static bool wait_for_calls(const std::atomic<int> &calls, int wanted, std::chrono::milliseconds limit = 10000ms) {
    Clock::time_point end = Clock::now() + limit;
    while (calls.load() < wanted) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  std::vector<pemu_teletext_player *> players_;
  // Destroyed after TearDown destroyed the players that render to it.
  Client client_;
};

TEST_F(TeletextPlayer, CreateNeedsStreamDelivery) {
  pemu_teletext_player *player = reinterpret_cast<pemu_teletext_player *>(1);
  EXPECT_EQ(1, teleframe::player_create(&player, nullptr, nullptr));
  EXPECT_EQ(nullptr, player);
  teleframe::PlayerHost without_attach = host();
  without_attach.attach = nullptr;
  EXPECT_EQ(1, teleframe::player_create(&player, nullptr, &without_attach));
  EXPECT_EQ(nullptr, player);

  uint32_t type = 0;
  EXPECT_EQ(0, teleframe::player_get_type(&type));
  EXPECT_EQ(8u, type);
}

TEST_F(TeletextPlayer, CallsWithoutInstanceOrDecoderFail) {
  pemu_teletext_feed_object teletext = feed(kTeletextFeed);
  pemu_teletext_render_data suspend{1};
  EXPECT_EQ(1, teleframe::player_feed_add(nullptr, 0, &teletext));
  EXPECT_EQ(1, teleframe::player_start(nullptr, nullptr));
  EXPECT_EQ(1, teleframe::player_destroy(nullptr));
  pemu_teletext_player *player = create();
  ASSERT_NE(nullptr, player);
  // Not started: no decoder to stop, ask or suspend.
  EXPECT_EQ(1, teleframe::player_stop(player, nullptr));
  EXPECT_EQ(1, teleframe::player_set_page(player, 0, 101, 0));
  EXPECT_EQ(1, teleframe::player_change_page(player, 0, 0));
  EXPECT_EQ(1, teleframe::player_render_data_set(player, &suspend));
}

// Only teletext feeds (type 11) are taken; subtitles and video are passed
// over, and a feed whose attributes cannot be read is refused.
TEST_F(TeletextPlayer, FeedAddTakesTeletextFeedsOnly) {
  const struct {
    uint32_t feed;
    int result;
    bool starts;
  } cases[] = {{kSubtitleFeed, 0, false},
               {kVideoFeed, 0, false},
               {kUnreadableFeed, 1, false},
               {kTeletextFeed, 0, true}};
  for (const auto &c : cases) {
    pemu_teletext_player *player = create();
    ASSERT_NE(nullptr, player);
    pemu_teletext_feed_object object = feed(c.feed);
    EXPECT_EQ(c.result, teleframe::player_feed_add(player, 0, &object)) << c.feed;
    Client client;
    pemu_teletext_start_parameters p = parameters(&client, nullptr, 0);
    EXPECT_EQ(c.starts ? 0 : 1, teleframe::player_start(player, &p)) << c.feed;
    EXPECT_EQ(c.starts ? 1u : 0u, attached_count(player)) << c.feed;
    if (c.starts) {
      EXPECT_EQ(0, teleframe::player_stop(player, nullptr));
    }
  }
}

TEST_F(TeletextPlayer, StartWithoutTeletextFeedOrWithWrongModeFails) {
  pemu_teletext_player *player = create();
  Client &client = client_;
  pemu_teletext_feed_object video = feed(kVideoFeed);
  pemu_teletext_start_parameters p = parameters(&client, &video, 1);
  EXPECT_EQ(1, teleframe::player_start(player, &p));

  pemu_teletext_feed_object teletext = feed(kTeletextFeed);
  p = parameters(&client, &teletext, 1);
  p.mode = 0;
  EXPECT_EQ(1, teleframe::player_start(player, &p));

  p.mode = PEMU_TELETEXT_PLAYER_MODE;
  refuse_attach = true;
  EXPECT_EQ(1, teleframe::player_start(player, &p));
  refuse_attach = false;

  // A failed start leaves the player unstarted: nothing attached, no event,
  // no pictures, and a later start works.
  EXPECT_EQ(0u, attached_count(player));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(1, teleframe::player_stop(player, nullptr));
  EXPECT_EQ(0, teleframe::player_start(player, &p));
  EXPECT_EQ(1u, events.size());
}

// The started event names the player that started, also when another one
// was created after it.
TEST_F(TeletextPlayer, StartedEventNamesThePlayerThatStarted) {
  pemu_teletext_player_record first{}, second{};
  first.words[PEMU_TELETEXT_PLAYER_RECORD_EVENT_WORD] = 1;
  first.words[PEMU_TELETEXT_PLAYER_RECORD_HANDLE_WORD] = 0xA1;
  second.words[PEMU_TELETEXT_PLAYER_RECORD_EVENT_WORD] = 2;
  second.words[PEMU_TELETEXT_PLAYER_RECORD_HANDLE_WORD] = 0xB2;
  pemu_teletext_player *a = create(&first);
  pemu_teletext_player *b = create(&second);
  Client &client = client_;
  pemu_teletext_feed_object teletext = feed(kTeletextFeed);
  pemu_teletext_start_parameters p = parameters(&client, &teletext, 1);
  ASSERT_EQ(0, teleframe::player_start(a, &p));
  ASSERT_EQ(0, teleframe::player_start(b, &p));
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(PEMU_TELETEXT_PLAYER_EVENT_STARTED, events[0].id);
  EXPECT_EQ(1u, events[0].word);
  EXPECT_EQ(0xA1u, events[0].handle);
  EXPECT_EQ(2u, events[1].word);
  EXPECT_EQ(0xB2u, events[1].handle);
}

// Feeds added before start, listed at start and added while started are all
// detached by stop, whatever list stop is given.
TEST_F(TeletextPlayer, StopDetachesEveryFeedItAttached) {
  pemu_teletext_player *player = create();
  pemu_teletext_feed_object before = feed(kSecondTeletextFeed), listed = feed(kTeletextFeed);
  ASSERT_EQ(0, teleframe::player_feed_add(player, 0, &before));
  Client &client = client_;
  pemu_teletext_start_parameters p = parameters(&client, &listed, 1);
  ASSERT_EQ(0, teleframe::player_start(player, &p));
  EXPECT_EQ(2u, attached_count(player));
  pemu_teletext_feed_object later = feed(kTeletextFeed + 100);
  feed_table()[later.id] = {11, 0x0304};
  ASSERT_EQ(0, teleframe::player_feed_add(player, PEMU_TELETEXT_PLAYER_STATE_STARTED, &later));
  EXPECT_EQ(3u, attached_count(player));
  // Removing a feed detaches it at once.
  ASSERT_EQ(0, teleframe::player_feed_remove(player, PEMU_TELETEXT_PLAYER_STATE_STARTED, &before));
  EXPECT_EQ(2u, attached_count(player));

  pemu_teletext_feed_list empty{0, nullptr};
  EXPECT_EQ(0, teleframe::player_stop(player, &empty));
  EXPECT_EQ(0u, attached_count(player));
  EXPECT_EQ(1, pemu_mpeg2_stream_listener_remove(kTeletextFeed, forward, player));
  feed_table().erase(later.id);
}

TEST_F(TeletextPlayer, FeedTableHoldsTenFeeds) {
  pemu_teletext_player *player = create();
  for (uint32_t i = 0; i < 11; ++i) {
    uint32_t id = 8000 + i;
    feed_table()[id] = {11, static_cast<int32_t>(0x400 + i)};
    pemu_teletext_feed_object object = feed(id);
    EXPECT_EQ(i < 10 ? 0 : 1, teleframe::player_feed_add(player, 0, &object)) << i;
  }
  // The same feed again is not a new one.
  pemu_teletext_feed_object again = feed(8000);
  EXPECT_EQ(0, teleframe::player_feed_add(player, 0, &again));
  for (uint32_t i = 0; i < 11; ++i) feed_table().erase(8000 + i);
}

// The whole way: packets through stream delivery, a picture about every
// 100 ms, page requests and navigation, suspend, and pictures the client
// holds past stop and destroy.
TEST_F(TeletextPlayer, DeliversRequestedPagesEveryInterval) {
  Feeder feeder;
  Client &client = client_;
  pemu_teletext_player *player = create();
  pemu_teletext_feed_object teletext = feed(kTeletextFeed);
  ASSERT_EQ(0, teleframe::player_feed_add(player, 0, &teletext));
  pemu_teletext_start_parameters p = parameters(&client, &teletext, 1);
  ASSERT_EQ(0, teleframe::player_start(player, &p));
  ASSERT_EQ(1u, events.size());

  // Page 100 first, with its number in the header.
  pemu_teletext_picture_record *first = client.wait_for(0, [](auto *r) {
    return r->picture->page_number == 100 && r->picture->source != 0;
  });
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(PEMU_TELETEXT_PICTURE_WIDTH, first->width);
  EXPECT_EQ(PEMU_TELETEXT_PICTURE_HEIGHT, first->height);
  EXPECT_EQ(first->pixels, first->picture_pixels);
  EXPECT_EQ(player, first->player);
  EXPECT_EQ(" 100 ", header_text(first).substr(0, 5));
  uint64_t first_sum = checksum(first);

  // Pictures keep coming, never faster than one an interval (a late cycle
  // is followed by a shorter one, so only a span of several counts).
  size_t before = client.count();
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(client.wait_for_count(before + 20, 30000ms));
  auto span = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_GE(span.count(), 1000) << "twenty pictures in " << span.count() << " ms";

  // Page 101 within 2 s, its number in the header; then as received (the
  // generator completes it with the second cycle of pages, a second on).
  size_t mark = client.count();
  ASSERT_EQ(0, teleframe::player_set_page(player, 0, 101, 0));
  pemu_teletext_picture_record *asked = client.wait_for(mark, [](auto *r) { return shows(r, 101, 0); });
  ASSERT_NE(nullptr, asked);
  EXPECT_EQ(" 101 ", header_text(asked).substr(0, 5));
  pemu_teletext_picture_record *news =
      client.wait_for(mark, [](auto *r) { return shows(r, 101, 0) && r->picture->source != 0; });
  ASSERT_NE(nullptr, news);
  EXPECT_EQ(" 101     TSGEN", header_text(news).substr(0, 14));

  // Navigation as the decoder steps: next page from 101 is 888, previous
  // goes back; next subpage of a page with one subpage stays on it; the
  // subpages of 100 follow each other and wrap.
  constexpr uint32_t kAny = ~0u;
  const struct {
    int command;  // -1: set page 100/1
    uint32_t page, subpage;
  } steps[] = {{PEMU_TELETEXT_CHANGE_NEXT_PAGE, 888, 0},
               {PEMU_TELETEXT_CHANGE_PREVIOUS_PAGE, 101, 0},
               {PEMU_TELETEXT_CHANGE_NEXT_SUBPAGE, 101, 0},
               {PEMU_TELETEXT_CHANGE_PREVIOUS_PAGE, 100, kAny},
               {-1, 100, 1},
               {PEMU_TELETEXT_CHANGE_NEXT_SUBPAGE, 100, 2},
               {PEMU_TELETEXT_CHANGE_NEXT_SUBPAGE, 100, 1},
               {PEMU_TELETEXT_CHANGE_PREVIOUS_SUBPAGE, 100, 2}};
  for (const auto &step : steps) {
    mark = client.count();
    if (step.command < 0)
      ASSERT_EQ(0, teleframe::player_set_page(player, 0, 100, 1));
    else
      ASSERT_EQ(0, teleframe::player_change_page(player, 0, static_cast<uint32_t>(step.command)));
    uint32_t page = step.page, subpage = step.subpage;
    EXPECT_NE(nullptr, client.wait_for(mark, [&](auto *r) {
      return r->picture->page_number == page &&
             (subpage == kAny || r->picture->subpage_number == subpage);
    })) << "command " << step.command << " to " << page << "/" << subpage;
  }
  // A command right after a request steps from the page asked for, even
  // before it was drawn.
  mark = client.count();
  ASSERT_EQ(0, teleframe::player_set_page(player, 0, 101, 0));
  ASSERT_EQ(0, teleframe::player_change_page(player, 0, PEMU_TELETEXT_CHANGE_NEXT_PAGE));
  EXPECT_NE(nullptr, client.wait_for(mark, [](auto *r) { return shows(r, 888, 0); }));
  EXPECT_EQ(1, teleframe::player_change_page(player, 0, 4));
  EXPECT_EQ(2, teleframe::player_set_page(player, 0, 99, 0));
  EXPECT_EQ(2, teleframe::player_set_page(player, 0, 900, 0));

  // An absent page is black with its number in the header, every interval.
  mark = client.count();
  ASSERT_EQ(0, teleframe::player_set_page(player, 0, 300, 0));
  pemu_teletext_picture_record *absent =
      client.wait_for(mark, [](auto *r) { return shows(r, 300, 0); });
  ASSERT_NE(nullptr, absent);
  EXPECT_EQ(" 300", header_text(absent).substr(0, 4));
  EXPECT_NE(nullptr, client.wait_for(mark, [absent](auto *r) {
    return r != absent && shows(r, 300, 0);
  }));

  // Suspended: nothing arrives; resumed: pictures again.
  pemu_teletext_render_data suspend{1}, resume{0};
  ASSERT_EQ(0, teleframe::player_render_data_set(player, &suspend));
  // A picture drawn before the suspend may still arrive: wait for a quiet
  // span of three intervals, then nothing comes for longer.
  mark = client.count();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(300ms);
    size_t now = client.count();
    if (now == mark) break;
    mark = now;
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(mark, client.count());
  ASSERT_EQ(0, teleframe::player_render_data_set(player, &resume));
  EXPECT_NE(nullptr, client.wait_for(mark, [](auto *) { return true; }));

  // The picture the client held from the start never changed, and every
  // picture stays readable after stop and destroy until released.
  EXPECT_EQ(first_sum, checksum(first));
  ASSERT_EQ(0, teleframe::player_stop(player, nullptr));
  EXPECT_EQ(0u, attached_count(player));
  ASSERT_EQ(0, teleframe::player_destroy(player));
  forget(player);
  EXPECT_EQ(first_sum, checksum(first));
  EXPECT_EQ(" 101     TSGEN", header_text(news).substr(0, 14));
  std::vector<pemu_teletext_picture_record *> kept = client.held_records();
  for (pemu_teletext_picture_record *record : kept) checksum(record);
  EXPECT_EQ(kept.size(), teleframe::player_outstanding_pictures());
  client.release_all();
  EXPECT_EQ(0u, teleframe::player_outstanding_pictures());
}

// A broadcaster's teletext shows page 100 with its header, rows and the
// clock of the stream within two page cycles, and page 101 when typed.
TEST_F(TeletextPlayer, BroadcastShapedPagesShowWithHeaderRowsAndClock) {
  Feeder feeder(true);
  Client &client = client_;
  pemu_teletext_player *player = create();
  pemu_teletext_feed_object teletext = feed(kTeletextFeed);
  ASSERT_EQ(0, teleframe::player_feed_add(player, 0, &teletext));
  pemu_teletext_start_parameters p = parameters(&client, &teletext, 1);
  ASSERT_EQ(0, teleframe::player_start(player, &p));

  pemu_teletext_picture_record *index = client.wait_for(0, [](auto *r) {
    return r->picture->page_number == 100 && r->picture->source != 0;
  });
  ASSERT_NE(nullptr, index);
  const std::string header = header_text(index);
  EXPECT_EQ(" 100     TSGEN", header.substr(0, 14)) << header;
  // 08:00 UTC at the start of the stream, an hour ahead locally.
  EXPECT_EQ("09:0", header.substr(32, 4)) << header;
  const std::string row1 = "Index page, subpage ";
  for (size_t column = 0; column < row1.size(); ++column)
    EXPECT_TRUE(cell_shows(index, 1, static_cast<int>(column), row1[column])) << column;

  size_t mark = client.count();
  ASSERT_EQ(0, teleframe::player_set_page(player, 0, 101, 0));
  pemu_teletext_picture_record *news =
      client.wait_for(mark, [](auto *r) { return shows(r, 101, 0) && r->picture->source != 0; });
  ASSERT_NE(nullptr, news);
  EXPECT_EQ(" 101     TSGEN", header_text(news).substr(0, 14));
  const std::string newsRow = "News of the day";
  for (size_t column = 0; column < newsRow.size(); ++column)
    EXPECT_TRUE(cell_shows(news, 1, static_cast<int>(column), newsRow[column])) << column;
  ASSERT_EQ(0, teleframe::player_stop(player, nullptr));
}

// Releasing each picture at once inside the callback, while the decode
// thread still holds its own reference, and destroying a running player.
TEST_F(TeletextPlayer, PicturesReleasedAtOnceAndDestroyWhileRunning) {
  Feeder feeder;
  std::atomic<int> calls{0};
  auto release_at_once = [](pemu_teletext_picture_record *record, void *user) {
    ++*static_cast<std::atomic<int> *>(user);
    record->release(record);
  };
  pemu_teletext_player *player = create();
  DestroyOnExit destroy{this, player};
  ASSERT_EQ(0, teleframe::player_set_interval(player, 20));
  pemu_teletext_feed_object teletext = feed(kTeletextFeed);
  pemu_teletext_start_parameters p{};
  p.mode = PEMU_TELETEXT_PLAYER_MODE;
  p.feeds = {1, &teletext};
  p.render = release_at_once;
  p.render_user = &calls;
  ASSERT_EQ(0, teleframe::player_start(player, &p));
  EXPECT_TRUE(wait_for_calls(calls, 10));
  ASSERT_EQ(0, teleframe::player_destroy(player));
  forget(player);
  EXPECT_EQ(0u, teleframe::player_outstanding_pictures());
}

// Without a render callback every picture is dropped at once.
TEST_F(TeletextPlayer, WithoutRenderCallbackPicturesAreDropped) {
  pemu_teletext_player *player = create();
  ASSERT_EQ(0, teleframe::player_set_interval(player, 10));
  pemu_teletext_feed_object teletext = feed(kTeletextFeed);
  pemu_teletext_start_parameters p{};
  p.mode = PEMU_TELETEXT_PLAYER_MODE;
  p.feeds = {1, &teletext};
  ASSERT_EQ(0, teleframe::player_start(player, &p));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(0, teleframe::player_stop(player, nullptr));
  EXPECT_EQ(0u, teleframe::player_outstanding_pictures());
}

// A render callback may ask for pages, but not stop its own player.
TEST_F(TeletextPlayer, RenderCallbackMayChangePagesButNotStop) {
  struct State {
    pemu_teletext_player *player = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> stop_result{-1};
  } state;
  auto callback = [](pemu_teletext_picture_record *record, void *user) {
    auto *s = static_cast<State *>(user);
    if (++s->calls == 2) {
      teleframe::player_change_page(s->player, 0, PEMU_TELETEXT_CHANGE_NEXT_PAGE);
      s->stop_result = teleframe::player_stop(s->player, nullptr);
    }
    record->release(record);
  };
  state.player = create();
  DestroyOnExit destroy{this, state.player};
  ASSERT_EQ(0, teleframe::player_set_interval(state.player, 10));
  pemu_teletext_feed_object teletext = feed(kTeletextFeed);
  pemu_teletext_start_parameters p{};
  p.mode = PEMU_TELETEXT_PLAYER_MODE;
  p.feeds = {1, &teletext};
  p.render = callback;
  p.render_user = &state;
  ASSERT_EQ(0, teleframe::player_start(state.player, &p));
  EXPECT_TRUE(wait_for_calls(state.calls, 3));
  EXPECT_EQ(1, state.stop_result.load());
  EXPECT_EQ(0, teleframe::player_stop(state.player, nullptr));
}

}  // namespace
