// Live playback over the real middleware: a virtual tuner plays a generated
// multiplex, the plug-in's players open their feeds through the player
// layer, whose tap shows which streams reached the output.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_player.h"
#include "service_impl.h"
#include "stream_delivery_lookup.h"
#include "layers/player_state.h"
#include "plugin_fixtures.h"
#include "tuner_selection.h"
#include "test_multiplex.h"
#include "tsgen/tsgen.h"
#include "terracast/zemta_recorder.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/option_group.h"
#include "vimbal/recorder.h"
#include "vimbal/service.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kMux = 474000;
constexpr uint32_t kMuxB = 482000;
constexpr int kProgramSeconds = 8;
constexpr uint16_t kSwedishMoved = kNordicPmt + 6;
constexpr uint16_t kGermanPmt = 0x120;
constexpr uint16_t kGerman = kGermanPmt + 2;

class Events : public PluginListener {
 public:
  void pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState to) override {
    add("state " + std::to_string(to));
  }
  void notifyProgramUpdate(Plugin *, Service *service, std::vector<Program *> *) override {
    add("update " + service->getName());
  }
  void notifyServiceUpdate(Plugin *, std::vector<Service *> *) override { add("services"); }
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
  std::string all() {
    std::lock_guard<std::mutex> hold(mutex);
    std::string text;
    for (const std::string &line : lines) text += line + "; ";
    return text;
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
    ASSERT_EQ(0, ::symlink(TUNEWELL_PLUGIN_PATH, (library + "/tunewell.so").c_str()));
    ASSERT_EQ(0, ::symlink(DVB_PLUGIN_PATH, (library + "/dvb.so").c_str()));
    ASSERT_EQ(0, ::symlink(TELEFRAME_PLUGIN_PATH, (library + "/teleframe.so").c_str()));
    writeTestland(library, data, kMux, 90, kMuxB, 90);
    tsgen::Service nordic = nordicService();
    tsgen::Service german;
    german.service_id = 0x102;
    german.pmt_pid = kGermanPmt;
    german.name = "German";
    german.lcn = 2;
    german.components = {component(tsgen::StreamType::Mpeg2Video, kGermanPmt + 1, "ger"),
                         component(tsgen::StreamType::MpegAudio, kGerman, "ger")};
    // Adult is rated 18 throughout; on Nordic every second programme is.
    tsgen::Service adult = german;
    adult.service_id = 0x103;
    adult.pmt_pid = 0x130;
    adult.name = "Adult";
    adult.lcn = 3;
    adult.components = {component(tsgen::StreamType::Mpeg2Video, 0x131, "eng"),
                        component(tsgen::StreamType::MpegAudio, 0x132, "eng")};
    tsgen::Service delta = adult;
    delta.service_id = 0x201;
    delta.pmt_pid = 0x140;
    delta.name = "Delta";
    delta.lcn = 4;
    delta.components = {component(tsgen::StreamType::Mpeg2Video, 0x141, "eng"),
                        component(tsgen::StreamType::MpegAudio, 0x142, "eng")};
    base = static_cast<int64_t>(std::time(nullptr)) + 2;
    addGuide(&nordic, {0, 18, 0, 18, 0, 18, 0, 18, 0, 18});
    addGuide(&german, std::vector<uint8_t>(10, 0));
    addGuide(&adult, std::vector<uint8_t>(10, 18));
    addGuide(&delta, std::vector<uint8_t>(10, 0));
    muxA = {nordic, german, adult};
    writeMux(kMux, 1, muxA);
    writeMux(kMuxB, 2, {delta});
  }

  // Programmes of kProgramSeconds back to back from the base, with ages.
  static void addGuide(tsgen::Service *service, const std::vector<uint8_t> &ages) {
    for (size_t i = 0; i < ages.size(); ++i) {
      tsgen::Event event;
      event.event_id = static_cast<uint16_t>(0x10 + i);
      event.start = static_cast<int64_t>(i) * kProgramSeconds;
      event.duration = kProgramSeconds;
      event.name = service->name + " " + std::to_string(i);
      event.parental_age = ages[i];
      service->events.push_back(event);
    }
  }

  void writeMux(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services, uint8_t version = 1) {
    tsgen::Description description;
    description.version = version;
    description.base_time = base;
    description.duration_ms = 4000;
    description.loop = true;
    description.network.frequency_hz = khz * 1000;
    description.network.transport_stream_id = tsid;
    description.services = services;
    const tsgen::Output output = tsgen::generate(description);
    std::ofstream(data + "/vtuner/" + std::to_string(khz) + ".ts", std::ios::binary)
        .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
  }

  // Parental control through the engine's option, as the settings screen
  // sets it.
  void parentalControl(bool enabled, int age) {
    for (OptionGroup *group : *Vimbal::getInstance()->getOptions()) {
      auto *control = dynamic_cast<OptionGroup *>(group->getOption("vimbal.option.parentalcontrol.id"));
      if (control == nullptr) continue;
      control->getOption("vimbal.option.parentalcontrol.age.id")->setValue(age);
      control->getOption("vimbal.option.parentalcontrol.enabled.id")->setValue(enabled);
    }
  }

  // Waits for the middle of one of Nordic's unrated programmes (even
  // slots); false past the guide's end.
  bool waitForUnratedNordicSlot() const {
    constexpr int64_t kSlots = 10;
    for (;;) {
      const int64_t now = static_cast<int64_t>(std::time(nullptr));
      const int64_t into = now - base;
      const int64_t slot = into < 0 ? -1 : into / kProgramSeconds;
      if (slot >= kSlots - 1) return false;
      // The middle of the slot: the plug-in's clock follows the stream's
      // time, which may be a few seconds off the wall clock.
      const int64_t at = into - slot * kProgramSeconds;
      if (slot >= 0 && slot % 2 == 0 && at >= kProgramSeconds / 2 && at <= kProgramSeconds / 2 + 1) return true;
      // Time itself is what is awaited here: the next slot's middle.
      const int64_t next = base + (at < kProgramSeconds / 2 && slot >= 0 ? slot : slot + 1) * kProgramSeconds +
                           kProgramSeconds / 2;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(50, (next - now) * 1000 - 500)));
    }
  }

  int64_t base = 0;
  std::vector<tsgen::Service> muxA;

  // A command to the virtual tuner loaded in this process.
  static int vtunerControl(const char *command) {
    void *tuner = ::dlopen(TUNEWELL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (tuner == nullptr) return -1;
    auto control = reinterpret_cast<int (*)(const char *)>(::dlsym(tuner, "tunewell_vtuner_control"));
    const int result = control != nullptr ? control(command) : -1;
    ::dlclose(tuner);
    return result;
  }

  void TearDown() override {
    ::unsetenv("ZEMTA_PLAYER_TAP");
    PluginFixture::TearDown();
  }

  void scan() {
    startPlugin();
    plugin->addListener(&events);
    // The tuner plug-in keeps its selection in this process: the receiver
    // may be there already, and the request then scans at once.
    plugin->discover("Testland", true);
    ASSERT_TRUE(selectTestTuner(plugin));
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

  void preferSubtitles(const std::string &language) {
    for (OptionGroup *group : plugin->getOptions())
      if (Option *option = group->getOption("settings.option.id.subtitle.language")) option->setValue(language);
  }

  static zemta_player_state layerState(Player *player) {
    zemta_player_state state{};
    EXPECT_EQ(0, zemta_player_state_get(static_cast<BroadcastPlayer *>(player)->getHandle(), &state));
    return state;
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

// The language options switch the channel that plays: the audio at once,
// the subtitles that are on.
TEST_F(PluginPlayerTest, LanguageOptionsReachThePlayingChannel) {
  muxA[0].components.push_back(component(tsgen::StreamType::Subtitles, kNordicPmt + 7, "swe"));
  writeMux(kMux, 1, muxA);
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  preferAudio("fin");
  preferSubtitles("fin");
  Events playerEvents;
  Listener listener(&playerEvents);
  Player *player = plugin->createPlayer(nordic, nullptr, &listener);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(playerEvents.waitFor("started", 20s));
  const std::string path = tapOf(player);
  ASSERT_TRUE(tapShows(path, kFinnish, 0));
  EXPECT_EQ("fin", player->getSelectedSubtitleLanguage());

  const size_t mark = sizeOf(path);
  preferAudio("swe");
  EXPECT_EQ("swe", player->getSelectedAudioLanguage());
  EXPECT_TRUE(tapShows(path, kSwedish, mark));
  preferSubtitles("swe");
  EXPECT_EQ("swe", player->getSelectedSubtitleLanguage());
  delete player;
}

// The broadcaster moves the Swedish audio to another PID in a new version
// of the PMT: the playing player selects again and takes the new stream.
TEST_F(PluginPlayerTest, APmtVersionChangeSelectsTheFeedsAgain) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  preferAudio("swe");
  Events playerEvents;
  Listener listener(&playerEvents);
  Player *player = plugin->createPlayer(nordic, nullptr, &listener);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(playerEvents.waitFor("started", 20s));
  const std::string path = tapOf(player);
  ASSERT_TRUE(tapShows(path, kSwedish, 0));

  muxA[0].components[2].pid = kSwedishMoved;
  writeMux(kMux, 1, muxA, 2);
  const size_t mark = sizeOf(path);
  ASSERT_EQ(0, vtunerControl("reload"));
  EXPECT_TRUE(tapShows(path, kSwedishMoved, mark));
  EXPECT_EQ("swe", player->getSelectedAudioLanguage());
  EXPECT_EQ(0u, pidsIn(path, mark).count(kFinnish)) << "the other language stays out";
  delete player;
}

TEST_F(PluginPlayerTest, ParentalControlBlocksAtStartAndAtTheBoundary) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *adult = service("Adult");
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, adult);
  ASSERT_NE(nullptr, nordic);
  ASSERT_TRUE(events.waitFor("update Adult", 30s));
  ASSERT_TRUE(events.waitFor("update Nordic", 30s));
  parentalControl(true, 12);

  // Blocked at the start: the listener hears it, nothing is opened.
  Events blockedEvents;
  Listener blockedListener(&blockedEvents);
  Player *player = plugin->createPlayer(adult, nullptr, &blockedListener);
  EXPECT_TRUE(player->start(false));
  EXPECT_EQ(1, blockedEvents.count("blocked"));
  EXPECT_EQ(0u, layerState(player).feed_count);
  EXPECT_EQ(0u, layerState(player).started);
  EXPECT_FALSE(adult->isPlaying());
  parentalControl(false, 12);
  EXPECT_TRUE(blockedEvents.waitFor("unblocked", 10s));
  EXPECT_EQ(1, blockedEvents.count("unblocked"));
  delete player;

  // A rated programme beginning on the watched channel stops it. The start
  // falls early in an unrated programme, however long the scan took.
  ASSERT_TRUE(waitForUnratedNordicSlot());
  parentalControl(true, 12);
  Events watchEvents;
  Listener watchListener(&watchEvents);
  player = plugin->createPlayer(nordic, nullptr, &watchListener);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(watchEvents.waitFor("started", 20s)) << watchEvents.all() << " at " << std::time(nullptr) - base;
  ASSERT_TRUE(watchEvents.waitFor("blocked", std::chrono::seconds(3 * kProgramSeconds))) << watchEvents.all();
  EXPECT_EQ(0u, layerState(player).started);
  EXPECT_FALSE(nordic->isPlaying());
  delete player;
  parentalControl(false, 12);
}

// A film sent in German only, read with the plug-in's default guide
// language: its description holds the short text, the extended text and
// its items, and its rating is the broadcast one.
TEST_F(PluginPlayerTest, AProgrammeCarriesItsWholeDescriptionAndItsRating) {
  for (tsgen::Event &event : muxA[1].events) {
    event.language = "deu";
    event.charset = tsgen::Charset::Utf8;
    event.text = "Ein Spielfilm";
    event.extended_text = "Zwei Freunde wandern \xC3\xBC" "ber die Alpen.";
    event.items = {{"Regie", "Anna Beispiel"}, {"Darsteller", "Bert M\xC3\xBCller, Carla Roth"}};
    event.parental_age = 12;
  }
  writeMux(kMux, 1, muxA);
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *german = service("German");
  ASSERT_NE(nullptr, german);
  ASSERT_TRUE(events.waitFor("update German", 30s));
  Program *current = german->getCurrentProgram();
  ASSERT_NE(nullptr, current);
  EXPECT_EQ("Ein Spielfilm\nZwei Freunde wandern \xC3\xBC" "ber die Alpen.\nRegie: Anna Beispiel\n"
            "Darsteller: Bert M\xC3\xBCller, Carla Roth",
            current->getDescription());
  ASSERT_NE(nullptr, current->getParentalRating());
  EXPECT_EQ(12, current->getParentalRating()->getValue());
}

// A rated programme is announced blocked once, however often the guide's
// passes name it current; a player stopped and started again plays again.
TEST_F(PluginPlayerTest, BlockedOncePerProgrammeAndAStoppedPlayerStartsAgain) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *adult = service("Adult");
  Service *german = service("German");
  ASSERT_NE(nullptr, adult);
  ASSERT_NE(nullptr, german);
  ASSERT_TRUE(events.waitFor("update Adult", 30s));
  parentalControl(true, 12);
  Events blockedEvents;
  Listener blockedListener(&blockedEvents);
  Player *player = plugin->createPlayer(adult, nullptr, &blockedListener);
  EXPECT_TRUE(player->start(false));
  Program *current = adult->getCurrentProgram();
  ASSERT_NE(nullptr, current);
  plugin->announceCurrentProgram(adult, current);
  plugin->announceCurrentProgram(adult, current);
  EXPECT_EQ(1, blockedEvents.count("blocked"));
  delete player;
  parentalControl(false, 12);

  Events playerEvents;
  Listener listener(&playerEvents);
  player = plugin->createPlayer(german, nullptr, &listener);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(playerEvents.waitFor("started", 20s));
  EXPECT_TRUE(player->stop());
  EXPECT_FALSE(german->isPlaying());
  ASSERT_TRUE(player->start(false));
  for (int i = 0; i < 20 && playerEvents.count("started") < 2; ++i) playerEvents.waitFor("never", 1s);
  EXPECT_EQ(2, playerEvents.count("started")) << playerEvents.all();
  EXPECT_TRUE(german->isPlaying());
  // The tap begins anew with each start.
  EXPECT_TRUE(tapShows(tapOf(player), kGerman, 0));
  delete player;
}

TEST_F(PluginPlayerTest, PictureInPictureOnAnotherMultiplexTakesTheOnlyTuner) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *delta = service("Delta");
  ASSERT_NE(nullptr, delta);
  for (Service *each : plugin->getServices()) EXPECT_TRUE(each->isPlayable()) << each->getName();

  const int announced = events.count("services");
  Events pipEvents;
  Listener pipListener(&pipEvents);
  Player *pip = plugin->createSecondaryPlayer(delta, nullptr, &pipListener);
  EXPECT_GT(events.count("services"), announced);
  for (Service *each : plugin->getServices())
    EXPECT_EQ(each == delta, each->isPlayable()) << each->getName();
  // The recorder's refresh at midnight, with nothing recording, leaves
  // the small picture's marks alone.
  ASSERT_NE(nullptr, plugin->getRecorder());
  plugin->getRecorder()->refresh();
  for (Service *each : plugin->getServices())
    EXPECT_EQ(each == delta, each->isPlayable()) << each->getName() << " after the refresh";

  // The small picture plays silent and leaves its item unmarked.
  ASSERT_TRUE(pip->start(false));
  ASSERT_TRUE(pipEvents.waitFor("started", 20s));
  EXPECT_EQ(0u, layerState(pip).volume);
  EXPECT_FALSE(delta->isPlaying());
  EXPECT_EQ(1u, layerState(pip).feed_count) << "video only";

  EXPECT_TRUE(plugin->destroySecondaryPlayer(pip));
  for (Service *each : plugin->getServices()) EXPECT_TRUE(each->isPlayable()) << each->getName();
  EXPECT_FALSE(BroadcastPlayer::isFeedsCallbackRegistered());
}

// With one tuner and the main picture on mux A, a small picture of mux B
// would take the tuner from under it: it is refused, the main one plays on.
// One of the same multiplex still plays beside it.
TEST_F(PluginPlayerTest, PictureInPictureOnAnotherMultiplexIsRefusedWhileTheMainPicturePlays) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *nordic = service("Nordic");
  Service *german = service("German");
  Service *delta = service("Delta");
  ASSERT_NE(nullptr, nordic);
  ASSERT_NE(nullptr, german);
  ASSERT_NE(nullptr, delta);
  Events mainEvents;
  Listener mainListener(&mainEvents);
  Player *player = plugin->createPlayer(nordic, nullptr, &mainListener);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(mainEvents.waitFor("started", 20s));

  Events pipEvents;
  Listener pipListener(&pipEvents);
  Player *refused = plugin->createSecondaryPlayer(delta, nullptr, &pipListener);
  EXPECT_EQ(nullptr, refused);
  if (refused != nullptr) {
    refused->start(false);
    plugin->destroySecondaryPlayer(refused);
  }
  for (Service *each : plugin->getServices()) EXPECT_TRUE(each->isPlayable()) << each->getName();
  EXPECT_TRUE(nordic->isPlaying());
  const std::string path = tapOf(player);
  EXPECT_TRUE(tapShows(path, kNordicVideo, sizeOf(path))) << "the main picture goes on";

  Player *beside = plugin->createSecondaryPlayer(german, nullptr, &pipListener);
  ASSERT_NE(nullptr, beside);
  ASSERT_TRUE(beside->start(false));
  EXPECT_TRUE(pipEvents.waitFor("started", 20s));
  EXPECT_TRUE(nordic->isPlayable());
  EXPECT_FALSE(delta->isPlayable());
  EXPECT_TRUE(plugin->destroySecondaryPlayer(beside));
  EXPECT_EQ(0, mainEvents.count("stopped"));
  EXPECT_EQ(0, mainEvents.count("error"));
  delete player;
}

TEST_F(PluginPlayerTest, EsgFeedRotationKeepsAFeedOpenUntilAPlayerTakesTheTuner) {
  ASSERT_NO_FATAL_FAILURE(scan());
  plugin->openEsgDataFeeds();
  EXPECT_TRUE(plugin->isEsgFeedOpen());
  // Two multiplexes, then back to the first: a feed stays open throughout.
  for (int i = 0; i < 3; ++i) {
    plugin->rotateEsgFeed();
    EXPECT_TRUE(plugin->isEsgFeedOpen()) << i;
  }
  Events playerEvents;
  Listener listener(&playerEvents);
  Player *player = plugin->createPlayer(service("Nordic"), nullptr, &listener);
  EXPECT_FALSE(plugin->isEsgFeedOpen());
  ASSERT_TRUE(player->start(false));
  EXPECT_TRUE(playerEvents.waitFor("started", 20s));
  delete player;
  plugin->closeEsgDataFeeds();
  EXPECT_FALSE(plugin->isEsgFeedOpen());
}

// The guide rotation runs by itself after a scan; a player takes the tuner
// from it at once and plays on, and its stop gives the tuner back.
TEST_F(PluginPlayerTest, APlayerPausesTheGuideRotationAndItsStopResumesIt) {
  startPlugin();
  plugin->getRecorder()->init();  // for the timer at the end
  plugin->setEsgFeedSeconds(1);
  plugin->addListener(&events);
  plugin->discover("Testland", true);
  ASSERT_TRUE(selectTestTuner(plugin));
  ASSERT_TRUE(events.waitFor("state 3", 90s));
  auto feedOpenBecomes = [&](bool open) {
    for (int i = 0; i < 200 && plugin->isEsgFeedOpen() != open; ++i) std::this_thread::sleep_for(100ms);
    return plugin->isEsgFeedOpen() == open;
  };
  ASSERT_TRUE(feedOpenBecomes(true));

  Events playerEvents;
  Listener listener(&playerEvents);
  Player *player = plugin->createPlayer(service("Nordic"), nullptr, &listener);
  EXPECT_FALSE(plugin->isEsgFeedOpen());
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(playerEvents.waitFor("started", 20s));
  // Over a few turns of the rotation the tuner stays on Nordic's multiplex.
  const std::string path = tapOf(player);
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_FALSE(plugin->isEsgFeedOpen()) << turn;
    EXPECT_TRUE(tapShows(path, kNordicVideo, sizeOf(path))) << turn;
    playerEvents.waitFor("never", 1s);  // the observation window: one turn
  }
  EXPECT_EQ(0, playerEvents.count("stopped"));
  EXPECT_EQ(0, playerEvents.count("error"));

  ASSERT_TRUE(player->stop());
  EXPECT_TRUE(feedOpenBecomes(true));
  // Started again, the same player takes the tuner again.
  ASSERT_TRUE(player->start(false));
  EXPECT_FALSE(plugin->isEsgFeedOpen());
  delete player;
  EXPECT_TRUE(feedOpenBecomes(true));

  // Teletext alone needs the tuner as well.
  Player *teletext = plugin->createTeletextPlayer(service("Nordic"), nullptr, &listener);
  ASSERT_TRUE(teletext->start(false));
  EXPECT_FALSE(plugin->isEsgFeedOpen());
  delete teletext;
  EXPECT_TRUE(feedOpenBecomes(true));

  // A timer due within the rotation's stay keeps it off the tuner, so that
  // the recording finds its multiplex; without the timer it turns again.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  Scheduling *soon = plugin->getRecorder()->record("Soon", service("Nordic"), static_cast<int>(now + 40),
                                                   static_cast<int>(now + 100));
  ASSERT_NE(nullptr, soon) << plugin->getRecorder()->getLastError();
  EXPECT_TRUE(feedOpenBecomes(false));
  playerEvents.waitFor("never", 2s);  // two turns
  EXPECT_FALSE(plugin->isEsgFeedOpen());
  ASSERT_TRUE(plugin->getRecorder()->cancelScheduling(soon));
  EXPECT_TRUE(feedOpenBecomes(true));
}

TEST_F(PluginPlayerTest, PlaybackEndedByTheReceiverIsAnnouncedAnExplicitStopIsNot) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Events playerEvents;
  Listener listener(&playerEvents);
  Player *player = plugin->createPlayer(service("Nordic"), nullptr, &listener);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(playerEvents.waitFor("started", 20s));
  void *tuner = ::dlopen(TUNEWELL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, tuner);
  auto control = reinterpret_cast<int (*)(const char *)>(::dlsym(tuner, "tunewell_vtuner_control"));
  ASSERT_NE(nullptr, control);
  ASSERT_EQ(0, control("unplug 0"));
  EXPECT_TRUE(playerEvents.waitFor("stopped", 20s));
  EXPECT_FALSE(service("Nordic")->isPlaying()) << "a service whose playback ended would never play again";
  EXPECT_EQ(0u, layerState(player).started);
  EXPECT_EQ(0u, layerState(player).attached_count);
  // The tuner plug-in stays loaded in this process: later tests need it back.
  EXPECT_EQ(0, control("replug 0"));
  ::dlclose(tuner);
  delete player;
  EXPECT_EQ(1, playerEvents.count("stopped"));
}

// Event 40 as the layer sends it, by player handle.
std::mutex failedLock;
std::condition_variable failedChanged;
std::map<uint32_t, int> failedCounts;

void countFailed(const zemta_event *event, void *) {
  zemta_player_state_event record{};
  std::memcpy(&record, event, sizeof record);
  std::lock_guard<std::mutex> hold(failedLock);
  ++failedCounts[record.player];
  failedChanged.notify_all();
}

int failedCount(uint32_t handle) {
  std::lock_guard<std::mutex> hold(failedLock);
  return failedCounts[handle];
}

TEST_F(PluginPlayerTest, RefusedOpenAndSilentFeedsFailOncePerStart) {
  ASSERT_NO_FATAL_FAILURE(scan());
  ASSERT_EQ(0, zemta_callback_add(nullptr, ZEMTA_PLAYER_EVENT_FAILED, countFailed, nullptr));
  const std::vector<zemta_esg_object> feeds = static_cast<ServiceImpl *>(service("Nordic"))->getFeeds();
  ASSERT_FALSE(feeds.empty());
  zemta_player_params params{ZEMTA_PLAYER_KIND_VIDEO, nullptr, nullptr, nullptr};
  zemta_player_handle refused = 0;
  zemta_player_handle silent = 0;
  ASSERT_EQ(0, zemta_player_create(&refused, &params, nullptr));
  ASSERT_EQ(0, zemta_player_create(&silent, &params, nullptr));
  zemta_esg_object unknown = feeds.front();
  unknown.id = 99999;
  ASSERT_EQ(0, zemta_player_feed_add(refused, &unknown));
  ASSERT_EQ(0, zemta_player_start(refused, 0));
  ASSERT_EQ(0, zemta_player_start(silent, 0));
  {
    // The silent one fails at the first-packet limit, after the refusal.
    std::unique_lock<std::mutex> hold(failedLock);
    ASSERT_TRUE(failedChanged.wait_for(hold, 30s, [&] { return failedCounts[silent] > 0; }));
  }
  EXPECT_EQ(1, failedCount(refused));
  EXPECT_EQ(1, failedCount(silent));
  zemta_player_destroy(refused);
  zemta_player_destroy(silent);
  zemta_callback_remove(nullptr, ZEMTA_PLAYER_EVENT_FAILED, countFailed);
}

TEST_F(PluginPlayerTest, ChannelChangesLeaveNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(scan());
  std::vector<Service *> zapping = {service("Nordic"), service("German"), service("Delta")};
  for (Service *each : zapping) ASSERT_NE(nullptr, each);
  std::vector<uint32_t> handles;
  for (int i = 0; i < 30; ++i) {
    Events zapEvents;
    Listener listener(&zapEvents);
    Player *player = plugin->createPlayer(zapping[i % zapping.size()], nullptr, &listener);
    ASSERT_TRUE(player->start(false));
    if (i % 10 == 0) {
      EXPECT_TRUE(zapEvents.waitFor("started", 20s)) << i;
    }
    handles.push_back(static_cast<BroadcastPlayer *>(player)->getHandle());
    delete player;
  }
  EXPECT_FALSE(BroadcastPlayer::isFeedsCallbackRegistered());
  zemta_player_state state{};
  for (uint32_t handle : handles) EXPECT_NE(0, zemta_player_state_get(handle, &state));
  for (Service *each : zapping) EXPECT_FALSE(each->isPlaying());
}

// Packets of one feed straight from stream delivery, as a second listener
// beside the player layer's.
struct FeedCounter {
  static void Receive(const uint8_t *, uint32_t, void *user) { ++static_cast<FeedCounter *>(user)->packets; }
  std::atomic<uint64_t> packets{0};
};

uint32_t videoFeedOf(Service *service) {
  for (const zemta_esg_object &feed : static_cast<ServiceImpl *>(service)->getFeeds())
    if (BroadcastPlayer::feedKind(feed) == 2) return feed.id;
  return 0;
}

// What the feeds opened ahead hold.
uint32_t preparedFeeds() {
  uint32_t feeds = 0;
  zemta_player_prepared_get(&feeds, nullptr);
  return feeds;
}

uint32_t preparedPackets() {
  uint32_t packets = 0;
  zemta_player_prepared_get(nullptr, &packets);
  return packets;
}

// Waits until the condition holds; false after the limit.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);  // polling state the delivery thread changes
  }
  return true;
}

// One PID of a tap: its PES timestamps (90 kHz) and whether its continuity
// counters ran on without a gap or a repeat.
struct PidRun {
  std::vector<uint64_t> pts;
  bool continuous = true;
};

PidRun runOf(const std::string &path, int pid) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PidRun run;
  int last = -1;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    const uint8_t *packet = bytes.data() + at;
    if ((((packet[1] & 0x1F) << 8) | packet[2]) != pid || (packet[3] & 0x10) == 0) continue;
    const int counter = packet[3] & 0x0F;
    if (last >= 0 && counter != (last + 1) % 16) run.continuous = false;
    last = counter;
    const size_t payload = (packet[3] & 0x20) != 0 ? 5u + packet[4] : 4u;
    const uint8_t *pes = packet + payload;
    // Padding (0xBE), which closes a looped file, has no header to read.
    if ((packet[1] & 0x40) == 0 || payload + 14 > 188 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1 ||
        pes[3] == 0xBE || (pes[7] & 0x80) == 0)
      continue;
    const uint8_t *t = pes + 9;
    run.pts.push_back((uint64_t(t[0] >> 1 & 0x07) << 30) | (uint64_t(t[1]) << 22) | (uint64_t(t[2] >> 1) << 15) |
                      (uint64_t(t[3]) << 7) | (t[4] >> 1));
  }
  return run;
}

// The pictures of a file the virtual tuner replays without end, in their
// 33-bit presentation times.
class ReplayedFile {
 public:
  explicit ReplayedFile(std::vector<uint64_t> pictures) : pictures_(std::move(pictures)) {}

  // The time from the first picture to the first of the next replay.
  uint64_t length() const {
    const uint64_t frame = ticks(pictures_[1] - pictures_[0]);
    return ticks(pictures_.back() - pictures_.front()) + frame;
  }

  // How far a moment comes after another, within one length.
  uint64_t ticksBetween(uint64_t from, uint64_t to) const {
    return (placeOf(to) + length() - placeOf(from)) % length();
  }

  // The picture the tuner sends after this one; UINT64_MAX for a picture
  // the file does not hold.
  uint64_t pictureAfter(uint64_t pts) const {
    const auto found = std::find(pictures_.begin(), pictures_.end(), pts);
    if (found == pictures_.end()) return UINT64_MAX;
    return std::next(found) == pictures_.end() ? pictures_.front() : *std::next(found);
  }

 private:
  static uint64_t ticks(uint64_t difference) { return difference & ((uint64_t{1} << 33) - 1); }
  uint64_t placeOf(uint64_t pts) const { return ticks(pts - pictures_.front()) % length(); }
  std::vector<uint64_t> pictures_;
};

// A channel change within the multiplex readied during its delay: a change
// cancelled by the next one lets its feeds go at the middleware; the start
// takes over the readied feeds, so its output begins with what was gathered
// while the channel before still played and goes on without a gap or a
// repeat, with the PAT still coming once the player before has closed. A
// service on another multiplex is not readied.
TEST_F(PluginPlayerTest, AChannelChangeReadiedAheadGoesOnWithoutAGapOrARepeat) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *nordic = service("Nordic");
  Service *german = service("German");
  Service *adult = service("Adult");
  Service *delta = service("Delta");
  ASSERT_TRUE(nordic && german && adult && delta);
  Events nordicEvents;
  Listener nordicListener(&nordicEvents);
  std::unique_ptr<Player> before(plugin->createPlayer(nordic, nullptr, &nordicListener));
  ASSERT_TRUE(before->start(false));
  ASSERT_TRUE(nordicEvents.waitFor("started", 20s));

  EXPECT_FALSE(plugin->preparePlayer(delta));
  EXPECT_EQ(0u, preparedFeeds());

  // Readied, then cancelled by another change: German's feeds close.
  const pemu_stream_delivery_interface *stream = zemta_test::streamDelivery();
  ASSERT_NE(nullptr, stream);
  FeedCounter germanVideo;
  const uint32_t germanFeed = videoFeedOf(german);
  ASSERT_NE(0u, germanFeed);
  ASSERT_EQ(0, stream->attach(&germanFeed, 1, FeedCounter::Receive, &germanVideo));
  ASSERT_TRUE(plugin->preparePlayer(german));
  ASSERT_TRUE(eventually([&] { return preparedFeeds() == 2 && germanVideo.packets > 0; }));
  ASSERT_TRUE(plugin->preparePlayer(adult));
  ASSERT_TRUE(eventually([] { return preparedFeeds() == 2 && preparedPackets() > 0; }));
  const uint64_t germanAfterCancel = germanVideo.packets;
  ASSERT_TRUE(eventually([] { return preparedPackets() > 300; }));
  EXPECT_EQ(germanAfterCancel, germanVideo.packets.load());
  stream->detach(&germanFeed, 1, FeedCounter::Receive, &germanVideo);
  plugin->releasePreparedPlayer();
  EXPECT_EQ(0u, preparedFeeds());

  // Readied again and taken over by the start after the one before stopped.
  ASSERT_TRUE(plugin->preparePlayer(german));
  ASSERT_TRUE(eventually([] { return preparedPackets() > 1000; }));
  const std::string beforeTap = tapOf(before.get());
  before.reset();
  Events germanEvents;
  Listener germanListener(&germanEvents);
  std::unique_ptr<Player> after(plugin->createPlayer(german, nullptr, &germanListener));
  ASSERT_TRUE(after->start(false));
  EXPECT_EQ(0u, preparedFeeds());
  ASSERT_TRUE(germanEvents.waitFor("started", 20s));
  const std::string afterTap = tapOf(after.get());
  const size_t startedAt = sizeOf(afterTap);
  ASSERT_TRUE(tapShows(afterTap, 0, startedAt));
  ASSERT_TRUE(tapShows(afterTap, kGermanPmt + 1, startedAt));

  // The tuner replays its file, each replay on the same time base again:
  // a moment is its place in the file's pictures, and the output follows
  // the file's pictures one by one, across a replay too.
  const PidRun filePictures = runOf(data + "/vtuner/" + std::to_string(kMux) + ".ts", kGermanPmt + 1);
  const PidRun nordicVideo = runOf(beforeTap, kNordicVideo);
  const PidRun germanRun = runOf(afterTap, kGermanPmt + 1);
  ASSERT_GE(filePictures.pts.size(), 3u);
  ASSERT_FALSE(nordicVideo.pts.empty());
  ASSERT_GE(germanRun.pts.size(), 3u);
  const ReplayedFile file(filePictures.pts);
  const uint64_t gathered = file.ticksBetween(germanRun.pts.front(), nordicVideo.pts.back());
  EXPECT_GT(gathered, 0u) << "the output did not begin before the channel before ended";
  EXPECT_LT(gathered, file.length() / 2);
  EXPECT_TRUE(germanRun.continuous);
  for (size_t i = 1; i < germanRun.pts.size(); ++i)
    EXPECT_EQ(file.pictureAfter(germanRun.pts[i - 1]), germanRun.pts[i]) << i;
}

// A channel on another multiplex reaches the output from the tuner's first
// block: the new multiplex's first PAT, PMT and video packets in order,
// none left out and none of the multiplex before (whose PAT shares PID 0).
TEST_F(PluginPlayerTest, AChannelOnAnotherMultiplexReachesTheOutputFromItsFirstPacket) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *nordic = service("Nordic");
  Service *delta = service("Delta");
  ASSERT_NE(nullptr, nordic);
  ASSERT_NE(nullptr, delta);
  {
    Events nordicEvents;
    Listener listener(&nordicEvents);
    std::unique_ptr<Player> player(plugin->createPlayer(nordic, nullptr, &listener));
    ASSERT_TRUE(player->start(false));
    ASSERT_TRUE(nordicEvents.waitFor("started", 20s));
  }
  Events deltaEvents;
  Listener listener(&deltaEvents);
  std::unique_ptr<Player> player(plugin->createPlayer(delta, nullptr, &listener));
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(deltaEvents.waitFor("started", 20s));

  // Packets with payload: those the demultiplexer relays.
  auto packetsOf = [](const std::string &path, size_t most) {
    const std::set<int> pids = {0, 0x140, 0x141};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + 188 <= bytes.size() && packets.size() < most; at += 188)
      if (pids.count(((bytes[at + 1] & 0x1F) << 8) | bytes[at + 2]) == 1 && (bytes[at + 3] & 0x10) != 0)
        packets.emplace_back(bytes.begin() + at, bytes.begin() + at + 188);
    return packets;
  };
  constexpr size_t kCompared = 200;
  const std::vector<std::vector<uint8_t>> expected = packetsOf(data + "/vtuner/482000.ts", kCompared);
  ASSERT_EQ(kCompared, expected.size());
  const std::string path = tapOf(player.get());
  std::vector<std::vector<uint8_t>> seen;
  for (int i = 0; i < 200 && seen.size() < kCompared; ++i) {
    std::this_thread::sleep_for(50ms);  // polling a file the worker writes
    seen = packetsOf(path, kCompared);
  }
  ASSERT_EQ(kCompared, seen.size());
  for (size_t i = 0; i < kCompared; ++i) {
    const int pid = ((seen[i][1] & 0x1F) << 8) | seen[i][2];
    ASSERT_EQ(expected[i], seen[i]) << "packet " << i << " of the output, PID 0x" << std::hex << pid;
  }
}

// ---- Recorder layer ------------------------------------------------------------

// Timer events as the recorder layer raises them: "<id> <timer>" lines,
// with the seconds left after an activating one.
void onTimerEvent(const zemta_event *event, void *user) {
  uint32_t words[2] = {0, 0};
  std::memcpy(words, event->data, sizeof words);
  std::string line = std::to_string(event->id) + " " + std::to_string(words[0]);
  if (event->id == ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING) line += " left " + std::to_string(words[1]);
  static_cast<Events *>(user)->add(line);
}

TEST_F(PluginPlayerTest, RecorderLayerTimerWritesTheServiceAfterItsOwnTables) {
  ASSERT_NO_FATAL_FAILURE(scan());
  Service *nordic = service("Nordic");
  Service *german = service("German");
  Service *delta = service("Delta");
  ASSERT_NE(nullptr, nordic);
  ASSERT_NE(nullptr, german);
  ASSERT_NE(nullptr, delta);
  // The folder property keeps an apostrophe as 0xFF.
  const std::string folder = data + "/it's recordings";
  ASSERT_EQ(0, pemu_manager_set_property(ZEMTA_PROPERTY_RECORDING_DIRECTORY, (data + "/it\xFFs recordings").c_str()));
  ASSERT_EQ(0, pemu_manager_set_property(ZEMTA_PROPERTY_PREFERRED_AUDIO_LANGUAGE, "swe"));
  ASSERT_EQ(0, pemu_manager_set_property(ZEMTA_PROPERTY_RECORD_ALL_AUDIO, "false"));
  Events timerEvents;
  const uint32_t ids[] = {ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, ZEMTA_EVENT_RECORDER_TIMER_ACTIVE,
                          ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE};
  for (uint32_t id : ids) ASSERT_EQ(0, zemta_callback_add(nullptr, id, onTimerEvent, &timerEvents));

  zemta_recorder_handle recorder = 0;
  ASSERT_EQ(0, zemta_recorder_create(&recorder));
  struct Closer {
    zemta_recorder_handle handle;
    const uint32_t *ids;
    ~Closer() {
      for (int i = 0; i < 3; ++i) zemta_callback_remove(nullptr, ids[i], onTimerEvent);
      zemta_recorder_close(handle);
      zemta_recorder_set_free_space_threshold(64ull * 1024 * 1024);
    }
  } closer{recorder, ids};
  const zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(recorder, &provider));
  const zemta_esg_object nordicObject = static_cast<ServiceImpl *>(nordic)->getObject();
  // Far enough ahead that the refused timers below come before it also on
  // a busy machine.
  const uint32_t start = static_cast<uint32_t>(std::time(nullptr)) + 10;
  zemta_esg_object timer{};
  zemta_esg_object unused{};
  // Codes: a past span, too little free space, a conflicting timer.
  EXPECT_EQ(ZEMTA_RECORDER_INVALID_TIME,
            zemta_recorder_add_timer(recorder, 0, &nordicObject, 0, start - 100, start - 50, 30, "old", &unused));
  zemta_recorder_set_free_space_threshold(UINT64_MAX);
  EXPECT_EQ(ZEMTA_RECORDER_NO_DISK_SPACE,
            zemta_recorder_add_timer(recorder, 0, &nordicObject, 0, start, start + 3, 2, "full", &unused));
  zemta_recorder_set_free_space_threshold(0);
  ASSERT_EQ(0, zemta_recorder_add_timer(recorder, 0, &nordicObject, 0, start, start + 3, 2, "Evening: news", &timer));
  const zemta_esg_object deltaObject = static_cast<ServiceImpl *>(delta)->getObject();
  EXPECT_EQ(ZEMTA_RECORDER_CONFLICTING_TIMER,
            zemta_recorder_add_timer(recorder, 0, &deltaObject, 0, start + 1, start + 2, 2, "other mux", &unused));
  EXPECT_NE(0, zemta_recorder_get_recording(recorder, &timer, &unused));
  const std::string timerLine = std::to_string(timer.id);

  ASSERT_TRUE(timerEvents.waitFor("26 " + timerLine + " left 2", 20s));
  ASSERT_TRUE(timerEvents.waitFor("27 " + timerLine, 20s));
  zemta_esg_object recording{};
  ASSERT_EQ(0, zemta_recorder_get_recording(recorder, &timer, &recording));
  EXPECT_EQ(uint32_t{ZEMTA_OBJECT_RECORDING}, recording.type);
  ASSERT_TRUE(timerEvents.waitFor("28 " + timerLine, 20s));

  // The timer is gone from the list, the recording is there and names its
  // file; the index holds it.
  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_recorder_list_timers(recorder, &objects, &count));
  EXPECT_EQ(0u, count);
  pemu_mem_free(objects);
  ASSERT_EQ(0, zemta_recorder_list_recordings(recorder, &objects, &count));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(recording.id, objects[0].id);
  pemu_mem_free(objects);
  const std::vector<std::string> written = filesIn(folder, ".ts");
  ASSERT_EQ(1u, written.size());
  char stamp[32];
  const std::time_t began = static_cast<std::time_t>(start);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-", std::localtime(&began));
  const std::string path = written[0];
  const std::string name = path.substr(folder.size() + 1);
  EXPECT_EQ(0u, name.rfind(std::string("Evening_ news-") + stamp, 0)) << name;
  const std::vector<uint8_t> bytes = bytesOf(path);
  ASSERT_GT(bytes.size(), 2u * 188);
  EXPECT_EQ(0u, bytes.size() % 188);
  EXPECT_EQ(0, pidAt(bytes, 0));
  EXPECT_EQ(0x1FF0, pidAt(bytes, 1));
  const std::set<int> pids = pidsIn(path, 2 * 188);
  EXPECT_EQ(1u, pids.count(kNordicVideo));
  EXPECT_EQ(1u, pids.count(kSwedish));
  EXPECT_EQ(0u, pids.count(kFinnish));
  EXPECT_EQ(0u, pids.count(kGerman));
  // The broadcast's own tables would contradict ours: every PAT is ours,
  // repeated through the file, and the broadcast's PMT stays out.
  for (size_t at = 188; at + 188 <= bytes.size(); at += 188) {
    if (pidAt(bytes, at / 188) != 0) continue;
    EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.begin() + 188, bytes.begin() + static_cast<long>(at) + 4)) << at;
  }
  EXPECT_EQ(0u, pids.count(kNordicPmt));
  const std::string index = ScratchFolder::read(folder + "/recordings.index");
  EXPECT_NE(std::string::npos, index.find("recording " + std::to_string(recording.id) + " "));
  EXPECT_EQ(std::string::npos, index.find("timer " + timerLine + " "));

  // Removing the recording removes its file and its line.
  ASSERT_EQ(0, zemta_recorder_remove_recording(recorder, &recording));
  EXPECT_EQ(0u, sizeOf(path));
  EXPECT_EQ(std::string::npos,
            ScratchFolder::read(folder + "/recordings.index").find("recording " + std::to_string(recording.id)));
  EXPECT_EQ(0, zemta_recorder_deactivate(recorder, &provider));
}

}  // namespace
