// Ordered list of clips with paging, periodic refresh and listeners.
// Lock order: the playlist mutex before a clip's mutexes, never the
// reverse (a clip's listeners do not call into playlists).
#ifndef VIMBAL_PLAYLIST_H
#define VIMBAL_PLAYLIST_H

#include "vimbal/av_content.h"

#include <cstdint>
#include <string>
#include <vector>

class Clip;
class Playlist;

class VIMBAL_API PlaylistListener {
 public:
  PlaylistListener();
  virtual ~PlaylistListener();
  virtual void notifyPlaylistUpdated(Playlist *playlist) = 0;
  virtual void notifyPlaylistError(Playlist *playlist, std::string message, int code) = 0;
  // The playlist is being deleted; it must not be used once this returns.
  // Only for listeners added with watchDestruction; called with no lock of
  // the playlist held.
  virtual void notifyPlaylistDestroyed(Playlist *playlist);
};

class VIMBAL_API Playlist : public AvContent {
 public:
  enum SortMode {
    SORT_NONE = 0,
    SORT_TITLE = 1,
    SORT_FAVORITED_TIME = 2,
    SORT_DATE = 3,
    SORT_DOWNLOADED_TIME = 4
  };

  Playlist(unsigned int id, Plugin *plugin, unsigned int maximumSize);
  virtual ~Playlist();

  virtual void setFavorite(bool favorite, int64_t time);
  virtual bool isFavorite();

  virtual bool addClip(Clip *clip);
  virtual void addClips(std::vector<Clip *> clips);
  virtual std::vector<Clip *> getClips();
  virtual void freeClips();
  virtual void setKeywords(std::vector<std::string> words);
  virtual void setExclusionKeywords(std::vector<std::string> words);
  virtual std::vector<std::string> getKeywords();
  virtual std::vector<std::string> getExclusionKeywords();
  virtual void cancelAllGetClips();
  virtual void removeClip(Clip *clip);
  virtual void notifyPlaylistError(std::string message, int code);
  virtual void notifyPlaylistUpdated();
  virtual std::vector<Clip *> getClips2(int start, int count);
  virtual int getSize();
  virtual bool hasMore();
  virtual void loadMore();
  virtual void releaseClips();
  virtual void release();
  virtual bool isCustom();
  virtual void sortClips(SortMode mode);
  virtual bool hasNew();
  virtual void save();
  virtual void halt();
  virtual void cancelAll();

 protected:
  virtual void fetchNew();

 public:
  using Content::addListener;
  using Content::removeListener;
  bool addClipToFront(Clip *clip);
  void addListener(PlaylistListener *listener, std::string tag);
  void removeListener(PlaylistListener *listener);
  // The listener is told when the playlist is deleted, until it is removed
  // with removeListener (or removeListenerIfAlive).
  void watchDestruction(PlaylistListener *listener);
  // Removes the listener when the playlist still exists; safe against a
  // playlist deleted by another thread (the listener is then told already).
  static void removeListenerIfAlive(Playlist *playlist, PlaylistListener *listener);
  // Tells the watchers, then deletes: the watchers are done with the list
  // before any part of it is destroyed.
  static void destroy(Playlist *playlist);
  void setHasMore(bool more);
  void setCustom(bool isCustomList);
  bool checkNew();
  int indexOf(Clip *clip);

  static std::vector<Playlist *> sortPlaylists(std::vector<Playlist *> playlists);
  static bool comparePlaylists(Playlist *a, Playlist *b);

  // Titles of the engine's built-in lists.
  static const char *const FAVORITE_TITLE;
  static const char *const DOWNLOADS_TITLE;
  static const char *const RECOMMENDED_TITLE;

 protected:
  // Staged by a refresh (fetchNew) and merged by releaseClips.
  void stageNewClip(Clip *clip);
  // Tells the destruction watchers, once. A derived class calls it first in
  // its destructor, so no watcher still reading the list (under its own
  // lock) sees the object's dynamic type change; the base destructor calls
  // it for classes that do not.
  void announceDestruction();

 private:
  // Appends a clip the list does not hold yet; the caller holds the mutex
  // and has read the title before taking it.
  bool insertClip(Clip *clip, const std::string &title);
  void sortBuiltIn(const std::string &title);
  std::vector<PlaylistListener *> listenersNow();
  void tellUpdated();

  CeMutex *playlistMutex;
  std::vector<Clip *> clips;
  std::vector<Clip *> newClips;
  bool moreClips;
  int64_t lastRefresh;
  int64_t previousRefresh;
  std::vector<PlaylistListener *> listeners;
  std::vector<std::string> listenerTags;
  std::vector<PlaylistListener *> destructionWatchers;
  std::vector<std::string> keywords;
  std::vector<std::string> exclusionKeywords;
  unsigned int maximumSize;
  bool custom;
  bool fetching;
};

#endif
