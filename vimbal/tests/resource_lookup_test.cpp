/*
 * Asks CeResourceLoader for resources by address and checks the handles it returns, first from one
 * thread and then from four at once. Handles are shared across lookups and keep the type of the
 * first request, so the tests use different addresses to stay independent of each other. No http
 * address is fetched here: the only load() names a policy that no loader serves.
 */
#include "vimbal/resource.h"
#include "vimbal/resource_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ResourceLookup, OneHandlePerAddressAndTheFirstTypeStays) {
  Resource *first = CeResourceLoader::getResource("http://127.0.0.1/a.png", 1);
  Resource *second = CeResourceLoader::getResource("http://127.0.0.1/a.png", 5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->getType(), 1);
  EXPECT_EQ(first->getUrl(), "http://127.0.0.1/a.png");
  EXPECT_FALSE(first->isLoaded());
  EXPECT_EQ(first->getDownloadState(), 0);
  EXPECT_EQ(first->getProgress(), -1);
  EXPECT_EQ(CeResourceLoader::getResource("", 0), nullptr);
  EXPECT_NE(CeResourceLoader::getResource("http://127.0.0.1/b.png", 0)->getResourceId(), first->getResourceId());
}

TEST(ResourceLookup, LocalAddressesAreReadyAtOnce) {
  struct Case {
    const char *url;
    bool local;
    const char *path;
  } cases[] = {
      {"file:///x/y.png", true, "/x/y.png"},
      {"FILE:///x/z.png", true, "/x/z.png"},
      {"/root/a", true, "/root/a"},
      {"/ROOT/b", true, "/ROOT/b"},
      {"File://a", false, ""},
      {"/Root/c", false, ""},
      {"http://127.0.0.1/c.png", false, ""},
  };
  for (const Case &c : cases) {
    Resource *resource = CeResourceLoader::getResource(c.url, 0);
    ASSERT_NE(resource, nullptr) << c.url;
    EXPECT_EQ(resource->isLocal(), c.local) << c.url;
    EXPECT_EQ(resource->isLoaded(), c.local) << c.url;
    EXPECT_EQ(resource->getDownloadState(), c.local ? 2 : 0) << c.url;
    EXPECT_EQ(resource->getPath(), c.path) << c.url;
    // A local resource keeps only its path, so its URL reads back empty.
    EXPECT_EQ(resource->getUrl(), c.local ? "" : c.url) << c.url;
  }
}

TEST(ResourceLookup, TheDataDirectoryCountsOnlyAsAWholePath) {
  std::string path;
  EXPECT_FALSE(CeResourceLoader::localPath("/data/a.png", "", &path)) << "an empty directory holds nothing";
  EXPECT_FALSE(CeResourceLoader::localPath("relative.png", "", &path));
  EXPECT_TRUE(CeResourceLoader::localPath("/data/a.png", "/data", &path));
  EXPECT_EQ(path, "/data/a.png");
  // A trailing slash on the directory makes no difference, but the match must end at a path
  // separator or at the end of the path, which is why "/database/a.png" is outside "/data".
  EXPECT_TRUE(CeResourceLoader::localPath("/data/a.png", "/data/", &path));
  EXPECT_TRUE(CeResourceLoader::localPath("/data", "/data", &path));
  EXPECT_FALSE(CeResourceLoader::localPath("/database/a.png", "/data", &path));
}

TEST(ResourceLookup, LoadingWaitsForTheCache) {
  Resource *resource = CeResourceLoader::getResource("http://127.0.0.1/wait.png", 0);
  EXPECT_FALSE(resource->cancel()) << "no loader yet";
  EXPECT_EQ(resource->getProgress(), -1);
  resource->pause();
  EXPECT_FALSE(resource->isPaused());
  EXPECT_FALSE(resource->load(42, nullptr, 9, "id")) << "no loader serves policy 9";
  EXPECT_EQ(resource->getOwnerObjectId(), 42);
  EXPECT_FALSE(resource->cancel()) << "still no loader";
  EXPECT_EQ(resource->getData(), nullptr);
}

TEST(ResourceLookupThreads, ThreadsAskingForOneAddressShareOneHandle) {
  std::atomic<bool> go{false};
  std::vector<std::vector<Resource *>> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // With 300 rounds over 30 addresses, a thread asks for the same address ten times. Its first
      // 30 entries cover the addresses once, in order, so seen[t][i] means the same address for
      // all four threads.
      for (int i = 0; i < 300; ++i)
        seen[t].push_back(CeResourceLoader::getResource("http://127.0.0.1/race/" + std::to_string(i % 30), t));
    });
  }
  go.store(true);
  for (std::thread &thread : threads) thread.join();
  for (int i = 0; i < 30; ++i) {
    std::set<Resource *> handles;
    for (int t = 0; t < 4; ++t) handles.insert(seen[t][i]);
    EXPECT_EQ(handles.size(), 1u) << i;
  }
}

}  // namespace
