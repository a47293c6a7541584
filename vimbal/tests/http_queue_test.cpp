/*
 * Checks how CeHttpClient orders, cancels, pauses and frees its requests, and how its worker stops
 * and restarts. Many tests first send /hold, which keeps the worker busy until releaseHeld, so
 * that what is queued behind it can be arranged without racing the worker. Results come back
 * through a recording listener on the worker's thread, while TrackedQuery and DeletionCounter show
 * when a record is freed. The declaration order of counter, listener and client matters, because
 * they are destroyed in reverse and the later ones still use the earlier ones.
 */
#include <gtest/gtest.h>

#include <future>

#include "loopback_http_server.h"
#include "recording_http_listener.h"
#include "tracked_query.h"
#include "vimbal/ce_http_client.h"

namespace {
// Allocated on the heap because the record is given away: whoever ends up with it, client or
// listener, deletes it.
CeHttpQuery *query(const std::string &url, unsigned priority = 0) {
  CeHttpQuery *q = new CeHttpQuery;
  q->url = url;
  q->priority = priority;
  return q;
}
}  // namespace

TEST(HttpQueueTest, PrioritiesOrderTheQueueAndShortFormGoesLast) {
  LoopbackHttpServer server;
  RecordingHttpListener listener;
  CeHttpClient client;
  client.httpQuery(query(server.url("/hold")), &listener);
  // Once /hold is known to be running, everything below stays in the queue, and the order served
  // depends on priority alone and not on timing.
  ASSERT_TRUE(server.waitHeld(30000));
  client.httpQuery(query(server.url("/status/200?p0"), 0), &listener);
  client.httpQuery(query(server.url("/status/200?p5-first"), 5), &listener);
  client.httpQuery(query(server.url("/status/200?p5-second"), 5), &listener);
  client.httpGet(server.url("/status/200?get"), {}, nullptr, &listener);
  // Queued after the others yet served first, since 9 is the highest priority waiting. The two
  // records with 5 keep the order they were added in.
  client.httpQuery(query(server.url("/status/200?p9"), 9), &listener);
  CeHttpQuery *cancelled = query(server.url("/status/200?cancelled"), 7);
  client.httpQuery(cancelled, &listener);
  // p0, both p5, get, p9 and the one about to be cancelled; the running /hold is no longer
  // counted.
  EXPECT_EQ(6u, client.getQueueSize());
  client.cancel(cancelled);
  server.releaseHeld();
  // Six responses and one cancel.
  ASSERT_TRUE(listener.waitForEvents(7));

  std::vector<std::string> served;
  for (const auto &request : server.requests()) served.push_back(request.target);
  EXPECT_EQ((std::vector<std::string>{"/hold", "/status/200?p9", "/status/200?p5-first", "/status/200?p5-second",
                                      "/status/200?p0", "/status/200?get"}),
            served);
  int cancels = 0;
  for (const auto &event : listener.events()) {
    if (event.kind == "cancel") {
      ++cancels;
      EXPECT_EQ(cancelled, event.query);
    }
    // Holds for the cancel too: it is reported from the worker, not from inside the call to
    // cancel.
    EXPECT_NE(std::this_thread::get_id(), event.thread);
  }
  EXPECT_EQ(1, cancels);
  EXPECT_EQ("plain-response", listener.events().back().kind);
  EXPECT_EQ(0u, client.getQueueSize());
}

TEST(HttpQueueTest, CancelOfARunningTransferFreesItWithoutCallback) {
  LoopbackHttpServer server;
  // The listener deletes the queries it holds: their counter outlives it.
  DeletionCounter deleted;
  RecordingHttpListener listener;
  CeHttpClient client;
  auto *trickle = new TrackedQuery(&deleted, server.url("/trickle"));
  trickle->reportProgress = true;
  client.httpQuery(trickle, &listener);
  ASSERT_TRUE(server.waitForRequests(1, 30000));
  client.cancel(trickle);
  // Must be reached before the next request, as it shows that the running transfer was dropped and
  // its record freed by the client and not by the listener.
  ASSERT_TRUE(deleted.waitFor(1));
  // The client carries on with later requests.
  client.httpQuery(query(server.url("/final")), &listener);
  ASSERT_TRUE(listener.waitForEvents(1));
  // One event in total, so the cancelled transfer reported nothing, neither a cancel nor an error.
  ASSERT_EQ(1u, listener.events().size());
  EXPECT_EQ("response", listener.events()[0].kind);
  EXPECT_EQ("final", listener.events()[0].text);
}

TEST(HttpQueueTest, CancelByIdTagAndCookieReachQueuedRecords) {
  LoopbackHttpServer server;
  DeletionCounter deleted;
  RecordingHttpListener listener;
  CeHttpClient client;
  // Its address alone serves as the cookie; the value is not used.
  int cookie = 0;
  client.httpQuery(query(server.url("/hold")), &listener);
  ASSERT_TRUE(server.waitHeld(30000));
  CeHttpQuery *byId = query(server.url("/final?id"));
  byId->id = 42;
  CeHttpQuery *byTag = query(server.url("/final?tag"));
  byTag->tag = "logo";
  CeHttpQuery *kept = query(server.url("/final?kept"));
  // One off from the cancelled id, to show that a near match is left in the queue.
  kept->id = 41;
  client.httpQuery(byId, &listener);
  client.httpQuery(byTag, &listener);
  client.httpQuery(kept, &listener);
  client.httpGet(server.url("/final?cookie"), {}, &cookie, nullptr);  // nobody listens: freed silently
  // The argument's type picks the overload: an unsigned matches the id, a string the tag and a
  // void pointer the cookie.
  client.cancel(42u);
  client.cancel(std::string("logo"));
  client.cancel(static_cast<void *>(&cookie));
  server.releaseHeld();
  // The request with the cookie has no listener and adds no event, which leaves two responses and
  // two cancels.
  ASSERT_TRUE(listener.waitForEvents(4));
  std::vector<std::string> kinds;
  for (const auto &event : listener.events()) kinds.push_back(event.kind + ":" + event.query->url.substr(event.query->url.find('/', 8)));
  // The cancels follow the response to /hold although they were requested before it ended, because
  // the busy worker reports them afterwards.
  EXPECT_EQ((std::vector<std::string>{"response:/hold", "cancel:/final?id", "cancel:/final?tag", "response:/final?kept"}), kinds);
  EXPECT_EQ(2u, server.requestCount());
}

TEST(HttpQueueTest, CancelByCookieLeavesTheRunningShortFormRequestAlone) {
  LoopbackHttpServer server;
  RecordingHttpListener listener;
  CeHttpClient client;
  int cookie = 0;
  // Both requests carry the same cookie; the difference is that this one is already running when
  // the cancel comes. Cancelling by record does cut a running transfer, cancelling by cookie does
  // not.
  client.httpGet(server.url("/hold"), {}, &cookie, &listener);
  ASSERT_TRUE(server.waitHeld(30000));
  client.httpGet(server.url("/final"), {}, &cookie, &listener);
  client.cancel(static_cast<void *>(&cookie));
  server.releaseHeld();
  ASSERT_TRUE(listener.waitForEvents(2));
  EXPECT_EQ("plain-response", listener.events()[0].kind);
  EXPECT_EQ(server.url("/hold") + "|held", listener.events()[0].text);
  EXPECT_EQ("cancel", listener.events()[1].kind);  // the queued one
  EXPECT_EQ(1u, server.requestCount());
}

TEST(HttpQueueTest, DestructionCutsARunningTransferShortAndFreesIt) {
  LoopbackHttpServer server;
  DeletionCounter deleted;
  RecordingHttpListener listener;
  {
    CeHttpClient client;
    client.httpQuery(new TrackedQuery(&deleted, server.url("/trickle")), &listener);
    ASSERT_TRUE(server.waitForRequests(1, 30000));
  }
  // Read without waiting: the record has to be freed by the time the client's destructor returns.
  EXPECT_EQ(1, deleted.count());
  EXPECT_TRUE(listener.events().empty());
}

TEST(HttpQueueTest, WorkerRestartsAfterStopAndServesLaterRequests) {
  LoopbackHttpServer server;
  DeletionCounter deleted;
  RecordingHttpListener listener;
  CeHttpClient client;
  client.workerStop(true);
  // Queued while the worker is stopped; it has to survive until the restart and give one of the
  // two events awaited below.
  client.httpQuery(new TrackedQuery(&deleted, server.url("/final?while-stopped")), &listener);
  client.workerStart();
  client.httpQuery(query(server.url("/final?later")), &listener);
  ASSERT_TRUE(listener.waitForEvents(2));
  EXPECT_EQ("final", listener.events()[1].text);
  // Stopping deletes what is queued.
  client.httpQuery(query(server.url("/hold")), &listener);
  ASSERT_TRUE(server.waitHeld(30000));
  client.httpQuery(new TrackedQuery(&deleted, server.url("/final?dropped")), &listener);
  server.releaseHeld();
  client.workerStop(true);
  // The first tracked query is still held by the listener, so this deletion can only be that of
  // the dropped record.
  EXPECT_TRUE(deleted.waitFor(1));
}

TEST(HttpQueueTest, RecordsWithoutAnyListenerAreFreedSilently) {
  LoopbackHttpServer server;
  DeletionCounter deleted;
  RecordingHttpListener fallback;
  {
    CeHttpClient client;
    // A null listener is turned down, which leaves the client without one for the next request.
    EXPECT_FALSE(client.setListener(nullptr));
    EXPECT_FALSE(client.addListener(nullptr));
    // With nobody to hand the record to, the client has to delete it itself.
    client.httpQuery(new TrackedQuery(&deleted, server.url("/final")), nullptr);
    ASSERT_TRUE(deleted.waitFor(1));
    // With a client listener, a record without its own goes to it.
    client.setListener(&fallback);
    client.httpQuery(query(server.url("/final?fallback")), nullptr);
    ASSERT_TRUE(fallback.waitForEvents(1));
    EXPECT_EQ("response", fallback.events()[0].kind);
  }
}

namespace {
// Zero until the first progress report, so callers can compare without checking for an empty list.
double lastReceived(RecordingHttpListener &listener) {
  auto progress = listener.progress();
  return progress.empty() ? 0 : progress.back().received;
}
// Polls: progress has no event of its own to wait on.
bool waitForReceived(RecordingHttpListener &listener, double atLeast) {
  // Gives up after 3000 rounds of 10 ms, about half a minute; the comparison is then made once
  // more for the result.
  for (int i = 0; i < 3000 && lastReceived(listener) < atLeast; ++i) pemu_time_sleep(10);
  return lastReceived(listener) >= atLeast;
}
}  // namespace

TEST(HttpQueueTest, PauseHoldsTheRunningTransferUntilResume) {
  LoopbackHttpServer server;
  DeletionCounter deleted;
  RecordingHttpListener listener;
  CeHttpClient client;
  auto *trickle = new TrackedQuery(&deleted, server.url("/trickle"));
  trickle->reportProgress = true;
  client.httpQuery(trickle, &listener);
  // Pausing before data flows would prove nothing, so some must have arrived first.
  ASSERT_TRUE(waitForReceived(listener, 20));
  client.pause();
  // The trickle sends every 20 ms: a 300 ms window without progress shows
  // the pause took hold (on a loaded machine it may take a few windows).
  double paused = lastReceived(listener);
  bool stalled = false;
  for (int window = 0; window < 20 && !stalled; ++window) {
    pemu_time_sleep(300);
    const double now = lastReceived(listener);
    // A window counts as stalled if the figure is the same at both ends. Going from 40 to 55 makes
    // 55 the new base, and a following 55 ends the loop. Data already under way when pause was
    // called thus costs a window but does not fail the test.
    stalled = now == paused;
    paused = now;
  }
  ASSERT_TRUE(stalled);
  client.resume();
  // Measured from the paused figure, so data from before the pause cannot satisfy it.
  EXPECT_TRUE(waitForReceived(listener, paused + 20));
  client.cancel(trickle);
  EXPECT_TRUE(deleted.waitFor(1));
  auto progress = listener.progress();
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1].received, progress[i].received);
}

TEST(HttpUrlCodingTest, EncodesAndDecodes) {
  struct Case {
    std::string text, chars, encoded;
  };
  // Only the characters named in the second column are encoded. The last row checks that the
  // percent sign is encoded once and that the one written in its place is not encoded again.
  const std::vector<Case> cases = {
      {"a b&c", " &", "a%20b%26c"},
      {"caf\xE9", "\xE9", "caf%E9"},
      {"same", "", "same"},
      {"100%", "%", "100%25"},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    CeHttpClient::encodeChars(text, c.chars);
    EXPECT_EQ(c.encoded, text);
  }
  CeHttpClient client;
  std::string text = "a b/c\xC3\xA9";
  ASSERT_TRUE(client.urlEncode(text));
  // Unlike encodeChars this takes no list: the slash is encoded as well, and a character of two
  // UTF-8 bytes becomes two escapes.
  EXPECT_EQ("a%20b%2Fc%C3%A9", text);
  ASSERT_TRUE(client.urlDecode(text));
  EXPECT_EQ("a b/c\xC3\xA9", text);
  EXPECT_EQ("x%3Dy", client.urlEncodeStr("x=y"));
  std::string withZero = "a%00b";
  ASSERT_TRUE(client.urlDecode(withZero));
  // The length is given because a plain literal would end at the zero byte, and the decoded text
  // must keep it.
  EXPECT_EQ(std::string("a\0b", 3), withZero);
}

namespace {

// An owner of a client that deletes itself from the client's callback, as
// a caller that is done with it does.
class SelfDeletingOwner : public CeHttpListener {
 public:
  explicit SelfDeletingOwner(std::promise<void> *gone) : signal{gone} {}
  // The long-form callbacks hand over the record, so it is deleted along with the owner. The
  // short-form ones carry no record and delete the owner alone.
  void httpQueryResponse(CeHttpQuery *q, std::string) override { finish(q); }
  void httpQueryError(CeHttpQuery *q, std::string, int) override { finish(q); }
  void httpQueryCancel(CeHttpQuery *q) override { finish(q); }
  void httpResponse(std::string, void *, std::string) override { delete this; }
  void httpError(std::string, void *, std::string, int) override { delete this; }

 private:
  // Destroyed after the client: told once the client is gone.
  struct Signal {
    std::promise<void> *gone;
    ~Signal() { gone->set_value(); }
  } signal;

 public:
  // Must stay declared after signal. Members are destroyed in reverse order, so the promise is
  // fulfilled once the client's destructor has returned.
  CeHttpClient client;

 private:
  void finish(CeHttpQuery *q) {
    delete q;
    // Last statement on purpose: this object, its client included, no longer exists afterwards.
    delete this;
  }
};

}  // namespace

// Every kind of answer, with and without the listener lock: the worker
// touches nothing of the deleted client and its thread ends by itself.
TEST(HttpQueueTest, AnOwnerDeletedFromItsOwnCallbackIsLeftAlone) {
  LoopbackHttpServer server;
  const std::string refused = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/x";
  // Compared at the end: a worker that never finished would leave the count higher, one let go
  // twice would leave it lower.
  const unsigned int threadsBefore = CeThread::getThreadCount();
  for (const std::string kind : {"response", "error", "plain-response", "plain-error", "cancel"}) {
    std::promise<void> gone;
    std::future<void> done = gone.get_future();
    auto *owner = new SelfDeletingOwner(&gone);
    if (kind == "response") owner->client.httpQuery(query(server.url("/status/200")), owner);
    if (kind == "error") owner->client.httpQuery(query(refused), owner);
    if (kind == "plain-response") owner->client.httpGet(server.url("/status/200"), {}, nullptr, owner);
    if (kind == "plain-error") owner->client.httpGet(refused, {}, nullptr, owner);
    if (kind == "cancel") {
      // Sent without a listener so that its own answer cannot delete the owner; that is left to
      // the cancel of the queued record.
      owner->client.httpQuery(query(server.url("/hold")), nullptr);
      ASSERT_TRUE(server.waitHeld(30000));
      CeHttpQuery *queued = query(server.url("/status/200"));
      owner->client.httpQuery(queued, owner);
      owner->client.cancel(queued);
      server.releaseHeld();
    }
    // A bounded wait turns a deletion that never happens into a failure instead of a hang.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << kind;
  }
  EXPECT_EQ(CeThread::getThreadCount(), threadsBefore) << "each worker was let go once";
}

TEST(HttpQueueTest, CancelLeavesRecordsOfOthersAlone) {
  LoopbackHttpServer server;
  RecordingHttpListener listener;
  CeHttpClient mine, other;
  // Lives on the stack, so a client that took it for one of its own and deleted it would crash the
  // test.
  CeHttpQuery loose;
  mine.cancel(&loose);
  EXPECT_FALSE(loose.cancelled) << "never queued here";
  other.httpQuery(query(server.url("/hold")), &listener);
  ASSERT_TRUE(server.waitHeld(30000));
  CeHttpQuery *theirs = query(server.url("/status/200?theirs"));
  other.httpQuery(theirs, &listener);
  // Goes to the wrong client while the record waits in the other's queue; both requests must still
  // end in a response.
  mine.cancel(theirs);
  server.releaseHeld();
  ASSERT_TRUE(listener.waitForEvents(2));
  for (const auto &event : listener.events()) EXPECT_EQ("response", event.kind);
}
