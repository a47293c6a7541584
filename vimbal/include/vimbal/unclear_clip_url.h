// A clip address that its streaming plug-in still has to resolve.
#ifndef VIMBAL_UNCLEAR_CLIP_URL_H
#define VIMBAL_UNCLEAR_CLIP_URL_H

#include "vimbal/vimbal_export.h"

#include <string>

// Bundles an address with the plug-in and playlist it belongs to, fixed at construction. Both
// pointers are stored unchecked and not released here, so their objects must outlive any use
// through the getters.
class Playlist;
class StreamingPlugin;

class VIMBAL_API UnclearClipUrl {
 public:
  UnclearClipUrl(StreamingPlugin *owner, Playlist *list, std::string address)
      : plugin(owner), playlist(list), url(address) {}
  StreamingPlugin *getPlugin() const { return plugin; }
  Playlist *getPlaylist() const { return playlist; }
  std::string getUrl() const { return url; }

 private:
  StreamingPlugin *plugin;
  Playlist *playlist;
  std::string url;
};

#endif
