// The broadcast recorder over the real middleware and recorder layer: a
// virtual tuner plays generated multiplexes, timers record from them, and
// the recorder's listeners hear of every step.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_recorder.h"
#include "broadcast_recorder_playlist.h"
#include "broadcast_recording.h"
#include "plugin_fixtures.h"
#include "tuner_selection.h"
#include "test_multiplex.h"
#include "wait_scale.h"
#include "terracast/zemta_recorder.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/option_group.h"
#include "vimbal/player.h"
#include "vimbal/parental_rating.h"
#include "vimbal/program.h"
#include "vimbal/recorder_listener.h"
#include "vimbal/recording.h"
#include "vimbal/scheduling.h"
#include "vimbal/service.h"
#include "vimbal/tag.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta_test/fault_injection.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kMux = 474000;
constexpr uint32_t kMuxB = 482000;
constexpr uint16_t kNordicAudio = kNordicPmt + 2;
constexpr int kDay = 86400;

// Lines as the listeners hear them, with the time each arrived.
class Journal : public PluginListener, public RecorderListener {
 public:
  void pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState to) override {
    add("state " + std::to_string(to));
  }
  void notifyProgramUpdate(Plugin *, Service *service, std::vector<Program *> *) override {
    add("update " + service->getName());
  }
  void notifyServiceUpdate(Plugin *, std::vector<Service *> *) override { add("services"); }
  void notifyScheduledRecordingUpdated(Scheduling *scheduling) override { add("updated " + idOf(scheduling)); }
  void notifyRecordingActive(Scheduling *scheduling) override { add("active " + idOf(scheduling)); }
  void notifyRecordingActivating(Scheduling *scheduling, unsigned int seconds,
                                 std::vector<Scheduling *> conflicts) override {
    add("activating " + idOf(scheduling) + " " + std::to_string(seconds) + " " + std::to_string(conflicts.size()));
  }
  void notifyRecordingDeactive(Scheduling *scheduling) override { add("deactive " + idOf(scheduling)); }
  void notifyDeviceFull(Scheduling *scheduling) override {
    // The scheduling is still whole while its notification runs; none
    // comes with an index that could not be written.
    add("full " + idOf(scheduling) + (scheduling != nullptr ? " " + scheduling->getName() : std::string()));
  }
  void notifyPlaylistUpdated(Playlist *playlist, std::vector<Clip *> clips) override {
    std::string line = "playlist " + playlist->getName();
    for (Clip *clip : clips) line += " " + std::to_string(clip->getId());
    add(line);
  }

  static std::string idOf(Scheduling *scheduling) {
    return scheduling != nullptr ? std::to_string(scheduling->getContentId()) : "null";
  }

  bool waitFor(const std::string &text, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, limit, [&] { return find(text) >= 0; });
  }
  int count(const std::string &text) {
    std::lock_guard<std::mutex> hold(mutex);
    int n = 0;
    for (const std::string &line : lines) n += line == text;
    return n;
  }
  bool waitForMore(const std::string &text, int than, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, limit, [&] {
      int n = 0;
      for (const std::string &line : lines) n += line == text;
      return n > than;
    });
  }
  // When the line arrived (steady clock, seconds), or -1.
  double timeOf(const std::string &text) {
    std::lock_guard<std::mutex> hold(mutex);
    const int at = find(text);
    return at < 0 ? -1 : times[static_cast<size_t>(at)];
  }
  bool has(const std::string &text) {
    std::lock_guard<std::mutex> hold(mutex);
    return find(text) >= 0;
  }
  // The first line that starts with the prefix, waited for; empty if none came.
  std::string waitForPrefix(const std::string &prefix, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    std::string found;
    changed.wait_for(hold, limit, [&] {
      for (const std::string &line : lines)
        if (line.rfind(prefix, 0) == 0) {
          found = line;
          return true;
        }
      return false;
    });
    return found;
  }
  bool hasPrefix(const std::string &prefix) {
    std::lock_guard<std::mutex> hold(mutex);
    for (const std::string &line : lines)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
  void add(const std::string &line) {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(line);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    changed.notify_all();
  }

 private:
  int find(const std::string &text) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == text) return static_cast<int>(i);
    return -1;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<double> times;
};

// What a player tells its listener; pictures are released at once.
class PlayerJournal : public PlayerListener {
 public:
  explicit PlayerJournal(Journal *journal) : journal(journal) {}
  void playerStarted() override { journal->add("player started"); }
  void playerError() override { journal->add("player error"); }
  void playerStopped() override { journal->add("player stopped"); }
  void playerBlocked() override { journal->add("player blocked"); }
  void playerUnblocked() override { journal->add("player unblocked"); }
  void pictureReceived(OvPic *picture) override { picture->release(picture); }

 private:
  Journal *journal;
};

// The duration ffprobe reads from the file, in seconds; -1 on failure.
double probedDuration(const std::string &path) {
  const std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[64] = {0};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::atof(buffer) : -1;
}

// Seconds a PID's clock references cover: the steps between neighbours,
// plus one step. A step back, or of more than a second, is the virtual
// tuner starting its file again, which restarts the file's clock; such a
// step counts for nothing, and a gap in the recording would too.
double pcrSpan(const std::vector<uint8_t> &bytes, int pid) {
  std::vector<double> clock;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    const uint8_t *p = &bytes[at];
    const bool hasPcr = (p[3] & 0x20) != 0 && p[4] >= 7 && (p[5] & 0x10) != 0;
    if (pidAt(bytes, at / 188) != pid || !hasPcr) continue;
    const uint64_t base = (uint64_t{p[6]} << 25) | (uint64_t{p[7]} << 17) | (uint64_t{p[8]} << 9) |
                          (uint64_t{p[9]} << 1) | (p[10] >> 7);
    clock.push_back(static_cast<double>(base) / 90000.0);
  }
  double covered = 0;
  size_t steps = 0;
  for (size_t i = 1; i < clock.size(); ++i) {
    const double step = clock[i] - clock[i - 1];
    if (step <= 0 || step > 1.0) continue;
    covered += step;
    ++steps;
  }
  return steps == 0 ? 0 : covered + covered / static_cast<double>(steps);
}

class PluginRecorderTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    ::unsetenv("TUNEWELL_VTUNER");
    ASSERT_EQ(0, ::symlink(TUNEWELL_PLUGIN_PATH, (library + "/tunewell.so").c_str()));
    ASSERT_EQ(0, ::symlink(DVB_PLUGIN_PATH, (library + "/dvb.so").c_str()));
    writeTestland(library, data, kMux, 90, kMuxB, 90);
    base = static_cast<int64_t>(std::time(nullptr)) + 2;
    tsgen::Service nordic;
    nordic.service_id = 0x101;
    nordic.pmt_pid = kNordicPmt;
    nordic.name = "Nordic";
    nordic.lcn = 1;
    nordic.components = {component(tsgen::StreamType::Mpeg2Video, kNordicVideo, "fin"),
                         component(tsgen::StreamType::MpegAudio, kNordicAudio, "fin")};
    // Long first and last programmes around the short one the tests record.
    const struct {
      int start;
      int duration;
      uint8_t age;
    } guide[] = {{-600, 600 + kShowStart, 0}, {kShowStart, kShowSeconds, 12}, {kShowStart + kShowSeconds, 3600, 0}};
    for (size_t i = 0; i < 3; ++i) {
      tsgen::Event event;
      event.event_id = static_cast<uint16_t>(0x10 + i);
      event.start = guide[i].start;
      event.duration = guide[i].duration;
      event.name = "Nordic " + std::to_string(i);
      event.parental_age = guide[i].age;
      nordic.events.push_back(event);
    }
    tsgen::Service delta;
    delta.service_id = 0x201;
    delta.pmt_pid = 0x140;
    delta.name = "Delta";
    delta.lcn = 4;
    delta.components = {component(tsgen::StreamType::Mpeg2Video, 0x141, "eng"),
                        component(tsgen::StreamType::MpegAudio, 0x142, "eng")};
    // Long, so that few recordings span the replay's jump in time.
    writeMux(kMux, 1, {nordic}, 100000);
    writeMux(kMuxB, 2, {delta}, 4000);
    zemta_recorder_set_free_space_threshold(0);
  }

  void TearDown() override {
    if (recorder() != nullptr) recorder()->removeRecorderListener(&journal);
    PluginFixture::TearDown();
    zemta_recorder_set_free_space_threshold(64ull * 1024 * 1024);
    pemu_file_fail_next_write(0, 0);
  }

  void writeMux(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services, uint32_t milliseconds) {
    tsgen::Description description;
    description.base_time = base;
    description.duration_ms = milliseconds;
    description.loop = true;
    description.network.frequency_hz = khz * 1000;
    description.network.transport_stream_id = tsid;
    description.services = services;
    const tsgen::Output output = tsgen::generate(description);
    std::ofstream(data + "/vtuner/" + std::to_string(khz) + ".ts", std::ios::binary)
        .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
  }

  // Starts the plug-in, makes its recorder available and scans, after
  // which the plug-in has activated the recorder.
  void startAndScan() {
    Journal *listener = &journal;
    startPlugin();
    plugin->addListener(listener);
    ASSERT_NE(nullptr, recorder());
    recorder()->addRecorderListener(listener);
    recorder()->init();
    plugin->discover("Testland", true);
    ASSERT_TRUE(selectTestTuner(plugin));
    ASSERT_TRUE(listener->waitFor("state 3", 90s));
  }

  // The tuner plug-in keeps its selection in this process: after a restart
  // the receiver may come on by itself, even before the listener was added.
  // Selects the tuner unless it did, then waits for the active state itself.
  bool activateAfterRestart() {
    const auto active = [this] { return plugin->getState() == Plugin::PLUGIN_ACTIVE; };
    if (!active() && !selectTestTuner(plugin)) return false;
    return awaitReported("state 3", active, 90s);
  }

  // Until the state holds, looked at again at each report of that name (a
  // count of reports alone does not say that the one awaited came: other
  // updates send the same report).
  bool awaitReported(const std::string &report, const std::function<bool()> &reached,
                     std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const int reports = journal.count(report);
      if (reached()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      journal.waitForMore(report, reports, 1s);
    }
  }

  // Closes the plug-in and the engine, as a program's exit does.
  void restart() {
    closePlugin();
    Vimbal::freeInstance();
  }

  BroadcastRecorder *recorder() {
    return plugin != nullptr ? static_cast<BroadcastRecorder *>(plugin->getRecorder()) : nullptr;
  }

  Service *service(const std::string &name) {
    for (Service *each : plugin->getServices())
      if (each->getName() == name) return each;
    return nullptr;
  }

  // The first guide report may hold only part of the guide (one of the
  // present/following sections): waits for later reports until it is there.
  Program *awaitProgramNamed(Service *owner, const std::string &name) {
    Program *program = nullptr;
    awaitReported("update " + owner->getName(), [&] { return (program = programNamed(owner, name)) != nullptr; },
                  60s);
    return program;
  }

  Program *programNamed(Service *owner, const std::string &name) {
    for (Program *program : owner->getPrograms(true))
      if (program->getName() == name) return program;
    return nullptr;
  }

  Playlist *schedulingGroup(const std::string &name) {
    for (Playlist *playlist : recorder()->getSchedulings())
      if (playlist->getName() == name) return playlist;
    return nullptr;
  }

  Playlist *dayGroup(int order) {
    for (Playlist *playlist : recorder()->getSchedulings())
      if (playlist->getIntProperty("channelnumber") == order) return playlist;
    return nullptr;
  }

  static bool holds(Playlist *playlist, Clip *clip) {
    return playlist != nullptr && static_cast<BroadcastRecorderPlaylist *>(playlist)->containsClip(clip);
  }

  std::string recordingFolder() { return data + "/recordings"; }

  // Far enough ahead that a slow scan still ends before the 30 s lead, and
  // the first programme, which ends at the show's start, is still on when
  // a test moves a timer onto it.
  const int kShowStart = 70 * zemta_test::waitScale();
  static constexpr int kShowSeconds = 10;
  Journal journal;
  int64_t base = 0;
};

TEST_F(PluginRecorderTest, RecordsAProgrammeWithItsEventsFileAndGroups) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  Program *show = awaitProgramNamed(nordic, "Nordic 1");
  ASSERT_NE(nullptr, show);
  ASSERT_EQ(base + kShowStart, show->getStartTimeT());

  // A loaded machine may scan past the 30 s announcement; the layer then
  // announces at once with the seconds left.
  const int64_t ahead = base + kShowStart - static_cast<int64_t>(std::time(nullptr));
  Scheduling *scheduling = recorder()->record(show);
  ASSERT_NE(nullptr, scheduling) << recorder()->getLastError();
  const std::string id = std::to_string(scheduling->getContentId());
  EXPECT_TRUE(show->isScheduledForRecording());
  EXPECT_TRUE(show->hasTag("Recorded"));
  EXPECT_EQ(scheduling, recorder()->getSchedulingForProgram(show));
  EXPECT_EQ(kShowSeconds, scheduling->getIntProperty("duration"));
  EXPECT_EQ("::bcastscheduling::Nordic 1::" + std::to_string(base + kShowStart) + "::" +
                std::to_string(base + kShowStart + kShowSeconds),
            scheduling->propertyGet("uri:friendly", ""));
  Playlist *all = schedulingGroup("schedulings.playlist.all");
  ASSERT_NE(nullptr, all);
  EXPECT_TRUE(holds(all, scheduling));
  Playlist *today = dayGroup(0);
  EXPECT_TRUE(holds(today, scheduling) || holds(dayGroup(1), scheduling));  // the show may start after midnight
  // A pending timer eight days ahead stays in the all group only.
  const int64_t later = std::time(nullptr) + 8 * kDay;
  Scheduling *pending = recorder()->record("Later", nordic, static_cast<int>(later), static_cast<int>(later + 60));
  ASSERT_NE(nullptr, pending) << recorder()->getLastError();
  EXPECT_TRUE(holds(all, pending));
  for (int day = 0; day < 7; ++day) EXPECT_FALSE(holds(dayGroup(day), pending)) << day;

  // Announced the lead before the start, active at the start, over at the
  // end; steady-clock times against the wall clock's start second.
  const double wallToSteady = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() -
                              static_cast<double>(std::time(nullptr));
  // The show lies further ahead where the fixture's times are stretched.
  const auto untilShow = std::chrono::seconds(std::max<int64_t>(0, base + kShowStart - std::time(nullptr)));
  const std::string activating = journal.waitForPrefix("activating " + id + " ", untilShow + 60s);
  ASSERT_FALSE(activating.empty());
  ASSERT_TRUE(journal.waitFor("active " + id, 60s));
  ASSERT_TRUE(journal.waitFor("deactive " + id, 60s));
  // Lists handed to the GUI earlier may still hold the ended scheduling.
  EXPECT_EQ(id, std::to_string(scheduling->getContentId()));
  const double start = static_cast<double>(base + kShowStart) + wallToSteady;
  if (ahead > 31) {
    EXPECT_EQ("activating " + id + " 30 0", activating);
    EXPECT_NEAR(start - 30, journal.timeOf(activating), 1.5);
  } else {
    int left = -1, conflicts = -1;
    ASSERT_EQ(2, std::sscanf(activating.c_str() + ("activating " + id + " ").size(), "%d %d", &left, &conflicts));
    EXPECT_NEAR(static_cast<double>(ahead), left, 2.0);
    EXPECT_EQ(0, conflicts);
    EXPECT_NEAR(start - left, journal.timeOf(activating), 1.5);
  }
  EXPECT_NEAR(start, journal.timeOf("active " + id), 1.5);
  EXPECT_NEAR(start + kShowSeconds, journal.timeOf("deactive " + id), 1.5);

  // The scheduling is gone from its groups; the recording is finished and
  // announced in this week's group, carrying the programme's rating.
  // The groups are told after the scheduling's own notification.
  EXPECT_TRUE(journal.waitFor("playlist schedulings.playlist.all", 10s));
  EXPECT_EQ(std::vector<Clip *>{pending}, all->getClips());
  ASSERT_EQ(1u, recorder()->getScheduled().size());
  EXPECT_EQ(pending, recorder()->getScheduled()[0]);
  EXPECT_FALSE(show->isScheduledForRecording());
  EXPECT_FALSE(recorder()->isRecordingsActive());
  const std::vector<Recording *> recorded = recorder()->getRecorded();
  ASSERT_EQ(1u, recorded.size());
  Recording *recording = recorded[0];
  EXPECT_FALSE(recording->isActive());
  EXPECT_FALSE(recording->hasTag("IsActiveRecording"));
  EXPECT_TRUE(journal.has("playlist recordings.playlist.weeks.this " + std::to_string(recording->getId())));
  // The programme's rating reaches the recording, so parental control
  // applies to it; its feeds lead the player to the file.
  EXPECT_EQ(12, recording->getParentalRating()->getValue());
  EXPECT_FALSE(static_cast<BroadcastRecording *>(recording)->getFeeds().empty());

  // The file: our tables first, the service's streams, ten seconds long.
  const std::vector<std::string> files = filesIn(recordingFolder(), ".ts");
  ASSERT_EQ(1u, files.size());
  const std::vector<uint8_t> bytes = bytesOf(files[0]);
  ASSERT_GT(bytes.size(), 2u * 188);
  EXPECT_EQ(0u, bytes.size() % 188);
  EXPECT_EQ(0, pidAt(bytes, 0));
  std::set<int> pids;
  for (size_t packet = 0; packet < bytes.size() / 188; ++packet) pids.insert(pidAt(bytes, packet));
  EXPECT_EQ(1u, pids.count(kNordicVideo));
  EXPECT_EQ(1u, pids.count(kNordicAudio));
  // The generator's audio timestamps stop short of the stream's end, so
  // the length is read from the clock references; ffprobe must still
  // read the file.
  EXPECT_NEAR(kShowSeconds, pcrSpan(bytes, kNordicVideo), 1.0);
  EXPECT_GT(probedDuration(files[0]), 0.0);

  // Played, it lasts what its entry says, as its card and row show.
  EXPECT_NEAR(kShowSeconds, recording->getDuration(), 1.0);
  {
    Journal playback;
    PlayerJournal listener(&playback);
    Player *player = plugin->createPlayer(recording, nullptr, &listener);
    ASSERT_NE(nullptr, player);
    ASSERT_TRUE(player->start(true));
    ASSERT_TRUE(playback.waitFor("player started", 20s));
    EXPECT_EQ(recording->getDuration(), player->getDuration());
    delete player;
  }

  // Deleting the finished recording removes its file and its entry.
  EXPECT_TRUE(recorder()->deleteRecording(recording));
  EXPECT_TRUE(recorder()->getRecorded().empty());
  EXPECT_TRUE(filesIn(recordingFolder(), ".ts").empty());
  EXPECT_TRUE(journal.has("playlist recordings.playlist.weeks.this"));
}

TEST_F(PluginRecorderTest, ErrorsReachTheLastErrorAsMessageIds) {
  startPlugin();
  ASSERT_NE(nullptr, recorder());
  recorder()->init();
  // Before the plug-in has activated it, guarded calls are refused.
  EXPECT_EQ(nullptr, recorder()->timeshift(nullptr, 0));
  EXPECT_EQ("recorder.error.init", recorder()->getLastError());
  restart();

  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  Service *delta = service("Delta");
  ASSERT_NE(nullptr, nordic);
  ASSERT_NE(nullptr, delta);
  Program *past = awaitProgramNamed(nordic, "Nordic 0");
  ASSERT_NE(nullptr, past);
  // The first programme ends at the show's start: push the clock past it.
  recorder()->setClock([this] { return base + kShowStart + 1; });
  EXPECT_EQ(nullptr, recorder()->record(past));
  EXPECT_EQ("recorder.error.invalidtime", recorder()->getLastError());
  EXPECT_EQ(" ", recorder()->getLastError());
  recorder()->setClock(nullptr);
  EXPECT_EQ(nullptr, recorder()->record(static_cast<Program *>(nullptr)));
  EXPECT_EQ(" ", recorder()->getLastError());

  // One tuner: a timer on the other multiplex cannot overlap.
  const int64_t now = std::time(nullptr);
  Scheduling *first = recorder()->record("First", nordic, static_cast<int>(now + 600), static_cast<int>(now + 900));
  ASSERT_NE(nullptr, first) << recorder()->getLastError();
  EXPECT_EQ(nullptr, recorder()->record("Other", delta, static_cast<int>(now + 700), static_cast<int>(now + 800)));
  EXPECT_EQ("recorder.error.conflictingtimer", recorder()->getLastError());
  zemta_recorder_set_free_space_threshold(UINT64_MAX);
  EXPECT_EQ(nullptr, recorder()->record("Full", nordic, static_cast<int>(now + 1000), static_cast<int>(now + 1100)));
  EXPECT_EQ("recorder.error.insufficientdiskspace", recorder()->getLastError());
  zemta_recorder_set_free_space_threshold(0);
  // Cancelling asks the layer first, then the scheduling goes.
  const std::string firstId = std::to_string(first->getContentId());
  EXPECT_TRUE(recorder()->cancelScheduling(first));
  EXPECT_TRUE(journal.has("deactive " + firstId));
  EXPECT_TRUE(recorder()->getScheduled().empty());
  EXPECT_FALSE(recorder()->cancelScheduling(first));

  // A full disk mid-recording: the listeners hear of it, the file holds
  // whole packets, the recording is finished and can be deleted.
  const int reportsBefore = journal.count("services");
  Scheduling *running =
      recorder()->record("Running", nordic, static_cast<int>(std::time(nullptr) + 2), static_cast<int>(now + 600));
  ASSERT_NE(nullptr, running) << recorder()->getLastError();
  const std::string runningId = std::to_string(running->getContentId());
  ASSERT_TRUE(journal.waitFor("active " + runningId, 30s));
  // All services playable, then those beside the recording.
  ASSERT_TRUE(journal.waitForMore("services", reportsBefore + 1, 10s));
  EXPECT_TRUE(recorder()->isRecordingsActive());
  ASSERT_EQ(1u, recorder()->getActiveSchedulingsServices().size());
  EXPECT_EQ(nordic, recorder()->getActiveSchedulingsServices()[0]);
  EXPECT_TRUE(nordic->hasTag("Recorded"));
  EXPECT_TRUE(awaitReported("services", [delta] { return !delta->isPlayable(); }, 10s));
  ASSERT_EQ(1u, recorder()->getRecorded().size());
  Recording *recording = recorder()->getRecorded()[0];
  EXPECT_TRUE(recording->isActive());
  EXPECT_FALSE(recorder()->deleteRecording(recording));
  const int serviceReports = journal.count("services");
  pemu_file_fail_next_write(ENOSPC, 1000);
  ASSERT_TRUE(journal.waitFor("full " + runningId + " Running", 30s));
  // The plug-in hears which services are free after the listeners.
  ASSERT_TRUE(journal.waitForMore("services", serviceReports, 10s));
  EXPECT_TRUE(recorder()->getScheduled().empty());
  EXPECT_FALSE(recorder()->isRecordingsActive());
  EXPECT_FALSE(recording->isActive());
  EXPECT_FALSE(nordic->hasTag("Recorded"));
  EXPECT_TRUE(awaitReported("services", [delta] { return delta->isPlayable(); }, 10s));
  const std::vector<std::string> files = filesIn(recordingFolder(), ".ts");
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ(0u, bytesOf(files[0]).size() % 188);
  EXPECT_TRUE(recorder()->deleteRecording(recording));
  EXPECT_TRUE(recorder()->getRecorded().empty());
  EXPECT_TRUE(filesIn(recordingFolder(), ".ts").empty());
}

TEST_F(PluginRecorderTest, GroupsFollowTheClock) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  // Built at activation from today; two missed midnights later one
  // refresh puts day group 0 on the new today.
  const int64_t twoDaysOn = std::time(nullptr) + 2 * kDay;
  recorder()->setClock([twoDaysOn] { return twoDaysOn; });
  recorder()->refresh();
  auto *today = static_cast<BroadcastRecorderPlaylist *>(dayGroup(0));
  ASSERT_NE(nullptr, today);
  EXPECT_EQ(recorder_calendar::todayStart(twoDaysOn), today->getRangeStart());
  EXPECT_EQ(recorder_calendar::kDayNames[recorder_calendar::weekdayOf(twoDaysOn)], today->getName());
  EXPECT_EQ(8u, recorder()->getSchedulings().size());
  // A timer on that day lands in group 0 as well as in the all group.
  Scheduling *then = recorder()->record("Then", nordic, static_cast<int>(twoDaysOn + 60), static_cast<int>(twoDaysOn + 120));
  ASSERT_NE(nullptr, then) << recorder()->getLastError();
  EXPECT_TRUE(holds(today, then));
  EXPECT_TRUE(holds(schedulingGroup("schedulings.playlist.all"), then));
  // Moved a day on, it changes day groups; a span the layer refuses
  // leaves it as it was.
  ASSERT_TRUE(recorder()->modifyScheduling(then, static_cast<int>(twoDaysOn + kDay + 60),
                                           static_cast<int>(twoDaysOn + kDay + 120), "Moved"));
  EXPECT_EQ("Moved", then->getName());
  EXPECT_FALSE(holds(today, then));
  EXPECT_TRUE(holds(dayGroup(1), then));
  EXPECT_FALSE(recorder()->modifyScheduling(then, static_cast<int>(twoDaysOn + 120), static_cast<int>(twoDaysOn + 60),
                                            "Backwards"));
  EXPECT_EQ("recorder.error.invalidtime", recorder()->getLastError());
  EXPECT_EQ("Moved", then->getName());
  EXPECT_TRUE(recorder()->cancelScheduling(then));
  EXPECT_TRUE(today->getClips().empty());
  // Ended schedulings are kept a while for listeners, not for the
  // recorder's whole life.
  for (size_t i = 0; i <= BroadcastRecorder::kKeptRetiredSchedulings; ++i) {
    Scheduling *brief = recorder()->record("Brief", nordic, static_cast<int>(twoDaysOn + 60), static_cast<int>(twoDaysOn + 120));
    ASSERT_NE(nullptr, brief) << recorder()->getLastError();
    ASSERT_TRUE(recorder()->cancelScheduling(brief));
  }
  EXPECT_EQ(BroadcastRecorder::kKeptRetiredSchedulings, recorder()->getRetiredCount());

  // The recording groups: week groups for the date, eleven months, older.
  struct tm third {};
  const std::time_t seconds = static_cast<std::time_t>(twoDaysOn);
  localtime_r(&seconds, &third);
  third.tm_mday = 3;
  third.tm_hour = 12;
  third.tm_isdst = -1;
  const int64_t dayThree = std::mktime(&third);
  struct tm late = third;
  late.tm_mday = 29;
  late.tm_mon = 0;  // January has a 29th
  late.tm_isdst = -1;
  const int64_t dayTwentyNine = std::mktime(&late);
  recorder()->setClock([dayThree] { return dayThree; });
  recorder()->refresh();
  std::vector<Playlist *> groups = recorder()->getRecordings();
  // The slots were made on the test's own date: five week slots or more.
  ASSERT_LE(17u, groups.size());
  int weeks = 0;
  for (Playlist *group : groups) weeks += group->getName().rfind("recordings.playlist.weeks.", 0) == 0;
  EXPECT_EQ(2, weeks);
  EXPECT_EQ("recordings.playlist.older", groups.back()->getName());
  for (Playlist *group : groups) EXPECT_TRUE(group->hasTag("Recorded"));
  recorder()->setClock([dayTwentyNine] { return dayTwentyNine; });
  recorder()->refresh();
  groups = recorder()->getRecordings();
  EXPECT_LE(18u, groups.size());
  weeks = 0;
  for (Playlist *group : groups) weeks += group->getName().rfind("recordings.playlist.weeks.", 0) == 0;
  EXPECT_EQ(6, weeks);
}

TEST_F(PluginRecorderTest, RecordingGroupsAreBuiltForTheDayOfTheMonth) {
  const struct {
    int day;
    size_t groups;
  } cases[] = {{3, 17u}, {29, 18u}};
  for (const auto &c : cases) {
    startPlugin();
    ASSERT_NE(nullptr, recorder());
    struct tm at {};
    at.tm_year = 126;
    at.tm_mon = 0;
    at.tm_mday = c.day;
    at.tm_hour = 12;
    at.tm_isdst = -1;
    const int64_t clock = std::mktime(&at);
    recorder()->setClock([clock] { return clock; });
    recorder()->init();
    EXPECT_EQ(c.groups, recorder()->getRecordings().size()) << "day " << c.day;
    std::set<unsigned int> ids;
    for (Playlist *group : recorder()->getRecordings()) ids.insert(group->getId());
    EXPECT_EQ(99001u, *ids.begin());
    restart();
  }
}

TEST_F(PluginRecorderTest, TimeshiftAsksForTheSetLengthAndEndsTheRunningOne) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  const int64_t now = std::time(nullptr);
  recorder()->setClock([now] { return now; });
  const struct {
    int minutes;
    int seconds;
    int64_t end;
  } cases[] = {{120, 0, now + 7200}, {0, 0, 0}, {0, 90, now + 90}};
  for (const auto &c : cases) {
    for (OptionGroup *group : plugin->getOptions())
      if (Option *option = group->getOption("settings.option.id.timeshift.length")) option->setValue(c.minutes);
    Recording *first = recorder()->timeshift(nordic, c.seconds);
    ASSERT_NE(nullptr, first) << recorder()->getLastError();
    EXPECT_EQ(c.end, first->getEndTimeT()) << c.minutes << " min, " << c.seconds << " s";
    EXPECT_EQ(first, recorder()->getTimeshiftRecording());
    EXPECT_TRUE(recorder()->getRecorded().empty());
    // A second one ends the first.
    Recording *second = recorder()->timeshift(nordic, c.seconds);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(second, recorder()->getTimeshiftRecording());
    recorder()->endTimeshift(second);
    EXPECT_EQ(nullptr, recorder()->getTimeshiftRecording());
  }
  EXPECT_TRUE(filesIn(recordingFolder(), ".ts").empty());
  recorder()->endTimeshift(nullptr);
  EXPECT_EQ("recorder.error.internal", recorder()->getLastError());
}

TEST_F(PluginRecorderTest, DeactivateLeavesAFinishedRecordingThatPlaysToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  const int64_t now = std::time(nullptr);
  Scheduling *running = recorder()->record("Short", nordic, static_cast<int>(now + 2), static_cast<int>(now + 600));
  ASSERT_NE(nullptr, running) << recorder()->getLastError();
  const std::string id = std::to_string(running->getContentId());
  ASSERT_TRUE(journal.waitFor("active " + id, 30s));
  ASSERT_EQ(1u, recorder()->getRecorded().size());
  Recording *recording = recorder()->getRecorded()[0];
  // Some stream on disk, then the plug-in lets the provider go.
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while ((filesIn(recordingFolder(), ".ts").empty() ||
          bytesOf(filesIn(recordingFolder(), ".ts")[0]).size() < 188 * 2000) &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(100ms);  // polling a file the writer fills
  Scheduling *pending =
      recorder()->record("Tomorrow", nordic, static_cast<int>(now + kDay), static_cast<int>(now + kDay + 60));
  ASSERT_NE(nullptr, pending) << recorder()->getLastError();
  const std::string pendingId = std::to_string(pending->getContentId());
  recorder()->deactivate();
  EXPECT_TRUE(journal.has("deactive " + id));
  // A timer that never ran has not ended: it waits in the layer.
  EXPECT_FALSE(journal.has("deactive " + pendingId));
  EXPECT_TRUE(recorder()->getScheduled().empty());
  EXPECT_TRUE(recorder()->getSchedulings().empty());
  ASSERT_EQ(1u, recorder()->getRecorded().size());
  EXPECT_FALSE(recording->isActive());
  EXPECT_FALSE(recording->hasTag("IsActiveRecording"));

  // The finished file plays and ends by itself.
  PlayerJournal listener(&journal);
  Player *player = plugin->createPlayer(recording, nullptr, &listener);
  ASSERT_NE(nullptr, player);
  EXPECT_TRUE(player->start(false));
  EXPECT_TRUE(journal.waitFor("player started", 20s));
  EXPECT_TRUE(journal.waitFor("player stopped", 60s));
  delete player;
  EXPECT_TRUE(recorder()->deleteRecording(recording));
  EXPECT_TRUE(filesIn(recordingFolder(), ".ts").empty());
}

// Ids and times of recordings or schedulings, to compare across a restart.
template <typename Item>
std::vector<std::vector<int64_t>> idsAndTimes(const std::vector<Item *> &items) {
  std::vector<std::vector<int64_t>> out;
  for (Item *item : items) out.push_back({item->getContentId(), item->getStartTimeT(), item->getEndTimeT()});
  return out;
}

// Polls a player's position, which no event reports, until it passes the
// test or the limit.
template <typename Test>
bool positionWhere(Player *player, Test test, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!test(player->getCurrentPos())) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Waits for the writer, which has no event to await, to put bytes into
// the only file of the folder.
bool fileGrowsTo(const std::string &folder, size_t bytes, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::vector<std::string> files = filesIn(folder, ".ts");
    if (files.size() == 1 && bytesOf(files[0]).size() >= bytes) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100ms);
  }
}

TEST_F(PluginRecorderTest, ARestartWithinTheProcessListsTheSameRecordingsAndSchedulings) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  const int64_t now = std::time(nullptr);
  Scheduling *quick = recorder()->record("Quick", nordic, static_cast<int>(now + 2), static_cast<int>(now + 5));
  ASSERT_NE(nullptr, quick) << recorder()->getLastError();
  const std::string quickId = std::to_string(quick->getContentId());
  ASSERT_NE(nullptr, recorder()->record("Tomorrow", nordic, static_cast<int>(now + kDay),
                                        static_cast<int>(now + kDay + 60)));
  ASSERT_TRUE(journal.waitFor("deactive " + quickId, 30s));
  const std::vector<std::vector<int64_t>> recorded = idsAndTimes(recorder()->getRecorded());
  const std::vector<std::vector<int64_t>> scheduled = idsAndTimes(recorder()->getScheduled());
  ASSERT_EQ(1u, recorded.size());
  ASSERT_EQ(1u, scheduled.size());

  // Plug-in and engine close and start again in this process; the tuner
  // plug-in keeps its selection, so the receiver may come on by itself.
  recorder()->removeRecorderListener(&journal);
  restart();
  startPlugin();
  plugin->addListener(&journal);
  ASSERT_NE(nullptr, recorder());
  recorder()->addRecorderListener(&journal);
  recorder()->init();
  EXPECT_EQ(recorded, idsAndTimes(recorder()->getRecorded()));
  ASSERT_TRUE(activateAfterRestart());
  EXPECT_EQ(scheduled, idsAndTimes(recorder()->getScheduled()));
  ASSERT_EQ(1u, recorder()->getScheduled().size());
  EXPECT_EQ(service("Nordic"), recorder()->getScheduled()[0]->getTargetService());
  EXPECT_TRUE(holds(schedulingGroup("schedulings.playlist.all"), recorder()->getScheduled()[0]));

  // The recording is grouped again and still goes with its file.
  Recording *recording = recorder()->getRecorded()[0];
  EXPECT_TRUE(holds(recorder()->getRecordings()[0], recording));
  EXPECT_EQ("recordings.playlist.weeks.this", recorder()->getRecordings()[0]->getName());
  ASSERT_EQ(1u, filesIn(recordingFolder(), ".ts").size());
  EXPECT_TRUE(recorder()->deleteRecording(recording));
  EXPECT_TRUE(filesIn(recordingFolder(), ".ts").empty());
}

// The data disk filled up after the last run: the next start comes up,
// live TV plays, the viewer is told, and a timer, which could not be kept,
// is refused for want of disk space.
TEST_F(PluginRecorderTest, AStartOnAFullDataDiskPlaysLiveAndRefusesTimers) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  recorder()->removeRecorderListener(&journal);
  restart();
  struct FullDisk {
    FullDisk() { pemu_file_fail_every_write(ENOSPC); }
    ~FullDisk() { pemu_file_fail_every_write(0); }
  } full;
  startPlugin();
  plugin->addListener(&journal);
  ASSERT_NE(nullptr, recorder());
  recorder()->addRecorderListener(&journal);
  recorder()->init();
  ASSERT_TRUE(activateAfterRestart());
  const std::vector<std::string> notices = Vimbal::getInstance()->getStoreNotices();
  EXPECT_TRUE(std::any_of(notices.begin(), notices.end(),
                          [](const std::string &notice) { return notice.find("disk is full") != std::string::npos; }))
      << ::testing::PrintToString(notices);

  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  Journal playback;
  PlayerJournal listener(&playback);
  Player *player = plugin->createPlayer(nordic, nullptr, &listener);
  ASSERT_NE(nullptr, player);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(playback.waitFor("player started", 20s));
  EXPECT_TRUE(nordic->isPlaying());

  const int64_t now = std::time(nullptr);
  EXPECT_EQ(nullptr, recorder()->record("Later", nordic, static_cast<int>(now + 600), static_cast<int>(now + 900)));
  EXPECT_EQ("recorder.error.insufficientdiskspace", recorder()->getLastError());
  EXPECT_TRUE(recorder()->getScheduled().empty());
  // The index the refused timer left to write fails again in the
  // background: the listeners hear it once, with no scheduling.
  EXPECT_TRUE(journal.waitFor("full null", 30s));
  EXPECT_EQ(1, journal.count("full null"));
  EXPECT_FALSE(playback.has("player stopped"));
  EXPECT_TRUE(player->stop());
  delete player;
}

TEST_F(PluginRecorderTest, TimeshiftInAFolderWithAnApostrophePlaysSeeksAndGoesWithItsFile) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  // The middleware stores an apostrophe as 0xFF; the recorder and its
  // layer read it back.
  const std::string folder = data + "/o'neil's recordings";
  ASSERT_TRUE(recorder()->setRecordingDirectory(folder));
  EXPECT_EQ(folder, recorder()->getRecordingDirectory());

  for (OptionGroup *group : plugin->getOptions())
    if (Option *option = group->getOption("settings.option.id.timeshift.length")) option->setValue(120);
  const int64_t now = std::time(nullptr);
  recorder()->setClock([now] { return now; });
  Recording *first = recorder()->timeshift(nordic, 0);
  recorder()->setClock(nullptr);
  ASSERT_NE(nullptr, first) << recorder()->getLastError();
  EXPECT_EQ(now + 7200, first->getEndTimeT());
  ASSERT_TRUE(fileGrowsTo(folder, 64 * 1024));

  // Played while it grows: the position moves on, a seek back lands.
  Journal playback;
  PlayerJournal listener(&playback);
  Player *player = plugin->createPlayer(first, nullptr, &listener);
  ASSERT_NE(nullptr, player);
  ASSERT_TRUE(player->start(true));
  ASSERT_TRUE(playback.waitFor("player started", 20s));
  ASSERT_TRUE(positionWhere(player, [](unsigned int at) { return at >= 8; }));
  // A time-shift lasts as far as it is written, not its two-hour window.
  EXPECT_LT(player->getDuration(), 60u);
  ASSERT_TRUE(player->pause(true));
  player->seek(5);
  ASSERT_TRUE(positionWhere(player, [](unsigned int at) { return at < 8; }, 10s));
  EXPECT_NEAR(5.0, player->getCurrentPos(), 1.0);
  EXPECT_FALSE(playback.has("player stopped"));
  delete player;

  // A second time-shift, of another service, ends the first and its file;
  // ending the second removes the last file.
  Service *delta = service("Delta");
  ASSERT_NE(nullptr, delta);
  Recording *second = recorder()->timeshift(delta, 0);
  ASSERT_NE(nullptr, second) << recorder()->getLastError();
  EXPECT_EQ(second, recorder()->getTimeshiftRecording());
  const std::vector<std::string> files = filesIn(folder, ".ts");
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ(0u, files[0].rfind(folder + "/Delta-", 0)) << files[0];
  recorder()->endTimeshift(second);
  EXPECT_EQ(nullptr, recorder()->getTimeshiftRecording());
  EXPECT_TRUE(filesIn(folder, ".ts").empty());
  EXPECT_TRUE(filesIn(recordingFolder(), ".ts").empty());
}

TEST_F(PluginRecorderTest, ARecordingKeepsTheOnlyTunerFromPlayersOnTheOtherMultiplex) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  Service *delta = service("Delta");
  ASSERT_NE(nullptr, nordic);
  ASSERT_NE(nullptr, delta);
  const int64_t now = std::time(nullptr);
  Scheduling *running = recorder()->record("Running", nordic, static_cast<int>(now + 2), static_cast<int>(now + 600));
  ASSERT_NE(nullptr, running) << recorder()->getLastError();
  ASSERT_TRUE(journal.waitFor("active " + std::to_string(running->getContentId()), 30s));

  // Picture-in-picture on the other multiplex: the recording's source
  // takes the one tuner, so that multiplex is out, the small picture's
  // service included, and it cannot start.
  Journal pipEvents;
  PlayerJournal pipListener(&pipEvents);
  Player *pip = plugin->createSecondaryPlayer(delta, nullptr, &pipListener);
  ASSERT_NE(nullptr, pip);
  EXPECT_TRUE(nordic->isPlayable());
  EXPECT_FALSE(delta->isPlayable());
  EXPECT_FALSE(pip->start(false));

  // A live start there fails too; one on the recording's multiplex plays.
  Journal liveEvents;
  PlayerJournal liveListener(&liveEvents);
  Player *elsewhere = plugin->createPlayer(delta, nullptr, &liveListener);
  ASSERT_NE(nullptr, elsewhere);
  EXPECT_FALSE(elsewhere->start(false));
  delete elsewhere;
  Player *beside = plugin->createPlayer(nordic, nullptr, &liveListener);
  ASSERT_NE(nullptr, beside);
  ASSERT_TRUE(beside->start(false));
  EXPECT_TRUE(liveEvents.waitFor("player started", 20s));
  delete beside;

  // Without the small picture the recording still holds the tuner; once
  // it is cancelled every service plays again.
  EXPECT_TRUE(plugin->destroySecondaryPlayer(pip));
  EXPECT_FALSE(delta->isPlayable());
  EXPECT_TRUE(recorder()->cancelScheduling(running));
  EXPECT_TRUE(delta->isPlayable());
  EXPECT_FALSE(recorder()->isRecordingsActive());
  Journal afterEvents;
  PlayerJournal afterListener(&afterEvents);
  Player *after = plugin->createPlayer(delta, nullptr, &afterListener);
  ASSERT_NE(nullptr, after);
  EXPECT_TRUE(after->start(false));
  EXPECT_TRUE(afterEvents.waitFor("player started", 20s));
  delete after;
  ASSERT_EQ(1u, recorder()->getRecorded().size());
  EXPECT_FALSE(recorder()->getRecorded()[0]->isActive());
}

}  // namespace

namespace {

// A player of the recording, started and heard to start.
Player *startedPlayerOf(BroadcastPluginImpl *plugin, Recording *recording, PlayerListener *listener,
                        Journal *playback) {
  Player *player = plugin->createPlayer(recording, nullptr, listener);
  if (player == nullptr) return nullptr;
  if (!player->start(true) || !playback->waitFor("player started", 20s)) {
    delete player;
    return nullptr;
  }
  return player;
}

}  // namespace

TEST_F(PluginRecorderTest, ARecordingThatGoesWhilePlayingStopsItsPlayerFirst) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  // A short recording, finished before it is played.
  auto finished = [&]() -> Recording * {
    const int64_t now = std::time(nullptr);
    Scheduling *quick = recorder()->record("Quick", nordic, static_cast<int>(now + 2), static_cast<int>(now + 5));
    if (quick == nullptr || !journal.waitFor("deactive " + std::to_string(quick->getContentId()), 30s)) return nullptr;
    return recorder()->getRecorded().empty() ? nullptr : recorder()->getRecorded()[0];
  };
  struct Step {
    const char *what;
    std::function<Recording *()> make;
    std::function<void(Recording *)> remove;
  };
  const Step steps[] = {
      {"a new time-shift ends the played one", [&] { return recorder()->timeshift(nordic, 0); },
       [&](Recording *) { EXPECT_NE(nullptr, recorder()->timeshift(nordic, 0)); }},
      {"endTimeshift", [&] { return recorder()->getTimeshiftRecording(); },
       [&](Recording *recording) { recorder()->endTimeshift(recording); }},
      {"deleteRecording of a finished recording", finished,
       [&](Recording *recording) { EXPECT_TRUE(recorder()->deleteRecording(recording)); }},
      {"deactivate", [&] { return recorder()->timeshift(nordic, 0); },
       [&](Recording *) { recorder()->deactivate(); }},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    Recording *recording = step.make();
    ASSERT_NE(nullptr, recording) << recorder()->getLastError();
    if (recording == recorder()->getTimeshiftRecording()) {
      ASSERT_TRUE(fileGrowsTo(recordingFolder(), 64 * 1024));
    }
    Journal playback;
    PlayerJournal listener(&playback);
    Player *player = startedPlayerOf(plugin, recording, &listener, &playback);
    ASSERT_NE(nullptr, player);
    step.remove(recording);
    // The player heard its stop and has nothing left to play.
    EXPECT_TRUE(playback.has("player stopped"));
    EXPECT_TRUE(player->stop());
    EXPECT_FALSE(player->start(false));
    delete player;
  }
  EXPECT_TRUE(filesIn(recordingFolder(), ".ts").empty());
}

TEST_F(PluginRecorderTest, AMovedSchedulingTakesItsProgrammeMarksAlong) {
  ASSERT_NO_FATAL_FAILURE(startAndScan());
  Service *nordic = service("Nordic");
  ASSERT_NE(nullptr, nordic);
  Program *show = awaitProgramNamed(nordic, "Nordic 1");
  // Present and following are known: it moves to the present one.
  Program *next = awaitProgramNamed(nordic, "Nordic 0");
  ASSERT_NE(nullptr, show);
  ASSERT_NE(nullptr, next);
  Scheduling *scheduling = recorder()->record(show);
  ASSERT_NE(nullptr, scheduling) << recorder()->getLastError();
  ASSERT_TRUE(recorder()->modifyScheduling(scheduling, static_cast<int>(next->getStartTimeT()),
                                           static_cast<int>(next->getEndTimeT()), "Moved"));
  EXPECT_FALSE(show->isScheduledForRecording());
  EXPECT_FALSE(show->hasTag("Recorded"));
  EXPECT_EQ(nullptr, recorder()->getSchedulingForProgram(show));
  EXPECT_TRUE(next->isScheduledForRecording());
  EXPECT_TRUE(next->hasTag("Recorded"));
  EXPECT_EQ(scheduling, recorder()->getSchedulingForProgram(next));
  EXPECT_TRUE(recorder()->cancelScheduling(scheduling));
}
