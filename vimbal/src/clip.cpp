/*
 * Keeps a clip's details as text properties in the bag of its content base and turns them into
 * typed values on request. Setters write the same keys that the getters read back, so the bag is
 * the state they share. The originating playlist and a reference count live outside the bag, under
 * clipMutex. Marking a favourite also updates the engine's favourites playlist, and destruction
 * tells an existing engine to forget the clip.
 */
#include "vimbal/clip.h"

#include "item_lock.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/playlist.h"
#include "vimbal/vimbal.h"

#include <cstdlib>

Clip::Clip(unsigned int itemId, Plugin *owner, AvContent::AvType type)
    : AvContent(itemId, owner, type), originalPlaylist(nullptr), referenceCount(0), clipMutex(new CeMutex()) {
  setContentType(CONTENT_TYPE_CLIP);
}

Clip::~Clip() {
  if (Vimbal *engine = Vimbal::existingInstance()) engine->forgetClip(this);
  delete clipMutex;
}

std::string Clip::getStringId() { return propertyGet("string:id", ""); }

std::string Clip::getDate(DateType) const { return const_cast<Clip *>(this)->propertyGet("published:date", ""); }

void Clip::setFavorite(bool favorite, int64_t time) {
  setBoolProperty("isfavorite", favorite);
  // Unmarking leaves the old date in place, so getFavoritedTime means something only while
  // isFavorite is true.
  if (favorite) setInt64Property("favorited:date", time);
  Playlist *favorites = Vimbal::getInstance()->getPlaylist("ce_playlist_favorite");
  if (favorites == nullptr) return;
  if (favorite)
    favorites->addClip(this);
  else
    favorites->removeClip(this);
}

bool Clip::isFavorite() { return getBoolProperty("isfavorite"); }
int64_t Clip::getFavoritedTime() { return getInt64Property("favorited:date"); }
void Clip::setDownloadedTime(int64_t time) { setInt64Property("download:time", time); }
int64_t Clip::getDownloadedTime() { return getInt64Property("download:time"); }

double Clip::getRating() {
  const std::string text = propertyGet("rating", "");
  // strtod reads the leading number: "4.5" gives 4.5, and a text without one gives 0.0.
  return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

std::string Clip::getUploader() { return propertyGet("uploader", ""); }
std::string Clip::getUploaderUri() { return propertyGet("uploader:uri", ""); }

std::string Clip::getUri(UriType type) {
  // A stored media:content wins whatever type is asked for; the switch matters only when it is
  // empty.
  const std::string content = bagGet("media:content", "");
  if (!content.empty()) return content;
  switch (type) {
    case URI_FRIENDLY: return propertyGet("uri:friendly", "");
    case URI_HTTP: return propertyGet("uri:http", "");
    case URI_H263: return propertyGet("uri:h263", "");
    case URI_MPEG4: return propertyGet("uri:mpeg4", "");
  }
  return "";
}

std::string Clip::getStreamingUrlH263() { return propertyGet("uri:h263", ""); }
std::string Clip::getStreamingUrlMpeg4() { return propertyGet("uri:mpeg4", ""); }
std::string Clip::getStreamingUrlHttp() { return propertyGet("uri:http", ""); }

unsigned int Clip::getViewCount() { return static_cast<unsigned int>(getIntProperty("viewcount")); }

void Clip::setOriginalPlaylist(Playlist *playlist) {
  ItemLock lock(clipMutex);
  originalPlaylist = playlist;
}

Playlist *Clip::getOriginalPlaylist() {
  ItemLock lock(clipMutex);
  return originalPlaylist;
}

void Clip::referenceAdd() {
  ItemLock lock(clipMutex);
  ++referenceCount;
}

bool Clip::referenceRemove(std::vector<Playlist *>) {
  ItemLock lock(clipMutex);
  --referenceCount;
  // Compared under the same lock as the decrement, so of two threads dropping the last two
  // references just one gets true.
  return referenceCount == 0;
}

int Clip::getReferenceCount() {
  ItemLock lock(clipMutex);
  return referenceCount;
}
