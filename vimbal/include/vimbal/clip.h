// On-demand media item shared by several playlists, counted by reference.
#ifndef VIMBAL_CLIP_H
#define VIMBAL_CLIP_H

#include "vimbal/av_content.h"

#include <cstdint>
#include <string>
#include <vector>

// Adds to AvContent a reference count, a link to one original playlist and virtual getters for
// rating, uploader and addresses, which a subclass can override.
class Playlist;

class VIMBAL_API Clip : public AvContent {
 public:
  enum UriType : int { URI_FRIENDLY = 0, URI_HTTP = 1, URI_H263 = 2, URI_MPEG4 = 3 };

  Clip(unsigned int id, Plugin *plugin, AvContent::AvType type);
  virtual ~Clip();

  virtual std::string getStringId();
  virtual std::string getDate(DateType type) const;
  virtual void setFavorite(bool favorite, int64_t time);
  virtual bool isFavorite();
  virtual int64_t getFavoritedTime();
  virtual void setDownloadedTime(int64_t time);
  virtual int64_t getDownloadedTime();

  virtual double getRating();
  virtual std::string getUploader();
  virtual std::string getUploaderUri();
  virtual std::string getUri(UriType type);
  virtual std::string getStreamingUrlH263();
  virtual std::string getStreamingUrlMpeg4();
  virtual std::string getStreamingUrlHttp();
  virtual unsigned int getViewCount();
  virtual void setOriginalPlaylist(Playlist *playlist);
  virtual Playlist *getOriginalPlaylist();
  virtual void referenceAdd();
  // The vector is the call's own copy, but its pointers still name the caller's playlists.
  virtual bool referenceRemove(std::vector<Playlist *> playlists);
  virtual int getReferenceCount();

  // Null for every clip, matching isDownloadable(), so callers must not dereference the result.
  Resource *download() { return nullptr; }
  bool isDownloadable() { return false; }

 private:
  Playlist *originalPlaylist;
  int referenceCount;
  // CeMutex is re-entrant, so code holding it may call another method that acquires it on the same
  // thread.
  CeMutex *clipMutex;
};

#endif
