/*
 * Drives CeHttpClient into failure: refused connections, HTTP error statuses, a self-signed
 * certificate, a full output stream and a body cut short. The tests queue a request, block until
 * the recording listener has the expected number of events, then compare those events with the
 * fields left on the query. The query stays readable after its event because the listener holds on
 * to it, so the listener must still exist when the query is checked.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "loopback_http_server.h"
#include "recording_http_listener.h"
#include "tracked_query.h"
#include "vimbal/ce_http_client.h"

namespace {
const std::string closedUrl() { return "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/"; }
}  // namespace

TEST(HttpFailureTest, RetriesThenReportsTheError) {
  RecordingHttpListener listener;
  CeHttpClient client;
  CeHttpQuery *q = new CeHttpQuery;
  q->url = closedUrl();
  // Two retries make three attempts, hence three events: retry, retry, error.
  q->retries = 2;
  q->retryDelay = 1;
  q->timeoutIncrement = 5;
  client.httpQuery(q, &listener);
  // ASSERT rather than EXPECT, since the lines below index the events and would run past the end
  // of a shorter list.
  ASSERT_TRUE(listener.waitForEvents(3));
  const auto events = listener.events();
  EXPECT_EQ("retry", events[0].kind);
  EXPECT_EQ("retry", events[1].kind);
  EXPECT_EQ("error", events[2].kind);
  EXPECT_EQ(" ", events[2].text);
  EXPECT_EQ(7, events[2].code);  // could not connect
  EXPECT_EQ(7, events[0].code);
  EXPECT_FALSE(events[0].text.empty());
  // The delay is one second; 900 ms leaves some slack for timer rounding.
  for (int i = 1; i < 3; ++i) EXPECT_GE(events[i].when - events[i - 1].when, std::chrono::milliseconds(900));
  EXPECT_TRUE(q->failed);
  // Retries are counted down on the query itself, so none are left once the error is reported.
  EXPECT_EQ(0u, q->retries);
  // The increment is added for each retry: 40 is 30 plus two times 5.
  EXPECT_EQ(40, q->timeout);
}

TEST(HttpFailureTest, RetryDelayBelowOneSecondCountsAsOne) {
  RecordingHttpListener listener;
  CeHttpClient client;
  CeHttpQuery *q = new CeHttpQuery;
  q->url = closedUrl();
  q->retries = 1;
  q->retryDelay = 0;
  client.httpQuery(q, &listener);
  ASSERT_TRUE(listener.waitForEvents(2));
  const auto events = listener.events();
  EXPECT_EQ("retry", events[0].kind);
  EXPECT_EQ("error", events[1].kind);
  EXPECT_GE(events[1].when - events[0].when, std::chrono::milliseconds(900));
}

TEST(HttpFailureTest, CancelAllHandsWaitingRetriesBackAndDestructionFreesThem) {
  // Lives outside the block so that it can still be read after the client and the listener are
  // gone.
  DeletionCounter deleted;
  {
    RecordingHttpListener listener;
    CeHttpClient client;
    CeHttpQuery *q = new CeHttpQuery;
    q->url = closedUrl();
    q->retries = 5;
    // An hour's delay cannot run out during the test, so the second event has to come from
    // cancelAll and not from another attempt.
    q->retryDelay = 3600;
    client.httpQuery(q, &listener);
    ASSERT_TRUE(listener.waitForEvents(1));
    client.cancelAll();
    ASSERT_TRUE(listener.waitForEvents(2));
    EXPECT_EQ("cancel", listener.events()[1].kind);
    EXPECT_EQ(q, listener.events()[1].query);

    // This one is left waiting for its retry when the block ends, so the client is destroyed with
    // it still in hand.
    auto *waiting = new TrackedQuery(&deleted, closedUrl());
    waiting->retries = 5;
    waiting->retryDelay = 3600;
    client.httpQuery(waiting, &listener);
    ASSERT_TRUE(listener.waitForEvents(3));
    EXPECT_EQ(0, deleted.count());
  }
  // Exactly one: zero would be a leak, two a double delete.
  EXPECT_EQ(1, deleted.count());
}

TEST(HttpFailureTest, HttpErrorsAreAnswersAndBrokenTransfersAreErrors) {
  LoopbackHttpServer server;
  LoopbackHttpServer secure(LoopbackHttpServer::Mode::Https);
  CeHttpClient client;
  // Certificate checking is set per client, so the same URL fails through one and succeeds through
  // the other.
  CeHttpClient testHostClient;
  testHostClient.setVerifyTls(false);
  // Linux's /dev/full refuses writes with "no space left". The body is a megabyte, far more than
  // stdio buffers, so the failure surfaces during the transfer and not at fclose.
  FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(nullptr, full);
  struct Case {
    const char *what;
    CeHttpClient *client;
    std::string url;
    FILE *file;
    const char *kind;
    int code;  // response code, or libcurl's error code
  };
  // A 404 or 500 is a complete answer and arrives as a response. libcurl's codes are 60 for an
  // unverified certificate, 23 for a failed write and 18 for a body shorter than announced.
  const std::vector<Case> cases = {
      {"404", &client, server.url("/status/404"), nullptr, "response", 404},
      {"500", &client, server.url("/status/500"), nullptr, "response", 500},
      {"self-signed", &client, secure.url("/final"), nullptr, "error", 60},
      {"self-signed, test host", &testHostClient, secure.url("/final"), nullptr, "response", 200},
      {"full stream", &client, server.url("/body/1048576"), full, "error", 23},
      {"closed mid-body", &client, server.url("/close/5000"), nullptr, "error", 18},
  };
  for (const Case &c : cases) {
    RecordingHttpListener listener;
    CeHttpQuery *q = new CeHttpQuery;
    q->url = c.url;
    q->file = c.file;
    c.client->httpQuery(q, &listener);
    ASSERT_TRUE(listener.waitForEvents(1)) << c.what;
    const auto event = listener.events()[0];
    EXPECT_EQ(c.kind, event.kind) << c.what << ": " << q->errorText;
    EXPECT_EQ(c.code, event.kind == "response" ? q->responseCode : event.code) << c.what;
    if (event.kind == "error") {
      EXPECT_TRUE(q->failed);
      EXPECT_EQ(c.code, q->errorCode);
      EXPECT_FALSE(q->errorText.empty());
    }
  }
  std::fclose(full);
}

// Needs no server: an empty URL is answered without any connection.
TEST(HttpFailureTest, EmptyUrlSucceedsAtOnceWithEmptyBody) {
  RecordingHttpListener listener;
  CeHttpClient client;
  client.httpQuery(new CeHttpQuery, &listener);
  ASSERT_TRUE(listener.waitForEvents(1));
  EXPECT_EQ("response", listener.events()[0].kind);
  EXPECT_EQ("", listener.events()[0].text);
}

TEST(HttpFailureTest, ShortFormReportsThroughPlainCallbacks) {
  LoopbackHttpServer server;
  RecordingHttpListener listener;
  CeHttpClient client;
  client.httpPost(server.url("/echo"), {"Content-Type: text/plain"}, "posted", nullptr, &listener);
  client.httpGet(closedUrl(), {}, nullptr, &listener);
  ASSERT_TRUE(listener.waitForEvents(2));
  EXPECT_EQ("plain-response", listener.events()[0].kind);
  // The listener records a plain response as URL, bar, body; the echoed body gives the method, the
  // content type and the posted text on a line each.
  EXPECT_EQ(server.url("/echo") + "|POST\ntext/plain\nposted", listener.events()[0].text);
  EXPECT_EQ("plain-error", listener.events()[1].kind);
  EXPECT_EQ(7, listener.events()[1].code);
}
