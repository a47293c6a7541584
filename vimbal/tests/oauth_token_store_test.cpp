/*
 * Checks how tokens are kept on disk, first on the store class alone and then through the client
 * classes. A record belongs to a user and service pair whose key starts with the length of the
 * user id, and a stored service that no longer matches the caller's parameters loses its tokens.
 * Many tests also look at the file itself, through a second database handle or stat, so they do
 * not rest on the store's own answers alone. Tests with clients share one data folder for the
 * whole process; a fresh process is made by running this same binary again.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zemta/pemu_db.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "oauth_token_store.h"
#include "scratch_folder.h"
#include "vimbal/ce_oauth.h"
#include "vimbal/ce_oauth2.h"
#include "vimbal/vimbal.h"

extern char **environ;

using vimbal_internal::OauthRecord;
using vimbal_internal::OauthTokenStore;

namespace {

// Fixed service values let records for one pair match each other; a test that changes one of them
// makes the store see a changed service.
OauthRecord makeRecord(const std::string &user, const std::string &service) {
  OauthRecord r;
  r.userId = user;
  r.serviceId = service;
  r.requestTokenUri = "http://provider/request";
  r.authorizeTokenUri = "http://provider/authorize";
  r.accessTokenUri = "http://provider/access";
  r.consumerKey = "ck";
  r.consumerSecret = "cs";
  return r;
}

// Rows of a table in a second, read-only view of the file.
struct FileView {
  pemu_db *db = nullptr;
  explicit FileView(const std::string &path) { pemu_db_open(path.c_str(), &db, 0, 0); }
  ~FileView() {
    if (db != nullptr) pemu_db_close(db);
  }
  // -1 stands for a failed open or statement, which keeps it apart from an empty table with 0
  // rows.
  int rows(const std::string &statement) {
    pemu_db_result *result = nullptr;
    if (db == nullptr || pemu_db_execute(db, statement.c_str(), &result) != 0) return -1;
    uint32_t count = 0;
    pemu_db_result_num_rows(result, &count);
    pemu_db_result_free(result);
    return static_cast<int>(count);
  }
  int number(const std::string &statement, const char *column) {
    pemu_db_result *result = nullptr;
    int32_t value = -1;
    if (db != nullptr && pemu_db_execute(db, statement.c_str(), &result) == 0 && pemu_db_result_next_row(result) == 0)
      pemu_db_result_get_int(result, column, &value);
    if (result != nullptr) pemu_db_result_free(result);
    return value;
  }
  std::string text(const std::string &statement, const char *column) {
    pemu_db_result *result = nullptr;
    std::string value = "<none>";
    if (db != nullptr && pemu_db_execute(db, statement.c_str(), &result) == 0 && pemu_db_result_next_row(result) == 0) {
      const char *t = "";
      pemu_db_result_get_str(result, column, &t);
      // Copied into the string before the result that holds the characters is freed.
      value = t;
    }
    if (result != nullptr) pemu_db_result_free(result);
    return value;
  }
};

mode_t fileMode(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// No request goes out in these tests, so the addresses need no server; only the secret varies, to
// make a service look changed.
CeOauthServiceParameters oauthParameters(const std::string &secret = "cs") {
  return {"http://127.0.0.1:1/request", "http://127.0.0.1:1/authorize", "http://127.0.0.1:1/access", "ck", secret};
}

// The data folder of the clients for this whole process.
const std::string &clientDataDir() {
  // Runs once, on the first call, and sets the folder for both client classes; a test therefore
  // calls clientDataDir before its first getInstance. The environment variable wins over the
  // scratch folder, which is how a child process gets the folder its parent filled.
  static ScratchFolder *folder = [] {
    auto *made = new ScratchFolder;
    const char *given = std::getenv("OAUTH_STORE_TEST_DIR");
    const std::string dir = given != nullptr ? given : made->path();
    CeOauth::setDataDir(dir);
    CeOauth2::setDataDir(dir);
    return made;
  }();
  static const std::string dir = std::getenv("OAUTH_STORE_TEST_DIR") ? std::getenv("OAUTH_STORE_TEST_DIR") : folder->path();
  return dir;
}

}  // namespace

TEST(OauthTokenStoreTest, FreshFileHoldsThreeTablesAndOneRowEach) {
  ScratchFolder scratch;
  OauthTokenStore store("ce_oauthdb.dat");
  store.setDataDir(scratch.path());
  ASSERT_TRUE(store.open(false));
  OauthRecord r = makeRecord("u", "s");
  ASSERT_TRUE(store.synchronize(&r));
  const std::string file = scratch.path("ce_oauthdb.dat");
  EXPECT_EQ(0600u, fileMode(file));
  FileView view(file);
  EXPECT_EQ(1, view.rows("SELECT * FROM user;"));
  EXPECT_EQ(1, view.rows("SELECT * FROM service;"));
  EXPECT_EQ(1, view.rows("SELECT * FROM user_service_ref;"));
  // The key is the length of the user id, a colon, then both ids: "u" and "s" give "1:us".
  EXPECT_EQ("1:us", view.text("SELECT * FROM user_service_ref;", "user_service_id"));
  EXPECT_EQ(0, view.number("SELECT * FROM user_service_ref;", "state"));
}

// A new folder closes the open file: the next write lands in the new one.
TEST(OauthTokenStoreTest, ANewFolderMovesTheOpenFile) {
  ScratchFolder first, second;
  OauthTokenStore store("ce_oauthdb.dat");
  store.setDataDir(first.path());
  OauthRecord r = makeRecord("u", "s");
  // No open call comes first, so store has to open the file by itself, and the folder change has
  // to drop that handle.
  ASSERT_TRUE(store.store(r));
  store.setDataDir(second.path());
  EXPECT_FALSE(store.load(&r)) << "nothing stored in the new folder yet";
  ASSERT_TRUE(store.store(r));
  EXPECT_TRUE(std::filesystem::exists(second.path("ce_oauthdb.dat")));
  EXPECT_TRUE(store.load(&r));
}

TEST(OauthTokenStoreTest, TokensComeBackAndAChangedServiceResetsThePair) {
  ScratchFolder scratch;
  {
    // The inner scope destroys this store, so the values read below can only come from the file.
    OauthTokenStore store("ce_oauthdb.dat");
    store.setDataDir(scratch.path());
    ASSERT_TRUE(store.open(false));
    // The quote in both ids and tokens would end an SQL string literal early if it were put into a
    // statement unescaped.
    OauthRecord r = makeRecord("u'1", "s'1");
    ASSERT_TRUE(store.synchronize(&r));
    r.tokenKey = "at'x";
    r.tokenSecret = "ts'y" + std::string(5000, 's');  // longer than a formatted line may be
    r.state = 2;
    store.writeTokens(r);
    EXPECT_EQ(0600u, fileMode(scratch.path("ce_oauthdb.dat")));
  }
  OauthTokenStore again("ce_oauthdb.dat");
  again.setDataDir(scratch.path());
  ASSERT_TRUE(again.open(true));
  OauthRecord r = makeRecord("u'1", "s'1");
  ASSERT_TRUE(again.synchronize(&r));
  EXPECT_EQ("at'x", r.tokenKey);
  EXPECT_EQ("ts'y" + std::string(5000, 's'), r.tokenSecret);
  EXPECT_EQ(2, r.state);
  OauthRecord loaded = makeRecord("u'1", "s'1");
  EXPECT_TRUE(again.load(&loaded));
  EXPECT_EQ("at'x", loaded.tokenKey);

  OauthRecord changed = makeRecord("u'1", "s'1");
  changed.consumerSecret = "new secret";
  // The record now has another consumer secret than the stored service, so load refuses, saves the
  // new service values and resets the pair. The next load, with the same new secret, succeeds with
  // an empty token and state 0.
  EXPECT_FALSE(again.load(&changed));
  OauthRecord after = makeRecord("u'1", "s'1");
  after.consumerSecret = "new secret";
  ASSERT_TRUE(again.load(&after));
  EXPECT_EQ("", after.tokenKey);
  EXPECT_EQ(0, after.state);

  again.clearUser("u'1");
  again.clearService("s'1");
  FileView view(scratch.path("ce_oauthdb.dat"));
  EXPECT_EQ(0, view.rows("SELECT * FROM user;"));
  EXPECT_EQ(0, view.rows("SELECT * FROM service;"));
  EXPECT_EQ(0, view.rows("SELECT * FROM user_service_ref;"));
}

TEST(OauthTokenStoreTest, PairsThatRunTogetherStayApart) {
  ScratchFolder scratch;
  OauthTokenStore store("ce_oauthdb.dat");
  store.setDataDir(scratch.path());
  ASSERT_TRUE(store.open(false));
  // Both pairs join to "abxyz"; only the length in front tells their keys apart, 2:abxyz against
  // 3:abxyz.
  OauthRecord first = makeRecord("ab", "xyz"), second = makeRecord("abx", "yz");
  ASSERT_TRUE(store.synchronize(&first));
  ASSERT_TRUE(store.synchronize(&second));
  first.tokenKey = "first";
  store.writeTokens(first);
  second.tokenKey = "second";
  store.writeTokens(second);
  OauthRecord a = makeRecord("ab", "xyz"), b = makeRecord("abx", "yz");
  ASSERT_TRUE(store.load(&a));
  ASSERT_TRUE(store.load(&b));
  EXPECT_EQ("first", a.tokenKey);
  EXPECT_EQ("second", b.tokenKey);
  store.clearUserService("ab", "xyz");
  OauthRecord gone = makeRecord("ab", "xyz"), kept = makeRecord("abx", "yz");
  EXPECT_FALSE(store.load(&gone));
  ASSERT_TRUE(store.load(&kept));
  EXPECT_EQ("second", kept.tokenKey);
}

TEST(OauthTokenStoreTest, RowsUnderTheOldKeyAreTakenOverOnlyByTheirOwnPair) {
  ScratchFolder scratch;
  const std::string file = scratch.path("ce_oauthdb.dat");
  {
    OauthTokenStore store("ce_oauthdb.dat");
    store.setDataDir(scratch.path());
    ASSERT_TRUE(store.open(false));
    store.clearAll();
  }
  {
    // Two pairs written under the key both share when run together.
    pemu_db *db = nullptr;
    ASSERT_EQ(0, pemu_db_open(file.c_str(), &db, 1, 0));
    pemu_db_result *ignored = nullptr;
    // Both link rows have the key abxyz without a length, so user_id and service_id are what show
    // whose they are.
    for (const char *statement :
         {"INSERT INTO service ( service_id, access_token_uri, request_token_uri, authorize_token_uri, consumer_key, "
          "consumer_secret) VALUES ('xyz', 'http://provider/access', 'http://provider/request', "
          "'http://provider/authorize', 'ck', 'cs');",
          "INSERT INTO user_service_ref ( user_service_id, user_id, service_id, token_key, token_secret, state) "
          "VALUES ('abxyz', 'ab', 'xyz', 'old-ab', 'sec', '2');",
          "INSERT INTO user_service_ref ( user_service_id, user_id, service_id, token_key, token_secret, state) "
          "VALUES ('abxyz', 'abx', 'yz', 'old-abx', 'sec', '2');"}) {
      ASSERT_EQ(0, pemu_db_execute(db, statement, &ignored)) << statement;
      if (ignored != nullptr) pemu_db_result_free(ignored);
      // Cleared so that a statement which sets no result does not lead to a second free of the
      // last one.
      ignored = nullptr;
    }
    pemu_db_save(db);
    pemu_db_close(db);
  }
  OauthTokenStore store("ce_oauthdb.dat");
  store.setDataDir(scratch.path());
  ASSERT_TRUE(store.open(true));
  OauthRecord r = makeRecord("ab", "xyz");
  // No row exists under 2:abxyz, so the store looks for the old key and takes the row whose ids
  // match, then keeps it under the new key. The row of abx and yz stays under its old key.
  ASSERT_TRUE(store.synchronize(&r));
  EXPECT_EQ("old-ab", r.tokenKey);
  EXPECT_EQ(2, r.state);
  FileView view(file);
  EXPECT_EQ(1, view.rows("SELECT * FROM user_service_ref WHERE user_service_ref.user_service_id = '2:abxyz';"));
  EXPECT_EQ("abx", view.text("SELECT * FROM user_service_ref WHERE user_service_ref.user_service_id = 'abxyz';",
                             "user_id"));
}

TEST(OauthTokenStoreTest, ClearsOnAMissingFileCreateNothing) {
  ScratchFolder scratch;
  OauthTokenStore store("ce_oauthdb.dat");
  store.setDataDir(scratch.path());
  store.clearAll();
  store.clearAllUsers();
  store.clearAllServices();
  store.clearUser("u");
  store.clearService("s");
  store.clearUserService("u", "s");
  OauthRecord r = makeRecord("u", "s");
  EXPECT_FALSE(store.load(&r));
  EXPECT_FALSE(std::filesystem::exists(scratch.path("ce_oauthdb.dat")));
}

// ---- Through the client classes, on the process-wide data folder ----

TEST(OauthTokenStoreTest, ClientsKeepTheirOwnFiles) {
  const std::string dir = clientDataDir();
  CeOauth *one = CeOauth::getInstance("files-user", "files-service", oauthParameters(), true, true);
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(0, one->getState());
  CeOauth2ServiceParameters p2{"http://127.0.0.1:1/r", "http://127.0.0.1:1/a", "http://127.0.0.1:1/t", "ck", "cs", "cid"};
  CeOauth2 *two = CeOauth2::getInstance("files-user", "files-service", p2, true, true);
  ASSERT_NE(nullptr, two);
  EXPECT_EQ(1, two->getState());
  EXPECT_EQ(0600u, fileMode(dir + "/ce_oauthdb.dat"));
  EXPECT_EQ(0600u, fileMode(dir + "/ce_oauth2db.dat"));
  FileView view2(dir + "/ce_oauth2db.dat");
  // "files-user" has 10 characters, hence the 10 in front of the key.
  EXPECT_EQ("1", std::to_string(view2.rows(
                     "SELECT * FROM user_service_ref WHERE user_service_ref.user_service_id = '10:files-userfiles-service';")));
  EXPECT_TRUE(two->loadFromDB());
  EXPECT_EQ(1, two->getState());
  EXPECT_TRUE(one->storeToDB());

  // Without storage the pair's row goes.
  CeOauth *same = CeOauth::getInstance("files-user", "files-service", oauthParameters(), false, true);
  // The registry hands back the same client whatever the storage flag; asking without storage
  // removed its row, so the load below fails until storage is asked for again.
  EXPECT_EQ(one, same);
  EXPECT_FALSE(one->loadFromDB());
  // A changed consumer secret rewrites the service.
  ASSERT_EQ(one, CeOauth::getInstance("files-user", "files-service", oauthParameters(), true, true));
  CeOauth *changed = CeOauth::getInstance("files-user", "files-service", oauthParameters("other"), true, true);
  ASSERT_EQ(one, changed);
  FileView view(dir + "/ce_oauthdb.dat");
  EXPECT_EQ("other", view.text("SELECT * FROM service WHERE service.service_id = 'files-service';", "consumer_secret"));
  CeOauth::deleteInstance(one);
  CeOauth2::deleteInstance(two);

  CeOauth::clearAllStoredData();
  FileView cleared(dir + "/ce_oauthdb.dat");
  EXPECT_EQ(0, cleared.rows("SELECT * FROM user;"));
  EXPECT_EQ(0, cleared.rows("SELECT * FROM service;"));
  EXPECT_EQ(0, cleared.rows("SELECT * FROM user_service_ref;"));
}

// An engine that closes lets go of the clients' files: the next engine's
// clients read them again.
TEST(OauthTokenStoreTest, EngineCloseReleasesTheClientsFiles) {
  const std::string file = clientDataDir() + "/ce_oauthdb.dat";
  CeOauth *client = CeOauth::getInstance("restart-user", "restart-service", oauthParameters(), true, true);
  ASSERT_NE(nullptr, client);
  ASSERT_TRUE(client->loadFromDB());
  Vimbal::getInstance();
  Vimbal::freeInstance();
  // A rename does not disturb a handle that is already open, so a load that fails afterwards shows
  // that freeInstance made the client let go of the file.
  std::filesystem::rename(file, file + ".away");
  EXPECT_FALSE(client->loadFromDB()) << "the file is read again, and it is gone";
  std::filesystem::rename(file + ".away", file);
  EXPECT_TRUE(client->loadFromDB());
  CeOauth::deleteInstance(client);
}

// Runs only as the child of the tests below: a new process on their folder.
TEST(OauthTokenStoreTest, ChildProcess) {
  const char *which = std::getenv("OAUTH_STORE_TEST_CASE");
  if (which == nullptr) GTEST_SKIP() << "runs as a child only";
  // Must come before getInstance, so the client opens the parent's file.
  clientDataDir();
  CeOauth *instance = CeOauth::getInstance("child-user", "child-service", oauthParameters(), true, true);
  if (std::string(which) == "duplicate") {
    EXPECT_EQ(nullptr, instance);
    return;
  }
  ASSERT_NE(nullptr, instance);
  EXPECT_EQ(2, instance->getState());
  EXPECT_TRUE(instance->loadFromDB());
  CeOauth::deleteInstance(instance);
}

namespace {

// The file of a pair that holds an access token, with a second row for
// the same key when duplicate is set.
void writeStoredPair(const std::string &dir, bool duplicate) {
  OauthTokenStore store("ce_oauthdb.dat");
  store.setDataDir(dir);
  ASSERT_TRUE(store.open(false));
  OauthRecord r = makeRecord("child-user", "child-service");
  const CeOauthServiceParameters p = oauthParameters();
  // The URIs have to equal those the child passes to getInstance, or the service would count as
  // changed and the tokens would be reset.
  r.requestTokenUri = p.requestTokenUri;
  r.authorizeTokenUri = p.authorizeTokenUri;
  r.accessTokenUri = p.accessTokenUri;
  ASSERT_TRUE(store.synchronize(&r));
  r.tokenKey = "at";
  r.tokenSecret = "ts";
  r.state = 2;
  store.writeTokens(r);
  if (!duplicate) return;
  pemu_db *db = nullptr;
  ASSERT_EQ(0, pemu_db_open((dir + "/ce_oauthdb.dat").c_str(), &db, 1, 0));
  pemu_db_result *ignored = nullptr;
  // The raw insert bypasses the store to give the key a second row, with empty tokens and state 0.
  ASSERT_EQ(0, pemu_db_execute(db,
                               "INSERT INTO user_service_ref ( user_service_id, user_id, service_id, token_key, "
                               "token_secret, state) VALUES ('10:child-userchild-service', 'child-user', "
                               "'child-service', '', '', '0');",
                               &ignored));
  if (ignored != nullptr) pemu_db_result_free(ignored);
  pemu_db_save(db);
  pemu_db_close(db);
}

// Gives the child's exit code, which is 0 when its test passes, or -1 when it could not be started
// or did not exit normally, such as after a signal.
int runChild(const std::string &dir, const std::string &which) {
  // These strings must outlive the spawn call, as argv and envp hold pointers into them.
  std::string dirSetting = "OAUTH_STORE_TEST_DIR=" + dir, caseSetting = "OAUTH_STORE_TEST_CASE=" + which;
  // The filter keeps the child to the one test, so it does not start children of its own.
  std::string self = "/proc/self/exe", filter = "--gtest_filter=OauthTokenStoreTest.ChildProcess";
  char *argv[] = {&self[0], &filter[0], nullptr};
  std::vector<char *> envp = {&dirSetting[0], &caseSetting[0]};
  // Copies the environment but for entries beginning with the 11 characters OAUTH_STORE, so the
  // two settings above are not followed by inherited ones of the same name.
  for (char **e = environ; *e != nullptr; ++e)
    if (std::string(*e).compare(0, 11, "OAUTH_STORE") != 0) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST(OauthTokenStoreTest, ANewProcessResumesWithTheStoredTokens) {
  ScratchFolder scratch;
  // A separate process is needed because the client registry and its data folder last for the
  // whole process.
  writeStoredPair(scratch.path(), false);
  EXPECT_EQ(0, runChild(scratch.path(), "resume"));
}

TEST(OauthTokenStoreTest, TwoRowsForOneKeyFailTheInstance) {
  ScratchFolder scratch;
  writeStoredPair(scratch.path(), true);
  // The child passes when getInstance gives null. The store in this process then has to refuse a
  // write to the doubled key as well.
  EXPECT_EQ(0, runChild(scratch.path(), "duplicate"));
  OauthTokenStore store("ce_oauthdb.dat");
  store.setDataDir(scratch.path());
  ASSERT_TRUE(store.open(true));
  OauthRecord r = makeRecord("child-user", "child-service");
  EXPECT_FALSE(store.store(r));
}

// A watcher stats the file and its temporary file while saves run: any mode
// but 0600 would let another user read a token.
TEST(OauthTokenStoreTest, FilesArePrivateFromTheFirstByteDuringABurstOfSaves) {
  ScratchFolder scratch;
  const std::string file = scratch.path("ce_oauthdb.dat");
  const std::string temporary = file + ".saving";
  // done and seen are shared while both threads run; modes is a plain set that the main thread
  // reads only after the join.
  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  std::set<unsigned> modes;
  // A stale temporary file from another program keeps its own mode.
  std::FILE *stale = std::fopen(temporary.c_str(), "w");
  ASSERT_NE(nullptr, stale);
  std::fclose(stale);
  ::chmod(temporary.c_str(), 0644);
  // Device and inode identify the stale file even if it is renamed or a new one takes its path.
  struct stat staleInfo;
  ASSERT_EQ(0, ::stat(temporary.c_str(), &staleInfo));
  std::thread watcher([&] {
    while (!done.load()) {
      for (const std::string &path : {file, temporary}) {
        struct stat info;
        // Either path may be missing at a given moment, before the first save or between saves.
        if (::stat(path.c_str(), &info) != 0) continue;
        // The stale file itself, still empty, is not the store's; a token
        // written into it would show as its size.
        if (info.st_ino == staleInfo.st_ino && info.st_dev == staleInfo.st_dev && info.st_size == 0) continue;
        ++seen;
        if ((info.st_mode & 0777) != 0600) modes.insert(info.st_mode & 0777);
      }
    }
  });
  {
    // Opened after the watcher is started, so the file's creation can be seen too.
    OauthTokenStore store("ce_oauthdb.dat");
    store.setDataDir(scratch.path());
    ASSERT_TRUE(store.open(false));
    OauthRecord r = makeRecord("u", "s");
    ASSERT_TRUE(store.synchronize(&r));
    for (int i = 0; i < 200 && seen.load() < 2000; ++i) {
      r.tokenKey = "key" + std::to_string(i);
      store.writeTokens(r);
    }
  }
  done = true;
  watcher.join();
  // Without a sighting the empty set of modes would prove nothing.
  EXPECT_GT(seen.load(), 0);
  // The message is evaluated only on failure, when modes has an element to dereference.
  EXPECT_TRUE(modes.empty()) << "seen mode " << std::oct << *modes.begin();
  EXPECT_EQ(0600u, fileMode(file));
}

// A data folder whose joined path does not fit is refused whole: the store
// neither writes elsewhere nor touches the folder.
TEST(OauthTokenStoreTest, AnOverLongDataFolderIsAnErrorNotACut) {
  ScratchFolder scratch;
  std::string folder = scratch.path();
  while (folder.size() < 4000) folder += "/" + std::string(200, 'd');
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // Makes the first directory path exactly 255 characters: a scratch path of 20 gives 20 + 1 +
  // 234. The second is 249. Both stay within 255 by themselves, but "/ce_oauthdb.dat" adds 15, for
  // 270 and 264.
  const size_t room = 255 - scratch.path().size() - 1;
  const std::string relatives[] = {std::string(room, 'x'), std::string(room - 6, 'y'),
                                   folder.substr(scratch.path().size() + 1)};
  for (const std::string &relative : relatives) {
    const std::string directory = scratch.path(relative);
    std::filesystem::create_directories(directory, ignored);
    // Taken before the open, so a change of the folder's mode by a refused store shows.
    const unsigned before = fileMode(directory);
    OauthTokenStore store("ce_oauthdb.dat");
    store.setDataDir(directory);
    EXPECT_FALSE(store.open(false)) << directory.size();
    EXPECT_EQ(before, fileMode(directory));
    EXPECT_FALSE(std::filesystem::exists(directory + "/ce_oauthdb.dat"));
    // Looks for files under any name, so one with a shortened name is caught as well.
    for (const auto &entry : std::filesystem::directory_iterator(directory))
      EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
}
