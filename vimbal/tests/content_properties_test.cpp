/*
 * Pins down how content items behave as seen through their public calls. Most tests put text into
 * an item's property bag and read it back through the typed getters, which shows how booleans,
 * numbers, titles, dates and addresses are derived from stored strings. Others cover resource
 * fallbacks, listeners that change the list while it is being walked, and the order of tags. The
 * last one lets several threads work on one item at once. The items are built with a null plug-in,
 * so no plug-in is needed.
 */
#include "vimbal/av_content.h"
#include "vimbal/ce_properties.h"
#include "vimbal/content.h"
#include "vimbal/parental_rating.h"
#include "vimbal/resource.h"
#include "vimbal/resource_loader.h"
#include "vimbal/tag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The getter looks for the lower-case word inside the text, so "untrue" counts as true while
// "TRUE" and "1" do not.
TEST(ContentProperties, BooleansAreTheWordTrueAnywhereInLowerCase) {
  Content item(1, nullptr);
  item.setBoolProperty("k", false);
  // The fallback "d" would come back if the key were absent; the empty string shows that false is
  // stored as "".
  EXPECT_EQ(item.propertyGet("k", "d"), "") << "a false boolean is stored, not absent";
  struct Case {
    const char *stored;
    bool expected;
  } cases[] = {{"true", true}, {"xtrue", true}, {"untrue", true}, {"TRUE", false},
               {"1", false},   {"false", false}, {"", false}};
  for (const Case &c : cases) {
    item.propertyAdd("k", c.stored);
    EXPECT_EQ(item.getBoolProperty("k"), c.expected) << c.stored;
  }
  EXPECT_FALSE(item.getBoolProperty("missing"));
}

// Reading stops at the first character that is not part of the number: "-12ab" gives -12, and
// "ab12", which starts with none, gives 0. A number too large for an int is held at 2147483647.
TEST(ContentProperties, IntegersAreTheLeadingSignedNumber) {
  Content item(1, nullptr);
  struct Case {
    const char *stored;
    int expected;
  } cases[] = {{"-12ab", -12}, {"ab12", 0}, {"42", 42}, {"", 0}, {"+7", 7}, {"99999999999", 2147483647}};
  for (const Case &c : cases) {
    item.propertyAdd("n", c.stored);
    EXPECT_EQ(item.getIntProperty("n"), c.expected) << c.stored;
  }
  // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
  // applied to that literal only afterwards.
  item.setIntProperty("n", -2147483647 - 1);
  EXPECT_EQ(item.propertyGet("n", ""), "-2147483648");
  EXPECT_EQ(item.getIntProperty("missing"), 0);
}

TEST(ContentProperties, MediaTitleAndDescriptionWinWhenNotEmpty) {
  Content item(1, nullptr);
  EXPECT_EQ(item.getTitle(), "");
  item.setTitle("B");
  item.setDescription("plain");
  EXPECT_EQ(item.getTitle(), "B");
  item.propertyAdd("media:title", "A");
  item.propertyAdd("media:description", "feed");
  EXPECT_EQ(item.getTitle(), "A");
  EXPECT_EQ(item.getDescription(), "feed");
  // An empty feed title does not hide the item's own: the title falls back to "B" although the key
  // is still present.
  item.propertyAdd("media:title", "");
  EXPECT_EQ(item.getTitle(), "B");
}

TEST(ContentProperties, DetailsArePresentUntilClearedAndNewItemsStartEmpty) {
  Content item(7, nullptr);
  EXPECT_TRUE(item.hasData());
  item.setHasData(false);
  EXPECT_FALSE(item.hasData());
  item.setHasData(true);
  EXPECT_TRUE(item.hasData());
  EXPECT_EQ(item.getHash(), 0u);
  EXPECT_EQ(item.getShow(), nullptr);
  EXPECT_EQ(item.getAuthentication(), nullptr);
  EXPECT_FALSE(item.loadData());
  EXPECT_EQ(item.getId(), 7u);
}

// Plain items and AvContent items draw on the same counter. The check holds as long as no other
// item is created between these three.
TEST(ContentProperties, ConsecutiveItemsHaveConsecutiveObjectNumbers) {
  Content first(1, nullptr);
  AvContent second(1, nullptr, AvContent::AV_TYPE_CLIP);
  Content third(1, nullptr);
  EXPECT_EQ(second.getObjectId(), first.getObjectId() + 1);
  EXPECT_EQ(third.getObjectId(), second.getObjectId() + 1);
}

// Key "b" exists on both sides and takes the source's value, "c" exists only in the item and
// stays, and "a" is new.
TEST(ContentProperties, AddPropertiesReplacesAndLeavesTheSourceAlone) {
  Content item(1, nullptr);
  item.propertyAdd("b", "old");
  item.propertyAdd("c", "kept");
  CeProperties source;
  source.setProperty("a", "1");
  source.setProperty("b", "new");
  item.addProperties(&source);
  EXPECT_EQ(item.propertyGet("a", ""), "1");
  EXPECT_EQ(item.propertyGet("b", ""), "new");
  EXPECT_EQ(item.propertyGet("c", ""), "kept");
  // Both keys are still in the source, so its entries were copied and not moved.
  EXPECT_EQ(source.getKeys().size(), 2u);
}

TEST(ContentResources, KindsFallBackToTheThumbnailAndThenTheDefaultImage) {
  Content item(1, nullptr);
  Resource *fallback = item.getResource(2);
  ASSERT_NE(fallback, nullptr);
  // Compares pointers, not addresses as text: the loader has to hand out the same Resource for the
  // same URL.
  EXPECT_EQ(fallback, CeResourceLoader::getResource(Content::defaultThumbnailUrl(), 0));
  EXPECT_NE(Content::defaultThumbnailUrl().find("images/default_thumbnail.png"), std::string::npos);

  item.propertyAdd("image:thumbnail", "http://127.0.0.1/thumb.png");
  item.propertyAdd("image:poster", "http://127.0.0.1/poster.png");
  Resource *thumbnail = CeResourceLoader::getResource("http://127.0.0.1/thumb.png", 0);
  EXPECT_EQ(item.getResource(2), thumbnail);
  // Kind 12 has no picture of its own here and gets the thumbnail, as kind 1 does below; kind 4
  // finds its poster.
  EXPECT_EQ(item.getResource(12), thumbnail);
  EXPECT_EQ(item.getResource(1), thumbnail) << "no preview: the thumbnail";
  EXPECT_EQ(item.getResource(4)->getUrl(), "http://127.0.0.1/poster.png");
  EXPECT_TRUE(item.hasResource(9));
}

// Notes each call as the text followed by "+" or "-" for the flag. If late is set, it also adds
// that listener to the item from inside the call.
class RecordingListener : public ContentListener {
 public:
  void notifyContentChanged(Content *item, bool flag, std::string text) override {
    calls.push_back(text + (flag ? "+" : "-"));
    if (late != nullptr) {
      item->addListener(late);
      // Cleared after use, so a second notification does not try to add the listener again.
      late = nullptr;
    }
  }
  std::vector<std::string> calls;
  ContentListener *late = nullptr;
};

// Covers adding twice, adding null, adding during a notification and removing.
TEST(ContentListeners, AddedOnceRemovedOnceAndCalledWhenAddedDuringTheWalk) {
  Content item(1, nullptr);
  RecordingListener first, second;
  item.addListener(&first);
  item.addListener(&first);
  item.addListener(nullptr);
  first.late = &second;
  item.notifyListeners(true, "x");
  // A single "x+" although the listener was added twice: the repeated add was ignored.
  EXPECT_EQ(first.calls, std::vector<std::string>{"x+"});
  EXPECT_EQ(second.calls, std::vector<std::string>{"x+"}) << "added during the walk, called in it";
  item.removeListener(&first);
  item.removeListener(&second);
  item.notifyListeners(false, "y");
  // Still one call each after the second notification, so one removal was enough even for the
  // listener added twice.
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(second.calls.size(), 1u);
}

TEST(AvContentItems, KindPlayabilityAndUpdatedFlag) {
  AvContent playable(1, nullptr, AvContent::AV_TYPE_CLIP);
  AvContent plain(2, nullptr);
  EXPECT_TRUE(playable.isPlayable());
  EXPECT_FALSE(plain.isPlayable());
  EXPECT_EQ(plain.getAvType(), AvContent::AV_TYPE_NONE);
  EXPECT_EQ(playable.getAvType(), AvContent::AV_TYPE_CLIP);

  playable.setPlayable(true);
  // The flag marks a change of value and not a call of the setter: a clip starts out playable, so
  // setting true again leaves it down.
  EXPECT_FALSE(playable.isStateUpdated()) << "repeating the value raises nothing";
  playable.setPlayable(false);
  EXPECT_TRUE(playable.isStateUpdated());
  EXPECT_FALSE(playable.isPlayable());
  // The flag stays up until it is lowered by hand; without this step the next check could not tell
  // a new change from the old one.
  playable.setStateUpdated(false);
  playable.setPlayable(false);
  EXPECT_FALSE(playable.isStateUpdated());

  playable.setPersistence(false);
  // False is stored as the empty string here too, so the fallback "d" is not returned.
  EXPECT_EQ(playable.propertyGet("persistence", "d"), "");
  playable.setName("News");
  EXPECT_EQ(playable.getTitle(), "News");
  EXPECT_EQ(playable.getName(), "News");
}

TEST(AvContentItems, UrlTypesReadTheirSevenKeys) {
  AvContent item(1, nullptr, AvContent::AV_TYPE_LIVE_STREAM);
  // The order matters: the index of each key is cast to UrlType below, so the array has to follow
  // the enumerators from 0 to 6.
  const char *keys[] = {"media:content", "url:flv", "url:hls", "media:content:friendly",
                        "media:content:http", "media:content:h263", "media:content:mp4"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(item.getUrl(static_cast<AvContent::UrlType>(i)), "") << keys[i];
  for (int i = 0; i < 7; ++i) item.propertyAdd(keys[i], std::string("u") + std::to_string(i));
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(item.getUrl(static_cast<AvContent::UrlType>(i)), "u" + std::to_string(i)) << keys[i];
  // One past the last type and one before the first: a value outside the range gives "" and not a
  // neighbour's address.
  EXPECT_EQ(item.getUrl(static_cast<AvContent::UrlType>(7)), "");
  EXPECT_EQ(item.getUrl(static_cast<AvContent::UrlType>(-1)), "");
}

// These two kinds take the favourite, download and recommendation setters without effect: after
// 55, 66 and 3 are set, the getters still give 0.
TEST(AvContentItems, DefaultsOfTheFavouriteAndRatingFamily) {
  Application application(0, nullptr, AvContent::AV_TYPE_APPLICATION);
  Advertisement advert(0, nullptr, AvContent::AV_TYPE_ADVERTISEMENT);
  // Going through base pointers makes sure that the virtual calls are the ones tested.
  for (AvContent *item : std::vector<AvContent *>{&application, &advert}) {
    item->setFavorite(true, 55);
    item->setDownloadedTime(66);
    item->setRecommendationsCount(3);
    EXPECT_FALSE(item->isFavorite());
    EXPECT_EQ(item->getFavoritedTime(), 0);
    EXPECT_EQ(item->getDownloadedTime(), 0);
    EXPECT_EQ(item->getRecommendationsCount(), 0);
    EXPECT_EQ(item->getParentalRating()->getValue(), -1);
    EXPECT_EQ(item->getParentalRating()->getSystem(), ParentalRating::RATING_SYSTEM_DEFAULT);
    EXPECT_FALSE(item->isBlockedByParentalControl()) << "parental control is off on a bare engine";
    item->propertyAdd("date:published", "2020");
    EXPECT_EQ(item->getDate(AvContent::DATE_PUBLISHED), "2020");
    // A date type other than the published one gets the published date as well.
    EXPECT_EQ(item->getDate(static_cast<AvContent::DateType>(5)), "2020");
  }
  EXPECT_EQ(advert.getAvType(), AvContent::AV_TYPE_ADVERTISEMENT);
}

TEST(AvContentItems, TagsAreKeptByIdInInsertionOrder) {
  TagFactory *factory = TagFactory::getInstance();
  Tag *news = factory->getTag("test.news", "News", "");
  Tag *sport = factory->getTag("test.sport", "Sport", "");
  AvContent item(1, nullptr, AvContent::AV_TYPE_CLIP);
  item.addTags({});
  EXPECT_TRUE(item.getTags().empty());
  // The second "sport" is dropped and the first keeps its place, so the order is sport, news.
  item.addTags({sport, news, sport});
  EXPECT_EQ(item.getTags(), (std::vector<Tag *>{sport, news}));
  EXPECT_TRUE(item.hasTag(news));
  // Looks the tag up by its id, where the line above passes the tag itself.
  EXPECT_TRUE(item.hasTag(std::string("test.sport")));
  item.removeTag(sport);
  EXPECT_FALSE(item.hasTag(std::string("test.sport")));
  EXPECT_EQ(item.getTags(), std::vector<Tag *>{news});
}

// The item's mutex guards its bag: readers and writers on several threads
// leave it whole (run under the sanitizers).
TEST(ContentThreads, ThreadsSharingOneItemsPropertiesRunClean) {
  AvContent item(1, nullptr, AvContent::AV_TYPE_CLIP);
  // Holds the threads back until all four exist, so that their loops overlap instead of running
  // one after another.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The number t is captured by value because the loop goes on changing it; the item and the
    // flag are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&item, &go, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        // The remainder gives "k0" to "k16", the same 17 keys for all four threads, so they keep
        // colliding on them. The "t" key below belongs to one thread.
        const std::string key = "k" + std::to_string(i % 17);
        item.setIntProperty(key, i);
        item.propertyAdd("t" + std::to_string(t), key);
        (void)item.getIntProperty(key);
        (void)item.getTitle();
        item.setPlayable(i % 2 == 0);
      }
    });
  }
  go.store(true);
  for (std::thread &thread : threads) thread.join();
  // The last round has i = 1999, and 1999 % 17 is 10, so each thread leaves "k10" under its own
  // key. The check asks only that the entry survived.
  for (int t = 0; t < 4; ++t) EXPECT_FALSE(item.propertyGet("t" + std::to_string(t), "").empty());
}

}  // namespace
