/*
 * Takes the OAuth 2 client through its steps against a loopback provider that answers with fixed
 * texts and records each request. Results come back later through a listener, so a test starts a
 * step, waits for the number of events and only then looks at state and requests. State 1 means
 * that no access token is held, and state 2 that authorized queries can be made. Several checks
 * follow the client secret, which may travel in the token request's body but must not appear in a
 * URL or in the debug log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback_http_server.h"
#include "loopback_oauth_provider.h"
#include "oauth_listener.h"
#include "scratch_folder.h"
#include "vimbal/ce_logger.h"
#include "vimbal/ce_oauth.h"
#include "vimbal/ce_oauth2.h"

namespace {

// A distinctive text, so that searching a URL or a log for it cannot hit by chance.
const char kSecret[] = "SECRET-client-7f3a";
const char kClientId[] = "client-id-1";

CeOauth2ServiceParameters providerParameters(LoopbackOauthProvider &provider) {
  // All the fields are strings, so a swapped order would still compile. The order has to follow
  // the structure's members.
  return {provider.url("/request"), provider.url("/authorize"), provider.url("/token"), "consumer-key", kSecret,
          kClientId};
}

// The destructor body deletes the client before the members are destroyed, so provider and
// listener outlive the client that uses them.
struct Flow {
  LoopbackOauthProvider provider;
  RecordingOauthListener listener;
  CeOauth2 *oauth;
  explicit Flow(const std::string &user) {
    // The token appears twice in this answer and the later one counts: the queries below carry
    // TOKEN-T2, not T1.
    provider.answer("/token", "access_token=T1&expires=5&access_token=TOKEN-T2");
    // An access token in the answer to the wrong step. It must not open access.
    provider.answer("/request", "access_token=granted-too-early");
    provider.answer("/api", "api body");
    oauth = CeOauth2::getInstance(user, "service", providerParameters(provider), false, true);
    oauth->setListener(&listener);
  }
  ~Flow() { CeOauth2::deleteInstance(oauth); }
};

std::string itemValue(const LoopbackOauthProvider::Request &request, const std::string &name) {
  for (const auto &item : request.oauthItems())
    if (item.first == name) return item.second;
  return "<none>";
}

}  // namespace

TEST(Oauth2Test, AccessTokenFlowKeepsTheSecretOutOfUrls) {
  Flow flow("flow-user");
  CeOauth2 *oauth = flow.oauth;
  EXPECT_EQ(1, oauth->getState());
  // Can live on the stack because the call is refused without a token, and the query is not sent.
  CeHttpQuery early;
  EXPECT_FALSE(oauth->oauthMakeAuthorizedQuery(&early));

  ASSERT_TRUE(oauth->oauthGetAccessToken(nullptr, {"scope=read all"}));
  ASSERT_TRUE(flow.listener.waitForEvents(1));
  EXPECT_EQ("access", flow.listener.last().kind);
  EXPECT_TRUE(flow.listener.last().ok);
  EXPECT_EQ(2, oauth->getState());
  auto requests = flow.provider.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  // Comparing the whole target also proves that the secret is not in it. The space in the scope is
  // sent as %20.
  EXPECT_EQ("/token?client_id=client-id-1&scope=read%20all", requests[0].target);
  EXPECT_EQ(std::string("client_id=client-id-1&client_secret=") + kSecret, requests[0].body);
  EXPECT_EQ(kSecret, itemValue(requests[0], "client_secret"));
  EXPECT_EQ(kClientId, itemValue(requests[0], "client_id"));
  EXPECT_EQ("read%20all", itemValue(requests[0], "scope"));

  // On the heap, because the query is still in use after the call returns. The test does not
  // delete it.
  CeHttpQuery *api = new CeHttpQuery;
  api->url = flow.provider.url("/api?q=a%20b&flag");
  ASSERT_TRUE(oauth->oauthMakeAuthorizedQuery(api));
  ASSERT_TRUE(flow.listener.waitForEvents(2));
  EXPECT_EQ("api body", flow.listener.last().text);
  requests = flow.provider.requests();
  // The token is appended to the query the address already has. The existing %20 is not encoded a
  // second time, and the valueless flag stays. This is request number 1, as the refused early
  // query never reached the provider.
  EXPECT_EQ("/api?q=a%20b&flag&access_token=TOKEN-T2", requests[1].target);
  EXPECT_EQ("TOKEN-T2", itemValue(requests[1], "access_token"));
  EXPECT_EQ(std::string::npos, requests[1].target.find(kSecret));

  CeHttpQuery filled;
  filled.url = flow.provider.url("/api");
  // Only completes the address and sends nothing, so a stack object will do. Here the plain value
  // "a b" is encoded, and the first parameter starts with a question mark.
  ASSERT_TRUE(oauth->oauthFillAuthorizedQuery(&filled, {"q=a b"}));
  EXPECT_EQ(flow.provider.url("/api?q=a%20b&access_token=TOKEN-T2"), filled.url);
  EXPECT_EQ(2u, filled.id);
}

TEST(Oauth2Test, RequestTokenStepNeverGrantsAccess) {
  Flow flow("early-user");
  ASSERT_TRUE(flow.oauth->oauthGetRequestToken(nullptr, {}));
  ASSERT_TRUE(flow.listener.waitForEvents(1));
  EXPECT_EQ("request", flow.listener.last().kind);
  EXPECT_TRUE(flow.listener.last().ok);
  // The step succeeds, yet the state stays at 1 although the answer contained an access token.
  EXPECT_EQ(1, flow.oauth->getState());
  EXPECT_EQ(std::string::npos, flow.provider.requests()[0].target.find(kSecret));
}

TEST(Oauth2Test, AnswerWithoutAccessTokenLeavesStateOne) {
  Flow flow("refused-user");
  // Replaces the answer set by Flow. The request itself goes through, but without a token in the
  // answer the step counts as not ok.
  flow.provider.answer("/token", "error=invalid_client");
  ASSERT_TRUE(flow.oauth->oauthGetAccessToken(nullptr, {}));
  ASSERT_TRUE(flow.listener.waitForEvents(1));
  EXPECT_FALSE(flow.listener.last().ok);
  EXPECT_EQ(1, flow.oauth->getState());
  // A failed attempt must not block the next one: the call is accepted again and brings its own
  // event.
  EXPECT_TRUE(flow.oauth->oauthGetAccessToken(nullptr, {}));
  ASSERT_TRUE(flow.listener.waitForEvents(2));
}

TEST(Oauth2Test, RefusedPortReportsFailureAndFreesTheQuery) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort());
  const CeOauth2ServiceParameters parameters{closed + "/r", closed + "/a", closed + "/t", "ck", kSecret, kClientId};
  {
    // Without a listener the failed or cancelled queries are freed by the
    // client (the leak checker watches).
    CeOauth2 *quiet = CeOauth2::getInstance("quiet-user", "service", parameters, false, true);
    ASSERT_TRUE(quiet->oauthGetAccessToken(nullptr, {}));
    ASSERT_TRUE(quiet->oauthGetRequestToken(nullptr, {}));
    // Deleted without waiting, so the two queries may be refused already or still be under way.
    // Both cases must end cleanly.
    CeOauth2::deleteInstance(quiet);
  }
  RecordingOauthListener listener;
  CeOauth2 *oauth = CeOauth2::getInstance("closed-user", "service", parameters, false, true);
  oauth->setListener(&listener);
  ASSERT_TRUE(oauth->oauthGetAccessToken(nullptr, {}));
  ASSERT_TRUE(listener.waitForEvents(1));
  EXPECT_EQ("access", listener.last().kind);
  EXPECT_FALSE(listener.last().ok);
  // A refused connection sets this flag as well as clearing ok.
  EXPECT_TRUE(listener.last().failed);
  EXPECT_EQ(1, oauth->getState());
  CeOauth2::deleteInstance(oauth);
}

TEST(Oauth2Test, DebugLogOfWholeFlowsHoldsNoSecret) {
  ScratchFolder scratch;
  // A folder of its own; the path is asked from the logger later, since a file opened by an
  // earlier test stays where it was.
  Logger::setDataDir(scratch.path().c_str());
  {
    Flow flow("log-user");
    ASSERT_TRUE(flow.oauth->oauthGetAccessToken(nullptr, {}));
    ASSERT_TRUE(flow.listener.waitForEvents(1));
    CeHttpQuery *api = new CeHttpQuery;
    api->url = flow.provider.url("/api");
    ASSERT_TRUE(flow.oauth->oauthMakeAuthorizedQuery(api));
    ASSERT_TRUE(flow.listener.waitForEvents(2));
  }
  {
    // The same check for the OAuth 1 client. The access step comes after the request token has
    // arrived, and the tokens and token secrets of both answers are searched for below.
    LoopbackOauthProvider provider;
    provider.answer("/request", "oauth_token=REQ-TOKEN-1&oauth_token_secret=REQ-SECRET-1");
    provider.answer("/access", "oauth_token=ACCESS-TOKEN-1&oauth_token_secret=ACCESS-SECRET-1");
    RecordingOauthListener listener;
    CeOauth *oauth = CeOauth::getInstance(
        "log-user", "service",
        {provider.url("/request"), provider.url("/authorize"), provider.url("/access"), "consumer-key", kSecret}, false,
        true);
    oauth->setListener(&listener);
    ASSERT_TRUE(oauth->oauthGetRequestToken(nullptr, {}));
    ASSERT_TRUE(listener.waitForEvents(1));
    ASSERT_TRUE(oauth->oauthGetAccessToken(nullptr, {}));
    ASSERT_TRUE(listener.waitForEvents(2));
    CeOauth::deleteInstance(oauth);
  }
  const std::string log = ScratchFolder::read(Logger::getLogFilePath());
  // Shows first that the log really holds lines of these flows. Without it, the checks for absent
  // text would also pass on an empty log.
  EXPECT_NE(std::string::npos, log.find("step 1 answered")) << log;
  for (const char *secret : {kSecret, "TOKEN-T2", "REQ-TOKEN-1", "REQ-SECRET-1", "ACCESS-TOKEN-1", "ACCESS-SECRET-1"})
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
}
