// The plug-in over the real middleware: a virtual tuner plays generated
// multiplexes, the plug-in scans them and builds its services and guide.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin_fixtures.h"
#include "tuner_selection.h"
#include "service_impl.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/option_group.h"
#include "vimbal/program.h"
#include "vimbal/service.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

using namespace std::chrono_literals;

namespace {

// A guide time as the programmes give it: UTC, marked Z.
std::string guideTimeText(int64_t seconds) {
  const time_t value = static_cast<time_t>(seconds);
  struct tm parts {};
  gmtime_r(&value, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

constexpr uint32_t kMuxA = 474000;
constexpr uint32_t kMuxB = 482000;
constexpr int kProgramSeconds = 6;

// Everything the plug-in tells its listeners, in order, one line each.
class Recorder : public PluginListener {
 public:
  void pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState to) override {
    add("state " + std::to_string(to));
  }
  void notifyDiscover(Plugin *, bool finished, bool successful, unsigned int progress, unsigned int, unsigned int,
                      std::vector<std::string> names) override {
    std::string line = std::string(finished ? "finished " : "progress ") + (successful ? "ok " : "failed ") +
                       std::to_string(progress);
    for (const std::string &name : names) line += " " + name;
    add(line);
  }
  void notifyProgramUpdate(Plugin *, Service *service, std::vector<Program *> *programs) override {
    if (programs != nullptr) {
      std::lock_guard<std::mutex> hold(mutex);
      for (Program *program : *programs) reported.push_back(program->getTitle() + " / " + program->getDescription());
    }
    add("update " + service->getName());
  }
  void notifyCurrentProgram(Plugin *, Service *service, Program *program) override {
    add("current " + service->getName() + " " + program->getTitle());
  }
  void notifyProgramStarted(Plugin *, Service *service, Program *program) override {
    add("started " + service->getName() + " " + program->getTitle());
  }
  void notifyProgramEnded(Plugin *, Service *service, Program *program) override {
    add("ended " + service->getName() + " " + program->getTitle());
  }

  // Waits until a line equal to the text has been seen.
  bool waitFor(const std::string &text, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, limit, [&] {
      for (const std::string &line : lines)
        if (line == text) return true;
      return false;
    });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> hold(mutex);
    return lines;
  }
  // "title / description" of each programme the updates carried.
  bool reportedProgramme(const std::string &text) {
    std::lock_guard<std::mutex> hold(mutex);
    return std::find(reported.begin(), reported.end(), text) != reported.end();
  }
  int count(const std::string &prefix) {
    int n = 0;
    for (const std::string &line : snapshot())
      if (line.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }

 private:
  void add(const std::string &line) {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(line);
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<std::string> reported;
};

tsgen::Service makeService(uint16_t id, const std::string &name, uint16_t lcn, bool radio = false) {
  tsgen::Service service;
  service.service_id = id;
  service.pmt_pid = static_cast<uint16_t>(0x100 + (id & 0xFF) * 0x10 + ((id >> 8) & 0xF) * 0x100);
  service.name = name;
  service.lcn = lcn;
  service.service_type = radio ? 0x02 : 0x01;
  tsgen::Component audio;
  audio.type = tsgen::StreamType::MpegAudio;
  audio.pid = static_cast<uint16_t>(service.pmt_pid + 2);
  if (radio) {
    service.components = {audio};
  } else {
    tsgen::Component video;
    video.pid = static_cast<uint16_t>(service.pmt_pid + 1);
    service.components = {video, audio};
  }
  return service;
}

// Programmes of kProgramSeconds back to back from a little before now.
void addGuide(tsgen::Service *service, int64_t base) {
  for (int i = 0; i < 40; ++i) {
    tsgen::Event event;
    event.event_id = static_cast<uint16_t>(0x10 + i);
    event.start = i * kProgramSeconds;
    event.duration = kProgramSeconds;
    event.name = i == 0 ? "Evening news" : service->name + " show " + std::to_string(i);
    event.text = i == 1 ? "Late NEWS roundup" : "Programme";
    service->events.push_back(event);
  }
  (void)base;
}

void writeMux(const std::string &path, uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services,
              int64_t base, uint8_t version = 1) {
  tsgen::Description description;
  description.version = version;
  description.base_time = base;
  description.duration_ms = 4000;
  description.loop = true;
  description.network.frequency_hz = khz * 1000;
  description.network.transport_stream_id = tsid;
  description.services = services;
  const tsgen::Output output = tsgen::generate(description);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
}

// Reads the guide and the service list over and over on a thread of its
// own, as the GUI does while scans and guide updates go on.
class GuideReader {
 public:
  explicit GuideReader(BroadcastPluginImpl *plugin)
      : thread([this, plugin] {
          for (int round = 0; !stopping; ++round) {
            reads += plugin->getServices().size();
            reads += plugin->getPrograms().size();
            if (plugin->getProgram(round % 512) != nullptr) ++reads;
            reads += plugin->search({"news"}).size();
            // A GUI reads between paints, not in a spin that keeps the
            // service lock from the updater for minutes on a loaded machine.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~GuideReader() {
    stopping = true;
    thread.join();
  }

 private:
  std::atomic<bool> stopping{false};
  std::atomic<size_t> reads{0};
  std::thread thread;
};

class PluginScanTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    ::unsetenv("TUNEWELL_VTUNER");
    symlinkOrFail(TUNEWELL_PLUGIN_PATH, library + "/tunewell.so");
    symlinkOrFail(DVB_PLUGIN_PATH, library + "/dvb.so");
    writeTestland(library, data, kMuxA, 40, kMuxB, 90);
    // The scan collects the present and following events: the first
    // programme is still on air when the scan ends.
    base = static_cast<int64_t>(std::time(nullptr)) + 2;
    a = {makeService(0x101, "Alpha", 1), makeService(0x102, "Beta", 2),
                                     makeService(0x103, "Gamma", 3), makeService(0x104, "Radio A", 10, true)};
    for (tsgen::Service &service : a) addGuide(&service, base);
    std::vector<tsgen::Service> b = {makeService(0x201, "Delta", 4), makeService(0x202, "Beta", 5)};
    writeMux(data + "/vtuner/" + std::to_string(kMuxA) + ".ts", kMuxA, 1, a, base);
    writeMux(data + "/vtuner/" + std::to_string(kMuxB) + ".ts", kMuxB, 2, b, base);
  }

  static void fs_mkdir(const std::string &path) { ::mkdir(path.c_str(), 0755); }
  static void symlinkOrFail(const std::string &target, const std::string &link) {
    ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str())) << link;
  }

  void start() {
    startPlugin();
    plugin->addListener(&events);
  }

  // The first receiver of the tuner device, as the driver picks it.
  void selectReceiver() {
    ASSERT_TRUE(selectTestTuner(plugin));
  }

  std::vector<std::string> serviceNames() {
    std::vector<std::string> names;
    for (Service *service : plugin->getServices()) names.push_back(service->getName());
    return names;
  }

  // Rewrites mux A in place, the file the virtual tuner plays.
  void rewriteMuxA(uint8_t version) {
    writeMux(data + "/vtuner/" + std::to_string(kMuxA) + ".ts", kMuxA, 1, a, base, version);
  }

  // A control command to the virtual tuner inside the loaded plug-in.
  static int vtunerControl(const char *command) {
    void *tuner = ::dlopen(TUNEWELL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (tuner == nullptr) return -1;
    auto control = reinterpret_cast<int (*)(const char *)>(::dlsym(tuner, "tunewell_vtuner_control"));
    const int result = control != nullptr ? control(command) : -1;
    ::dlclose(tuner);
    return result;
  }

  void setOption(const std::string &id, bool value) {
    for (OptionGroup *group : plugin->getOptions())
      if (Option *option = group->getOption(id)) option->setValue(value);
  }

  // The state and scan-end lines reported after the first `before` lines.
  std::vector<std::string> stateLinesSince(size_t before) {
    const std::vector<std::string> all = events.snapshot();
    std::vector<std::string> states;
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].rfind("state ", 0) == 0 || all[i].rfind("finished ", 0) == 0) states.push_back(all[i]);
    return states;
  }

  // Waits until the service list reads so.
  bool waitForNames(const std::vector<std::string> &names) {
    for (int i = 0; i < 60 && serviceNames() != names; ++i) events.waitFor("never", 1s);
    return serviceNames() == names;
  }

  // Waits until a provider database in the data folder holds the text.
  bool storedGuideHolds(const std::string &text) {
    for (int i = 0; i < 60; ++i) {
      for (const std::string &path : filesIn(data, ".dat")) {
        const std::vector<uint8_t> bytes = bytesOf(path);
        if (std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end()) return true;
      }
      events.waitFor("never", 1s);
    }
    return false;
  }

  Recorder events;
  int64_t base = 0;
  std::vector<tsgen::Service> a;
};

TEST_F(PluginScanTest, ARequestBeforeTheReceiverScansAndTheGuideFollows) {
  start();
  EXPECT_FALSE(plugin->discover("Testland", true));
  auto reader = std::make_unique<GuideReader>(plugin);
  selectReceiver();
  ASSERT_TRUE(events.waitFor("state 3", 90s));
  const std::vector<std::string> lines = events.snapshot();
  std::vector<std::string> states;
  for (const std::string &line : lines)
    if (line.compare(0, 6, "state ") == 0) states.push_back(line);
  EXPECT_EQ((std::vector<std::string>{"state 5", "state 4", "state 3"}), states);
  EXPECT_EQ(1, events.count("finished ok 100"));
  EXPECT_EQ(0, events.count("finished failed"));
  EXPECT_GE(events.count("progress ok"), 2);
  // The listeners' progress never falls and reaches 100 only at the end.
  std::vector<unsigned long> percents;
  for (const std::string &line : lines)
    if (line.compare(0, 12, "progress ok ") == 0) percents.push_back(std::stoul(line.substr(12)));
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(1, std::count(percents.begin(), percents.end(), 100ul));
  EXPECT_EQ(100ul, percents.back());
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Gamma", "Delta", "Beta", "Radio A"}), serviceNames());
  // Each multiplex keeps the signal quality it was scanned with.
  for (Service *service : plugin->getServices()) {
    if (service->getName() == "Alpha") {
      EXPECT_EQ(0x101, service->getServiceId());
      EXPECT_EQ(40u, service->getQuality());
    }
    if (service->getName() == "Delta") {
      EXPECT_EQ(90u, service->getQuality());
    }
  }

  // The scan brings the present and following events; a feed open on mux
  // A brings its whole guide, and with it the chain of programmes.
  ServiceImpl *alpha = nullptr;
  for (Service *service : plugin->getServices())
    if (service->getName() == "Alpha") alpha = static_cast<ServiceImpl *>(service);
  ASSERT_NE(nullptr, alpha);
  const std::vector<zemta_esg_object> feeds = alpha->getFeeds();
  ASSERT_FALSE(feeds.empty());
  // The feed opened here holds the tuner, as a player's would.
  plugin->holdTunerFor(this);
  ASSERT_EQ(0, zemta_feed_open(&feeds[0], 1));

  // One report per service, the current programme, then each boundary.
  for (const char *name : {"Alpha", "Gamma", "Delta", "Beta", "Radio A"})
    ASSERT_TRUE(events.waitFor(std::string("update ") + name, 60s)) << ::testing::PrintToString(events.snapshot());
  for (int i = 0; i < 60 && events.count("current Alpha ") == 0; ++i) events.waitFor("never", 1s);
  ASSERT_GE(events.count("current Alpha "), 1) << ::testing::PrintToString(events.snapshot());
  // Three boundaries pass: each start follows the end of its predecessor.
  for (int i = 0; i < 6 * kProgramSeconds && events.count("started Alpha ") < 3; ++i) events.waitFor("never", 1s);
  std::vector<std::string> alphaLines;
  for (const std::string &line : events.snapshot())
    if (line.find(" Alpha ") != std::string::npos && line.compare(0, 7, "update ") != 0) alphaLines.push_back(line);
  int started = 0;
  for (size_t i = 0; i < alphaLines.size(); ++i) {
    if (alphaLines[i].compare(0, 14, "started Alpha ") != 0) continue;
    ++started;
    EXPECT_TRUE(i > 0 && (alphaLines[i - 1].compare(0, 12, "ended Alpha ") == 0 ||
                          alphaLines[i - 1].compare(0, 14, "current Alpha ") == 0))
        << ::testing::PrintToString(alphaLines);
  }
  EXPECT_GE(started, 3) << ::testing::PrintToString(alphaLines);

  // Mux A rewritten in place: an event keeps its id, starts a minute later
  // and is renamed; the next update reads it again.
  Program *moved = nullptr;
  for (Program *program : alpha->getPrograms(true))
    if (program->getTitle() == "Alpha show 30") moved = program;
  ASSERT_NE(nullptr, moved);
  const unsigned int movedId = moved->getId();
  const int64_t movedStart = moved->getStartTimeT();
  // The reminder queue reads the base's start without dispatch.
  EXPECT_EQ(movedStart, moved->Program::getStartTimeT());
  EXPECT_EQ(guideTimeText(movedStart), moved->getStartTime());
  EXPECT_EQ(guideTimeText(moved->getEndTimeT()), moved->getEndTime());
  EXPECT_TRUE(plugin->search({"show 30 MOVED"}).empty());
  tsgen::Event &event = a[0].events[30];
  event.start += 60;
  event.name = "Alpha show 30 moved";
  rewriteMuxA(2);
  ASSERT_EQ(0, vtunerControl("reload"));
  // A hang guard: a ThreadSanitizer build's update passes are slow.
  for (int i = 0; i < 240 && moved->getTitle() != "Alpha show 30 moved"; ++i) events.waitFor("never", 1s);
  EXPECT_EQ(moved, plugin->getProgram(static_cast<int>(movedId)));
  EXPECT_EQ("Alpha show 30 moved", moved->getTitle());
  EXPECT_EQ(movedStart + 60, moved->getStartTimeT());
  EXPECT_EQ(movedStart + 60, moved->Program::getStartTimeT());
  EXPECT_EQ(guideTimeText(movedStart + 60), moved->getStartTime());
  // Search reads the new title, not what it lowered before.
  EXPECT_EQ((std::vector<Program *>{moved}), plugin->search({"show 30 MOVED"}));
  // The guide on disk holds the schedule and the change while the session
  // runs: a crash now would not lose them.
  EXPECT_TRUE(storedGuideHolds("Alpha show 30 moved"));
  zemta_feed_close(&feeds[0]);

  const std::vector<Program *> found = plugin->search({"NEWS"});
  std::vector<std::string> titles;
  for (Program *program : found)
    if (program->getService() != nullptr && program->getService()->getName() == "Alpha")
      titles.push_back(program->getTitle());
  EXPECT_EQ((std::vector<std::string>{"Evening news", "Alpha show 1"}), titles);
  for (size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i - 1]->getStartTimeT(), found[i]->getStartTimeT());
  EXPECT_TRUE(plugin->getProgramsWithTitles({"No such title"}).empty());
  // Titles are looked for among the programmes on air and to come.
  EXPECT_TRUE(plugin->getProgramsWithTitles({"Alpha show 1"}).empty());
  const std::vector<Program *> titled = plugin->getProgramsWithTitles({"Alpha show 31", "No such title"});
  ASSERT_EQ(1u, titled.size());
  EXPECT_EQ("Alpha show 31", titled[0]->getTitle());
  EXPECT_EQ(titled[0], plugin->getProgram(static_cast<int>(titled[0]->getId())));

  reader.reset();

  // A receiver unplugged and plugged again brings the plug-in back to
  // active on the same provider, without a scan.
  void *tuner = ::dlopen(TUNEWELL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, tuner);
  auto control = reinterpret_cast<int (*)(const char *)>(::dlsym(tuner, "tunewell_vtuner_control"));
  ASSERT_NE(nullptr, control);
  const size_t before = events.snapshot().size();
  ASSERT_EQ(0, control("unplug 0"));
  ASSERT_TRUE(events.waitFor("state 2", 30s)) << ::testing::PrintToString(events.snapshot());
  // Without a receiver the guide answers nothing.
  EXPECT_TRUE(plugin->search({"NEWS"}).empty());
  EXPECT_TRUE(plugin->getProgramsWithTitles({"Alpha show 1"}).empty());
  ASSERT_EQ(0, control("replug 0"));
  for (int i = 0; i < 30; ++i) {
    const std::vector<std::string> now = events.snapshot();
    if (std::count(now.begin() + static_cast<long>(before), now.end(), "state 3") > 0) break;
    events.waitFor("never", 1s);
  }
  const std::vector<std::string> all = events.snapshot();
  const std::vector<std::string> after(all.begin() + static_cast<long>(before), all.end());
  EXPECT_EQ(1, std::count(after.begin(), after.end(), "state 3")) << ::testing::PrintToString(after);
  EXPECT_EQ(0, std::count(after.begin(), after.end(), "state 4"));
  EXPECT_EQ(5u, plugin->getServices().size());
  ::dlclose(tuner);
}

TEST_F(PluginScanTest, ACancelledScanFinishesOnceAndTheNextScanSucceeds) {
  start();
  // The tuner plug-in keeps its selection in this process: the receiver
  // may be there already, and the request then scans at once.
  plugin->discover("Testland", true);
  GuideReader reader(plugin);
  selectReceiver();
  ASSERT_TRUE(events.waitFor("state 4", 90s)) << ::testing::PrintToString(events.snapshot());
  for (int i = 0; i < 90 && events.count("progress ") == 0 && events.count("finished ") == 0; ++i)
    events.waitFor("never", 1s);
  ASSERT_EQ(0, events.count("finished ")) << "the scan ended before it could be cancelled";
  EXPECT_TRUE(plugin->discover_cancel());
  for (int i = 0; i < 90 && plugin->getState() == Plugin::PLUGIN_DISCOVERING; ++i) events.waitFor("never", 1s);
  EXPECT_NE(Plugin::PLUGIN_DISCOVERING, plugin->getState());
  EXPECT_EQ(1, events.count("finished ")) << ::testing::PrintToString(events.snapshot());

  const size_t before = events.snapshot().size();
  ASSERT_TRUE(plugin->discover("Testland", true));
  for (int i = 0; i < 90 && events.count("finished ") < 2; ++i) events.waitFor("never", 1s);
  const std::vector<std::string> all = events.snapshot();
  const std::vector<std::string> after(all.begin() + static_cast<long>(before), all.end());
  EXPECT_EQ(1, std::count(after.begin(), after.end(), "finished ok 100")) << ::testing::PrintToString(after);
  for (int i = 0; i < 30 && plugin->getState() != Plugin::PLUGIN_ACTIVE; ++i) events.waitFor("never", 1s);
  EXPECT_EQ(Plugin::PLUGIN_ACTIVE, plugin->getState());
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Gamma", "Delta", "Beta", "Radio A"}), serviceNames());
}

TEST_F(PluginScanTest, ARestartOnTheSameFolderIsActiveWithoutAScanAndKeepsTheSavedOrder) {
  start();
  // The receiver may be there already (see above).
  plugin->discover("Testland", true);
  selectReceiver();
  ASSERT_TRUE(events.waitFor("state 3", 90s)) << ::testing::PrintToString(events.snapshot());
  std::string deltaLine;
  for (Service *service : plugin->getServices())
    if (service->getName() == "Delta")
      deltaLine = std::to_string(service->getId()) + "." + std::to_string(service->getOriginalNetwork());
  ASSERT_FALSE(deltaLine.empty());
  plugin->removeListener(&events);
  closePlugin();
  Vimbal::freeInstance();

  std::ofstream(data + "/service_order.dat") << "12\n12.5.7\nx.y\n" << deltaLine << "\n";
  Recorder restarted;
  startPlugin();
  plugin->addListener(&restarted);
  if (plugin->getState() != Plugin::PLUGIN_ACTIVE) selectReceiver();
  for (int i = 0; i < 60 && plugin->getState() != Plugin::PLUGIN_ACTIVE; ++i) restarted.waitFor("never", 1s);
  ASSERT_EQ(Plugin::PLUGIN_ACTIVE, plugin->getState()) << ::testing::PrintToString(restarted.snapshot());
  EXPECT_EQ(0, restarted.count("state 4"));
  EXPECT_EQ(0, restarted.count("finished "));
  EXPECT_EQ((std::vector<std::string>{"Delta", "Alpha", "Gamma", "Beta", "Radio A"}), serviceNames());

  // The order the user sets is read back on the next rebuild.
  std::vector<Service *> reversed = plugin->getServices();
  std::reverse(reversed.begin(), reversed.end());
  plugin->setServiceOrder(reversed);
  EXPECT_EQ(reversed, plugin->readServiceOrder(plugin->getServices()));
  plugin->removeListener(&restarted);
}

TEST_F(PluginScanTest, AScanThatEndsAtOnceStillFinishesAndLeavesState4) {
  // Frequencies without a multiplex fail to tune at once: the scan can end
  // before discover has returned.
  std::ofstream(data + "/vtuner/vtuner.ini") << "[device]\nname = Test Tuner\nrate = pcr\nspeed = 1\n"
                                             << "lock_delay = 0\nmissing = tune_error\n";
  std::ofstream(library + "/locations/nowhere.xml")
      << "<locations><location><name>Nowhere</name><icon>nw</icon><type>DVB-T</type><frequencies>"
      << "<single frequency=\"506000\"/></frequencies></location></locations>";
  start();
  selectReceiver();
  for (int i = 0; i < 30 && plugin->getState() != Plugin::PLUGIN_ACTIVE_NO_DB; ++i) events.waitFor("never", 1s);
  ASSERT_EQ(Plugin::PLUGIN_ACTIVE_NO_DB, plugin->getState()) << ::testing::PrintToString(events.snapshot());
  for (int round = 1; round <= 5; ++round) {
    ASSERT_TRUE(plugin->discover("Nowhere", true)) << round;
    for (int i = 0; i < 30 && events.count("finished ") < round; ++i) events.waitFor("never", 1s);
    ASSERT_EQ(round, events.count("finished ")) << ::testing::PrintToString(events.snapshot());
    for (int i = 0; i < 30 && plugin->getState() == Plugin::PLUGIN_DISCOVERING; ++i) events.waitFor("never", 1s);
    ASSERT_NE(Plugin::PLUGIN_DISCOVERING, plugin->getState()) << round;
  }
}

// Hands a receiver's arrival to the middleware's thread the moment a
// discovery has begun, as a second tuner coming on then would.
class ArrivalWhenAScanBegins : public PluginListener {
 public:
  void pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState to) override {
    if (to != Plugin::PLUGIN_DISCOVERING || sent.exchange(true)) return;
    zemta_receiver_on_event arrival{};
    arrival.id = ZEMTA_EVENT_RECEIVER_ON;
    std::strcpy(arrival.name, "Test Tuner");
    // What the middleware reports for the virtual tuner.
    arrival.protocol = 3;
    arrival.delivery_system = 1;
    pemu_manager_dispatch_client_event(&arrival, sizeof arrival);
  }
  std::atomic<bool> sent{false};
};

TEST_F(PluginScanTest, AReceiverArrivingAsAScanBeginsLeavesTheProviderToTheScan) {
  start();
  // The receiver may be there already (see above).
  plugin->discover("Testland", true);
  selectReceiver();
  ASSERT_TRUE(events.waitFor("state 3", 90s)) << ::testing::PrintToString(events.snapshot());
  const size_t before = events.snapshot().size();
  ArrivalWhenAScanBegins arrival;
  plugin->addListener(&arrival);
  ASSERT_TRUE(plugin->discover("Testland", true));
  for (int i = 0; i < 90 && events.count("finished ") < 2; ++i) events.waitFor("never", 1s);
  for (int i = 0; i < 30 && plugin->getState() != Plugin::PLUGIN_ACTIVE; ++i) events.waitFor("never", 1s);
  plugin->removeListener(&arrival);
  ASSERT_TRUE(arrival.sent);
  // The arrival neither brought a provider up in the middle of the scan
  // nor started a scan of its own: the one scan ends and then the state.
  EXPECT_EQ((std::vector<std::string>{"state 4", "finished ok 100", "state 3"}), stateLinesSince(before))
      << ::testing::PrintToString(events.snapshot());
  EXPECT_EQ(Plugin::PLUGIN_ACTIVE, plugin->getState());
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Gamma", "Delta", "Beta", "Radio A"}), serviceNames());
}

// The hide options act on the running list, both ways, and a service that
// leaves the air leaves the list once the middleware has confirmed it.
TEST_F(PluginScanTest, HideOptionsActAtOnceBothWaysAndServicesOffTheAirLeave) {
  tsgen::Service locked = makeService(0x105, "Locked", 6);
  locked.ca = tsgen::CaSystem{0x0B00, 0x0210};
  a.push_back(locked);
  rewriteMuxA(1);
  start();
  // The receiver may be there already (see above).
  plugin->discover("Testland", true);
  selectReceiver();
  ASSERT_TRUE(events.waitFor("state 3", 90s)) << ::testing::PrintToString(events.snapshot());
  const std::vector<std::string> shown = {"Alpha", "Gamma", "Delta", "Beta", "Radio A"};
  ASSERT_EQ(shown, serviceNames());
  Service *radio = plugin->getServices().back();
  // A hidden service's programmes leave the guide's answers with it and
  // come back with it; the whole guide comes in ascending id order.
  auto ofRadio = [radio](const std::vector<Program *> &programs) {
    return std::count_if(programs.begin(), programs.end(),
                         [radio](Program *program) { return program->getService() == radio; });
  };
  for (int i = 0; i < 60 && ofRadio(plugin->getPrograms()) == 0; ++i) events.waitFor("never", 1s);
  ASSERT_GT(ofRadio(plugin->getPrograms()), 0) << ::testing::PrintToString(events.snapshot());
  const std::vector<Program *> whole = plugin->getPrograms();
  EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end(),
                             [](Program *x, Program *y) { return x->getId() < y->getId(); }));
  EXPECT_GT(ofRadio(plugin->search({"radio a"})), 0);

  setOption("settings.option.id.hide.radio", true);
  EXPECT_TRUE(waitForNames({"Alpha", "Gamma", "Delta", "Beta"})) << ::testing::PrintToString(serviceNames());
  EXPECT_EQ(0, ofRadio(plugin->getPrograms()));
  EXPECT_EQ(0, ofRadio(plugin->search({"radio a"})));
  EXPECT_FALSE(plugin->getPrograms().empty()) << "the other services' programmes stay";
  setOption("settings.option.id.hide.radio", false);
  EXPECT_TRUE(waitForNames(shown)) << ::testing::PrintToString(serviceNames());
  EXPECT_EQ(radio, plugin->getServices().back()) << "the same object comes back";
  EXPECT_GT(ofRadio(plugin->getPrograms()), 0);

  setOption("settings.option.id.hide.protected", false);
  EXPECT_TRUE(waitForNames({"Alpha", "Gamma", "Delta", "Beta", "Locked", "Radio A"}))
      << ::testing::PrintToString(serviceNames());
  setOption("settings.option.id.hide.protected", true);
  EXPECT_TRUE(waitForNames(shown)) << ::testing::PrintToString(serviceNames());

  // Gamma goes off the air in a new version of mux A's tables, which a
  // feed open there reads.
  const std::vector<zemta_esg_object> feeds = static_cast<ServiceImpl *>(plugin->getServices().front())->getFeeds();
  ASSERT_FALSE(feeds.empty());
  // The feed opened here holds the tuner, as a player's would.
  plugin->holdTunerFor(this);
  ASSERT_EQ(0, zemta_feed_open(&feeds[0], 1));
  a.erase(std::remove_if(a.begin(), a.end(), [](const tsgen::Service &each) { return each.name == "Gamma"; }),
          a.end());
  rewriteMuxA(2);
  ASSERT_EQ(0, vtunerControl("reload"));
  EXPECT_TRUE(waitForNames({"Alpha", "Delta", "Beta", "Radio A"})) << ::testing::PrintToString(serviceNames());
  zemta_feed_close(&feeds[0]);
}

// An event renamed or described anew under a new version of the tables, at
// the same times, reaches the running guide and its listeners.
TEST_F(PluginScanTest, AnEventRenamedAtTheSameTimesIsReadAgainAndReported) {
  start();
  // The receiver may be there already (see above).
  plugin->discover("Testland", true);
  selectReceiver();
  ASSERT_TRUE(events.waitFor("state 3", 90s)) << ::testing::PrintToString(events.snapshot());
  ServiceImpl *alpha = nullptr;
  for (Service *service : plugin->getServices())
    if (service->getName() == "Alpha") alpha = static_cast<ServiceImpl *>(service);
  ASSERT_NE(nullptr, alpha);
  const std::vector<zemta_esg_object> feeds = alpha->getFeeds();
  ASSERT_FALSE(feeds.empty());
  // The feed opened here holds the tuner, as a player's would.
  plugin->holdTunerFor(this);
  ASSERT_EQ(0, zemta_feed_open(&feeds[0], 1));
  auto programmeTitled = [&](const std::string &title) -> Program * {
    for (Program *program : alpha->getPrograms(true))
      if (program->getTitle() == title) return program;
    return nullptr;
  };
  for (int i = 0; i < 90 && programmeTitled("Alpha show 32") == nullptr; ++i) events.waitFor("never", 1s);
  Program *renamed = programmeTitled("Alpha show 31");
  Program *described = programmeTitled("Alpha show 32");
  ASSERT_NE(nullptr, renamed);
  ASSERT_NE(nullptr, described);
  const int64_t start = renamed->getStartTimeT();
  const int64_t end = renamed->getEndTimeT();

  // Radio A is hidden while its guide changes: shown again, it reads it.
  ServiceImpl *radio = nullptr;
  for (Service *service : plugin->getServices())
    if (service->getName() == "Radio A") radio = static_cast<ServiceImpl *>(service);
  ASSERT_NE(nullptr, radio);
  for (int i = 0; i < 90 && radio->getPrograms(true).size() < 32; ++i) events.waitFor("never", 1s);
  setOption("settings.option.id.hide.radio", true);
  ASSERT_TRUE(waitForNames({"Alpha", "Gamma", "Delta", "Beta"})) << ::testing::PrintToString(serviceNames());

  a[0].events[31].name = "Alpha show 31 renamed";
  a[0].events[32].text = "Described anew";
  a[3].events[31].name = "Radio A show 31 renamed";
  // A language change drops the texts read so far just before the guide
  // changes: the change is still reported.
  plugin->flush();
  rewriteMuxA(2);
  ASSERT_EQ(0, vtunerControl("reload"));
  // A hang guard: a ThreadSanitizer build's update passes are slow.
  for (int i = 0; i < 240 && (renamed->getTitle() != "Alpha show 31 renamed" ||
                              described->getDescription() != "Described anew" ||
                              !events.reportedProgramme("Alpha show 32 / Described anew"));
       ++i)
    events.waitFor("never", 1s);
  EXPECT_EQ("Alpha show 31 renamed", renamed->getTitle());
  EXPECT_EQ("Described anew", described->getDescription());
  EXPECT_EQ(start, renamed->getStartTimeT());
  EXPECT_EQ(end, renamed->getEndTimeT());
  EXPECT_EQ(renamed, programmeTitled("Alpha show 31 renamed"));
  EXPECT_EQ((std::vector<Program *>{renamed}), plugin->search({"31 RENAMED"}));
  EXPECT_TRUE(events.reportedProgramme("Alpha show 31 renamed / Programme"));
  EXPECT_TRUE(events.reportedProgramme("Alpha show 32 / Described anew"));

  setOption("settings.option.id.hide.radio", false);
  auto radioTitled = [&](const std::string &title) {
    for (Program *program : radio->getPrograms(true))
      if (program->getTitle() == title) return true;
    return false;
  };
  for (int i = 0; i < 120 && !radioTitled("Radio A show 31 renamed"); ++i) events.waitFor("never", 1s);
  EXPECT_TRUE(radioTitled("Radio A show 31 renamed"));
  zemta_feed_close(&feeds[0]);
}

// A receiver arrives while a scan is being started on another thread. The
// start deactivates the providers through the middleware's thread, which
// delivers the arrival: that thread must not wait for the start, or both
// stall until the deactivation gives up (the plug-in then not ready).
TEST_F(PluginScanTest, AReceiverArrivingWhileAScanStartsLeavesTheStartToGoOn) {
  const std::string otherland = library + "/locations/otherland.xml";
  const std::string text = "<locations><location><name>Otherland</name><icon>ol</icon><type>DVB-T</type>"
                           "<frequencies><single frequency=\"" + std::to_string(kMuxA) + "\"/><single frequency=\"" +
                           std::to_string(kMuxB) + "\"/></frequencies></location></locations>";
  std::ofstream(otherland) << text;
  start();
  // The receiver may be there already (see above).
  plugin->discover("Testland", true);
  selectReceiver();
  ASSERT_TRUE(events.waitFor("state 3", 90s)) << ::testing::PrintToString(events.snapshot());
  const size_t before = events.snapshot().size();

  // Otherland's frequencies are read as its scan starts, the discovery work
  // held: a pipe in the file's place holds the start there until the
  // arrival is on its way.
  ASSERT_EQ(0, ::unlink(otherland.c_str()));
  ASSERT_EQ(0, ::mkfifo(otherland.c_str(), 0600));
  std::atomic<bool> started{false};
  std::thread gui([&] { started = plugin->discover("Otherland", true); });
  {
    std::ofstream pipe(otherland);  // open once the start reads the file
    zemta_receiver_on_event arrival{};
    arrival.id = ZEMTA_EVENT_RECEIVER_ON;
    std::strcpy(arrival.name, "Test Tuner");
    arrival.protocol = 3;
    arrival.delivery_system = 1;
    ASSERT_EQ(0, pemu_manager_dispatch_client_event(&arrival, sizeof arrival));
    pipe << text;
  }
  gui.join();
  EXPECT_TRUE(started);
  for (int i = 0; i < 90 && events.count("finished ") < 2; ++i) events.waitFor("never", 1s);
  for (int i = 0; i < 30 && plugin->getState() != Plugin::PLUGIN_ACTIVE; ++i) events.waitFor("never", 1s);
  EXPECT_EQ((std::vector<std::string>{"state 4", "finished ok 100", "state 3"}), stateLinesSince(before))
      << ::testing::PrintToString(events.snapshot());
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Gamma", "Delta", "Beta", "Radio A"}), serviceNames());
}

// With nothing playing, the guide rotation visits every scanned multiplex:
// each service gets its schedule, not only its present and following events.
TEST_F(PluginScanTest, AfterAScanEveryMultiplexGetsItsScheduleWithNothingPlaying) {
  std::vector<tsgen::Service> b = {makeService(0x201, "Delta", 4), makeService(0x202, "Beta", 5)};
  for (tsgen::Service &service : b) addGuide(&service, base);
  writeMux(data + "/vtuner/" + std::to_string(kMuxB) + ".ts", kMuxB, 2, b, base);
  start();
  plugin->setEsgFeedSeconds(5);
  // The receiver may be there already (see above).
  plugin->discover("Testland", true);
  selectReceiver();
  ASSERT_TRUE(events.waitFor("state 3", 90s)) << ::testing::PrintToString(events.snapshot());
  const std::vector<std::string> names = {"Alpha", "Gamma", "Delta", "Beta", "Radio A"};
  ASSERT_EQ(names, serviceNames());
  // Past the scan's two events: most of the forty programmes still to come.
  auto scheduled = [&] {
    std::vector<std::string> short_of;
    for (Service *service : plugin->getServices())
      if (service->getPrograms(true).size() < 20) short_of.push_back(service->getName());
    return short_of;
  };
  for (int i = 0; i < 90 && !scheduled().empty(); ++i) events.waitFor("never", 1s);
  EXPECT_EQ(std::vector<std::string>{}, scheduled());
  for (const std::string &name : names) EXPECT_GE(events.count("update " + name), 1) << name;
  EXPECT_EQ(2u, plugin->esgMultiplexCount());
}

}  // namespace
