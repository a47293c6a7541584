// Root of every catalogue item: a bag of text properties with fixed keys,
// an identity, listeners and a per-item mutex.
#ifndef VIMBAL_CONTENT_H
#define VIMBAL_CONTENT_H

#include "vimbal/ce_mutex.h"
#include "vimbal/ce_properties.h"
#include "vimbal/vimbal_export.h"

#include <cstdint>
#include <string>
#include <vector>

class Authentication;
class CeMutex;
class CeProperties;
class Content;
class Plugin;
class Resource;
class Show;

class VIMBAL_API ContentListener {
 public:
  ContentListener();
  virtual ~ContentListener();
  virtual void notifyContentChanged(Content *item, bool flag, std::string text) = 0;
};

class VIMBAL_API Content {
 public:
  enum contentType {
    CONTENT_TYPE_CONTENT = 0,
    CONTENT_TYPE_PROGRAM = 1,
    CONTENT_TYPE_CLIP = 2,
    CONTENT_TYPE_SEARCH = 5
  };

  // Resource kinds of getResource.
  enum ResourceKind {
    RESOURCE_THUMBNAIL = 0,
    RESOURCE_PREVIEW = 1,
    RESOURCE_POSTER = 4,
    RESOURCE_ICON = 5,
    RESOURCE_CATEGORY = 6,
    RESOURCE_THUMBNAIL_WIDE = 7,
    RESOURCE_PREVIEW_WIDE = 8,
    RESOURCE_PREVIEW_LARGE = 9
  };

  Content(unsigned int id, Plugin *plugin);
  virtual ~Content();
  virtual unsigned int getHash();
  virtual bool hasResource(int kind);
  virtual Resource *getResource(int kind);
  virtual void setAuthentication(Authentication *authentication);
  virtual Authentication *getAuthentication();
  virtual Show *getShow();
  virtual bool getBoolProperty(std::string key);
  virtual int getIntProperty(std::string key);
  virtual void setShow(Show *show);
  virtual void setBoolProperty(std::string key, bool value);
  virtual void setIntProperty(std::string key, int value);
  virtual void propertyAdd(std::string key, std::string value);
  virtual std::string propertyGet(std::string key, std::string defaultValue);
  virtual void addProperties(CeProperties *source);
  virtual void setTitle(std::string title);
  virtual void setDescription(std::string description);
  virtual std::string getTitle();
  virtual std::string getDescription();
  virtual std::string getLink();
  virtual bool hasData();
  virtual void setHasData(bool value);
  virtual bool loadData();
  virtual void addListener(ContentListener *listener);
  virtual void removeListener(ContentListener *listener);
  virtual void notifyListeners(bool flag, std::string text);

  unsigned int getId() const { return id; }
  int getObjectId() const { return objectId; }
  Plugin *getPlugin() const { return plugin; }
  contentType getType() const { return type; }

  // Diagnostic entry the engine calls when it closes.
  static void printData();

  // The address of the image shown for items without a thumbnail.
  static std::string defaultThumbnailUrl();

  Content(const Content &) = delete;
  Content &operator=(const Content &) = delete;

 protected:
  void setContentType(contentType kind) { type = kind; }
  // A stored decimal read as 64 bits (times past 2038 read back whole).
  int64_t getInt64Property(const std::string &key);
  void setInt64Property(const std::string &key, int64_t value);
  // Reads the bag without the virtual indirection.
  std::string bagGet(const std::string &key, const std::string &defaultValue);
  CeMutex *itemMutex() const { return &mutex; }

 private:
  int objectId;
  contentType type;
  unsigned int id;
  Plugin *plugin;
  Show *show;
  // In place, not on the heap: a guide holds many thousands of items.
  CeProperties properties;
  std::vector<ContentListener *> listeners;
  mutable CeMutex mutex;
  Authentication *authentication;
};

#endif
