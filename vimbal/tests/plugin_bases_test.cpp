// The bases of the broadcast, streaming, social-media and input plug-ins.
#include "vimbal/broadcast_plugin.h"
#include "vimbal/input_plugin.h"
#include "vimbal/live_stream.h"
#include "vimbal/playlist.h"
#include "vimbal/show.h"
#include "vimbal/social_media_plugin.h"
#include "vimbal/streaming_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

// Gives each override a fixed answer, so the tests that use it exercise the code inherited from
// StreamingPlugin. The using lines make inherited members public, which lets a test fill the show
// list or read the listener ids directly.
class BareStreaming : public StreamingPlugin {
 public:
  void close() override {}
  std::string getName() override { return "bare"; }
  std::string getId() override { return "bare"; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  // Hands out the playlists member inherited from the base, not a list of its own.
  std::vector<Playlist *> getPlaylists() override { return playlists; }
  std::string createFriendlyUri(std::string) override { return ""; }
  using StreamingPlugin::shows;
  using StreamingPlugin::notifyStreamingListeners;
  using StreamingPlugin::streamingListenerIds;
};

// Declared first: ctest runs each test in a process of its own, so the
// shared item counter starts at 0 here.
TEST(StreamingPluginBase, FirstItemsOfTheProcessTakeIdsZeroAndOne) {
  BareStreaming first;
  // Two plug-in objects show that the item counter belongs to neither of them: the playlist made
  // by the first takes 0 and the stream made by the second takes 1.
  BareStreaming second;
  // The test owns what the create calls return. The items are declared after the plug-ins, so they
  // are destroyed first, while the plug-ins they came from still exist.
  std::unique_ptr<Playlist> playlist(first.createPlaylist("http://127.0.0.1/list"));
  std::unique_ptr<LiveStream> stream(second.createLiveStream(""));
  EXPECT_EQ(playlist->getId(), 0u);
  EXPECT_EQ(stream->getId(), 1u);
  // The second argument is the fallback for a missing property, so getting the address back
  // instead of "x" shows that link was really set.
  EXPECT_EQ(playlist->propertyGet("link", "x"), "http://127.0.0.1/list");
  EXPECT_EQ(stream->getAvType(), AvContent::AV_TYPE_LIVE_STREAM);
  // Both url properties exist, holding the empty text.
  EXPECT_EQ(stream->propertyGet("url:flv", "absent"), "");
  EXPECT_EQ(stream->propertyGet("url:hls", "absent"), "");
  EXPECT_EQ(first.getType(), Plugin::PLUGIN_TYPE_STREAMING);
}

TEST(StreamingPluginBase, ShowsAreFoundByKeyOnlyInTheShowList) {
  BareStreaming plugin;
  CeProperties properties;
  properties.setProperty("series", "s1");
  properties.setProperty("title", "First");
  // The show list is still empty, so both calls build a new Show although the key series=s1 is the
  // same. Both objects are alive when compared, so their addresses cannot coincide by reuse of
  // memory.
  std::unique_ptr<Show> made(plugin.createShow(&properties, "series"));
  std::unique_ptr<Show> again(plugin.createShow(&properties, "series"));
  EXPECT_NE(made.get(), again.get());
  EXPECT_EQ(made->getAvType(), AvContent::AV_TYPE_SHOW);
  EXPECT_EQ(made->propertyGet("title", ""), "First");
  // Once the show is listed, the same key finds it and createShow returns that very object. The
  // result is not put in a second unique_ptr, because made already owns it and it would be deleted
  // twice.
  plugin.shows.push_back(made.get());
  EXPECT_EQ(plugin.createShow(&properties, "series"), made.get());
}

TEST(StreamingPluginBase, ListenerIdsStayBesideTheirListeners) {
  BareStreaming plugin;
  StreamingPluginListener a, b, c;
  // A null listener must leave no id behind either; the final list would otherwise begin with
  // "null".
  plugin.addStreamingPluginListener(nullptr, "null");
  plugin.addStreamingPluginListener(&a, "a");
  plugin.addStreamingPluginListener(&b, "b");
  plugin.addStreamingPluginListener(&c, "c");
  plugin.removeStreamingPluginListener(&b);
  // The second removal finds no such listener and must not take an id with it. Dropping an entry
  // by position here would leave one id for two listeners, and later calls would carry the wrong
  // id.
  plugin.removeStreamingPluginListener(&b);
  EXPECT_EQ(plugin.streamingListenerIds, (std::vector<std::string>{"a", "c"}));
}

// Answers the tuner operations with nothing, so that the inherited notification helpers and
// defaults can be tested alone. The using lines at the end make those helpers and setState
// callable from a test.
class Tuner : public BroadcastPlugin {
 public:
  PluginType getType() override { return PLUGIN_TYPE_BROADCAST; }
  std::string getName() override { return "tuner"; }
  std::string getId() override { return "tuner"; }
  using BroadcastPlugin::init;
  // An override hides the base's other overloads of the same name. The using line above keeps
  // init() without arguments reachable, which DefaultsAnswerNothing calls.
  bool init(const char *, const char *) override { return true; }
  Player *createPlayer(AvContent *, void *, PlayerListener *) override { return nullptr; }
  Player *createTeletextPlayer(AvContent *, void *, PlayerListener *) override { return nullptr; }
  Player *createSecondaryPlayer(AvContent *, void *, PlayerListener *) override { return nullptr; }
  bool destroySecondaryPlayer(Player *) override { return false; }
  void update() override {}
  void flush() override {}
  bool discoverFrequencies(zemta_frequency_list *, int, DeliverySystem, bool) override { return false; }
  bool discoverLocation(std::string, int, int, int) override { return false; }
  bool discover_cancel() override { return false; }
  bool discover(std::string, bool) override { return false; }
  std::vector<Service *> getServices() override { return services; }
  std::vector<Program *> getPrograms() override { return programs; }
  Program *getProgram(int) override { return nullptr; }
  using BroadcastPlugin::search;
  std::vector<Program *> search(std::vector<std::string>) override { return {}; }
  int getTimeshiftLength() override { return 0; }
  void updatePlayableServices(std::vector<Service *>) override {}
  std::map<std::string, std::string> getLocationIcons() override { return {}; }

  using BroadcastPlugin::sendNotifyCurrentProgram;
  using BroadcastPlugin::sendNotifyDiscover;
  using BroadcastPlugin::sendNotifyProgramEnded;
  using BroadcastPlugin::sendNotifyProgramStarted;
  using BroadcastPlugin::sendNotifyProgramUpdate;
  using BroadcastPlugin::sendNotifyServiceUpdate;
  using BroadcastPlugin::sendNotifyStatistics;
  using Plugin::setState;
};

// Kept apart from the listener so that a test can read it at any time. Every callback of Recording
// adds a word to calls, in order of arrival; the remaining fields are written by notifyDiscover
// alone.
struct Heard {
  std::vector<std::string> calls;
  bool finished = false, successful = false;
  unsigned int progress = 0, frequency = 0, found = 0;
  std::vector<std::string> names;
};

// Writes down which callbacks arrive. With leaveFrom set, the discover, statistics and services
// callbacks also unregister the listener from inside the call; the program callbacks only record.
class Recording : public PluginListener {
 public:
  explicit Recording(Heard &heard, Plugin *leaveFrom = nullptr) : heard(heard), leaveFrom(leaveFrom) {}
  void notifyDiscover(Plugin *, bool finished, bool successful, unsigned int progress, unsigned int frequency,
                      unsigned int found, std::vector<std::string> names) override {
    heard.calls.push_back("discover");
    heard.finished = finished;
    heard.successful = successful;
    heard.progress = progress;
    heard.frequency = frequency;
    heard.found = found;
    heard.names = names;
    leave();
  }
  void notifyStatistics(Plugin *, unsigned int, unsigned int, bool, unsigned char, unsigned char) override {
    heard.calls.push_back("statistics");
    leave();
  }
  void notifyServiceUpdate(Plugin *, std::vector<Service *> *) override {
    heard.calls.push_back("services");
    leave();
  }
  void notifyProgramUpdate(Plugin *, Service *, std::vector<Program *> *) override { heard.calls.push_back("programs"); }
  void notifyProgramStarted(Plugin *, Service *, Program *) override { heard.calls.push_back("started"); }
  void notifyProgramEnded(Plugin *, Service *, Program *) override { heard.calls.push_back("ended"); }
  void notifyCurrentProgram(Plugin *, Service *, Program *) override { heard.calls.push_back("current"); }

 private:
  // Runs as the last step of a callback, after the call has been recorded, so a listener that
  // leaves still counts the call it left in.
  void leave() {
    if (leaveFrom != nullptr) leaveFrom->removeListener(this);
  }
  // Held by reference, so the Heard must outlive the listener; the tests declare it first.
  Heard &heard;
  // Null means the listener stays registered.
  Plugin *leaveFrom;
};

// Calls all seven helpers whatever the state is, so the words that reach a listener show which
// helpers the state lets through. The null services and programs are harmless because Recording
// never looks at them. The order here is the order the expected lists must have.
void announceEverything(Tuner &tuner) {
  tuner.sendNotifyDiscover(&tuner, false, true, 40, 506000, 3, {"one"});
  tuner.sendNotifyStatistics(&tuner, 506000, 8000, true, 90, 100);
  tuner.sendNotifyServiceUpdate(&tuner, nullptr);
  tuner.sendNotifyProgramUpdate(&tuner, nullptr, nullptr);
  tuner.sendNotifyProgramStarted(&tuner, nullptr, nullptr);
  tuner.sendNotifyProgramEnded(&tuner, nullptr, nullptr);
  tuner.sendNotifyCurrentProgram(&tuner, nullptr, nullptr);
}

TEST(BroadcastPluginBase, EachHelperSpeaksOnlyInItsState) {
  struct Case {
    Plugin::PluginState state;
    std::vector<std::string> calls;
  };
  // The active state passes everything but discover, and the discovering state passes discover
  // alone. The other two states listed here silence all seven helpers, PLUGIN_ACTIVE_NO_DB
  // included in spite of its name.
  const Case cases[] = {
      {Plugin::PLUGIN_ACTIVE, {"statistics", "services", "programs", "started", "ended", "current"}},
      {Plugin::PLUGIN_DISCOVERING, {"discover"}},
      {Plugin::PLUGIN_OFFLINE, {}},
      {Plugin::PLUGIN_ACTIVE_NO_DB, {}},
  };
  for (const Case &c : cases) {
    // A fresh tuner and record for each state keep the calls of one case out of the next.
    Tuner tuner;
    Heard heard;
    Recording listener(heard);
    tuner.addListener(&listener);
    // The listener is already registered at this point, but Recording does not override
    // pluginStateChanged, so the change itself adds nothing to calls.
    tuner.setState(c.state);
    announceEverything(tuner);
    EXPECT_EQ(heard.calls, c.calls) << "state " << c.state;
  }
}

TEST(BroadcastPluginBase, DiscoveryArgumentsArriveInTheirPlaces) {
  Tuner tuner;
  Heard heard;
  Recording listener(heard);
  tuner.addListener(&listener);
  // Discovery is reported in this state only; without the change the listener would hear nothing
  // and the fields would keep their zeros.
  tuner.setState(Plugin::PLUGIN_DISCOVERING);
  // The two flags differ and so do the three numbers, so a swap of neighbouring arguments on the
  // way to the listener would show up in the checks below.
  tuner.sendNotifyDiscover(&tuner, true, false, 75, 610000, 12, {"a", "b"});
  EXPECT_TRUE(heard.finished);
  EXPECT_FALSE(heard.successful);
  EXPECT_EQ(heard.progress, 75u);
  EXPECT_EQ(heard.frequency, 610000u);
  EXPECT_EQ(heard.found, 12u);
  EXPECT_EQ(heard.names, (std::vector<std::string>{"a", "b"}));
}

TEST(BroadcastPluginBase, AListenerMayRemoveItselfDuringACall) {
  Tuner tuner;
  Heard first, second, third;
  // The listener that leaves is registered first. Its removal shifts the others forward, so a loop
  // walking the live list by position would skip the one behind it.
  Recording leaving(first, &tuner);
  Recording staying(second);
  Recording last(third);
  tuner.addListener(&leaving);
  tuner.addListener(&staying);
  tuner.addListener(&last);
  tuner.setState(Plugin::PLUGIN_ACTIVE);
  // The first round reaches all three listeners, and the first one leaves during it; the second
  // round reaches the two that stayed. That gives 1, 2 and 2 calls, and a listener skipped in the
  // first round would end with 1.
  tuner.sendNotifyServiceUpdate(&tuner, nullptr);
  tuner.sendNotifyServiceUpdate(&tuner, nullptr);
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(second.calls.size(), 2u);
  EXPECT_EQ(third.calls.size(), 2u);
}

TEST(BroadcastPluginBase, DefaultsAnswerNothing) {
  Tuner tuner;
  EXPECT_EQ(tuner.getRecorder(), nullptr);
  EXPECT_TRUE(tuner.getDevices().empty());
  EXPECT_TRUE(tuner.getProgramsWithTitles({"x"}).empty());
  EXPECT_EQ(tuner.getPreferredAudioLanguage(), "");
  EXPECT_TRUE(tuner.init());
}

// Leaves the work to InputPlugin and makes its listener list and notification helper public for
// the tests.
class Remote : public InputPlugin {
 public:
  void close() override {}
  std::string getName() override { return "remote"; }
  std::string getId() override { return "remote"; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  using InputPlugin::inputListeners;
  using InputPlugin::notifyInputListeners;
};

// Overrides with empty or false answers, apart from sendRecommendation, and opens the inherited
// listener list and notification helper to the tests.
class Network : public SocialMediaPlugin {
 public:
  void close() override {}
  std::string getName() override { return "net"; }
  std::string getId() override { return "net"; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  // Passes the call straight to the base's own implementation, so the true expected in
  // KindsAndListenerLists is the base's answer and not one made up here.
  bool sendRecommendation(AvContent *item, std::string text) override {
    return SocialMediaPlugin::sendRecommendation(item, text);
  }
  bool sendComment(Message *) override { return false; }
  bool sendStatus(Message *) override { return false; }
  bool isAvailable() override { return false; }
  bool startLogin(std::string) override { return false; }
  bool finalizeLogin(std::string) override { return false; }
  bool logout() override { return false; }
  std::vector<Recommender *> getRecommendations(AvContent::AvType, int, std::string) override { return {}; }
  int countRecommendations(AvContent *, int, std::string) override { return 0; }
  std::vector<Recommender *> getRecommenders(AvContent *, int, std::string) override { return {}; }
  void fetchRecommendations() override {}
  void fetchMessages() override {}
  void timerExpired(CeTimer *, void *) override {}
  using SocialMediaPlugin::notifySocialListeners;
  using SocialMediaPlugin::socialListeners;
};

TEST(OtherPluginBases, KindsAndListenerLists) {
  Remote remote;
  Network network;
  EXPECT_EQ(remote.getType(), Plugin::PLUGIN_TYPE_INPUT);
  EXPECT_EQ(network.getType(), Plugin::PLUGIN_TYPE_SOCIAL_MEDIA);
  // A null configuration is accepted and reported as success.
  EXPECT_TRUE(remote.configure(nullptr));
  EXPECT_TRUE(remote.getAvailableEventsMap().empty());
  EXPECT_TRUE(network.sendRecommendation(nullptr, "Check this out:"));
  EXPECT_EQ(network.getUserName(), "");

  InputPluginListener key;
  remote.addInputPluginListener(nullptr);
  remote.addInputPluginListener(&key);
  remote.addInputPluginListener(&key);
  remote.removeInputPluginListener(&key);
  // One entry must be left after a null, the same listener added twice and a single removal.
  EXPECT_EQ(remote.inputListeners.size(), 1u);

  SocialMediaPluginListener social(AvContent::AV_TYPE_CLIP);
  EXPECT_EQ(social.getAvType(), AvContent::AV_TYPE_CLIP);
  // Removing a listener that was never added must do no harm; the add that follows still gives a
  // list of one.
  network.removeSocialMediaPluginListener(&social);
  network.addSocialMediaPluginListener(&social);
  EXPECT_EQ(network.socialListeners.size(), 1u);
}

// A call on the plug-in's thread that waits to be let go; meanwhile another
// thread removes the listener and deletes it.
struct CallInFlight {
  // Guards the four flags, which are plain bools. They are read without it only after both threads
  // have been joined.
  std::mutex lock;
  // Serves every flag. The callback can be waiting for released while the test waits for removed,
  // so each change wakes all waiters; waking a single one could pick the thread whose flag has not
  // changed.
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  bool removed = false;
  // The verdict, taken by the callback itself just before it ends. True means the removal returned
  // while the call was still running.
  bool removedBeforeTheCallEnded = false;

  // Takes the flag by reference and changes it under the lock. The flag must be one of this
  // object's own, as no other is covered by this lock.
  void set(bool &flag) {
    std::lock_guard<std::mutex> hold(lock);
    flag = true;
    changed.notify_all();
  }
  // The callback's body.
  void enterAndWait() {
    std::unique_lock<std::mutex> hold(lock);
    entered = true;
    changed.notify_all();
    // Waiting gives up the lock, so the removing thread can set removed in the meantime. The lock
    // is held again on return, which makes the copy below a consistent answer. Nothing here
    // touches the listener, so a listener deleted too early is reported by the flag.
    changed.wait(hold, [this] { return released; });
    removedBeforeTheCallEnded = removed;
  }
};

// One plug-in kind: adds a waiting listener and makes the plug-in's
// notification and the GUI's removal of it.
struct ListenerKind {
  const char *name;
  // Fills in the two functions it is given by reference. They refer to the plug-ins and listener
  // pointers of the test, not to the parameters of setUp, so they remain usable after it returns.
  std::function<void(CallInFlight &, std::function<void()> &notify, std::function<void()> &remove)> setUp;
};

TEST(OtherPluginBases, ARemovalWaitsForTheListenersCallInFlight) {
  BareStreaming streaming;
  Remote remote;
  Network network;
  struct StreamingWaiter : StreamingPluginListener {
    // Set before the listener is registered, so that no callback finds it without a value.
    CallInFlight *call;
    void notifyClipPlayingEnded(Plugin *, Clip *) override { call->enterAndWait(); }
  };
  struct InputWaiter : InputPluginListener {
    CallInFlight *call;
    void notifyInputEventReceived(Plugin *, std::vector<InputPluginEvent>) override { call->enterAndWait(); }
  };
  struct SocialWaiter : SocialMediaPluginListener {
    CallInFlight *call;
    void notifyUserLoggedOut(Plugin *, std::string) override { call->enterAndWait(); }
  };
  // The owners live in the test, outside the setup functions, because notify and remove run on
  // different threads and remove has to delete the listener that the setup made.
  std::unique_ptr<StreamingWaiter> streamingListener;
  std::unique_ptr<InputWaiter> inputListener;
  std::unique_ptr<SocialWaiter> socialListener;

  const std::vector<ListenerKind> kinds = {
      {"streaming",
       [&](CallInFlight &call, std::function<void()> &notify, std::function<void()> &remove) {
         streamingListener = std::make_unique<StreamingWaiter>();
         streamingListener->call = &call;
         streaming.addStreamingPluginListener(streamingListener.get(), "gui");
         notify = [&] {
           streaming.notifyStreamingListeners(
               [&](StreamingPluginListener *listener, const std::string &id) {
                 EXPECT_EQ(id, "gui");
                 listener->notifyClipPlayingEnded(&streaming, nullptr);
               });
         };
         remove = [&] {
           // The order matters: once this returns, the next line destroys the listener. That is
           // sound only if the removal has waited for a call already running on another thread.
           streaming.removeStreamingPluginListener(streamingListener.get());
           streamingListener.reset();
         };
       }},
      {"input",
       [&](CallInFlight &call, std::function<void()> &notify, std::function<void()> &remove) {
         inputListener = std::make_unique<InputWaiter>();
         inputListener->call = &call;
         remote.addInputPluginListener(inputListener.get());
         notify = [&] {
           remote.notifyInputListeners(
               [&](InputPluginListener *listener) { listener->notifyInputEventReceived(&remote, {INPUT_INFO}); });
         };
         remove = [&] {
           remote.removeInputPluginListener(inputListener.get());
           // Deletes the listener as soon as it is unregistered, as in the streaming case.
           inputListener.reset();
         };
       }},
      {"social",
       [&](CallInFlight &call, std::function<void()> &notify, std::function<void()> &remove) {
         socialListener = std::make_unique<SocialWaiter>();
         socialListener->call = &call;
         network.addSocialMediaPluginListener(socialListener.get());
         notify = [&] {
           network.notifySocialListeners(
               [&](SocialMediaPluginListener *listener) { listener->notifyUserLoggedOut(&network, "viewer"); });
         };
         remove = [&] {
           network.removeSocialMediaPluginListener(socialListener.get());
           socialListener.reset();
         };
       }},
  };
  for (const ListenerKind &kind : kinds) {
    SCOPED_TRACE(kind.name);
    CallInFlight call;
    std::function<void()> notify;
    std::function<void()> remove;
    kind.setUp(call, notify, remove);
    std::thread pluginThread(notify);
    {
      // The callback must have been entered before the removal starts. A removal that came first
      // would simply finish, and the check would pass without having tested anything. The ten
      // seconds only bound a run in which the call never arrives.
      std::unique_lock<std::mutex> hold(call.lock);
      ASSERT_TRUE(call.changed.wait_for(hold, std::chrono::seconds(10), [&] { return call.entered; }));
    }
    std::thread guiThread([&] {
      remove();
      // Set after remove has returned, so removed means unregistered and deleted.
      call.set(call.removed);
    });
    {
      // A removal that does not wait is over at once; one that waits is let
      // go of after this short grace.
      std::unique_lock<std::mutex> hold(call.lock);
      // The result is ignored, since both outcomes go on to release the call. When the removal
      // waits as it should, removed cannot become true here, so each of the three kinds spends the
      // full 200 ms.
      call.changed.wait_for(hold, std::chrono::milliseconds(200), [&] { return call.removed; });
    }
    // The block above has ended and dropped its lock; set takes the same mutex and would otherwise
    // block for good.
    call.set(call.released);
    // Both threads are joined before the flags are read without the lock, and before call, which
    // both of them use, goes out of scope.
    pluginThread.join();
    guiThread.join();
    EXPECT_FALSE(call.removedBeforeTheCallEnded) << "the listener was removed and deleted during its call";
    EXPECT_TRUE(call.removed);
  }
  // A listener removed by another's call is not called after it.
  struct Remover : InputPluginListener {
    Remote *plugin;
    InputPluginListener *other;
    void notifyInputEventReceived(Plugin *, std::vector<InputPluginEvent>) override {
      // The removal comes from inside a callback, on the thread that is notifying. It must not
      // wait for that same call to end, or it would never return.
      plugin->removeInputPluginListener(other);
    }
  } first;
  first.plugin = &remote;
  struct Counter : InputPluginListener {
    int calls = 0;
    void notifyInputEventReceived(Plugin *, std::vector<InputPluginEvent>) override { ++calls; }
  } counted;
  first.other = &counted;
  // The remover is registered first so that its call comes first. Both listeners are registered
  // when the round begins, yet counted is gone before its turn, so its count must stay 0.
  remote.addInputPluginListener(&first);
  remote.addInputPluginListener(&counted);
  remote.notifyInputListeners([&](InputPluginListener *listener) { listener->notifyInputEventReceived(&remote, {}); });
  EXPECT_EQ(counted.calls, 0);
}

}  // namespace
