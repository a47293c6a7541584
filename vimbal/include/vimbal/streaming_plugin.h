// Base of plug-ins that deliver on-demand clips, playlists, live streams
// and shows, and the listener they report to.
#ifndef VIMBAL_STREAMING_PLUGIN_H
#define VIMBAL_STREAMING_PLUGIN_H

#include "vimbal/plugin.h"

#include <functional>
#include <string>
#include <vector>

// Lets a plug-in turn addresses, property sets and search terms into clips, playlists, live
// streams and shows, and tell registered listeners about progress. A concrete plug-in must at
// least supply getPlaylists and createFriendlyUri, which are pure here, and may override the other
// virtual methods. Items and listeners are kept as raw pointers in protected vectors, so
// subclasses work on the same lists as this base.
class CeProperties;
class Clip;
class ClipData;
class LiveStream;
class LiveStreamListener;
class Movie;
class Playlist;
class PlaylistData;
class Show;
class Tag;

// The events are not pure, so a listener overrides just those it wants. When one arrives through
// notifyStreamingListeners the plug-in mutex is held, so a handler that waits for another thread
// needing that mutex would deadlock.
class VIMBAL_API StreamingPluginListener : public PluginListener {
 public:
  StreamingPluginListener();
  virtual ~StreamingPluginListener();
  virtual void notifySearchClips(Plugin *plugin, Playlist *playlist);
  virtual void notifySearchPlaylists(Plugin *plugin, int first, int second, std::vector<Playlist *> *playlists);
  virtual void notifyPlaylistUpdate(Plugin *plugin, Playlist *playlist, int first, int second,
                                    std::vector<Clip *> *clips);
  virtual void notifyImageLoaded(Plugin *plugin, Clip *clip);
  virtual void notifyClipPlayingEnded(Plugin *plugin, Clip *clip);
  virtual void notifyPlaylistError(Plugin *plugin, Playlist *playlist, std::string message, int code);
  virtual void notifyClipCreated(Plugin *plugin, Clip *clip, std::string url, bool success);
};

class VIMBAL_API StreamingPlugin : public Plugin {
 public:
  StreamingPlugin();
  virtual ~StreamingPlugin();

  using Plugin::search;
  virtual PluginType getType();
  virtual Player *createPlayer(AvContent *content, void *window, PlayerListener *listener);
  virtual Player *createTeletextPlayer(AvContent *content, void *window, PlayerListener *listener);
  virtual Player *createSecondaryPlayer(AvContent *content, void *window, PlayerListener *listener);

  virtual std::vector<Playlist *> getPlaylists() = 0;
  virtual std::vector<LiveStream *> getLiveStreams();
  virtual LiveStream *createLiveStream(std::string url);
  virtual Movie *createMovie(CeProperties *properties);
  virtual bool fetchLiveStreamDetails(LiveStream *stream, LiveStreamListener *listener);
  virtual void cancelFetchLiveStreamDetails(LiveStream *stream);
  virtual Clip *createClip(std::string url);
  // Unlike the overload above, this one returns a success flag and no clip, so its caller has no
  // pointer to work with on return.
  virtual bool createClip(std::string url, Playlist *playlist);
  virtual Clip *createClip2(ClipData *data);
  virtual Playlist *createPlaylist(std::string url);
  // A literal null argument selects this overload, not the one taking a string, because a pointer
  // conversion ranks above building a std::string.
  virtual Playlist *createPlaylist(PlaylistData *data);
  virtual Clip *getClipFromPool(std::string id);
  virtual void removeClipFromPool(std::string id);
  virtual std::string createFriendlyUri(std::string uri) = 0;
  virtual void searchForPlaylists(Tag *tag, std::vector<std::string> keywords);
  // Declaring search here would hide the overloads inherited from Plugin; the using declaration at
  // the top of the class keeps them callable on a StreamingPlugin.
  virtual void search(Tag *tag);
  virtual Playlist *search(Playlist *playlist, std::vector<std::string> keywords);
  virtual Playlist *search(std::string query, std::vector<std::string> keywords);
  virtual Playlist *search(std::string query, Clip *clip);
  virtual Show *createShow(CeProperties *properties, std::string key);
  virtual void addPlaylist(Playlist *playlist);
  virtual void release(Playlist *playlist);

  void addStreamingPluginListener(StreamingPluginListener *listener, std::string id);
  // Remove a listener before destroying it: the list holds a raw pointer, and a later notification
  // would call through it.
  void removeStreamingPluginListener(StreamingPluginListener *listener);

 protected:
  // Item ids shared by every streaming plug-in of the process.
  static unsigned int nextItemId();
  // Calls each listener with its id under the plug-in mutex, so that a
  // removal waits for a call in flight; one removed meanwhile is skipped.
  void notifyStreamingListeners(const std::function<void(StreamingPluginListener *, const std::string &)> &call);
  // A snapshot: listeners may be added or removed as soon as it has returned.
  size_t streamingListenerCount();

  // Both guarded by the plug-in mutex.
  std::vector<StreamingPluginListener *> streamingListeners;
  // Paired with streamingListeners by position, so both must grow and shrink together. If the
  // listener at index 1 were erased without its id, the one from index 2 would move down and be
  // called with the removed listener's id.
  std::vector<std::string> streamingListenerIds;
  std::vector<Playlist *> playlists;
  std::vector<LiveStream *> liveStreams;
  std::vector<Show *> shows;
};

#endif
