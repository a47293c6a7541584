/*
 * Drives the OAuth 1 client against a provider on the loopback interface and checks both sides of
 * an exchange: the callbacks the listener records and the signed requests the provider received. A
 * client goes from state 0 to 1 with a request token and to 2 with an access token; a token step
 * that fails leaves the state where it was. Answers arrive through callbacks, so the tests wait on
 * the listener or a future before they look at results. Other tests cover the text helpers, the
 * instance registry and deletion from inside a callback.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>
#include <vector>

#include "loopback_http_server.h"
#include "loopback_oauth_provider.h"
#include "oauth_listener.h"
#include "oauth_text.h"
#include "recording_http_listener.h"
#include "vimbal/ce_oauth.h"

using namespace vimbal_internal;

namespace {

CeOauthServiceParameters providerParameters(LoopbackOauthProvider &provider) {
  return {provider.url("/request"), provider.url("/authorize"), provider.url("/access"), "ck", "cs"};
}

std::string closedUrl(const std::string &path) {
  return "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + path;
}

std::vector<std::string> itemNames(const LoopbackOauthProvider::Request &request) {
  std::vector<std::string> names;
  for (const auto &item : request.oauthItems()) names.push_back(item.first);
  return names;
}

std::string itemValue(const LoopbackOauthProvider::Request &request, const std::string &name) {
  for (const auto &item : request.oauthItems())
    if (item.first == name) return item.second;
  return "<none>";
}

struct Flow {
  LoopbackOauthProvider provider;
  RecordingOauthListener listener;
  CeOauth *oauth;
  explicit Flow(const std::string &user) {
    // An unrelated item comes first here, and the access answer below has the secret before the
    // token, so the client must find both by name and not by position.
    provider.answer("/request", "x=1&oauth_token=rt&oauth_token_secret=rs");
    provider.answer("/access", "oauth_token_secret=ts&oauth_token=at");
    provider.answer("/api", "api body");
    oauth = CeOauth::getInstance(user, "service", providerParameters(provider), false, true);
    oauth->setListener(&listener);
  }
  // The destructor body runs before the members are destroyed, so the client goes while its
  // listener and provider still exist.
  ~Flow() { CeOauth::deleteInstance(oauth); }
  void toAccessState() {
    ASSERT_TRUE(oauth->oauthGetRequestToken(nullptr, {}));
    ASSERT_TRUE(listener.waitForEvents(1));
    ASSERT_TRUE(oauth->oauthGetAccessToken(nullptr, {}));
    ASSERT_TRUE(listener.waitForEvents(2));
    ASSERT_EQ(2, oauth->getState());
  }
};

}  // namespace

TEST(OauthTest, TextHelpers) {
  // Escaping works on bytes: the two UTF-8 bytes C3 A9 become two escapes. A space becomes %20,
  // not a plus sign, and a real plus becomes %2B.
  const std::pair<std::string, std::string> escapes[] = {
      {" ", "%20"}, {"\xC3\xA9", "%C3%A9"}, {"", ""}, {"a~b-c.d_e", "a~b-c.d_e"}, {"a&b=c/d", "a%26b%3Dc%2Fd"}, {"+x", "%2Bx"}};
  for (const auto &e : escapes) EXPECT_EQ(e.second, CeOauth::urlEscape(e.first)) << e.first;
  // The last pair needs bytes compared as unsigned: with a signed char, 0x80 would be -128 and
  // sort before 0x7f. "Z" (0x5A) comes before "a" (0x61), so case is not folded.
  const std::pair<std::string, std::string> ordered[] = {{"a=2", "b=1"}, {"a=1", "a=2"}, {"a=9", "ab=1"}, {"Z=1", "a=1"},
                                                         {"a=\x7f", "a=\x80"}};
  for (const auto &o : ordered) {
    EXPECT_TRUE(oauthParameterLess(o.first, o.second)) << o.first << " < " << o.second;
    EXPECT_FALSE(oauthParameterLess(o.second, o.first)) << o.second << " < " << o.first;
  }
  // An empty piece at either end is kept, yet empty text gives no pieces at all, not one empty
  // piece.
  EXPECT_EQ((std::vector<std::string>{"a", ""}), oauthSplit("a&", "&"));
  EXPECT_EQ((std::vector<std::string>{"", "b"}), oauthSplit("&b", "&"));
  EXPECT_TRUE(oauthSplit("", "&").empty());
  // Only the first equals sign parts name from value, so "b=x=y" is b with the value x=y.
  EXPECT_EQ("Authorization: OAuth a=\"1\", b=\"x=y\"", oauthAuthorizationHeader({"a=1", "b=x=y"}));
}

TEST(OauthTest, WholeFlowIsSignedAsTheProviderChecksIt) {
  Flow flow("flow-user");
  CeOauth *oauth = flow.oauth;
  EXPECT_EQ(0, oauth->getState());
  EXPECT_FALSE(oauth->oauthGetAccessToken(nullptr, {}));
  EXPECT_FALSE(oauth->oauthMakeAuthorizedQuery(nullptr));

  ASSERT_TRUE(oauth->oauthGetRequestToken(nullptr, {"scope=a b"}));
  ASSERT_TRUE(flow.listener.waitForEvents(1));
  RecordingOauthListener::Event event = flow.listener.last();
  EXPECT_EQ("request", event.kind);
  EXPECT_TRUE(event.ok);
  EXPECT_EQ(flow.provider.url("/authorize") + "?oauth_token=rt", event.text);
  EXPECT_EQ(1, oauth->getState());
  auto requests = flow.provider.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  // The caller's own parameter leads and the signature closes the list, since it is computed over
  // the others.
  EXPECT_EQ((std::vector<std::string>{"scope", "oauth_consumer_key", "oauth_timestamp", "oauth_nonce",
                                      "oauth_signature_method", "oauth_version", "oauth_signature"}),
            itemNames(requests[0]));
  EXPECT_EQ("a%20b", itemValue(requests[0], "scope"));
  EXPECT_TRUE(std::regex_match(itemValue(requests[0], "oauth_nonce"), std::regex("[0-9a-f]{8}")));
  EXPECT_TRUE(flow.provider.verifyOauth1(requests[0], "cs", ""));
  EXPECT_FALSE(flow.provider.verifyOauth1(requests[0], "wrong", ""));

  ASSERT_TRUE(oauth->oauthGetAccessToken(nullptr, {}));
  ASSERT_TRUE(flow.listener.waitForEvents(2));
  EXPECT_EQ("access", flow.listener.last().kind);
  EXPECT_TRUE(flow.listener.last().ok);
  EXPECT_EQ(2, oauth->getState());
  requests = flow.provider.requests();
  EXPECT_EQ("rt", itemValue(requests[1], "oauth_token"));
  EXPECT_EQ("oauth_signature", itemNames(requests[1]).back());
  // The signing secrets change with each step: "cs" alone for the request token, "cs" with "rs"
  // here, and "cs" with "ts" once the access token is held.
  EXPECT_TRUE(flow.provider.verifyOauth1(requests[1], "cs", "rs"));
  EXPECT_FALSE(oauth->oauthGetAccessToken(nullptr, {}));

  CeHttpQuery *api = new CeHttpQuery;
  api->url = flow.provider.url("/api?x=1");
  ASSERT_TRUE(oauth->oauthMakeAuthorizedQuery(api));
  ASSERT_TRUE(flow.listener.waitForEvents(3));
  EXPECT_EQ("query", flow.listener.last().kind);
  EXPECT_EQ("api body", flow.listener.last().text);
  requests = flow.provider.requests();
  EXPECT_EQ("/api?x=1", requests[2].target);
  EXPECT_EQ("GET", requests[2].method);
  EXPECT_EQ("at", itemValue(requests[2], "oauth_token"));
  EXPECT_TRUE(flow.provider.verifyOauth1(requests[2], "cs", "ts"));
  EXPECT_FALSE(oauth->oauthMakeAuthorizedQuery(nullptr));
}

TEST(OauthTest, FilledQueriesCarryTheirParametersInTheUrl) {
  Flow flow("fill-user");
  flow.toAccessState();
  RecordingHttpListener http;
  CeHttpClient client;
  const std::pair<std::string, std::string> cases[] = {{"/api", "/api?q=a%20b"}, {"/api?x=1", "/api?x=1&q=a%20b"}};
  size_t sent = flow.provider.requests().size();
  for (const auto &c : cases) {
    CeHttpQuery *q = new CeHttpQuery;
    q->url = flow.provider.url(c.first);
    // Filling only rewrites and signs the query; the test sends it with its own client. The
    // parameter joins with "?" on a bare URL and with "&" when a query string is already there.
    ASSERT_TRUE(flow.oauth->oauthFillAuthorizedQuery(q, {"q=a b"}));
    EXPECT_EQ(flow.provider.url(c.second), q->url);
    EXPECT_EQ(2u, q->id);
    client.httpQuery(q, &http);
    ASSERT_TRUE(flow.provider.waitForRequests(++sent));
    const auto request = flow.provider.requests().back();
    EXPECT_EQ(c.second, request.target);
    EXPECT_TRUE(flow.provider.verifyOauth1(request, "cs", "ts")) << c.first;
  }
  EXPECT_FALSE(flow.oauth->oauthFillAuthorizedQuery(nullptr, {}));
}

TEST(OauthTest, AnswerWithoutTheSecretIsNotGood) {
  Flow flow("partial-user");
  // Replaces the answer Flow set up: with a token but no secret the client reports not ok, passes
  // an empty URL and stays in state 0.
  flow.provider.answer("/request", "oauth_token=only");
  ASSERT_TRUE(flow.oauth->oauthGetRequestToken(nullptr, {}));
  ASSERT_TRUE(flow.listener.waitForEvents(1));
  EXPECT_FALSE(flow.listener.last().ok);
  EXPECT_EQ("", flow.listener.last().text);
  EXPECT_EQ(0, flow.oauth->getState());
}

// Breaks a different step for each of three clients: request token, access token, then the API
// query. They share one listener, so the awaited totals run from 1 to 6 across all of them.
TEST(OauthTest, RefusedConnectionsReachTheListenerAsFailures) {
  LoopbackOauthProvider provider;
  provider.answer("/request", "oauth_token=rt&oauth_token_secret=rs");
  provider.answer("/access", "oauth_token=at&oauth_token_secret=ts");
  RecordingOauthListener listener;

  CeOauth *refused = CeOauth::getInstance("refused-user", "service",
                                          {closedUrl("/request"), "", closedUrl("/access"), "ck", "cs"}, false, true);
  refused->setListener(&listener);
  ASSERT_TRUE(refused->oauthGetRequestToken(nullptr, {}));
  ASSERT_TRUE(listener.waitForEvents(1));
  EXPECT_EQ("request", listener.last().kind);
  EXPECT_FALSE(listener.last().ok);
  EXPECT_TRUE(listener.last().failed);
  EXPECT_EQ(0, refused->getState());
  CeOauth::deleteInstance(refused);

  CeOauth *halfway = CeOauth::getInstance("halfway-user", "service",
                                          {provider.url("/request"), "", closedUrl("/access"), "ck", "cs"}, false, true);
  halfway->setListener(&listener);
  ASSERT_TRUE(halfway->oauthGetRequestToken(nullptr, {}));
  ASSERT_TRUE(listener.waitForEvents(2));
  ASSERT_TRUE(halfway->oauthGetAccessToken(nullptr, {}));
  ASSERT_TRUE(listener.waitForEvents(3));
  EXPECT_EQ("access", listener.last().kind);
  EXPECT_FALSE(listener.last().ok);
  EXPECT_TRUE(listener.last().failed);
  EXPECT_EQ(1, halfway->getState());
  CeOauth::deleteInstance(halfway);

  CeOauth *authorised = CeOauth::getInstance("api-user", "service", providerParameters(provider), false, true);
  authorised->setListener(&listener);
  ASSERT_TRUE(authorised->oauthGetRequestToken(nullptr, {}));
  ASSERT_TRUE(listener.waitForEvents(4));
  ASSERT_TRUE(authorised->oauthGetAccessToken(nullptr, {}));
  ASSERT_TRUE(listener.waitForEvents(5));
  CeHttpQuery *q = new CeHttpQuery;
  q->url = closedUrl("/api");
  ASSERT_TRUE(authorised->oauthMakeAuthorizedQuery(q));
  ASSERT_TRUE(listener.waitForEvents(6));
  EXPECT_EQ("query", listener.last().kind);
  // The query callback carries no success flag, and the listener records ok as true for it; an
  // empty body and the query's failed field are what show the failure.
  EXPECT_EQ("", listener.last().text);
  EXPECT_TRUE(listener.last().failed);
  EXPECT_EQ(2, authorised->getState());
  CeOauth::deleteInstance(authorised);
}

TEST(OauthTest, RegistryGivesOneInstancePerPair) {
  LoopbackOauthProvider provider;
  CeOauth *a = CeOauth::getInstance("reg-user", "one", providerParameters(provider), false, true);
  CeOauth *b = CeOauth::getInstance("reg-user", "one", providerParameters(provider), false, true);
  CeOauth *c = CeOauth::getInstance("reg-user", "two", providerParameters(provider), false, true);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  CeOauth::deleteInstance(a);
  // Deleting a frees the pair for a fresh client. d is not compared with a, as new memory may get
  // the old address; c must have survived.
  CeOauth *d = CeOauth::getInstance("reg-user", "one", providerParameters(provider), false, true);
  EXPECT_EQ(c, CeOauth::getInstance("reg-user", "two", providerParameters(provider), false, true));
  CeOauth::deleteInstance(d);
  CeOauth::deleteInstance(c);
  CeOauth::deleteInstance(nullptr);
}

namespace {

// Done with the client once its request token has come, answered or not.
class DeletingOauthListener : public CeOauthListener {
 public:
  CeOauth *client = nullptr;
  std::promise<bool> answered;
  void oauthRequestTokenResponse(CeHttpQuery *q, bool ok, std::string) override {
    delete q;
    // Deletes the client while its own callback is running, so the calling code may not touch the
    // client's members after this returns. The promise comes last, since the test may drop the
    // listener once it is set.
    CeOauth::deleteInstance(client);
    answered.set_value(ok);
  }
  void oauthAccessTokenResponse(CeHttpQuery *q, bool) override { delete q; }
  void oauthQueryResponse(CeHttpQuery *q, std::string) override { delete q; }
};

}  // namespace

TEST(OauthTest, AClientDeletedFromItsOwnAnswerIsLeftAlone) {
  LoopbackOauthProvider provider;
  provider.answer("/request", "oauth_token=rt&oauth_token_secret=rs");
  // The first round gets a real answer and the second a refused connection, so deletion is tried
  // on both the success and the failure path.
  for (bool reachable : {true, false}) {
    DeletingOauthListener listener;
    const CeOauthServiceParameters parameters =
        reachable ? providerParameters(provider)
                  : CeOauthServiceParameters{closedUrl("/request"), "", closedUrl("/access"), "ck", "cs"};
    listener.client = CeOauth::getInstance("leaving-user", "service", parameters, false, true);
    listener.client->setListener(&listener);
    std::future<bool> answer = listener.answered.get_future();
    ASSERT_TRUE(listener.client->oauthGetRequestToken(nullptr, {}));
    // The timed wait turns a lost callback into a test failure, where get alone would block for
    // good.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << reachable;
    EXPECT_EQ(answer.get(), reachable);
  }
  // The registry let go of the deleted client: the same pair makes a new one.
  CeOauth *again = CeOauth::getInstance("leaving-user", "service", providerParameters(provider), false, true);
  ASSERT_NE(again, nullptr);
  CeOauth::deleteInstance(again);
}
