/*
 * Holds the state common to content items: a bag of text properties, a list of listeners and a few
 * plain pointers. Typed getters and setters convert to and from text and go through propertyAdd
 * and propertyGet, which lock the item's mutex around the bag. Some methods hold that mutex while
 * calling others that take it again, so it has to allow nested locking by one thread. Images are
 * found through the bag too, with a thumbnail as the fallback. The show and authentication
 * pointers are stored and returned without the lock.
 */
#include "vimbal/content.h"

#include "engine_locks.h"
#include "item_lock.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/ce_properties.h"
#include "vimbal/resource_loader.h"
#include "vimbal/vimbal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Atomic, so contents built on different threads at once still get different object ids; the first
// gets 0.
std::atomic<int> objectCounter{0};

const char *imageKey(int kind) {
  switch (kind) {
    case Content::RESOURCE_THUMBNAIL: return "image:thumbnail";
    case Content::RESOURCE_PREVIEW: return "image:preview";
    case Content::RESOURCE_POSTER: return "image:poster";
    case Content::RESOURCE_ICON: return "image:icon";
    case Content::RESOURCE_CATEGORY: return "image:category";
    case Content::RESOURCE_THUMBNAIL_WIDE: return "image:thumbnail:wide";
    case Content::RESOURCE_PREVIEW_WIDE: return "image:preview:wide";
    case Content::RESOURCE_PREVIEW_LARGE: return "image:preview:large";
    default: return nullptr;
  }
}

// The leading signed decimal of a text, 0 when it does not start with one;
// values beyond the range saturate.
long long leadingNumber(const std::string &text) {
  if (text.empty()) return 0;
  errno = 0;
  return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

ContentListener::ContentListener() = default;
ContentListener::~ContentListener() = default;

Content::Content(unsigned int itemId, Plugin *owner)
    : objectId(objectCounter.fetch_add(1)),
      type(CONTENT_TYPE_CONTENT),
      id(itemId),
      plugin(owner),
      show(nullptr),
      authentication(nullptr) {}

Content::~Content() = default;

unsigned int Content::getHash() { return 0; }

// Includes the fallback of getResource, so this can be true for a poster when just a thumbnail was
// found.
bool Content::hasResource(int kind) { return getResource(kind) != nullptr; }

Resource *Content::getResource(int kind) {
  const char *key = imageKey(kind);
  if (key != nullptr) {
    // A key missing from the bag passes an empty URL; a null answer is what leads on to the
    // thumbnail.
    Resource *resource = CeResourceLoader::getResource(bagGet(key, ""), kind);
    if (resource != nullptr) return resource;
  }
  std::string url = bagGet("image:thumbnail", "");
  if (url.empty()) url = defaultThumbnailUrl();
  // The fallback is requested as a thumbnail, whatever kind the caller asked for.
  return CeResourceLoader::getResource(url, RESOURCE_THUMBNAIL);
}

std::string Content::defaultThumbnailUrl() {
  // Between engines, the portal an engine would use without a stored one.
  Vimbal *engine = Vimbal::existingInstance();
  // The parts are joined without a separator, so the portal URL has to end with a slash.
  return (engine != nullptr ? engine->getPortalUrl() : vimbal_engine::defaultPortalUrl()) +
         "images/default_thumbnail.png";
}

void Content::setAuthentication(Authentication *value) { authentication = value; }
Authentication *Content::getAuthentication() { return authentication; }
Show *Content::getShow() { return show; }
void Content::setShow(Show *value) { show = value; }

bool Content::getBoolProperty(std::string key) {
  // Looks for "true" anywhere in the text, in lower case: "true" counts, while "1", "TRUE" and a
  // missing property are false.
  return propertyGet(key, "").find("true") != std::string::npos;
}

int Content::getIntProperty(std::string key) {
  // Read as a wider number first and then clamped, so "3000000000" gives 2147483647 instead of
  // wrapping to a negative value.
  const long long value = leadingNumber(propertyGet(key, ""));
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// False is stored as an empty text, which getBoolProperty reads back as false because it contains
// no "true".
void Content::setBoolProperty(std::string key, bool value) { propertyAdd(key, value ? "true" : ""); }

void Content::setIntProperty(std::string key, int value) { propertyAdd(key, std::to_string(value)); }

int64_t Content::getInt64Property(const std::string &key) { return leadingNumber(propertyGet(key, "")); }

void Content::setInt64Property(const std::string &key, int64_t value) {
  propertyAdd(key, std::to_string(static_cast<long long>(value)));
}

void Content::propertyAdd(std::string key, std::string value) {
  ItemLock lock(&mutex);
  properties.setProperty(key, value);
}

std::string Content::propertyGet(std::string key, std::string defaultValue) { return bagGet(key, defaultValue); }

std::string Content::bagGet(const std::string &key, const std::string &defaultValue) {
  ItemLock lock(&mutex);
  return properties.getProperty(key, defaultValue);
}

void Content::addProperties(CeProperties *source) {
  if (source == nullptr || source == &properties) return;
  // This guards the item's own bag; nothing here locks the source, which must not change during
  // the copy.
  ItemLock lock(&mutex);
  for (const std::string &key : source->getKeys()) properties.setProperty(key, source->getProperty(key, ""));
}

void Content::setTitle(std::string title) {
  ItemLock lock(&mutex);
  properties.setProperty("title", title);
}

void Content::setDescription(std::string description) {
  ItemLock lock(&mutex);
  properties.setProperty("description", description);
}

std::string Content::getTitle() {
  ItemLock lock(&mutex);
  // "media:title" takes precedence, so a title given to setTitle, which writes "title", shows up
  // only while "media:title" is empty. The description works the same way.
  std::string title = properties.getProperty("media:title", "");
  return title.empty() ? properties.getProperty("title", "") : title;
}

std::string Content::getDescription() {
  ItemLock lock(&mutex);
  std::string description = properties.getProperty("media:description", "");
  return description.empty() ? properties.getProperty("description", "") : description;
}

std::string Content::getLink() { return bagGet("link", ""); }

bool Content::hasData() {
  ItemLock lock(&mutex);
  // An item without the flag counts as having data; once set, anything but exactly "true" means
  // no.
  return propertyGet("details:has", "true") == "true";
}

void Content::setHasData(bool value) {
  ItemLock lock(&mutex);
  propertyAdd("details:has", value ? "true" : "false");
}

bool Content::loadData() {
  ItemLock lock(&mutex);
  return false;
}

void Content::addListener(ContentListener *listener) {
  if (listener == nullptr) return;
  ItemLock lock(&mutex);
  // A listener is held once however often it is added, so it gets one call per change and one
  // removeListener is enough.
  for (ContentListener *held : listeners)
    if (held == listener) return;
  listeners.push_back(listener);
}

void Content::removeListener(ContentListener *listener) {
  ItemLock lock(&mutex);
  for (auto it = listeners.begin(); it != listeners.end(); ++it) {
    if (*it == listener) {
      listeners.erase(it);
      return;
    }
  }
}

void Content::notifyListeners(bool flag, std::string text) {
  // The mutex stays held while the listeners run, so other threads using this item's bag wait
  // until the last one returns.
  ItemLock lock(&mutex);
  // By position, reading the length at every step: a listener added during
  // the walk is called in it too.
  for (size_t i = 0; i < listeners.size(); ++i) listeners[i]->notifyContentChanged(this, flag, text);
}

void Content::printData() {}
