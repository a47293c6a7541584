/*
 * Holds tags and a process-wide factory that keeps one Tag per id. getTag finds or creates a tag;
 * the factory owns it, so callers must not delete it, and clearTags makes pointers given out
 * earlier invalid. factoryMutex guards the map, but the setters and getters of a tag take no lock.
 */
#include "vimbal/tag.h"

#include "item_lock.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/resource_loader.h"

#include <algorithm>

Tag::Tag() = default;
Tag::Tag(std::string tagId, std::string tagName) : id(tagId), name(tagName) {}
Tag::Tag(std::string tagId, std::string tagName, std::string logo) : id(tagId), name(tagName), logoUri(logo) {}
Tag::~Tag() = default;

std::string Tag::getId() { return id; }
void Tag::setId(std::string tagId) { id = tagId; }
std::string Tag::getName() { return name; }
void Tag::setName(std::string tagName) { name = tagName; }
std::string Tag::getLogoUri() { return logoUri; }
void Tag::setLogoUri(std::string uri) { logoUri = uri; }

bool Tag::hasResource(int kind) { return getResource(kind) != nullptr; }

Resource *Tag::getResource(int kind) {
  if (kind != 0) return nullptr;
  const std::string logo = getLogoUri();
  if (logo.empty()) return nullptr;
  return CeResourceLoader::getResource(logo, 0);
}

bool Tag::compareTags(Tag *a, Tag *b) { return a->getId() < b->getId(); }

std::vector<Tag *> Tag::sortTags(std::vector<Tag *> tags) {
  // Ids are compared as text, so "10" comes before "9"; tags with equal ids keep their order.
  std::stable_sort(tags.begin(), tags.end(), compareTags);
  return tags;
}

TagFactory::TagFactory() : factoryMutex(new CeMutex()) {}

TagFactory::~TagFactory() {
  clearTags();
  delete factoryMutex;
}

TagFactory *TagFactory::getInstance() {
  // Lives until the process ends: items may still point at its tags.
  static TagFactory *instance = new TagFactory();
  return instance;
}

Tag *TagFactory::getTag(std::string id, std::string name, std::string logo) {
  ItemLock lock(factoryMutex);
  auto found = tags.find(id);
  if (found == tags.end()) {
    Tag *tag = new Tag(id, name, logo);
    tags.emplace(id, tag);
    return tag;
  }
  Tag *tag = found->second;
  // Details already known win: a later call with another name changes nothing unless the stored
  // name is empty.
  if (tag->name.empty()) tag->name = name;
  if (tag->logoUri.empty()) tag->logoUri = logo;
  return tag;
}

void TagFactory::clearTags() {
  std::map<std::string, Tag *> detached;
  {
    ItemLock lock(factoryMutex);
    // The swap empties the map under the lock, so the deletions can follow outside it, when getTag
    // no longer finds these tags.
    detached.swap(tags);
  }
  for (auto &entry : detached) delete entry.second;
}
