/*
 * Keeps an ordered list of clips without duplicates, holds a reference on each, and informs
 * listeners of updates and errors. A refresh starts in checkNew, collects clips through
 * stageNewClip, and replaces the old list in releaseClips. The playlist mutex guards the lists,
 * and listeners are called from a copy after the function's own lock is released. A shared set of
 * living playlists, with a mutex that is taken first, lets a listener detach from a playlist that
 * may already be gone.
 */
#include "vimbal/playlist.h"

#include "item_lock.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/clip.h"
#include "vimbal/streaming_plugin.h"
#include "vimbal/tag.h"
#include "vimbal/vimbal.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <unordered_set>

namespace {

// Ten minutes, the age a refresh must exceed before checkNew starts another.
const int64_t kRefreshPeriodSeconds = 600;

// The engine property that holds the favourite mark of a built-in list.
const char *builtInFavoriteKey(const std::string &title) {
  if (title == Playlist::FAVORITE_TITLE) return "favorite.favorite_playlist";
  if (title == Playlist::DOWNLOADS_TITLE) return "favorite.downloads_playlist";
  if (title == Playlist::RECOMMENDED_TITLE) return "favorite.recommended_playlist";
  // Null marks an ordinary list, whose favourite mark is its tag alone.
  return nullptr;
}

// Every playlist alive. Taken before any playlist or listener lock, so a
// listener can let go of a playlist another thread is deleting.
std::mutex &liveMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_set<const Playlist *> &livePlaylists() {
  static std::unordered_set<const Playlist *> live;
  return live;
}

Tag *favoriteTag() { return TagFactory::getInstance()->getTag("catalog.favorite", "Favorite Playlists", ""); }

}  // namespace

const char *const Playlist::FAVORITE_TITLE = "vimbal.playlist.favorite";
const char *const Playlist::DOWNLOADS_TITLE = "vimbal.playlist.downloads";
const char *const Playlist::RECOMMENDED_TITLE = "vimbal.playlist.recommended";

PlaylistListener::PlaylistListener() = default;
PlaylistListener::~PlaylistListener() = default;
void PlaylistListener::notifyPlaylistDestroyed(Playlist *) {}

Playlist::Playlist(unsigned int itemId, Plugin *owner, unsigned int maximum)
    : AvContent(itemId, owner, AV_TYPE_PLAYLIST),
      playlistMutex(new CeMutex()),
      moreClips(false),
      lastRefresh(0),
      previousRefresh(0),
      maximumSize(maximum),
      custom(false),
      fetching(false) {
  setContentType(CONTENT_TYPE_CLIP);
  if (maximumSize > 0) clips.reserve(maximumSize);
  // Registered last, when the members are set up, because removeListenerIfAlive may use the
  // playlist once it is in the set.
  std::lock_guard<std::mutex> live(liveMutex());
  livePlaylists().insert(this);
}

Playlist::~Playlist() {
  // A derived class that did not announce its end tells the watchers here.
  announceDestruction();
  delete playlistMutex;
}

// The live mutex stays held during the callbacks, so another thread in removeListenerIfAlive waits
// until they are done. A watcher must therefore not call removeListenerIfAlive, or create or
// destroy a playlist, from its callback.
void Playlist::announceDestruction() {
  std::lock_guard<std::mutex> live(liveMutex());
  // Leaving the set works only once, so the call from the destructor does nothing after destroy()
  // has already announced the end.
  if (livePlaylists().erase(this) == 0) return;
  std::vector<PlaylistListener *> targets;
  {
    ItemLock lock(playlistMutex);
    targets.swap(destructionWatchers);
  }
  for (PlaylistListener *listener : targets)
    if (listener != nullptr) listener->notifyPlaylistDestroyed(this);
}

void Playlist::destroy(Playlist *playlist) {
  if (playlist == nullptr) return;
  // Announced before the delete, while the parts of a derived class still exist; in the base
  // destructor they would already be gone.
  playlist->announceDestruction();
  delete playlist;
}

// The pointer may be stale, so it is only looked up until the set confirms it. Holding the live
// mutex keeps the playlist from finishing its destruction during the removal.
void Playlist::removeListenerIfAlive(Playlist *playlist, PlaylistListener *listener) {
  if (playlist == nullptr) return;
  std::lock_guard<std::mutex> live(liveMutex());
  if (livePlaylists().count(playlist) != 0) playlist->removeListener(listener);
}

// The tag is set on any list; a built-in list also stores its mark in an engine property, provided
// an engine exists.
void Playlist::setFavorite(bool favorite, int64_t) {
  if (favorite)
    addTag(favoriteTag());
  else
    removeTag(favoriteTag());
  const char *key = builtInFavoriteKey(getName());
  Vimbal *engine = Vimbal::existingInstance();
  if (key != nullptr && engine != nullptr) engine->setProperty(key, favorite ? "true" : "false");
}

bool Playlist::isFavorite() {
  const char *key = builtInFavoriteKey(getName());
  // For a built-in list the property alone decides and the tag is not consulted; without an engine
  // the answer is false.
  if (key != nullptr) {
    Vimbal *engine = Vimbal::existingInstance();
    return engine != nullptr && engine->getProperty(key) == "true";
  }
  return hasTag("catalog.favorite");
}

// The caller must hold the playlist mutex. Null and clips already in the list are refused with
// false.
bool Playlist::insertClip(Clip *clip, const std::string &title) {
  if (clip == nullptr) return false;
  if (std::find(clips.begin(), clips.end(), clip) != clips.end()) return false;
  // The first playlist to insert a clip becomes its original one; later lists leave that alone.
  if (clip->getOriginalPlaylist() == nullptr) clip->setOriginalPlaylist(this);
  // This reference belongs to the list and must be given back wherever a clip leaves it.
  clip->referenceAdd();
  clips.push_back(clip);
  // Sorting takes the playlist mutex again while the caller holds it, so the mutex must let the
  // same thread in twice.
  sortBuiltIn(title);
  return true;
}

void Playlist::sortBuiltIn(const std::string &title) {
  if (title == FAVORITE_TITLE)
    sortClips(SORT_FAVORITED_TIME);
  else if (title == DOWNLOADS_TITLE)
    sortClips(SORT_DOWNLOADED_TIME);
}

// Returns a copy, so listeners can be called without the lock and may add or remove listeners
// meanwhile.
std::vector<PlaylistListener *> Playlist::listenersNow() {
  ItemLock lock(playlistMutex);
  return listeners;
}

void Playlist::tellUpdated() {
  for (PlaylistListener *listener : listenersNow())
    if (listener != nullptr) listener->notifyPlaylistUpdated(this);
}

bool Playlist::addClip(Clip *clip) {
  // The name is read before the mutex is taken and passed down, so getName is not called under the
  // lock.
  const std::string title = getName();
  {
    ItemLock lock(playlistMutex);
    if (!insertClip(clip, title)) return false;
  }
  tellUpdated();
  return true;
}

void Playlist::addClips(std::vector<Clip *> list) {
  const std::string title = getName();
  {
    ItemLock lock(playlistMutex);
    for (Clip *clip : list) insertClip(clip, title);
  }
  // One notice for the whole batch, sent even if no clip was new.
  tellUpdated();
}

// The copy adds no references, so a caller that keeps the clips must hold them itself.
std::vector<Clip *> Playlist::getClips() {
  ItemLock lock(playlistMutex);
  return clips;
}

void Playlist::freeClips() {}

void Playlist::setKeywords(std::vector<std::string> words) {
  ItemLock lock(playlistMutex);
  keywords = words;
}

void Playlist::setExclusionKeywords(std::vector<std::string> words) {
  ItemLock lock(playlistMutex);
  exclusionKeywords = words;
}

std::vector<std::string> Playlist::getKeywords() {
  ItemLock lock(playlistMutex);
  return keywords;
}

std::vector<std::string> Playlist::getExclusionKeywords() {
  ItemLock lock(playlistMutex);
  return exclusionKeywords;
}

void Playlist::cancelAllGetClips() {}

void Playlist::removeClip(Clip *clip) {
  {
    ItemLock lock(playlistMutex);
    auto it = std::find(clips.begin(), clips.end(), clip);
    if (it == clips.end()) return;
    clips.erase(it);
    // Reached only if the clip was in the list, so no reference is given back that the list did
    // not hold.
    clip->referenceRemove({});
  }
  tellUpdated();
}

void Playlist::notifyPlaylistError(std::string message, int code) {
  std::vector<PlaylistListener *> targets;
  {
    ItemLock lock(playlistMutex);
    fetching = false;
    // Undoes the time stamp of the failed refresh, so checkNew can try again at once. With a last
    // refresh at 1000 and a check at 1700, an error sets the time back to 1000.
    lastRefresh = previousRefresh;
    targets = listeners;
  }
  for (PlaylistListener *listener : targets)
    if (listener != nullptr) listener->notifyPlaylistError(this, message, code);
}

void Playlist::notifyPlaylistUpdated() {
  {
    ItemLock lock(playlistMutex);
    fetching = false;
  }
  tellUpdated();
}

std::vector<Clip *> Playlist::getClips2(int start, int count) {
  ItemLock lock(playlistMutex);
  if (start < 0 || count < 0) return {};
  // Added in 64 bits, since two large ints could overflow. The range is all or nothing: with 10
  // clips, start 8 and count 2 give the last two, but count 5 gives none.
  const int64_t end = static_cast<int64_t>(start) + count;
  if (end > static_cast<int64_t>(clips.size())) return {};
  return std::vector<Clip *>(clips.begin() + start, clips.begin() + end);
}

int Playlist::getSize() {
  ItemLock lock(playlistMutex);
  return static_cast<int>(clips.size());
}

bool Playlist::hasMore() {
  ItemLock lock(playlistMutex);
  return moreClips;
}

// Only stamps the time, which puts off the next refresh in checkNew; nothing is loaded here.
void Playlist::loadMore() {
  ItemLock lock(playlistMutex);
  lastRefresh = std::time(nullptr);
}

void Playlist::releaseClips() {
  const std::string title = getName();
  ItemLock lock(playlistMutex);
  // The staged clips are held once more while the old list lets go, so a
  // clip in both lists never drops to zero on the way.
  for (Clip *clip : newClips) clip->referenceAdd();
  // A clip that is in both lists and held only by the old one goes from 1 to 2, back to 1 here, to
  // 2 on insertion and to 1 when the extra hold ends.
  for (Clip *clip : clips) clip->referenceRemove({});
  clips.clear();
  moreClips = true;
  // With nothing staged the list simply stays empty, marked as having more.
  if (newClips.empty()) return;
  std::vector<Clip *> staged;
  // Empties the staging list, so hasNew turns false.
  staged.swap(newClips);
  for (Clip *clip : staged) insertClip(clip, title);
  // One release for each extra hold taken above; a clip staged twice was held twice and is
  // inserted once.
  for (Clip *clip : staged) clip->referenceRemove({});
}

// Does nothing unless the owner is a streaming plugin.
void Playlist::release() {
  if (StreamingPlugin *owner = dynamic_cast<StreamingPlugin *>(getPlugin())) owner->release(this);
}

bool Playlist::isCustom() {
  ItemLock lock(playlistMutex);
  return custom;
}

// Latest time first. Clips with equal times keep their order, and any other mode leaves the list
// alone.
void Playlist::sortClips(SortMode mode) {
  ItemLock lock(playlistMutex);
  if (mode == SORT_FAVORITED_TIME) {
    std::stable_sort(clips.begin(), clips.end(),
                     [](Clip *a, Clip *b) { return a->getFavoritedTime() > b->getFavoritedTime(); });
  } else if (mode == SORT_DOWNLOADED_TIME) {
    std::stable_sort(clips.begin(), clips.end(),
                     [](Clip *a, Clip *b) { return a->getDownloadedTime() > b->getDownloadedTime(); });
  }
}

bool Playlist::hasNew() {
  ItemLock lock(playlistMutex);
  return !newClips.empty();
}

void Playlist::save() {
  setPersistence(true);
  if (StreamingPlugin *owner = dynamic_cast<StreamingPlugin *>(getPlugin())) owner->addPlaylist(this);
}

void Playlist::halt() {}
void Playlist::cancelAll() {}
void Playlist::fetchNew() {}

// Takes no reference: the clip must be kept alive by others until releaseClips, and checkNew
// forgets staged clips without releasing them.
void Playlist::stageNewClip(Clip *clip) {
  if (clip == nullptr) return;
  ItemLock lock(playlistMutex);
  newClips.push_back(clip);
}

bool Playlist::addClipToFront(Clip *clip) {
  if (clip == nullptr) return false;
  const std::string title = getName();
  {
    ItemLock lock(playlistMutex);
    if (std::find(clips.begin(), clips.end(), clip) != clips.end()) return false;
    // Makes room for one clip; a maximum of 0 means no limit. With a maximum of 3 and the clips a,
    // b, c, the list is cut to a, b and the new clip goes in front.
    if (maximumSize > 0 && clips.size() > maximumSize - 1) {
      // Dropped clips give their reference back, as removeClip does.
      std::vector<Clip *> dropped(clips.begin() + (maximumSize - 1), clips.end());
      clips.resize(maximumSize - 1);
      for (Clip *old : dropped) old->referenceRemove({});
    }
    clip->referenceAdd();
    clips.insert(clips.begin(), clip);
    // In the favourites and downloads lists the sort decides the final place, so the clip may not
    // stay in front.
    sortBuiltIn(title);
  }
  tellUpdated();
  return true;
}

void Playlist::addListener(PlaylistListener *listener, std::string tag) {
  if (listener == nullptr) return;
  ItemLock lock(playlistMutex);
  // A listener is registered once; adding it again, even with another tag, keeps the first tag.
  if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end()) return;
  listeners.push_back(listener);
  // Tags share their index with the listeners, so both lists must grow and shrink together.
  listenerTags.push_back(tag);
}

void Playlist::watchDestruction(PlaylistListener *listener) {
  if (listener == nullptr) return;
  ItemLock lock(playlistMutex);
  if (std::find(destructionWatchers.begin(), destructionWatchers.end(), listener) == destructionWatchers.end())
    destructionWatchers.push_back(listener);
}

// Ends both kinds of registration, for updates and for destruction.
void Playlist::removeListener(PlaylistListener *listener) {
  ItemLock lock(playlistMutex);
  destructionWatchers.erase(std::remove(destructionWatchers.begin(), destructionWatchers.end(), listener),
                            destructionWatchers.end());
  auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it == listeners.end()) return;
  // The tag goes first because its index is worked out from the iterator, which the next erase
  // invalidates.
  listenerTags.erase(listenerTags.begin() + (it - listeners.begin()));
  listeners.erase(it);
}

void Playlist::setHasMore(bool more) {
  ItemLock lock(playlistMutex);
  moreClips = more;
}

void Playlist::setCustom(bool isCustomList) {
  ItemLock lock(playlistMutex);
  custom = isCustomList;
}

// True while a refresh is running or has just been started, false if the last one is recent
// enough. At exactly 600 seconds it is still recent.
bool Playlist::checkNew() {
  ItemLock lock(playlistMutex);
  if (fetching) return true;
  const int64_t now = std::time(nullptr);
  if (now - lastRefresh <= kRefreshPeriodSeconds) return false;
  newClips.clear();
  // Kept so that notifyPlaylistError can restore it.
  previousRefresh = lastRefresh;
  lastRefresh = now;
  // Set before the fetch starts, so a fetch that finishes at once can clear it again. fetchNew
  // runs with the mutex held.
  fetching = true;
  fetchNew();
  return true;
}

int Playlist::indexOf(Clip *clip) {
  ItemLock lock(playlistMutex);
  auto it = std::find(clips.begin(), clips.end(), clip);
  return it == clips.end() ? -1 : static_cast<int>(it - clips.begin());
}

bool Playlist::comparePlaylists(Playlist *a, Playlist *b) { return a->getTitle() < b->getTitle(); }

// Works on its own copy, so the caller's list keeps its order; equal titles stay in the order
// given.
std::vector<Playlist *> Playlist::sortPlaylists(std::vector<Playlist *> playlists) {
  std::stable_sort(playlists.begin(), playlists.end(), comparePlaylists);
  return playlists;
}
