/*
 * Runs the updater against a loopback HTTP server and a scratch data folder, from the check
 * through the download to the stored package. A test sets the server's answer, calls the updater,
 * then blocks on a recording listener until the callback arrives. A download depends on the check
 * before it, which supplies the link, the digest and the version code. The first tests need no
 * server: they call the document parser and the name and header helpers directly.
 */
#include "vimbal/updater.h"

#include "update_document.h"

#include "vimbal/vimbal.h"

#include "engine_fixtures.h"
#include "loopback_http_server.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One above the running version 1362644999, so it is the smallest code that counts as an update.
const int kNewer = 1362645000;
const char *const kCheckPath = "/upd/win32/Orvane_TV_for_DVB-T_-_pid_RW53PX/update.xml";

// The program installs from Debian packages: an ar archive whose first
// member is "debian-binary".
std::string debianPackage(const std::string &rest) { return "!<arch>\ndebian-binary   " + rest; }

std::string sha256Of(const std::string &data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) text += std::string{kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return text;
}

// The values are pasted in without XML escaping, so a link or digest holding a quote or an
// ampersand would break the document.
std::string packageElement(int code, const std::string &link, const std::string &digest) {
  return "<package id=\"p\" versionName=\"1.2\" versionCode=\"" + std::to_string(code) + "\" date=\"2013-03-07\" link=\"" +
         link + "\" sha256=\"" + digest + "\"/>";
}

std::string document(const std::string &packages) { return "<?xml version=\"1.0\"?><update>" + packages + "</update>"; }

// Turns the updater's callbacks into something a test can wait for. Each callback appends to a
// list under the lock and wakes the waiters, which test the lists again under the same lock, so an
// answer that comes before the wait starts is not lost.
class RecordingUpdateListener : public UpdateListener {
 public:
  struct Check {
    bool valid;
    bool available;
    int code;
  };
  struct Download {
    bool success;
    std::string path;
    int code;
  };

  void updateCheckFinished(bool valid, bool available, int code) override {
    std::lock_guard<std::mutex> hold(lock);
    checks.push_back({valid, available, code});
    changed.notify_all();
  }
  void downloadFinished(bool success, std::string path, int code) override {
    std::lock_guard<std::mutex> hold(lock);
    downloads.push_back({success, path, code});
    changed.notify_all();
  }
  void downloadProgress(double received, double) override {
    std::lock_guard<std::mutex> hold(lock);
    progress.push_back(received);
    changed.notify_all();
  }

  size_t checkCount() {
    std::lock_guard<std::mutex> hold(lock);
    return checks.size();
  }
  // waitDownload returns the oldest entry, so a test that downloads more than once clears the list
  // before each round.
  void forgetDownloads() {
    std::lock_guard<std::mutex> hold(lock);
    downloads.clear();
  }
  // Waits until count checks have been answered since the listener was made and returns that one,
  // counted from 1. The list is not cleared between checks, so a later check needs a higher count.
  Check waitCheck(size_t count = 1) {
    std::unique_lock<std::mutex> hold(lock);
    const bool arrived = changed.wait_for(hold, std::chrono::seconds(30), [&] { return checks.size() >= count; });
    EXPECT_TRUE(arrived) << "no answer to the check";
    return arrived ? checks[count - 1] : Check{true, true, -1};
  }
  Download waitDownload() {
    std::unique_lock<std::mutex> hold(lock);
    const bool arrived = changed.wait_for(hold, std::chrono::seconds(30), [&] { return !downloads.empty(); });
    EXPECT_TRUE(arrived) << "no end of the download";
    return arrived ? downloads.front() : Download{true, "none", -1};
  }
  // Returns true once some bytes have arrived, which puts the download in mid-transfer. Reports of
  // zero do not count. Progress is kept for the listener's whole life, so a second call in one
  // test can be met by an earlier download.
  bool waitProgress() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(30), [&] {
      for (double received : progress)
        if (received > 0) return true;
      return false;
    });
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Check> checks;
  std::vector<Download> downloads;
  std::vector<double> progress;
};

class SoftwareUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { start(server.url("/upd/")); }
  void TearDown() override {
    Vimbal::freeInstance();
    ::unsetenv("VIMBAL_URL_UPDATE");
  }

  // Restarts the engine with base as its update address. The old instance goes first and the
  // variable is set before getInstance, so the new engine starts with the new address in place. A
  // failed ASSERT_NE leaves only this helper; a test body that called it goes on.
  void start(const std::string &base) {
    Vimbal::freeInstance();
    ::setenv("VIMBAL_URL_UPDATE", base.c_str(), 1);
    engine = Vimbal::getInstance(folders.library.c_str(), folders.data.c_str(), "eng");
    updater = engine->getUpdater();
    ASSERT_NE(updater, nullptr);
    updater->registerUpdateListener(&listener);
  }

  // Offers the package at path with digest and checks, so a download may
  // follow.
  void offer(const std::string &path, const std::string &digest, Updater *target = nullptr) {
    server.setAnswer(kCheckPath, 200, document(packageElement(kNewer, server.url(path), digest)));
    // The count is taken before the check starts, so the wait is for this check and not an earlier
    // one: with two answers recorded it waits for the third. The target must already report to the
    // fixture's listener, or the wait times out.
    const size_t answered = listener.checkCount();
    (target != nullptr ? target : updater)->checkUpdate("u-1");
    const RecordingUpdateListener::Check check = listener.waitCheck(answered + 1);
    ASSERT_TRUE(check.valid);
  }

  // The update files of the data folder, partial ones included.
  std::set<std::string> downloadedFiles() {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folders.data)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 matches only at the start of the name, so the engine's own files in
      // the same folder are left out.
      if (name.rfind("update-", 0) == 0) names.insert(name);
    }
    return names;
  }

  // The server and folders are declared first and so destroyed last. TearDown frees the engine
  // before any member goes, while the listener it reports to is still alive.
  LoopbackHttpServer server;
  EngineFolders folders;
  RecordingUpdateListener listener;
  Vimbal *engine = nullptr;
  Updater *updater = nullptr;
};

// TinyXML's attribute checks grow with the square of their number: an
// element with very many is refused before it is parsed.
TEST(UpdateDocument, AnElementWithHugelyManyAttributesIsRefused) {
  // The element is left open so that more attributes can be appended before "/>" closes it.
  const std::string package = "<package id='a' versionName='2' versionCode='7' date='d' link='x' sha256='s'";
  auto document = [&](int extra) {
    std::string text = "<update>" + package;
    for (int i = 0; i < extra; ++i) text += " a" + std::to_string(i) + "='1'";
    return text + "/></update>";
  };
  std::vector<UpdatePackage> packages;
  // 40 extra attributes on top of the element's six are accepted. The refused call must also empty
  // the vector, which still holds the package from this one.
  EXPECT_TRUE(readUpdatePackages(document(40), &packages));
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].versionCode, 7);
  EXPECT_FALSE(readUpdatePackages(document(200000), &packages));
  EXPECT_TRUE(packages.empty());
  // An "=" inside a quoted value is no attribute.
  EXPECT_TRUE(readUpdatePackages("<update>" + package + " note='" + std::string(5000, '=') + "'/></update>",
                                 &packages));
}

// The desktop gets the type this program installs from, whatever the link names.
TEST(UpdateNames, PackageFilesTakeTheProgramsTypeNeverTheLinks) {
  for (const char *link : {"http://h/dl/setup_1.2.exe", "http://h/dl/setup.exe?x=/y.sh#z", "http://h/dl/ce_db.dat",
                           "http://h/dl/..", "http://h/dl/", "http://h/dl/a.tar.GZ", "http://h/dl/p.deb"})
    EXPECT_EQ(Update::packageFileName(link, 7), "update-7.deb") << link;
}

TEST(UpdateNames, TheLastAnswerGivesTheLength) {
  // The header name matches in any letter case and the blanks around the number are dropped.
  EXPECT_EQ(Update::finalContentLength({"HTTP/1.1 200 OK\r\n", "content-LENGTH:  12 \r\n", "\r\n"}), 12);
  // A new status line starts a new answer, so the 5 of the redirection must not survive into a
  // final answer that states no length. Unknown is reported as -1.
  EXPECT_EQ(Update::finalContentLength({"HTTP/1.1 302 Found\r\n", "Content-Length: 5\r\n", "\r\n",
                                        "HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n"}),
            -1);
  // Digits followed by other characters make the value unknown; it is not read as 1.
  EXPECT_EQ(Update::finalContentLength({"HTTP/1.1 200 OK\r\n", "Content-Length: 1x\r\n"}), -1);
}

TEST_F(SoftwareUpdateTest, TheCheckAsksForTheProductDocumentWithTheUuidEncoded) {
  server.setAnswer(kCheckPath, 404, "");
  EXPECT_EQ(updater->getCurrentVersion(), 1362644999);
  // The engine hands out the same updater on each call, so a registered listener stays in effect.
  EXPECT_EQ(engine->getUpdater(), updater);
  updater->checkUpdate("u-1");
  // Waiting here keeps the two requests in order, so that requests[0] belongs to the first uuid. A
  // 404 is reported to the listener too, so the wait ends.
  listener.waitCheck(1);
  updater->checkUpdate("a b&c");
  listener.waitCheck(2);
  const std::vector<LoopbackHttpServer::Request> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, std::string(kCheckPath) + "?uuid=u-1");
  EXPECT_EQ(requests[1].target, std::string(kCheckPath) + "?uuid=a%20b%26c");
}

TEST_F(SoftwareUpdateTest, TheFirstUsablePackageIsOffered) {
  const std::string digest(64, 'a');
  // A package is usable with a nonzero version code and a digest of exactly 64 hex digits; others
  // are passed over, as in the first row, where code 0 gives way to the next element. A usable
  // package with the running version's code is a valid answer with nothing available. With no
  // usable package, broken XML, an empty body or status 500, all three results are false or 0.
  const struct {
    int status;
    std::string body;
    bool valid, available;
    int code;
  } cases[] = {
      {200, document(packageElement(0, "l0", digest) + packageElement(kNewer, "l1", digest)), true, true, kNewer},
      {200, document(packageElement(1362644999, "l", digest)), true, false, 1362644999},
      {200, document(packageElement(kNewer, "l", "") + packageElement(kNewer, "l", std::string(63, 'a')) +
                     packageElement(kNewer, "l", std::string(63, 'a') + "g")),
       false, false, 0},
      {200, document(packageElement(kNewer, "l", std::string(63, 'a')) + packageElement(kNewer + 1, "l", digest)),
       true, true, kNewer + 1},
      {200, "<update><other versionCode=\"1362645000\"/>", false, false, 0},
      {200, "", false, false, 0},
      {500, document(packageElement(kNewer, "l", digest)), false, false, 0},
  };
  size_t answered = 0;
  for (const auto &c : cases) {
    server.setAnswer(kCheckPath, c.status, c.body);
    updater->checkUpdate("u-1");
    // Answers pile up in the listener across the rows, so row n waits for the nth.
    const RecordingUpdateListener::Check check = listener.waitCheck(++answered);
    EXPECT_EQ(check.valid, c.valid) << c.body;
    EXPECT_EQ(check.available, c.available) << c.body;
    EXPECT_EQ(check.code, c.code) << c.body;
  }
}

TEST_F(SoftwareUpdateTest, ACheckWithoutAnAnswerReportsFailure) {
  // Nothing listens on this port, so the connection itself fails and no HTTP status exists. The
  // listener must still be told.
  start("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/upd/");
  updater->checkUpdate("u-1");
  const RecordingUpdateListener::Check check = listener.waitCheck();
  EXPECT_FALSE(check.valid);
  EXPECT_FALSE(check.available);
  EXPECT_EQ(check.code, 0);
}

TEST_F(SoftwareUpdateTest, ADownloadIsStoredUnderTheUpdateNameWhenItsDigestMatches) {
  // The body is 3 MiB behind a Debian header. The link ends in .exe, yet the stored name takes
  // .deb.
  const std::string body = debianPackage(LoopbackHttpServer::patternBody(3 * 1024 * 1024));
  server.setAnswer("/dl/setup_1.2.exe", 200, body);
  offer("/dl/setup_1.2.exe", sha256Of(body));
  updater->downloadUpdate();
  const RecordingUpdateListener::Download done = listener.waitDownload();
  ASSERT_TRUE(done.success);
  EXPECT_EQ(done.path, folders.data + "/update-1362645000.deb");
  EXPECT_EQ(done.code, kNewer);
  EXPECT_EQ(ScratchFolder::read(done.path), body);
  EXPECT_EQ(downloadedFiles(), std::set<std::string>{"update-1362645000.deb"});
  // The stored package must not carry the owner's execute bit.
  EXPECT_EQ(fs::status(done.path).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The callbacks write this list under the same lock, so reading it directly needs the lock as
  // well. Received counts may repeat but must not fall.
  std::lock_guard<std::mutex> hold(listener.lock);
  ASSERT_FALSE(listener.progress.empty());
  for (size_t i = 1; i < listener.progress.size(); ++i) EXPECT_LE(listener.progress[i - 1], listener.progress[i]);
  EXPECT_GT(listener.progress.back(), 0.0);
}

TEST_F(SoftwareUpdateTest, AFolderWithOrWithoutItsSlashGivesTheSamePath) {
  const std::string body = debianPackage("package");
  server.setAnswer("/dl/setup_1.2.exe", 200, body);
  // A separate updater gets the folder with a slash at its end; the path it reports must still
  // hold a single one. It is a local object, so it is gone before TearDown frees the engine.
  Updater slashed(folders.data + "/");
  slashed.registerUpdateListener(&listener);
  offer("/dl/setup_1.2.exe", sha256Of(body), &slashed);
  slashed.downloadUpdate();
  EXPECT_EQ(listener.waitDownload().path, folders.data + "/update-1362645000.deb");
}

TEST_F(SoftwareUpdateTest, AFailedDownloadLeavesNoFile) {
  const std::string body = debianPackage("the package body");
  const std::string installer = "MZ a windows installer";
  const std::string halfDebian = "!<arch>\ncontrol.tar.gz   rest";
  const struct {
    const char *what;
    int status;
    std::string sent;
    std::string digest;
    // A length to announce in place of the real one. The first row promises one byte more than is
    // sent, so the transfer ends early although the bytes that did arrive match the digest.
    size_t announced;
  } cases[] = {
      {"one byte short", 200, body, sha256Of(body), body.size() + 1},
      {"wrong digest", 200, body, sha256Of(body + "x"), 0},
      {"not found", 404, body, sha256Of(body), 0},
      // The document's digest matches, but the type is not the program's.
      {"another package type", 200, installer, sha256Of(installer), 0},
      {"an archive without its first member", 200, halfDebian, sha256Of(halfDebian), 0},
  };
  for (const auto &c : cases) {
    // Without this, the wait below would return the previous row's result at once.
    listener.forgetDownloads();
    server.setAnswer("/dl/setup.exe", c.status, c.sent, "", c.announced);
    offer("/dl/setup.exe", c.digest);
    updater->downloadUpdate();
    const RecordingUpdateListener::Download done = listener.waitDownload();
    EXPECT_FALSE(done.success) << c.what;
    EXPECT_EQ(done.path, "") << c.what;
    // The code is still that of the offered package, because the check succeeded and only the
    // download failed.
    EXPECT_EQ(done.code, kNewer) << c.what;
    EXPECT_TRUE(downloadedFiles().empty()) << c.what;
  }
}

TEST_F(SoftwareUpdateTest, TheLinkNeverChoosesTheFolderOrAnEngineFile) {
  const std::string body = debianPackage("package");
  for (const char *path : {"/dl/ce_db.dat", "/dl/.."}) {
    listener.forgetDownloads();
    server.setAnswer(path, 200, body);
    // A client that resolves the dots in "/dl/.." asks for "/" instead, so the same body is served
    // there too.
    server.setAnswer("/", 200, body);
    offer(path, sha256Of(body));
    updater->downloadUpdate();
    const RecordingUpdateListener::Download done = listener.waitDownload();
    ASSERT_TRUE(done.success) << path;
    EXPECT_EQ(fs::path(done.path).parent_path(), fs::path(folders.data)) << path;
    EXPECT_EQ(ScratchFolder::read(done.path), body);
  }
  // Both rounds use the same version code and so the same name: the second replaces the first and
  // one file remains.
  EXPECT_EQ(downloadedFiles(), (std::set<std::string>{"update-1362645000.deb"}));
  EXPECT_NE(ScratchFolder::read(folders.dataFile("ce_db.dat")), body);
}

TEST_F(SoftwareUpdateTest, ARedirectionIsFollowed) {
  const std::string body = debianPackage("moved package");
  server.setAnswer("/dl/real.exe", 200, body);
  // The digest belongs to the body at the new place. Storing the text "moved" from the 302 answer
  // would fail the digest check.
  server.setAnswer("/dl/setup.exe", 302, "moved", "Location: " + server.url("/dl/real.exe") + "\r\n");
  offer("/dl/setup.exe", sha256Of(body));
  updater->downloadUpdate();
  const RecordingUpdateListener::Download done = listener.waitDownload();
  EXPECT_TRUE(done.success);
  EXPECT_EQ(done.path, folders.data + "/update-1362645000.deb");
}

TEST_F(SoftwareUpdateTest, NoDownloadWithoutAValidCheck) {
  // With no check made, the call still reports an end: failure, an empty path and code 0.
  updater->downloadUpdate();
  RecordingUpdateListener::Download done = listener.waitDownload();
  EXPECT_FALSE(done.success);
  EXPECT_EQ(done.path, "");
  EXPECT_EQ(done.code, 0);
  listener.forgetDownloads();
  // An empty digest makes the only package unusable, so this check leaves nothing to download.
  server.setAnswer(kCheckPath, 200, document(packageElement(kNewer, "l", "")));
  updater->checkUpdate("u-1");
  listener.waitCheck();
  updater->downloadUpdate();
  done = listener.waitDownload();
  EXPECT_FALSE(done.success);
  EXPECT_EQ(done.code, 0);
  // The one request is the check, so neither download call reached the server.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(SoftwareUpdateTest, ACancelledDownloadLeavesNoFileAndAQueuedCheckIsAnswered) {
  offer("/trickle", std::string(64, '0'));
  updater->downloadUpdate();
  // Cancelling only after bytes have arrived makes this a test of a running download, not of one
  // that has yet to start.
  ASSERT_TRUE(listener.waitProgress());
  // This document offers the running version, so its answer, valid but not available, cannot be
  // confused with that of the earlier offer.
  server.setAnswer(kCheckPath, 200, document(packageElement(1362644999, "l", std::string(64, '0'))));
  updater->checkUpdate("u-2");
  updater->cancelDownload();
  // The first answer was the offer's. The second check is asked for while the download runs and
  // must survive its cancelling.
  const RecordingUpdateListener::Check check = listener.waitCheck(2);
  EXPECT_TRUE(check.valid);
  EXPECT_FALSE(check.available);
  EXPECT_TRUE(downloadedFiles().empty());
  std::lock_guard<std::mutex> hold(listener.lock);
  // A cancelled download ends silently: downloadFinished is not called, not even with failure.
  EXPECT_TRUE(listener.downloads.empty());
}

TEST_F(SoftwareUpdateTest, DestroyingTheUpdaterMidDownloadLeavesNoFile) {
  Updater *own = new Updater(folders.data);
  own->registerUpdateListener(&listener);
  offer("/trickle", std::string(64, '0'), own);
  own->downloadUpdate();
  ASSERT_TRUE(listener.waitProgress());
  // The folder is read as soon as delete returns, so the destructor itself must have ended the
  // transfer and removed the partial file.
  delete own;
  EXPECT_TRUE(downloadedFiles().empty());
}

TEST_F(SoftwareUpdateTest, ASecondDownloadWhileOneRunsReplacesIt) {
  const std::string body = debianPackage(LoopbackHttpServer::patternBody(2000000));
  offer("/slowdeb/2000000", sha256Of(body));
  updater->downloadUpdate();
  ASSERT_TRUE(listener.waitProgress());
  updater->downloadUpdate();
  // The first report to arrive is the one examined, so the replaced download must not report a
  // failure of its own before the new one succeeds.
  const RecordingUpdateListener::Download done = listener.waitDownload();
  ASSERT_TRUE(done.success);
  EXPECT_EQ(ScratchFolder::read(done.path), body);
  EXPECT_EQ(downloadedFiles(), std::set<std::string>{fs::path(done.path).filename().string()}) << "no partial file";
}

// A listener that is done with its updater deletes it from the answer.
class DeletingUpdateListener : public UpdateListener {
 public:
  Updater *updater = nullptr;
  // Fulfilled once the delete has returned, which lets the test wait for it. A promise can be set
  // only once, so each round makes a new listener.
  std::promise<void> deleted;
  void updateCheckFinished(bool, bool, int) override { dispose(); }
  void downloadFinished(bool, std::string, int) override { dispose(); }
  void downloadProgress(double, double) override {}

 private:
  void dispose() {
    // This runs inside a callback of the very updater it deletes. The updater must therefore not
    // touch its own members after the callback returns, and its destructor must not wait for the
    // thread it is running on.
    delete updater;
    deleted.set_value();
  }
};

TEST_F(SoftwareUpdateTest, AnUpdaterDeletedFromItsOwnAnswerIsLeftAlone) {
  for (bool download : {false, true}) {
    DeletingUpdateListener deleting;
    deleting.updater = new Updater(folders.data);
    if (download) {
      // The recording listener takes the check first. The deleting one would dispose of the
      // updater at that answer, before a download could start.
      deleting.updater->registerUpdateListener(&listener);
      offer("/dl/none", std::string(64, '0'), deleting.updater);
      deleting.updater->registerUpdateListener(&deleting);
      deleting.updater->downloadUpdate();
    } else {
      deleting.updater->registerUpdateListener(&deleting);
      // The empty digest makes the check invalid, but the callback still comes, and that is all
      // this round needs.
      server.setAnswer(kCheckPath, 200, document(packageElement(kNewer, server.url("/dl/none"), "")));
      deleting.updater->checkUpdate("u-1");
    }
    // If the delete blocked on itself, this would time out after 30 seconds and fail instead of
    // hanging the run.
    ASSERT_EQ(deleting.deleted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << download;
  }
  EXPECT_TRUE(downloadedFiles().empty());
}

}  // namespace
