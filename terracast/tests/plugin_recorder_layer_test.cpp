// The recorder layer over the real middleware and virtual tuner: recording
// objects, a full disk, deactivate, recordings played from their files by
// the player layer, and tuners shared between recordings and live players.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "layers/player_state.h"
#include "plugin_fixtures.h"
#include "tuner_selection.h"
#include "test_multiplex.h"
#include "service_impl.h"
#include "terracast/zemta_player.h"
#include "terracast/zemta_recorder.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/service.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta_test/fault_injection.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kMux = 474000;
constexpr uint32_t kMuxB = 482000;
// The looped multiplex holds the stream's clock at its start, so until a
// recording asks for the whole guide only present and following are in:
// they must still cover a recording that starts after a slow scan.
constexpr int kProgramSeconds = 120;

// What ffprobe lists of a file's streams: "codec,language" lines.
std::string probedStreams(const std::string &path) {
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_name:stream_tags=language -of csv=p=0 '" + path + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

// Lines for the events of the recorder and player layers: "<id> <word>".
class Lines {
 public:
  void add(const std::string &line) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  bool waitFor(const std::string &text, std::chrono::seconds limit = 30s) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return countLocked(text) > 0; });
  }
  int count(const std::string &text) {
    std::lock_guard<std::mutex> hold(mutex_);
    return countLocked(text);
  }

 private:
  int countLocked(const std::string &text) const {
    int n = 0;
    for (const std::string &line : lines_) n += line == text;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

bool listed(zemta_recorder_handle recorder, uint32_t type, uint32_t id) {
  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  const int result = type == ZEMTA_OBJECT_SCHEDULED_RECORDING ? zemta_recorder_list_timers(recorder, &objects, &count)
                                                              : zemta_recorder_list_recordings(recorder, &objects, &count);
  bool found = false;
  for (uint32_t i = 0; result == 0 && i < count; ++i) found = found || objects[i].id == id;
  pemu_mem_free(objects);
  return found;
}

// The recorder under test, for the device-full callback's look at the list.
zemta_recorder_handle recorderUnderTest = 0;

void onLayerEvent(const zemta_event *event, void *user) {
  uint32_t words[2] = {0, 0};
  std::memcpy(words, event->data, sizeof words);
  auto *lines = static_cast<Lines *>(user);
  // Player events name the player in their second word, but for 41.
  const bool player = event->id >= ZEMTA_PLAYER_EVENT_STARTED && event->id <= ZEMTA_PLAYER_EVENT_FAILED;
  // The look at the list comes first: a test woken by the event's own line
  // reads the "listed" line at once.
  if (event->id == ZEMTA_EVENT_RECORDER_DEVICE_FULL &&
      listed(recorderUnderTest, ZEMTA_OBJECT_SCHEDULED_RECORDING, words[0]))
    lines->add("29 listed " + std::to_string(words[0]));
  lines->add(std::to_string(event->id) + " " + std::to_string(player ? words[1] : words[0]));
}

constexpr uint32_t kEventIds[] = {ZEMTA_EVENT_RECORDER_TIMER_ACTIVE, ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE,
                                  ZEMTA_EVENT_RECORDER_DEVICE_FULL,  ZEMTA_PLAYER_EVENT_STARTED,
                                  ZEMTA_PLAYER_EVENT_CLOSED,         ZEMTA_PLAYER_EVENT_FAILED,
                                  ZEMTA_PLAYER_EVENT_END_OF_MEDIA};

std::string text(const zemta_esg_object &object, uint32_t attribute, int *result = nullptr) {
  char *value = nullptr;
  const int status = zemta_attribute_get_str(&object, attribute, &value);
  if (result != nullptr) *result = status;
  std::string out = status == 0 && value != nullptr ? value : "";
  pemu_mem_free(value);
  return out;
}

int32_t number(const zemta_esg_object &object, uint32_t attribute) {
  int32_t value = -1;
  return zemta_attribute_get_int(&object, attribute, &value) == 0 ? value : -1;
}

std::vector<zemta_esg_object> feedsOf(const zemta_esg_object &object) {
  zemta_esg_object *feeds = nullptr;
  uint32_t count = 0;
  std::vector<zemta_esg_object> out;
  if (zemta_esg_object_feeds_get(&object, &feeds, &count) == 0) out.assign(feeds, feeds + count);
  pemu_mem_free(feeds);
  return out;
}

class RecorderLayerPlaybackTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    ::unsetenv("TUNEWELL_VTUNER");
    ::unsetenv("ZEMTA_PLAYER_TAP");
    ASSERT_EQ(0, ::symlink(TUNEWELL_PLUGIN_PATH, (library + "/tunewell.so").c_str()));
    ASSERT_EQ(0, ::symlink(DVB_PLUGIN_PATH, (library + "/dvb.so").c_str()));
    writeTestland(library, data, kMux, 90, kMuxB, 90);
    tsgen::Service nordic = nordicService();
    tsgen::Service german;
    german.service_id = 0x102;
    german.pmt_pid = 0x120;
    german.name = "German";
    german.lcn = 2;
    german.components = {component(tsgen::StreamType::Mpeg2Video, 0x121, "ger"),
                         component(tsgen::StreamType::MpegAudio, 0x122, "ger")};
    tsgen::Service delta = german;
    delta.service_id = 0x201;
    delta.pmt_pid = 0x140;
    delta.name = "Delta";
    delta.lcn = 4;
    delta.components = {component(tsgen::StreamType::Mpeg2Video, 0x141, "eng"),
                        component(tsgen::StreamType::MpegAudio, 0x142, "eng")};
    base = static_cast<int64_t>(std::time(nullptr));
    addGuide(&nordic);
    addGuide(&german);
    addGuide(&delta);
    writeMux(kMux, 1, {nordic, german});
    writeMux(kMuxB, 2, {delta});
  }

  void TearDown() override {
    for (uint32_t id : kEventIds) zemta_callback_remove(nullptr, id, onLayerEvent);
    if (recorder != 0) {
      zemta_recorder_close(recorder);
      recorder = 0;
      recorderUnderTest = 0;
    }
    zemta_recorder_set_free_space_threshold(64ull * 1024 * 1024);
    pemu_file_fail_next_write(0, 0);
    PluginFixture::TearDown();
  }

  // A programme every kProgramSeconds for ten minutes, every other one
  // rated 18.
  static void addGuide(tsgen::Service *service) {
    for (int i = 0; i < 600 / kProgramSeconds; ++i) {
      tsgen::Event event;
      event.event_id = static_cast<uint16_t>(0x10 + i);
      event.start = static_cast<int64_t>(i) * kProgramSeconds;
      event.duration = kProgramSeconds;
      event.name = service->name + " " + std::to_string(i);
      event.text = "About " + event.name;
      event.parental_age = i % 2 == 1 ? 18 : 0;
      service->events.push_back(event);
    }
  }

  void writeMux(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services) {
    tsgen::Description description;
    description.base_time = base;
    // Pictures a decoder shows have timestamps; replayed every 4 s they
    // would jump back within a recording.
    description.duration_ms = std::getenv("ZEMTA_TEST_AV_SOURCE") != nullptr ? 100000 : 4000;
    description.loop = true;
    description.network.frequency_hz = khz * 1000;
    description.network.transport_stream_id = tsid;
    description.services = services;
    const tsgen::Output output = tsgen::generate(description);
    std::ofstream(data + "/vtuner/" + std::to_string(khz) + ".ts", std::ios::binary)
        .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
  }

  // Scans, then starts a recorder of our own writing into data/recordings.
  void start() {
    startPlugin();
    plugin->addListener(&pluginEvents);
    plugin->discover("Testland", true);
    ASSERT_TRUE(selectTestTuner(plugin));
    ASSERT_TRUE(pluginEvents.waitFor("state 3", 90s));
    folderPath = data + "/recordings";
    ASSERT_EQ(0, pemu_manager_set_property(ZEMTA_PROPERTY_RECORDING_DIRECTORY, folderPath.c_str()));
    ASSERT_EQ(0, pemu_manager_set_property(ZEMTA_PROPERTY_PREFERRED_AUDIO_LANGUAGE, "swe"));
    ASSERT_EQ(0, pemu_manager_set_property(ZEMTA_PROPERTY_RECORD_ALL_AUDIO, "false"));
    for (uint32_t id : kEventIds) ASSERT_EQ(0, zemta_callback_add(nullptr, id, onLayerEvent, &events));
    zemta_recorder_set_free_space_threshold(0);
    ASSERT_EQ(0, zemta_recorder_create(&recorder));
    recorderUnderTest = recorder;
    ASSERT_EQ(0, zemta_recorder_activate(recorder, &provider));
  }

  zemta_esg_object serviceObject(const std::string &name) {
    for (Service *each : plugin->getServices())
      if (each->getName() == name) return static_cast<ServiceImpl *>(each)->getObject();
    ADD_FAILURE() << "no service " << name;
    return zemta_esg_object{};
  }

  // A timer from a second on, for the seconds given; its recording once
  // it has started.
  zemta_esg_object record(const std::string &service, uint32_t seconds, zemta_esg_object *recording) {
    const zemta_esg_object object = serviceObject(service);
    const uint32_t begin = static_cast<uint32_t>(std::time(nullptr)) + 1;
    zemta_esg_object timer{};
    EXPECT_EQ(0, zemta_recorder_add_timer(recorder, 0, &object, 0, begin, begin + seconds, 0, service.c_str(), &timer));
    EXPECT_TRUE(events.waitFor("27 " + std::to_string(timer.id)));
    EXPECT_EQ(0, zemta_recorder_get_recording(recorder, &timer, recording));
    return timer;
  }

  std::string fileOf(const zemta_esg_object &recording) {
    const std::vector<zemta_esg_object> feeds = feedsOf(recording);
    if (feeds.empty()) return "";
    const auto *slot = reinterpret_cast<const zemta_external_slot *>(feeds[0].slot);
    const auto *context = static_cast<const zemta_recorder_slot_context *>(slot->context);
    char *path = nullptr;
    uint32_t pid = 0, running = 0, began = 0;
    if (context->feed_file(feeds[0].id, &path, &pid, &running, &began) != 0) return "";
    std::string out = path;
    pemu_mem_free(path);
    return out;
  }

  // A video player of the layer with the recording's video and audio.
  zemta_player_handle playerFor(const zemta_esg_object &recording) {
    zemta_player_params params{};
    params.kind = ZEMTA_PLAYER_KIND_VIDEO;
    zemta_player_handle handle = 0;
    EXPECT_EQ(0, zemta_player_create(&handle, &params, nullptr));
    for (const zemta_esg_object &feed : feedsOf(recording)) {
      const int32_t kind = number(feed, ZEMTA_ATTRIBUTE_FEED_TYPE);
      if (kind == 6 || kind == 7) {
        EXPECT_EQ(0, zemta_player_feed_add(handle, &feed));
      }
    }
    return handle;
  }

  zemta_player_handle livePlayer(const std::string &service) {
    zemta_player_params params{};
    params.kind = ZEMTA_PLAYER_KIND_VIDEO;
    zemta_player_handle handle = 0;
    EXPECT_EQ(0, zemta_player_create(&handle, &params, nullptr));
    const zemta_esg_object object = serviceObject(service);
    for (const zemta_esg_object &feed : feedsOf(object)) {
      if (number(feed, ZEMTA_ATTRIBUTE_FEED_TYPE) == 2) {
        EXPECT_EQ(0, zemta_player_feed_add(handle, &feed));
      }
    }
    return handle;
  }

  static uint32_t position(zemta_player_handle player) {
    uint32_t seconds = 0;
    EXPECT_EQ(0, zemta_player_get_position(player, &seconds));
    return seconds;
  }

  static uint32_t duration(zemta_player_handle player) {
    uint32_t seconds = 0;
    EXPECT_EQ(0, zemta_player_get_duration(player, &seconds));
    return seconds;
  }

  // Polls the player's position (no event tells it) up to a limit.
  static bool positionReaches(zemta_player_handle player, uint32_t seconds) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (position(player) < seconds) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  class PluginEvents : public PluginListener {
   public:
    void pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState to) override {
      lines.add("state " + std::to_string(to));
    }
    bool waitFor(const std::string &text, std::chrono::seconds limit) { return lines.waitFor(text, limit); }
    Lines lines;
  };

  // Whether the service's guide holds a programme running at the second,
  // waited for.
  bool guideCovers(const std::string &service, uint32_t second, std::chrono::seconds limit) {
    const zemta_esg_object object = serviceObject(service);
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      zemta_esg_object *programmes = nullptr;
      uint32_t count = 0;
      bool covered = false;
      if (zemta_program_events_get(&object, &programmes, &count) == 0) {
        for (uint32_t i = 0; i < count && !covered; ++i)
          covered = static_cast<uint32_t>(number(programmes[i], ZEMTA_ATTRIBUTE_START_TIME)) <= second &&
                    second < static_cast<uint32_t>(number(programmes[i], ZEMTA_ATTRIBUTE_END_TIME));
        pemu_mem_free(programmes);
      }
      if (covered) return true;
      // Nothing tells of a guide update at this level: look again shortly.
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(100ms);
    }
  }

  int64_t base = 0;
  PluginEvents pluginEvents;
  Lines events;
  std::string folderPath;
  zemta_recorder_handle recorder = 0;
  const zemta_provider provider{};
};

TEST_F(RecorderLayerPlaybackTest, FinishedRecordingTellsItsProgrammeAndFeedsAndPlaysFromItsFile) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The guide must be in before the recording reads its programme from it;
  // on a loaded machine it can come after the scan.
  ASSERT_TRUE(guideCovers("Nordic", static_cast<uint32_t>(std::time(nullptr)) + 10, 30s));
  zemta_esg_object recording{};
  const zemta_esg_object timer = record("Nordic", 5, &recording);
  int32_t timerStart = number(timer, ZEMTA_ATTRIBUTE_START_TIME);
  const uint32_t middle = static_cast<uint32_t>(timerStart) + 2;
  ASSERT_TRUE(events.waitFor("28 " + std::to_string(timer.id)));

  // The programme that covers the middle gives description and rating;
  // only the recording answers the rating.
  const zemta_esg_object nordic = serviceObject("Nordic");
  zemta_esg_object *programmes = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_program_events_get(&nordic, &programmes, &count));
  std::string description, rating;
  int ratingResult = -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (static_cast<uint32_t>(number(programmes[i], ZEMTA_ATTRIBUTE_START_TIME)) <= middle &&
        middle < static_cast<uint32_t>(number(programmes[i], ZEMTA_ATTRIBUTE_END_TIME))) {
      description = text(programmes[i], ZEMTA_ATTRIBUTE_DESCRIPTION);
      rating = text(programmes[i], ZEMTA_ATTRIBUTE_PARENTAL_RATING, &ratingResult);
    }
  }
  pemu_mem_free(programmes);
  ASSERT_FALSE(description.empty());
  EXPECT_EQ(description, text(recording, ZEMTA_ATTRIBUTE_DESCRIPTION));
  int result = -1;
  EXPECT_EQ(rating, text(recording, ZEMTA_ATTRIBUTE_PARENTAL_RATING, &result));
  EXPECT_EQ(ratingResult == 0, result == 0);
  EXPECT_EQ("Nordic", text(recording, ZEMTA_ATTRIBUTE_NAME));
  EXPECT_EQ("Nordic", text(recording, 18));
  EXPECT_GT(number(recording, ZEMTA_ATTRIBUTE_END_TIME), number(recording, ZEMTA_ATTRIBUTE_START_TIME));
  EXPECT_FALSE(text(recording, ZEMTA_ATTRIBUTE_START_TIME_STRING).empty());
  EXPECT_NE(-1, number(recording, ZEMTA_ATTRIBUTE_NETWORK));

  // Video, the preferred audio and the subtitles; teletext has no feed.
  std::set<std::vector<int32_t>> feeds;
  std::string audioLanguage;
  for (const zemta_esg_object &feed : feedsOf(recording)) {
    EXPECT_EQ(uint32_t{ZEMTA_OBJECT_FEED}, feed.type);
    EXPECT_GT(number(feed, ZEMTA_ATTRIBUTE_STREAM_TYPE), 0);
    feeds.insert({number(feed, ZEMTA_ATTRIBUTE_FEED_TYPE), number(feed, ZEMTA_ATTRIBUTE_PID)});
    if (number(feed, ZEMTA_ATTRIBUTE_FEED_TYPE) == 7) audioLanguage = text(feed, ZEMTA_ATTRIBUTE_LANGUAGE);
  }
  EXPECT_EQ((std::set<std::vector<int32_t>>{{6, kNordicVideo}, {7, kSwedish}, {8, kSubtitles}}), feeds);
  EXPECT_EQ("swe", audioLanguage);

  // PAT and PMT begin the file and come again through it, counted on.
  const std::vector<uint8_t> bytes = bytesOf(fileOf(recording));
  ASSERT_GT(bytes.size(), 2u * 64 * 1024);
  std::vector<int> patCounters;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188)
    if (((bytes[at + 1] & 0x1F) << 8 | bytes[at + 2]) == 0) patCounters.push_back(bytes[at + 3] & 0x0F);
  ASSERT_GE(patCounters.size(), 2u);
  EXPECT_EQ(0, bytes[1] & 0x1F);
  EXPECT_EQ(0, bytes[2]);
  for (size_t i = 0; i < patCounters.size(); ++i) EXPECT_EQ(static_cast<int>(i % 16), patCounters[i]) << i;
  // The PMT names the audio's language; no stream type is beyond MPEG's.
  const uint8_t *pmt = bytes.data() + 188 + 5;
  const size_t sectionEnd = 3 + (((pmt[1] & 0x0F) << 8) | pmt[2]) - 4;
  std::map<int, std::string> languages;
  std::map<int, std::vector<uint8_t>> subtitling;  // PID to the 0x59 descriptor's body
  for (size_t at = 12 + (((pmt[10] & 0x0F) << 8) | pmt[11]); at + 5 <= sectionEnd;) {
    const int pid = ((pmt[at + 1] & 0x1F) << 8) | pmt[at + 2];
    const size_t infoLength = ((pmt[at + 3] & 0x0F) << 8) | pmt[at + 4];
    EXPECT_NE(0x39, pmt[at]) << pid;
    for (size_t d = at + 5; d + 2 <= at + 5 + infoLength; d += 2u + pmt[d + 1]) {
      if (pmt[d] == 0x0A && pmt[d + 1] >= 3) languages[pid] = std::string(reinterpret_cast<const char *>(pmt + d + 2), 3);
      if (pmt[d] == 0x59) subtitling[pid].assign(pmt + d + 2, pmt + d + 2 + pmt[d + 1]);
    }
    at += 5 + infoLength;
  }
  EXPECT_EQ("swe", languages[kSwedish]);
  // The subtitles keep their language, kind and pages; the clock references
  // are the service's (its picture's here).
  ASSERT_EQ(8u, subtitling[kSubtitles].size());
  EXPECT_EQ("fin", std::string(subtitling[kSubtitles].begin(), subtitling[kSubtitles].begin() + 3));
  EXPECT_EQ(0x10, subtitling[kSubtitles][3]);
  EXPECT_EQ(kNordicVideo, ((pmt[8] & 0x1F) << 8) | pmt[9]);

  // A player joining in the middle of the file finds the programme there:
  // picture, audio, subtitles and teletext with their languages.
  const std::string half = folderPath + "/second-half.ts";
  {
    const size_t from = bytes.size() / 2 / 188 * 188;
    std::ofstream out(half, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data() + from), static_cast<std::streamsize>(bytes.size() - from));
  }
  const std::string streams = probedStreams(half);
  std::remove(half.c_str());
  EXPECT_NE(std::string::npos, streams.find(",swe")) << streams;
  EXPECT_NE(std::string::npos, streams.find("dvb_subtitle,fin")) << streams;
  EXPECT_NE(std::string::npos, streams.find("dvb_teletext,fin")) << streams;
  EXPECT_NE(std::string::npos, streams.find("mpeg2video")) << streams;

  // Played from the file: started, its length, pause holds, seek lands,
  // the end ends it.
  const zemta_player_handle player = playerFor(recording);
  ASSERT_EQ(0, zemta_player_start(player, 0));
  const std::string handle = std::to_string(player);
  ASSERT_TRUE(events.waitFor("38 " + handle));
  EXPECT_NEAR(5.0, duration(player), 1.0);
  ASSERT_EQ(0, zemta_player_pause(player, 1));
  ASSERT_EQ(0, zemta_player_seek(player, 2));
  ASSERT_TRUE(positionReaches(player, 2));
  std::this_thread::sleep_for(1200ms);  // nothing to await: paused is still
  EXPECT_EQ(2u, position(player));
  EXPECT_EQ(0, events.count("41 " + handle));
  ASSERT_EQ(0, zemta_player_pause(player, 0));
  ASSERT_TRUE(events.waitFor("41 " + handle));
  EXPECT_GE(position(player) + 1, duration(player));
  EXPECT_EQ(1, events.count("41 " + handle));
  EXPECT_EQ(0, zemta_player_destroy(player));
  EXPECT_EQ(0, events.count("40 " + handle));
}

TEST_F(RecorderLayerPlaybackTest, FullDiskStopsAtAWholePacketAndDropsTheTimerAfterItsEvent) {
  ASSERT_NO_FATAL_FAILURE(start());
  zemta_esg_object recording{};
  const zemta_esg_object timer = record("Nordic", 120, &recording);
  const std::string path = fileOf(recording);
  ASSERT_FALSE(path.empty());
  // A first block is on disk; the next write finds the disk full midway.
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (bytesOf(path).size() < 64 * 1024 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(50ms);  // the writer has no event to await
  pemu_file_fail_next_write(ENOSPC, 1000);
  const std::string id = std::to_string(timer.id);
  ASSERT_TRUE(events.waitFor("29 " + id));
  EXPECT_EQ(1, events.count("29 listed " + id));
  ASSERT_TRUE(events.waitFor("28 " + id));
  const auto dropLimit = std::chrono::steady_clock::now() + 10s;
  while (listed(recorder, ZEMTA_OBJECT_SCHEDULED_RECORDING, timer.id) && std::chrono::steady_clock::now() < dropLimit)
    std::this_thread::sleep_for(20ms);  // our own handler of 28 runs after the test's
  EXPECT_FALSE(listed(recorder, ZEMTA_OBJECT_SCHEDULED_RECORDING, timer.id));
  EXPECT_TRUE(listed(recorder, ZEMTA_OBJECT_RECORDING, recording.id));
  const std::vector<uint8_t> bytes = bytesOf(path);
  ASSERT_GE(bytes.size(), 64u * 1024);
  EXPECT_EQ(0u, bytes.size() % 188);
  for (size_t at = 0; at < bytes.size(); at += 188) ASSERT_EQ(0x47, bytes[at]) << at;
  const std::string index = ScratchFolder::read(folderPath + "/recordings.index");
  EXPECT_EQ(std::string::npos, index.find("timer " + id + " "));
  EXPECT_NE(std::string::npos, index.find("recording " + std::to_string(recording.id) + " "));
  // Finished: it plays to its end and can be removed.
  EXPECT_EQ(0, zemta_recorder_remove_recording(recorder, &recording));
}

// A save of the index that fails in the background, with no call to
// answer, is told by a device-full event without a timer, once.
TEST_F(RecorderLayerPlaybackTest, AnIndexThatCannotBeWrittenInTheBackgroundIsTold) {
  ASSERT_NO_FATAL_FAILURE(start());
  const zemta_esg_object object = serviceObject("Nordic");
  const uint32_t begin = static_cast<uint32_t>(std::time(nullptr)) + 600;
  pemu_file_fail_every_write(ENOSPC);
  zemta_esg_object timer{};
  EXPECT_EQ(ZEMTA_RECORDER_NO_DISK_SPACE,
            zemta_recorder_add_timer(recorder, 0, &object, 0, begin, begin + 60, 0, "Later", &timer));
  // The timer pass writes the index again, and fails again.
  const bool told = events.waitFor("29 0");
  pemu_file_fail_every_write(0);
  EXPECT_TRUE(told);
  EXPECT_EQ(1, events.count("29 0"));
  ASSERT_EQ(0, zemta_recorder_add_timer(recorder, 0, &object, 0, begin, begin + 60, 0, "Later", &timer));
  EXPECT_NE(std::string::npos,
            ScratchFolder::read(folderPath + "/recordings.index").find("timer " + std::to_string(timer.id) + " "));
}

TEST_F(RecorderLayerPlaybackTest, DeactivateEndsARunningRecordingCleanly) {
  ASSERT_NO_FATAL_FAILURE(start());
  zemta_esg_object recording{};
  const zemta_esg_object timer = record("Nordic", 120, &recording);
  const std::string path = fileOf(recording);
  ASSERT_EQ(0, zemta_recorder_deactivate(recorder, &provider));
  EXPECT_TRUE(events.waitFor("28 " + std::to_string(timer.id)));
  const std::vector<uint8_t> bytes = bytesOf(path);
  ASSERT_GE(bytes.size(), 2u * 188);
  EXPECT_EQ(0u, bytes.size() % 188);
  EXPECT_TRUE(listed(recorder, ZEMTA_OBJECT_RECORDING, recording.id));
  EXPECT_LE(number(recording, ZEMTA_ATTRIBUTE_END_TIME), static_cast<int32_t>(std::time(nullptr)));
  // The next activate starts no second recording of that timer.
  ASSERT_EQ(0, zemta_recorder_activate(recorder, &provider));
  EXPECT_FALSE(listed(recorder, ZEMTA_OBJECT_SCHEDULED_RECORDING, timer.id));
  std::this_thread::sleep_for(1500ms);  // a timer pass that must do nothing
  EXPECT_EQ(1, events.count("27 " + std::to_string(timer.id)));
}

TEST_F(RecorderLayerPlaybackTest, TimeshiftPlaysWhileItGrowsAndEndsWhenItsFileGoes) {
  ASSERT_NO_FATAL_FAILURE(start());
  const zemta_esg_object nordic = serviceObject("Nordic");
  zemta_esg_object recording{};
  ASSERT_EQ(0, zemta_recorder_add_timer(recorder, 0, &nordic, 1, 0, 0, 0, "Nordic", &recording));
  // Time for a first block to reach the file.
  const std::string path = fileOf(recording);
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (bytesOf(path).size() < 64 * 1024 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(50ms);  // the writer has no event to await
  const zemta_player_handle player = playerFor(recording);
  ASSERT_EQ(0, zemta_player_start(player, 1));
  const std::string handle = std::to_string(player);
  ASSERT_TRUE(events.waitFor("38 " + handle));
  // Played on past what was on disk when it opened.
  const uint32_t first = duration(player);
  ASSERT_TRUE(positionReaches(player, first + 2));
  EXPECT_GE(duration(player), first + 1);
  EXPECT_EQ(0, events.count("41 " + handle));
  // Ending the time-shift ends the file; its end then ends playback.
  ASSERT_EQ(0, zemta_recorder_remove_recording(recorder, &recording));
  EXPECT_TRUE(events.waitFor("41 " + handle));
  EXPECT_EQ(0, zemta_player_destroy(player));
}

TEST_F(RecorderLayerPlaybackTest, RecordingsKeepTheOnlyTunerFromLivePlayersOnOtherMultiplexes) {
  ASSERT_NO_FATAL_FAILURE(start());
  const zemta_player_handle delta = livePlayer("Delta");
  ASSERT_EQ(0, zemta_player_start(delta, 0));
  const std::string deltaLine = std::to_string(delta);
  ASSERT_TRUE(events.waitFor("38 " + deltaLine));

  // A recording on the other multiplex takes the tuner: the player stops.
  const zemta_esg_object nordic = serviceObject("Nordic");
  zemta_esg_object recording{};
  ASSERT_EQ(0, zemta_recorder_add_timer(recorder, 0, &nordic, 1, 0, 0, 0, "Nordic", &recording));
  ASSERT_TRUE(events.waitFor("39 " + deltaLine));
  zemta_player_state state{};
  ASSERT_EQ(0, zemta_player_state_get(delta, &state));
  EXPECT_EQ(0u, state.started);

  // No live start on that multiplex meanwhile; one on the recording's is fine.
  EXPECT_NE(0, zemta_player_start(delta, 0));
  const zemta_player_handle german = livePlayer("German");
  ASSERT_EQ(0, zemta_player_start(german, 0));
  EXPECT_TRUE(events.waitFor("38 " + std::to_string(german)));
  EXPECT_EQ(0, zemta_player_destroy(german));

  // The tuner is free again once the recording ends.
  ASSERT_EQ(0, zemta_recorder_remove_recording(recorder, &recording));
  ASSERT_EQ(0, zemta_player_start(delta, 0));
  EXPECT_EQ(0, zemta_player_destroy(delta));
}

}  // namespace
