// Small plug-in and items shared by the content-model tests.
#ifndef VIMBAL_TESTS_CATALOGUE_FIXTURES_H
#define VIMBAL_TESTS_CATALOGUE_FIXTURES_H

#include "vimbal/plugin.h"
#include "vimbal/program.h"
#include "vimbal/service.h"

#include <string>
#include <vector>

// A plug-in that overrides only what the base leaves pure.
class FixturePlugin : public Plugin {
 public:
  // Tests that need several plug-ins told apart by id pass their own; the others share "fixture".
  explicit FixturePlugin(std::string pluginId = "fixture") : pluginId(pluginId) {}
  void close() override {}
  PluginType getType() override { return PLUGIN_TYPE_BASE; }
  std::string getName() override { return Plugin::getName(); }
  std::string getId() override { return pluginId; }
  // Both forms of init succeed without looking at any folder, so a test needs no files on disk.
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  using Plugin::load;
  using Plugin::setState;

 private:
  std::string pluginId;
};

// A service whose guide is a list the test fills.
class FixtureService : public Service {
 public:
  FixtureService(unsigned int id, Plugin *plugin) : Service(id, plugin) {}
  // The service owns the programs in its guide, so a test must not delete one that it got from
  // addProgram.
  ~FixtureService() override {
    for (Program *program : guide) delete program;
  }
  using Service::getPrograms;
  // Ignores the flag and returns a copy of the pointers; the programs still belong to the service.
  std::vector<Program *> getPrograms(bool) override { return guide; }
  int getServiceId() override { return static_cast<int>(getId()); }
  std::string getTunerMode() override { return "fixture"; }

  Program *addProgram(int64_t start) {
    // The id is the position in the guide: the first program gets 0, the next 1.
    Program *program = new Program(static_cast<unsigned int>(guide.size()), getPlugin());
    program->setStartTimeT(start);
    guide.push_back(program);
    return program;
  }

  // Open to the tests, but whatever is put in is deleted with the service, so it has to come from
  // new and be listed once.
  std::vector<Program *> guide;
};

#endif
