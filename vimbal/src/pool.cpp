/*
 * Keeps a plug-in's clips or playlists in memory and stores them in one database file per pool.
 * init opens or creates the file and loads its rows through addClip, or through addPlaylist and
 * addRelation. Two maps share their keys: one holds the live objects, the other the records they
 * were made from, which the pool owns. save rewrites the tables from those records, but only for
 * objects marked persistent, and close saves on request and then destroys the pool. One mutex
 * covers the changes, and methods that hold it call others that take it again.
 */
#include "vimbal/pool.h"

#include "database_file.h"

#include <zemta/pemu_file.h>

#include <algorithm>

#include "vimbal/ce_mutex.h"
#include "vimbal/clip.h"
#include "vimbal/playlist.h"
#include "vimbal/plugin.h"
#include "vimbal/resource.h"
#include "vimbal/streaming_plugin.h"
#include "sql_format.h"
#include "vimbal/tag.h"

using vimbal_internal::sqlFormat;

namespace {

const char kClipSchema[] =
    "CREATE TABLE plugin_clip (stringid TEXT,urihttp TEXT,urirtsp TEXT,urifriend TEXT,title TEXT,description "
    "TEXT,uploader TEXT,viewcount UNSIGNED INTEGER,duration UNSIGNED INTEGER,id UNSIGNED INTEGER,fav INTEGER,loaded "
    "INTEGER,thumbnail TEXT,tags TEXT,attributes TEXT);";
const char kPlaylistSchema[] =
    "CREATE TABLE ce_playlist_clip (list_url TEXT,plugin_id UNSIGNED INTEGER,clip_id TEXT);CREATE TABLE ce_playlist "
    "(id UNSIGNED INTEGER,custom UNSIGNED INTEGER,uri TEXT,title TEXT,logourl TEXT,description TEXT,basequery "
    "TEXT,queryparams TEXT,tags TEXT,last_refreshed UNSIGNED INTEGER);CREATE TABLE ce_plugin (id UNSIGNED INTEGER "
    "AUTOINCREMENT,name TEXT);";

// Non-custom playlists keep this many of their clips in the file.
const size_t kKeptClips = 10;

// A text as the database can store and load it again: whole up to its
// limit, beyond that cut before a UTF-8 sequence, then escaped.
std::string sqlText(std::string text) {
  if (text.size() > PEMU_DB_MAX_TEXT) {
    // The loop looks at the first byte that would be cut off. If the limit falls inside a
    // three-byte character, end moves back to its lead byte, so the character is dropped whole
    // rather than stored in part.
    size_t end = PEMU_DB_MAX_TEXT;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  pemu_db_escape_string(&text[0]);
  return text;
}

std::string columnText(pemu_db_result *row, const char *column) {
  const char *text = nullptr;
  // A column that can't be read and a null value both come back as an empty text. The result is a
  // copy, so it outlives the row.
  if (pemu_db_result_get_str(row, column, &text) != 0 || text == nullptr) return "";
  return text;
}

uint32_t columnUnsigned(pemu_db_result *row, const char *column) {
  uint32_t value = 0;
  return pemu_db_result_get_uint(row, column, &value) == 0 ? value : 0;
}

int32_t columnSigned(pemu_db_result *row, const char *column) {
  int32_t value = 0;
  return pemu_db_result_get_int(row, column, &value) == 0 ? value : 0;
}

// Writes each tag as id, name and logo address, all joined by commas, which is the form readTags
// takes apart again in groups of three. Two tags give six pieces.
std::string tagsText(const std::vector<Tag *> &tags) {
  std::string text;
  for (Tag *tag : tags) {
    if (tag == nullptr) continue;
    if (!text.empty()) text += ",";
    text += tag->getId() + "," + tag->getName() + "," + tag->getLogoUri();
  }
  return text;
}

// Gives null for a null plug-in and for one that is not a StreamingPlugin. Callers then go on
// without objects: records are kept, but no clips or playlists are made for them.
StreamingPlugin *streamingPlugin(Plugin *plugin) { return dynamic_cast<StreamingPlugin *>(plugin); }

// A known item keeps its object and takes the newest record; a new one is
// made by make (which may give null when no plug-in can make it).
template <typename Item, typename Data, typename Make>
Item *adoptRecord(std::map<std::string, Item *> *items, std::map<std::string, Data *> *records,
                  const std::string &key, Data *data, Make make) {
  // The map of objects decides whether a key is known. A null from make is stored as well, so make
  // is not asked again for that key until dropRecord removes it.
  const auto known = items->find(key);
  if (known != items->end()) {
    Data *&record = (*records)[key];
    // The same record may be handed in twice; deleting it then would leave the map with a dangling
    // pointer. A missing entry is null here, and deleting null does nothing.
    if (record != data) delete record;
    record = data;
    return known->second;
  }
  Item *item = make();
  (*items)[key] = item;
  (*records)[key] = data;
  return item;
}

// Deletes the record but only forgets the object, which the pool does not own. The key must not
// refer to text inside the record, as it is still needed after the record is gone; the callers
// pass their own copy.
template <typename Item, typename Data>
void dropRecord(std::map<std::string, Item *> *items, std::map<std::string, Data *> *records,
                const std::string &key) {
  const auto record = records->find(key);
  if (record != records->end()) {
    delete record->second;
    records->erase(record);
  }
  items->erase(key);
}

template <typename Item>
Item *findItem(const std::map<std::string, Item *> &items, const std::string &key) {
  const auto found = items.find(key);
  return found == items.end() ? nullptr : found->second;
}

}  // namespace

// The owner's id is copied now because it becomes part of the file name in openDatabase. Without
// an owner it is empty.
Pool::Pool(Plugin *owner, Vimbal::poolType poolType)
    : type(poolType), plugin(owner), pluginId(owner != nullptr ? owner->getId() : ""), lock(new CeMutex()) {}

// Frees the records and relations, not the Clip and Playlist objects. Nothing is written here:
// changes since the last save are lost unless close was asked to save.
Pool::~Pool() {
  for (auto &entry : clipRecords) delete entry.second;
  for (auto &entry : playlistRecords) delete entry.second;
  for (Relation *relation : relations) delete relation;
  if (database != nullptr) pemu_db_close(database);
  delete lock;
}

bool Pool::init() {
  Vimbal *engine = Vimbal::getInstance();
  const std::string data = engine->getSystemProperty("system.data_directory");
  const std::string library = engine->getSystemProperty("system.library_directory");
  return init(data.c_str(), library.c_str());
}

bool Pool::init(const char *dataFolder, const char *) {
  if (type != Vimbal::CLIP_POOL && type != Vimbal::PLAYLIST_POOL) return false;
  // Without a data folder the file would land in the file system's root.
  if (dataFolder == nullptr || *dataFolder == '\0') return false;
  dataDirectory = dataFolder;
  // A pool whose file can't be opened still counts as started and works in memory only; save then
  // returns false.
  if (!openDatabase()) return true;
  if (type == Vimbal::CLIP_POOL)
    loadClips();
  else
    loadPlaylists();
  return true;
}

bool Pool::openDatabase() {
  // A second init keeps the file that is already open.
  if (database != nullptr) return true;
  // The plug-in's id is one file name: no folder of its own.
  std::string name = (type == Vimbal::CLIP_POOL ? "clippool_" : "listpool_") + pluginId + ".dat";
  // For a clip pool whose plug-in id is "zemta_default", the name before this step is
  // "clippool_zemta_default.dat". The prefix keeps the two kinds of pool of one plug-in in
  // separate files.
  pemu_file_legalize_filename(&name[0], static_cast<uint32_t>(name.size()), 0);
  // A path cut short would name another file.
  char path[PEMU_FILE_PATH_MAX + 1];
  if (pemu_file_path_join(path, sizeof path, dataDirectory.c_str(), name.c_str(), static_cast<const char *>(nullptr)) !=
      0)
    return false;
  pemu_file_legalize_filename(path, sizeof path, 1);
  filePath = path;
  // A damaged file is kept aside as ".bad", never deleted.
  bool created = false;
  database = vimbal_db::openOrCreate(path, &created);
  if (database == nullptr) return false;
  // Only a new file needs its tables; an existing one already has them. The empty tables are saved
  // at once, so the file is complete even if the pool is never saved.
  if (!created) return true;
  run(type == Vimbal::CLIP_POOL ? kClipSchema : kPlaylistSchema);
  pemu_db_save(database);
  return true;
}

bool Pool::run(const std::string &statement) {
  pemu_db_result *result = nullptr;
  const bool ok = pemu_db_execute(database, statement.c_str(), &result) == 0;
  // The result is freed whether or not the statement worked, since a failed call may have set it
  // too.
  if (result != nullptr) pemu_db_result_free(result);
  return ok;
}

std::vector<Tag *> Pool::readTags(const std::string &text) {
  CeMutexLocker hold(*lock);
  std::vector<Tag *> tags;
  // Text without a comma can't hold a whole tag and gives an empty list.
  if (text.find(',') == std::string::npos) return tags;
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    pieces.push_back(text.substr(start, comma - start));
  pieces.push_back(text.substr(start));
  // Three pieces make one tag, and an incomplete group at the end is ignored. With "a,b,c,d" there
  // are four pieces: i = 0 passes as 2 < 4, i = 3 fails as 5 < 4, so one tag is made.
  for (size_t i = 0; i + 2 < pieces.size(); i += 3)
    tags.push_back(TagFactory::getInstance()->getTag(pieces[i], pieces[i + 1], pieces[i + 2]));
  return tags;
}

void Pool::loadClips() {
  pemu_db_result *result = nullptr;
  if (pemu_db_execute(database, "SELECT * FROM plugin_clip;", &result) != 0 || result == nullptr) {
    if (result != nullptr) pemu_db_result_free(result);
    return;
  }
  while (pemu_db_result_next_row(result) == 0) {
    ClipData *data = new ClipData;
    data->stringId = columnText(result, "stringid");
    data->uriHttp = columnText(result, "urihttp");
    data->uriFriend = columnText(result, "urifriend");
    data->uriRtsp = columnText(result, "urirtsp");
    data->title = columnText(result, "title");
    data->description = columnText(result, "description");
    data->uploader = columnText(result, "uploader");
    data->viewCount = columnUnsigned(result, "viewcount");
    data->duration = columnUnsigned(result, "duration");
    data->clipNumber = columnUnsigned(result, "id");
    const int32_t fav = columnSigned(result, "fav");
    const int32_t loaded = columnSigned(result, "loaded");
    data->favoritedTime = fav;
    data->downloadedTime = loaded;
    data->thumbnail = columnText(result, "thumbnail");
    data->tags = readTags(columnText(result, "tags"));
    data->attributes = columnText(result, "attributes");
    // A row without an id has no key to be stored under. It has not reached the pool yet, so it is
    // deleted here.
    if (data->stringId.empty()) {
      delete data;
      continue;
    }
    // From here on the pool owns the record, even if no clip could be made. addClip also clears
    // the persistence mark, so the marks for favourites and downloads have to be set after it.
    Clip *clip = addClip(data);
    if (clip == nullptr) continue;
    if (fav > 0) {
      clip->setFavorite(true, fav);
      clip->setPersistence(true);
    }
    clip->setDownloadedTime(loaded);
    if (loaded > 0) {
      Playlist *downloads = Vimbal::getInstance()->getPlaylist("ce_playlist_downloads");
      // Downloaded clips are put back into the downloads playlist at load time; a value above 0 in
      // the loaded column is what marks them.
      if (downloads != nullptr) downloads->addClip(clip);
      clip->setPersistence(true);
    }
  }
  pemu_db_result_free(result);
}

// Reads the playlists before their relations, because each relation looks up its playlist in the
// pool by address.
void Pool::loadPlaylists() {
  pemu_db_result *result = nullptr;
  if (pemu_db_execute(database, "SELECT * FROM ce_playlist;", &result) == 0 && result != nullptr) {
    while (pemu_db_result_next_row(result) == 0) {
      PlaylistData *data = new PlaylistData;
      const uint32_t custom = columnUnsigned(result, "custom");
      data->uri = columnText(result, "uri");
      data->title = columnText(result, "title");
      data->logoUrl = columnText(result, "logourl");
      data->description = columnText(result, "description");
      data->baseQuery = columnText(result, "basequery");
      data->queryParams = columnText(result, "queryparams");
      data->lastRefreshed = columnUnsigned(result, "last_refreshed");
      data->tags = readTags(columnText(result, "tags"));
      Playlist *playlist = addPlaylist(data);
      // writePlaylists stores 1 for a custom list and -1 for the others, so just the exact value 1
      // brings the custom mark back.
      if (custom == 1 && playlist != nullptr) {
        playlist->setCustom(true);
        playlist->setPersistence(true);
      }
    }
  }
  if (result != nullptr) pemu_db_result_free(result);
  // Cleared so that a failed second query can't lead to the first result being freed twice.
  result = nullptr;
  if (pemu_db_execute(database, "SELECT * FROM ce_playlist_clip;", &result) == 0 && result != nullptr) {
    StreamingPlugin *owner = streamingPlugin(plugin);
    while (pemu_db_result_next_row(result) == 0) {
      const std::string listUrl = columnText(result, "list_url"), clipId = columnText(result, "clip_id");
      // The relation is recorded even when its playlist or clip can't be found now, so a later
      // save can still write it once the clip is there.
      addRelation(listUrl, clipId);
      Playlist *playlist = getPoolPlaylist(listUrl);
      Clip *clip = owner != nullptr ? owner->getClipFromPool(clipId) : nullptr;
      if (playlist != nullptr && clip != nullptr) playlist->addClip(clip);
    }
  }
  if (result != nullptr) pemu_db_result_free(result);
}

Clip *Pool::addClip(ClipData *data) {
  CeMutexLocker hold(*lock);
  if (data == nullptr || data->stringId.empty()) {
    // The pool owns what it is handed, kept or not.
    delete data;
    return nullptr;
  }
  Clip *clip = adoptRecord(&clips, &clipRecords, data->stringId, data, [&]() -> Clip * {
    StreamingPlugin *owner = streamingPlugin(plugin);
    return owner != nullptr ? owner->createClip2(data) : nullptr;
  });
  if (clip != nullptr) {
    // A clip starts as not persistent and would be left out of the file. loadClips or trim marks
    // the ones to keep.
    clip->setPersistence(false);
    clip->addTags(data->tags);
  }
  return clip;
}

// Takes ownership of the record and files it under its address. An address that is already known
// keeps its Playlist object, and the older record is deleted.
Playlist *Pool::addPlaylist(PlaylistData *data) {
  CeMutexLocker hold(*lock);
  if (data == nullptr) return nullptr;
  Playlist *playlist = adoptRecord(&playlists, &playlistRecords, data->uri, data, [&]() -> Playlist * {
    StreamingPlugin *owner = streamingPlugin(plugin);
    return owner != nullptr ? owner->createPlaylist(data) : nullptr;
  });
  if (playlist != nullptr) playlist->addTags(data->tags);
  return playlist;
}

// Keeps one relation per playlist, with its clip ids in order of arrival and without repeats.
// Adding a, b and a again to one list leaves a single relation that holds a and b.
void Pool::addRelation(std::string playlistUri, std::string clipId) {
  CeMutexLocker hold(*lock);
  for (Relation *relation : relations) {
    if (relation->playlistUri != playlistUri) continue;
    if (std::find(relation->clipIds.begin(), relation->clipIds.end(), clipId) == relation->clipIds.end())
      relation->clipIds.push_back(clipId);
    return;
  }
  relations.push_back(new Relation{playlistUri, {clipId}});
}

Clip *Pool::addProgram(ProgramData *) {
  CeMutexLocker hold(*lock);
  return nullptr;
}

Clip *Pool::addService(ServiceData *) {
  CeMutexLocker hold(*lock);
  return nullptr;
}

Clip *Pool::getPoolClip(std::string id) { return findItem(clips, id); }

Playlist *Pool::getPoolPlaylist(std::string uri) { return findItem(playlists, uri); }

void Pool::removePoolClip(std::string id) {
  CeMutexLocker hold(*lock);
  dropRecord(&clips, &clipRecords, id);
}

void Pool::removePlaylist(std::string uri) {
  CeMutexLocker hold(*lock);
  dropRecord(&playlists, &playlistRecords, uri);
}

// Only a playlist pool drops anything; a clip pool ignores the address. The answer is true in both
// cases, even if the address was unknown.
bool Pool::flush(std::string uri) {
  if (type == Vimbal::PLAYLIST_POOL) removePlaylist(uri);
  return true;
}

// Changes the record only, so the new title reaches the file with the next save. True means that
// the playlist is in this pool, even if no record was found to change.
bool Pool::setName(Playlist *playlist, std::string title) {
  CeMutexLocker hold(*lock);
  PlaylistData *record = nullptr;
  if (!pooledPlaylistRecord(playlist, &record)) return false;
  if (record != nullptr) record->title = title;
  return true;
}

bool Pool::setLogoUrl(Playlist *playlist, std::string url) {
  CeMutexLocker hold(*lock);
  PlaylistData *record = nullptr;
  if (!pooledPlaylistRecord(playlist, &record)) return false;
  if (record != nullptr) record->logoUrl = url;
  return true;
}

bool Pool::pooledPlaylistRecord(Playlist *playlist, PlaylistData **record) {
  if (type == Vimbal::CLIP_POOL || playlist == nullptr) return false;
  // The playlist is searched for by pointer, so another object with the same address doesn't count
  // as pooled. Its record is then found by its link, and may be null.
  const bool pooled = std::any_of(playlists.begin(), playlists.end(),
                                  [&](const std::pair<const std::string, Playlist *> &e) { return e.second == playlist; });
  if (!pooled) return false;
  const auto found = playlistRecords.find(playlist->getLink());
  *record = found != playlistRecords.end() ? found->second : nullptr;
  return true;
}

// Decides which clips of the plug-in's playlists are worth storing, by setting their persistence
// marks before save writes anything. Custom playlists are halted but their clips keep the marks
// they have.
void Pool::trim() {
  StreamingPlugin *owner = streamingPlugin(plugin);
  if (owner == nullptr) return;
  for (Playlist *playlist : owner->getPlaylists()) {
    if (playlist == nullptr) continue;
    playlist->halt();
    if (playlist->isCustom()) continue;
    const std::vector<Clip *> listed = playlist->getClips();
    for (size_t i = 0; i < listed.size(); ++i) {
      Clip *clip = listed[i];
      if (clip == nullptr) continue;
      // In a list of 12 clips, those at 0 to 9 are marked as persistent. Those at 10 and 11 give
      // up a reference and stay persistent only if others remain.
      if (i < kKeptClips) {
        clip->setPersistence(true);
      } else {
        clip->referenceRemove({});
        clip->setPersistence(clip->getReferenceCount() > 0);
      }
    }
  }
}

bool Pool::writeClips() {
  // The table is emptied and filled again in memory; the file itself changes only when save calls
  // pemu_db_save.
  bool ok = run("DELETE FROM plugin_clip;");
  for (const auto &entry : clipRecords) {
    const ClipData *data = entry.second;
    Clip *clip = getPoolClip(data->stringId);
    // Records without an object and clips that are not marked persistent are left out, and so
    // vanish from the file.
    if (clip == nullptr || !clip->getPersistence()) continue;
    // The column is a signed 32-bit integer, so only the low 32 bits of the time are kept. 0
    // stands for a clip that is no favourite.
    const int32_t fav = clip->isFavorite() ? static_cast<int32_t>(static_cast<uint32_t>(clip->getFavoritedTime())) : 0;
    int32_t loaded = 0;
    Resource *download = clip->getResource(2);
    if (download != nullptr && download->getDownloadState() == 2) {
      loaded = static_cast<int32_t>(static_cast<uint32_t>(clip->getDownloadedTime()));
      // A finished download with no time is stored as 1, because loadClips would take 0 as not
      // downloaded.
      if (loaded == 0) loaded = 1;
    }
    // run stands before ok, so one failed row doesn't stop the later ones from being tried, while
    // the failure is still remembered.
    ok = run(sqlFormat("INSERT INTO plugin_clip (stringid, urihttp, urirtsp, urifriend, title, description, thumbnail, "
                     "uploader, viewcount, duration, fav, loaded, id, tags, attributes) VALUES ('%s', '%s', '%s', "
                     "'%s', '%s', '%s', '%s', '%s', '%u', '%u', '%d', '%d', '%u', '%s', '%s');",
                     sqlText(data->stringId).c_str(), sqlText(data->uriHttp).c_str(), sqlText(data->uriRtsp).c_str(),
                     sqlText(data->uriFriend).c_str(), sqlText(data->title).c_str(),
                     sqlText(data->description).c_str(), sqlText(data->thumbnail).c_str(),
                     sqlText(data->uploader).c_str(), clip->getViewCount(), clip->getDuration(), fav, loaded,
                     data->clipNumber, sqlText(tagsText(clip->getTags())).c_str(),
                     sqlText(data->attributes).c_str())) &&
         ok;
  }
  return ok;
}

bool Pool::writePlaylists() {
  bool ok = run("DELETE FROM ce_playlist_clip;");
  ok = run("DELETE FROM ce_playlist;") && ok;
  ok = run("DELETE FROM ce_plugin;") && ok;
  for (const auto &entry : playlistRecords) {
    const PlaylistData *data = entry.second;
    Playlist *playlist = getPoolPlaylist(data->uri);
    if (playlist == nullptr || !playlist->getPersistence()) continue;
    ok = run(sqlFormat("INSERT INTO ce_playlist ( custom, uri, title, logourl, description, basequery, queryparams, "
                     "tags, last_refreshed) VALUES ('%d', '%s', '%s', '%s', '%s', '%s', '%s', '%s', '%u');",
                     playlist->isCustom() ? 1 : -1, sqlText(data->uri).c_str(), sqlText(data->title).c_str(),
                     sqlText(data->logoUrl).c_str(), sqlText(data->description).c_str(),
                     sqlText(data->baseQuery).c_str(), sqlText(data->queryParams).c_str(),
                     sqlText(tagsText(playlist->getTags())).c_str(),
                     static_cast<uint32_t>(data->lastRefreshed))) &&
         ok;
  }
  StreamingPlugin *owner = streamingPlugin(plugin);
  for (const Relation *relation : relations) {
    const auto record = playlistRecords.find(relation->playlistUri);
    // A relation whose playlist has a record follows that playlist: if the list is not persistent,
    // its rows are skipped too. A relation without a record is still written.
    if (record != playlistRecords.end()) {
      Playlist *pooled = getPoolPlaylist(relation->playlistUri);
      if (pooled == nullptr || !pooled->getPersistence()) continue;
    }
    for (const std::string &clipId : relation->clipIds) {
      Clip *clip = owner != nullptr ? owner->getClipFromPool(clipId) : nullptr;
      if (clip == nullptr || !clip->getPersistence()) continue;
      ok = run(sqlFormat("INSERT INTO ce_playlist_clip (list_url, clip_id) VALUES ('%s', '%s');",
                       sqlText(relation->playlistUri).c_str(), sqlText(clipId).c_str())) &&
           ok;
    }
  }
  return ok;
}

bool Pool::save(bool trimming) {
  CeMutexLocker hold(*lock);
  if (database == nullptr || (type != Vimbal::CLIP_POOL && type != Vimbal::PLAYLIST_POOL)) return false;
  // Trimming comes first, as the writers go by the persistence marks that it sets. It applies to
  // playlist pools only.
  if (type == Vimbal::PLAYLIST_POOL && trimming) trim();
  const bool written = type == Vimbal::CLIP_POOL ? writeClips() : writePlaylists();
  // A failed statement would leave rows out: the last good file stays.
  return written && pemu_db_save(database) == 0;
}

// Halts the plug-in, saves with trimming if asked, and destroys the pool. The pool must have been
// made with new, and the caller must not use it afterwards. False means that nothing was saved,
// either by choice or by failure.
bool Pool::close(bool saving) {
  bool saved = false;
  {
    // The inner block releases the mutex before the pool is deleted, because the destructor
    // deletes the mutex as well.
    CeMutexLocker hold(*lock);
    if (plugin != nullptr) plugin->halt();
    if (saving) saved = save(true);
  }
  delete this;
  return saved;
}
