// A streaming plug-in with its own service, programme and playlist
// classes, loaded by the tests with dlopen.
#include "vimbal/clip.h"
#include "vimbal/playlist.h"
#include "vimbal/program.h"
#include "vimbal/search.h"
#include "vimbal/service.h"
#include "vimbal/streaming_plugin.h"

#include <string>
#include <vector>

namespace {

class GuideProgram : public Program {
 public:
  GuideProgram(unsigned int id, Plugin *plugin, int64_t start) : Program(id, plugin) { setStartTimeT(start); }
};

// Owns the programmes given to addProgram and deletes them with itself, so the pointers in the
// vector that getPrograms returns last no longer than the service.
class GuideService : public Service {
 public:
  GuideService(unsigned int id, Plugin *plugin) : Service(id, plugin) {}
  ~GuideService() override {
    for (Program *program : programs) delete program;
  }
  using Service::getPrograms;
  // The flag is ignored and programmes keep the order in which they were added. The using line
  // above keeps the base's other overloads visible, which this override would hide.
  std::vector<Program *> getPrograms(bool) override { return programs; }
  int getServiceId() override { return static_cast<int>(getId()); }
  std::string getTunerMode() override { return "test"; }
  void addProgram(Program *program) { programs.push_back(program); }

 private:
  std::vector<Program *> programs;
};

// Answers searches at once, from inside search().
class SearchingPlugin : public StreamingPlugin {
 public:
  SearchingPlugin() {
    id = "test_catalogue";
    name = "Test catalogue";
  }
  void close() override {}
  PluginType getType() override { return PLUGIN_TYPE_STREAMING; }
  std::string getName() override { return Plugin::getName(); }
  std::string getId() override { return id; }
  bool init(const char *, const char *) override { return true; }
  bool init() override {
    Plugin::load();
    return true;
  }
  void update() override {}
  void flush() override {}
  std::vector<Playlist *> getPlaylists() override { return playlists; }
  std::string createFriendlyUri(std::string) override { return ""; }

  using StreamingPlugin::search;
  // Until createPlaylist has been called results is null and the search ends with nothing added.
  // The result goes in before notifySearch, so it is there when the end is announced.
  void search(Search *query) override {
    ++searches;
    if (results != nullptr) query->addResult(results);
    query->notifySearch(true);
  }

  using StreamingPlugin::createPlaylist;
  // The newest playlist replaces the one before it as the answer to later searches.
  Playlist *createPlaylist(std::string url) override {
    Playlist *playlist = new Playlist(nextItemId(), this, 0);
    playlist->propertyAdd("url", url);
    results = playlist;
    return playlist;
  }

  int searches = 0;
  Playlist *results = nullptr;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) Plugin *ce_init() { return new SearchingPlugin(); }

// A service of the plug-in with count programmes starting at first,
// first + step, ...
__attribute__((visibility("default"))) Service *test_catalogue_make_service(Plugin *plugin, unsigned int id,
                                                                           int count, int64_t first,
                                                                           int64_t step) {
  GuideService *service = new GuideService(id, plugin);
  // Programme ids derive from the service id: id 3, count 2, first 100 and step 50 give ids 3000
  // and 3001, starting at 100 and 150. Above 1000 programmes the ids run into those of service id
  // + 1.
  for (int i = 0; i < count; ++i) service->addProgram(new GuideProgram(id * 1000 + i, plugin, first + i * step));
  return service;
}

__attribute__((visibility("default"))) int test_catalogue_searches(Plugin *plugin) {
  // The cast gives null for a null pointer or another plug-in class, so -1 stays distinct from 0,
  // a plug-in not yet searched.
  SearchingPlugin *searching = dynamic_cast<SearchingPlugin *>(plugin);
  return searching == nullptr ? -1 : searching->searches;
}

}  // extern "C"
