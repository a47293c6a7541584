/*
 * Exercises Pool against real database files in a scratch data folder, with a small plug-in that
 * supplies the clips and playlists. A typical test adds records through the pool, marks the
 * resulting objects persistent, saves, and reads the tables back directly with rowsOf. The
 * round-trip tests then start a second plug-in and pool on the same file, so what they find there
 * has come from disk. Others cover a damaged file, a failed write, a close without saving and
 * unusual file names. In each test a plug-in is declared before the pools that use it and so
 * outlives them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <zemta/pemu_db.h>
#include <zemta/pemu_file.h>
#include <zemta_test/fault_injection.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "vimbal/clip.h"
#include "vimbal/playlist.h"
#include "vimbal/pool.h"
#include "vimbal/streaming_plugin.h"
#include "vimbal/tag.h"
#include "vimbal/vimbal.h"

namespace {

// A streaming plug-in that builds plain clips and playlists from pool
// records and finds its clips by string id.
class PoolPlugin : public StreamingPlugin {
 public:
  // The member hides the id inherited from the base, so getId returns the text given here. The
  // pool builds its file name from it, as in clippool_pp.dat.
  explicit PoolPlugin(std::string id = "pp") : id(id) {}
  ~PoolPlugin() override {
    // The plug-in owns the clips and playlists it made, and the pools work with pointers to them.
    for (Playlist *playlist : playlists) delete playlist;
    for (auto &entry : made) delete entry.second;
  }
  void close() override {}
  std::string getName() override { return "pool plug-in"; }
  std::string getId() override { return id; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
  void halt() override { ++halts; }
  std::vector<Playlist *> getPlaylists() override { return playlists; }
  std::string createFriendlyUri(std::string) override { return ""; }
  // Finds or makes: the map entry is taken by reference, starts as null for a new id and is filled
  // once. Equal string ids therefore give the same Clip object, which the tests compare by
  // pointer.
  Clip *createClip2(ClipData *data) override {
    Clip *&clip = made[data->stringId];
    if (clip == nullptr) clip = new Clip(nextItemId(), this, AvContent::AV_TYPE_CLIP);
    return clip;
  }
  // Unlike createClip2 this makes a new playlist on each call, even for a uri seen before. The uri
  // is stored as the "link" property.
  Playlist *createPlaylist(PlaylistData *data) override {
    Playlist *playlist = new Playlist(nextItemId(), this, 0);
    playlist->propertyAdd("link", data->uri);
    playlists.push_back(playlist);
    return playlist;
  }
  // Uses find rather than the index operator, so asking for an unknown id leaves no null entry in
  // made.
  Clip *getClipFromPool(std::string stringId) override {
    const auto found = made.find(stringId);
    return found == made.end() ? nullptr : found->second;
  }
  // A record on the stack is enough, because createClip2 reads its stringId and keeps no pointer
  // to it.
  Clip *plainClip(const std::string &stringId) {
    ClipData data;
    data.stringId = stringId;
    return createClip2(&data);
  }

  std::string id;
  int halts = 0;
  std::map<std::string, Clip *> made;
};

// The record is on the heap, and the tests do not delete it after passing it to addClip.
ClipData *clipRecord(const std::string &id) {
  ClipData *data = new ClipData;
  data->stringId = id;
  data->title = "title " + id;
  return data;
}

// Made on the heap like a clip record and handed over to addPlaylist in the same way.
PlaylistData *playlistRecord(const std::string &uri) {
  PlaylistData *data = new PlaylistData;
  data->uri = uri;
  data->title = "list " + uri;
  return data;
}

// Rows of one table, each as column -> text.
std::vector<std::map<std::string, std::string>> rowsOf(const std::string &path, const std::string &table,
                                                       const std::vector<std::string> &columns) {
  // A file that cannot be opened, a failed query and an empty table all give an empty result.
  std::vector<std::map<std::string, std::string>> rows;
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, 1, 0) != 0) return rows;
  pemu_db_result *result = nullptr;
  if (pemu_db_executef(db, "SELECT * FROM %s;", &result, table.c_str()) == 0) {
    while (pemu_db_result_next_row(result) == 0) {
      std::map<std::string, std::string> row;
      for (const std::string &column : columns) {
        // Columns are tried as text, then as a signed and last as an unsigned number, so callers
        // can compare text whatever the column type. An unsigned value above the signed range
        // wraps: 3000000000 would appear as -1294967296. If no getter succeeds the text is "0".
        const char *text = "";
        if (pemu_db_result_get_str(result, column.c_str(), &text) != 0) {
          int32_t number = 0;
          uint32_t positive = 0;
          if (pemu_db_result_get_int(result, column.c_str(), &number) != 0 &&
              pemu_db_result_get_uint(result, column.c_str(), &positive) == 0)
            number = static_cast<int32_t>(positive);
          row[column] = std::to_string(number);
        } else {
          row[column] = text;
        }
      }
      rows.push_back(row);
    }
  }
  if (result != nullptr) pemu_db_result_free(result);
  pemu_db_close(db);
  return rows;
}

// Returns void because the ASSERT macros need it. A failed assertion leaves this helper but not
// the calling test. The save comes before the close so that a pool opened afterwards reads the
// change from the file.
void execute(const std::string &path, const std::string &statement) {
  pemu_db *db = nullptr;
  ASSERT_EQ(0, pemu_db_open(path.c_str(), &db, 1, 0));
  pemu_db_result *result = nullptr;
  ASSERT_EQ(0, pemu_db_execute(db, statement.c_str(), &result)) << statement;
  if (result != nullptr) pemu_db_result_free(result);
  pemu_db_save(db);
  pemu_db_close(db);
}

std::vector<std::string> tagIds(Clip *clip) {
  std::vector<std::string> ids;
  for (Tag *tag : clip->getTags()) ids.push_back(tag->getId());
  return ids;
}

}  // namespace

TEST(PoolTest, OnlyClipAndPlaylistPoolsAreMade) {
  EngineFolders folders;
  Vimbal *engine = Vimbal::getInstance(folders.library.c_str(), folders.data.c_str(), "eng");
  PoolPlugin plugin("engine-made");
  // Types 1 and 4 are outside the two supported kinds, and the engine answers them with null
  // instead of a pool.
  for (int type : {1, 4}) EXPECT_EQ(nullptr, engine->createPool(&plugin, static_cast<Vimbal::poolType>(type)));
  Pool *clips = engine->createPool(&plugin, Vimbal::CLIP_POOL);
  ASSERT_NE(nullptr, clips);
  ASSERT_TRUE(clips->init());
  EXPECT_EQ(folders.dataFile("clippool_engine-made.dat"), clips->getFilePath());
  clips->addClip(clipRecord("kept"))->setPersistence(true);
  // Flushing with false writes the persistent clip to the file. Flushing with true, further down,
  // also has to halt the plug-in.
  engine->flushPools(false);
  EXPECT_EQ(1u, rowsOf(folders.dataFile("clippool_engine-made.dat"), "plugin_clip", {"stringid"}).size());
  engine->flushPools(true);
  EXPECT_GE(plugin.halts, 1);
  // A pool built directly, without the engine, accepts the unsupported type in its constructor and
  // reports it from init.
  Pool other(&plugin, static_cast<Vimbal::poolType>(1));
  EXPECT_FALSE(other.init(folders.data.c_str(), ""));
  // The engine is closed and freed while the plug-in its pool refers to is still alive; the
  // plug-in is destroyed at the end of the test.
  engine->close();
  Vimbal::freeInstance();
}

TEST(PoolTest, ClipsRoundTripThroughTheFile) {
  EngineFolders folders;
  const std::string file = folders.dataFile("clippool_pp.dat");
  // The value is 4294968530, beyond 32 bits. The file keeps the low 32 bits, so 1234 is expected
  // both in the row and after reloading.
  const int64_t favouriteTime = (int64_t(1) << 32) + 1234;
  // The whole uri is 17 + 683 = 700 characters, and it has to come back uncut.
  const std::string longUri = "http://127.0.0.1/" + std::string(683, 'u');
  {
    PoolPlugin plugin;
    Pool pool(&plugin, Vimbal::CLIP_POOL);
    ASSERT_TRUE(pool.init(folders.data.c_str(), ""));
    // init alone creates the file and its empty table, before any save.
    EXPECT_EQ(0u, rowsOf(file, "plugin_clip", {"stringid"}).size());
    EXPECT_TRUE(fileExists(file));

    EXPECT_EQ(nullptr, pool.addClip(clipRecord("")));
    // The apostrophe would end an SQL text literal early if the id were put into the statement
    // unescaped.
    Clip *first = pool.addClip(clipRecord("a'1"));
    ASSERT_NE(nullptr, first);
    ClipData *replacement = clipRecord("a'1");
    replacement->title = "second title";
    replacement->attributes = "x=1,y";
    replacement->uriHttp = longUri;
    replacement->tags = {TagFactory::getInstance()->getTag("t1", "one", "l1"),
                         TagFactory::getInstance()->getTag("t2", "two", "l2"),
                         TagFactory::getInstance()->getTag("t3", "three", "l3")};
    // Adding a record under a known id returns the existing clip, while the new record takes over:
    // the saved title is "second title".
    EXPECT_EQ(first, pool.addClip(replacement));
    EXPECT_EQ(first, pool.addClip(replacement));  // the same record stays
    first->setFavorite(true, favouriteTime);
    first->setPersistence(true);
    // This clip is never marked persistent, so the save leaves it out and one row remains.
    ASSERT_NE(nullptr, pool.addClip(clipRecord("transient")));
    ASSERT_TRUE(pool.save(false));

    const auto rows = rowsOf(file, "plugin_clip", {"stringid", "title", "fav", "tags", "attributes", "urihttp"});
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("a'1", rows[0].at("stringid"));
    EXPECT_EQ("second title", rows[0].at("title"));
    EXPECT_EQ("1234", rows[0].at("fav"));
    // Tags are flattened into one text, three fields per tag in the order of the getTag arguments.
    EXPECT_EQ("t1,one,l1,t2,two,l2,t3,three,l3", rows[0].at("tags"));
    EXPECT_EQ("x=1,y", rows[0].at("attributes"));
    EXPECT_EQ(longUri, rows[0].at("urihttp"));
  }
  // These rows are written past the pool to test loading. Tags are read in groups of three, so
  // "a,b,c,d" yields tag a and drops the lone d, and "nocomma" yields none. A loaded time of 5
  // makes the clip persistent, two zeros do not, and the row with an empty id is skipped.
  execute(file,
          "INSERT INTO plugin_clip (stringid, fav, loaded, tags) VALUES ('downloaded', '0', '5', 'a,b,c,d');");
  execute(file, "INSERT INTO plugin_clip (stringid, fav, loaded, tags) VALUES ('plain', '0', '0', 'nocomma');");
  execute(file, "INSERT INTO plugin_clip (stringid, fav, loaded) VALUES ('', '7', '7');");

  PoolPlugin plugin;
  Pool pool(&plugin, Vimbal::CLIP_POOL);
  ASSERT_TRUE(pool.init(folders.data.c_str(), ""));
  Clip *favourite = pool.getPoolClip("a'1");
  ASSERT_NE(nullptr, favourite);
  EXPECT_TRUE(favourite->isFavorite());
  EXPECT_EQ(1234, favourite->getFavoritedTime());
  EXPECT_TRUE(favourite->getPersistence());
  EXPECT_EQ((std::vector<std::string>{"t1", "t2", "t3"}), tagIds(favourite));
  Clip *downloaded = pool.getPoolClip("downloaded");
  ASSERT_NE(nullptr, downloaded);
  EXPECT_EQ(5, downloaded->getDownloadedTime());
  EXPECT_TRUE(downloaded->getPersistence());
  EXPECT_EQ((std::vector<std::string>{"a"}), tagIds(downloaded));
  Clip *plain = pool.getPoolClip("plain");
  ASSERT_NE(nullptr, plain);
  EXPECT_TRUE(plain->getTags().empty());
  EXPECT_FALSE(plain->getPersistence());
  EXPECT_EQ(nullptr, pool.getPoolClip(""));
  // Flushing a favourite, persistent clip succeeds, yet the pool still returns the same object for
  // its id.
  EXPECT_TRUE(pool.flush("a'1"));
  EXPECT_EQ(favourite, pool.getPoolClip("a'1"));
}

TEST(PoolTest, LongTextsAreKeptWholeUpToTheDatabaseLimit) {
  EngineFolders folders;
  const std::string file = folders.dataFile("clippool_pp.dat");
  // Each step appends one two-byte character, so the loop stops at exactly 9000 bytes, or 4500
  // characters.
  std::string accents;
  while (accents.size() < 9000) accents += "\xC3\xA9";
  const std::string description(3000, 'd');
  {
    PoolPlugin plugin;
    Pool pool(&plugin, Vimbal::CLIP_POOL);
    ASSERT_TRUE(pool.init(folders.data.c_str(), ""));
    ClipData *data = clipRecord("long");
    data->description = description;
    data->title = accents;
    pool.addClip(data)->setPersistence(true);
    ASSERT_TRUE(pool.save(false));
  }
  const auto rows = rowsOf(file, "plugin_clip", {"title", "description"});
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(description, rows[0].at("description"));
  const std::string title = rows[0].at("title");
  EXPECT_LE(title.size(), static_cast<size_t>(PEMU_DB_MAX_TEXT));
  // One byte of slack is allowed because an odd limit would fall in the middle of a two-byte
  // character, which must be dropped whole.
  EXPECT_GE(title.size(), static_cast<size_t>(PEMU_DB_MAX_TEXT) - 1);
  EXPECT_EQ(0u, title.size() % 2);  // whole characters only
  EXPECT_EQ(accents.substr(0, title.size()), title);
}

TEST(PoolTest, PlaylistsAndTheirClipsRoundTrip) {
  EngineFolders folders;
  const std::string file = folders.dataFile("listpool_pp.dat");
  {
    PoolPlugin plugin;
    Pool pool(&plugin, Vimbal::PLAYLIST_POOL);
    ASSERT_TRUE(pool.init(folders.data.c_str(), ""));
    PlaylistData *customRecord = playlistRecord("list://custom");
    customRecord->lastRefreshed = 1700000000;
    Playlist *custom = pool.addPlaylist(customRecord);
    Playlist *feed = pool.addPlaylist(playlistRecord("list://feed"));
    ASSERT_NE(nullptr, custom);
    ASSERT_NE(nullptr, feed);
    custom->setCustom(true);
    custom->setPersistence(true);
    feed->setPersistence(true);
    // Twelve clips are related to the feed, each twice. The 10 rows expected below, clip0 to
    // clip9, show that repeats are not stored and that a list keeps its first ten relations.
    for (int i = 0; i < 12; ++i) {
      const std::string id = "clip" + std::to_string(i);
      feed->addClip(plugin.plainClip(id));
      pool.addRelation("list://feed", id);
      pool.addRelation("list://feed", id);
    }
    EXPECT_TRUE(pool.setName(feed, "renamed"));
    EXPECT_FALSE(pool.setName(nullptr, "x"));
    ASSERT_TRUE(pool.save(true));
  }
  const auto lists = rowsOf(file, "ce_playlist", {"uri", "custom", "title", "last_refreshed"});
  ASSERT_EQ(2u, lists.size());
  EXPECT_EQ("list://custom", lists[0].at("uri"));
  EXPECT_EQ("1", lists[0].at("custom"));
  EXPECT_EQ("1700000000", lists[0].at("last_refreshed"));
  // A playlist that is not custom is stored as -1, not 0.
  EXPECT_EQ("-1", lists[1].at("custom"));
  EXPECT_EQ("renamed", lists[1].at("title"));
  const auto relations = rowsOf(file, "ce_playlist_clip", {"list_url", "clip_id"});
  ASSERT_EQ(10u, relations.size());
  EXPECT_EQ("clip0", relations[0].at("clip_id"));
  EXPECT_EQ("clip9", relations[9].at("clip_id"));

  PoolPlugin plugin;
  // The relations hold clip ids, not clips, so the second plug-in has its clips ready before init
  // joins them to the lists. It has twelve, but the feed gets the ten from the file.
  for (int i = 0; i < 12; ++i) plugin.plainClip("clip" + std::to_string(i));
  Pool pool(&plugin, Vimbal::PLAYLIST_POOL);
  ASSERT_TRUE(pool.init(folders.data.c_str(), ""));
  Playlist *custom = pool.getPoolPlaylist("list://custom");
  Playlist *feed = pool.getPoolPlaylist("list://feed");
  ASSERT_NE(nullptr, custom);
  ASSERT_NE(nullptr, feed);
  EXPECT_TRUE(custom->isCustom());
  EXPECT_FALSE(feed->isCustom());
  EXPECT_EQ(10u, feed->getClips().size());
  pool.removePlaylist("list://feed");
  EXPECT_EQ(nullptr, pool.getPoolPlaylist("list://feed"));
}

TEST(PoolTest, CloseWithoutSavingHaltsAndWritesNothing) {
  EngineFolders folders;
  PoolPlugin plugin;
  Pool *pool = new Pool(&plugin, Vimbal::CLIP_POOL);
  ASSERT_TRUE(pool->init(folders.data.c_str(), ""));
  pool->addClip(clipRecord("c"))->setPersistence(true);
  // Closing with false returns false and halts the plug-in once. The clip is persistent, so a save
  // would have written a row; the table stays as empty as init made it.
  EXPECT_FALSE(pool->close(false));
  EXPECT_EQ(1, plugin.halts);
  EXPECT_EQ(0u, rowsOf(folders.dataFile("clippool_pp.dat"), "plugin_clip", {"stringid"}).size());
}

TEST(PoolTest, ADamagedPoolFileIsSetAsideNotDeleted) {
  EngineFolders folders;
  // Puts plain text where the pool expects its database. init must still succeed, with the old
  // bytes kept under the .bad name and a new empty table in their place.
  folders.root.write("data/clippool_pp.dat", "damaged pool");
  PoolPlugin plugin;
  Pool pool(&plugin, Vimbal::CLIP_POOL);
  ASSERT_TRUE(pool.init(folders.data.c_str(), ""));
  EXPECT_EQ(ScratchFolder::read(folders.dataFile("clippool_pp.dat.bad")), "damaged pool");
  EXPECT_EQ(0u, rowsOf(folders.dataFile("clippool_pp.dat"), "plugin_clip", {"stringid"}).size());
}

TEST(PoolTest, FailedWriteKeepsTheLastGoodFile) {
  EngineFolders folders;
  const std::string file = folders.dataFile("clippool_pp.dat");
  PoolPlugin plugin;
  Pool pool(&plugin, Vimbal::CLIP_POOL);
  ASSERT_TRUE(pool.init(folders.data.c_str(), ""));
  pool.addClip(clipRecord("first"))->setPersistence(true);
  ASSERT_TRUE(pool.save(false));
  pool.addClip(clipRecord("second"))->setPersistence(true);
  // Makes the save fail as if the disk were full. The earlier file must survive with its one row.
  pemu_file_fail_next_write(ENOSPC, 0);
  EXPECT_FALSE(pool.save(false));
  // Clears the injected error before the file is used again. The next save then writes both clips,
  // so the failed one lost nothing from memory.
  pemu_file_fail_next_write(0, 0);
  const auto rows = rowsOf(file, "plugin_clip", {"stringid"});
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("first", rows[0].at("stringid"));
  EXPECT_TRUE(pool.save(false));
  EXPECT_EQ(2u, rowsOf(file, "plugin_clip", {"stringid"}).size());
}

// The plug-in's id is part of one file name, and a data folder too long for
// the joined path is refused rather than cut to another file.
TEST(PoolTest, ThePoolFileStaysInTheDataFolderUnderItsWholeName) {
  EngineFolders folders;
  struct Case {
    const char *id;
    std::string folder;
    const char *file;  // "" when no file may be made
  };
  // Pads the folder path to 255 characters: the data path, a slash and 254 minus the data path's
  // length. Adding "/clippool_plain.dat" makes 274. The data path must not exceed 254 characters,
  // or the unsigned subtraction wraps.
  const std::string longFolder = folders.data + "/" + std::string(254 - folders.data.size(), 'l');
  ::mkdir(longFolder.c_str(), 0755);
  // Slashes in the id become underscores while dots stay, so "../../escaped" is an ordinary part
  // of one file name.
  const Case cases[] = {
      {"../../escaped", folders.data, "clippool_.._.._escaped.dat"},
      {"a/b", folders.data, "clippool_a_b.dat"},
      {"plain", longFolder, ""},
  };
  for (const Case &c : cases) {
    PoolPlugin plugin(c.id);
    Pool pool(&plugin, Vimbal::CLIP_POOL);
    // The result is not checked here because the cases differ. The refused one shows in the folder
    // staying empty, although getFilePath still reports the full, uncut path.
    pool.init(c.folder.c_str(), "");
    if (*c.file != '\0') {
      EXPECT_EQ(c.folder + "/" + c.file, pool.getFilePath()) << c.id;
      EXPECT_TRUE(fileExists(c.folder + "/" + c.file)) << c.id;
    } else {
      EXPECT_EQ(c.folder + "/clippool_plain.dat", pool.getFilePath()) << c.id;
      EXPECT_TRUE(std::filesystem::is_empty(c.folder)) << c.id;
    }
  }
  // An id followed as a path would climb out of the data folder, so these places outside it must
  // stay empty.
  EXPECT_FALSE(fileExists(folders.library + "/escaped.dat"));
  EXPECT_FALSE(fileExists(folders.data + "/../escaped.dat"));
  // Nothing beside the long folder's own path and no change to the folder.
  struct stat info;
  ASSERT_EQ(0, ::stat(longFolder.c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // mkdir applies the process umask, so this holds with a umask such as 022 that takes nothing
  // from 0755.
  EXPECT_EQ(0755u, info.st_mode & 0777);
}
