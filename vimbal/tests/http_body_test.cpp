/*
 * Sends queries through the HTTP client to a loopback server and checks that bodies, lengths,
 * headers and forms survive the trip in both directions. Each test hands a query and a listener to
 * the client, waits until the expected number of events has come, and only then looks at the
 * results. Those are spread over the listener's events, the query itself and the requests the
 * server recorded, so a query has to stay alive after its event.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "loopback_http_server.h"
#include "recording_http_listener.h"
#include "scratch_folder.h"
#include "vimbal/ce_http_client.h"

TEST(HttpBodyTest, LargeBodyIntoAFileIsByteIdenticalWithMonotoneProgress) {
  LoopbackHttpServer server;
  ScratchFolder folder;
  RecordingHttpListener listener;
  CeHttpClient client;
  const size_t size = 1 << 20;
  FILE *file = std::fopen(folder.path("body.bin").c_str(), "wb");
  ASSERT_NE(nullptr, file);
  CeHttpQuery *q = new CeHttpQuery;
  q->url = server.url("/body/" + std::to_string(size));
  q->file = file;
  q->reportProgress = true;
  client.httpQuery(q, &listener);
  ASSERT_TRUE(listener.waitForEvents(1));
  // Closing flushes the last buffered bytes, without which the comparison below could miss the
  // end. It has to wait for the event, as the client writes to the file until then.
  std::fclose(file);
  EXPECT_EQ("response", listener.events()[0].kind);
  EXPECT_EQ("", listener.events()[0].text);
  EXPECT_EQ(static_cast<double>(size), q->contentLength);
  // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of body.
  EXPECT_TRUE(ScratchFolder::read(folder.path("body.bin")) == LoopbackHttpServer::patternBody(size));
  const auto progress = listener.progress();
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1].received, progress[i].received);
  // The last report may fall short of the full size but must not exceed it.
  EXPECT_LE(progress.back().received, static_cast<double>(size));
}

TEST(HttpBodyTest, BodiesArriveAsServed) {
  LoopbackHttpServer server;
  CeHttpClient client;
  struct Case {
    std::string path;
    std::string body;
    double length;
  };
  // A chunked answer announces no length, which the query shows as -1, distinct from the 0 of an
  // empty body. The gzip body is expected still compressed, with its compressed size.
  const std::vector<Case> cases = {
      {"/chunked/100000", LoopbackHttpServer::patternBody(100000), -1},
      {"/gzip", LoopbackHttpServer::gzipBody(), static_cast<double>(LoopbackHttpServer::gzipBody().size())},
      {"/body/0", "", 0},
  };
  for (const Case &c : cases) {
    RecordingHttpListener listener;
    CeHttpQuery *q = new CeHttpQuery;
    q->url = server.url(c.path);
    client.httpQuery(q, &listener);
    ASSERT_TRUE(listener.waitForEvents(1)) << c.path;
    EXPECT_TRUE(c.body == listener.events()[0].text) << c.path;
    EXPECT_EQ(c.length, q->contentLength) << c.path;
  }
  EXPECT_EQ("", server.requests()[1].header("Accept-Encoding"));  // no encoding asked for
}

TEST(HttpBodyTest, SendsHeadersFormsAndPostBodiesAndCollectsAnswerHeaders) {
  LoopbackHttpServer server;
  RecordingHttpListener listener;
  CeHttpClient client;

  CeHttpQuery *headers = new CeHttpQuery;
  headers->url = server.url("/headers");
  headers->headers = {"X-Custom: value one", "Accept: text/x-test"};
  headers->collectHeaders = true;
  client.httpQuery(headers, &listener);

  CeHttpQuery *form = new CeHttpQuery;
  form->url = server.url("/echo");
  form->method = CeHttpQuery::POST;
  // Names and values alternate in one flat list, so these four texts make two form parts.
  form->formFields = {"first", "one & two", "second", "2"};
  client.httpQuery(form, &listener);

  CeHttpQuery *post = new CeHttpQuery;
  post->url = server.url("/echo");
  post->method = CeHttpQuery::POST;
  // The explicit length covers 3 + 1 + 5 bytes; without it the text would end at the zero byte
  // after "raw".
  post->postData = std::string("raw\0bytes", 9);
  client.httpQuery(post, &listener);
  ASSERT_TRUE(listener.waitForEvents(3));

  // Indexing the events by query relies on the answers arriving in the order the queries were
  // handed over.
  const auto events = listener.events();
  EXPECT_NE(std::string::npos, events[0].text.find("X-Custom: value one\n"));
  EXPECT_NE(std::string::npos, events[0].text.find("Accept: text/x-test\n"));
  bool sawOne = false;
  for (const std::string &line : headers->responseHeaders) sawOne |= line == "X-One: 1\r\n";
  EXPECT_TRUE(sawOne);
  EXPECT_EQ("HTTP/1.1 200 OK\r\n", headers->responseHeaders.front());

  const std::string &multipart = events[1].text;
  EXPECT_EQ(0u, multipart.find("POST\nmultipart/form-data; boundary="));
  EXPECT_NE(std::string::npos, multipart.find("name=\"first\"\r\n\r\none & two\r\n"));
  EXPECT_NE(std::string::npos, multipart.find("name=\"second\"\r\n\r\n2\r\n"));
  size_t parts = 0;
  for (size_t at = multipart.find("Content-Disposition"); at != std::string::npos;
       at = multipart.find("Content-Disposition", at + 1))
    ++parts;
  EXPECT_EQ(2u, parts);

  const char expected[] = "POST\napplication/x-www-form-urlencoded\nraw\0bytes";
  // sizeof counts the closing zero byte, hence the minus one, while the zero inside the body is
  // kept.
  EXPECT_EQ(std::string(expected, sizeof expected - 1), events[2].text);
}
