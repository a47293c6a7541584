// The engine's catalogue queries: services, playlists, live streams, tags
// and providers gathered from the loaded plug-ins on every call, plus the
// built-in playlists and the last shown items.
#include "vimbal/vimbal.h"

#include "engine_locks.h"
#include "vimbal/broadcast_plugin.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/clip.h"
#include "vimbal/live_stream.h"
#include "vimbal/playlist.h"
#include "vimbal/provider.h"
#include "vimbal/service.h"
#include "vimbal/streaming_plugin.h"
#include "vimbal/tag.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

// Set at load; cleared by a lookup of an id that matches nothing.
std::atomic<bool> restoreFlag{true};

// Callers cast the plug-in to its concrete class right after this check, so the type comparison is
// what makes that static_cast valid. Null is accepted and counts as inactive.
bool isActive(Plugin *plugin, Plugin::PluginType type) {
  return plugin != nullptr && plugin->getType() == type && plugin->getState() == Plugin::PLUGIN_ACTIVE;
}

bool isListedStreamType(AvContent *item) {
  const AvContent::StreamType type = item->getStreamType();
  return type == AvContent::STREAM_TYPE_TV || type == AvContent::STREAM_TYPE_RADIO;
}

// One shared tag is enough, and an empty list means no filter at all.
bool matchesAnyTag(AvContent *item, const std::vector<std::string> &tags) {
  if (tags.empty()) return true;
  for (const std::string &tag : tags)
    if (item->hasTag(tag)) return true;
  return false;
}

// Applies a built-in playlist's favourite mark again when it is handed out. Once getPlaylist has
// cleared the flag, nothing sets it again and this does nothing for the rest of the run.
void restore(Playlist *playlist) {
  if (restoreFlag.load() && playlist->isFavorite()) playlist->setFavorite(true, 0);
}

}  // namespace

namespace vimbal_engine {

// Created on first use, which the language makes safe between threads, and never deleted, so it
// can still be taken while static objects are destroyed at exit.
CeMutex &favouritesLock() {
  static CeMutex *lock = new CeMutex();
  return *lock;
}

// The channel number is read once into key, so sorting doesn't ask the service for a property at
// every comparison.
struct SortEntry {
  uint32_t key;
  bool present;
  Service *service;
};

// One comes before another only when both are there and its channel number
// is smaller; a null entry is equal to all. The merge keeps input order
// for equal entries, which std::stable_sort cannot promise for an order in
// which "equal" is not transitive.
static bool before(const SortEntry &a, const SortEntry &b) { return a.present && b.present && a.key < b.key; }

// Least significant byte first; each pass is stable, so equal numbers
// keep their input order.
template <class Iterator>
static void radixSort(Iterator first, Iterator last) {
  const size_t count = static_cast<size_t>(last - first);
  if (count < 2) return;
  // Kept between calls: freeing and growing the heap on every sort costs
  // more than the sort.
  thread_local std::vector<SortEntry> from, to;
  // Both buffers may still hold an earlier sort; assign and resize set their length, and each pass
  // fills "to" completely before it is read.
  from.assign(first, last);
  to.resize(count);
  for (unsigned int shift = 0; shift < 32; shift += 8) {
    size_t offsets[257] = {0};
    // Counts go one slot up, so that after the running sum offsets[d] is the first output place of
    // digit d. For the digits 2, 0, 2 the sums give offsets[0] = 0 and offsets[2] = 1: the 0 goes
    // to place 0, the 2s to places 1 and 2 in input order.
    for (const SortEntry &entry : from) ++offsets[((entry.key >> shift) & 0xFF) + 1];
    if (offsets[((from.front().key >> shift) & 0xFF) + 1] == count) continue;  // one digit: nothing moves
    for (size_t digit = 1; digit < 257; ++digit) offsets[digit] += offsets[digit - 1];
    for (const SortEntry &entry : from) to[offsets[(entry.key >> shift) & 0xFF]++] = entry;
    // The newest order is thus in "from" after each pass, a skipped one included, and the copy at
    // the end can rely on it.
    from.swap(to);
  }
  std::copy(from.begin(), from.end(), first);
}

template <class Iterator>
static void mergeSort(Iterator first, Iterator last) {
  // Without nulls the order is a strict weak one, and every stable sort
  // gives the same result.
  if (std::all_of(first, last, [](const SortEntry &entry) { return entry.present; })) {
    radixSort(first, last);
    return;
  }
  // With nulls the result depends on which runs are merged, so the merge steps are part of the
  // behaviour. For 5, null, null, 3 the runs are (5, null) and (null, 3): the null heading the
  // second run is not before 5, so 5 stays ahead of 3. For 5, null, 3 the 3 meets the 5 directly
  // and comes first.
  const size_t count = static_cast<size_t>(last - first);
  std::vector<SortEntry> entries(first, last);
  std::vector<SortEntry> buffer(count);
  for (size_t width = 1; width < count; width *= 2) {
    for (size_t low = 0; low < count; low += 2 * width) {
      // Both bounds are cut at the end. With 5 entries and width 2, the run starting at 4 gets
      // middle and high 5, so its right half is empty and it is copied as it stands.
      const size_t middle = std::min(low + width, count);
      const size_t high = std::min(low + 2 * width, count);
      size_t left = low, right = middle, out = low;
      // The right entry is taken only when it is strictly before the left one; on a tie the left
      // goes first, which keeps the sort stable.
      while (left < middle && right < high)
        buffer[out++] = before(entries[right], entries[left]) ? entries[right++] : entries[left++];
      while (left < middle) buffer[out++] = entries[left++];
      while (right < high) buffer[out++] = entries[right++];
    }
    entries.swap(buffer);
  }
  std::copy(entries.begin(), entries.end(), first);
}

std::vector<Service *> sortByChannelNumber(const std::vector<Service *> &services, bool radioLast) {
  thread_local std::vector<SortEntry> entries;
  entries.clear();
  entries.reserve(services.size());
  for (Service *service : services) {
    SortEntry entry{0, service != nullptr, service};
    // As an unsigned key, a channel number of -1 becomes 4294967295 and sorts after all others,
    // while 0 comes first.
    if (service != nullptr) entry.key = static_cast<uint32_t>(service->getIntProperty("channelnumber"));
    entries.push_back(entry);
  }
  // Without radioLast this stays at the end, so the first sort covers everything and the second
  // gets an empty range.
  auto radio = entries.end();
  if (radioLast)
    radio = std::stable_partition(entries.begin(), entries.end(), [](const SortEntry &entry) {
      // Null entries stay with the non-radio part. The test comes first because the service is
      // used right after it.
      return entry.service == nullptr || entry.service->getStreamType() != AvContent::STREAM_TYPE_RADIO;
    });
  mergeSort(entries.begin(), radio);
  mergeSort(radio, entries.end());
  std::vector<Service *> sorted;
  sorted.reserve(entries.size());
  // Nulls are kept, so the result is as long as the input.
  for (const SortEntry &entry : entries) sorted.push_back(entry.service);
  return sorted;
}

}  // namespace vimbal_engine

// The result follows the order of the plug-ins and, within one, its own service order; nothing is
// sorted here.
const std::vector<Service *> Vimbal::getServices(std::vector<Plugin *> from, std::vector<std::string> tags) {
  std::vector<Service *> found;
  for (Plugin *plugin : from) {
    if (!isActive(plugin, Plugin::PLUGIN_TYPE_BROADCAST)) continue;
    for (Service *service : static_cast<BroadcastPlugin *>(plugin)->getServices())
      if (service != nullptr && isListedStreamType(service) && matchesAnyTag(service, tags)) found.push_back(service);
  }
  return found;
}

// First in plug-in order, which need not be the lowest channel number.
Service *Vimbal::getFirstService() {
  const std::vector<Service *> services = getServices(getPlugins(), {});
  return services.empty() ? nullptr : services.front();
}

std::vector<Service *> Vimbal::sortServices(std::vector<Service *> services, bool, bool radioLast) {
  return vimbal_engine::sortByChannelNumber(services, radioLast);
}

const std::vector<Playlist *> Vimbal::getPlaylists(std::vector<Plugin *> from, std::vector<std::string>) {
  std::vector<Playlist *> found;
  for (Plugin *plugin : from) {
    if (!isActive(plugin, Plugin::PLUGIN_TYPE_STREAMING)) continue;
    for (Playlist *playlist : static_cast<StreamingPlugin *>(plugin)->getPlaylists())
      if (playlist != nullptr && !playlist->isProtected() && isListedStreamType(playlist)) found.push_back(playlist);
  }
  return found;
}

const std::vector<LiveStream *> Vimbal::getLiveStreams(std::vector<Plugin *> from, std::vector<std::string>) {
  std::vector<LiveStream *> found;
  for (Plugin *plugin : from) {
    if (!isActive(plugin, Plugin::PLUGIN_TYPE_STREAMING)) continue;
    for (LiveStream *stream : static_cast<StreamingPlugin *>(plugin)->getLiveStreams()) found.push_back(stream);
  }
  return found;
}

// Plug-in playlists are searched by name first, so one named like a built-in id would be returned
// in its place. The built-in ones are handed out only while the engine is open.
Playlist *Vimbal::getPlaylist(std::string id) {
  for (Playlist *playlist : getPlaylists(getPlugins(), {}))
    if (playlist->getName() == id) return playlist;
  if (closed) return nullptr;
  if (id == "ce_playlist_favorite") {
    // Held until the return, so two callers can't update the shared favourite playlist at the same
    // time.
    CeMutexLocker hold(vimbal_engine::favouritesLock());
    for (Plugin *plugin : getPluginsOfType(Plugin::PLUGIN_TYPE_BROADCAST))
      static_cast<BroadcastPlugin *>(plugin)->updateFavoritePlaylist(favoritePlaylist);
    restore(favoritePlaylist);
    return favoritePlaylist;
  }
  if (id == "ce_playlist_recommended") {
    // Recommendations are offered only while a social media plug-in is there.
    if (getPluginsOfType(Plugin::PLUGIN_TYPE_SOCIAL_MEDIA).empty()) return nullptr;
    restore(recommendedPlaylist);
    return recommendedPlaylist;
  }
  if (id == "ce_playlist_downloads") {
    restore(downloadsPlaylist);
    return downloadsPlaylist;
  }
  if (id == "ce_playlist_preview") return previewPlaylist;
  restoreFlag = false;
  return nullptr;
}

// Takes the clip out of all four built-in playlists, so that none of them goes on listing it.
void Vimbal::forgetClip(Clip *clip) {
  for (Playlist *builtIn : {favoritePlaylist, recommendedPlaylist, downloadsPlaylist, previewPlaylist})
    if (builtIn != nullptr) builtIn->removeClip(clip);
}

namespace {

// Going through getPlaylist means that each tag query also updates the favourite playlist. The
// preview playlist is left out, and built-in ones that come back null are skipped.
std::vector<Playlist *> tagCandidates(Vimbal *engine) {
  std::vector<Playlist *> candidates = engine->getPlaylists(engine->getPlugins(), {});
  for (const char *id : {"ce_playlist_favorite", "ce_playlist_recommended", "ce_playlist_downloads"})
    if (Playlist *builtIn = engine->getPlaylist(id)) candidates.push_back(builtIn);
  return candidates;
}

}  // namespace

std::vector<Playlist *> Vimbal::getPlaylists(std::vector<Tag *> tags) {
  // No tags means no playlists here, whereas an empty list in getServices means no filter.
  if (tags.empty()) return {};
  std::vector<Playlist *> found;
  for (Playlist *candidate : tagCandidates(this)) {
    for (Tag *tag : tags) {
      if (!candidate->hasTag(tag)) continue;
      // A plug-in's playlist and a built-in one may be the same object, so each is added only
      // once.
      if (std::find(found.begin(), found.end(), candidate) == found.end()) found.push_back(candidate);
      break;
    }
  }
  return Playlist::sortPlaylists(found);
}

// The text may stand anywhere in the id, and an empty one matches every tag. Of several tags with
// the same id the first found is kept.
std::vector<Tag *> Vimbal::getTags(std::string prefix) {
  std::vector<Tag *> found;
  for (Playlist *candidate : tagCandidates(this)) {
    for (Tag *tag : candidate->getTags()) {
      if (tag == nullptr) continue;
      const std::string id = tag->getId();
      if (id.find(prefix) == std::string::npos) continue;
      const bool known =
          std::any_of(found.begin(), found.end(), [&id](Tag *other) { return other->getId() == id; });
      if (!known) found.push_back(tag);
    }
  }
  return found;
}

std::vector<Tag *> Vimbal::getCatalogs() { return getTags("category."); }

// Puts the two named providers in front, in that order if present, and leaves the rest as
// Tag::sortTags ordered them.
std::vector<Tag *> Vimbal::getProviders() {
  const std::vector<Tag *> sorted = Tag::sortTags(getTags("provider."));
  std::vector<Tag *> ordered;
  for (const char *first : {"provider.break", "provider.youtube"})
    for (Tag *tag : sorted)
      if (tag->getId() == first) ordered.push_back(tag);
  for (Tag *tag : sorted)
    if (tag->getId() != "provider.break" && tag->getId() != "provider.youtube") ordered.push_back(tag);
  return ordered;
}

// Providers are told apart by name; if two plug-ins offer the same one, the earlier plug-in's
// object is returned.
std::vector<Provider *> Vimbal::getProviderObjects() {
  std::vector<Provider *> found;
  for (Plugin *plugin : getPlugins()) {
    for (Provider *provider : plugin->getProviders()) {
      if (provider == nullptr) continue;
      const std::string name = provider->getName();
      const bool known =
          std::any_of(found.begin(), found.end(), [&name](Provider *other) { return other->getName() == name; });
      if (!known) found.push_back(provider);
    }
  }
  return found;
}

// ---- Last shown items --------------------------------------------------------

Service *Vimbal::getLastShownService() {
  // Only the name is stored, so the service is searched among those listed now; null if its
  // plug-in is not active or the name is gone.
  const std::string name = getSystemProperty("system.last_shown_service");
  for (Service *service : getServices(getPlugins(), {}))
    if (service->getName() == name) return service;
  return nullptr;
}

void Vimbal::setLastShownService(Service *service) {
  if (service != nullptr) setSystemProperty("system.last_shown_service", service->getName());
}

Playlist *Vimbal::getLastShownPlaylist() {
  // The pointer set in this run wins over the stored title.
  if (lastShownPlaylist != nullptr) return lastShownPlaylist;
  const std::string title = getSystemProperty("system.last_shown_playlist");
  for (Playlist *playlist : getPlaylists(getPlugins(), {}))
    if (playlist->getTitle() == title) return playlist;
  // Last, the stored text is tried as a name or built-in id. If that fails too, getPlaylist clears
  // restoreFlag as a side effect.
  return getPlaylist(title);
}

void Vimbal::setLastShownPlaylist(Playlist *playlist) {
  if (playlist == nullptr) return;
  setSystemProperty("system.last_shown_playlist", playlist->getTitle());
  lastShownPlaylist = playlist;
}

// Searches the last shown playlist only, so a clip shown from elsewhere gives null.
Clip *Vimbal::getLastShownClip() {
  Playlist *playlist = getLastShownPlaylist();
  if (playlist == nullptr) return nullptr;
  const std::string id = getSystemProperty("system.last_shown_clip");
  for (Clip *clip : playlist->getClips2(0, playlist->getSize()))
    if (clip != nullptr && clip->getStringId() == id) return clip;
  return nullptr;
}

void Vimbal::setLastShownClip(Clip *clip) {
  if (clip != nullptr) setSystemProperty("system.last_shown_clip", clip->getStringId());
}

// Asks the streaming plug-ins in turn and takes the first answer that is not empty. engineMutex is
// held throughout, so the plug-in list is walked under its lock.
std::string Vimbal::createFriendlyUri(std::string uri) {
  CeMutexLocker hold(*engineMutex);
  if (closed) return "";
  for (Plugin *plugin : plugins) {
    if (plugin->getType() != Plugin::PLUGIN_TYPE_STREAMING) continue;
    const std::string friendly = static_cast<StreamingPlugin *>(plugin)->createFriendlyUri(uri);
    if (!friendly.empty()) return friendly;
  }
  return "";
}

// The four values are written anew on each call, so whatever was stored in them before does not
// show.
Vimbal::AvProperties Vimbal::getProperties() {
  properties.first = "dut";
  properties.second = "fin";
  properties.third = "HIGH";
  properties.fourth = "OFF";
  return properties;
}
