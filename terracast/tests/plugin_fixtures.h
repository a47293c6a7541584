// A library folder and a data folder with a running engine for the
// broadcast plug-in's tests.
#ifndef TERRACAST_TESTS_PLUGIN_FIXTURES_H
#define TERRACAST_TESTS_PLUGIN_FIXTURES_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The bytes of a file; empty when it cannot be read.
inline std::vector<uint8_t> bytesOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The paths of the folder's files whose names end so.
inline std::vector<std::string> filesIn(const std::string &folder, const std::string &ending) {
  std::vector<std::string> paths;
  if (DIR *listing = ::opendir(folder.c_str())) {
    while (const dirent *entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        paths.push_back(folder + "/" + name);
    }
    ::closedir(listing);
  }
  return paths;
}

// The location "Testland" of two multiplexes, and the virtual tuner's
// settings for them (real rate, 50 ms to lock).
inline void writeTestland(const std::string &library, const std::string &data, uint32_t muxA, int qualityA,
                          uint32_t muxB, int qualityB) {
  ::mkdir((library + "/locations").c_str(), 0755);
  ::mkdir((data + "/vtuner").c_str(), 0755);
  std::ofstream(library + "/locations/testland.xml")
      << "<locations><location><name>Testland</name><icon>tl</icon><type>DVB-T</type><frequencies>"
      << "<single frequency=\"" << muxA << "\"/><single frequency=\"" << muxB << "\"/>"
      << "</frequencies></location></locations>";
  std::ofstream(data + "/vtuner/vtuner.ini") << "[device]\nname = Test Tuner\nrate = pcr\nspeed = 1\n"
                                             << "lock_delay = 50\n[" << muxA << "]\nquality = " << qualityA
                                             << "\n[" << muxB << "]\nquality = " << qualityB << "\n";
}

#endif
