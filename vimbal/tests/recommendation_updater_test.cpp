// The recommendation updater over a broadcast plug-in and a social-media
// plug-in that counts 2 for every title beginning with "A".
#include "engine_service_fakes.h"

#include "vimbal/clip.h"
#include "vimbal/recommendation_updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Counts change on the worker without an event to wait for; this polls
// with a generous limit.
bool eventually(const std::function<bool()> &condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void TearDown() override { Vimbal::freeInstance(); }
  EngineFolders folders;
  FakeBroadcast *broadcast = new FakeBroadcast();
  FakeSocial *social = new FakeSocial();
  std::unique_ptr<Plugin> ownsBroadcast{broadcast};
  std::unique_ptr<Plugin> ownsSocial{social};
  FakeStreaming *streaming = new FakeStreaming();
  std::unique_ptr<Plugin> ownsStreaming{streaming};
};

Recommender *recommend(const std::string &title, const std::string &service) {
  Recommender *recommendation = new Recommender(0, nullptr);
  recommendation->programTitle = title;
  recommendation->serviceName = service;
  return recommendation;
}

TEST_F(UpdaterTest, FullUpdateCountsEveryProgrammeOfTheServedPlugin) {
  Program *a1 = broadcast->addProgram(1, "A1", 0);
  Program *b1 = broadcast->addProgram(2, "B1", 0);
  Program *a2 = broadcast->addProgram(3, "A2", 0);
  b1->setRecommendationsCount(9);
  startWith(folders, {broadcast, social});
  CeRecommendationUpdater updater(broadcast, AvContent::AV_TYPE_PROGRAM);
  EXPECT_FALSE(updater.updateContentRecommendations({}, nullptr));
  EXPECT_TRUE(updater.Start());
  EXPECT_TRUE(updater.Start());
  EXPECT_TRUE(updater.IsStarted());
  ASSERT_TRUE(updater.updateContentRecommendations({}, nullptr));
  EXPECT_TRUE(eventually([&] {
    return a1->getRecommendationsCount() == 2 && b1->getRecommendationsCount() == 0 &&
           a2->getRecommendationsCount() == 2;
  }));
  EXPECT_TRUE(updater.Stop());
  EXPECT_FALSE(updater.IsStarted());
}

TEST_F(UpdaterTest, FetchedRecommendationsRaiseMatchingProgrammesAndAllQueuedCommandsRun) {
  Service *s1 = broadcast->addService(AvContent::STREAM_TYPE_TV, "S1");
  Service *s2 = broadcast->addService(AvContent::STREAM_TYPE_TV, "S2");
  Program *onS1 = broadcast->addProgram(1, "B1", 0, s1);
  Program *onNone = broadcast->addProgram(2, "B1", 0);
  Program *onS2 = broadcast->addProgram(3, "B1", 0, s2);
  Program *otherOnS1 = broadcast->addProgram(4, "C1", 0, s1);
  startWith(folders, {broadcast, social});
  CeRecommendationUpdater updater(broadcast, AvContent::AV_TYPE_PROGRAM);
  ASSERT_TRUE(updater.Start());
  // Two commands queued at once: the worker runs both before it waits.
  updater.notifyRecommendationsFetched(social, {recommend("B1", "S1")});
  updater.notifyRecommendationsFetched(social, {recommend("", "S1"), recommend("", "")});
  EXPECT_TRUE(eventually([&] { return otherOnS1->getRecommendationsCount() == 1; }));
  EXPECT_EQ(onS1->getRecommendationsCount(), 2);
  EXPECT_EQ(onNone->getRecommendationsCount(), 1);
  EXPECT_EQ(onS2->getRecommendationsCount(), 0);
  updater.Stop();
  // Not started: the list is dropped (and freed).
  updater.notifyRecommendationsFetched(social, {recommend("B1", "")});
}

TEST_F(UpdaterTest, AfterStopNothingChangesAndTheDestructorReturnsPromptly) {
  std::vector<Program *> programs;
  for (unsigned int i = 0; i < 40; ++i) programs.push_back(broadcast->addProgram(i, "A" + std::to_string(i), 0));
  startWith(folders, {broadcast, social});
  auto *updater = new CeRecommendationUpdater(broadcast, AvContent::AV_TYPE_PROGRAM);
  ASSERT_TRUE(updater->Start());
  ASSERT_TRUE(updater->updateContentRecommendations({}, nullptr));
  ASSERT_TRUE(eventually([&] { return programs[0]->getRecommendationsCount() == 2; }));
  updater->Stop();
  const int counted = social->counted.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(social->counted.load(), counted);
  EXPECT_EQ(programs.back()->getRecommendationsCount(), 0);
  // Start again after a Stop: the old worker is joined, a new one runs.
  ASSERT_TRUE(updater->Start());
  ASSERT_TRUE(updater->updateContentRecommendations({programs.back()}, nullptr));
  EXPECT_TRUE(eventually([&] { return programs.back()->getRecommendationsCount() == 2; }));
  ASSERT_TRUE(updater->updateContentRecommendations({}, nullptr));
  const auto before = std::chrono::steady_clock::now();
  delete updater;
  // Generous against a loaded machine; the pauses end at once on a stop.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

// Programmes handed over for a recount may go with a rescan while the work
// pauses between them; one that took a gone programme's id is counted.
TEST_F(UpdaterTest, ProgrammesDeletedWhileQueuedAreSkippedAndTheirIdsFollowed) {
  std::vector<Program *> programs;
  for (unsigned int i = 0; i < 10; ++i) programs.push_back(broadcast->addProgram(i, "A" + std::to_string(i), 0));
  startWith(folders, {broadcast, social});
  CeRecommendationUpdater updater(broadcast, AvContent::AV_TYPE_PROGRAM);
  ASSERT_TRUE(updater.Start());
  ASSERT_TRUE(updater.updateContentRecommendations(std::vector<AvContent *>(programs.begin(), programs.end()), nullptr));
  ASSERT_TRUE(eventually([&] { return programs[0]->getRecommendationsCount() == 2; }));
  // Far ahead of the worker, which pauses between items.
  broadcast->deleteProgram(programs[8]);
  broadcast->deleteProgram(programs[9]);
  Program *renumbered = broadcast->addProgram(9, "A-new", 0);
  EXPECT_TRUE(eventually([&] { return renumbered->getRecommendationsCount() == 2; }));
  EXPECT_EQ(programs[7]->getRecommendationsCount(), 2);
  updater.Stop();
}

TEST_F(UpdaterTest, UnresolvedClipsOfAStreamingPluginAreKept) {
  streaming->resolvable = false;
  startWith(folders, {streaming, social});
  CeRecommendationUpdater updater(streaming, AvContent::AV_TYPE_CLIP);
  ASSERT_TRUE(updater.Start());
  Recommender *clip = new Recommender(0, nullptr);
  clip->clipUrl = "http://clips.example/1";
  updater.notifyRecommendationsFetched(social, {clip});
  EXPECT_TRUE(eventually([&] { return streaming->clipsAsked().size() == 1; }));
  updater.Stop();
}

TEST_F(UpdaterTest, ACountedClipGivesItsQueueingReferenceBack) {
  startWith(folders, {broadcast, social});
  Clip clip(5, streaming, AvContent::AV_TYPE_CLIP);
  clip.setTitle("A clip");
  const int references = clip.getReferenceCount();
  CeRecommendationUpdater updater(broadcast, AvContent::AV_TYPE_PROGRAM);
  ASSERT_TRUE(updater.Start());
  // Counted, but with no playlist given it is not added anywhere.
  ASSERT_TRUE(updater.updateContentRecommendations({&clip}, nullptr));
  EXPECT_TRUE(eventually([&] { return social->counted.load() == 1 && clip.getReferenceCount() == references; }));
  updater.Stop();
}

}  // namespace
