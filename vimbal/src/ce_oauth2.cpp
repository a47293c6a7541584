/*
 * Obtains an OAuth 2 access token and attaches it to later queries. No signature is computed: the
 * token steps carry the client id and secret, and authorized queries carry the token itself. An
 * access token can be requested straight away from STATE_READY, and only authorized queries need
 * STATE_ACCESS_TOKEN. Like its OAuth 1.0 counterpart, sendQuery marks each query's id with its
 * step, and the HTTP callbacks use that id to update the state and pick the listener method. It
 * keeps a token store and a registry of its own.
 */
#include "vimbal/ce_oauth2.h"

#include <algorithm>
#include <ctime>

#include "oauth_clients.h"
#include "oauth_text.h"
#include "oauth_token_store.h"
#include "vimbal/ce_logger.h"
#include "vimbal/string_utils.h"

using namespace vimbal_internal;

namespace {

// Token answers are a few short fields.
constexpr int64_t kTokenAnswerBytes = 64 << 10;

// Stored in CeHttpQuery::id when a query is prepared and compared again when its answer or error
// comes back.
enum Step { kRequestToken = 0, kAccessToken = 1, kAuthorized = 2 };

// Kept for the life of the process: the store stays open once opened.
OauthTokenStore &tokenStore() {
  static OauthTokenStore *store = new OauthTokenStore("ce_oauth2db.dat");
  return *store;
}

// Deliberately has no destructor call at exit, so the destructor of a late instance can still use
// the list.
std::vector<CeOauth2 *> &registry() {
  static std::vector<CeOauth2 *> *instances = new std::vector<CeOauth2 *>;
  return *instances;
}

Logger *logger() { return Logger::loggerFactory("CeOauth2"); }

}  // namespace

CeOauth2::CeOauth2() {
  _httpClient.setName("CeOauth2::_httpClient obj");
  _httpClient.setListener(this);
}

// The worker must have ended before _httpClient and the token fields go away, since its callbacks
// use them; hence cancel, stop and then join.
CeOauth2::~CeOauth2() {
  OauthClients::forget(tokenStore(), registry(), this);
  _httpClient.cancelAll();
  _httpClient.workerStop(true);
  _httpClient.join();
}

void CeOauth2::setDataDir(std::string directory) { tokenStore().setDataDir(directory); }

// STATE_READY as the starting state lets oauthGetAccessToken run without a request token. The
// lambda holds parameters by reference, so it may only be called before getInstance returns.
CeOauth2 *CeOauth2::getInstance(std::string userId, std::string serviceId, CeOauth2ServiceParameters parameters,
                              bool storeTokens, bool escapeToken) {
  return OauthClients::instance<CeOauth2>(tokenStore(), registry(), logger(), userId, serviceId, parameters,
                                          storeTokens, escapeToken, STATE_READY,
                                          [&parameters](CeOauth2 &client) { client._clientId = parameters.clientId; });
}

void CeOauth2::deleteInstance(CeOauth2 *instance) { delete instance; }

void CeOauth2::clearAllUserData() { tokenStore().clearAllUsers(); }
void CeOauth2::clearAllServiceData() { tokenStore().clearAllServices(); }
void CeOauth2::clearAllStoredData() { tokenStore().clearAll(); }
void CeOauth2::clearUserData() { tokenStore().clearUser(_userId); }
void CeOauth2::clearServiceData() { tokenStore().clearService(_serviceId); }
void CeOauth2::clearUserServiceData() { tokenStore().clearUserService(_userId, _serviceId); }

OauthRecord CeOauth2::record() const { return OauthClients::record(*this); }

void CeOauth2::adopt(const OauthRecord &r) { OauthClients::adopt(*this, r); }

// Loads into a copy and adopts it only on success, so the tokens and state in memory survive a
// failed load.
bool CeOauth2::loadFromDB() {
  OauthRecord r = record();
  if (!tokenStore().load(&r)) return false;
  adopt(r);
  return true;
}

bool CeOauth2::storeToDB() { return tokenStore().store(record()); }

void CeOauth2::writeTokens() { tokenStore().writeTokens(record()); }

void CeOauth2::setListener(CeOauthListener *listener) { _listener = listener; }

int CeOauth2::getState() { return _state; }

std::string CeOauth2::urlEscape(std::string text) { return oauthUrlEscape(text); }

// Does not wait for the worker to end; the next sendQuery calls workerStart again.
void CeOauth2::releaseResources() { _httpClient.workerStop(false); }

// Needs no particular state and creates the query if none is given. The url, method and body limit
// of a given query are replaced.
bool CeOauth2::oauthGetRequestToken(CeHttpQuery *query, std::vector<std::string> parameters) {
  if (query == nullptr) query = new CeHttpQuery;
  query->url = requestTokenUri_;
  query->method = CeHttpQuery::POST;
  query->maxBodyBytes = kTokenAnswerBytes;
  _tokenKey.clear();
  _tokenSecret.clear();
  return sendQuery(query, kRequestToken, parameters);
}

// Needs STATE_READY, so it is refused once an access token is held. The check precedes the
// allocation, so a refusal creates nothing and leaves a given query unchanged.
bool CeOauth2::oauthGetAccessToken(CeHttpQuery *query, std::vector<std::string> parameters) {
  if (_state != STATE_READY) return false;
  if (query == nullptr) query = new CeHttpQuery;
  query->url = accessTokenUri_;
  query->method = CeHttpQuery::POST;
  query->maxBodyBytes = kTokenAnswerBytes;
  return sendQuery(query, kAccessToken, parameters);
}

bool CeOauth2::oauthMakeAuthorizedQuery(CeHttpQuery *query) {
  if (_state != STATE_ACCESS_TOKEN || query == nullptr) return false;
  return sendQuery(query, kAuthorized, {});
}

// Prepares a query for the caller to send itself: the token goes into both the URL and the header,
// and the extra parameters into the URL only.
bool CeOauth2::oauthFillAuthorizedQuery(CeHttpQuery *query, std::vector<std::string> parameters) {
  if (_state != STATE_ACCESS_TOKEN || query == nullptr) return false;
  const std::vector<std::string> header = buildOauth2Parameters(query, kAuthorized, {}, parameters);
  query->headers.push_back(oauthAuthorizationHeader(header));
  query->id = kAuthorized;
  return true;
}

// Building the parameters also rewrites query->url, so it has to happen before the query is handed
// to the client. The id is set first as well, because the callbacks depend on it.
bool CeOauth2::sendQuery(CeHttpQuery *query, int step, const std::vector<std::string> &parameters) {
  const std::vector<std::string> header = buildOauth2Parameters(query, step, parameters, {});
  query->headers.push_back(oauthAuthorizationHeader(header));
  query->id = static_cast<unsigned int>(step);
  CE_LOG(logger(), "service %s: step %d sent", _serviceId.c_str(), step);
  _httpClient.workerStart();
  return _httpClient.httpQuery(query, this);
}

// Returns the header parameters and rebuilds query->url. The URL receives its own old pieces, then
// urlParameters, then the token or client id, then headerParameters. Since the result is written
// back, a second call on the same query would add the parameters again.
std::vector<std::string> CeOauth2::buildOauth2Parameters(CeHttpQuery *query, int step,
                                                         const std::vector<std::string> &headerParameters,
                                                         const std::vector<std::string> &urlParameters) {
  const size_t question = query->url.find('?');
  const std::string baseUrl = question == std::string::npos ? query->url : query->url.substr(0, question);
  // The URL's own pieces are the caller's and already in URL form.
  std::vector<std::string> inUrl = oauthSplit(question == std::string::npos ? "" : query->url.substr(question + 1), "&");
  std::vector<std::string> header;
  for (const std::string &parameter : urlParameters) inUrl.push_back(oauthEncodeParameter(parameter));
  // Authorized queries identify themselves by token. The token steps use the client id and secret
  // instead, because no access token can be assumed yet.
  if (step == kAuthorized) {
    const std::string token = "access_token=" + (_escapeToken ? oauthUrlEscape(_tokenKey) : _tokenKey);
    header.push_back(token);
    inUrl.push_back(token);
  } else {
    const std::string id = "client_id=" + _clientId;
    header.push_back(id);
    inUrl.push_back(id);
    // The secret goes into the header and the body but is left out of inUrl, so it does not appear
    // in the URL.
    header.push_back("client_secret=" + consumerSecret_);
    // Replaces a body that the caller may have set on the query.
    query->postData = "client_id=" + oauthUrlEscape(_clientId) + "&client_secret=" + oauthUrlEscape(consumerSecret_);
  }
  for (const std::string &parameter : headerParameters) {
    const std::string encoded = oauthEncodeParameter(parameter);
    header.push_back(encoded);
    inUrl.push_back(encoded);
  }
  // The question mark can be added without a test because inUrl holds at least the token or the
  // client id. With token t, "path?a=1" becomes "path?a=1&access_token=t".
  std::string url = baseUrl + "?";
  for (size_t i = 0; i < inUrl.size(); ++i) url += (i > 0 ? "&" : "") + inUrl[i];
  query->url = url;
  return header;
}

// Whoever receives the query through a listener method must free it; with no listener or an
// unknown id it is deleted here.
void CeOauth2::httpQueryResponse(CeHttpQuery *query, std::string body) {
  const int step = static_cast<int>(query->id);
  // One copy serves both the test and the call, so a setListener in between cannot turn the
  // pointer null halfway.
  CeOauthListener *listener = _listener;
  if (step == kRequestToken || step == kAccessToken) {
    // A request-token answer never grants access, whatever it carries.
    const bool good = oauth2ReadTokenAnswer(body, &_tokenKey);
    // Anything but a good access-token answer ends in STATE_READY, so oauthGetAccessToken can be
    // tried again directly.
    _state = good && step == kAccessToken ? STATE_ACCESS_TOKEN : STATE_READY;
    CE_LOG(logger(), "service %s: step %d answered, %s, state %d", _serviceId.c_str(), step,
           good ? "good" : "not good", _state.load());
    // The store is updated before the listener hears of the answer, whether it was good or not.
    if (_storeTokens) writeTokens();
    if (listener == nullptr) {
      delete query;
    } else if (step == kRequestToken) {
      listener->oauthRequestTokenResponse(query, good, good ? authorizeTokenUri_ + "?oauth_token=" + _tokenKey : "");
    } else {
      listener->oauthAccessTokenResponse(query, good);
    }
  } else if (step == kAuthorized && listener != nullptr) {
    listener->oauthQueryResponse(query, body);
  } else {
    delete query;
  }
}

// The state and token stay as they were, so after a failed authorized query the next one can still
// be sent.
void CeOauth2::httpQueryError(CeHttpQuery *query, std::string, int errorCode) {
  CE_LOG(logger(), "service %s: step %u failed (%d)", _serviceId.c_str(), query->id, errorCode);
  deliverFailure(query);
}

// Reports through the same listener method as a successful answer would, with false or an empty
// body, and passes the query on in the same way.
void CeOauth2::deliverFailure(CeHttpQuery *query) {
  // For an authorized query this flag is the only sign that the empty body means a failure.
  query->failed = true;
  CeOauthListener *listener = _listener;
  if (listener == nullptr)
    delete query;
  else if (query->id == kRequestToken)
    listener->oauthRequestTokenResponse(query, false, "");
  else if (query->id == kAccessToken)
    listener->oauthAccessTokenResponse(query, false);
  else if (query->id == kAuthorized)
    listener->oauthQueryResponse(query, "");
  else
    delete query;
}

// A cancelled query ends here; the CeOauthListener gets no call for it.
void CeOauth2::httpQueryCancel(CeHttpQuery *query) { delete query; }
