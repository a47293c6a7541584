// A plug-in and items made in a separately built shared object are used
// through the library's classes.
#include "vimbal/playlist.h"
#include "vimbal/program.h"
#include "vimbal/search.h"
#include "vimbal/service.h"
#include "vimbal/streaming_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The function types must match what the shared object exports. The pointers from dlsym carry no
// type, so neither the compiler nor the loader notices a difference.
typedef Plugin *(*InitFunction)();
typedef Service *(*MakeServiceFunction)(Plugin *, unsigned int, int, int64_t, int64_t);
typedef int (*SearchesFunction)(Plugin *);

class PluginBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the functions the library needs at load time, so a missing one fails here
    // and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the lookups of
    // libraries loaded later.
    library = dlopen(TEST_CATALOGUE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    InitFunction init = reinterpret_cast<InitFunction>(dlsym(library, "ce_init"));
    makeService = reinterpret_cast<MakeServiceFunction>(dlsym(library, "test_catalogue_make_service"));
    searches = reinterpret_cast<SearchesFunction>(dlsym(library, "test_catalogue_searches"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(makeService, nullptr);
    ASSERT_NE(searches, nullptr);
    // The caller owns the plug-in; TearDown deletes it.
    plugin = init();
    ASSERT_NE(plugin, nullptr);
  }
  // The library stays loaded, as the engine keeps plug-in libraries.
  void TearDown() override { delete plugin; }

  void *library = nullptr;
  Plugin *plugin = nullptr;
  MakeServiceFunction makeService = nullptr;
  SearchesFunction searches = nullptr;
};

TEST_F(PluginBoundary, ThePluginIsAStreamingPluginAndItsServiceAService) {
  // This cast works only if both sides of the library boundary agree on the type information of
  // StreamingPlugin.
  StreamingPlugin *streaming = dynamic_cast<StreamingPlugin *>(plugin);
  ASSERT_NE(streaming, nullptr);
  EXPECT_EQ(plugin->getId(), "test_catalogue");
  EXPECT_EQ(plugin->getTitle(), "Some plugin");
  EXPECT_TRUE(plugin->init());
  EXPECT_EQ(plugin->getState(), Plugin::PLUGIN_ACTIVE);

  // Destroyed at the end of the test body, before TearDown deletes the plug-in it was made with.
  std::unique_ptr<Content> item(makeService(plugin, 3, 3, 100, 100));
  Service *service = dynamic_cast<Service *>(item.get());
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->getServiceId(), 3);
  EXPECT_TRUE(service->hasTag(std::string("Active")));
  // Of the service's programs, only the one starting at 200 is expected for 150 to 250.
  std::vector<Program *> window = service->getPrograms(150, 250);
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0]->getStartTimeT(), 200);
  EXPECT_NE(dynamic_cast<Program *>(static_cast<Content *>(window[0])), nullptr);
}

TEST_F(PluginBoundary, PlaylistsAndSearchesReachThePlugin) {
  StreamingPlugin *streaming = dynamic_cast<StreamingPlugin *>(plugin);
  ASSERT_NE(streaming, nullptr);
  std::unique_ptr<Playlist> playlist(streaming->createPlaylist("http://127.0.0.1/list"));
  ASSERT_NE(playlist, nullptr);
  // After the save the playlist is marked persistent, and the plug-in lists the same object, not a
  // copy.
  playlist->save();
  EXPECT_TRUE(playlist->getPersistence());
  EXPECT_EQ(streaming->getPlaylists(), std::vector<Playlist *>{playlist.get()});

  Search search(plugin, "fill", "content:playlist", "q");
  EXPECT_TRUE(search.execute(nullptr));
  EXPECT_FALSE(search.isSearching()) << "answered from inside search()";
  EXPECT_EQ(searches(plugin), 1);
  EXPECT_EQ(search.getResult(), std::vector<AvContent *>{playlist.get()});
}

}  // namespace
