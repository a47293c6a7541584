// Live playback over the real middleware: a virtual tuner plays a generated
// multiplex, the plug-in's players open their feeds through the player
// layer, whose tap shows which streams reached the output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_player.h"
#include "service_impl.h"
#include "layers/player_state.h"
#include "plugin_fixtures.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/option_group.h"
#include "vimbal/service.h"
#include "zemta/pemu_runtime.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kMux = 474000;
constexpr uint16_t kNordicPmt = 0x110;
constexpr uint16_t kNordicVideo = kNordicPmt + 1;
constexpr uint16_t kFinnish = kNordicPmt + 2;
constexpr uint16_t kSwedish = kNordicPmt + 3;
constexpr uint16_t kSubtitles = kNordicPmt + 4;
constexpr uint16_t kTeletext = kNordicPmt + 5;
constexpr uint16_t kGermanPmt = 0x120;
constexpr uint16_t kGerman = kGermanPmt + 2;

class Events : public PluginListener {
 public:
  void pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState to) override {
    add("state " + std::to_string(to));
  }
  bool waitFor(const std::string &text, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, limit, [&] {
      for (const std::string &line : lines)
        if (line == text) return true;
      return false;
    });
  }
  void add(const std::string &line) {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(line);
    changed.notify_all();
  }
  int count(const std::string &text) {
    std::lock_guard<std::mutex> hold(mutex);
    int n = 0;
    for (const std::string &line : lines) n += line == text;
    return n;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
};

// What a player tells its listener, and every picture, released once.
class Listener : public PlayerListener {
 public:
  explicit Listener(Events *events) : events(events) {}
  void playerStarted() override { events->add("started"); }
  void playerError() override { events->add("error"); }
  void playerStopped() override { events->add("stopped"); }
  void playerBlocked() override { events->add("blocked"); }
  void playerUnblocked() override { events->add("unblocked"); }
  void pictureReceived(OvPic *picture) override {
    width = picture->width;
    height = picture->height;
    ++pictures;
    picture->release(picture);
    events->add("picture");
  }
  Events *events;
  std::atomic<int> pictures{0};
  std::atomic<uint32_t> width{0};
  std::atomic<uint32_t> height{0};
};

tsgen::Component component(tsgen::StreamType type, uint16_t pid, const std::string &language) {
  tsgen::Component c;
  c.type = type;
  c.pid = pid;
  c.language = language;
  return c;
}

// The PIDs of the tap's packets from the byte offset on.
std::set<int> pidsIn(const std::string &path, size_t from = 0) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<int> pids;
  for (size_t at = from - from % 188; at + 188 <= bytes.size(); at += 188)
    if (bytes[at] == 0x47) pids.insert(((bytes[at + 1] & 0x1F) << 8) | bytes[at + 2]);
  return pids;
}

size_t sizeOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<size_t>(in.tellg()) : 0;
}

// Waits until the tap holds the PID after the offset.
bool tapShows(const std::string &path, int pid, size_t from) {
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < limit) {
    if (pidsIn(path, from).count(pid) == 1) return true;
    std::this_thread::sleep_for(50ms);  // polling a file the worker writes
  }
  return false;
}

class PluginPlayerTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    ::unsetenv("TUNEWELL_VTUNER");
    tap = folder.path("tap");
    ::mkdir(tap.c_str(), 0755);
    ::setenv("ZEMTA_PLAYER_TAP", tap.c_str(), 1);
    ::mkdir((library + "/locations").c_str(), 0755);
    ::mkdir((data + "/vtuner").c_str(), 0755);
    ASSERT_EQ(0, ::symlink(TUNEWELL_PLUGIN_PATH, (library + "/tunewell.so").c_str()));
    ASSERT_EQ(0, ::symlink(DVB_PLUGIN_PATH, (library + "/dvb.so").c_str()));
    ASSERT_EQ(0, ::symlink(TELEFRAME_PLUGIN_PATH, (library + "/teleframe.so").c_str()));
    std::ofstream(library + "/locations/testland.xml")
        << "<locations><location><name>Testland</name><icon>tl</icon><type>DVB-T</type><frequencies>"
        << "<single frequency=\"" << kMux << "\"/></frequencies></location></locations>";
    std::ofstream(data + "/vtuner/vtuner.ini") << "[device]\nname = Test Tuner\nrate = pcr\nspeed = 1\n"
                                               << "lock_delay = 50\n[" << kMux << "]\nquality = 90\n";
    tsgen::Service nordic;
    nordic.service_id = 0x101;
    nordic.pmt_pid = kNordicPmt;
    nordic.name = "Nordic";
    nordic.lcn = 1;
    nordic.components = {component(tsgen::StreamType::Mpeg2Video, kNordicVideo, "fin"),
                         component(tsgen::StreamType::MpegAudio, kFinnish, "fin"),
                         component(tsgen::StreamType::MpegAudio, kSwedish, "swe"),
                         component(tsgen::StreamType::Subtitles, kSubtitles, "fin"),
                         component(tsgen::StreamType::Teletext, kTeletext, "fin")};
    tsgen::Service german;
    german.service_id = 0x102;
    german.pmt_pid = kGermanPmt;
    german.name = "German";
    german.lcn = 2;
    german.components = {component(tsgen::StreamType::Mpeg2Video, kGermanPmt + 1, "ger"),
                         component(tsgen::StreamType::MpegAudio, kGerman, "ger")};
    tsgen::Description description;
    description.base_time = static_cast<int64_t>(std::time(nullptr));
    description.duration_ms = 4000;
    description.loop = true;
    description.network.frequency_hz = kMux * 1000;
    description.network.transport_stream_id = 1;
    description.services = {nordic, german};
    const tsgen::Output output = tsgen::generate(description);
    std::ofstream(data + "/vtuner/" + std::to_string(kMux) + ".ts", std::ios::binary)
        .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
  }

  void TearDown() override {
    ::unsetenv("ZEMTA_PLAYER_TAP");
    PluginFixture::TearDown();
  }

  void scan() {
    startPlugin();
    plugin->addListener(&events);
    ASSERT_FALSE(plugin->discover("Testland", true));
    zemta_device *devices = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(0, zemta_device_get(plugin->getMiddlewareHandle(), &devices, &count));
    ASSERT_GT(count, 0u);
    zemta_receiver_info info{};
    info.network_type = 1;
    std::strcpy(info.name, "Test Tuner");
    std::strcpy(info.instance_id, "0");
    zemta_device_execute_request(&devices[0], TUNEWELL_REQUEST_SELECT_RECEIVER, &info);
    pemu_mem_free(devices);
    ASSERT_TRUE(events.waitFor("state 3", 90s));
  }

  Service *service(const std::string &name) {
    for (Service *each : plugin->getServices())
      if (each->getName() == name) return each;
    return nullptr;
  }

  void preferAudio(const std::string &language) {
    for (OptionGroup *group : plugin->getOptions())
      if (Option *option = group->getOption("settings.option.id.audio.language")) option->setValue(language);
  }

  std::string tapOf(Player *player) {
    return tap + "/player-" + std::to_string(static_cast<BroadcastPlayer *>(player)->getHandle()) + ".ts";
  }

  Events events;
  std::string tap;
};

TEST_F(PluginPlayerTest, LiveAudioSubtitlesVolumeAndTeletext) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *nordic = service("Nordic");
  Service *german = service("German");
  ASSERT_NE(nullptr, nordic);
  ASSERT_NE(nullptr, german);

  // The preferred language picks the audio; the other one stays out.
  preferAudio("swe");
  Events playerEvents;
  Listener listener(&playerEvents);
  Player *player = plugin->createPlayer(nordic, nullptr, &listener);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(playerEvents.waitFor("started", 20s));
  EXPECT_TRUE(nordic->isPlaying());
  EXPECT_EQ("swe", player->getSelectedAudioLanguage());
  const std::string path = tapOf(player);
  ASSERT_TRUE(tapShows(path, kSwedish, 0));
  ASSERT_TRUE(tapShows(path, kNordicPmt, 0));
  std::set<int> pids = pidsIn(path);
  EXPECT_EQ(1u, pids.count(0));
  EXPECT_EQ(1u, pids.count(kNordicVideo));
  EXPECT_EQ(0u, pids.count(kFinnish));

  // Another language swaps the audio stream.
  size_t mark = sizeOf(path);
  player->changeAudioLanguage("fin");
  EXPECT_EQ("fin", player->getSelectedAudioLanguage());
  ASSERT_TRUE(tapShows(path, kFinnish, mark));
  mark = sizeOf(path);
  ASSERT_TRUE(tapShows(path, kFinnish, mark));
  EXPECT_EQ(0u, pidsIn(path, sizeOf(path)).count(kSwedish));

  // Subtitles on and off add and remove their stream (the generator sends
  // no subtitle packets, so the layer's attachments show it).
  BroadcastPlayer *broadcast = static_cast<BroadcastPlayer *>(player);
  auto attached = [broadcast] {
    zemta_player_state state{};
    EXPECT_EQ(0, zemta_player_state_get(broadcast->getHandle(), &state));
    return state.attached_count;
  };
  auto waitAttached = [&attached](uint32_t count) {
    for (int i = 0; i < 400 && attached() != count; ++i) std::this_thread::sleep_for(50ms);
    return attached();
  };
  // The plug-in's subtitle option is on by default: video, audio, subtitles.
  EXPECT_EQ(3u, waitAttached(3));
  broadcast->enableSubtitles(false);
  EXPECT_EQ(2u, attached());
  broadcast->enableSubtitles(true);
  EXPECT_EQ(3u, waitAttached(3));

  // A level above 100 is stored and applied as 100.
  EXPECT_TRUE(player->setVolume(150));
  EXPECT_EQ("100", Vimbal::getInstance()->getProperty("system.player_volume"));
  EXPECT_EQ(100, player->getVolume());
  EXPECT_TRUE(player->setVolume(40));
  EXPECT_EQ("40", Vimbal::getInstance()->getProperty("system.player_volume"));

  const uint32_t handle = static_cast<BroadcastPlayer *>(player)->getHandle();
  EXPECT_TRUE(BroadcastPlayer::isFeedsCallbackRegistered());
  EXPECT_TRUE(player->stop());
  EXPECT_FALSE(nordic->isPlaying());
  EXPECT_FALSE(BroadcastPlayer::isFeedsCallbackRegistered());
  zemta_player_state state{};
  ASSERT_EQ(0, zemta_player_state_get(handle, &state));
  EXPECT_EQ(0u, state.attached_count);
  delete player;
  EXPECT_NE(0, zemta_player_state_get(handle, &state));
  EXPECT_EQ(0, playerEvents.count("stopped")) << "an explicit stop is not announced";

  // The next channel starts at the stored level; "deu" finds "ger".
  preferAudio("deu");
  Events secondEvents;
  Listener second(&secondEvents);
  player = plugin->createPlayer(german, nullptr, &second);
  ASSERT_TRUE(player->start(false));
  EXPECT_EQ(40, player->getVolume());
  EXPECT_EQ("ger", player->getSelectedAudioLanguage());
  ASSERT_TRUE(secondEvents.waitFor("started", 20s));
  ASSERT_TRUE(tapShows(tapOf(player), kGerman, 0));
  delete player;

  // Teletext: pictures of the asked page, each released once.
  Events teletextEvents;
  Listener pages(&teletextEvents);
  Player *teletext = plugin->createTeletextPlayer(nordic, nullptr, &pages);
  ASSERT_TRUE(teletext->start(false));
  EXPECT_TRUE(teletext->setTeletextPage(100, 0));
  ASSERT_TRUE(teletextEvents.waitFor("picture", 20s));
  EXPECT_GT(pages.width.load(), 0u);
  EXPECT_GT(pages.height.load(), 0u);
  EXPECT_FALSE(teletext->changeTeletextPage(static_cast<CeTeletextPageCmd>(4)));
  EXPECT_FALSE(teletext->setVolume(10));
  EXPECT_EQ(0, teletext->getVolume());
  delete teletext;
}

}  // namespace
