/*
 * Tests how a LiveStream downloads its programme guide day by day and answers questions about it.
 * loadPrograms sends a request through the plug-in to the loopback server, the XML answer becomes
 * Program objects, and the listener is told from another thread, or at once on the caller's thread
 * if the day is already loaded. The tests set the server's answer first, wait for the listener's
 * calls, then read the programmes. An answer with status -1 is held back until releaseHeld, which
 * lets a test act while a download is pending.
 */
#include "vimbal/live_stream.h"
#include "vimbal/program.h"

#include "loopback_http_server.h"
#include "streaming_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each programme carries less than the one before: the first has every field, the second just a
// title and a start, the third a title alone. The unknown element between them must be skipped
// without losing its neighbours.
const char *const kGuide =
    "<guide>"
    "<program><title lang=\"fin\">Morning</title><description>News</description>"
    "<start>2013-03-07T08:00:00+02:00</start><end>2013-03-07T09:00:00+02:00</end><duration>3600</duration></program>"
    "<program><title>Noon</title><start>2013-03-07T12:00:00</start></program>"
    "<other/><program><title>Evening</title></program>"
    "</guide>";

class RecordingStreamListener : public LiveStreamListener {
 public:
  struct Call {
    LiveStream *stream;
    std::string day;
    bool success;
    std::thread::id thread;
  };
  void detailsLoaded(LiveStream *, bool) override {}
  void programsLoaded(LiveStream *stream, std::string day, bool success) override {
    // Calls arrive from the download's thread as well as from the test's own, so the list is
    // guarded.
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back({stream, day, success, std::this_thread::get_id()});
    changed.notify_all();
  }
  bool waitCalls(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    // The condition is tested before sleeping, so calls that came in before the wait are counted
    // too.
    return changed.wait_for(hold, std::chrono::seconds(30), [&] { return calls.size() >= count; });
  }
  // Returns a copy, so the caller can index it without the lock while more calls come in.
  std::vector<Call> snapshot() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Call> calls;
};

class LiveStreamGuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On the heap so that a test can delete it early. It points at the plug-in, so TearDown
    // deletes it before the fixture's members are destroyed.
    stream = new LiveStream(42, &plugin, AvContent::AV_TYPE_LIVE_STREAM);
    stream->propertyAdd("epg:url", server.url("/epg"));
  }
  void TearDown() override { delete stream; }

  LoopbackHttpServer server;
  QueryingPlugin plugin;
  LiveStream *stream = nullptr;
  RecordingStreamListener listener;
};

TEST_F(LiveStreamGuideTest, ADayIsRequestedAndReadIntoProgrammes) {
  server.setAnswer("/epg", 200, kGuide);
  stream->loadPrograms(&listener, "1");
  ASSERT_TRUE(listener.waitCalls(1));
  const RecordingStreamListener::Call call = listener.snapshot()[0];
  EXPECT_EQ(call.stream, stream);
  EXPECT_EQ(call.day, "1");
  EXPECT_TRUE(call.success);
  EXPECT_NE(call.thread, std::this_thread::get_id());
  ASSERT_EQ(server.requests().size(), 1u);
  // Day and stream id are appended to the address in the property; 42 is the id given in SetUp.
  EXPECT_EQ(server.requests()[0].target, "/epg?day=1&id=42");

  const std::vector<Program *> programs = stream->getPrograms("1");
  ASSERT_EQ(programs.size(), 3u);
  EXPECT_EQ(programs[1]->getId(), programs[0]->getId() + 1);
  EXPECT_EQ(programs[2]->getId(), programs[1]->getId() + 1);
  Program *first = programs[0];
  EXPECT_EQ(first->propertyGet("title", "?"), "Morning");
  EXPECT_EQ(first->propertyGet("language", "?"), "fin");
  EXPECT_EQ(first->propertyGet("description", "?"), "News");
  EXPECT_EQ(first->propertyGet("starttime", "?"), "2013-03-07T08:00:00+02:00");
  EXPECT_EQ(first->propertyGet("endtime", "?"), "2013-03-07T09:00:00+02:00");
  EXPECT_EQ(first->propertyGet("duration:int", "?"), "3600");
  // 08:00 at +02:00 is 06:00 UTC, which is 1362636000; the end is 3600 seconds later.
  EXPECT_EQ(first->getStartTimeT(), 1362636000);
  EXPECT_EQ(first->getEndTimeT(), 1362639600);
  // Without a day, all loaded days are returned, and here that is just the one.
  EXPECT_EQ(stream->getPrograms(), programs);
  EXPECT_TRUE(stream->getPrograms("2").empty());
}

TEST_F(LiveStreamGuideTest, ARepeatWaitsForThePendingAnswerThenAnswersAtOnce) {
  server.setAnswer("/epg", -1, kGuide);
  stream->loadPrograms(&listener, "1");
  ASSERT_TRUE(server.waitHeld(20000));
  // Asked again while the first answer is held: it joins the pending download and causes neither a
  // second request nor a second call.
  stream->loadPrograms(&listener, "1");
  server.releaseHeld();
  ASSERT_TRUE(listener.waitCalls(1));
  stream->loadPrograms(&listener, "1");  // loaded: told at once
  // One call for the two joined requests and one for the repeat. No wait is needed, as the repeat
  // is answered before loadPrograms returns.
  ASSERT_EQ(listener.snapshot().size(), 2u);
  EXPECT_TRUE(listener.snapshot()[1].success);
  EXPECT_EQ(listener.snapshot()[1].thread, std::this_thread::get_id());
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(stream->getPrograms().size(), 3u) << "no duplicate programmes";
}

TEST_F(LiveStreamGuideTest, AFailedDayIsRequestedAgain) {
  // Three ways to fail: an error status even with a valid guide as its body, a guide without
  // programmes, and a body that is not XML.
  const struct {
    int status;
    const char *body;
  } failures[] = {{404, kGuide}, {200, "<guide><other/></guide>"}, {200, "not xml"}};
  size_t calls = 0;
  for (const auto &failure : failures) {
    server.setAnswer("/epg", failure.status, failure.body);
    const size_t before = server.requestCount();
    stream->loadPrograms(&listener, "1");
    ASSERT_TRUE(listener.waitCalls(++calls));
    EXPECT_FALSE(listener.snapshot().back().success) << failure.body;
    // Each round must add one request: a failed day is not remembered as loaded.
    EXPECT_EQ(server.requestCount(), before + 1) << failure.body;
  }
  EXPECT_TRUE(stream->getPrograms().empty());
}

TEST_F(LiveStreamGuideTest, NobodyIsToldWhileThePluginIsOffline) {
  server.setAnswer("/epg", 200, kGuide);
  plugin.goOffline();
  stream->loadPrograms(&listener, "1");
  ASSERT_TRUE(server.waitForRequests(1, 20000));
  // The answer is read; a later request of the loaded day shows it.
  for (int i = 0; i < 2000 && stream->getPrograms().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(stream->getPrograms().size(), 3u);
  stream->loadPrograms(&listener, "1");
  EXPECT_TRUE(listener.snapshot().empty());
  plugin.goActive();
  stream->loadPrograms(&listener, "1");
  // Just the last request is reported; the two made while offline are not delivered later.
  EXPECT_EQ(listener.snapshot().size(), 1u);
}

TEST_F(LiveStreamGuideTest, ProgrammesByTime) {
  LiveStream *timed = plugin.createLiveStream("");
  const int t = 1362636000;
  // The starts are t, t + 100 and t + 200 seconds, and no programme has an end time.
  server.setAnswer("/epg", 200,
                   "<g><program><start>2013-03-07T06:00:00</start></program>"
                   "<program><start>2013-03-07T06:01:40</start></program>"
                   "<program><start>2013-03-07T06:03:20</start></program></g>");
  timed->propertyAdd("epg:url", server.url("/epg"));
  timed->loadPrograms(&listener, "1");
  ASSERT_TRUE(listener.waitCalls(1));
  const std::vector<Program *> all = timed->getPrograms();
  ASSERT_EQ(all.size(), 3u);
  ASSERT_EQ(all[0]->getStartTimeT(), t);
  // With running set, the programme that began before the window is added: from 50 to 150 gives
  // the start at 100, plus the one at 0. A window with no start inside it, such as 50 to 60, gives
  // nothing even then. From 0 to 200 all three are returned.
  const struct {
    int from, to;
    bool running;
    std::vector<Program *> expected;
  } cases[] = {
      {t + 50, t + 150, false, {all[1]}},
      {t + 50, t + 150, true, {all[0], all[1]}},
      {t, t + 200, false, all},
      {t, t + 200, true, all},
      {t + 50, t + 60, false, {}},
      {t + 50, t + 60, true, {}},
      {t + 201, t + 300, true, {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(timed->getPrograms(c.from, c.to, c.running), c.expected) << c.from - t << " " << c.to - t;
  plugin.goOffline();
  // The query by time gives nothing while the plug-in is offline, even though the programmes are
  // loaded.
  EXPECT_TRUE(timed->getPrograms(t, t + 200, true).empty());
}

// Days asked for out of order still give every window in time order.
TEST_F(LiveStreamGuideTest, WindowsAcrossDaysAskedOutOfOrder) {
  const int t = 1362636000;  // 2013-03-07T06:00:00
  const int day = 86400;
  server.setAnswer("/epg", 200,
                   "<g><program><start>2013-03-08T06:00:00</start></program>"
                   "<program><start>2013-03-08T07:00:00</start></program></g>");
  // The later day is loaded first, so keeping programmes in order of arrival would put it ahead of
  // the earlier one.
  stream->loadPrograms(&listener, "2");
  ASSERT_TRUE(listener.waitCalls(1));
  server.setAnswer("/epg", 200,
                   "<g><program><start>2013-03-07T06:00:00</start></program>"
                   "<program><start>2013-03-07T07:00:00</start></program></g>");
  stream->loadPrograms(&listener, "1");
  ASSERT_TRUE(listener.waitCalls(2));
  const std::vector<Program *> second = stream->getPrograms("2");
  const std::vector<Program *> first = stream->getPrograms("1");
  ASSERT_EQ(second.size(), 2u);
  ASSERT_EQ(first.size(), 2u);
  // The second window runs across midnight and takes the last programme of the first day, at t +
  // 3600, and the first of the second, at t + 86400. The ends at 3601 lie one second past a start,
  // so that start is clearly inside.
  const struct {
    int from, to;
    std::vector<Program *> expected;
  } cases[] = {
      {t, t + 3601, {first[0], first[1]}},
      {t + 3000, t + day + 10, {first[1], second[0]}},
      {t + day, t + day + 3601, {second[0], second[1]}},
      {t, t + day + 3601, {first[0], first[1], second[0], second[1]}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(stream->getPrograms(c.from, c.to, false), c.expected) << c.from - t << " " << c.to - t;
}

TEST_F(LiveStreamGuideTest, ALoneProgrammeStartingAtTheEndIsNotInTheWindow) {
  const int t = 1362636000;
  server.setAnswer("/epg", 200, "<g><program><start>2013-03-07T06:03:20</start></program></g>");
  stream->loadPrograms(&listener, "1");
  ASSERT_TRUE(listener.waitCalls(1));
  // 06:03:20 is t + 200, exactly the window's end, and a programme standing alone there is left
  // out.
  EXPECT_TRUE(stream->getPrograms(t + 100, t + 200, false).empty());
}

TEST_F(LiveStreamGuideTest, ClearingOrDestroyingMidDownloadIsSafe) {
  server.setAnswer("/epg", -1, kGuide);
  stream->loadPrograms(&listener, "1");
  ASSERT_TRUE(server.waitHeld(20000));
  // Day 1 is still being downloaded, so its answer will belong to a day that was cleared in the
  // meantime.
  stream->clearPrograms();
  EXPECT_TRUE(stream->getPrograms().empty());
  stream->loadPrograms(&listener, "2");
  ASSERT_TRUE(server.waitForRequests(2, 20000));
  delete stream;
  // TearDown deletes the stream again, which does nothing on a null pointer.
  stream = nullptr;
  // Released only after the delete, so that the answers come in when the stream no longer exists.
  server.releaseHeld();
  // The plug-in's client ends with the test; no callback reaches a freed stream.
}

TEST_F(LiveStreamGuideTest, CancelledDaysAreAskedForAgain) {
  server.setAnswer("/epg", -1, kGuide);
  RecordingStreamListener other;
  stream->loadPrograms(&listener, "1");
  ASSERT_TRUE(server.waitHeld(20000));
  // Waits behind the held request for day 1, so it can be cancelled before it reaches the server.
  stream->loadPrograms(&other, "2");
  stream->cancelLoad(&other, "2");
  // A day that was never asked for must be ignored.
  stream->cancelLoad(&other, "never");
  server.releaseHeld();
  ASSERT_TRUE(listener.waitCalls(1));
  stream->loadPrograms(&listener, "2");
  ASSERT_TRUE(listener.waitCalls(2));
  EXPECT_TRUE(other.snapshot().empty());
  // Day 1 and the second request for day 2; the cancelled one was never sent.
  EXPECT_EQ(server.requestCount(), 2u);
}

}  // namespace
