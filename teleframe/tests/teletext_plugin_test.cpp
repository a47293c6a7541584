// The plug-in teleframe.so as the manager loads it: the player interface in
// the registry, a player over the registry's stream delivery, its started
// event through the manager to a client callback, and pages.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../src/glyphs.h"
#include "teleframe/pemu_teletext_player.h"
#include "tsgen/tsgen.h"
#include "tunewell/stream_delivery.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta/zemta.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kFeed = 4711;
// This one value is registered with the stream in SetUp, answered by feed_pid and used to pick
// packets for the feeder. If the generated stream carried teletext on another PID, the feeder
// would dispatch nothing and the page wait would time out.
constexpr uint16_t kPid = 0x0104;

// The player interface's operations, as a player library calls them.
using Create = int (*)(pemu_teletext_player **, const pemu_teletext_player_record *);
using Destroy = int (*)(pemu_teletext_player *);
using FeedChange = int (*)(pemu_teletext_player *, uint32_t, const pemu_teletext_feed_object *);
using Start = int (*)(pemu_teletext_player *, const pemu_teletext_start_parameters *);
using Stop = int (*)(pemu_teletext_player *, const pemu_teletext_feed_list *);
using SetPage = int (*)(pemu_teletext_player *, uint32_t, uint32_t, uint32_t);

// Nothing checks the cast, so the type named at each call must match the operation kept in that
// slot.
template <typename Function>
Function op(void *slot) {
  return reinterpret_cast<Function>(slot);
}

// ---- Stream delivery registered the way the tuner plug-in does ----------

std::mutex delivery_mutex;
// Keyed by the user pointer, so a second attach for the same user replaces its callback. Entries
// stay after detach, so a forward still under way finds its callback and not the null one that
// operator[] would insert.
std::map<void *, pemu_stream_delivery_callback> listeners;

// One listener serves every attached user and converts the signed length to the unsigned one the
// callback takes. The callback is copied under the lock but called outside it, so it may itself
// attach or detach without locking delivery_mutex twice.
void forward(const uint8_t *packet, int32_t length, void *user) {
  pemu_stream_delivery_callback callback;
  {
    std::lock_guard<std::mutex> held(delivery_mutex);
    callback = listeners[user];
  }
  callback(packet, static_cast<uint32_t>(length), user);
}

int delivery_attach(const uint32_t *ids, uint32_t count, pemu_stream_delivery_callback callback,
                    void *user) {
  {
    std::lock_guard<std::mutex> held(delivery_mutex);
    // Stored before the feeds are attached, because a packet may arrive as soon as they are and
    // forward would then call a null callback.
    listeners[user] = callback;
  }
  return pemu_mpeg2_stream_interface_attach(ids, count, forward, user);
}

int delivery_detach(const uint32_t *ids, uint32_t count, pemu_stream_delivery_callback, void *user) {
  // Takes out the same pair of forward and user that delivery_attach put in. The callback argument
  // is ignored since it was never the registered listener.
  pemu_mpeg2_stream_interface_detach(ids, count, forward, user);
  return 0;
}

pemu_stream_delivery_interface delivery_record() {
  pemu_stream_delivery_interface record{};
  record.name = PEMU_MPEG2_STREAM_INTERFACE_NAME;
  record.word1 = 0;
  record.word2 = 2;
  record.attach = delivery_attach;
  record.detach = delivery_detach;
  return record;
}

// ---- A provider whose ESG interface knows one teletext feed ------------

int feed_type(pemu_db *, uint32_t id, void *out) {
  // An unknown id gives 1 and leaves out unwritten; feed_pid answers the same way.
  if (id != kFeed) return 1;
  *static_cast<int32_t *>(out) = PEMU_TELETEXT_FEED_TYPE_TELETEXT;
  return 0;
}

int feed_pid(pemu_db *, uint32_t id, void *out) {
  if (id != kFeed) return 1;
  *static_cast<int32_t *>(out) = kPid;
  return 0;
}

// ---- Client events and pictures ------------------------------------------

struct Seen {
  // Guards both vectors, which the callbacks fill while the test waits. Events and pictures share
  // one condition variable, so a wake-up may concern the other vector and each wait needs its own
  // predicate.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<zemta_event> events;
  std::vector<pemu_teletext_picture_record *> pictures;
};

void on_event(const zemta_event *event, void *user) {
  auto *seen = static_cast<Seen *>(user);
  std::lock_guard<std::mutex> held(seen->mutex);
  seen->events.push_back(*event);
  seen->changed.notify_all();
}

// Compares with the last kept picture only: with an unchanged source, pages 100, 100, 101, 100
// leave three pictures and release the second. Kept pictures belong to the test, which has to
// release each of them once.
void on_picture(pemu_teletext_picture_record *record, void *user) {
  auto *seen = static_cast<Seen *>(user);
  std::lock_guard<std::mutex> held(seen->mutex);
  // Only pictures of a new page or a new copy of it are kept; the others
  // go back at once.
  if (!seen->pictures.empty() &&
      seen->pictures.back()->picture->page_number == record->picture->page_number &&
      seen->pictures.back()->picture->source == record->picture->source) {
    record->release(record);
    return;
  }
  seen->pictures.push_back(record);
  seen->changed.notify_all();
}

// Looks at the header row only. Every pixel of the 38 by 49 cell must match, ink as 0xFFFFFF and
// ground as 0, so a right character in another colour fails.
bool cell_shows(const pemu_teletext_picture_record *record, int column, char character) {
  const teleframe::GlyphBitmap &g = teleframe::font_glyph(static_cast<uint8_t>(character));
  for (int y = 0; y < 49; ++y)
    for (int x = 0; x < 38; ++x) {
      uint32_t pixel = record->pixels[static_cast<size_t>(y) * record->width +
                                      static_cast<size_t>(column * 38 + x)];
      if (pixel != (((g.rows[y] >> x) & 1) ? 0xFFFFFFu : 0u)) return false;
    }
  return true;
}

// The text is compared from column 0 on, so " 101 " covers cells 0 to 4, pixels 0 to 189. An empty
// text matches any picture.
bool header_begins_with(const pemu_teletext_picture_record *record, const std::string &text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (!cell_shows(record, static_cast<int>(i), text[i])) return false;
  return true;
}

class TeletextPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *base = std::getenv("ZEMTA_TEST_TMP");
    // A variable that is set but empty counts as unset.
    fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(parent);
    std::string pattern = (parent / "teleframe-plugin-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters in place, so it needs the string's
    // own writable buffer, and root_ is taken only afterwards.
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    root_ = pattern;
    fs::create_directories(root_ / "lib");
    fs::copy_file(TELEFRAME_PLUGIN, root_ / "lib" / "teleframe.so");
    ASSERT_EQ(0, pemu_mpeg2_stream_init());
    ASSERT_EQ(0, pemu_mpeg2_stream_feed_add(0, kFeed, kPid));
  }

  void TearDown() override {
    // Still null in a test that never calls zemta_init. The manager goes first, before the stream
    // below it and the directory its plug-in was loaded from are taken away.
    if (handle_) zemta_deinit(handle_);
    pemu_mpeg2_clear_listeners();
    pemu_mpeg2_clear_feeds();
    pemu_mpeg2_stream_deinit();
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ignored);
  }

  pemu_player_interface *teletext_player() {
    void **records = nullptr;
    uint32_t count = 0;
    if (pemu_manager_get_interfaces(PEMU_INTERFACE_PLAYER, &records, &count) != 0) return nullptr;
    pemu_player_interface *found = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      auto *record = static_cast<pemu_player_interface *>(records[i]);
      if (std::strcmp(record->name, PEMU_TELETEXT_PLAYER_NAME) == 0) found = record;
    }
    // Only the array is freed here; the record found in it is still used by the caller.
    pemu_mem_free(records);
    return found;
  }

  fs::path root_;
  zemta_handle handle_ = nullptr;
};

TEST_F(TeletextPlugin, ExportsOnlyItsEntry) {
  // RTLD_NOW makes an unresolved symbol fail at this load and not at a later call.
  void *module = dlopen((root_ / "lib" / "teleframe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, module) << dlerror();
  EXPECT_NE(nullptr, dlsym(module, "pemu_init"));
  EXPECT_EQ(nullptr, dlsym(module, "pemu_mpeg2_teletext_init"));
  EXPECT_EQ(nullptr, dlsym(module, "_print_bitmap_to_file"));
  dlclose(module);
}

TEST_F(TeletextPlugin, CreateFailsWithoutStreamDelivery) {
  Seen seen;
  ASSERT_EQ(0, zemta_init(&handle_, nullptr, (root_ / "data").c_str(), (root_ / "lib").c_str(),
                          nullptr, 0, &seen));
  pemu_player_interface *player_interface = teletext_player();
  ASSERT_NE(nullptr, player_interface);
  // A pointer that is not null to begin with, so the check below proves that the failed create
  // cleared it.
  pemu_teletext_player *player = reinterpret_cast<pemu_teletext_player *>(1);
  EXPECT_EQ(1, op<Create>(player_interface->create)(&player, nullptr));
  EXPECT_EQ(nullptr, player);
}

TEST_F(TeletextPlugin, PlayerStartsThroughTheRegistryAndDeliversPages) {
  Seen seen;
  zemta_event_callback callbacks[] = {{ZEMTA_PLAYER_EVENT_STARTED, on_event}};
  ASSERT_EQ(0, zemta_init(&handle_, nullptr, (root_ / "data").c_str(), (root_ / "lib").c_str(),
                          callbacks, 1, &seen));
  // Static because the manager is handed its address and is shut down only in TearDown, after the
  // locals of this test are gone.
  static pemu_stream_delivery_interface delivery = delivery_record();
  ASSERT_EQ(0, pemu_manager_register_interface(PEMU_INTERFACE_STREAM_DELIVERY, &delivery));

  pemu_player_interface *player_interface = teletext_player();
  ASSERT_NE(nullptr, player_interface);
  uint32_t type = 0;
  ASSERT_EQ(0, player_interface->get_type(&type));
  EXPECT_EQ(PEMU_TELETEXT_PLAYER_TYPE, type);
  EXPECT_EQ(nullptr, player_interface->reserved1);
  EXPECT_EQ(nullptr, player_interface->reserved10[0]);

  static pemu_esg_interface esg{};
  // The row is the object type less one, the column the attribute number itself.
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
  // These two words come back as the first two words of the started event's data, which ties the
  // event to this player.
  record.words[PEMU_TELETEXT_PLAYER_RECORD_EVENT_WORD] = 3;
  record.words[PEMU_TELETEXT_PLAYER_RECORD_HANDLE_WORD] = 0x5150;
  pemu_teletext_player *player = nullptr;
  ASSERT_EQ(0, op<Create>(player_interface->create)(&player, &record));
  ASSERT_EQ(0, op<FeedChange>(player_interface->feed_add)(player, 0, &feed));
  pemu_teletext_start_parameters parameters{};
  parameters.mode = PEMU_TELETEXT_PLAYER_MODE;
  parameters.feeds = {1, &feed};
  parameters.render = on_picture;
  parameters.render_user = &seen;
  ASSERT_EQ(0, op<Start>(player_interface->start)(player, &parameters));
  // A failed check below still stops the player before `seen` goes.
  bool ended = false;
  // Runs once, whether called in the test or by AtExit. The std::function holds a copy of the
  // lambda, but the capture is by reference, so both see the same flag.
  auto end_player = [&] {
    if (ended) return;
    ended = true;
    EXPECT_EQ(0, op<Stop>(player_interface->stop)(player, nullptr));
    EXPECT_EQ(0, op<Destroy>(player_interface->destroy)(player));
  };
  struct AtExit {
    std::function<void()> run;
    ~AtExit() { run(); }
  } player_end{end_player};

  // Event 38 reaches the client callback through the manager.
  {
    std::unique_lock<std::mutex> held(seen.mutex);
    // The predicate is tested before waiting, so an event that came during start is not missed.
    ASSERT_TRUE(seen.changed.wait_for(held, 30s, [&] { return !seen.events.empty(); }));
    const zemta_event &event = seen.events[0];
    EXPECT_EQ(uint32_t{ZEMTA_PLAYER_EVENT_STARTED}, event.id);
    uint32_t words[2];
    std::memcpy(words, event.data, sizeof words);
    EXPECT_EQ(3u, words[0]);
    EXPECT_EQ(0x5150u, words[1]);
  }

  // Packets of the generated stream through stream delivery.
  tsgen::Description description = tsgen::default_description();
  description.loop = true;
  tsgen::Output output = tsgen::generate(description);
  // Declared after output and player_end, so on an early exit it is destroyed first: the thread is
  // joined while the bytes it reads still exist, and only then is the player stopped.
  struct Feeder {
    std::atomic<bool> feeding{true};
    std::thread thread;
    ~Feeder() {
      feeding = false;
      if (thread.joinable()) thread.join();
    }
  } feeder;
  feeder.thread = std::thread([&output, &feeder] {
    size_t sent = 0;
    while (feeder.feeding) {
      for (size_t at = 0; feeder.feeding && at + 188 <= output.ts.size(); at += 188) {
        // The PID is the low five bits of the second byte followed by the third: 0x41 and 0x04
        // give 0x0104.
        if (((output.ts[at + 1] & 0x1F) << 8 | output.ts[at + 2]) != kPid) continue;
        pemu_mpeg2_stream_dispatch_packet(0, kPid, &output.ts[at], 188);
        // The count runs on across passes over the stream, so the pause follows every fourth
        // teletext packet even where the stream starts again.
        if (++sent % 4 == 0) std::this_thread::sleep_for(40ms);
      }
    }
  });

  ASSERT_EQ(0, op<SetPage>(player_interface->teletext_set_page)(player, 0, 101, 0));
  pemu_teletext_picture_record *news = nullptr;
  {
    std::unique_lock<std::mutex> held(seen.mutex);
    // The result is not needed, since a timeout leaves news null for the check below. A picture of
    // page 101 with source 0 does not end the wait.
    seen.changed.wait_for(held, 30s, [&] {
      for (pemu_teletext_picture_record *r : seen.pictures)
        if (r->picture->page_number == 101 && r->picture->source != 0) news = r;
      return news != nullptr;
    });
  }
  ASSERT_NE(nullptr, news);
  EXPECT_TRUE(header_begins_with(news, " 101 "));

  // Stop and destroy while the pictures are still held; they stay readable.
  end_player();
  // Stopped only after the player, so stop and destroy are exercised while packets still flow.
  feeder.feeding = false;
  feeder.thread.join();
  EXPECT_TRUE(header_begins_with(news, " 101 "));
  // Takes no lock, relying on the destroyed player to deliver no more pictures.
  for (pemu_teletext_picture_record *r : seen.pictures) r->release(r);
  seen.pictures.clear();
}

}  // namespace
