/*
 * Drives the resource cache against a loopback HTTP server and compares three views of each
 * outcome: the handle's state, the files in the cache folder and the rows of cerl_db.dat. Setting
 * the working directory, or starting an engine on a data folder, decides where the cache lives,
 * and handles and loaders are asked for after that. Downloads are answered on another thread, so a
 * test waits on a recording listener or polls before it looks at state. The cache is shared by the
 * whole process, so each test leaves it closed for the next one.
 */
#include "vimbal/resource.h"
#include "vimbal/resource_loader.h"
#include "vimbal/vimbal.h"

#include "loopback_http_server.h"
#include "resource_cache_fixtures.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// failed comparison and not as an exception.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives -1 for a file that is missing or cannot be read, which no real size can equal; an empty
// file still gives 0.
long long sizeOf(const std::string &path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<long long>(size);
}

// Sets the last access of a file that many seconds into the past.
void ageFile(const std::string &path, int seconds) {
  struct timespec times[2];
  times[0].tv_sec = ::time(nullptr) - seconds;
  times[0].tv_nsec = 0;
  // Index 0 is the access time and index 1 the modification time. UTIME_OMIT leaves the second as
  // it is, so just the order that eviction goes by is changed.
  times[1].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = 0;
  // A failed ASSERT leaves this helper but not the calling test, which goes on with the file's
  // real access time. The path in the message tells which file it was.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// TearDown runs before the members are destroyed, so the cache is closed while its folder and the
// server still exist. Tests that need a second engine or a parameter derive from this fixture and
// get the same closing.
class ResourceCacheTest : public ::testing::Test {
 protected:
  // Closing returns the cache to the state of a fresh process.
  void TearDown() override {
    // The engine goes first, then the cache. This also runs after tests that started no engine or
    // have already freed theirs, so both calls have to work with nothing left to do.
    Vimbal::freeInstance();
    CeResourceLoader::close();
  }

  // Names the folder without creating it; openCache is what makes the cache use it.
  std::string folder() const { return root.path("resources"); }
  void openCache() { Resource::setWorkingDirectory(folder()); }

  // Loads under policy 2 and waits for the answer; the listener's verdict.
  bool loadAndWait(Resource *resource, int policy = 2) {
    RecordingResourceListener listener;
    // load also answers false when it joins a running download, so this helper suits handles that
    // have none running.
    if (!resource->load(1, &listener, policy, "t")) return false;
    if (!listener.waitLoaded(1)) return false;
    return listener.loadedCalls().front().success;
  }

  // Declared before the server, so it is destroyed after it.
  ScratchFolder root;
  LoopbackHttpServer server;
};

}  // namespace

// Two loads of one address must share one download. The slow address keeps the first transfer
// running while the second load arrives, and the server's request count proves that a single
// request was made.
TEST_F(ResourceCacheTest, DownloadsIntoTheCacheFileWithItsRow) {
  openCache();
  const std::string url = server.url("/slow/20480");
  Resource *resource = CeResourceLoader::getResource(url, 0);
  // One address gives one handle, which is what lets the second load find the first one's
  // download.
  ASSERT_EQ(CeResourceLoader::getResource(url, 0), resource);
  RecordingResourceListener first, second;
  ASSERT_TRUE(resource->load(1, &first, 2, "first"));
  EXPECT_EQ(resource->getDownloadState(), 1);
  // False here means that no new download was started, not that the listener was refused: second
  // is still told of the success below.
  EXPECT_FALSE(resource->load(1, &second, 2, "second")) << "joins the running download";
  ASSERT_TRUE(first.waitLoaded(1));
  ASSERT_TRUE(second.waitLoaded(1));

  const auto calls = first.loadedCalls();
  EXPECT_EQ(calls[0].requestId, 1);
  EXPECT_EQ(calls[0].resource, resource);
  EXPECT_TRUE(calls[0].success);
  // The answer comes from a thread other than the caller's, which is why the recording listener
  // guards its lists with a lock.
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(second.loadedCalls()[0].success);
  EXPECT_EQ(server.requestCount(), 1u);

  // The state goes from 0 (nothing running) over 1 (downloading) to 2 (stored in the cache).
  EXPECT_EQ(resource->getDownloadState(), 2);
  EXPECT_TRUE(resource->isLoaded());
  EXPECT_EQ(resource->getProgress(), 100);
  EXPECT_EQ(readFile(resource->getPath()), LoopbackHttpServer::patternBody(20480));
  EXPECT_EQ(fs::path(resource->getPath()).parent_path().string(), folder());
  // The rows are read through a second database handle while the cache is still open, so they must
  // already be written when the listener has been told.
  const auto rows = readCacheRows(folder());
  ASSERT_EQ(rows.count(url), 1u);
  const CacheRow &row = rows.at(url);
  EXPECT_EQ(row.path, resource->getPath());
  EXPECT_EQ(row.isLocal, 0);
  EXPECT_EQ(row.isDownloaded, 1);
  EXPECT_EQ(row.cachePolicy, 2);
  EXPECT_EQ(row.resourceType, 0);
}

// Listeners see a strictly rising percentage that leaves out 0 and 100; the end is told by
// resourceLoaded instead. With 1000000 bytes one percent is 10000 bytes, enough for the five or
// more steps asked for here.
TEST_F(ResourceCacheTest, ProgressRisesBetweenOneAndNinetyNine) {
  openCache();
  Resource *resource = CeResourceLoader::getResource(server.url("/slow/1000000"), 4);
  RecordingResourceListener listener;
  ASSERT_TRUE(resource->load(3, &listener, 2, "t"));
  ASSERT_TRUE(listener.waitLoaded(1));
  EXPECT_TRUE(listener.loadedCalls()[0].success);
  const std::vector<int> percents = listener.progressCalls();
  ASSERT_GE(percents.size(), 5u);
  for (size_t i = 0; i < percents.size(); ++i) {
    EXPECT_GE(percents[i], 1);
    EXPECT_LE(percents[i], 99);
    if (i > 0) {
      EXPECT_GT(percents[i], percents[i - 1]);
    }
  }
}

// The first run happens in a helper process, so whatever this process knows about the downloads
// must come from the database and the files.
TEST_F(ResourceCacheTest, TheNextRunFindsDownloadsWithoutTheServer) {
  const std::string plain = server.url("/body/3000");
  // The apostrophe would end a quoted SQL string if it were not escaped.
  const std::string quoted = server.url("/body/3001?name=it's");
  // Unescaped, this would end the url early and forge the row's path.
  const std::string smuggled = server.url("/body/3002?q=x','/etc/hostname','0','2','1','0');--");
  // With more than 2000 characters this address cannot be a file name as it stands, so its name
  // has to be shortened and still be its own.
  const std::string longUrl = server.url("/body/3003?" + std::string(2000, 'x'));
  const std::string flatA = server.url("/body/3004/a/b");
  // Differs from flatA just in a slash against an underscore. Turning slashes into underscores
  // makes both read alike, so the names need something more to tell them apart.
  const std::string flatB = server.url("/body/3004/a_b");
  const std::vector<std::string> urls = {plain, quoted, smuggled, longUrl, flatA, flatB};
  const std::string cacheFolder = folder();
  ASSERT_TRUE(runCacheElsewhere(cacheFolder, 5, urls));
  ASSERT_EQ(readCacheRows(cacheFolder).size(), urls.size());
  // The server lives in this process but also counts the helper's requests: six addresses, six
  // requests. The number is kept to show later that opening the cache fetched nothing.
  const size_t served = server.requestCount();
  EXPECT_EQ(served, urls.size());

  openCache();
  std::set<std::string> paths;
  for (const std::string &url : urls) {
    // Asks with type 0 although the helper stored type 5, to see which of the two the handle
    // reports.
    Resource *resource = CeResourceLoader::getResource(url, 0);
    EXPECT_TRUE(resource->isLoaded()) << url;
    EXPECT_EQ(resource->getDownloadState(), 2) << url;
    EXPECT_EQ(resource->getType(), 5) << "the stored type wins";
    EXPECT_EQ(resource->getPath(), cacheFolder + "/" + CeResourceLoader::cacheFileName(url));
    EXPECT_LE(fs::path(resource->getPath()).filename().string().size(), 255u);
    paths.insert(resource->getPath());
  }
  EXPECT_EQ(paths.size(), urls.size()) << "every address has its own file";
  EXPECT_EQ(readFile(CeResourceLoader::getResource(quoted, 0)->getPath()), LoopbackHttpServer::patternBody(3001));
  EXPECT_EQ(readCacheRows(cacheFolder).at(smuggled).path, CeResourceLoader::getResource(smuggled, 0)->getPath());
  EXPECT_EQ(server.requestCount(), served) << "nothing downloaded again";

  // A handle read at start can be deleted with its file.
  Resource *resource = CeResourceLoader::getResource(plain, 0);
  const std::string path = resource->getPath();
  // Takes away the file, the loaded state and the row together, and leaves the other five rows
  // alone.
  resource->deleteResource({});
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(resource->isLoaded());
  EXPECT_EQ(readCacheRows(cacheFolder).count(plain), 0u);
  EXPECT_EQ(readCacheRows(cacheFolder).size(), urls.size() - 1);
}

// Whatever goes wrong, the handle must end as if nothing had been loaded: state 0, progress -1, no
// path, no file and no row. The request id must come back unchanged so that a caller can match the
// answer.
TEST_F(ResourceCacheTest, EveryFailureTellsTheListenersAndLeavesNothing) {
  openCache();
  // Policies 0, 1 and 2 are covered, since a failure has to be told under each. An empty body
  // counts as a failure too, as /body/0 shows.
  const struct Case {
    std::string url;
    int policy;
  } cases[] = {
      {server.url("/close/5000"), 2},
      {server.url("/body/0"), 2},
      {server.url("/status/404"), 2},
      {server.url("/status/500"), 2},
      {server.url("/loop"), 2},
      {server.url("/status/404?memory"), 1},
      {"http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/x.png", 1},
      {"http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/y.png", 0},
  };
  for (const Case &c : cases) {
    Resource *resource = CeResourceLoader::getResource(c.url, 0);
    RecordingResourceListener listener;
    // load answers true even for a closed port, because the download has started and the failure
    // reaches the listener later.
    ASSERT_TRUE(resource->load(7, &listener, c.policy, "t")) << c.url;
    ASSERT_TRUE(listener.waitLoaded(1)) << c.url;
    const auto calls = listener.loadedCalls();
    EXPECT_FALSE(calls[0].success) << c.url;
    EXPECT_EQ(calls[0].requestId, 7) << c.url;
    EXPECT_EQ(resource->getDownloadState(), 0) << c.url;
    EXPECT_EQ(resource->getProgress(), -1) << c.url;
    EXPECT_FALSE(resource->isLoaded()) << c.url;
    EXPECT_TRUE(resource->getPath().empty()) << c.url;
    // Polled, since the file may disappear shortly after the listener has been told.
    EXPECT_TRUE(eventually([&] { return cacheFolderFiles(folder()).empty(); })) << c.url;
    EXPECT_EQ(readCacheRows(folder()).count(c.url), 0u) << c.url;
  }

  // The cache folder vanished after start: the file cannot be made.
  fs::remove_all(folder());
  Resource *resource = CeResourceLoader::getResource(server.url("/body/100"), 0);
  RecordingResourceListener listener;
  // Unlike the cases above, this failure is known at once, so load itself answers false. The
  // listener is told all the same, so a caller that waits for it does not hang.
  EXPECT_FALSE(resource->load(8, &listener, 2, "t"));
  ASSERT_TRUE(listener.waitLoaded(1));
  EXPECT_FALSE(listener.loadedCalls()[0].success);
  EXPECT_EQ(resource->getDownloadState(), 0);
  EXPECT_EQ(resource->getProgress(), -1);
}

// Policy 1 leaves nothing behind: the listener hears of success, yet the handle goes back to state
// 0 instead of 2, and neither a file nor a row is made.
TEST_F(ResourceCacheTest, PolicyOneTellsSuccessWithoutAFile) {
  openCache();
  Resource *resource = CeResourceLoader::getResource(server.url("/body/500"), 3);
  EXPECT_TRUE(loadAndWait(resource, 1));
  EXPECT_FALSE(resource->isLoaded());
  EXPECT_EQ(resource->getDownloadState(), 0);
  EXPECT_TRUE(cacheFolderFiles(folder()).empty());
  EXPECT_TRUE(readCacheRows(folder()).empty());
}

TEST_F(ResourceCacheTest, CancelOfAMemoryDownloadSilencesItsListener) {
  openCache();
  Resource *resource = CeResourceLoader::getResource(server.url("/slow/20000"), 3);
  RecordingResourceListener cancelled, later;
  ASSERT_TRUE(resource->load(1, &cancelled, 1, "t"));
  // Waits until the request has reached the server, so that the cancel meets a running download
  // and not one still in the queue.
  ASSERT_TRUE(eventually([&] { return server.requestCount() == 1; }));
  EXPECT_TRUE(resource->cancel());
  // A later load is heard; it ends after the cancelled one would have.
  ASSERT_TRUE(CeResourceLoader::getResource(server.url("/slow/20000?2"), 3)->load(2, &later, 1, "t"));
  ASSERT_TRUE(later.waitLoaded(1));
  EXPECT_TRUE(later.loadedCalls()[0].success);
  EXPECT_TRUE(cancelled.loadedCalls().empty());
  EXPECT_EQ(resource->getDownloadState(), 0);
  // The cancelled handle loads again.
  ASSERT_TRUE(resource->load(3, &cancelled, 1, "t"));
  // The cancelled listener has recorded nothing so far, so a count of 1 can come just from this
  // second load.
  ASSERT_TRUE(cancelled.waitLoaded(1));
  EXPECT_TRUE(cancelled.loadedCalls()[0].success);
}

// A name is a readable part, a tilde and a part that tells addresses apart. It must be the same on
// each call, hold no slash and stay within 255 bytes.
TEST_F(ResourceCacheTest, CacheFileNames) {
  const std::string a = CeResourceLoader::cacheFileName("http://h/a/b");
  const std::string b = CeResourceLoader::cacheFileName("http://h/a_b");
  EXPECT_NE(a, b);
  // Both addresses share the readable part http___h_a_b, so the difference between a and b lies
  // behind the tilde.
  EXPECT_EQ(a.rfind("http___h_a_b~", 0), 0u) << a;
  EXPECT_EQ(CeResourceLoader::cacheFileName("http://h/a/b"), a) << "stable";
  const std::string longName = CeResourceLoader::cacheFileName("http://h/" + std::string(3000, 'y'));
  EXPECT_EQ(longName.size(), 255u);
  // Both long addresses are cut to fit and differ by one trailing character, which must still show
  // in the name.
  EXPECT_NE(longName, CeResourceLoader::cacheFileName("http://h/" + std::string(3001, 'y')));
  // The explicit length of 16 carries the string past its zero byte: ten characters, the zero and
  // five more. Without it the constructor would stop after the tenth and the slashes behind would
  // go untested.
  const std::string zero = CeResourceLoader::cacheFileName(std::string("http://h/a\0/../b", 16));
  EXPECT_EQ(zero.find('/'), std::string::npos) << "repaired behind a zero byte too";
  const std::string continuations =
      CeResourceLoader::cacheFileName(std::string(39, '\x9c') + std::string(200, '\x85') + "\xff\xff\xff");
  EXPECT_LE(continuations.size(), 255u);
  for (const std::string &name : {a, b, longName, zero, continuations}) EXPECT_TRUE(CeResourceLoader::isCacheFileName(name)) << name;
  // The last two miss the form narrowly: one has a capital F behind the tilde, the other has
  // nothing in front of it. A loose check would let the sweep delete files the cache did not
  // write.
  for (const char *foreign : {"cerl_db.dat", "ce_db.dat", "options.dat", "notes.txt", "x~0123456789abcdeF",
                              "~0123456789abcdef"})
    EXPECT_FALSE(CeResourceLoader::isCacheFileName(foreign)) << foreign;
}

TEST_F(ResourceCacheTest, PoolsAndLimits) {
  openCache();
  std::vector<CeResourceLoader *> urgent;
  // Five calls fill the pool with five different loaders; the sixth call below comes back to the
  // first.
  for (int i = 0; i < 5; ++i) urgent.push_back(CeResourceLoader::getResourceLoader(2, true));
  EXPECT_EQ(std::set<CeResourceLoader *>(urgent.begin(), urgent.end()).size(), 5u);
  EXPECT_EQ(CeResourceLoader::getResourceLoader(2, true), urgent[0]) << "all idle: the first";

  // One running and one queued download on the first loader.
  Resource *held = CeResourceLoader::getResource(server.url("/hold"), 0);
  Resource *queued = CeResourceLoader::getResource(server.url("/body/10?queued"), 0);
  ASSERT_TRUE(urgent[0]->load(held, nullptr, true, ""));
  // Once the server holds the first request, the loader is busy and the next download has to queue
  // behind it.
  ASSERT_TRUE(server.waitHeld(20000));
  ASSERT_TRUE(urgent[0]->load(queued, nullptr, true, ""));
  // The first loader now has one download waiting and the others none, so the choice moves on to
  // the second.
  EXPECT_EQ(CeResourceLoader::getResourceLoader(2, true), urgent[1]) << "the fewest queued";
  server.releaseHeld();

  // The urgent and the ordinary loaders of policy 2 must not overlap, or a long ordinary download
  // could hold up an urgent one.
  std::set<CeResourceLoader *> ordinary, policyZero;
  for (int i = 0; i < 6; ++i) ordinary.insert(CeResourceLoader::getResourceLoader(2, false));
  for (CeResourceLoader *loader : ordinary) EXPECT_EQ(std::count(urgent.begin(), urgent.end(), loader), 0);
  // Ten calls with both flags give five loaders, so under policy 0 the flag does not select a pool
  // of its own.
  for (int i = 0; i < 5; ++i) {
    policyZero.insert(CeResourceLoader::getResourceLoader(0, true));
    policyZero.insert(CeResourceLoader::getResourceLoader(0, false));
  }
  EXPECT_EQ(policyZero.size(), 5u) << "urgent counts only under policy 2";
  EXPECT_EQ(CeResourceLoader::getResourceLoader(3, true), nullptr);
  EXPECT_EQ(CeResourceLoader::getResourceLoader(3, false), nullptr);

  // Policy 2 has one limit for each flag. Policies 0 and 1 report -1 and the unknown policy 3
  // reports 0, whichever flag is given.
  EXPECT_EQ(CeResourceLoader::getCacheSize(2, true), 5120000);
  EXPECT_EQ(CeResourceLoader::getCacheSize(2, false), 1024000000);
  for (bool flag : {true, false}) {
    EXPECT_EQ(CeResourceLoader::getCacheSize(0, flag), -1);
    EXPECT_EQ(CeResourceLoader::getCacheSize(1, flag), -1);
    EXPECT_EQ(CeResourceLoader::getCacheSize(3, flag), 0);
  }
  // A limit for an unknown policy is refused and leaves the reported value as it was.
  EXPECT_FALSE(CeResourceLoader::setCacheSize(100, 3, false));
  EXPECT_EQ(CeResourceLoader::getCacheSize(3, false), 0);
  EXPECT_TRUE(CeResourceLoader::setCacheSize(100, 2, false));
  EXPECT_EQ(CeResourceLoader::getCacheSize(2, false), 100);
}

// The urgent total at or one byte under its limit; the oldest go until the
// total is at most half the limit.
class ResourceEvictionTest : public ResourceCacheTest, public ::testing::WithParamInterface<long long> {};

// Four files of 1024000 bytes and a last one of 1024000 or 1023999 make 5120000, exactly the
// limit, or 5119999. At the limit, eviction must reach 2560000 or less: the total falls to
// 4096000, then 3072000, then 2048000, so three files go. One byte less and none goes.
TEST_P(ResourceEvictionTest, LeastRecentlyAccessedUrgentFilesGo) {
  openCache();
  const long long lastSize = GetParam();
  std::vector<Resource *> resources;
  for (int i = 0; i < 5; ++i) {
    // The varying number n gives each address a handle and file of its own. Types 0 and 1
    // alternate because both count towards the urgent total.
    const long long size = i == 4 ? lastSize : 1024000;
    Resource *resource =
        CeResourceLoader::getResource(server.url("/body/" + std::to_string(size) + "?n=" + std::to_string(i)), i % 2);
    ASSERT_TRUE(loadAndWait(resource));
    resources.push_back(resource);
  }
  // Oldest first: resources[2], [0], [4], [1], [3].
  const int ages[] = {4000, 2000, 5000, 1000, 3000};
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    ageFile(resources[i]->getPath(), ages[i]);
    paths.push_back(resources[i]->getPath());
  }
  // The result is 0 even when three files are evicted, so it does not count files removed for
  // size.
  EXPECT_EQ(CeResourceLoader::purgeCache(), 0);
  const bool atLimit = lastSize == 1024000;
  for (int i = 0; i < 5; ++i) {
    // Files 2, 0 and 4 have the ages 5000, 4000 and 3000 seconds, the three oldest.
    const bool evicted = atLimit && (i == 2 || i == 0 || i == 4);
    EXPECT_EQ(resources[i]->isLoaded(), !evicted) << i;
    EXPECT_EQ(fs::exists(paths[i]), !evicted) << i;
    EXPECT_EQ(readCacheRows(folder()).count(resources[i]->getUrl()), evicted ? 0u : 1u) << i;
  }
}

// The first value brings the total exactly to the limit, the second leaves it one byte below.
INSTANTIATE_TEST_SUITE_P(Totals, ResourceEvictionTest, ::testing::Values(1024000LL, 1023999LL));

TEST_F(ResourceCacheTest, OrdinaryFilesOverTheirLimitAndPolicyZeroFilesGo) {
  openCache();
  ASSERT_TRUE(CeResourceLoader::setCacheSize(300000, 2, false));
  std::vector<Resource *> kept;
  for (int i = 0; i < 4; ++i) {
    Resource *resource = CeResourceLoader::getResource(server.url("/body/100000?n=" + std::to_string(i)), 4);
    ASSERT_TRUE(loadAndWait(resource));
    // Gives ages of 4000, 3000, 2000 and 1000 seconds, so the file loaded last is also the one
    // used last.
    ageFile(resource->getPath(), 1000 * (4 - i));
    kept.push_back(resource);
  }
  Resource *forNow = CeResourceLoader::getResource(server.url("/body/700"), 4);
  ASSERT_TRUE(loadAndWait(forNow, 0));
  const std::string forNowPath = forNow->getPath();
  // Under policy 0 the file still gets a row and stays usable until the next purge.
  EXPECT_EQ(readCacheRows(folder()).at(forNow->getUrl()).cachePolicy, 0);

  // The 1 stands for the policy 0 file; the three files evicted for size are not in it. Those go
  // until at most 150000 bytes, half the limit, are left, so stopping at 200000 would not be
  // enough.
  EXPECT_EQ(CeResourceLoader::purgeCache(), 1);
  EXPECT_FALSE(fs::exists(forNowPath));
  EXPECT_FALSE(forNow->isLoaded());
  // 400000 bytes against 300000: the three oldest go, down to 100000.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kept[i]->isLoaded(), i == 3) << i;
  EXPECT_EQ(cacheFolderFiles(folder()).size(), 1u);
  // With 100000 bytes under a limit of 300000 and no policy 0 file left, a second purge finds
  // nothing to do.
  EXPECT_EQ(CeResourceLoader::purgeCache(), 0);
}

// Files the cache did not write survive sweep, purge and delete, wherever
// the folder came from.
class ResourceForeignFilesTest : public ResourceCacheTest, public ::testing::WithParamInterface<bool> {};

// The parameter picks where the folder comes from: set by the caller, or derived from the engine's
// data folder. The same files must survive either way.
TEST_P(ResourceForeignFilesTest, SurviveSweepPurgeAndDelete) {
  const bool folderSet = GetParam();
  const std::string data = root.path("data");
  fs::create_directories(data);
  Vimbal::getInstance(root.path("lib").c_str(), data.c_str(), "eng");
  std::string cacheFolder;
  if (folderSet) {
    cacheFolder = folder();
    // The trailing slash is deliberate: the checks on the downloaded path below expect it not to
    // be doubled.
    Resource::setWorkingDirectory(cacheFolder + "/");
  } else {
    // Asking for a loader opens the cache in the engine's folder, so it comes before the working
    // directory is read.
    ASSERT_NE(CeResourceLoader::getResourceLoader(2, true), nullptr);
    cacheFolder = data + "/resources";
    EXPECT_EQ(CeResourceLoader::getWorkingDirectory(), cacheFolder);
  }
  ASSERT_TRUE(fs::is_directory(cacheFolder));
  // Includes names that resemble the cache's database, plain files, and one file outside the
  // folder that later serves as the link's target.
  const std::vector<std::string> foreign = {cacheFolder + "/ce_db.dat", cacheFolder + "/options.dat",
                                            cacheFolder + "/notes.txt", cacheFolder + "/mine.png",
                                            data + "/ce_db.dat.keep"};
  for (const std::string &path : foreign) std::ofstream(path) << "keep";
  fs::create_directories(cacheFolder + "/sub");
  // A stray file of the cache's own form is swept.
  const std::string stray = cacheFolder + "/" + CeResourceLoader::cacheFileName("http://gone/x");
  std::ofstream(stray) << "stray";
  // A link of that form is someone else's: it stays.
  const std::string link = cacheFolder + "/" + CeResourceLoader::cacheFileName("http://linked/x");
  fs::create_symlink(data + "/ce_db.dat.keep", link);

  // A file address gives a local handle, which points at a file the cache does not own.
  Resource *local = CeResourceLoader::getResource("file://" + cacheFolder + "/mine.png", 0);
  ASSERT_TRUE(local->isLocal());
  Resource *downloaded = CeResourceLoader::getResource(server.url("/body/900"), 0);
  ASSERT_TRUE(loadAndWait(downloaded));
  EXPECT_EQ(fs::path(downloaded->getPath()).parent_path().string(), cacheFolder) << "no doubled separator";
  EXPECT_EQ(downloaded->getPath().find("//"), std::string::npos);

  // Removes a regular file that has the form of a cache name but no row. The download has both
  // form and row, and the foreign files lack the form.
  CeResourceLoader::removeUnlistedFiles();
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(fs::exists(downloaded->getPath())) << "listed files stay";
  CeResourceLoader::setCacheSize(0, 2, true);
  CeResourceLoader::setCacheSize(0, 2, false);
  CeResourceLoader::purgeCache();
  local->deleteResource({});
  // Deleting a local handle must change nothing: it stays loaded, and mine.png is among the files
  // checked below.
  EXPECT_TRUE(local->isLoaded());
  const std::string downloadedPath = downloaded->getPath();
  downloaded->deleteResource({});
  CeResourceLoader::removeUnlistedFiles();
  for (const std::string &path : foreign) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(cacheFolder + "/sub"));
  EXPECT_TRUE(fs::exists(cacheFolder + "/cerl_db.dat"));
  EXPECT_FALSE(fs::exists(downloadedPath));
  Vimbal::freeInstance();
}

INSTANTIATE_TEST_SUITE_P(Folder, ResourceForeignFilesTest, ::testing::Values(true, false));

// Without a download, cancel reports that there was nothing to stop, and pause must not stick, or
// a later load could start out paused.
TEST_F(ResourceCacheTest, HandleOperationsWithoutADownload) {
  openCache();
  Resource *resource = CeResourceLoader::getResource(server.url("/body/10"), 0);
  EXPECT_FALSE(resource->cancel());
  EXPECT_FALSE(resource->cancel(nullptr));
  EXPECT_EQ(resource->getProgress(), -1);
  resource->pause();
  EXPECT_FALSE(resource->isPaused());
  resource->resume();
  EXPECT_FALSE(resource->isPaused());
  EXPECT_FALSE(resource->load(1, nullptr, 9, "t")) << "no pool for policy 9";
}

TEST_F(ResourceCacheTest, PauseStopsTheFileGrowingUntilResume) {
  openCache();
  Resource *resource = CeResourceLoader::getResource(server.url("/slow/2000000"), 4);
  RecordingResourceListener listener;
  ASSERT_TRUE(resource->load(1, &listener, 2, "t"));
  // Two progress calls show that bytes are arriving, so the pause falls into the middle of the
  // transfer.
  ASSERT_TRUE(listener.waitProgress(2));
  resource->pause();
  EXPECT_TRUE(resource->isPaused());
  // Let bytes already on their way land, then watch for growth.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long long pausedAt = sizeOf(resource->getPath());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sizeOf(resource->getPath()), pausedAt);
  // Guards the check above: a download that had already finished would not grow either.
  EXPECT_LT(pausedAt, 2000000);
  resource->resume();
  EXPECT_FALSE(resource->isPaused());
  ASSERT_TRUE(listener.waitLoaded(1));
  EXPECT_TRUE(listener.loadedCalls()[0].success);
  // The full size shows that the pause neither lost nor repeated bytes.
  EXPECT_EQ(sizeOf(resource->getPath()), 2000000);
}

TEST_F(ResourceCacheTest, CancelMidDownloadRemovesThePartialFileQuietly) {
  openCache();
  Resource *resource = CeResourceLoader::getResource(server.url("/slow/2000000"), 4);
  RecordingResourceListener listener;
  ASSERT_TRUE(resource->load(1, &listener, 2, "t"));
  ASSERT_TRUE(listener.waitProgress(2));
  // Taken before the cancel, so that the checks below look at the partial file whatever the handle
  // reports by then.
  const std::string path = resource->getPath();
  ASSERT_TRUE(fs::exists(path));
  EXPECT_TRUE(resource->cancel());
  EXPECT_EQ(resource->getProgress(), -1);
  EXPECT_EQ(resource->getDownloadState(), 0);
  EXPECT_FALSE(fs::exists(path));
  // Linux still lists the descriptor of a deleted file, with a note behind the old path.
  // descriptorsOn compares just the start of the target, so it finds such a stream too.
  EXPECT_TRUE(eventually([&] { return descriptorsOn(path) == 0; })) << "the partial file's stream is closed";
  EXPECT_TRUE(listener.loadedCalls().empty());
  EXPECT_EQ(readCacheRows(folder()).count(resource->getUrl()), 0u);

  // The handle loads again afterwards.
  ASSERT_TRUE(resource->load(2, &listener, 2, "t"));
  // The cancelled load left the listener's list empty, so this waits for the answer to the second
  // load.
  ASSERT_TRUE(listener.waitLoaded(1));
  EXPECT_TRUE(listener.loadedCalls()[0].success);
  EXPECT_EQ(sizeOf(resource->getPath()), 2000000);
}

TEST_F(ResourceCacheTest, LastListenerLeavingStopsTheDownload) {
  openCache();
  Resource *resource = CeResourceLoader::getResource(server.url("/slow/2000000"), 4);
  RecordingResourceListener one, two;
  ASSERT_TRUE(resource->load(1, &one, 2, "one"));
  EXPECT_FALSE(resource->load(1, &two, 2, "two"));
  ASSERT_TRUE(one.waitProgress(1));
  // Cancelling with a listener removes just that one. The download goes on while another is
  // waiting, and stops with its partial file removed once the last has left.
  EXPECT_TRUE(resource->cancel(&one));
  EXPECT_EQ(resource->getDownloadState(), 1) << "another listener waits";
  EXPECT_TRUE(resource->cancel(&two));
  EXPECT_EQ(resource->getDownloadState(), 0);
  EXPECT_TRUE(cacheFolderFiles(folder()).empty());
}

TEST_F(ResourceCacheTest, FileSizeChangesMoveTheTotals) {
  openCache();
  CeResourceLoader::setCacheSize(10000, 2, true);
  Resource *resource = CeResourceLoader::getResource(server.url("/body/4000"), 0);
  ASSERT_TRUE(loadAndWait(resource));
  EXPECT_EQ(CeResourceLoader::purgeCache(), 0);
  EXPECT_TRUE(resource->isLoaded()) << "4000 of 10000";
  // Grows the file from 4000 to 11000 bytes without going through the cache, which learns of it
  // from the call that follows.
  std::ofstream(resource->getPath(), std::ios::app) << std::string(7000, 'z');
  CeResourceLoader::resourceFileSizeChanged(resource->getPath());
  EXPECT_EQ(resource->getFileSize(), 11000);
  // The total of 11000 is over the limit of 10000, and the single file has to go to get down to
  // 5000.
  CeResourceLoader::purgeCache();
  EXPECT_FALSE(resource->isLoaded()) << "11000 of 10000";
}

TEST_F(ResourceCacheTest, CloseStopsRunningDownloads) {
  openCache();
  Resource *resource = CeResourceLoader::getResource(server.url("/slow/2000000"), 0);
  RecordingResourceListener listener;
  ASSERT_TRUE(resource->load(1, &listener, 2, "t"));
  ASSERT_TRUE(listener.waitProgress(1));
  const std::string path = resource->getPath();
  // The checks that follow do not poll: when close returns, the partial file must be gone and its
  // stream closed.
  CeResourceLoader::close();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(descriptorsOn(path), 0);
}

namespace {

// Starts an engine on its own data folder, loads one address through the
// cache and frees the engine: the cache must work each time, in one process.
class ResourceCacheRestartTest : public ResourceCacheTest {
 protected:
  // Needs no other engine running. Its ASSERTs end just this helper, so a caller goes on after a
  // failure in here.
  void runEngine(const std::string &data, const std::string &url) {
    fs::create_directories(data);
    Vimbal::getInstance(root.path("lib").c_str(), data.c_str(), "eng");
    // Asked for before the folder is checked, because this is what opens the cache on the new
    // engine's folder.
    CeResourceLoader *loader = CeResourceLoader::getResourceLoader(2, false);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(CeResourceLoader::getWorkingDirectory(), data + "/resources");
    Resource *resource = CeResourceLoader::getResource(url, 4);
    ASSERT_TRUE(loadAndWait(resource)) << url;
    EXPECT_EQ(fs::path(resource->getPath()).parent_path().string(), data + "/resources");
    EXPECT_EQ(readCacheRows(data + "/resources").count(url), 1u);
    path = resource->getPath();
    Vimbal::freeInstance();
    // The path is compared by its start, so this covers the database as well as the downloaded
    // files.
    EXPECT_EQ(descriptorsOn(data + "/resources"), 0) << "nothing left open";
  }
  std::string path;
};

TEST_F(ResourceCacheRestartTest, ALaterEngineDownloadsIntoItsOwnFolder) {
  const std::string first = root.path("first");
  const std::string second = root.path("second");
  runEngine(first, server.url("/body/1500"));
  runEngine(second, server.url("/body/1600"));
  EXPECT_EQ(readCacheRows(first + "/resources").size(), 1u) << "the first folder is left alone";
  // The same folder again: the stored download is found, not fetched.
  const size_t served = server.requestCount();
  Vimbal::getInstance(root.path("lib").c_str(), first.c_str(), "eng");
  ASSERT_NE(CeResourceLoader::getResourceLoader(2, false), nullptr);
  Resource *again = CeResourceLoader::getResource(server.url("/body/1500"), 4);
  EXPECT_TRUE(again->isLoaded());
  // The file name depends on the address alone, so the expected path can be worked out again in
  // the later run.
  EXPECT_EQ(again->getPath(), first + "/resources/" + CeResourceLoader::cacheFileName(server.url("/body/1500")));
  EXPECT_EQ(server.requestCount(), served);
}

TEST_F(ResourceCacheRestartTest, PolicyOneWorksAfterARestart) {
  runEngine(root.path("data"), server.url("/body/700"));
  fs::create_directories(root.path("data"));
  Vimbal::getInstance(root.path("lib").c_str(), root.path("data").c_str(), "eng");
  // No loader is asked for first here, so the load itself must find a working one after the
  // earlier engine was freed.
  Resource *memory = CeResourceLoader::getResource(server.url("/body/800"), 4);
  RecordingResourceListener listener;
  ASSERT_TRUE(memory->load(1, &listener, 1, "t"));
  ASSERT_TRUE(listener.waitLoaded(1));
  EXPECT_TRUE(listener.loadedCalls()[0].success);
}

}  // namespace
