// Process-wide labels by id, handed out by one registry.
#ifndef VIMBAL_TAG_H
#define VIMBAL_TAG_H

#include "vimbal/vimbal_export.h"

#include <map>
#include <string>
#include <vector>

// Shares labels across the process: callers ask the single TagFactory for a tag by id, name and
// logo, and it keeps the tags in a map keyed by id, next to a mutex. The private constructors and
// protected destructor keep outside code from creating or deleting a Tag itself.
class CeMutex;
class Resource;

class VIMBAL_API Tag {
  friend class TagFactory;

 public:
  virtual std::string getId();
  // The registry's map key is a separate string, so changing the id field alone does not move the
  // tag's entry.
  virtual void setId(std::string tagId);
  virtual std::string getName();
  virtual void setName(std::string tagName);
  virtual std::string getLogoUri();
  virtual void setLogoUri(std::string uri);

 protected:
  virtual ~Tag();

 public:
  bool hasResource(int kind);
  Resource *getResource(int kind);

  // Takes the vector by value, so the caller's own order is left alone and the sorted one is the
  // return value.
  static std::vector<Tag *> sortTags(std::vector<Tag *> tags);
  static bool compareTags(Tag *a, Tag *b);

  Tag(const Tag &) = delete;
  Tag &operator=(const Tag &) = delete;

 private:
  Tag();
  Tag(std::string tagId, std::string tagName);
  Tag(std::string tagId, std::string tagName, std::string logo);

  std::string id;
  std::string name;
  std::string logoUri;
};

class VIMBAL_API TagFactory {
 public:
  static TagFactory *getInstance();
  Tag *getTag(std::string id, std::string name, std::string logo);
  void clearTags();

  TagFactory(const TagFactory &) = delete;
  TagFactory &operator=(const TagFactory &) = delete;

 private:
  TagFactory();
  virtual ~TagFactory();

  std::map<std::string, Tag *> tags;
  CeMutex *factoryMutex;
};

#endif
