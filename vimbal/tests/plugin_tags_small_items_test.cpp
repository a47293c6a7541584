/*
 * Checks how the plug-in base tells listeners about state changes, merges configuration and
 * supplies players and providers, and then how tags, shows and other small items behave. The
 * plug-in doubles record or return known values, which a test compares with what it passed in. The
 * tag tests share one TagFactory, so they use different ids, and a tag pointer should not be
 * carried from one test to another because one of them clears the factory. Two tests run several
 * threads, held back by a flag so that they start together and joined before their results are
 * read.
 */
#include "catalogue_fixtures.h"

#include "vimbal/message.h"
#include "vimbal/movie.h"
#include "vimbal/resource.h"
#include "vimbal/parental_rating.h"
#include "vimbal/player.h"
#include "vimbal/playlist.h"
#include "vimbal/provider.h"
#include "vimbal/recommender.h"
#include "vimbal/show.h"
#include "vimbal/streaming_plugin.h"
#include "vimbal/tag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records each change before it may unregister itself, so the call during which it leaves is still
// counted.
class StateListener : public PluginListener {
 public:
  void pluginStateChanged(Plugin *plugin, Plugin::PluginState from, Plugin::PluginState to) override {
    changes.emplace_back(from, to);
    if (removeSelf) plugin->removeListener(this);
  }
  // States are kept as ints so that the tests can compare them with literal pairs. In these tests
  // 0 is the state of a new plug-in and 6 the one after clear.
  std::vector<std::pair<int, int>> changes;
  bool removeSelf = false;
};

TEST(Plugins, ListenersRegisteredTwiceHearTwiceAndLeaveTogether) {
  FixturePlugin plugin;
  StateListener twice;
  plugin.addListener(&twice);
  plugin.addListener(&twice);
  plugin.addListener(nullptr);
  plugin.load();
  // One load gives two equal entries because the listener is registered twice; the null listener
  // added after it must not disturb the round.
  EXPECT_EQ(twice.changes, (std::vector<std::pair<int, int>>{{0, 3}, {0, 3}}));
  plugin.load();
  EXPECT_EQ(twice.changes.size(), 4u);
  EXPECT_EQ(twice.changes.back(), std::make_pair(3, 3)) << "told even when nothing changes";
  // A single removal drops both registrations, so the clear below adds nothing and the count stays
  // at 4.
  plugin.removeListener(&twice);
  plugin.clear();
  EXPECT_EQ(twice.changes.size(), 4u);
  EXPECT_EQ(plugin.getState(), Plugin::PLUGIN_CLEARED);
}

TEST(Plugins, AListenerMayRemoveItselfDuringTheCall) {
  FixturePlugin plugin;
  StateListener leaving, staying;
  leaving.removeSelf = true;
  // The leaving listener stands first, so its removal during the round must not make the plug-in
  // pass over the next one, which has to hear both changes.
  plugin.addListener(&leaving);
  plugin.addListener(&staying);
  plugin.load("ignored");
  plugin.clear();
  EXPECT_EQ(leaving.changes.size(), 1u);
  EXPECT_EQ(staying.changes, (std::vector<std::pair<int, int>>{{0, 3}, {3, 6}}));
}

// The state is read without the plug-in mutex while other threads change
// it and register listeners.
TEST(PluginThreads, StateChangesListenersAndReadersRunClean) {
  FixturePlugin plugin;
  StateListener steady;
  // Registered before the threads start and never removed, so it must hear each of the 500
  // changes, however the registrar's adds and removals fall between them.
  plugin.addListener(&steady);
  std::atomic<bool> go{false};
  std::thread changer([&] {
    while (!go.load()) std::this_thread::yield();
    // The last turn has i = 499, which is odd, so the plug-in ends in PLUGIN_OFFLINE.
    for (int i = 0; i < 500; ++i) plugin.setState(i % 2 == 0 ? Plugin::PLUGIN_ACTIVE : Plugin::PLUGIN_OFFLINE);
  });
  std::thread registrar([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 500; ++i) {
      // The listener dies at the end of each turn, so removeListener may not return while a call
      // to it is still running on the other thread.
      StateListener passing;
      plugin.addListener(&passing);
      plugin.removeListener(&passing);
    }
  });
  int seen = 0;
  go.store(true);
  // How often the active state is seen depends on timing, so the sum is not checked; the reads
  // themselves are the point.
  for (int i = 0; i < 2000; ++i) seen += plugin.getState() == Plugin::PLUGIN_ACTIVE ? 1 : 0;
  changer.join();
  registrar.join();
  EXPECT_EQ(steady.changes.size(), 500u);
  EXPECT_EQ(plugin.getState(), Plugin::PLUGIN_OFFLINE);
  (void)seen;
}

TEST(Plugins, DefaultsOfTheBase) {
  FixturePlugin plugin;
  EXPECT_EQ(plugin.getTitle(), "Some plugin");
  EXPECT_EQ(plugin.getState(), Plugin::PLUGIN_CONSTRUCTED);
  EXPECT_EQ(plugin.createPlayer(nullptr, nullptr, nullptr), nullptr);
  EXPECT_FALSE(plugin.destroySecondaryPlayer(nullptr));
  EXPECT_EQ(plugin.getAccountManager(), nullptr);
  EXPECT_FALSE(plugin.loadData(nullptr));
  EXPECT_TRUE(plugin.getOptions().empty());

  CeProperties mine;
  mine.setProperty("b", "old");
  mine.setProperty("c", "3");
  plugin.configure(&mine);
  CeProperties update;
  update.setProperty("a", "1");
  update.setProperty("b", "2");
  // The second configuration is merged into the first: b changes from "old" to "2", c stays and a
  // is added. The keys come back as a, b, c although a arrived last.
  EXPECT_TRUE(plugin.configure(&update));
  CeProperties now = plugin.getConfiguration();
  EXPECT_EQ(now.getKeys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(now.getProperty("b", ""), "2");
}

// Does nothing but keep its item in the base's content member, through which the static functions
// of Player can find the plug-in.
class StubPlayer : public Player {
 public:
  explicit StubPlayer(AvContent *item) { content = item; }
  bool start(bool) override { return true; }
  bool stop() override { return true; }
  bool setSize(unsigned int, unsigned int) override { return true; }
  bool setVolume(unsigned char) override { return true; }
  unsigned char getVolume() override { return 0; }
  bool setMute(bool) override { return true; }
  bool isMuted() override { return false; }
};

class PlayingPlugin : public FixturePlugin {
 public:
  Player *createPlayer(AvContent *content, void *, PlayerListener *) override { return new StubPlayer(content); }
  Player *createSecondaryPlayer(AvContent *content, void *, PlayerListener *) override {
    return new StubPlayer(content);
  }
  // Deletes the player itself, so the caller must not use or delete it afterwards.
  bool destroySecondaryPlayer(Player *player) override {
    delete player;
    ++destroyed;
    return true;
  }
  int destroyed = 0;
};

TEST(Plugins, PlayerFactoriesAskTheItemsPlugin) {
  PlayingPlugin plugin;
  // The item carries the plug-in pointer, and that is how the static factories know which plug-in
  // to ask.
  AvContent item(1, &plugin, AvContent::AV_TYPE_SERVICE);
  Player *player = Player::createPlayer(&item, nullptr, nullptr);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->getContent(), &item);
  EXPECT_EQ(player->getSelectedAudioLanguage(), "");
  delete player;
  EXPECT_EQ(Player::createTeletextPlayer(&item, nullptr, nullptr), nullptr) << "the base makes none";
  EXPECT_TRUE(Player::destroySecondaryPlayer(Player::createSecondaryPlayer(&item, nullptr, nullptr)));
  EXPECT_EQ(plugin.destroyed, 1);
  // Without an item there is no plug-in to ask, so the answer is false. The player must not be
  // deleted either, as it lives on the stack.
  StubPlayer orphan(nullptr);
  EXPECT_FALSE(Player::destroySecondaryPlayer(&orphan));
  EXPECT_EQ(Player::getPlayerType(&item), Player::PLAYER_TYPE_DEFAULT);
}

TEST(Plugins, ProvidersAreUniqueByName) {
  FixturePlugin plugin;
  Provider first(nullptr, nullptr, "tube", "", true);
  // Differs from the first in logo and flag but has the same name, and the name alone decides, so
  // it is not added.
  Provider same(nullptr, nullptr, "tube", "other", false);
  Provider other(nullptr, nullptr, "cast", "", false);
  plugin.addProvider(&first);
  plugin.addProvider(&same);
  plugin.addProvider(&other);
  EXPECT_EQ(plugin.getProviders(), (std::vector<Provider *>{&first, &other}));
}

class ProviderPlugin : public StreamingPlugin {
 public:
  void close() override {}
  std::string getName() override { return "p"; }
  std::string getId() override { return "p"; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  std::vector<Playlist *> getPlaylists() override { return {}; }
  std::string createFriendlyUri(std::string) override { return ""; }
  using StreamingPlugin::search;
  // Stores what it receives and returns the address of a member, so the test can check by pointer
  // that the answer came from here. The caller does not own it.
  Playlist *search(std::string query, std::vector<std::string> words) override {
    lastQuery = query;
    lastWords = words;
    return &answer;
  }
  Playlist answer{1, nullptr, 0};
  std::string lastQuery;
  std::vector<std::string> lastWords;
};

TEST(Providers, SearchGoesToThePluginUnchanged) {
  ProviderPlugin plugin;
  Tag *tag = TagFactory::getInstance()->getTag("provider.tube", "Tube", "");
  Provider provider(&plugin, tag, "tube", "logo", true);
  EXPECT_EQ(provider.search("q", {"a", "b"}), &plugin.answer);
  EXPECT_EQ(plugin.lastQuery, "q");
  EXPECT_EQ(plugin.lastWords, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(provider.getTag(), tag);
  EXPECT_TRUE(provider.isSearchable());
  EXPECT_EQ(plugin.getType(), Plugin::PLUGIN_TYPE_STREAMING);
}

TEST(Tags, OneObjectPerIdFilledInButNeverReplaced) {
  TagFactory *factory = TagFactory::getInstance();
  // The tag starts with empty texts. The second request fills them with N and L; the third brings
  // M and K, which are dropped because a text once set is kept.
  Tag *bare = factory->getTag("tags.A", "", "");
  Tag *filled = factory->getTag("tags.A", "N", "L");
  EXPECT_EQ(bare, filled);
  EXPECT_EQ(filled->getName(), "N");
  EXPECT_EQ(filled->getLogoUri(), "L");
  Tag *again = factory->getTag("tags.A", "M", "K");
  EXPECT_EQ(again->getName(), "N");
  EXPECT_EQ(again->getLogoUri(), "L");
}

TEST(Tags, SortByIdBytesAndResourcesOnlyForALogo) {
  TagFactory *factory = TagFactory::getInstance();
  Tag *lower = factory->getTag("a", "", "");
  Tag *upper = factory->getTag("B", "", "");
  // Ordering goes by byte value: B is 66 and a is 97, so the upper-case id comes first, unlike in
  // a dictionary.
  EXPECT_EQ(Tag::sortTags({lower, upper}), (std::vector<Tag *>{upper, lower}));
  EXPECT_TRUE(Tag::compareTags(upper, lower));
  EXPECT_FALSE(lower->hasResource(0));
  Tag *logo = factory->getTag("tags.logo", "Logo", "http://127.0.0.1/logo.png");
  EXPECT_TRUE(logo->hasResource(0));
  EXPECT_EQ(logo->getResource(1), nullptr);
}

TEST(Tags, ClearingMakesNewObjects) {
  TagFactory *factory = TagFactory::getInstance();
  factory->getTag("tags.old", "Old", "");
  factory->clearTags();
  // Asks with an empty name on purpose: had the old tag survived, its name "Old" would come back.
  Tag *fresh = factory->getTag("tags.old", "", "");
  EXPECT_EQ(fresh->getName(), "") << "a new tag, not the old one";
}

// The factory is locked: threads asking for the same ids all get the one
// object each id has.
TEST(TagThreads, ThreadsAskingForTheSameIdsGetOneObjectEach) {
  TagFactory *factory = TagFactory::getInstance();
  std::atomic<bool> go{false};
  // Sized before the threads start and never resized; each thread appends only to its own inner
  // vector, so the results need no lock.
  std::vector<std::vector<Tag *>> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 400; ++i)
        seen[t].push_back(factory->getTag("race." + std::to_string(i % 40), t == 0 ? "" : "name", ""));
    });
  }
  go.store(true);
  for (std::thread &thread : threads) thread.join();
  // Each thread asked for the 40 ids in order, ten times over, so entry i of its first 40 belongs
  // to race.i. One distinct pointer among the four threads means that they share the object. Its
  // name must be set even if thread 0, which passes an empty one, created it.
  for (int i = 0; i < 40; ++i) {
    std::set<Tag *> objects;
    for (int t = 0; t < 4; ++t) objects.insert(seen[t][i]);
    EXPECT_EQ(objects.size(), 1u) << i;
    EXPECT_EQ((*objects.begin())->getName(), "name");
  }
}

class DetailsPlugin : public FixturePlugin {
 public:
  bool loadData(Content *) override { return true; }
};

TEST(SmallItems, ShowSeasonsAndDetails) {
  FixturePlugin plain;
  DetailsPlugin details;
  Show show(1, &plain);
  EXPECT_EQ(show.getAvType(), AvContent::AV_TYPE_SHOW);
  EXPECT_FALSE(show.isPlayable());
  EXPECT_TRUE(show.getSeasons().empty());
  Playlist season(2, nullptr, 0);
  show.addSeason(&season);
  show.addSeason(&season);
  // Adding the same season twice keeps both entries; the list does not look for duplicates.
  EXPECT_EQ(show.getSeasons().size(), 2u);
  // The show passes the request to its plug-in: the plain fixture answers false and DetailsPlugin
  // answers true.
  EXPECT_FALSE(show.loadData());
  EXPECT_TRUE(Show(3, &details).loadData());
}

TEST(SmallItems, RecommenderPictureAndRecords) {
  Recommender recommender(1, nullptr);
  EXPECT_TRUE(recommender.hasResource(0));
  EXPECT_FALSE(recommender.hasResource(1));
  // A true from hasResource(0) does not promise an object, so a caller still has to check for
  // null. Once pictureUrl is set, the same call returns a resource with that address.
  EXPECT_EQ(recommender.getResource(0), nullptr) << "no picture address";
  recommender.pictureUrl = "http://127.0.0.1/face.png";
  ASSERT_NE(recommender.getResource(0), nullptr);
  EXPECT_EQ(recommender.getResource(0)->getUrl(), "http://127.0.0.1/face.png");

  ParentalRating fallback;
  EXPECT_EQ(fallback.getValue(), 0);
  EXPECT_EQ(fallback.getSystem(), ParentalRating::RATING_SYSTEM_DEFAULT);

  MessagePostStatus status("hello");
  EXPECT_EQ(status.getMessage(), "hello");
  EXPECT_EQ(status.getResponse(), "");
  EXPECT_EQ(status.getAvContent(), nullptr);
  Movie movie(1, nullptr, AvContent::AV_TYPE_MOVIE);
  EXPECT_EQ(movie.getType(), Content::CONTENT_TYPE_CONTENT);
}

}  // namespace
