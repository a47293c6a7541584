// Base of every item that can be listed, played or recorded.
#ifndef VIMBAL_AV_CONTENT_H
#define VIMBAL_AV_CONTENT_H

#include "vimbal/content.h"
#include "vimbal/parental_rating.h"

#include <cstdint>
#include <string>
#include <vector>

// Gives listed, played and recorded items one common interface over Content: type, URLs, playback
// and favourite state, tags, provider and parental rating. Most accessors are virtual, so a
// derived item can answer from its own data, while the type is kept here and read without a
// virtual call. The rating is a member by value, but provider and tags are plain pointers, so a
// copied item would point at the same objects.
class ParentalRating;
class Provider;
class Tag;

class VIMBAL_API AvContent : public Content {
 public:
  enum AvType {
    AV_TYPE_NONE = 0,
    AV_TYPE_SERVICE = 1,
    AV_TYPE_PROGRAM = 2,
    AV_TYPE_PLAYLIST = 3,
    AV_TYPE_CLIP = 4,
    AV_TYPE_RECORDING = 5,
    AV_TYPE_SCHEDULING = 6,
    AV_TYPE_LIVE_STREAM = 7,
    AV_TYPE_MOVIE = 8,
    AV_TYPE_SHOW = 9,
    AV_TYPE_SEARCH = 10,
    AV_TYPE_APPLICATION = 11,
    AV_TYPE_ADVERTISEMENT = 12
  };
  // Fixed to int: any number a caller passes is a value, and getUrl refuses
  // the unknown ones.
  enum UrlType : int {
    URL_MEDIA_CONTENT = 0,
    URL_FLV = 1,
    URL_HLS = 2,
    URL_FRIENDLY = 3,
    URL_HTTP = 4,
    URL_H263 = 5,
    URL_MP4 = 6
  };
  enum DateType { DATE_PUBLISHED = 0, DATE_UPDATED = 1, DATE_RECORDED = 2 };
  enum StreamType { STREAM_TYPE_UNKNOWN = 0, STREAM_TYPE_TV = 1, STREAM_TYPE_RADIO = 2 };

  AvContent(unsigned int id, Plugin *plugin, AvType type);
  AvContent(unsigned int id, Plugin *plugin);
  virtual ~AvContent();

  virtual std::string getUrl(UrlType type) const;
  virtual std::string getStringId();
  virtual ParentalRating *getParentalRating();
  virtual bool isBlockedByParentalControl();
  virtual bool isProtected();
  virtual bool isPlayable();
  virtual void setPlayable(bool playable);
  virtual bool isStateUpdated();
  virtual void setStateUpdated(bool updated);
  virtual bool isPlaying();
  virtual void setPlaying(bool playing);
  // Const, unlike many accessors here. An override that leaves const out declares a different
  // method, which calls through this base do not reach.
  virtual std::vector<std::string> getGenres() const;
  virtual std::string getDate(DateType type) const;
  virtual StreamType getStreamType();
  virtual std::string getName() const;
  virtual void setName(std::string name);
  virtual void setPersistence(bool persistent);
  virtual bool getPersistence();
  virtual unsigned int getDuration();
  virtual void setFavorite(bool favorite, int64_t time);
  virtual bool isFavorite();
  virtual int64_t getFavoritedTime();
  virtual void setDownloadedTime(int64_t time);
  virtual int64_t getDownloadedTime();
  virtual void setRecommendationsCount(int count);
  virtual int getRecommendationsCount();
  virtual void addTag(Tag *tag);
  virtual void addTags(std::vector<Tag *> tags);
  virtual void removeTag(Tag *tag);
  virtual bool hasTag(Tag *tag);
  // A derived class that overrides only one hasTag hides the other from callers using the derived
  // type, unless it adds a using declaration.
  virtual bool hasTag(std::string id);
  virtual std::vector<Tag *> getTags();
  virtual std::string getLogoUri();
  virtual void setLogoUri(std::string uri);
  virtual void setProvider(Provider *provider);
  virtual Provider *getProvider();

  AvType getAvType() const { return avType; }
  unsigned int getChannelNumber();
  unsigned int getLogicalNumber();

 protected:
  // Protected, so only the item's own classes can change its type after construction.
  void setAvType(AvType type) { avType = type; }

  AvType avType;
  StreamType streamType;

 private:
  ParentalRating parentalRating;
  Provider *provider;
  std::vector<Tag *> tags;
};

// Items of plug-ins that deliver applications and advertisements.
class VIMBAL_API Application : public AvContent {
 public:
  // The type is a parameter and not fixed by the class, so the caller must pass the one that fits.
  Application(unsigned int id, Plugin *plugin, AvContent::AvType type);
  virtual ~Application();
};

class VIMBAL_API Advertisement : public AvContent {
 public:
  Advertisement(unsigned int id, Plugin *plugin, AvContent::AvType type);
  virtual ~Advertisement();
};

#endif
