// The engine's catalogue queries, favourite programmes, reminders, clock
// and language codes, over plug-ins the test builds.
#include "engine_service_fakes.h"

#include "vimbal/clip.h"
#include "vimbal/playlist.h"
#include "vimbal/reminder.h"
#include "vimbal/resource.h"
#include "vimbal/tag.h"
#include "vimbal/vimbal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

// Two text columns per table row, as readRows fills them.
typedef std::vector<std::pair<std::string, std::string>> Rows;

// The plug-ins outlive the engine, which closes them when it is freed.
class EngineServicesTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the engine is gone when owned deletes the
  // plug-ins. Locals of a test body are destroyed earlier still, while the engine may be running,
  // which is why tests take their listeners off themselves.
  void TearDown() override { Vimbal::freeInstance(); }

  // Builds a plug-in that lives until the fixture ends, and returns a reference the test may use
  // throughout. Arguments are passed by value, hence the explicit std::string at the calls.
  template <class T, class... Args>
  T &make(Args... args) {
    T *plugin = new T(args...);
    owned.emplace_back(plugin);
    return *plugin;
  }

  std::vector<std::unique_ptr<Plugin>> owned;
};

std::vector<std::string> namesOf(const std::vector<Service *> &services) {
  std::vector<std::string> names;
  // A null entry becomes the text "null", so a list with gaps can still be compared.
  for (Service *service : services) names.push_back(service ? service->getName() : "null");
  return names;
}

TEST_F(EngineServicesTest, SortByChannelNumberIsStableUnsignedAndRadioLast) {
  FakeBroadcast &plugin = make<FakeBroadcast>();
  Service *five = plugin.addService(AvContent::STREAM_TYPE_TV, "five", 5);
  Service *twoA = plugin.addService(AvContent::STREAM_TYPE_TV, "twoA", 2);
  Service *twoB = plugin.addService(AvContent::STREAM_TYPE_TV, "twoB", 2);
  Service *ten = plugin.addService(AvContent::STREAM_TYPE_TV, "ten", 10);
  Service *none = plugin.addService(AvContent::STREAM_TYPE_TV, "none");
  Service *minus = plugin.addService(AvContent::STREAM_TYPE_TV, "minus", -1);
  // An engine without folders or plug-ins is enough, because sortServices works on the list it is
  // given.
  Vimbal *engine = Vimbal::getInstance();
  // Compared as unsigned, -1 is 4294967295 and comes last. The service without a number sorts
  // ahead of 2, and the two services on channel 2 keep the order they were passed in.
  EXPECT_EQ(namesOf(engine->sortServices({five, twoA, twoB, ten, none, minus}, false, false)),
            (std::vector<std::string>{"none", "twoA", "twoB", "five", "ten", "minus"}));

  Service *radio = plugin.addService(AvContent::STREAM_TYPE_RADIO, "radio1", 1);
  Service *tv = plugin.addService(AvContent::STREAM_TYPE_TV, "tv100", 100);
  // With the last argument true the stream type outranks the number, so television on 100 precedes
  // radio on 1. With false the number alone decides.
  EXPECT_EQ(namesOf(engine->sortServices({radio, tv}, false, true)), (std::vector<std::string>{"tv100", "radio1"}));
  EXPECT_EQ(namesOf(engine->sortServices({radio, tv}, false, false)), (std::vector<std::string>{"radio1", "tv100"}));
  // A null entry is equal to all: it is kept, and nothing breaks.
  EXPECT_EQ(engine->sortServices({ten, nullptr, five, nullptr}, false, false).size(), 4u);
}

TEST_F(EngineServicesTest, SortMatchesAStableSortOnManyRandomNumbers) {
  FakeBroadcast &plugin = make<FakeBroadcast>();
  // A fixed seed, so that a failure comes back with the same numbers.
  std::mt19937 random(7);
  // 44 possible numbers for 600 services give about 14 services each, so ties are plentiful. The
  // range also brings in negative numbers, and -2, for which addService stores no number at all.
  std::uniform_int_distribution<int> channel(-3, 40);
  std::vector<Service *> services;
  for (int i = 0; i < 600; ++i)
    services.push_back(plugin.addService(i % 4 == 0 ? AvContent::STREAM_TYPE_RADIO : AvContent::STREAM_TYPE_TV,
                                         std::to_string(i), channel(random)));
  for (bool radioLast : {false, true}) {
    std::vector<Service *> expected = services;
    std::stable_sort(expected.begin(), expected.end(), [radioLast](Service *a, Service *b) {
      const bool aLast = radioLast && a->getStreamType() == AvContent::STREAM_TYPE_RADIO;
      const bool bLast = radioLast && b->getStreamType() == AvContent::STREAM_TYPE_RADIO;
      // Where just one of the two is held back, a comes first exactly when b is that one.
      if (aLast != bLast) return bLast;
      return static_cast<uint32_t>(a->getIntProperty("channelnumber")) <
             static_cast<uint32_t>(b->getIntProperty("channelnumber"));
    });
    // The vectors hold pointers, so two services with equal numbers in swapped places already fail
    // the comparison.
    EXPECT_EQ(Vimbal::getInstance()->sortServices(services, false, radioLast), expected) << radioLast;
  }
}

TEST_F(EngineServicesTest, ServicesComeFromActiveBroadcastPluginsOnly) {
  EngineFolders folders;
  FakeBroadcast &active = make<FakeBroadcast>(std::string("A"));
  FakeBroadcast &noDatabase = make<FakeBroadcast>(std::string("B"));
  // Set before the start: the plug-in is loaded like the other, yet its service "hidden" must not
  // show up in the lists below.
  noDatabase.setState(Plugin::PLUGIN_ACTIVE_NO_DB);
  active.addService(AvContent::STREAM_TYPE_TV, "tv")->addTag(TagFactory::getInstance()->getTag("t.news", "News", ""));
  active.addService(AvContent::STREAM_TYPE_UNKNOWN, "data");
  active.addService(AvContent::STREAM_TYPE_RADIO, "radio")
      ->addTag(TagFactory::getInstance()->getTag("t.music", "Music", ""));
  noDatabase.addService(AvContent::STREAM_TYPE_TV, "hidden");
  Vimbal *engine = startWith(folders, {&active, &noDatabase});
  // An empty tag list filters nothing by tag. The service "data" is still missing, because its
  // stream type is unknown.
  EXPECT_EQ(namesOf(engine->getServices(engine->getPlugins(), {})), (std::vector<std::string>{"tv", "radio"}));
  // One matching tag is enough, and the result follows the order of the services, not that of the
  // tags: "t.music" is asked for first, but "tv" stays in front.
  EXPECT_EQ(namesOf(engine->getServices(engine->getPlugins(), {"t.music", "t.news"})),
            (std::vector<std::string>{"tv", "radio"}));
  EXPECT_EQ(namesOf(engine->getServices(engine->getPlugins(), {"t.music"})), (std::vector<std::string>{"radio"}));
  ASSERT_NE(engine->getFirstService(), nullptr);
  EXPECT_EQ(engine->getFirstService()->getName(), "tv");

  // Takes the second service, so that an engine which merely returned the first one would fail.
  engine->setLastShownService(engine->getServices(engine->getPlugins(), {})[1]);
  ASSERT_NE(engine->getLastShownService(), nullptr);
  EXPECT_EQ(engine->getLastShownService()->getName(), "radio");
}

TEST_F(EngineServicesTest, BuiltInPlaylistsProvidersAndFriendlyUris) {
  // Without plug-ins the preview list exists but the recommended list does not. The latter appears
  // further down, once a social plug-in is loaded.
  Vimbal *bare = Vimbal::getInstance();
  EXPECT_NE(bare->getPlaylist("ce_playlist_preview"), nullptr);
  EXPECT_EQ(bare->getPlaylist("ce_playlist_recommended"), nullptr);
  EXPECT_EQ(bare->getPlaylist("no such list"), nullptr);
  // The bare engine has to go first, or it would stand in the way of the one that loads the
  // plug-ins.
  Vimbal::freeInstance();

  EngineFolders folders;
  FakeStreaming &streaming = make<FakeStreaming>();
  FakeSocial &social = make<FakeSocial>();
  FakePlaylist own(5, &streaming);
  own.setName("own list");
  TagFactory *tags = TagFactory::getInstance();
  // Four tags carry the provider prefix and one does not. They are added in an order that is
  // neither alphabetical nor the expected one, so the engine has to do the ordering.
  for (const char *id : {"provider.zeta", "provider.youtube", "provider.alpha", "provider.break", "my.category.x"})
    own.addTag(tags->getTag(id, id, ""));
  streaming.lists = {&own};
  Vimbal *engine = startWith(folders, {&streaming, &social});
  EXPECT_EQ(engine->getPlaylist("own list"), &own);
  EXPECT_NE(engine->getPlaylist("ce_playlist_recommended"), nullptr);
  std::vector<std::string> providerIds;
  for (Tag *tag : engine->getProviders()) providerIds.push_back(tag->getId());
  ASSERT_GE(providerIds.size(), 4u);
  // These two lead although "provider.alpha" precedes them alphabetically and "provider.zeta" was
  // added first. The places of the remaining two are left open.
  EXPECT_EQ(providerIds[0], "provider.break");
  EXPECT_EQ(providerIds[1], "provider.youtube");
  std::vector<std::string> catalogs;
  for (Tag *tag : engine->getCatalogs()) catalogs.push_back(tag->getId());
  // A tag with the provider prefix must not be listed as a catalogue as well.
  EXPECT_EQ(catalogs, (std::vector<std::string>{"my.category.x"}));
  EXPECT_EQ(engine->createFriendlyUri("x"), "friendly:x");
  const Vimbal::AvProperties properties = engine->getProperties();
  // The four texts are joined so that one comparison covers them all.
  EXPECT_EQ(properties.first + properties.second + properties.third + properties.fourth, "dutfinHIGHOFF");
}

TEST_F(EngineServicesTest, LanguageCodesAndClock) {
  EXPECT_EQ(Vimbal::getIso6392bFromIso6392t("deu"), "ger");
  EXPECT_EQ(Vimbal::getIso6392bFromIso6392t("fra"), "fre");
  // An empty answer means there is nothing to translate. That holds for "ger", which is already
  // the bibliographic code, for "eng", which is the same in both sets, and for upper case, since
  // the lookup respects case.
  EXPECT_EQ(Vimbal::getIso6392bFromIso6392t("ger"), "");
  EXPECT_EQ(Vimbal::getIso6392bFromIso6392t("eng"), "");
  EXPECT_EQ(Vimbal::getIso6392bFromIso6392t("DEU"), "");
  Vimbal *engine = Vimbal::getInstance();
  // The two clock readings are separate calls, so a second may turn between them and make them
  // differ. One match in three attempts is enough.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t seconds = static_cast<std::time_t>(engine->getTimeI(false));
    const std::string text = engine->getTime(false);
    std::tm parts{};
    // The text is compared with UTC, so the result does not depend on the time zone of the
    // machine.
    gmtime_r(&seconds, &parts);
    char expected[33];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &parts);
    if (text == expected) return;  // else the second turned between the calls
  }
  // Reached only after three mismatches, as a match leaves the test above.
  ADD_FAILURE() << "getTime never matched getTimeI";
}

TEST_F(EngineServicesTest, FavouriteTitleWithApostropheSurvivesARestart) {
  EngineFolders folders;
  FakeBroadcast &plugin = make<FakeBroadcast>();
  // The apostrophe would end a quoted SQL text early if the title were put into a statement as it
  // stands.
  Program *showtime = plugin.addProgram(1, "It's Showtime", 0);
  startWith(folders, {&plugin});
  showtime->setFavorite(true, 0);
  // Marking the same programme again must not add a second row.
  showtime->setFavorite(true, 0);
  Rows rows;
  ASSERT_TRUE(readRows(folders.dataFile("ce_db.dat"), "favorite_program", "title", "title", &rows));
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_TRUE(showtime->isFavorite());

  Vimbal::freeInstance();
  // The same plug-in object is loaded again with its programme still in it, so only the engine's
  // side has to be restored from the database.
  Vimbal *engine = startWith(folders, {&plugin});
  EXPECT_TRUE(showtime->isFavorite());
  // The returned list is not looked at. The call matters for the titles it passes to the plug-in,
  // which must arrive with the plain apostrophe and no trace of quoting.
  engine->getFavoritePrograms();
  EXPECT_EQ(plugin.askedTitles, (std::vector<std::string>{"It's Showtime"}));
  showtime->setFavorite(false, 0);
  EXPECT_FALSE(showtime->isFavorite());
  // The vector still holds the row from the first reading, so this also relies on readRows
  // replacing its contents.
  ASSERT_TRUE(readRows(folders.dataFile("ce_db.dat"), "favorite_program", "title", "title", &rows));
  EXPECT_TRUE(rows.empty());
}

// The built-in playlists hold clips they do not own: a clip its plug-in
// deletes must leave them, or the next sort reads freed memory.
TEST_F(EngineServicesTest, FavouriteClipStandsOnceAndLeavesWhenDeleted) {
  EngineFolders folders;
  FakeStreaming &streaming = make<FakeStreaming>();
  Vimbal *engine = startWith(folders, {&streaming});
  Playlist *favourites = engine->getPlaylist("ce_playlist_favorite");
  ASSERT_NE(favourites, nullptr);
  // Made with new because it has to be deleted in the middle of the test, while the engine still
  // lists it.
  auto *gone = new Clip(1, &streaming, AvContent::AV_TYPE_CLIP);
  Clip kept(2, &streaming, AvContent::AV_TYPE_CLIP);
  gone->setFavorite(true, 10);
  gone->setFavorite(true, 10);
  kept.setFavorite(true, 20);
  // Two clips after three calls: marking the first one twice counts once.
  EXPECT_EQ(favourites->getSize(), 2);
  delete gone;
  // Compares the pointers themselves, so the deleted clip must be gone and not just skipped in the
  // count.
  EXPECT_EQ(favourites->getClips2(0, favourites->getSize()), (std::vector<Clip *>{&kept}));
  // Takes the clip out while it still exists; it is a local and ends with the test body, before
  // TearDown frees the engine.
  kept.setFavorite(false, 0);
  EXPECT_EQ(favourites->getSize(), 0);
}

// Hands a reminder from the engine's thread to the test. notifyReminder stores what it was given
// under the lock and wakes waitFor; the test reads the fields only after waitFor has returned
// true. A later notice would overwrite an earlier one.
struct ReminderHeard : PluginListener {
  void notifyReminder(Plugin *plugin, AvContent *item) override {
    std::lock_guard<std::mutex> hold(lock);
    heardPlugin = plugin;
    heardItem = item;
    thread = std::this_thread::get_id();
    wallAt = static_cast<int64_t>(std::time(nullptr));
    done.notify_all();
  }
  bool waitFor(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(lock);
    // The condition is checked before sleeping, so a notice that came before the wait counts too,
    // and a wake-up without a notice does not. False means the limit ran out.
    return done.wait_for(hold, limit, [this] { return heardItem != nullptr; });
  }
  std::mutex lock;
  std::condition_variable done;
  Plugin *heardPlugin = nullptr;
  AvContent *heardItem = nullptr;
  std::thread::id thread;
  int64_t wallAt = 0;
};

TEST_F(EngineServicesTest, ReminderFiresOnItsThreadAndClearsTheRow) {
  EngineFolders folders;
  FakeBroadcast &plugin = make<FakeBroadcast>();
  ReminderHeard heard;
  plugin.addListener(&heard);
  Vimbal *engine = startWith(folders, {&plugin});
  // The setting is the lead time in minutes; with 0 the notice is due at the start itself.
  engine->setProperty("system.reminder_notification_time", "0");
  // Counted from here: a slow engine start must not start the programme.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  Program *soon = plugin.addProgram(7, "Soon", now + 3);
  Program *started = plugin.addProgram(8, "Started", now - 60);
  EXPECT_TRUE(soon->setReminder(true));
  // Refused, because the reminder is already set. The next call is refused because that programme
  // began a minute ago.
  EXPECT_FALSE(soon->setReminder(true));
  EXPECT_FALSE(started->setReminder(true));
  // The notice is due after about three seconds; the limit only keeps a failure from hanging the
  // run.
  ASSERT_TRUE(heard.waitFor(std::chrono::seconds(30)));
  EXPECT_EQ(heard.heardItem, soon);
  EXPECT_EQ(heard.heardPlugin, &plugin);
  EXPECT_NE(heard.thread, std::this_thread::get_id());
  // At the programme's start, not at once (whole seconds).
  EXPECT_GE(heard.wallAt, now + 2);
  typedef std::vector<std::pair<std::string, unsigned int>> Reminders;
  // The programme that fired, and the one already started when asked.
  EXPECT_EQ(reminderRows(folders.dataFile("ce_db.dat")), (Reminders{{"BC_FAKE", 0}, {"BC_FAKE", 0}}));
  // The listener is a local, while the plug-in lives until the fixture ends, so it must not stay
  // registered.
  plugin.removeListener(&heard);
}

std::vector<std::pair<std::string, unsigned int>> sortedReminderRows(const EngineFolders &folders) {
  auto rows = reminderRows(folders.dataFile("ce_db.dat"));
  // Sorts by plug-in id and then by value, so that the checks do not depend on the order in which
  // the table returns its rows.
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(EngineServicesTest, RestoredRemindersBelongToTheirPluginAndStandOnce) {
  EngineFolders folders;
  FakeBroadcast &a = make<FakeBroadcast>(std::string("A"));
  FakeBroadcast &b = make<FakeBroadcast>(std::string("B"));
  // Two hours ahead, far enough that nothing fires during the test.
  const int64_t later = static_cast<int64_t>(std::time(nullptr)) + 7200;
  Program *ofA = a.addProgram(7, "a", later);
  // Same id and same start as the programme of the other plug-in, so only the plug-in tells the
  // two apart.
  Program *ofB = b.addProgram(7, "b", later);
  Vimbal *engine = startWith(folders, {&a, &b});
  engine->dbInsertReminder(ofA, true);
  engine->dbInsertReminder(ofB, true);
  // Called twice on purpose: the second call reads the same row again and must not list the
  // programme twice.
  engine->updateReminders(&a);
  std::vector<AvContent *> *list = engine->updateReminders(&a);
  EXPECT_EQ(*list, (std::vector<AvContent *>{ofA}));
  EXPECT_TRUE(engine->isReminder(ofA));
  // Its row is in the table, but the reminders of its plug-in have not been loaded yet.
  EXPECT_FALSE(engine->isReminder(ofB));
  EXPECT_TRUE(ofA->hasReminder());

  engine->dbInsertReminder(ofA, false);
  typedef std::vector<std::pair<std::string, unsigned int>> Reminders;
  // Clearing the reminder of A must leave the row of B alone, although both programmes have the id
  // 7.
  EXPECT_EQ(sortedReminderRows(folders), (Reminders{{"A", 0}, {"B", 1}}));

  // A programme with a pending reminder leaves the list and the queue.
  a.deleteProgram(ofA);
  // One entry, the programme of B. A pointer to the deleted programme left in the list would make
  // it two.
  EXPECT_TRUE(engine->updateReminders(&b)->size() == 1u);
  // Also resets the stored column, as the row of B shows by going from 1 to 0.
  engine->removeReminders(&b);
  EXPECT_EQ(sortedReminderRows(folders), (Reminders{{"A", 0}, {"B", 0}}));
}

// Guide ids are handed out anew each run: a reminder finds its programme
// again by service and start once that service's schedule arrives, and an
// id that now names another programme does not take it.
TEST_F(EngineServicesTest, AReminderOutlivesARestartThatRenumbersTheGuide) {
  EngineFolders folders;
  FakeBroadcast &plugin = make<FakeBroadcast>();
  Service *news = plugin.addService(AvContent::STREAM_TYPE_TV, "news");
  Service *films = plugin.addService(AvContent::STREAM_TYPE_TV, "films");
  const int64_t later = static_cast<int64_t>(std::time(nullptr)) + 7200;
  Program *first = plugin.addProgram(7, "Remind Me", later, films);
  startWith(folders, {&plugin});
  ASSERT_TRUE(first->setReminder(true));
  // The engine goes before the programme, so the deletion happens with no engine running and the
  // stored row stands for the next start.
  Vimbal::freeInstance();
  plugin.deleteProgram(first);

  Vimbal *engine = startWith(folders, {&plugin});
  EXPECT_TRUE(engine->updateReminders(&plugin)->empty()) << "no schedule yet";
  // Three candidates for one stored row: the old id with a start ten minutes later, the right
  // start on another service, and the right service and start under a new id. Only the last may
  // take the reminder.
  Program *reused = plugin.addProgram(7, "Other", later + 600, films);
  Program *sameStartElsewhere = plugin.addProgram(8, "Elsewhere", later, news);
  Program *again = plugin.addProgram(9, "Remind Me", later, films);
  // This form gets the programmes that have just arrived, as when a schedule comes in after the
  // start.
  engine->updateReminders(&plugin, {reused, sameStartElsewhere, again});
  EXPECT_TRUE(again->hasReminder());
  EXPECT_FALSE(reused->hasReminder());
  EXPECT_FALSE(sameStartElsewhere->hasReminder());
  // The form without a list runs after the match and must neither lose the reminder nor add it
  // again.
  EXPECT_EQ(*engine->updateReminders(&plugin), (std::vector<AvContent *>{again}));
  typedef std::vector<std::pair<std::string, unsigned int>> Reminders;
  EXPECT_EQ(reminderRows(folders.dataFile("ce_db.dat")), (Reminders{{"BC_FAKE", 1}})) << "one row, not a second";

  // Switching it off must reach the row written in the earlier run, now that the programme has
  // another id.
  ASSERT_TRUE(again->setReminder(false));
  EXPECT_EQ(reminderRows(folders.dataFile("ce_db.dat")), (Reminders{{"BC_FAKE", 0}}));
}

// The program started after a stored reminder's moment: the notice comes
// at once while the programme has not begun; one already begun is dropped.
TEST_F(EngineServicesTest, AStoredReminderWhoseMomentPassedComesAtOnceUnlessItsProgrammeBegan) {
  EngineFolders folders;
  FakeBroadcast &plugin = make<FakeBroadcast>();
  ReminderHeard heard;
  plugin.addListener(&heard);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  Program *soon = plugin.addProgram(7, "Soon", now + 300);
  Program *begun = plugin.addProgram(8, "Begun", now - 60);
  Vimbal *engine = startWith(folders, {&plugin});
  // Ten minutes of lead for a programme that starts in 300 seconds: the notice was due 300 seconds
  // ago, while the programme itself has not begun.
  engine->setProperty("system.reminder_notification_time", "10");
  // Writes the rows directly, as an earlier run would have left them; updateReminders then reads
  // them back.
  engine->dbInsertReminder(soon, true);
  engine->dbInsertReminder(begun, true);
  engine->updateReminders(&plugin);
  EXPECT_FALSE(begun->hasReminder());
  ASSERT_TRUE(heard.waitFor(std::chrono::seconds(30)));
  EXPECT_EQ(heard.heardItem, soon);
  typedef std::vector<std::pair<std::string, unsigned int>> Reminders;
  // Both columns end at 0, one because the notice was given and the other because the programme
  // had begun.
  EXPECT_EQ(reminderRows(folders.dataFile("ce_db.dat")), (Reminders{{"BC_FAKE", 0}, {"BC_FAKE", 0}}));
  plugin.removeListener(&heard);
}

TEST_F(EngineServicesTest, FreeingTheEngineWithAPendingReminderEndsTheThread) {
  EngineFolders folders;
  FakeBroadcast &plugin = make<FakeBroadcast>();
  Program *later = plugin.addProgram(1, "later", static_cast<int64_t>(std::time(nullptr)) + 7200);
  startWith(folders, {&plugin});
  ASSERT_TRUE(later->setReminder(true));
  // Taken with the reminder pending, so that its waiting thread is included. The check below asks
  // only for fewer, as the engine may end other threads too.
  const unsigned int threads = CeThread::getThreadCount();
  Vimbal::freeInstance();
  EXPECT_LT(CeThread::getThreadCount(), threads);
}

TEST_F(EngineServicesTest, ALaterEngineMakesANewReminderThatHearsTheOffsetSetting) {
  EngineFolders folders;
  FakeBroadcast &plugin = make<FakeBroadcast>();
  Program *later = plugin.addProgram(1, "later", static_cast<int64_t>(std::time(nullptr)) + 7200);
  ReminderHeard heard;
  plugin.addListener(&heard);
  startWith(folders, {&plugin});
  // The first engine goes with its reminder handling, so the second has to build its own and
  // connect it to the settings.
  Vimbal::freeInstance();
  Vimbal *engine = startWith(folders, {&plugin});
  // With no lead time the reminder is two hours away and stays pending until the setting changes.
  engine->setProperty("system.reminder_notification_time", "0");
  ASSERT_TRUE(later->setReminder(true));
  // Three hours ahead: the programme's moment has passed, so it fires now.
  engine->setProperty("system.reminder_notification_time", "180");
  ASSERT_TRUE(heard.waitFor(std::chrono::seconds(30)));
  EXPECT_EQ(heard.heardItem, later);
  plugin.removeListener(&heard);
}

// Items reading engine settings between two engines find none and make
// none: a bare engine would hide the next start's.
TEST_F(EngineServicesTest, ItemsBetweenEnginesMakeNoEngine) {
  EngineFolders folders;
  FakeBroadcast &plugin = make<FakeBroadcast>();
  Service *service = plugin.addService(AvContent::STREAM_TYPE_TV, "tv");
  Program *later = plugin.addProgram(1, "later", static_cast<int64_t>(std::time(nullptr)) + 7200, service);
  startWith(folders, {&plugin});
  Playlist *favourites = new Playlist(1000, nullptr, 0);
  favourites->setName("vimbal.playlist.favorite");
  Vimbal::freeInstance();

  EXPECT_FALSE(later->isFavorite());
  // Nothing can be stored without an engine; the call only has to return without making one.
  later->setFavorite(true, 0);
  EXPECT_FALSE(later->isBlockedByParentalControl());
  EXPECT_FALSE(favourites->isFavorite());
  favourites->setFavorite(true, 0);
  // With no engine to ask, the service still has to offer its default picture.
  Resource *fallback = service->getResource(Content::RESOURCE_THUMBNAIL);
  ASSERT_NE(fallback, nullptr);
  EXPECT_NE(fallback->getUrl().find("images/default_thumbnail.png"), std::string::npos);
  // Asks through existingInstance, because getInstance would itself make the engine whose absence
  // is checked.
  EXPECT_EQ(Vimbal::existingInstance(), nullptr);
  delete favourites;
}

// Plug-in and updater queries racing the engine's close wait for its lock
// and then find the engine closed; the lock itself stays until the engine
// is destroyed.
TEST_F(EngineServicesTest, QueriesDuringCloseFindTheEngineClosed) {
  EngineFolders folders;
  FakeBroadcast &plugin = make<FakeBroadcast>();
  Vimbal *engine = startWith(folders, {&plugin});
  std::atomic<bool> closed{false};
  std::atomic<int> rounds{0};
  // Keeps asking from a second thread and counts its finished rounds, which lets the test place
  // the close in the middle of the queries.
  std::thread asking([&] {
    while (!closed) {
      engine->getPluginsOfType(Plugin::PLUGIN_TYPE_BROADCAST);
      engine->findPlugin("none");
      engine->createFriendlyUri("x");
      ++rounds;
    }
  });
  while (rounds.load() < 10) std::this_thread::yield();
  // Closes without freeing, since the other thread goes on using the object and its lock.
  engine->close();
  // The rounds counted from here on must still finish, so a query that hung on the closed engine
  // would stop the test here.
  const int atClose = rounds.load();
  while (rounds.load() < atClose + 10) std::this_thread::yield();
  closed = true;
  // The thread has to end before TearDown destroys the engine it calls.
  asking.join();
  EXPECT_TRUE(engine->getPluginsOfType(Plugin::PLUGIN_TYPE_BROADCAST).empty());
  EXPECT_EQ(engine->findPlugin(plugin.getId()), nullptr);
  EXPECT_EQ(engine->getUpdater(), nullptr);
  EXPECT_EQ(engine->getLogoUpdater(), nullptr);
}

// A plug-in whose close ends a thread of its own that reads the engine's
// plug-in list once close has begun, as a recommendation recount does.
class ClosingJoinsAListReader : public FakeBroadcast {
 public:
  // Releases the reader and then waits for it to end. If the engine held the lock of its plug-in
  // list during this call, the reader would wait for that lock and the join would never return.
  void close() override {
    {
      std::lock_guard<std::mutex> hold(lock);
      closing = true;
    }
    changed.notify_all();
    // The check covers a close without startReader and a second close, when there is no thread to
    // join.
    if (reader.joinable()) reader.join();
  }
  void startReader() {
    reader = std::thread([this] {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [this] { return closing; });
      // Let go before calling the engine, so that this lock is not held while waiting for the
      // engine's.
      hold.unlock();
      found = Vimbal::getInstance()->getPluginsOfType(PLUGIN_TYPE_SOCIAL_MEDIA).size();
    });
  }
  // 99 means that the reader never got its answer; the test expects 0.
  size_t found = 99;

 private:
  std::mutex lock;
  std::condition_variable changed;
  bool closing = false;
  std::thread reader;
};

// Freeing runs on a thread of its own, so that a hang fails the test
// instead of stopping the run.
TEST_F(EngineServicesTest, APlugInsCloseMayEndAThreadThatReadsThePlugInList) {
  EngineFolders folders;
  ClosingJoinsAListReader &plugin = make<ClosingJoinsAListReader>();
  startWith(folders, {&plugin});
  plugin.startReader();
  // Shared with the detached thread, so the promise exists until the last of the two lets go of
  // it.
  auto freed = std::make_shared<std::promise<void>>();
  std::future<void> done = freed->get_future();
  std::thread([freed] {
    Vimbal::freeInstance();
    freed->set_value();
  }).detach();
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the engine did not close within 60 s";
    std::fflush(stdout);
    // Returning would run TearDown, which would turn to an engine another thread is still stuck
    // in. _Exit leaves at once without flushing, hence the fflush before it.
    std::_Exit(1);
  }
  // No social plug-in was loaded, so 0 shows that the reader got its answer during the close.
  EXPECT_EQ(0u, plugin.found);
}

}  // namespace
