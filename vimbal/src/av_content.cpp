/*
 * Gives catalogue items their common behaviour, much of it as thin getters and setters over the
 * item's named properties. An address is found in two steps, from its type to a property key and
 * from there to the stored text. Tags sit apart in a list of pointers, guarded by the item mutex
 * and compared by id. The parental check weighs the item's rating against the engine's current
 * setting.
 */
#include "vimbal/av_content.h"

#include "item_lock.h"
#include "vimbal/parental_rating.h"
#include "vimbal/tag.h"
#include "vimbal/vimbal.h"

namespace {

// With no default case the compiler can point out a newly added address type. A value outside the
// list ends at null, which getUrl turns into an empty string.
const char *urlKey(AvContent::UrlType type) {
  switch (type) {
    case AvContent::URL_MEDIA_CONTENT: return "media:content";
    case AvContent::URL_FLV: return "url:flv";
    case AvContent::URL_HLS: return "url:hls";
    case AvContent::URL_FRIENDLY: return "media:content:friendly";
    case AvContent::URL_HTTP: return "media:content:http";
    case AvContent::URL_H263: return "media:content:h263";
    case AvContent::URL_MP4: return "media:content:mp4";
  }
  return nullptr;
}

}  // namespace

AvContent::AvContent(unsigned int itemId, Plugin *owner, AvType type)
    : Content(itemId, owner),
      avType(type),
      streamType(STREAM_TYPE_UNKNOWN),
      parentalRating(ParentalRating::RATING_SYSTEM_DEFAULT, -1),
      provider(nullptr) {
  // Only this constructor marks the item playable; the one without a type writes no such property.
  setBoolProperty("isplayable", true);
}

AvContent::AvContent(unsigned int itemId, Plugin *owner)
    : Content(itemId, owner),
      avType(AV_TYPE_NONE),
      streamType(STREAM_TYPE_UNKNOWN),
      parentalRating(ParentalRating::RATING_SYSTEM_DEFAULT, -1),
      provider(nullptr) {}

AvContent::~AvContent() = default;

std::string AvContent::getUrl(UrlType type) const {
  const char *key = urlKey(type);
  if (key == nullptr) return "";
  return const_cast<AvContent *>(this)->propertyGet(key, "");
}

std::string AvContent::getStringId() { return propertyGet("stringId", ""); }

ParentalRating *AvContent::getParentalRating() { return &parentalRating; }

bool AvContent::isBlockedByParentalControl() {
  int level = 0;
  // Asks for an existing engine so that a mere check never creates one. Without an engine, or when
  // it reports no active control, the item is not blocked.
  Vimbal *engine = Vimbal::existingInstance();
  if (engine == nullptr || !engine->getParentalControlStatus(&level)) return false;
  ParentalRating *rating = getParentalRating();
  if (rating == nullptr || rating->getValue() == -1) return false;
  // The set age itself is blocked: at level 12 a rating of 12 or 16 is blocked and 10 is not. An
  // item rated -1 was already let through above.
  return level <= rating->getValue();
}

bool AvContent::isProtected() { return getBoolProperty("isprotected"); }
bool AvContent::isPlayable() { return getBoolProperty("isplayable"); }

void AvContent::setPlayable(bool playable) {
  // The comparison has to come before the write below, or a change would never be noticed. An
  // unchanged value leaves the updated flag as it was.
  if (isPlayable() != playable) setStateUpdated(true);
  setBoolProperty("isplayable", playable);
}

bool AvContent::isStateUpdated() { return getBoolProperty("isupdated"); }
void AvContent::setStateUpdated(bool updated) { setBoolProperty("isupdated", updated); }
bool AvContent::isPlaying() { return getBoolProperty("isplaying"); }
void AvContent::setPlaying(bool playing) { setBoolProperty("isplaying", playing); }

std::vector<std::string> AvContent::getGenres() const { return {}; }

std::string AvContent::getDate(DateType) const {
  return const_cast<AvContent *>(this)->propertyGet("date:published", "");
}

AvContent::StreamType AvContent::getStreamType() { return streamType; }

std::string AvContent::getName() const { return const_cast<AvContent *>(this)->getTitle(); }
void AvContent::setName(std::string name) { setTitle(name); }
void AvContent::setPersistence(bool persistent) { setBoolProperty("persistence", persistent); }
bool AvContent::getPersistence() { return getBoolProperty("persistence"); }

unsigned int AvContent::getDuration() { return static_cast<unsigned int>(getIntProperty("duration")); }

// The base accepts these values and stores nothing, so the matching getters keep answering false
// or 0.
void AvContent::setFavorite(bool, int64_t) {}
bool AvContent::isFavorite() { return false; }
int64_t AvContent::getFavoritedTime() { return 0; }
void AvContent::setDownloadedTime(int64_t) {}
int64_t AvContent::getDownloadedTime() { return 0; }
void AvContent::setRecommendationsCount(int) {}
int AvContent::getRecommendationsCount() { return 0; }

void AvContent::addTag(Tag *tag) {
  if (tag == nullptr) return;
  const std::string id = tag->getId();
  // A second Tag object with the same id is dropped. The search and the append share one lock, so
  // two threads cannot both add the same id.
  ItemLock lock(itemMutex());
  for (Tag *held : tags)
    if (held->getId() == id) return;
  tags.push_back(tag);
}

void AvContent::addTags(std::vector<Tag *> list) {
  for (Tag *tag : list) addTag(tag);
}

void AvContent::removeTag(Tag *tag) {
  if (tag == nullptr) return;
  const std::string id = tag->getId();
  ItemLock lock(itemMutex());
  for (auto it = tags.begin(); it != tags.end(); ++it) {
    if ((*it)->getId() == id) {
      tags.erase(it);
      // Erasing invalidates the iterator, so the walk ends here; addTag admits one tag per id, so
      // one removal is enough.
      return;
    }
  }
}

bool AvContent::hasTag(Tag *tag) { return tag != nullptr && hasTag(tag->getId()); }

bool AvContent::hasTag(std::string id) {
  ItemLock lock(itemMutex());
  for (Tag *held : tags)
    if (held->getId() == id) return true;
  return false;
}

std::vector<Tag *> AvContent::getTags() {
  // The list is copied under the lock, so callers can walk it while other threads change the tags;
  // the Tag objects themselves are shared.
  ItemLock lock(itemMutex());
  return tags;
}

std::string AvContent::getLogoUri() { return propertyGet("logo", ""); }
void AvContent::setLogoUri(std::string uri) { propertyAdd("logo", uri); }
void AvContent::setProvider(Provider *value) { provider = value; }
Provider *AvContent::getProvider() { return provider; }

unsigned int AvContent::getChannelNumber() { return static_cast<unsigned int>(getIntProperty("channelnumber")); }
unsigned int AvContent::getLogicalNumber() { return static_cast<unsigned int>(getIntProperty("logicalnumber")); }

Application::Application(unsigned int itemId, Plugin *owner, AvContent::AvType type)
    : AvContent(itemId, owner, type) {}
Application::~Application() = default;

Advertisement::Advertisement(unsigned int itemId, Plugin *owner, AvContent::AvType type)
    : AvContent(itemId, owner, type) {}
Advertisement::~Advertisement() = default;
