// A library folder and a data folder with a running engine for the
// broadcast plug-in's tests.
#ifndef TERRACAST_TESTS_PLUGIN_FIXTURES_H
#define TERRACAST_TESTS_PLUGIN_FIXTURES_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "broadcast_plugin_impl.h"
#include "scratch_folder.h"
#include "vimbal/vimbal.h"

extern "C" Plugin *ce_init();

class PluginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    library = folder.path("lib");
    data = folder.path("data");
    ::mkdir(library.c_str(), 0755);
    ::mkdir(data.c_str(), 0755);
  }

  void TearDown() override {
    closePlugin();
    Vimbal::freeInstance();
  }

  // Starts the engine over the folders (no plug-in library lies there).
  Vimbal *startEngine() { return Vimbal::getInstance(library.c_str(), data.c_str(), "eng"); }

  BroadcastPluginImpl *startPlugin() {
    startEngine();
    plugin = static_cast<BroadcastPluginImpl *>(ce_init());
    EXPECT_TRUE(plugin->init(data.c_str(), library.c_str()));
    return plugin;
  }

  void closePlugin() {
    if (plugin != nullptr) plugin->close();
    plugin = nullptr;
  }

  std::string property(uint32_t id) { return plugin->getMiddlewareProperty(id); }

  ScratchFolder folder;
  std::string library;
  std::string data;
  BroadcastPluginImpl *plugin = nullptr;
};

#endif
