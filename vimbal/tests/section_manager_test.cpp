// The home-screen model, its readers and the manager over a loopback server
// and a streaming plug-in handed to the engine.
#include "vimbal/section_manager.h"

#include "vimbal/live_stream.h"
#include "vimbal/option_group.h"
#include "vimbal/resource.h"
#include "vimbal/resource_loader.h"
#include "vimbal/tag.h"
#include "vimbal/search.h"
#include "vimbal/section.h"
#include "vimbal/section_parser.h"
#include "vimbal/vimbal.h"

#include "engine_service_fakes.h"
#include "loopback_http_server.h"
#include "streaming_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

namespace {

// Covers how the model turns type texts into numbers. A pattern may sit anywhere in the text, as
// "xlive_v2y" shows, and an empty text gives 0.
TEST(HomescreenModel, TypesAreClassifiedByTheFirstPatternFound) {
  EXPECT_EQ(Section("3.0", "i", "n", "generic_v10", "").getType(), 6);
  EXPECT_EQ(Section("3.0", "i", "n", "xlive_v2y", "").getType(), 13);
  EXPECT_EQ(Section("3.0", "i", "n", "", "").getType(), 0);
  // Version "3.0" needs the "content:" prefix, so a bare "playlist" gives 0 there. Other versions
  // look for the bare word, which "content:playlist" contains as well, and know no application
  // type. "3.01" is not equal to "3.0" and falls under the second rule.
  const struct {
    const char *version, *contentType;
    int expected;
  } contents[] = {
      {"2.0", "content:playlist", 3}, {"3.0", "playlist", 0},        {"3.0", "content:application", 11},
      {"2.0", "content:application", 0}, {"3.01", "content:movie", 8}, {"3.0", "content:advertisement", 12},
  };
  for (const auto &c : contents)
    EXPECT_EQ(Section(c.version, "i", "n", "", c.contentType).getContentType(), c.expected) << c.version << c.contentType;
  // The order in which patterns are tried decides, not their place in the text: page:live comes
  // first here, yet the result is 1 for page:generic.
  EXPECT_EQ(SectionPage("page:live page:generic", "3.0", "p").getType(), 1);
  EXPECT_EQ(SectionPage("page:catalog", "3.0", "p").getType(), 2);
  Section fresh("2.0", "i", "n", "t", "c");
  EXPECT_EQ(fresh.getMaxRows(), 1);
  EXPECT_EQ(fresh.getDescription(), "");
  EXPECT_TRUE(fresh.getPlaylists().empty() && fresh.getSearches().empty() && fresh.getAdvertisements().empty());
}

TEST(HomescreenModel, AddressesAndProviderTags) {
  V2Parser parser;
  std::string base = "http://h/p///";
  while (base.back() == '/') base.pop_back();
  parser.setBase(base);
  // Leading slashes of a relative address are dropped and a single one is put in between. An
  // address with its own scheme passes unchanged, and an empty one stays empty instead of turning
  // into the base.
  EXPECT_EQ(parser.resolve("//img/a.png"), "http://h/p/img/a.png");
  EXPECT_EQ(parser.resolve("https://x/y"), "https://x/y");
  EXPECT_EQ(parser.resolve(""), "");
  // For a single keyword the host in the address decides, even over a provider named in the
  // keyword: "provider:other" with an octoshape address gives octoshape. In a list the provider
  // entry is picked out, and a list without one yields nothing despite the youtube address.
  EXPECT_EQ(SectionParser::providerTag("a,b", "http://www.youtube.com/x"), "");
  EXPECT_EQ(SectionParser::providerTag("a", "http://www.youtube.com/x"), "provider:youtube");
  EXPECT_EQ(SectionParser::providerTag("provider:other", "http://octoshape/x"), "provider:octoshape");
  EXPECT_EQ(SectionParser::providerTag("x,provider:youtube", ""), "provider:youtube");
  Vimbal::freeInstance();
}

// BASE is a placeholder that document() fills in. The authentication block deliberately stands
// before the homescreen element, so its login address is read before the base is known. The file:
// addresses and the livestream for the plug-in "missing" are there to be rejected while their
// neighbours still load.
const char *const kVersion3 =
    "<?xml version=\"1.0\"?><orvane>"
    "<authentication id=\"auth1\" protocol=\"p\"><login>/login</login><success>http://s/ok</success></authentication>"
    "<homescreen version=\"3.0\"><base>BASE///</base></homescreen>"
    "<page pageType=\"page:generic\"><title>Home</title>"
    "<section id=\"s1\" sectionType=\"generic_v10\" contentType=\"content:application\" maxRows=\"2\"><title>Apps</title>"
    "<application id=\"a1\" platform=\"linux\"><link>http://app</link><title>App one</title>"
    "<image type=\"thumb\" url=\"//img/a.png\"/></application>"
    "<application id=\"a2\"><title>App two</title></application>"
    "<advertisement id=\"ad1\" type=\"banner\" url=\"file:///x\"><title>Ad</title></advertisement>"
    "<advertisement id=\"ad2\" url=\"http://ad\"/>"
    "</section></page>"
    "<page pageType=\"page:live\"><title>Live</title>"
    "<section id=\"s2\" sectionType=\"live_v2\" contentType=\"content:livestream\"><title>TV</title>"
    "<search type=\"t\" plugin=\"fake\" keywords=\"provider:youtube\" contentType=\"c\"><title>Find</title></search>"
    "<livestream plugin=\"fake\" keywords=\"news\"><content url=\"/hls/one\" type=\"hls\"/><title>One</title>"
    "<authentication required=\"true\" use=\"auth1\"/><epg future=\"3\" past=\"1\" url=\"http://epg/one\"/></livestream>"
    "<livestream plugin=\"fake\"><epg url=\"file:///etc/passwd\"/></livestream>"
    "<livestream plugin=\"missing\"/>"
    "</section></page></orvane>";

class RecordingManagerListener : public SectionManagerListener {
 public:
  void sectionsLoaded(bool success) override {
    // Answers to a download can arrive on a thread other than the test's, so results is touched
    // only under the lock, here and in the two readers below.
    std::lock_guard<std::mutex> hold(lock);
    results.push_back(success);
    changed.notify_all();
  }
  // The count is the total since the listener was made, not the number of new answers, so callers
  // raise it with each load. The predicate makes the call return at once if the answers are
  // already in; false means 30 seconds went by.
  bool waitResults(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(30), [&] { return results.size() >= count; });
  }
  std::vector<bool> snapshot() {
    std::lock_guard<std::mutex> hold(lock);
    return results;
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<bool> results;
};

// Sets up a loopback portal, two plug-ins with cached items, an engine that knows both and a
// manager with a recording listener. The fixture owns the plug-ins; the engine and the manager
// only work with them.
class SectionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VIMBAL_URL_PORTAL", server.url("/v3/").c_str(), 1);
    plugin = new QueryingPlugin("fake");
    youtube = new QueryingPlugin("youtube");
    // Cached items the version 2 format refers to by address.
    Playlist *cached = plugin->createPlaylist("http://lists/one");
    TagFactory *tags = TagFactory::getInstance();
    // The version 2 reader reaches these tags by short ids: category "1" leads to
    // "category.music1" and provider "youtube" to "provider.youtube".
    cached->addTag(tags->getTag("category.music1", "Music", ""));
    cached->addTag(tags->getTag("provider.youtube", "YouTube", ""));
    LiveStream *stream = plugin->createLiveStream("");
    // The stream is created with an empty address, so the version 2 lookup can find it only
    // through this property.
    stream->propertyAdd("url:hls", "http://streams/one.m3u8");
    engine = startWith(folders, {plugin, youtube});
    manager.reset(new SectionManager());
    manager->addSectionManagerListener(&listener);
  }
  void TearDown() override {
    // Taken down from user to used: the manager goes before the engine, and the engine before the
    // plug-ins it was handed. Deleting a plug-in earlier would leave the engine with a dangling
    // pointer.
    manager.reset();
    Vimbal::freeInstance();
    delete plugin;
    delete youtube;
    ::unsetenv("VIMBAL_URL_PORTAL");
  }

  std::string document(const std::string &base) {
    std::string text = kVersion3;
    // find() is case-sensitive, so it skips the base tag and hits the placeholder. The three
    // slashes after it stay in the text, which makes the reader trim them.
    text.replace(text.find("BASE"), 4, base);
    return text;
  }

  LoopbackHttpServer server;
  EngineFolders folders;
  QueryingPlugin *plugin = nullptr;
  QueryingPlugin *youtube = nullptr;
  Vimbal *engine = nullptr;
  std::unique_ptr<SectionManager> manager;
  RecordingManagerListener listener;
};

// Loads by folder address and id, by a single empty argument and with no argument. An answer is
// awaited before the next call, because a load requested while another runs is ignored and would
// leave the request count short.
TEST_F(SectionManagerTest, AddressesOfTheThreeForms) {
  server.setAnswer("/hs/x/homescreen.xml", 404, "");
  server.setAnswer("/v3/default/homescreen.xml", 404, "");
  manager->loadSections(server.url("/hs"), "x");
  ASSERT_TRUE(listener.waitResults(1));
  manager->loadSections(server.url("/hs/"), "x");
  ASSERT_TRUE(listener.waitResults(2));
  manager->loadSections("");
  ASSERT_TRUE(listener.waitResults(3));
  manager->loadSections();
  ASSERT_TRUE(listener.waitResults(4));
  const std::vector<LoopbackHttpServer::Request> requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].target, "/hs/x/homescreen.xml");
  EXPECT_EQ(requests[1].target, "/hs/x/homescreen.xml");
  EXPECT_EQ(requests[2].target, "/v3/default/homescreen.xml");
  EXPECT_EQ(requests[3].target, "/v3/default/homescreen.xml");
  EXPECT_EQ(manager->getStatus(), -1);

  // An id with an empty address fails without any request. The listener has been told before
  // loadSections() returns, so no wait is needed before the snapshot.
  manager->loadSections("", "x");
  EXPECT_EQ(listener.snapshot().size(), 5u);
  EXPECT_FALSE(listener.snapshot().back());
  EXPECT_EQ(manager->getStatus(), -1);
  EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(SectionManagerTest, AVersion3DocumentInDocumentOrder) {
  // Status -1 makes the server hold the request open until releaseHeld(), which keeps the load
  // running long enough to call loadSections() a second time.
  server.setAnswer("/hs/x/homescreen.xml", -1, document("http://cdn/p"));
  manager->loadSections(server.url("/hs"), "x");
  ASSERT_TRUE(server.waitHeld(20000));
  manager->loadSections(server.url("/hs"), "x");
  // Status 1 means running, and it turns to 2 on success or -1 on failure. The second call neither
  // restarts the load nor queues another, hence the single request checked below.
  EXPECT_EQ(manager->getStatus(), 1);
  server.releaseHeld();
  ASSERT_TRUE(listener.waitResults(1));
  EXPECT_TRUE(listener.snapshot()[0]);
  EXPECT_EQ(manager->getStatus(), 2);
  EXPECT_EQ(server.requestCount(), 1u);

  const std::vector<Authentication *> blocks = manager->getAuthentications();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->getLoginUrl(), server.url("/hs/x/login"));
  const std::vector<SectionPage *> pages = manager->getSectionPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]->getName(), "Home");
  EXPECT_EQ(pages[1]->getType(), 3);
  Section *apps = pages[0]->getSections().at(0);
  EXPECT_EQ(apps->getType(), 6);
  EXPECT_EQ(apps->getContentType(), 11);
  EXPECT_EQ(apps->getMaxRows(), 2);
  ASSERT_EQ(apps->getApplications().size(), 2u);
  EXPECT_EQ(apps->getApplications()[0]->propertyGet("title", ""), "App one");
  EXPECT_EQ(apps->getApplications()[0]->propertyGet("image:thumb", ""), "http://cdn/p/img/a.png");
  ASSERT_EQ(apps->getAdvertisements().size(), 2u);
  // The advertisement itself is kept; only its file: address is dropped, so the default given to
  // propertyGet() comes back.
  EXPECT_EQ(apps->getAdvertisements()[0]->propertyGet("link", "none"), "none");
  EXPECT_EQ(apps->getAdvertisements()[1]->propertyGet("link", ""), "http://ad");

  Section *live = pages[1]->getSections().at(0);
  EXPECT_EQ(live->getType(), 13);
  ASSERT_EQ(live->getSearches().size(), 1u);
  EXPECT_EQ(live->getSearches()[0]->propertyGet("provider", ""), "provider:youtube");
  // Three livestream elements were sent, and the one naming an unknown plug-in is left out without
  // failing the document.
  ASSERT_EQ(live->getLiveStreams().size(), 2u);
  LiveStream *one = live->getLiveStreams()[0];
  // The content type becomes part of the property name, "hls" giving "url:hls", and the relative
  // address is joined to the base from the document.
  EXPECT_EQ(one->propertyGet("url:hls", ""), "http://cdn/p/hls/one");
  EXPECT_EQ(one->propertyGet("epg:url", ""), "http://epg/one");
  EXPECT_EQ(one->getAuthentication(), blocks[0]);
  EXPECT_EQ(live->getLiveStreams()[1]->propertyGet("epg:url", "none"), "none");
}

// A server must not be able to point the client at local files through the base. The refused value
// leaves the default in force, the folder of the document, and relative images resolve against
// that.
TEST_F(SectionManagerTest, ALocalBaseIsRefusedAndTheDocumentFolderStays) {
  server.setAnswer("/hs/x/homescreen.xml", 200, document("file:///etc"));
  manager->loadSections(server.url("/hs"), "x");
  ASSERT_TRUE(listener.waitResults(1));
  EXPECT_EQ(manager->getBaseAddress(), server.url("/hs/x"));
  Section *apps = manager->getSectionPages().at(0)->getSections().at(0);
  EXPECT_EQ(apps->getApplications()[0]->propertyGet("image:thumb", ""), server.url("/hs/x/img/a.png"));
}

TEST_F(SectionManagerTest, FailuresAndImplicitPages) {
  server.setAnswer("/hs/a/homescreen.xml", 200, document("http://cdn/p"));
  manager->loadSections(server.url("/hs"), "a");
  ASSERT_TRUE(listener.waitResults(1));
  // Kept to show that a failed load leaves the earlier pages alone: the same pointers must come
  // back after the 500, whose body would otherwise have parsed well.
  const std::vector<SectionPage *> earlier = manager->getSectionPages();

  server.setAnswer("/hs/b/homescreen.xml", 500, document("http://cdn/p"));
  manager->loadSections(server.url("/hs"), "b");
  ASSERT_TRUE(listener.waitResults(2));
  EXPECT_FALSE(listener.snapshot()[1]);
  EXPECT_EQ(manager->getStatus(), -1);
  EXPECT_EQ(manager->getSectionPages(), earlier);

  size_t answered = 2;
  // One body is cut off in mid-element, the other is well-formed but holds neither page nor
  // section. Both count as failures although the server answered 200.
  for (const char *body : {"<orvane><page", "<orvane><homescreen version=\"3.0\"/></orvane>"}) {
    server.setAnswer("/hs/c/homescreen.xml", 200, body);
    manager->loadSections(server.url("/hs"), "c");
    ASSERT_TRUE(listener.waitResults(++answered));
    EXPECT_FALSE(listener.snapshot().back()) << body;
    EXPECT_EQ(manager->getStatus(), -1) << body;
  }

  // Sections outside a page are gathered into a single made-up page, which takes version 2.0
  // because no homescreen element states one. That is also why the bare "playlist" is classified
  // as 3.
  server.setAnswer("/hs/d/homescreen.xml", 200,
                   "<root><orvane/><section id=\"s\" type=\"promo_v2\" contentType=\"playlist\"/>"
                   "<section id=\"t\"/></root>");
  manager->loadSections(server.url("/hs"), "d");
  ASSERT_TRUE(listener.waitResults(++answered));
  const std::vector<SectionPage *> pages = manager->getSectionPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]->getName(), "default");
  EXPECT_EQ(pages[0]->getTypeStr(), "undefined");
  EXPECT_EQ(pages[0]->getVersion(), "2.0");
  ASSERT_EQ(pages[0]->getSections().size(), 2u);
  EXPECT_EQ(pages[0]->getSections()[0]->getContentType(), 3);
}

// A caller done with the sections deletes the manager from its answer.
class DeletingManagerListener : public SectionManagerListener {
 public:
  SectionManager *manager = nullptr;
  std::promise<bool> answered;
  void sectionsLoaded(bool success) override {
    // The manager goes first and the promise is set last, so the waiting test wakes only after the
    // deletion is done. A promise accepts one value, so a second answer would throw.
    delete manager;
    answered.set_value(success);
  }
};

TEST_F(SectionManagerTest, AManagerDeletedFromItsOwnAnswerIsLeftAlone) {
  server.setAnswer("/hs/a/homescreen.xml", 200, document("http://cdn/p"));
  server.setAnswer("/hs/b/homescreen.xml", 500, "");
  // Runs once for a good document and once for a 500, since the manager must not touch its own
  // members after calling the listener on either path.
  for (const char *id : {"a", "b"}) {
    DeletingManagerListener deleting;
    deleting.manager = new SectionManager();
    deleting.manager->addSectionManagerListener(&deleting);
    std::future<bool> answer = deleting.answered.get_future();
    deleting.manager->loadSections(server.url("/hs"), id);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << id;
    EXPECT_EQ(answer.get(), std::string(id) == "a");
  }
}

// Version 2 elements refer to items that the plug-ins and the tag factory already hold. An address
// or id that matches nothing is skipped, so of each pair of playlists, providers and livestreams
// one survives.
TEST_F(SectionManagerTest, Version2ItemsAreFoundByAddress) {
  server.setAnswer("/hs/v2/homescreen.xml", 200,
                   "<orvane><homescreen version=\"2.0\"><base>http://cdn/x</base></homescreen>"
                   "<page pageType=\"page:catalog\"><title>Cat</title>"
                   "<section id=\"s\" name=\"Lists\" type=\"catalog_v1\" contentType=\"playlist\" max-rows=\"4\""
                   " description=\"d\">"
                   "<playlist url=\"http://lists/one\"/><playlist url=\"http://lists/none\"/>"
                   "<category id=\"1\"/><provider id=\"youtube\"/><provider id=\"absent\"/>"
                   "<livestream url=\"http://streams/one.m3u8\"/><livestream url=\"http://streams/two\"/>"
                   "<search type=\"t\" content=\"c\" keywords=\"k\"><title>Find</title></search>"
                   "<movie/><application/>"
                   "</section></page></orvane>");
  manager->loadSections(server.url("/hs"), "v2");
  ASSERT_TRUE(listener.waitResults(1));
  ASSERT_TRUE(listener.snapshot()[0]);
  Section *section = manager->getSectionPages().at(0)->getSections().at(0);
  EXPECT_EQ(section->getName(), "Lists");
  EXPECT_EQ(section->getDescription(), "d");
  EXPECT_EQ(section->getMaxRows(), 4);
  EXPECT_EQ(section->getType(), 14);
  EXPECT_EQ(section->getPlaylists(), plugin->getPlaylists());
  ASSERT_EQ(section->getTags().size(), 2u);
  EXPECT_EQ(section->getTags()[0]->getId(), "category.music1");
  EXPECT_EQ(section->getTags()[1]->getId(), "provider.youtube");
  EXPECT_EQ(section->getLiveStreams(), plugin->getLiveStreams());
  ASSERT_EQ(section->getSearches().size(), 1u);
  // The search element names no plug-in, and the reader gives it to the youtube one.
  EXPECT_EQ(section->getSearches()[0]->getPlugin(), youtube);
  // Movie and application elements are ignored by the version 2 reader, even though the section
  // can hold both.
  EXPECT_TRUE(section->getMovies().empty());
  EXPECT_TRUE(section->getApplications().empty());
}

// Two comparisons differ here. The reader is chosen by whether the version contains "3.0", so
// "3.0.1" gets its name from the title element and its applications are read; the content type
// asks for exactly "3.0" and stays 0.
TEST_F(SectionManagerTest, AVersionContainingThreeDotZeroIsReadAsVersion3) {
  server.setAnswer("/hs/v/homescreen.xml", 200,
                   "<orvane><homescreen version=\"3.0.1\"/><page><section id=\"s\" contentType=\"content:application\">"
                   "<title>Apps</title><application id=\"a\"/></section></page></orvane>");
  manager->loadSections(server.url("/hs"), "v");
  ASSERT_TRUE(listener.waitResults(1));
  Section *section = manager->getSectionPages().at(0)->getSections().at(0);
  EXPECT_EQ(section->getName(), "Apps");
  EXPECT_EQ(section->getApplications().size(), 1u);
  EXPECT_EQ(section->getContentType(), 0) << "only \"3.0\" itself takes the content: patterns";
}

TEST_F(SectionManagerTest, TheStoredActiveIdIsLoaded) {
  server.setAnswer("/v3/mine/homescreen.xml", 404, "");
  Option *active = nullptr;
  // The option lives in one of several groups, so all of them are asked; a group without it yields
  // null and is passed over.
  for (OptionGroup *group : *engine->getOptions())
    if (Option *option = group->getOption("settings.homescreen.set.active")) active = option;
  ASSERT_NE(active, nullptr);
  active->setValue(std::string("mine"));
  manager->loadSections();
  ASSERT_TRUE(listener.waitResults(1));
  EXPECT_EQ(server.requests().at(0).target, "/v3/mine/homescreen.xml");
}

TEST_F(SectionManagerTest, AGoodAnswerCancelsRunningResourceDownloads) {
  Resource::setWorkingDirectory(folders.root.path("resources"));
  Resource *resource = CeResourceLoader::getResource(server.url("/trickle"), 4);
  ASSERT_NE(resource, nullptr);
  ASSERT_TRUE(resource->load(1, nullptr, 2, "t"));
  // Waits until the download has reached the server. Without this the section load could finish
  // first, and there would be no running download to cancel.
  ASSERT_TRUE(server.waitForRequests(1, 20000));
  server.setAnswer("/hs/x/homescreen.xml", 200, document("http://cdn/p"));
  manager->loadSections(server.url("/hs"), "x");
  ASSERT_TRUE(listener.waitResults(1));
  EXPECT_TRUE(listener.snapshot()[0]);
  // The resource is back in the state of one never loaded, progress -1 and state 0. Nothing is
  // waited for after the listener's answer, so the cancelling has to be finished before the
  // listener is told.
  EXPECT_EQ(resource->getProgress(), -1);
  EXPECT_EQ(resource->getDownloadState(), 0);
}

}  // namespace
