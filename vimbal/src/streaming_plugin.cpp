/*
 * Makes live streams, playlists and shows with fresh item numbers, and passes streaming events to
 * registered listeners. Many of the other factory and search operations answer null, false or
 * nothing here. Listeners and their ids sit in two parallel vectors guarded by pluginMutex, and an
 * index must mean the same registration in both. Notifying works from a copy of the listener list
 * and looks each one up again, so callbacks may change the registrations.
 */
#include "vimbal/streaming_plugin.h"

#include <algorithm>
#include <atomic>

#include "vimbal/live_stream.h"
#include "vimbal/playlist.h"
#include "vimbal/show.h"
#include "item_lock.h"

namespace {

// Shared by all streaming plug-ins of the process, so two of them do not hand out the same number
// until the counter wraps; atomic because nextItemId takes no lock.
std::atomic<unsigned int> itemCounter{0};

}  // namespace

StreamingPluginListener::StreamingPluginListener() = default;
StreamingPluginListener::~StreamingPluginListener() = default;
void StreamingPluginListener::notifySearchClips(Plugin *, Playlist *) {}
void StreamingPluginListener::notifySearchPlaylists(Plugin *, int, int, std::vector<Playlist *> *) {}
void StreamingPluginListener::notifyPlaylistUpdate(Plugin *, Playlist *, int, int, std::vector<Clip *> *) {}
void StreamingPluginListener::notifyImageLoaded(Plugin *, Clip *) {}
void StreamingPluginListener::notifyClipPlayingEnded(Plugin *, Clip *) {}
void StreamingPluginListener::notifyPlaylistError(Plugin *, Playlist *, std::string, int) {}
void StreamingPluginListener::notifyClipCreated(Plugin *, Clip *, std::string, bool) {}

StreamingPlugin::StreamingPlugin() = default;
StreamingPlugin::~StreamingPlugin() = default;

// fetch_add returns the value before the addition: the first item gets 0, the second 1.
unsigned int StreamingPlugin::nextItemId() { return itemCounter.fetch_add(1); }

Plugin::PluginType StreamingPlugin::getType() { return PLUGIN_TYPE_STREAMING; }
Player *StreamingPlugin::createPlayer(AvContent *, void *, PlayerListener *) { return nullptr; }
Player *StreamingPlugin::createTeletextPlayer(AvContent *, void *, PlayerListener *) { return nullptr; }
Player *StreamingPlugin::createSecondaryPlayer(AvContent *, void *, PlayerListener *) { return nullptr; }
std::vector<LiveStream *> StreamingPlugin::getLiveStreams() { return liveStreams; }

// One address is stored under both property names, so a reader of either finds it. The stream is
// not entered in liveStreams here; the caller just receives the pointer.
LiveStream *StreamingPlugin::createLiveStream(std::string url) {
  LiveStream *stream = new LiveStream(nextItemId(), this, AvContent::AV_TYPE_LIVE_STREAM);
  stream->propertyAdd("url:flv", url);
  stream->propertyAdd("url:hls", url);
  return stream;
}

Movie *StreamingPlugin::createMovie(CeProperties *) { return nullptr; }
bool StreamingPlugin::fetchLiveStreamDetails(LiveStream *, LiveStreamListener *) { return false; }
void StreamingPlugin::cancelFetchLiveStreamDetails(LiveStream *) {}
Clip *StreamingPlugin::createClip(std::string) { return nullptr; }
bool StreamingPlugin::createClip(std::string, Playlist *) { return false; }
Clip *StreamingPlugin::createClip2(ClipData *) { return nullptr; }
Playlist *StreamingPlugin::createPlaylist(std::string url) {
  Playlist *playlist = new Playlist(nextItemId(), this, 0);
  playlist->propertyAdd("link", url);
  return playlist;
}

Playlist *StreamingPlugin::createPlaylist(PlaylistData *) { return nullptr; }
Clip *StreamingPlugin::getClipFromPool(std::string) { return nullptr; }
void StreamingPlugin::removeClipFromPool(std::string) {}
void StreamingPlugin::searchForPlaylists(Tag *, std::vector<std::string>) {}
void StreamingPlugin::search(Tag *) {}
Playlist *StreamingPlugin::search(Playlist *, std::vector<std::string>) { return nullptr; }
Playlist *StreamingPlugin::search(std::string, std::vector<std::string>) { return nullptr; }
Playlist *StreamingPlugin::search(std::string, Clip *) { return nullptr; }
// Looks for a show whose property under key equals the one in properties and returns that same
// object, left unchanged. Without a match a new show takes over the given properties.
Show *StreamingPlugin::createShow(CeProperties *properties, std::string key) {
  const std::string wanted = properties != nullptr ? properties->getProperty(key, "") : "";
  for (Show *show : shows)
    if (show->propertyGet(key, "") == wanted) return show;
  Show *show = new Show(nextItemId(), this);
  if (properties != nullptr) show->addProperties(properties);
  return show;
}

void StreamingPlugin::addPlaylist(Playlist *playlist) { playlists.push_back(playlist); }
void StreamingPlugin::release(Playlist *) {}

void StreamingPlugin::addStreamingPluginListener(StreamingPluginListener *listener, std::string id) {
  if (listener == nullptr) return;
  ItemLock lock(pluginMutex);
  streamingListeners.push_back(listener);
  streamingListenerIds.push_back(id);
}

void StreamingPlugin::removeStreamingPluginListener(StreamingPluginListener *listener) {
  if (listener == nullptr) return;
  ItemLock lock(pluginMutex);
  auto it = std::find(streamingListeners.begin(), streamingListeners.end(), listener);
  if (it == streamingListeners.end()) return;
  // The index must be worked out before the listener is erased, as that invalidates the iterator.
  // With listeners A, B, C and B removed, index 1 leaves both vectors, and C and its id both move
  // to index 1.
  streamingListenerIds.erase(streamingListenerIds.begin() + (it - streamingListeners.begin()));
  streamingListeners.erase(it);
}

void StreamingPlugin::notifyStreamingListeners(
    const std::function<void(StreamingPluginListener *, const std::string &)> &call) {
  ItemLock lock(pluginMutex);
  // A listener may remove itself (or another) in its call.
  const std::vector<StreamingPluginListener *> snapshot = streamingListeners;
  for (StreamingPluginListener *listener : snapshot) {
    auto it = std::find(streamingListeners.begin(), streamingListeners.end(), listener);
    if (it == streamingListeners.end()) continue;
    // The index comes from the live list, since earlier callbacks may have shifted it. The id is
    // copied because the callback may erase the string it came from.
    const std::string id = streamingListenerIds[static_cast<size_t>(it - streamingListeners.begin())];
    call(listener, id);
  }
}

size_t StreamingPlugin::streamingListenerCount() {
  ItemLock lock(pluginMutex);
  return streamingListeners.size();
}
