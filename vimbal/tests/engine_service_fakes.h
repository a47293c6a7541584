// Broadcast, streaming and social-media plug-ins built by the test program
// and handed to the engine's loader through the forwarding library.
#ifndef VIMBAL_TESTS_ENGINE_SERVICE_FAKES_H
#define VIMBAL_TESTS_ENGINE_SERVICE_FAKES_H

#include "engine_fixtures.h"

#include "vimbal/broadcast_plugin.h"
#include "vimbal/playlist.h"
#include "vimbal/program.h"
#include "vimbal/recommender.h"
#include "vimbal/service.h"
#include "vimbal/social_media_plugin.h"
#include "vimbal/streaming_plugin.h"
#include "vimbal/vimbal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The plug-ins the next engine start loads, in the order the loader asks.
inline std::deque<Plugin *> &queuedPlugins() {
  // As a static of an inline function, this is one queue for the whole program, whichever source
  // file calls: startWith fills it and vimbal_test_next_plugin drains it.
  static std::deque<Plugin *> queue;
  return queue;
}

// Included by one source file of each test program, which exports it.
extern "C" __attribute__((visibility("default"), used)) Plugin *vimbal_test_next_plugin() {
  // Null tells the caller that no plug-in is left. Otherwise the front one is removed as it is
  // handed out, so a queued plug-in is given once per start.
  if (queuedPlugins().empty()) return nullptr;
  Plugin *next = queuedPlugins().front();
  queuedPlugins().pop_front();
  return next;
}

// Installs one forwarding library per plug-in, queues the plug-ins and
// starts the engine.
// Copies of an earlier start are unlinked, never overwritten: the loader
// may still have them mapped.
inline Vimbal *startWith(const EngineFolders &folders, const std::vector<Plugin *> &plugins) {
  // Counts over the whole run, not per start, so that no library name is used twice: a start with
  // two plug-ins installs forward0.so and forward1.so, and the next start begins at forward2.so.
  static int installed = 0;
  // Tries all earlier numbers in this folder. Names that were installed in another test's folder
  // are not found here, and that failure is ignored.
  for (int i = 0; i < installed; ++i) ::unlink((folders.library + "/forward" + std::to_string(i) + ".so").c_str());
  // Replaces the queue, so plug-ins an earlier start left unasked for do not reach this engine.
  queuedPlugins().assign(plugins.begin(), plugins.end());
  // The copies differ only in name. Which plug-in a copy delivers depends on the order of asking,
  // not on its number.
  for (size_t i = 0; i < plugins.size(); ++i) folders.install(ENGINE_PLUGIN_FORWARD, "forward" + std::to_string(installed++) + ".so");
  // Comes last, because the engine asks for its plug-ins while it starts and needs both the queue
  // and the libraries by then.
  return Vimbal::getInstance(folders.library.c_str(), folders.data.c_str(), "eng");
}

// The reminder column of avcontent, by plug-in id, in row order.
inline std::vector<std::pair<std::string, unsigned int>> reminderRows(const std::string &path) {
  std::vector<std::pair<std::string, unsigned int>> rows;
  pemu_db *db = nullptr;
  // An unopened database also gives an empty list, so a caller that expects rows sees the failure
  // as a mismatch.
  if (pemu_db_open(path.c_str(), &db, 1, 0) != 0) return rows;
  pemu_db_result *result = nullptr;
  if (pemu_db_execute(db, "SELECT * FROM avcontent;", &result) == 0) {
    while (pemu_db_result_next_row(result) == 0) {
      const char *plugin = "";
      // 99 is neither of the values the tests expect, 0 and 1, so a column that could not be read
      // shows up in the comparison.
      uint32_t reminder = 99;
      pemu_db_result_get_str(result, "plugin_id", &plugin);
      pemu_db_result_get_uint(result, "reminder", &reminder);
      // The pair holds its own copy of the id, which therefore outlasts the result freed below.
      rows.emplace_back(plugin, reminder);
    }
  }
  pemu_db_result_free(result);
  pemu_db_close(db);
  return rows;
}

class FakeService : public Service {
 public:
  FakeService(unsigned int id, Plugin *plugin, StreamType type, const std::string &name) : Service(id, plugin) {
    streamType = type;
    setName(name);
    setTitle(name);
  }
  int getServiceId() override { return static_cast<int>(getId()); }
  std::string getTunerMode() override { return "fake"; }
};

class FakePlaylist : public Playlist {
 public:
  FakePlaylist(unsigned int id, Plugin *plugin) : Playlist(id, plugin, 0) { streamType = STREAM_TYPE_TV; }
};

class FakeProgram : public Program {
 public:
  FakeProgram(unsigned int id, Plugin *plugin, const std::string &title, int64_t start, Service *owner = nullptr)
      : Program(id, plugin) {
    setTitle(title);
    setStartTimeT(start);
    // The owner may be null, for a programme that belongs to no service.
    setService(owner);
  }
  // The base keeps no count; a guide item of a plug-in does.
  void setRecommendationsCount(int count) override { recommendations = count; }
  int getRecommendationsCount() override { return recommendations; }

 private:
  // Atomic, so that a count set on one thread can be read on another without a lock.
  std::atomic<int> recommendations{0};
};

// Owned by the test, which sets its state and lists; close leaves it alone.
class FakeBroadcast : public BroadcastPlugin {
 public:
  // Active from the start. A test that wants another state sets it before the engine start,
  // through the setState made public below.
  explicit FakeBroadcast(std::string pluginId = "BC_FAKE") : pluginId(pluginId) { setState(PLUGIN_ACTIVE); }
  ~FakeBroadcast() override {
    // Programmes go before services, since a programme may point to the service that owns it.
    for (Program *program : programs) delete program;
    for (Service *service : services) delete service;
  }
  using Plugin::setState;
  // Keeping the lists lets a test load the same object into a second engine and find its
  // programmes still there.
  void close() override {}
  PluginType getType() override { return PLUGIN_TYPE_BROADCAST; }
  std::string getName() override { return pluginId; }
  std::string getId() override { return pluginId; }
  bool init(const char *, const char *) override { return true; }
  // Null unless the test sets madePlayer. The destructor does not delete that player, so it stays
  // the test's to free.
  Player *createPlayer(AvContent *, void *, PlayerListener *) override { return madePlayer; }
  Player *createTeletextPlayer(AvContent *, void *, PlayerListener *) override { return nullptr; }
  Player *createSecondaryPlayer(AvContent *, void *, PlayerListener *) override { return nullptr; }
  bool destroySecondaryPlayer(Player *) override {
    // Only counts the call; the player itself is not deleted here.
    ++secondaryDestroyed;
    return true;
  }
  void update() override {}
  void flush() override {}
  bool discoverFrequencies(zemta_frequency_list *, int, DeliverySystem, bool) override { return false; }
  bool discoverLocation(std::string, int, int, int) override { return false; }
  bool discover_cancel() override { return false; }
  bool discover(std::string, bool) override { return false; }
  std::vector<Service *> getServices() override { return services; }
  std::vector<Program *> getPrograms() override {
    // The copy is made under the lock, so the caller walks its own vector while the test adds or
    // deletes programmes. The programmes it points to still belong to this plug-in.
    std::lock_guard<std::mutex> hold(listLock);
    return programs;
  }
  Program *getProgram(int id) override {
    std::lock_guard<std::mutex> hold(listLock);
    // The first match wins if an id stands twice, and null means that none has it.
    for (Program *program : programs)
      if (static_cast<int>(program->getId()) == id) return program;
    return nullptr;
  }
  using BroadcastPlugin::search;
  std::vector<Program *> search(std::vector<std::string>) override { return {}; }
  int getTimeshiftLength() override { return 0; }
  void updatePlayableServices(std::vector<Service *>) override {}
  std::map<std::string, std::string> getLocationIcons() override { return {}; }
  std::vector<Program *> getProgramsWithTitles(std::vector<std::string> titles) override {
    // Keeps the titles of the latest call, so that a test can see exactly what the engine asked
    // for; it finds no programme itself.
    askedTitles = titles;
    return {};
  }

  // A channel of -2 leaves the property out altogether, while -1 is stored as the text "-1"; the
  // sort test needs both cases.
  Service *addService(AvContent::StreamType type, const std::string &name, int channel = -2) {
    // The id is the place in the list: 0 for the first service, 1 for the next. It stays unique
    // because nothing here removes a service.
    Service *service = new FakeService(static_cast<unsigned int>(services.size()), this, type, name);
    if (channel != -2) service->propertyAdd("channelnumber", std::to_string(channel));
    services.push_back(service);
    return service;
  }
  // The caller picks the id and nothing checks it for duplicates, so a test can give an old id to
  // a new programme.
  Program *addProgram(unsigned int id, const std::string &title, int64_t start, Service *owner = nullptr) {
    Program *program = new FakeProgram(id, this, title, start, owner);
    std::lock_guard<std::mutex> hold(listLock);
    programs.push_back(program);
    return program;
  }
  // Takes the programme out of the lists and deletes it.
  void deleteProgram(Program *program) {
    {
      // The lock covers the removal only. The destructor runs after the block, because a call from
      // it back into getPrograms would wait forever on a mutex its own thread holds.
      std::lock_guard<std::mutex> hold(listLock);
      programs.erase(std::remove(programs.begin(), programs.end(), program), programs.end());
    }
    delete program;
  }

  std::string pluginId;
  // Guards the programme list, which engine threads may read while the test changes it. The
  // service list has no lock, so services are added before other threads ask for them.
  std::mutex listLock;
  std::vector<std::string> askedTitles;
  Player *madePlayer = nullptr;
  int secondaryDestroyed = 0;
};

class FakeStreaming : public StreamingPlugin {
 public:
  FakeStreaming() { setState(PLUGIN_ACTIVE); }
  void close() override {}
  std::string getName() override { return "streaming"; }
  std::string getId() override { return "ST_FAKE"; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  std::vector<Playlist *> getPlaylists() override { return lists; }
  // The prefix shows that the answer came from this plug-in: "x" becomes "friendly:x".
  std::string createFriendlyUri(std::string uri) override { return "friendly:" + uri; }
  using StreamingPlugin::createClip;
  // Notes the address and answers as resolvable says, but puts no clip into the playlist.
  bool createClip(std::string url, Playlist *) override {
    std::lock_guard<std::mutex> hold(lock);
    madeClips.push_back(url);
    return resolvable;
  }
  std::vector<std::string> clipsAsked() {
    std::lock_guard<std::mutex> hold(lock);
    return madeClips;
  }
  // Not owned: the playlists belong to the test, and nothing here deletes them.
  std::vector<Playlist *> lists;
  std::mutex lock;
  std::vector<std::string> madeClips;
  bool resolvable = true;
};

// Counts 2 for every item whose title begins with "A".
class FakeSocial : public SocialMediaPlugin {
 public:
  FakeSocial() { setState(PLUGIN_ACTIVE); }
  void close() override {}
  std::string getName() override { return "social"; }
  std::string getId() override { return "SM_FAKE"; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  bool sendRecommendation(AvContent *, std::string) override { return true; }
  bool sendComment(Message *) override { return true; }
  bool sendStatus(Message *) override { return true; }
  bool isAvailable() override { return true; }
  bool startLogin(std::string) override { return true; }
  bool finalizeLogin(std::string) override { return true; }
  bool logout() override { return true; }
  std::vector<Recommender *> getRecommendations(AvContent::AvType, int, std::string) override { return {}; }
  int countRecommendations(AvContent *item, int, std::string) override {
    // Counts each question, whether or not the title matches.
    ++counted;
    // Searching backwards from position 0 can match only at the start: "Alpha" gives 2, while
    // "alpha", "Banana" and an empty title give 0.
    return item->getTitle().rfind("A", 0) == 0 ? 2 : 0;
  }
  std::vector<Recommender *> getRecommenders(AvContent *, int, std::string) override { return {}; }
  void fetchRecommendations() override {}
  void fetchMessages() override {}
  void timerExpired(CeTimer *, void *) override {}
  std::atomic<int> counted{0};
};

#endif
