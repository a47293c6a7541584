// The persistent store of a streaming plug-in's clips ("clippool_<id>.dat")
// or playlists ("listpool_<id>.dat") in the catalogue's data folder. The
// pool keeps the record the plug-in handed in and the object the plug-in
// built from it; init() loads the file and asks the plug-in to rebuild the
// objects, save() rewrites the whole file from memory.
#ifndef VIMBAL_POOL_H
#define VIMBAL_POOL_H

#include <zemta/pemu_db.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vimbal/vimbal.h"

class CeMutex;
class Clip;
class Playlist;
class Plugin;
class Tag;

// What a streaming plug-in knows of one clip. The pool reads and writes
// the named fields; the others belong to the plug-in.
class VIMBAL_API ClipData {
 public:
  std::string stringId;  // the key; never empty in a pool
  std::string title;
  std::string description;
  std::string uploader;
  std::string text1;
  std::string uriFriend;
  std::string uriHttp;
  std::string text2;
  std::string uriRtsp;
  uint32_t duration = 0;
  int64_t favoritedTime = 0;  // > 0: a favourite since then
  std::string thumbnail;
  std::string text3;
  uint32_t viewCount = 0;
  std::string text4;
  uint32_t clipNumber = 0;
  uint32_t words[5] = {0, 0, 0, 0, 0};
  std::vector<Tag *> tags;
  std::string attributes;
  int32_t downloadedTime = 0;  // > 0: downloaded
  std::map<std::string, std::string> properties;
};

class VIMBAL_API PlaylistData {
 public:
  std::string uri;  // the key
  std::string title;
  std::string logoUrl;
  std::string description;
  std::string baseQuery;
  std::string queryParams;
  std::vector<Tag *> tags;
  int64_t lastRefreshed = 0;
};

class VIMBAL_API ProgramData {};
class VIMBAL_API ServiceData {};

class VIMBAL_API Pool final {
 public:
  using ClipData = ::ClipData;
  using PlaylistData = ::PlaylistData;
  using ProgramData = ::ProgramData;
  using ServiceData = ::ServiceData;

  Pool(Plugin *plugin, Vimbal::poolType type);
  ~Pool();
  // Opens and loads the file in the engine's data folder.
  virtual bool init();
  bool init(const char *dataDirectory, const char *libraryDirectory);

  // The pool owns every record handed to it. A clip record with an empty
  // stringId gives null; a known key gives the object made before.
  Clip *addClip(ClipData *data);
  Playlist *addPlaylist(PlaylistData *data);
  void addRelation(std::string playlistUri, std::string clipId);
  Clip *addProgram(ProgramData *data);
  Clip *addService(ServiceData *data);
  Clip *getPoolClip(std::string id);
  Playlist *getPoolPlaylist(std::string uri);
  void removePoolClip(std::string id);
  void removePlaylist(std::string uri);
  bool flush(std::string uri);
  bool setName(Playlist *playlist, std::string title);
  bool setLogoUrl(Playlist *playlist, std::string url);

  // Rewrites the file from memory (trim: a non-custom playlist keeps its
  // first 10 clips). False, with the last good file kept, when a statement
  // or the file write fails.
  bool save(bool trim);
  // Halts the plug-in, saves when asked (the result of the save, else
  // false) and frees the pool.
  bool close(bool save);

  Vimbal::poolType getType() const { return type; }
  std::string getPluginId() const { return pluginId; }
  // Path of the pool's file once init() has run.
  std::string getFilePath() const { return filePath; }

  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;

 private:
  struct Relation {
    std::string playlistUri;
    std::vector<std::string> clipIds;
  };

  bool openDatabase();
  void loadClips();
  void loadPlaylists();
  void trim();
  bool writeClips();
  bool writePlaylists();
  // False unless playlist is one of this playlist pool's; record is its
  // stored record, or null.
  bool pooledPlaylistRecord(Playlist *playlist, PlaylistData **record);
  bool run(const std::string &statement);
  std::vector<Tag *> readTags(const std::string &text);

  std::map<std::string, Clip *> clips;
  std::map<std::string, ClipData *> clipRecords;
  std::map<std::string, Playlist *> playlists;
  std::map<std::string, PlaylistData *> playlistRecords;
  std::vector<Relation *> relations;
  Vimbal::poolType type;
  Plugin *plugin;
  std::string pluginId;
  pemu_db *database = nullptr;
  std::string dataDirectory;
  std::string filePath;
  CeMutex *lock;
};

#endif
