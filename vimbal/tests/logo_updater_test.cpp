/*
 * Runs the logo updater against a loopback HTTP server and looks at the requests it sends, the
 * files it stores and the batch results it reports. A download goes through a temporary file in
 * ".partial" and ends up under tuner mode, network id and file-safe service name, where the logo
 * database can find it. The work happens on the updater's own thread, so tests wait for the
 * server, poll for a condition, or destroy the updater, which waits for its worker. Cancelling has
 * to drop both the running download and the queued ones.
 */
#include "vimbal/logo_updater.h"

#include "vimbal/logo_database.h"
#include "vimbal/service.h"
#include "vimbal/vimbal.h"

#include "loopback_http_server.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The service id is stored as the base class's id and comes back through getId(), so 17 appears as
// sid=17 in the request. The tuner mode supplies both the proto parameter and the top folder name.
class LogoService : public Service {
 public:
  LogoService(int sid, int nid, const std::string &name) : Service(static_cast<unsigned>(sid), nullptr), nid(nid) {
    setName(name);
  }
  int getServiceId() override { return static_cast<int>(getId()); }
  int getOriginalNetwork() override { return nid; }
  std::string getTunerMode() override { return "dvb-t"; }

 private:
  int nid;
};

const char *const kScript = "/orvanelogos/logo.php";
// A logo's bytes begin like a picture's.
#define PNG_HEAD "\x89PNG\r\n\x1a\n"

// Tests the condition before the clock, so a condition that already holds returns at once.
// Otherwise it polls every 5 ms and gives up after 20 seconds, measured on a clock that cannot be
// set back.
bool eventually(const std::function<bool()> &condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool partialFolderEmpty(const std::string &folder) {
  std::error_code ec;
  // A folder that does not exist sets the error code and counts as empty, since the updater may
  // not have made it yet. The code is read after is_empty has run, because || evaluates its left
  // side first.
  return fs::is_empty(folder + "/.partial", ec) || ec;
}

class LogoUpdaterTest : public ::testing::Test {
 protected:
  std::string logo() const { return folder.path("dvb-t/9018/film_one.png"); }

  // One update of "Film One"; waits until the server answered and the
  // download ended.
  void updateOnce(LogoUpdater &updater, const std::string &date = "2013-03-07", LoopbackHttpServer *at = nullptr) {
    LoopbackHttpServer &target = at != nullptr ? *at : server;
    // Taken before the update starts. If it were read afterwards, a quick request could already be
    // included, and the wait would be for one that does not come.
    const size_t before = target.requestCount();
    updater.updateLogos(folder.path(), {&service}, date);
    // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(target.waitForRequests(before + 1, 20000));
    // The download ends after the answer; its temporary file goes with it.
    ASSERT_TRUE(eventually([&] { return partialFolderEmpty(folder.path()); }));
  }

  ScratchFolder folder;
  LoopbackHttpServer server;
  LogoService service{17, 9018, "Film One"};
};

}  // namespace

TEST(LogoUpdaterAddress, ScriptPathIsAddedOnce) {
  // A trailing slash is not doubled, and an address that already ends in the script path stays as
  // it is.
  EXPECT_EQ(LogoUpdater::scriptAddress("http://h:8080"), "http://h:8080/orvanelogos/logo.php");
  EXPECT_EQ(LogoUpdater::scriptAddress("http://h/"), "http://h/orvanelogos/logo.php");
  EXPECT_EQ(LogoUpdater::scriptAddress("http://h/orvanelogos/logo.php"), "http://h/orvanelogos/logo.php");
}

TEST_F(LogoUpdaterTest, AsksForTheServiceAndStoresWhereTheDatabaseLooks) {
  server.setAnswer(kScript, 200, PNG_HEAD "png-one");
  LogoUpdater updater(server.url(""));
  updateOnce(updater);
  EXPECT_EQ(server.requests().back().target,
            "/orvanelogos/logo.php?sid=17&nid=9018&proto=dvb-t&sname=Film%20One&date=2013-03-07");
  // updateOnce does not look at the final file, so the test waits for it here.
  ASSERT_TRUE(eventually([&] { return fs::exists(logo()); }));
  EXPECT_EQ(ScratchFolder::read(logo()), PNG_HEAD "png-one");
  LogoDatabase::clearCache();
  LogoDatabase database;
  database.setReportingActive(false);
  // The database's root is the tuner mode folder, because the database itself knows only network
  // and name below its root. The lookup proves that both classes build the same file name.
  database.setPath(folder.path("dvb-t"));
  EXPECT_EQ(database.getFilename("Film One", 9018), logo());

  updateOnce(updater, "");
  EXPECT_EQ(server.requests().back().target, "/orvanelogos/logo.php?sid=17&nid=9018&proto=dvb-t&sname=Film%20One");
}

TEST_F(LogoUpdaterTest, OnlyAWholeAnswerReplacesTheLogo) {
  // Only a 200 whose body starts like a picture replaces the old file. A 404 says that there is no
  // logo and removes it; the other answers and a refused connection leave it alone.
  const struct Case {
    int code;
    const char *body;
    bool refused;
    const char *expected;  // null: no logo file
  } cases[] = {
      {500, "server error", false, "old"},
      {200, "", false, "old"},
      {302, "moved", false, "old"},
      {0, "", true, "old"},
      {200, "<html>not a picture</html>", false, "old"},
      {200, PNG_HEAD "new", false, PNG_HEAD "new"},
      {404, "not found", false, nullptr},
  };
  for (const Case &c : cases) {
    // Written anew for each row, since an earlier row may have replaced or removed the logo.
    folder.write("dvb-t/9018/film_one.png", "old");
    server.setAnswer(kScript, c.code, c.body);
    std::unique_ptr<LogoUpdater> updater;
    if (c.refused) {
      // Nothing listens on this port, so no request would reach the server and updateOnce would
      // wait in vain.
      updater = std::make_unique<LogoUpdater>("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()));
      updater->updateLogos(folder.path(), {&service}, "");
      updater.reset();  // waits for its worker: the refusal has been handled
    } else {
      updater = std::make_unique<LogoUpdater>(server.url(""));
      updateOnce(*updater);
      // Waits for the worker, so the files checked below no longer change.
      updater.reset();
    }
    if (c.expected == nullptr) {
      EXPECT_FALSE(fs::exists(logo())) << c.code;
    } else {
      EXPECT_EQ(ScratchFolder::read(logo()), c.expected) << c.code;
    }
    EXPECT_TRUE(partialFolderEmpty(folder.path())) << c.code;
  }
}

TEST_F(LogoUpdaterTest, CancelDropsHeldAndQueuedDownloads) {
  // With code -1 the server holds the request open until releaseHeld(), which fixes the moment at
  // which the cancel arrives.
  server.setAnswer(kScript, -1, "late");
  LogoService second{18, 9018, "Kids II+"};
  LogoService third{19, 9019, "News"};
  auto updater = std::make_unique<LogoUpdater>(server.url(""));
  updater->updateLogos(folder.path(), {&service, &second, &third}, "");
  ASSERT_TRUE(server.waitHeld(20000));
  // Cancelled before the answer is released, so the late body arrives for a download nobody wants
  // any more and must not be stored.
  updater->cancel();
  server.releaseHeld();
  updater.reset();
  EXPECT_FALSE(fs::exists(logo()));
  EXPECT_FALSE(fs::exists(folder.path("dvb-t/9018/kids_ii_.png")));
  EXPECT_TRUE(partialFolderEmpty(folder.path()));
  // Downloads run one after another: while the first was held, the other two were still waiting,
  // and the cancel removed them.
  EXPECT_EQ(server.requestCount(), 1u) << "queued downloads never went out";
}

TEST_F(LogoUpdaterTest, TheEngineMakesOneUpdaterForItsLogoServer) {
  server.setAnswer(kScript, 200, PNG_HEAD "engine");
  ::setenv("VIMBAL_URL_LOGOS", server.url("/").c_str(), 1);
  fs::create_directories(folder.path("data"));
  // The logo server's address comes from the environment variable set above, before the engine
  // exists. It ends in a slash, which must not show up twice in the request.
  Vimbal *engine = Vimbal::getInstance(folder.path("lib").c_str(), folder.path("data").c_str(), "eng");
  LogoUpdater *updater = engine->getLogoUpdater();
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(engine->getLogoUpdater(), updater);
  updateOnce(*updater);
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(server.requests().back().target.rfind("/orvanelogos/logo.php?sid=17&", 0), 0u);
  ASSERT_TRUE(eventually([&] { return fs::exists(logo()); }));
  Vimbal::freeInstance();
  ::unsetenv("VIMBAL_URL_LOGOS");
}

namespace {

// Counts the batch ends it hears of.
class BatchListener : public LogoUpdateListener {
 public:
  // Called while the test thread is polling heard(), hence the lock in both methods.
  void logosUpdated(unsigned stored, unsigned failed) override {
    std::lock_guard<std::mutex> hold(mutex);
    ends.emplace_back(stored, failed);
  }
  // Returns a copy, so the caller can look at it without holding the lock.
  std::vector<std::pair<unsigned, unsigned>> heard() {
    std::lock_guard<std::mutex> hold(mutex);
    return ends;
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<unsigned, unsigned>> ends;
};

}  // namespace

TEST_F(LogoUpdaterTest, TheListenerHearsEachBatchEndOnceWithItsCounts) {
  // A 404 counts as neither stored nor failed, as the server has properly said that there is no
  // logo. That batch still reports its end, with 0 and 0.
  const struct Case {
    int code;
    const char *body;
    unsigned stored;
    unsigned failed;
  } cases[] = {
      {200, PNG_HEAD "new", 3, 0},
      {200, "<html>no picture</html>", 0, 3},
      {500, "server error", 0, 3},
      {404, "not found", 0, 0},
  };
  LogoService second{18, 9018, "Kids II+"};
  LogoService third{19, 9019, "News"};
  for (const Case &c : cases) {
    server.setAnswer(kScript, c.code, c.body);
    // Declared before the updater and so destroyed after it: the updater cannot call a listener
    // that is gone.
    BatchListener listener;
    LogoUpdater updater(server.url(""));
    updater.setListener(&listener);
    updater.updateLogos(folder.path(), {&service, &second, &third}, "");
    ASSERT_TRUE(eventually([&] { return !listener.heard().empty(); })) << c.code;
    updater.setListener(nullptr);
    const std::vector<std::pair<unsigned, unsigned>> heard = listener.heard();
    // Three services make one batch and therefore one call, not one for each logo.
    ASSERT_EQ(heard.size(), 1u) << c.code;
    EXPECT_EQ(heard[0].first, c.stored) << c.code;
    EXPECT_EQ(heard[0].second, c.failed) << c.code;
  }
}

TEST_F(LogoUpdaterTest, ACancelledBatchIsNeverReportedAndTheNextOneIsWhole) {
  server.setAnswer(kScript, -1, "late");
  LogoService second{18, 9018, "Kids II+"};
  BatchListener listener;
  auto updater = std::make_unique<LogoUpdater>(server.url(""));
  updater->setListener(&listener);
  updater->updateLogos(folder.path(), {&service, &second}, "");
  ASSERT_TRUE(server.waitHeld(20000));
  updater->cancel();
  server.releaseHeld();
  // Set after the held request was let go, so the next batch is answered at once.
  server.setAnswer(kScript, 200, PNG_HEAD "after");
  updater->updateLogos(folder.path(), {&service}, "");
  ASSERT_TRUE(eventually([&] { return !listener.heard().empty(); }));
  // Ends the worker before the calls are counted, so a late report of the cancelled batch would be
  // seen here.
  updater.reset();
  const std::vector<std::pair<unsigned, unsigned>> heard = listener.heard();
  ASSERT_EQ(heard.size(), 1u);
  // One stored and none failed: the two cancelled downloads have left nothing in the new batch's
  // counts.
  EXPECT_EQ(heard[0], std::make_pair(1u, 0u));
}
