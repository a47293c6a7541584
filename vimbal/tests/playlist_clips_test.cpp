/*
 * Tests clips and playlists together: a list counts a reference on each clip it holds, tells its
 * listeners about changes and announces its own end to watchers. Small subclasses of the listener
 * and of Playlist record what they hear or stand in for the fetching of new clips. Single-threaded
 * tests cover order, size limits, windows, refreshing and favourites. Two threaded tests let a
 * deletion meet a reader, and a writer meet readers. The clips stay owned by the tests, while the
 * lists hold plain pointers to them.
 */
#include "vimbal/clip.h"
#include "vimbal/playlist.h"
#include "vimbal/tag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The returned vector owns the clips, whose addresses stay fixed while playlists point to them.
// Ids start at 0 but titles at 1, so clips[0] is "c1".
std::vector<std::unique_ptr<Clip>> makeClips(int count) {
  std::vector<std::unique_ptr<Clip>> clips;
  for (int i = 0; i < count; ++i) {
    clips.emplace_back(new Clip(static_cast<unsigned int>(i), nullptr, AvContent::AV_TYPE_CLIP));
    clips.back()->setTitle("c" + std::to_string(i + 1));
  }
  return clips;
}

std::vector<std::string> titles(const std::vector<Clip *> &clips) {
  std::vector<std::string> names;
  for (Clip *clip : clips) names.push_back(clip->getTitle());
  return names;
}

// Counts both kinds of notice and keeps the last error. Updates and errors are counted apart, so a
// test can tell which one a refresh ended with.
class CountingListener : public PlaylistListener {
 public:
  void notifyPlaylistUpdated(Playlist *) override { ++updated; }
  void notifyPlaylistError(Playlist *, std::string message, int code) override {
    ++errors;
    lastMessage = message;
    lastCode = code;
  }
  int updated = 0;
  int errors = 0;
  std::string lastMessage;
  int lastCode = 0;
};

TEST(Clips, FreshClipDefaultsAndReferenceCounting) {
  Clip clip(1, nullptr, AvContent::AV_TYPE_CLIP);
  EXPECT_EQ(clip.getReferenceCount(), 0);
  EXPECT_EQ(clip.getOriginalPlaylist(), nullptr);
  EXPECT_EQ(clip.getRating(), 0.0);
  EXPECT_EQ(clip.getViewCount(), 0u);
  EXPECT_FALSE(clip.isFavorite());
  EXPECT_TRUE(clip.isPlayable());
  EXPECT_EQ(clip.getType(), Content::CONTENT_TYPE_CLIP);

  // The count may go below zero. The result is true when a removal lands on zero: from 0 to -1
  // gives false, and below, 2 to 1 gives false and 1 to 0 gives true.
  EXPECT_FALSE(clip.referenceRemove({}));
  EXPECT_EQ(clip.getReferenceCount(), -1);

  Clip shared(2, nullptr, AvContent::AV_TYPE_CLIP);
  shared.referenceAdd();
  shared.referenceAdd();
  EXPECT_FALSE(shared.referenceRemove({}));
  EXPECT_TRUE(shared.referenceRemove({}));
}

TEST(Clips, UriChoiceAndStoredTimes) {
  Clip clip(1, nullptr, AvContent::AV_TYPE_CLIP);
  clip.propertyAdd("uri:http", "http-uri");
  EXPECT_EQ(clip.getUri(Clip::URI_HTTP), "http-uri");
  // An unknown type finds no address of its own and gives an empty string. Once "media:content" is
  // set, it answers for each type tried, even ahead of the "uri:http" stored before.
  EXPECT_EQ(clip.getUri(static_cast<Clip::UriType>(7)), "");
  clip.propertyAdd("media:content", "content-uri");
  for (int type : {0, 1, 2, 3, 7}) EXPECT_EQ(clip.getUri(static_cast<Clip::UriType>(type)), "content-uri");

  // 4102444800 is larger than INT_MAX (2147483647), so it comes back whole only if the time is
  // kept in more than 32 bits on its whole way through the properties.
  for (int64_t t : std::vector<int64_t>{INT_MIN, -1, 0, 1, INT_MAX, 4102444800LL /* 2100 */}) {
    clip.setDownloadedTime(t);
    EXPECT_EQ(clip.getDownloadedTime(), t);
  }
  clip.setFavorite(true, 4102444800LL);
  EXPECT_TRUE(clip.isFavorite());
  EXPECT_EQ(clip.getFavoritedTime(), 4102444800LL) << "times past 2038 read back whole";
  clip.setFavorite(false, 5);
  EXPECT_FALSE(clip.isFavorite());
  EXPECT_EQ(clip.getFavoritedTime(), 4102444800LL) << "unmarking keeps the time";

  clip.propertyAdd("published:date", "2013-03-07");
  EXPECT_EQ(clip.getDate(AvContent::DATE_PUBLISHED), "2013-03-07");
  EXPECT_EQ(clip.getDate(AvContent::DATE_RECORDED), "2013-03-07");
}

TEST(Playlists, AddingTwiceKeepsOneEntryAndTheFirstOrigin) {
  auto clips = makeClips(1);
  Playlist a(1, nullptr, 0), b(2, nullptr, 0);
  CountingListener listener;
  a.addListener(&listener, "gui");
  EXPECT_TRUE(a.addClip(clips[0].get()));
  // The refused second add must leave no trace: no second entry, no extra reference and no notice.
  EXPECT_FALSE(a.addClip(clips[0].get()));
  EXPECT_EQ(a.getSize(), 1);
  EXPECT_EQ(clips[0]->getReferenceCount(), 1);
  EXPECT_EQ(listener.updated, 1);
  EXPECT_TRUE(b.addClip(clips[0].get()));
  // A later list takes a reference of its own but does not replace the list that the clip was
  // first added to.
  EXPECT_EQ(clips[0]->getOriginalPlaylist(), &a);
  EXPECT_EQ(a.indexOf(clips[0].get()), 0);
  EXPECT_EQ(a.indexOf(nullptr), -1);
}

class WatchingListener : public CountingListener {
 public:
  void notifyPlaylistDestroyed(Playlist *playlist) override { destroyed.push_back(playlist); }
  std::vector<Playlist *> destroyed;
};

// Only watchers hear of the deletion, and only while they watch; a
// listener may let go of a list another owner deleted already.
TEST(Playlists, WatchersAreToldOfTheDeletion) {
  WatchingListener watcher, removed, plain;
  auto *list = new Playlist(1, nullptr, 0);
  list->addListener(&watcher, "gui");
  list->watchDestruction(&watcher);
  list->addListener(&removed, "gui");
  list->watchDestruction(&removed);
  list->addListener(&plain, "gui");
  // Ends the watch as well as the listening, so this listener hears nothing of the deletion below.
  // The plain listener hears nothing because it did not ask to watch.
  Playlist::removeListenerIfAlive(list, &removed);
  // Keeps the address for comparison after the delete.
  Playlist *const gone = list;
  delete list;
  EXPECT_EQ(watcher.destroyed, std::vector<Playlist *>{gone});
  EXPECT_TRUE(removed.destroyed.empty());
  EXPECT_TRUE(plain.destroyed.empty());
  Playlist::removeListenerIfAlive(gone, &watcher);  // must not touch it
  Playlist::removeListenerIfAlive(nullptr, &watcher);
}

// A list that says which class answers; announces its end first, as a
// derived list should.
class AnnouncingPlaylist : public Playlist {
 public:
  explicit AnnouncingPlaylist(bool announce) : Playlist(2, nullptr, 0), announceFirst(announce) {}
  ~AnnouncingPlaylist() override {
    // With false the destructor stays silent, which leaves the announcement to destroy().
    if (announceFirst) announceDestruction();
  }
  // Marks the derived class: 42 is returned while the derived part stands. Once its destructor has
  // finished, the same call would reach Playlist::getSize and count an empty list.
  int getSize() override { return 42; }

 private:
  bool announceFirst;
};

class ReadingWatcher : public CountingListener {
 public:
  void notifyPlaylistDestroyed(Playlist *playlist) override {
    ++told;
    sizeSeen = playlist->getSize();
  }
  int told = 0;
  // Starts at -1, which neither class returns here, so a watcher that was not called is told apart
  // from one that read a size.
  int sizeSeen = -1;
};

// A watcher hears of the deletion while the whole list still stands (its
// calls reach the derived class), once, whether the derived destructor or
// destroy() announces it.
TEST(Playlists, DeletionIsAnnouncedBeforeTheDerivedPartGoes) {
  for (bool throughDestroy : {false, true}) {
    ReadingWatcher watcher;
    // Exactly one side announces: the derived destructor when the list is deleted directly,
    // destroy() otherwise. A count of 1 also shows that the base destructor does not announce
    // again.
    auto *list = new AnnouncingPlaylist(!throughDestroy);
    list->watchDestruction(&watcher);
    if (throughDestroy)
      Playlist::destroy(list);
    else
      delete list;
    EXPECT_EQ(watcher.told, 1) << throughDestroy;
    EXPECT_EQ(watcher.sizeSeen, 42) << throughDestroy;
  }
  Playlist::destroy(nullptr);
}

// A watcher that reads its list under its own lock, as the GUI does.
class LockedReader : public CountingListener {
 public:
  void notifyPlaylistDestroyed(Playlist *) override {
    // The same lock as in read(). The announcement waits for a read in progress, and reads that
    // come later find null. The deleting thread cannot go on until this returns.
    std::lock_guard<std::mutex> hold(mutex);
    list = nullptr;
  }
  bool read() {
    // Held across getSize as well as the null check. Letting go between the two would allow the
    // list to be destroyed before the call.
    std::lock_guard<std::mutex> hold(mutex);
    if (list == nullptr) return false;
    sizeSeen = list->getSize();
    return true;
  }
  std::mutex mutex;
  Playlist *list = nullptr;
  int sizeSeen = 0;
};

// Another thread deletes the list while the reader calls into it: the
// reader's last call finishes before any part of the list is destroyed.
TEST(PlaylistWatchers, ReaderUnderItsLockMeetsTheDeletion) {
  // Where the deletion meets the reads depends on timing, so the race is run many times.
  for (int round = 0; round < 50; ++round) {
    LockedReader reader;
    auto *list = new AnnouncingPlaylist(true);
    reader.list = list;
    list->watchDestruction(&reader);
    std::atomic<bool> started{false};
    std::thread deleter([&] {
      while (!started.load()) std::this_thread::yield();
      delete list;
    });
    // Releases the deleter when the reader is about to start. The read loop ends once the
    // announcement has cleared the pointer, and the join comes before the reader goes out of
    // scope.
    started = true;
    while (reader.read()) EXPECT_EQ(reader.sizeSeen, 42);
    deleter.join();
  }
}

TEST(Playlists, BuiltInListsSortNewestFirst) {
  auto clips = makeClips(3);
  const int64_t favourited[] = {10, 30, 20};
  for (int i = 0; i < 3; ++i) clips[i]->propertyAdd("favorited:date", std::to_string(favourited[i]));
  Playlist favourites(1, nullptr, 0);
  // The name selects the sorting, so it is set before the clips go in. The times 10, 30 and 20
  // give c2, c3, c1.
  favourites.setName(Playlist::FAVORITE_TITLE);
  for (auto &clip : clips) favourites.addClip(clip.get());
  EXPECT_EQ(titles(favourites.getClips()), (std::vector<std::string>{"c2", "c3", "c1"}));

  Playlist downloads(2, nullptr, 0);
  downloads.setName(Playlist::DOWNLOADS_TITLE);
  const int64_t downloaded[] = {5, 1, 9};
  for (int i = 0; i < 3; ++i) clips[i]->setDownloadedTime(downloaded[i]);
  downloads.addClips({clips[0].get(), clips[1].get(), clips[2].get()});
  EXPECT_EQ(titles(downloads.getClips()), (std::vector<std::string>{"c3", "c1", "c2"}));

  Playlist plain(3, nullptr, 0);
  plain.addClips({clips[0].get(), clips[1].get(), clips[2].get()});
  // The clips still carry favourite and download times, but a list with neither built-in name does
  // not sort by them and keeps the order of adding.
  plain.sortClips(Playlist::SORT_DATE);
  EXPECT_EQ(titles(plain.getClips()), (std::vector<std::string>{"c1", "c2", "c3"}));
}

TEST(Playlists, AddClipToFrontDropsTheTailAndItsReferences) {
  auto clips = makeClips(6);
  Playlist list(1, nullptr, 3);
  CountingListener listener;
  list.addListener(&listener, "");
  for (int i = 0; i < 5; ++i) list.addClip(clips[i].get());
  // The limit of 3 does not hold back addClip; it is applied when a clip is put in front. Of the
  // six clips then present, the new one, c1 and c2 stay.
  EXPECT_EQ(list.getSize(), 5);
  Clip *fresh = clips[5].get();
  fresh->setTitle("new");
  EXPECT_TRUE(list.addClipToFront(fresh));
  EXPECT_EQ(titles(list.getClips()), (std::vector<std::string>{"new", "c1", "c2"}));
  for (int i = 2; i < 5; ++i) EXPECT_EQ(clips[i]->getReferenceCount(), 0) << "dropped " << i;
  EXPECT_EQ(clips[0]->getReferenceCount(), 1);
  EXPECT_EQ(fresh->getReferenceCount(), 1);
  EXPECT_EQ(fresh->getOriginalPlaylist(), nullptr) << "the front insertion leaves the origin alone";
  EXPECT_FALSE(list.addClipToFront(fresh));
  // Five adds and one front insertion. Dropping three clips sends no notices of its own, and the
  // refused repeat sends none.
  EXPECT_EQ(listener.updated, 6);
}

TEST(Playlists, RemoveAndWindows) {
  auto clips = makeClips(3);
  Playlist list(1, nullptr, 0);
  CountingListener listener;
  list.addClips({clips[0].get(), clips[1].get(), clips[2].get()});
  list.addListener(&listener, "");
  list.removeClip(clips[1].get());
  EXPECT_EQ(clips[1]->getReferenceCount(), 0);
  EXPECT_EQ(listener.updated, 1);
  list.removeClip(clips[1].get());
  EXPECT_EQ(listener.updated, 1) << "an absent clip tells nobody";

  const int size = list.getSize();
  EXPECT_EQ(list.getClips2(0, size).size(), 2u);
  // The arguments are a start and a count. A window that runs past the end gives nothing, not a
  // shortened part: two clips from position 1 do not fit in a list of two, but one does.
  EXPECT_TRUE(list.getClips2(1, size).empty());
  EXPECT_EQ(titles(list.getClips2(1, 1)), std::vector<std::string>{"c3"});
  EXPECT_TRUE(list.getClips2(-1, 1).empty());
  // Start plus count would overflow an int here, so the range check has to work without that sum.
  EXPECT_TRUE(list.getClips2(INT_MAX, INT_MAX).empty());
}

class FetchingPlaylist : public Playlist {
 public:
  FetchingPlaylist() : Playlist(1, nullptr, 0) {}
  int fetches = 0;
  Clip *next = nullptr;

 protected:
  // Stages a clip but does not report the end of the refresh. The test does that by calling
  // notifyPlaylistUpdated or notifyPlaylistError, and so controls how long the refresh lasts.
  void fetchNew() override {
    ++fetches;
    if (next != nullptr) stageNewClip(next);
  }
};

TEST(Playlists, PeriodicRefreshStartsOnceAndRetriesAfterAnError) {
  FetchingPlaylist list;
  CountingListener listener;
  list.addListener(&listener, "");
  auto clips = makeClips(2);
  list.addClip(clips[0].get());
  list.next = clips[1].get();

  EXPECT_TRUE(list.checkNew());
  EXPECT_EQ(list.fetches, 1);
  EXPECT_TRUE(list.hasNew());
  // True here means that a refresh is running, not that one was started: the fetch count stays at
  // 1.
  EXPECT_TRUE(list.checkNew()) << "a refresh is under way";
  EXPECT_EQ(list.fetches, 1);
  list.notifyPlaylistUpdated();
  EXPECT_FALSE(list.checkNew()) << "within the period after a finished refresh";
  EXPECT_EQ(list.fetches, 1);

  // Swaps the staged clips in: c1 gives its reference back and c2 gains one. Until this call the
  // staged clip is reported by hasNew.
  list.releaseClips();
  EXPECT_EQ(titles(list.getClips()), std::vector<std::string>{"c2"});
  EXPECT_EQ(clips[0]->getReferenceCount(), 0);
  EXPECT_EQ(clips[1]->getReferenceCount(), 1);
  EXPECT_FALSE(list.hasNew());
  EXPECT_TRUE(list.hasMore());

  FetchingPlaylist failing;
  failing.addListener(&listener, "");
  EXPECT_TRUE(failing.checkNew());
  failing.notifyPlaylistError("timeout", 7);
  EXPECT_EQ(listener.errors, 1);
  EXPECT_EQ(listener.lastMessage, "timeout");
  EXPECT_EQ(listener.lastCode, 7);
  // The error ended the refresh without counting as a finished one, so the next check may fetch at
  // once, without waiting for the period.
  EXPECT_TRUE(failing.checkNew()) << "an error restores the old refresh time";
  EXPECT_EQ(failing.fetches, 2);

  failing.notifyPlaylistUpdated();
  failing.loadMore();
  EXPECT_FALSE(failing.checkNew());
}

TEST(Playlists, ListenersAreUniqueAndRemovedWithTheirTag) {
  Playlist list(1, nullptr, 0);
  CountingListener a, b;
  list.addListener(&a, "a");
  // The listener is already known, so the second tag adds no registration, and a null listener is
  // ignored.
  list.addListener(&a, "again");
  list.addListener(nullptr, "null");
  list.addListener(&b, "b");
  list.notifyPlaylistUpdated();
  EXPECT_EQ(a.updated, 1);
  list.removeListener(&a);
  list.notifyPlaylistUpdated();
  EXPECT_EQ(a.updated, 1);
  EXPECT_EQ(b.updated, 2);
}

TEST(Playlists, FavouriteMarkFollowsTheTagOrTheEngineProperty) {
  Playlist user(1, nullptr, 0);
  user.setName("mine");
  EXPECT_FALSE(user.isFavorite());
  user.setFavorite(true, 0);
  EXPECT_TRUE(user.isFavorite());
  EXPECT_TRUE(user.hasTag(std::string("catalog.favorite")));
  user.setFavorite(false, 0);
  EXPECT_FALSE(user.isFavorite());

  Playlist builtIn(2, nullptr, 0);
  // The name decides how the mark is kept. An ordinary list uses a tag, while this one relies on
  // an engine property, which cannot be stored here.
  builtIn.setName(Playlist::FAVORITE_TITLE);
  builtIn.setFavorite(true, 0);
  EXPECT_FALSE(builtIn.isFavorite()) << "an engine without database stores no property";
}

TEST(Playlists, SortPlaylistsByTitleBytes) {
  Playlist b(1, nullptr, 0), a(2, nullptr, 0), upper(3, nullptr, 0);
  b.setName("b");
  a.setName("a");
  upper.setName("Z");
  std::vector<Playlist *> sorted = Playlist::sortPlaylists({&b, &a, &upper});
  // Comparison by byte value puts "Z" (0x5A) ahead of "a" (0x61), so capitals come first.
  EXPECT_EQ(sorted, (std::vector<Playlist *>{&upper, &a, &b}));
}

// List operations hold the playlist mutex: a writer and readers on other
// threads leave the list and the counts whole.
TEST(PlaylistThreads, ConcurrentListOperationsRunClean) {
  auto clips = makeClips(32);
  Playlist list(1, nullptr, 8);
  std::atomic<bool> go{false};
  std::thread writer([&] {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < 200; ++round)
      for (auto &clip : clips) {
        // Even rounds push the 32 clips to the front of a list limited to 8, which drops clips all
        // the time. Odd rounds remove them, including many that are already gone. The last round,
        // 199, is odd.
        if (round % 2 == 0)
          list.addClipToFront(clip.get());
        else
          list.removeClip(clip.get());
      }
  });
  std::thread reader([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 4000; ++i) {
      // Size and window are two separate calls, so the list may shrink in between. The window then
      // runs past the end and comes back empty.
      std::vector<Clip *> now = list.getClips2(0, list.getSize());
      (void)now;
      (void)list.getClips();
      (void)list.indexOf(clips[i % 32].get());
    }
  });
  go.store(true);
  writer.join();
  reader.join();
  // Summed after both joins. A reference lost or given back twice in the race would make the sum
  // differ from the number of entries.
  int held = 0;
  for (auto &clip : clips) held += clip->getReferenceCount();
  EXPECT_EQ(held, list.getSize()) << "every reference given back";
}

}  // namespace
