// End to end: the manager loads tunewell.so and teleframe.so; the virtual
// tuner replays the generator's multiplex with its teletext; the test
// thread acts as the DVB task (attach, tune, PES filter of the teletext
// feed) and as the player library (create, feed, start, pages, stop).
#include <gtest/gtest.h>

// Built with the tuner plug-in only; the build defines its path.
#if defined(TUNEWELL_PLUGIN)
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "../src/glyphs.h"
#include "teleframe/pemu_teletext_player.h"
#include "tsgen/tsgen.h"
#include "tunewell/pemu_mpeg2_demux.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_mpeg2.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_msg_ids.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"
#include "zemta/zemta.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFeed = 31;
constexpr uint16_t kPid = 0x0104;
constexpr int32_t kKhz = 506000;

using Create = int (*)(pemu_teletext_player **, const pemu_teletext_player_record *);
using Destroy = int (*)(pemu_teletext_player *);
using FeedChange = int (*)(pemu_teletext_player *, uint32_t, const pemu_teletext_feed_object *);
using Start = int (*)(pemu_teletext_player *, const pemu_teletext_start_parameters *);
using Stop = int (*)(pemu_teletext_player *, const pemu_teletext_feed_list *);
using SetPage = int (*)(pemu_teletext_player *, uint32_t, uint32_t, uint32_t);
using ChangePage = int (*)(pemu_teletext_player *, uint32_t, uint32_t);

template <typename Function>
Function op(void *slot) {
  return reinterpret_cast<Function>(slot);
}

int feed_type(pemu_db *, uint32_t id, void *out) {
  if (id != kFeed) return 1;
  *static_cast<int32_t *>(out) = PEMU_TELETEXT_FEED_TYPE_TELETEXT;
  return 0;
}

int feed_pid(pemu_db *, uint32_t id, void *out) {
  if (id != kFeed) return 1;
  *static_cast<int32_t *>(out) = kPid;
  return 0;
}

// Events and pictures as the client sees them. Pictures of a page are kept
// when they show a new page or a new copy; the rest go back at once.
struct Client {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<zemta_event> events;
  std::vector<pemu_teletext_picture_record *> kept;
  std::vector<Clock::time_point> times;

  static void on_event(const zemta_event *event, void *user) {
    auto *client = static_cast<Client *>(user);
    std::lock_guard<std::mutex> held(client->mutex);
    client->events.push_back(*event);
    client->changed.notify_all();
  }

  static void on_picture(pemu_teletext_picture_record *record, void *user) {
    auto *client = static_cast<Client *>(user);
    std::lock_guard<std::mutex> held(client->mutex);
    client->times.push_back(Clock::now());
    if (!client->kept.empty() && client->kept.back()->picture->page_number == record->picture->page_number &&
        client->kept.back()->picture->subpage_number == record->picture->subpage_number &&
        client->kept.back()->picture->source == record->picture->source) {
      record->release(record);
    } else {
      client->kept.push_back(record);
    }
    client->changed.notify_all();
  }

  template <typename Check>
  pemu_teletext_picture_record *wait_for(Check check, std::chrono::milliseconds limit = 10000ms) {
    std::unique_lock<std::mutex> held(mutex);
    pemu_teletext_picture_record *found = nullptr;
    changed.wait_for(held, limit, [&] {
      for (pemu_teletext_picture_record *r : kept)
        if (check(r)) found = r;
      return found != nullptr;
    });
    return found;
  }

  size_t count() {
    std::lock_guard<std::mutex> held(mutex);
    return times.size();
  }

  bool wait_for_count(size_t total, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> held(mutex);
    return changed.wait_for(held, limit, [&] { return times.size() >= total; });
  }

  void release_all() {
    std::lock_guard<std::mutex> held(mutex);
    for (pemu_teletext_picture_record *r : kept) r->release(r);
    kept.clear();
  }
};

bool header_begins_with(const pemu_teletext_picture_record *record, const std::string &text) {
  for (size_t column = 0; column < text.size(); ++column) {
    const teleframe::GlyphBitmap &g = teleframe::font_glyph(static_cast<uint8_t>(text[column]));
    for (int y = 0; y < 49; ++y)
      for (int x = 0; x < 38; ++x) {
        uint32_t pixel =
            record->pixels[static_cast<size_t>(y) * record->width + column * 38 + static_cast<size_t>(x)];
        if (pixel != (((g.rows[y] >> x) & 1) ? 0xFFFFFFu : 0u)) return false;
      }
  }
  return true;
}

template <typename Record>
Record *first_interface(uint32_t type, const char *name) {
  void **records = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_interfaces(type, &records, &count) != 0) return nullptr;
  Record *found = nullptr;
  for (uint32_t i = 0; i < count && !found; ++i) {
    auto *record = static_cast<Record *>(records[i]);
    if (!name || std::strcmp(record->name, name) == 0) found = record;
  }
  pemu_mem_free(records);
  return found;
}

// Waits on the DVB queue for a message of the id; frees what it reads.
bool receive(uint32_t id, std::chrono::milliseconds limit) {
  Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    pemu_message *message = nullptr;
    if (pemu_msg_queue_recv(PEMU_QUEUE_DVB, &message, 100) != 0 || !message) continue;
    uint32_t got = message->message_id;
    pemu_mem_free(message);
    if (got == id) return true;
  }
  return false;
}

class TeletextEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *base = std::getenv("ZEMTA_TEST_TMP");
    fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(parent);
    std::string pattern = (parent / "teletext-e2e-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    root_ = pattern;
    fs::create_directories(root_ / "lib");
    fs::create_directories(root_ / "vtuner");
    fs::copy_file(TELEFRAME_PLUGIN, root_ / "lib" / "teleframe.so");
    fs::copy_file(TUNEWELL_PLUGIN, root_ / "lib" / "tunewell.so");
    tsgen::Description description = tsgen::default_description();
    description.loop = true;
    tsgen::Output output = tsgen::generate(description);
    std::ofstream((root_ / "vtuner" / (std::to_string(kKhz) + ".ts")).string(), std::ios::binary)
        .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
    std::ofstream((root_ / "vtuner" / "vtuner.ini").string()) << "[device]\nname = Teletext Tuner\nrate = pcr\n";
    ::setenv("TUNEWELL_VTUNER", (root_ / "vtuner").c_str(), 1);
  }

  void TearDown() override {
    if (handle_) zemta_deinit(handle_);
    pemu_task_set_current_info(nullptr);
    pemu_msg_queue_remove(PEMU_QUEUE_DVB);
    ::unsetenv("TUNEWELL_VTUNER");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path root_;
  zemta_handle handle_ = nullptr;
};

TEST_F(TeletextEndToEnd, PlaysTheGeneratedTeletextThroughTheVirtualTuner) {
  Client client;
  zemta_event_callback callbacks[] = {{ZEMTA_PLAYER_EVENT_STARTED, Client::on_event}};
  ASSERT_EQ(0, zemta_init(&handle_, nullptr, (root_ / "data").c_str(), (root_ / "lib").c_str(), callbacks, 1,
                          &client));

  // The virtual tuner is the receiver to use.
  ASSERT_EQ(0, zemta_property_set(handle_, ZEMTA_PROPERTY_MPEG2_TUNER_NAME, "Teletext Tuner"));
  ASSERT_EQ(0, zemta_property_set(handle_, ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID, "0"));

  // The test thread is the DVB task: it attaches the receiver, tunes and
  // opens the teletext feed as a PES filter.
  pemu_task_info identity{PEMU_QUEUE_DVB, "DVB", nullptr};
  pemu_task_set_current_info(&identity);
  ASSERT_EQ(0, pemu_msg_queue_create(PEMU_QUEUE_DVB));
  auto *receiver = first_interface<pemu_receiver_interface>(PEMU_INTERFACE_RECEIVER, nullptr);
  ASSERT_NE(nullptr, receiver);
  ASSERT_EQ(0, receiver->attach(receiver->context));
  ASSERT_TRUE(receive(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, 5000ms));
  pemu_mpeg2_tuning tuning{kKhz, 8000, -1, -1, 0, -1, -1, -1};
  ASSERT_EQ(0, receiver->tune(0, receiver->context, &tuning));
  pemu_mpeg2_pes_filter filter{};
  filter.pid = kPid;
  filter.feed_id = kFeed;
  filter.flag = 1;
  ASSERT_EQ(0, receiver->add_pes_filters(0, receiver->context, &filter, 0));

  // The player library's part.
  auto *player_interface = first_interface<pemu_player_interface>(PEMU_INTERFACE_PLAYER, PEMU_TELETEXT_PLAYER_NAME);
  ASSERT_NE(nullptr, player_interface);
  static pemu_esg_interface esg{};
  esg.getters[PEMU_ESG_OBJECT_FEED - 1][PEMU_TELETEXT_FEED_ATTRIBUTE_TYPE] = feed_type;
  esg.getters[PEMU_ESG_OBJECT_FEED - 1][PEMU_TELETEXT_FEED_ATTRIBUTE_PID] = feed_pid;
  zemta_provider_slot slot{};
  slot.provider_id = 1;
  slot.esg = &esg;
  // The client API reads attributes of mounted providers only; the getters
  // here do not look at the database.
  static uint8_t database_stand_in;
  slot.database = reinterpret_cast<pemu_db *>(&database_stand_in);
  pemu_teletext_feed_object feed{PEMU_ESG_OBJECT_FEED, kFeed, &slot};
  pemu_teletext_player_record record{};
  record.words[PEMU_TELETEXT_PLAYER_RECORD_EVENT_WORD] = 1;
  record.words[PEMU_TELETEXT_PLAYER_RECORD_HANDLE_WORD] = 0x7E7E;

  pemu_teletext_player *player = nullptr;
  ASSERT_EQ(0, op<Create>(player_interface->create)(&player, &record));
  // A test that leaves early still ends the player before the client it
  // renders to goes away.
  struct DestroyOnExit {
    pemu_player_interface *face;
    pemu_teletext_player **player;
    ~DestroyOnExit() {
      if (*player) op<Destroy>(face->destroy)(*player);
    }
  } destroy_on_exit{player_interface, &player};
  ASSERT_EQ(0, op<FeedChange>(player_interface->feed_add)(player, 0, &feed));
  pemu_teletext_start_parameters parameters{};
  parameters.mode = PEMU_TELETEXT_PLAYER_MODE;
  parameters.feeds = {1, &feed};
  parameters.render = Client::on_picture;
  parameters.render_user = &client;
  ASSERT_EQ(0, op<Start>(player_interface->start)(player, &parameters));

  // Event 38 with this player's words.
  {
    std::unique_lock<std::mutex> held(client.mutex);
    ASSERT_TRUE(client.changed.wait_for(held, 30s, [&] { return !client.events.empty(); }));
    uint32_t words[2];
    std::memcpy(words, client.events[0].data, sizeof words);
    EXPECT_EQ(uint32_t{ZEMTA_PLAYER_EVENT_STARTED}, client.events[0].id);
    EXPECT_EQ(1u, words[0]);
    EXPECT_EQ(0x7E7Eu, words[1]);
  }

  // Page 100 as received, then pictures about every 100 ms.
  ASSERT_NE(nullptr, client.wait_for([](auto *r) { return r->picture->page_number == 100 && r->picture->source; },
                                     5000ms));
  // Never faster than one an interval: twenty take a second at least
  // (minus the lateness of the first); load only makes them slower.
  size_t before = client.count();
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.wait_for_count(before + 20, 30s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);

  // Page 101 within 2 s with its number in the header.
  ASSERT_EQ(0, op<SetPage>(player_interface->teletext_set_page)(player, 0, 101, 0));
  pemu_teletext_picture_record *news =
      client.wait_for([](auto *r) { return r->picture->page_number == 101 && r->picture->source; });
  ASSERT_NE(nullptr, news);
  EXPECT_TRUE(header_begins_with(news, " 101 "));

  // Change page: next page, previous page, next and previous subpage.
  auto change = [&](uint32_t command) { return op<ChangePage>(player_interface->teletext_change_page)(player, 0, command); };
  ASSERT_EQ(0, change(PEMU_TELETEXT_CHANGE_NEXT_PAGE));
  EXPECT_NE(nullptr, client.wait_for([](auto *r) { return r->picture->page_number == 888; }));
  ASSERT_EQ(0, change(PEMU_TELETEXT_CHANGE_PREVIOUS_PAGE));
  ASSERT_EQ(0, change(PEMU_TELETEXT_CHANGE_PREVIOUS_PAGE));
  EXPECT_NE(nullptr, client.wait_for([](auto *r) { return r->picture->page_number == 100; }));
  ASSERT_EQ(0, op<SetPage>(player_interface->teletext_set_page)(player, 0, 100, 1));
  ASSERT_EQ(0, change(PEMU_TELETEXT_CHANGE_NEXT_SUBPAGE));
  EXPECT_NE(nullptr, client.wait_for([](auto *r) {
    return r->picture->page_number == 100 && r->picture->subpage_number == 2;
  }));
  ASSERT_EQ(0, change(PEMU_TELETEXT_CHANGE_PREVIOUS_SUBPAGE));
  EXPECT_NE(nullptr, client.wait_for([](auto *r) {
    return r->picture->page_number == 100 && r->picture->subpage_number == 1 && r->picture->source;
  }));
  EXPECT_EQ(1, change(4));

  // Stop and destroy while pictures are held; they stay readable, and every
  // release balances.
  ASSERT_EQ(0, op<Stop>(player_interface->stop)(player, nullptr));
  ASSERT_EQ(0, op<Destroy>(player_interface->destroy)(std::exchange(player, nullptr)));
  EXPECT_TRUE(header_begins_with(news, " 101 "));
  client.release_all();

  receiver->remove_pes_filter(0, receiver->context, &filter);
  receiver->detach(receiver->context);
}

}  // namespace

#else

TEST(TeletextEndToEnd, NeedsTheTunerPlugin) { GTEST_SKIP() << "tunewell.so is not built"; }

#endif
