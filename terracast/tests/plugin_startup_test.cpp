// The plug-in's entry, start-up, options, middleware properties and close.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "plugin_fixtures.h"
#include "terracast/channel_list_option.h"
#include "vimbal/recorder.h"
#include "vimbal/option_group.h"
#include "zemta/pemu_manager.h"

namespace {

// Starts the broadcast plug-in through PluginFixture and checks what can be seen from outside: its
// option list, the properties it writes to the middleware, and the events its listeners get.
// Option tests look an entry up by id in the first option group, change it, and read the effect
// back through property() or a getter. Other tests close the plug-in and start again, to show
// which values are kept and that no thread or engine call outlives it. Player events come through
// the manager, or straight into onZemtaEvent where the moment of arrival matters.
struct ExpectedOption {
  const char *id;
  OptionType type;
  OptionCategory category;
  const char *value;
};

// Needs an initialised plug-in: before init the option list is empty and front() would have
// nothing to return. An unknown id gives null, which the test without a recorder relies on.
Option *findOption(BroadcastPluginImpl *plugin, const std::string &id) {
  return plugin->getOptions().front()->getOption(id);
}

// Linux keeps one directory per thread of the process under /proc/self/task, so counting the names
// without a leading dot counts threads. If the folder cannot be opened the result is -1 both
// times, and the check for a higher count after start-up then fails instead of passing unnoticed.
int threadCount() {
  int count = 0;
  DIR *tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent *entry = ::readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(tasks);
  return count;
}

TEST_F(PluginFixture, EntryHandsOutOneObjectUntilItCloses) {
  startEngine();
  Plugin *first = ce_init();
  EXPECT_EQ(first, ce_init());
  EXPECT_EQ(Plugin::PLUGIN_TYPE_BROADCAST, first->getType());
  EXPECT_EQ("BC_PLUGIN", first->getId());
  EXPECT_EQ("Broadcast Plugin", first->getName());
  EXPECT_EQ(Plugin::PLUGIN_OFFLINE, first->getState());
  // The object came from ce_init and not from startPlugin, so the fixture's pointer is set by
  // hand.
  plugin = static_cast<BroadcastPluginImpl *>(first);
}

TEST_F(PluginFixture, WithoutReceiverTheOptionsStandInOrder) {
  startPlugin();
  EXPECT_EQ(Plugin::PLUGIN_OFFLINE, plugin->getState());
  ASSERT_EQ(1u, plugin->getOptions().size());
  OptionGroup *group = plugin->getOptions().front();
  EXPECT_EQ("BC_PLUGIN_OPTIONS", group->getId());
  // Rows are compared by position, so their order is part of the test. A null value marks a type
  // whose value is not compared; a BOOLEAN, INTEGER or LANGUAGE row needs a real string, because
  // the loop compares it with a std::string.
  const ExpectedOption expected[] = {
      {"settings.option.id.enable.subtitles", BOOLEAN, OPTION_CATEGORY_GENERAL, "true"},
      {"settings.option.id.timeshift.length", INTEGER, OPTION_CATEGORY_GENERAL, "120"},
      {"settings.option.id.hide.radio", BOOLEAN, OPTION_CATEGORY_TELEVISION, "false"},
      {"settings.option.id.hide.protected", BOOLEAN, OPTION_CATEGORY_TELEVISION, "true"},
      {"settings.option.id.esg.language", LANGUAGE, OPTION_CATEGORY_LANGUAGE, "eng"},
      {"settings.option.id.audio.language", LANGUAGE, OPTION_CATEGORY_LANGUAGE, "eng"},
      {"settings.option.id.subtitle.language", LANGUAGE, OPTION_CATEGORY_LANGUAGE, "eng"},
      {"settings.option.id.location", SCAN_CONFIGURATION, OPTION_CATEGORY_TELEVISION, nullptr},
      {"vimbal.option.channel_list.id", OPTION_TYPE_CHANNEL_LIST, OPTION_CATEGORY_TELEVISION, nullptr},
  };
  std::vector<Option *> options = *group->getOptions();
  // Must stop the test on failure: the loop runs over the plug-in's options but also indexes the
  // table, so a tenth option would read past its nine rows.
  ASSERT_EQ(9u, options.size());
  for (size_t i = 0; i < options.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(expected[i].id, options[i]->getId());
    EXPECT_EQ(expected[i].type, options[i]->getType());
    EXPECT_EQ(expected[i].category, options[i]->getCategory());
    EXPECT_EQ("BC_PLUGIN_OPTIONS", options[i]->getOwnerId());
    if (expected[i].type == BOOLEAN) {
      EXPECT_EQ(expected[i].value, Option::boolToString(options[i]));
    }
    if (expected[i].type == INTEGER) {
      EXPECT_EQ(expected[i].value, Option::intToString(options[i]));
    }
    if (expected[i].type == LANGUAGE) {
      EXPECT_EQ(expected[i].value, options[i]->getStringValue());
      EXPECT_EQ(188u, options[i]->getPossibleStringValuesList().size());
    }
  }
  // getType() alone does not prove the class, so the cast does. Index 8 is the last row and exists
  // because of the size assertion above.
  EXPECT_NE(nullptr, dynamic_cast<ChannelListOption *>(options[8]));
  EXPECT_NE(nullptr, plugin->getRecorder());
  EXPECT_EQ("eng", plugin->getPreferredAudioLanguage());
  EXPECT_EQ("eng", plugin->getPreferredSubtitleLanguage());
}

TEST_F(PluginFixture, WithoutRecorderThereIsNoTimeshiftOption) {
  // The environment belongs to the whole process, so the variable is set just before start-up and
  // removed right after; left in place, it would also reach later tests in the same run.
  setenv("ZEMTA_RECORDER_FAIL_CREATE", "1", 1);
  startPlugin();
  unsetenv("ZEMTA_RECORDER_FAIL_CREATE");
  EXPECT_EQ(nullptr, plugin->getRecorder());
  EXPECT_EQ(nullptr, findOption(plugin, "settings.option.id.timeshift.length"));
  EXPECT_EQ(8u, plugin->getOptions().front()->getOptions()->size());
  // The length can still be read without its option and equals the 120 the option shows when a
  // recorder exists.
  EXPECT_EQ(120, plugin->getTimeshiftLength());
}

TEST(ChannelListOptionTest, IsATelevisionEntryWithoutValue) {
  ChannelListOption option;
  EXPECT_EQ(OPTION_TYPE_CHANNEL_LIST, option.getType());
  EXPECT_EQ(OPTION_CATEGORY_TELEVISION, option.getCategory());
  EXPECT_EQ("vimbal.option.channel_list.id", option.getId());
  EXPECT_EQ("vimbal.option.channel_list.description", option.getDescription());
  EXPECT_EQ("BC_PLUGIN_OPTIONS", option.getOwnerId());
  EXPECT_FALSE(option.isOptionGroup());
  EXPECT_FALSE(option.isDisabled());
}

TEST_F(PluginFixture, RecorderBecomesAvailableWithItsInit) {
  startPlugin();
  Recorder *recorder = plugin->getRecorder();
  ASSERT_NE(nullptr, recorder);
  // Starting the plug-in creates the recorder but does not make it available; that takes the
  // recorder's own init().
  EXPECT_FALSE(recorder->isAvailable());
  EXPECT_EQ(" ", recorder->getLastError());
  recorder->init();
  EXPECT_TRUE(recorder->isAvailable());
  // Nothing is bound before a provider is active.
  EXPECT_EQ(nullptr, recorder->record("x", nullptr, 0, 0));
  // Reading the error also clears it: the first call gives the message, the second the single
  // space that means no error. Another read placed before this one would use the message up.
  EXPECT_EQ("recorder.error.init", recorder->getLastError());
  EXPECT_EQ(" ", recorder->getLastError());
  EXPECT_TRUE(recorder->getScheduled().empty());
  EXPECT_TRUE(recorder->getConflicting(nullptr).empty());
}

TEST_F(PluginFixture, StartUpWritesTheMiddlewareProperties) {
  startPlugin();
  EXPECT_EQ("true", property(ZEMTA_PROPERTY_RECORD_ALL_AUDIO));
  EXPECT_EQ("true", property(ZEMTA_PROPERTY_ESG_FILTERING));
  // A fresh database gets what the hide options say.
  EXPECT_EQ("true", property(ZEMTA_PROPERTY_HIDE_PROTECTED));
  EXPECT_EQ("false", property(ZEMTA_PROPERTY_HIDE_RADIO));
}

TEST_F(PluginFixture, StoredHidePropertiesGiveTheOptionValues) {
  startPlugin();
  // Both stored values are the opposite of what a fresh database gets (protected true, radio
  // false), so a restart that ignored the store would fail. They are written before closing
  // because the handle comes from the running plug-in.
  zemta_property_set(plugin->getMiddlewareHandle(), ZEMTA_PROPERTY_HIDE_PROTECTED, "no");
  zemta_property_set(plugin->getMiddlewareHandle(), ZEMTA_PROPERTY_HIDE_RADIO, "yes");
  closePlugin();
  startPlugin();
  EXPECT_FALSE(findOption(plugin, "settings.option.id.hide.protected")->getBooleanValue());
  EXPECT_TRUE(findOption(plugin, "settings.option.id.hide.radio")->getBooleanValue());
  // The options write their values back in their own words.
  EXPECT_EQ("false", property(ZEMTA_PROPERTY_HIDE_PROTECTED));
  EXPECT_EQ("true", property(ZEMTA_PROPERTY_HIDE_RADIO));
}

TEST_F(PluginFixture, OptionChangesReachTheMiddleware) {
  startPlugin();
  // Start-up may already have flushed, so only the difference counts. The guide language adds
  // exactly one flush; the audio language after it adds none.
  const unsigned int flushes = plugin->getFlushCount();
  // The explicit std::string matters because setValue is also given bools: a bare literal is a
  // pointer, and C++ prefers converting a pointer to bool over building a string.
  findOption(plugin, "settings.option.id.esg.language")->setValue(std::string("swe"));
  EXPECT_EQ("swe", property(ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE));
  EXPECT_EQ(flushes + 1, plugin->getFlushCount());

  findOption(plugin, "settings.option.id.audio.language")->setValue(std::string("fin"));
  EXPECT_EQ("fin", property(ZEMTA_PROPERTY_PREFERRED_AUDIO_LANGUAGE));
  EXPECT_EQ(flushes + 1, plugin->getFlushCount());
  EXPECT_EQ("fin", plugin->getPreferredAudioLanguage());

  findOption(plugin, "settings.option.id.hide.radio")->setValue(true);
  EXPECT_EQ("true", property(ZEMTA_PROPERTY_HIDE_RADIO));
  findOption(plugin, "settings.option.id.hide.protected")->setValue(false);
  EXPECT_EQ("false", property(ZEMTA_PROPERTY_HIDE_PROTECTED));

  findOption(plugin, "settings.option.id.timeshift.length")->setValue(30);
  EXPECT_EQ(30, plugin->getTimeshiftLength());

  // The channel-list option carries nothing to the plug-in.
  findOption(plugin, "vimbal.option.channel_list.id")->setValue(std::string("x"));
  EXPECT_EQ("fin", property(ZEMTA_PROPERTY_PREFERRED_AUDIO_LANGUAGE));
}

TEST_F(PluginFixture, EnginePropertiesAreForwarded) {
  startPlugin();
  // The three keys differ in the part before the dot, and the values still land by the part after
  // it. ESG filtering is "true" after start-up, so "false" shows that the second call arrived.
  plugin->propertyChanged("a.receiver_address", "10.0.0.7");
  plugin->propertyChanged("b.esg_update", "false");
  plugin->propertyChanged("c.other", "zzz");
  EXPECT_EQ("10.0.0.7", property(ZEMTA_PROPERTY_RECEIVER_ADDRESS));
  EXPECT_EQ("false", property(ZEMTA_PROPERTY_ESG_FILTERING));
  // Through the engine, for the keys the plug-in registered for.
  Vimbal::getInstance()->setProperty("plugin.broadcast.receiver_address", "10.0.0.8");
  EXPECT_EQ("10.0.0.8", property(ZEMTA_PROPERTY_RECEIVER_ADDRESS));
}

// There is no expectation here: the test passes when the last call returns without touching the
// closed plug-in.
TEST_F(PluginFixture, EngineStopsCallingAClosedPlugin) {
  startPlugin();
  closePlugin();
  // Would reach freed memory if the registration outlived the plug-in.
  Vimbal::getInstance()->setProperty("plugin.broadcast.receiver_address", "10.0.0.9");
}

// Counts player notifications and lets a test wait for them. Once duringClose is set, it also
// sends a player event from inside the state change that close causes.
class RecordingListener : public PluginListener {
 public:
  void notifyPlayer(Plugin *, bool started, bool failed) override {
    std::lock_guard<std::mutex> hold(lock);
    ++playerCalls;
    lastStarted = started;
    lastFailed = failed;
    changed.notify_all();
  }
  void pluginStateChanged(Plugin *plugin, Plugin::PluginState, Plugin::PluginState) override {
    if (!duringClose) return;
    // The closing flag is set by now; a late event must be dropped.
    zemta_player_state_event late{ZEMTA_PLAYER_EVENT_STARTED, 0, 1};
    // Called directly and not through the manager, so the event arrives while close is still
    // inside this callback.
    BroadcastPluginImpl::onZemtaEvent(reinterpret_cast<const zemta_event *>(&late), nullptr);
    (void)plugin;
  }
  bool waitForPlayerCalls(int count) {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate is tested before the first wait, so a notification that came earlier is not
    // missed. The result is false if 30 seconds pass without enough calls.
    return changed.wait_for(hold, std::chrono::seconds(30), [&] { return playerCalls >= count; });
  }
  int calls() {
    std::lock_guard<std::mutex> hold(lock);
    return playerCalls;
  }

  std::mutex lock;
  std::condition_variable changed;
  int playerCalls = 0;
  bool lastStarted = false;
  bool lastFailed = false;
  // Atomic because pluginStateChanged reads it without taking the lock.
  std::atomic<bool> duringClose{false};
};

TEST_F(PluginFixture, PlayerEventsReachListenersUntilCloseBegins) {
  startPlugin();
  RecordingListener listener;
  plugin->addListener(&listener);
  plugin->update();
  zemta_player_state_event failed{ZEMTA_PLAYER_EVENT_FAILED, 1, 3};
  ASSERT_EQ(0, pemu_manager_dispatch_client_event(&failed, sizeof(failed)));
  ASSERT_TRUE(listener.waitForPlayerCalls(1));
  EXPECT_FALSE(listener.lastStarted);
  EXPECT_TRUE(listener.lastFailed);

  listener.duringClose = true;
  closePlugin();
  // Still the one failure from before: had the event sent during close been passed on, the count
  // would be 2.
  EXPECT_EQ(1, listener.calls());
}

TEST_F(PluginFixture, CloseEndsEveryThreadAndAnotherPluginCanStart) {
  startEngine();
  // A sanitizer may start a thread of its own with the first thread made.
  std::thread([] {}).join();
  // Taken after the engine is up, so the difference measured below belongs to the plug-in alone.
  const int before = threadCount();
  startPlugin();
  // Shows that the plug-in does start threads; without this, the equal count after closing would
  // prove nothing.
  EXPECT_GT(threadCount(), before);
  closePlugin();
  EXPECT_EQ(before, threadCount());

  // After a close ce_init hands out a plug-in with no options yet; they appear only with init,
  // called here by hand with the fixture's paths.
  BroadcastPluginImpl *again = static_cast<BroadcastPluginImpl *>(ce_init());
  plugin = again;
  EXPECT_EQ(Plugin::PLUGIN_OFFLINE, again->getState());
  EXPECT_TRUE(again->getOptions().empty());
  EXPECT_TRUE(again->init(data.c_str(), library.c_str()));
  EXPECT_EQ(1u, again->getOptions().size());
}

}  // namespace
