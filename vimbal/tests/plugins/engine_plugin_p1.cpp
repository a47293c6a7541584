// A streaming plug-in "p1" with one option group, loaded by the engine
// tests through the engine's own loader. It deletes itself at the end of
// close, as plug-ins may.
#include "vimbal/option_group.h"
#include "vimbal/streaming_plugin.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

std::atomic<int> closeCount{0};

class P1Plugin : public StreamingPlugin {
 public:
  P1Plugin() {
    group.init("p1", "p1.options", "p1 options");
    flag.init(BOOLEAN, OPTION_CATEGORY_GENERAL, "", "b", "a switch", false);
    text.init(STRING, OPTION_CATEGORY_GENERAL, "", "s", "a text", false);
    number.init(INTEGER, OPTION_CATEGORY_GENERAL, "", "i", "a number", false);
    group.addOption(&flag);
    group.addOption(&text);
    group.addOption(&number);
    optionGroups.push_back(&group);
  }
  void close() override {
    ++closeCount;
    delete this;
  }
  std::string getName() override { return "p1 plug-in"; }
  std::string getId() override { return "p1"; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  std::vector<Playlist *> getPlaylists() override { return playlists; }
  std::string createFriendlyUri(std::string) override { return ""; }

 private:
  OptionGroup group;
  Option flag;
  Option text;
  Option number;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) Plugin *ce_init() { return new P1Plugin(); }

__attribute__((visibility("default"))) int engine_p1_close_count() { return closeCount.load(); }

}  // extern "C"
