/*
 * Checks how CeHttpClient treats redirects in three ways: following them to the final body,
 * resolving them to the final address, and handing the redirect itself back as the answer. The
 * network tests go through runOne, which sends one query and reduces its single event to plain
 * values. The parsing of the Location header is tested on its own with literal header text,
 * without a server.
 */
#include <gtest/gtest.h>

#include "loopback_http_server.h"
#include "recording_http_listener.h"
#include "vimbal/ce_http_client.h"

namespace {
struct Outcome {
  std::string kind, text;
  int code;
  CeHttpQuery *query;
};

Outcome runOne(CeHttpClient &client, CeHttpQuery *q, bool resolve) {
  RecordingHttpListener listener;
  if (resolve) {
    client.resolveUrl(q, &listener);
  } else {
    client.httpQuery(q, &listener);
  }
  if (!listener.waitForEvents(1)) return {"none", "", 0, nullptr};
  auto event = listener.events()[0];
  // Copied by value because the listener and the query it holds are gone once this function
  // returns. The response code is read from the query, an error code from the event.
  Outcome outcome{event.kind, event.text, event.kind == "response" ? event.query->responseCode : event.code, nullptr};
  // Resolving must leave the record as an ordinary GET that is not marked done, with the resolve
  // flag cleared.
  if (event.kind == "resolve") {
    EXPECT_EQ(CeHttpQuery::GET, q->method);
    EXPECT_FALSE(q->resolve);
    EXPECT_FALSE(q->done);
  }
  return outcome;
}
}  // namespace

TEST(HttpRedirectTest, FollowsAndResolvesRedirectionsUpToTwenty) {
  LoopbackHttpServer server;
  CeHttpClient client;
  const std::string final = server.url("/final");
  struct Case {
    const char *path;
    bool resolve;
    const char *kind;
    std::string text;
    int code;
  };
  // Following allows twenty redirects: /redirect/20 still arrives and /redirect/21 fails with
  // libcurl's 47, too many redirects. Resolving gives up one sooner, after 19. Redirects to a file
  // address fail with 1, unsupported protocol, either way.
  const std::vector<Case> cases = {
      {"/redirect/1", false, "response", "final", 200},
      {"/redirect/1", true, "resolve", final, 0},
      {"/final", true, "resolve", final, 0},
      {"/redirect/3?relative", true, "resolve", final, 0},
      {"/redirect/2?lower", true, "resolve", final, 0},
      {"/redirect/2?lower", false, "response", "final", 200},
      {"/redirect/19", true, "resolve", final, 0},
      {"/redirect/20", true, "error", " ", 47},
      {"/redirect/20", false, "response", "final", 200},
      {"/redirect/21", false, "error", " ", 47},
      {"/loop", false, "error", " ", 47},
      {"/loop", true, "error", " ", 47},
      {"/to-file", false, "error", " ", 1},
      {"/to-file", true, "error", " ", 1},
  };
  for (const Case &c : cases) {
    CeHttpQuery *q = new CeHttpQuery;
    q->url = server.url(c.path);
    q->followRedirects = true;
    const Outcome outcome = runOne(client, q, c.resolve);
    EXPECT_EQ(c.kind, outcome.kind) << c.path << (c.resolve ? " resolved" : " followed");
    EXPECT_EQ(c.text, outcome.text) << c.path;
    EXPECT_EQ(c.code, outcome.code) << c.path;
  }
}

TEST(HttpRedirectTest, WithoutFollowingTheRedirectIsTheAnswer) {
  LoopbackHttpServer server;
  CeHttpClient client;
  CeHttpQuery *q = new CeHttpQuery;
  q->url = server.url("/redirect/1");
  // followRedirects keeps its default here, so the 302 and its own short body come back as a
  // normal response.
  const Outcome outcome = runOne(client, q, false);
  EXPECT_EQ("response", outcome.kind);
  EXPECT_EQ(302, outcome.code);
  EXPECT_EQ("moved", outcome.text);
}

TEST(HttpRedirectTest, ReadsTheLocationHeader) {
  // Has a port, a folder and a query string so that each kind of relative target shows what it
  // keeps: "next" replaces "page?x=1", "/top?q=2" keeps host and port, and "//cdn.example/a" keeps
  // just the scheme.
  const std::string base = "http://host:81/dir/page?x=1";
  struct Case {
    const char *headers;
    bool found;
    const char *target;
  };
  // The header name matches in any case but only as a whole, so X-Location is passed over. The
  // first Location wins over a second, and a blank value counts as none. Targets that are not http
  // or https, or have a space in the host, are refused.
  const std::vector<Case> cases = {
      {"HTTP/1.1 302 Found\r\nLocation: http://other/x\r\n\r\n", true, "http://other/x"},
      {"HTTP/1.1 302 Found\r\nlocation:\t https://other/y \r\n", true, "https://other/y"},
      {"HTTP/1.1 302 Found\r\nLOCATION: next\r\n", true, "http://host:81/dir/next"},
      {"HTTP/1.1 302 Found\r\nLocation: /top?q=2\r\n", true, "http://host:81/top?q=2"},
      {"HTTP/1.1 302 Found\r\nLocation: //cdn.example/a\r\n", true, "http://cdn.example/a"},
      {"HTTP/1.1 302 Found\r\nX-Location: http://no/\r\nLocation: http://yes/\r\n", true, "http://yes/"},
      {"HTTP/1.1 302 Found\r\nLocation: first\r\nLocation: second\r\n", true, "http://host:81/dir/first"},
      {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n", false, ""},
      {"HTTP/1.1 302 Found\r\nLocation:    \r\n", false, ""},
      {"HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n", false, ""},
      {"HTTP/1.1 302 Found\r\nLocation: ftp://host/x\r\n", false, ""},
      {"HTTP/1.1 302 Found\r\nLocation: http://bad host/\r\n", false, ""},
      {"", false, ""},
  };
  for (const Case &c : cases) {
    std::string target = "untouched";
    EXPECT_EQ(c.found, CeHttpClient::readRedirectLocation(c.headers, base, &target)) << c.headers;
    if (c.found) {
      EXPECT_EQ(c.target, target) << c.headers;
    }
  }
}
