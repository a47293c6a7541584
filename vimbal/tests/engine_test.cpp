// The engine's start-up, plug-in loading, database, properties and close.
#include "engine_fixtures.h"

#include "vimbal/audience_monitor.h"
#include "vimbal/plugin.h"
#include "vimbal/pool.h"
#include "vimbal/vimbal.h"

#include <gtest/gtest.h>
#include <zemta_test/fault_injection.h>

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<std::string, std::string>> Rows;

// Frees the engine even when a test fails half-way.
class EngineTest : public ::testing::Test {
 protected:
  // The test body's locals, its folders and listeners included, are already destroyed when this
  // runs, so freeing the engine must not depend on them.
  void TearDown() override { Vimbal::freeInstance(); }

  // The folders and the language count only when no engine exists yet. With one already made,
  // getInstance returns that one unchanged, as BareEngineStaysBare checks, so a test that wants a
  // fresh start has to free the engine first.
  Vimbal *start(const EngineFolders &folders, const std::string &language = "eng") {
    return Vimbal::getInstance(folders.library.c_str(), folders.data.c_str(), language);
  }

  // Freeing drops the single instance, so the start that follows builds a new engine from what is
  // on disk. The old pointer is dead afterwards, which is why callers assign the result to theirs.
  Vimbal *restart(const EngineFolders &folders, const std::string &language = "eng") {
    Vimbal::getInstance()->close();
    Vimbal::freeInstance();
    return start(folders, language);
  }
};

// Reads the plug-in's own close counter without disturbing the engine. RTLD_NOLOAD yields a handle
// only if the library is already in the process, so -1 means it is not loaded or lacks the
// counter. The dlclose gives back just the reference taken here.
int closeCountOf(const std::string &library) {
  void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return -1;
  auto count = reinterpret_cast<int (*)()>(dlsym(handle, "engine_p1_close_count"));
  const int value = count != nullptr ? count() : -1;
  dlclose(handle);
  return value;
}

TEST_F(EngineTest, FreshFolderGetsTablesDefaultsAndDirectories) {
  EngineFolders folders;
  Vimbal *engine = start(folders, "fin");
  const std::string db = folders.dataFile("ce_db.dat");
  Rows rows;
  for (const char *table : {"avcontent", "favorite_program", "last_shown_service"})
    EXPECT_TRUE(readRows(db, table, "title", "title", &rows)) << table;
  ASSERT_TRUE(readRows(db, "string_property", "key", "value", &rows));
  // Comparing the complete list makes this strict: an added default, a missing one or another row
  // order fails.
  EXPECT_EQ(rows, (Rows{{"system.player_volume", "100"},
                        {"system.player_mute", "false"},
                        {"system.reminder_notification_time", "10"},
                        {"esg_language", "fin"}}));
  ASSERT_TRUE(readRows(db, "system_string_property", "key", "value", &rows));
  // Stops the test before rows[0] and rows[1] are read from a list that is too short. More rows
  // may follow these two.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], std::make_pair(std::string("system.library_directory"), folders.library));
  EXPECT_EQ(rows[1], std::make_pair(std::string("system.data_directory"), folders.data));
  ASSERT_TRUE(readRows(folders.dataFile("options.dat"), "options", "id", "strvalue", &rows));
  // This also relies on readRows replacing the contents of rows, since the system rows were still
  // in it before the call.
  EXPECT_TRUE(rows.empty());

  // The two getters read separate stores. The volume key begins with "system." but lives among the
  // ordinary properties, so the system getter answers with an empty text.
  EXPECT_EQ(engine->getSystemProperty("system.player_volume"), "");
  EXPECT_EQ(engine->getProperty("system.player_volume"), "100");
  EXPECT_EQ(engine->getDefaultHomescreenId(), "default");
  EXPECT_TRUE(engine->getPlugins().empty());

  EXPECT_TRUE(engine->setProperty("x", "1"));
  // The new language must not win here: "eng" is only a default for a fresh database, and this one
  // already stores "fin".
  engine = restart(folders, "eng");
  EXPECT_EQ(engine->getProperty("x"), "1");
  EXPECT_EQ(engine->getProperty("esg_language"), "fin");
}

TEST_F(EngineTest, ServerAddressesComeFromTheEnvironmentOrTheReservedDomain) {
  EngineFolders folders;
  ::setenv("VIMBAL_URL_PORTAL", "http://127.0.0.1:9/v3/", 1);
  ::unsetenv("VIMBAL_URL_LOGOS");
  ::setenv("VIMBAL_URL_UPDATE", "", 1);
  // The portal variable is set, the logos one is absent and the update one is empty. They are
  // removed straight after the start, so the checks below show that the addresses were taken while
  // starting, and later tests do not inherit them.
  Vimbal *engine = start(folders);
  ::unsetenv("VIMBAL_URL_PORTAL");
  ::unsetenv("VIMBAL_URL_UPDATE");
  EXPECT_EQ(engine->getSystemProperty("system.url.portal"), "http://127.0.0.1:9/v3/");
  EXPECT_EQ(engine->getPortalUrl(), "http://127.0.0.1:9/v3/");
  // An empty variable counts like an absent one: both keys get the built-in address.
  for (const char *key : {"system.url.logos", "system.url.update"})
    EXPECT_NE(engine->getSystemProperty(key).find("orvane.example/"), std::string::npos) << key;
  // The update document names the package's digest: asked over TLS.
  EXPECT_EQ(engine->getSystemProperty("system.url.update").rfind("https://", 0), 0u);

  // The home-screen address falls back to the portal until one is set.
  EXPECT_EQ(engine->getDefaultHomescreenUrl(), "http://127.0.0.1:9/v3/");
  engine->setDefaultHomescreenUrl("http://127.0.0.1:9/v3/home/");
  EXPECT_EQ(engine->getDefaultHomescreenUrl(), "http://127.0.0.1:9/v3/home/");
  engine->setDefaultHomescreenId("kids");
  EXPECT_EQ(engine->getDefaultHomescreenId(), "kids");
}

// Eight entries go into the library folder and one plug-in comes out. P1.SO and p1.so.bak are
// copies of the same library under names that do not end in a lower-case ".so"; broken.so and
// folder.so have the right ending but cannot be loaded; two more libraries load but offer no
// plug-in.
TEST_F(EngineTest, LoaderKeepsOnlyLibrariesThatOfferAPlugin) {
  EngineFolders folders;
  folders.install(ENGINE_PLUGIN_P1, "p1.so");
  folders.install(ENGINE_PLUGIN_NULL, "null_entry.so");
  folders.install(ENGINE_PLUGIN_NO_ENTRY, "no_entry.so");
  folders.install(ENGINE_PLUGIN_P1, "P1.SO");
  folders.install(ENGINE_PLUGIN_P1, "p1.so.bak");
  folders.root.write("lib/readme.txt", "not a library");
  folders.root.write("lib/broken.so", "not a library either");
  ::mkdir((folders.library + "/folder.so").c_str(), 0755);

  Vimbal *engine = start(folders);
  ASSERT_EQ(engine->getPlugins().size(), 1u);
  const Plugin *found = engine->findPlugin("p1");
  ASSERT_NE(found, nullptr);
  // The lookup hands out the same object as the list, not a copy. Names are matched with case, so
  // "P1" finds nothing.
  EXPECT_EQ(found, engine->getPlugins()[0]);
  EXPECT_EQ(engine->findPlugin("P1"), nullptr);
  EXPECT_EQ(engine->getPluginsOfType(Plugin::PLUGIN_TYPE_STREAMING).size(), 1u);
  EXPECT_TRUE(engine->getPluginsOfType(Plugin::PLUGIN_TYPE_BROADCAST).empty());
  // The libraries without a plug-in were unloaded again.
  EXPECT_EQ(dlopen((folders.library + "/null_entry.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(dlopen((folders.library + "/no_entry.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

  const std::string p1 = folders.library + "/p1.so";
  EXPECT_EQ(closeCountOf(p1), 0);
  // Closing tells the plug-in once and empties the engine's list, yet the count can still be read
  // as 1 and not -1, so the library itself stays loaded.
  engine->close();
  EXPECT_EQ(closeCountOf(p1), 1);
  EXPECT_TRUE(engine->getPluginsOfType(Plugin::PLUGIN_TYPE_STREAMING).empty());
  EXPECT_EQ(engine->findPlugin("p1"), nullptr);
  // A second close must not reach the plug-in again, so the count stays at 1.
  engine->close();
  EXPECT_EQ(closeCountOf(p1), 1);
}

TEST_F(EngineTest, FolderNamesWithApostrophesStillWork) {
  EngineFolders folders("o'lib", "it's data");
  folders.install(ENGINE_PLUGIN_P1, "p1.so");
  Vimbal *engine = start(folders);
  // Both paths are stored as database texts, where a bare apostrophe would end the text early.
  // Getting them back unchanged shows that they were escaped on the way in.
  EXPECT_EQ(engine->getSystemProperty("system.data_directory"), folders.data);
  EXPECT_EQ(engine->getSystemProperty("system.library_directory"), folders.library);
  EXPECT_NE(engine->findPlugin("p1"), nullptr);
}

// Notes each key it is told about, in order. Given a database path, it also reads the file from
// inside the call, which lets a test check that the value was written before the listener was
// told.
class KeyRecorder : public PropertyListener {
 public:
  explicit KeyRecorder(std::string databasePath = "") : databasePath(databasePath) {}
  void propertyChanged(std::string key, std::string value) override {
    keys.push_back(key);
    if (databasePath.empty()) return;
    // What another reader of the file sees while being told.
    Rows rows;
    readRows(databasePath, "string_property", "key", "value", &rows);
    for (const auto &row : rows)
      if (row.first == key) seenOnDisk = row.second;
    (void)value;
  }
  std::vector<std::string> keys;
  std::string databasePath;
  // Stays empty until a told key is found in the file, so a notification sent ahead of the write
  // cannot pass for a stored value.
  std::string seenOnDisk;
};

// A listener's text may stand anywhere in the key, not just at its start: "my.plugin.broadcast"
// matches "plugin.broadcast". The empty text is contained in every key.
TEST_F(EngineTest, ListenersHearKeysThatContainTheirText) {
  EngineFolders folders;
  Vimbal *engine = start(folders);
  KeyRecorder broadcast(folders.dataFile("ce_db.dat"));
  KeyRecorder everything;
  engine->addPropertyListener("plugin.broadcast", &broadcast);
  // Registering twice is not merged. Two matching writes therefore leave four entries in
  // broadcast.keys, each key twice in a row.
  engine->addPropertyListener("plugin.broadcast", &broadcast);
  engine->addPropertyListener("", &everything);
  // No key written below contains "ignored", so this checks only that a null listener can be
  // handed over.
  engine->addPropertyListener("ignored", nullptr);

  EXPECT_TRUE(engine->setProperty("plugin.broadcast.enabled", "true"));
  EXPECT_EQ(broadcast.seenOnDisk, "true");
  EXPECT_TRUE(engine->setProperty("my.plugin.broadcast", "1"));
  EXPECT_TRUE(engine->setProperty("plugin.other", "1"));
  EXPECT_EQ(broadcast.keys, (std::vector<std::string>{"plugin.broadcast.enabled", "plugin.broadcast.enabled",
                                                       "my.plugin.broadcast", "my.plugin.broadcast"}));
  EXPECT_EQ(everything.keys.size(), 3u);

  // A second write of a key replaces the row and tells again.
  EXPECT_TRUE(engine->setProperty("plugin.other", "2"));
  EXPECT_EQ(everything.keys.size(), 4u);
  Rows rows;
  readRows(folders.dataFile("ce_db.dat"), "string_property", "key", "value", &rows);
  // Rows are counted in the file because a leftover duplicate would not show when one value is
  // read through the engine.
  int others = 0;
  for (const auto &row : rows)
    if (row.first == "plugin.other") {
      ++others;
      EXPECT_EQ(row.second, "2");
    }
  EXPECT_EQ(others, 1);
}

TEST_F(EngineTest, AWriteTheDatabaseRefusesAnswersFalseAndTellsNobody) {
  EngineFolders folders;
  Vimbal *engine = start(folders);
  KeyRecorder everything;
  engine->addPropertyListener("", &everything);
  // One character beyond the limit is enough for a refusal. Nothing may be stored and no listener
  // told, because listeners hear only of writes that succeeded.
  EXPECT_FALSE(engine->setProperty("huge", std::string(PEMU_DB_MAX_TEXT + 1, 'v')));
  EXPECT_TRUE(everything.keys.empty());
  EXPECT_EQ(engine->getProperty("huge"), "");
  // An existing key keeps its value when the update is refused.
  EXPECT_TRUE(engine->setProperty("kept", "old"));
  // A write that removed the old row before adding the new one would lose "old" here.
  EXPECT_FALSE(engine->setProperty("kept", std::string(PEMU_DB_MAX_TEXT + 1, 'v')));
  EXPECT_EQ(engine->getProperty("kept"), "old");
}

TEST_F(EngineTest, QuotesAndLongTextsSurviveARestart) {
  EngineFolders folders;
  Vimbal *engine = start(folders);
  const std::string longText(300, 'L');
  // Quotes appear in a value and in a key, and the punctuation text would change the statement's
  // meaning if pasted in unescaped. The "empty" case proves only that the write is accepted, as an
  // unknown key also reads as an empty text.
  const std::pair<std::string, std::string> cases[] = {
      {"name", "o'neil"},
      {"it's", "key with a quote"},
      {"long", longText},
      {"punctuation", "a;b,c\"d' OR '1'='1"},
      {"empty", ""},
  };
  for (const auto &c : cases) EXPECT_TRUE(engine->setProperty(c.first, c.second)) << c.first;
  engine = restart(folders);
  for (const auto &c : cases) EXPECT_EQ(engine->getProperty(c.first), c.second) << c.first;
  // "o'neil" was stored as a value, so a lookup by key must not find it.
  EXPECT_EQ(engine->getProperty("o'neil"), "");
}

TEST_F(EngineTest, UnreadableDatabaseIsKeptBesideANewOne) {
  EngineFolders folders;
  folders.root.write("data/ce_db.dat", "garbage, not a database");
  // The name for the set-aside file is already taken. The newer unreadable file has to replace the
  // older one, and the start must not fail over it.
  folders.root.write("data/ce_db.dat.bad", "an older one");
  Vimbal *engine = start(folders, "deu");
  EXPECT_EQ(ScratchFolder::read(folders.dataFile("ce_db.dat.bad")), "garbage, not a database");
  EXPECT_EQ(engine->getProperty("esg_language"), "deu");
  EXPECT_EQ(engine->getProperty("system.player_volume"), "100");
}

// A data folder copied elsewhere, on a disk that takes no writes: the
// engine and its plug-ins work in the copy, never in the folder it names.
TEST_F(EngineTest, ACopiedDataFolderThatCannotBeSavedStaysItself) {
  EngineFolders original;
  start(original);
  // Without this, the later start would return the engine that works in the original folder. The
  // database left behind names the original directories, and the copy carries those rows along.
  Vimbal::freeInstance();
  EngineFolders copy("lib", "copied");
  std::filesystem::copy_file(original.dataFile("ce_db.dat"), copy.dataFile("ce_db.dat"));
  // The write failure is a process-wide switch, so a guard turns it off however the test ends.
  // Being declared last, it is destroyed first: writes work again before the folders go and before
  // TearDown frees the engine.
  struct FullDisk {
    FullDisk() { pemu_file_fail_every_write(ENOSPC); }
    ~FullDisk() { pemu_file_fail_every_write(0); }
  } full;
  Vimbal *engine = start(copy);
  EXPECT_EQ(engine->getSystemProperty("system.data_directory"), copy.data);
  EXPECT_EQ(engine->getSystemProperty("system.library_directory"), copy.library);
}

TEST_F(EngineTest, AudienceMonitorKeepsTheFirstValue) {
  EngineFolders folders;
  Vimbal *engine = start(folders);
  EXPECT_TRUE(engine->setProperty("dev_id", "device-7"));
  AudienceMonitor *monitor = engine->getAudienceMonitor();
  ASSERT_NE(monitor, nullptr);
  monitor->setParameter("a", "1");
  monitor->setParameter("a", "2");
  // The first value that is not empty sticks. "a" keeps "1", while "e" was given an empty text
  // first and so still accepts "x".
  EXPECT_EQ(monitor->getParameter("a"), "1");
  monitor->setParameter("e", "");
  monitor->setParameter("e", "x");
  EXPECT_EQ(monitor->getParameter("e"), "x");
  EXPECT_EQ(monitor->getParameter("unset"), "");
  // dev_id was not set on the monitor: it comes from the engine's property. Once taken it stays,
  // even after the property changes to "device-8".
  EXPECT_EQ(monitor->getParameter("dev_id"), "device-7");
  engine->setProperty("dev_id", "device-8");
  EXPECT_EQ(engine->getAudienceMonitor()->getParameter("dev_id"), "device-7");
}

TEST_F(EngineTest, BareEngineStaysBare) {
  // Asking without folders creates the engine with none. The later start gets this same object and
  // its folders are ignored, so no plug-in is loaded, writes are refused and no database file
  // appears.
  Vimbal *bare = Vimbal::getInstance();
  EngineFolders folders;
  folders.install(ENGINE_PLUGIN_P1, "p1.so");
  EXPECT_EQ(start(folders), bare);
  EXPECT_TRUE(bare->getPlugins().empty());
  EXPECT_FALSE(bare->setProperty("x", "1"));
  EXPECT_EQ(bare->getProperty("system.player_volume"), "");
  EXPECT_FALSE(fileExists(folders.dataFile("ce_db.dat")));
}

TEST_F(EngineTest, FreeingAnOpenEngineClosesItFirst) {
  EngineFolders folders;
  folders.install(ENGINE_PLUGIN_P1, "p1.so");
  Vimbal *engine = start(folders);
  engine->setProperty("x", "kept");
  Vimbal::freeInstance();
  // The count is readable after the engine is gone, so the library outlives it. A value of 1 shows
  // that freeing closed the plug-in exactly once.
  EXPECT_EQ(closeCountOf(folders.library + "/p1.so"), 1);
  EXPECT_EQ(start(folders)->getProperty("x"), "kept");
}

TEST_F(EngineTest, PoolsOfTheTwoKindsOnly) {
  EngineFolders folders;
  Vimbal *engine = start(folders);
  // The cast produces a value that is neither pool kind, which must give null and not some default
  // pool.
  EXPECT_EQ(engine->createPool(nullptr, static_cast<Vimbal::poolType>(1)), nullptr);
  Pool *clips = engine->createPool(nullptr, Vimbal::CLIP_POOL);
  Pool *lists = engine->createPool(nullptr, Vimbal::PLAYLIST_POOL);
  ASSERT_NE(clips, nullptr);
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(clips->getType(), Vimbal::CLIP_POOL);
  EXPECT_EQ(lists->getType(), Vimbal::PLAYLIST_POOL);
  engine->flushPools(false);
  engine->flushPools(true);
  // Flushing again with nothing new in between must also return normally. The pool pointers are
  // not used after the first flush.
  engine->flushPools(true);
}

class CountingListener : public PropertyListener {
 public:
  void propertyChanged(std::string, std::string) override { ++calls; }
  // Atomic because the writer threads call the listener themselves and several can be inside it at
  // once.
  std::atomic<int> calls{0};
};

TEST_F(EngineTest, WritersOnSeveralThreadsKeepEveryValue) {
  EngineFolders folders;
  Vimbal *engine = start(folders);
  CountingListener listener;
  engine->addPropertyListener("thread.", &listener);
  const int kThreads = 4;
  const int kWrites = 10;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([engine, t] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = "thread." + std::to_string(t) + "." + std::to_string(i);
        // The value names its writer and turn, so a mix-up shows: thread 2 on turn 7 stores 207
        // under "thread.2.7". As turns stay below 100, no two values are equal.
        engine->setProperty(key, std::to_string(t * 100 + i));
        // Mixes reads in with the writes. The answer is dropped because thread 0 may not have
        // stored this key yet.
        engine->getProperty("thread.0.0");
      }
    });
  for (std::thread &writer : writers) writer.join();
  EXPECT_EQ(listener.calls.load(), kThreads * kWrites);
  // Reading through a new engine checks what reached the disk, not what the old one held in
  // memory.
  engine = restart(folders);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(engine->getProperty("thread." + std::to_string(t) + "." + std::to_string(i)),
                std::to_string(t * 100 + i));
}

// Told after the database lock is released: another thread may read the
// engine from inside the call.
class CrossThreadReader : public PropertyListener {
 public:
  explicit CrossThreadReader(Vimbal *engine) : engine(engine) {}
  // The read runs on a second thread because a lock that its owner may take again would hide the
  // problem on the same thread. If the lock were still held, the join would wait without end and
  // the test would hang, not fail.
  void propertyChanged(std::string key, std::string) override {
    std::thread reader([this, key] { seen = engine->getProperty(key); });
    reader.join();
  }
  Vimbal *engine;
  std::string seen;
};

TEST_F(EngineTest, ListenersRunWithoutTheDatabaseLock) {
  EngineFolders folders;
  Vimbal *engine = start(folders);
  CrossThreadReader reader(engine);
  engine->addPropertyListener("cross", &reader);
  EXPECT_TRUE(engine->setProperty("cross.thread", "seen"));
  EXPECT_EQ(reader.seen, "seen");
}

TEST_F(EngineTest, NoDataDirectoryMeansNoDatabase) {
  EngineFolders folders;
  folders.install(ENGINE_PLUGIN_P1, "p1.so");
  Vimbal *engine = Vimbal::getInstance(folders.library.c_str(), "", "eng");
  EXPECT_FALSE(engine->setProperty("x", "1"));
  EXPECT_EQ(engine->getProperty("system.player_volume"), "");
  EXPECT_EQ(engine->getOptions()->size(), 2u);
  // The library folder does hold a working p1.so, so the missing data directory alone keeps
  // plug-ins from being loaded. The two options are still there.
  EXPECT_TRUE(engine->getPlugins().empty());
}

}  // namespace
