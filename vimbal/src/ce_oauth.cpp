/*
 * Runs the OAuth 1.0 token exchange and signs the queries that follow it. The steps go in order:
 * request token, access token, authorized queries; the last two are refused unless _state fits.
 * Sending goes through sendQuery, which signs the query, notes the step in query->id and passes it
 * to the HTTP client. The client's callbacks read that id back to choose between parsing a token
 * answer and handing the body to the listener. The token store and the registry are shared by the
 * instances of this class.
 */
#include "vimbal/ce_oauth.h"

#include <algorithm>
#include <ctime>

#include "oauth_clients.h"
#include "oauth_text.h"
#include "oauth_token_store.h"
#include "sha1.h"
#include "vimbal/ce_logger.h"
#include "vimbal/string_utils.h"

using namespace vimbal_internal;

namespace {

// Token answers are a few short fields.
constexpr int64_t kTokenAnswerBytes = 64 << 10;

// The values travel in CeHttpQuery::id, so the callbacks can tell which step an answer belongs to.
enum Step { kRequestToken = 0, kAccessToken = 1, kAuthorized = 2 };

// Kept for the life of the process: the store stays open once opened.
OauthTokenStore &tokenStore() {
  static OauthTokenStore *store = new OauthTokenStore("ce_oauthdb.dat");
  return *store;
}

// The vector is never freed, so an instance destroyed during process exit still finds it alive.
std::vector<CeOauth *> &registry() {
  static std::vector<CeOauth *> *instances = new std::vector<CeOauth *>;
  return *instances;
}

Logger *logger() { return Logger::loggerFactory("CeOauth"); }

// Supplies the first part of the signature base string; a method other than GET or POST gives an
// empty text there.
const char *methodText(int method) {
  if (method == CeHttpQuery::GET) return "GET";
  if (method == CeHttpQuery::POST) return "POST";
  return "";
}

}  // namespace

CeOauthListener::~CeOauthListener() {}

// Four random_device values are mixed into the seed of the generator that makeNonce draws from.
// Registering as the client's listener brings the answers back to this object.
CeOauth::CeOauth() {
  std::random_device entropy;
  std::seed_seq seeds{entropy(), entropy(), entropy(), entropy()};
  _nonceGenerator.seed(seeds);
  _httpClient.setName("CeOauth::_httpClient obj");
  _httpClient.setListener(this);
}

// The join comes last because the client calls back into this object, so its worker has to end
// before the members are destroyed.
CeOauth::~CeOauth() {
  OauthClients::forget(tokenStore(), registry(), this);
  _httpClient.cancelAll();
  _httpClient.workerStop(true);
  _httpClient.join();
}

void CeOauth::setDataDir(std::string directory) { tokenStore().setDataDir(directory); }

// STATE_NONE is the state handed in for a client without tokens; the null argument means that no
// extra setup is run on it.
CeOauth *CeOauth::getInstance(std::string userId, std::string serviceId, CeOauthServiceParameters parameters,
                              bool storeTokens, bool escapeToken) {
  return OauthClients::instance<CeOauth>(tokenStore(), registry(), logger(), userId, serviceId, parameters,
                                       storeTokens, escapeToken, STATE_NONE, nullptr);
}

void CeOauth::deleteInstance(CeOauth *instance) { delete instance; }

// The clear methods act on the shared store; nothing here resets the _tokenKey, _tokenSecret or
// _state of an instance in use.
void CeOauth::clearAllUserData() { tokenStore().clearAllUsers(); }
void CeOauth::clearAllServiceData() { tokenStore().clearAllServices(); }
void CeOauth::clearAllStoredData() { tokenStore().clearAll(); }
void CeOauth::clearUserData() { tokenStore().clearUser(_userId); }
void CeOauth::clearServiceData() { tokenStore().clearService(_serviceId); }
void CeOauth::clearUserServiceData() { tokenStore().clearUserService(_userId, _serviceId); }

OauthRecord CeOauth::record() const { return OauthClients::record(*this); }

void CeOauth::adopt(const OauthRecord &r) { OauthClients::adopt(*this, r); }

// The current fields go into the record first, because load works on that record. They are
// replaced only after a successful load, so a failure leaves the instance as it was.
bool CeOauth::loadFromDB() {
  OauthRecord r = record();
  if (!tokenStore().load(&r)) return false;
  adopt(r);
  return true;
}

bool CeOauth::storeToDB() { return tokenStore().store(record()); }

void CeOauth::writeTokens() { tokenStore().writeTokens(record()); }

void CeOauth::setListener(CeOauthListener *listener) { _listener = listener; }

int CeOauth::getState() { return _state; }

std::string CeOauth::urlEscape(std::string text) { return oauthUrlEscape(text); }

// Does not join the worker, unlike the destructor; sendQuery calls workerStart again before each
// query.
void CeOauth::releaseResources() { _httpClient.workerStop(false); }

// Works in any state. A null query is replaced by a new one, and a caller's own query has its url,
// method and body limit overwritten.
bool CeOauth::oauthGetRequestToken(CeHttpQuery *query, std::vector<std::string> parameters) {
  if (query == nullptr) query = new CeHttpQuery;
  query->url = requestTokenUri_;
  query->method = CeHttpQuery::POST;
  query->maxBodyBytes = kTokenAnswerBytes;
  _tokenKey.clear();
  // The token secret is half of the signing key, so one left from an earlier exchange would change
  // this request's signature.
  _tokenSecret.clear();
  return sendQuery(query, kRequestToken, parameters);
}

// Refused until a good request-token answer has been taken in, since that token and its secret
// sign this request. A refusal leaves the caller's query untouched.
bool CeOauth::oauthGetAccessToken(CeHttpQuery *query, std::vector<std::string> parameters) {
  if (_state != STATE_REQUEST_TOKEN) return false;
  if (query == nullptr) query = new CeHttpQuery;
  query->url = accessTokenUri_;
  query->method = CeHttpQuery::POST;
  query->maxBodyBytes = kTokenAnswerBytes;
  return sendQuery(query, kAccessToken, parameters);
}

bool CeOauth::oauthMakeAuthorizedQuery(CeHttpQuery *query) {
  if (_state != STATE_ACCESS_TOKEN || query == nullptr) return false;
  return sendQuery(query, kAuthorized, {});
}

// Signs a query that the caller sends itself. The parameters are appended to the URL, not put in
// the header, and the id is set so that the query counts as an authorized one if it reaches the
// callbacks.
bool CeOauth::oauthFillAuthorizedQuery(CeHttpQuery *query, std::vector<std::string> parameters) {
  if (_state != STATE_ACCESS_TOKEN || query == nullptr) return false;
  const std::vector<std::string> header = buildOauthParameters(query, kAuthorized, {}, parameters);
  query->headers.push_back(oauthAuthorizationHeader(header));
  query->id = kAuthorized;
  return true;
}

// The header and the id must be in place before httpQuery, because the answer may arrive on the
// worker as soon as the query is handed over.
bool CeOauth::sendQuery(CeHttpQuery *query, int step, const std::vector<std::string> &parameters) {
  const std::vector<std::string> header = buildOauthParameters(query, step, parameters, {});
  query->headers.push_back(oauthAuthorizationHeader(header));
  query->id = static_cast<unsigned int>(step);
  CE_LOG(logger(), "service %s: step %d sent", _serviceId.c_str(), step);
  _httpClient.workerStart();
  return _httpClient.httpQuery(query, this);
}

// Two draws of the instance's generator, each below 32768, as eight
// lower-case hexadecimal digits.
std::string CeOauth::makeNonce() {
  std::uniform_int_distribution<int> draw(0, 32767);
  const int first = draw(_nonceGenerator), second = draw(_nonceGenerator);
  // Zero padding keeps the length at eight: draws of 26 and 4096 give 001a1000.
  return stringf("%0*x%0*x", 4, first, 4, second);
}

// Returns the Authorization header's parameters with the signature last, and appends urlParameters
// to query->url. Two lists grow side by side: header holds what the header will carry, and signed_
// holds the same items plus the pieces of the URL's query, because the signature covers both.
std::vector<std::string> CeOauth::buildOauthParameters(CeHttpQuery *query, int step,
                                                       const std::vector<std::string> &headerParameters,
                                                       const std::vector<std::string> &urlParameters) {
  const std::string method = methodText(query->method);
  const size_t question = query->url.find('?');
  // The base string wants the URL without its query: "path?a=1" splits into "path" and "a=1", and
  // the second part joins the signed parameters.
  const std::string baseUrl = question == std::string::npos ? query->url : query->url.substr(0, question);
  const std::string queryPart = question == std::string::npos ? "" : query->url.substr(question + 1);

  std::vector<std::string> signed_ = oauthSplit(queryPart, "&");
  std::vector<std::string> header;
  if (!urlParameters.empty()) {
    // An existing query is extended and a missing one is begun: with b=2 added, "path?a=1" becomes
    // "path?a=1&b=2" and "path" becomes "path?b=2".
    query->url += queryPart.empty() ? "?" : "&";
    for (size_t i = 0; i < urlParameters.size(); ++i) {
      const std::string encoded = oauthEncodeParameter(urlParameters[i]);
      if (i > 0) query->url += "&";
      query->url += encoded;
      signed_.push_back(encoded);
    }
  }
  auto addBoth = [&](const std::string &item) {
    header.push_back(item);
    signed_.push_back(item);
  };
  for (const std::string &parameter : headerParameters) addBoth(oauthEncodeParameter(parameter));
  // The first step has no token yet, so the parameter is left out there.
  if (step != kRequestToken) addBoth("oauth_token=" + (_escapeToken ? oauthUrlEscape(_tokenKey) : _tokenKey));
  addBoth("oauth_consumer_key=" + consumerKey_);
  const int32_t timestamp = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
  addBoth(stringf("oauth_timestamp=%d", timestamp));
  addBoth("oauth_nonce=" + makeNonce());
  addBoth("oauth_signature_method=HMAC-SHA1");
  addBoth("oauth_version=1.0");

  // Sorting waits until the last parameter is in, because the server rebuilds the same order to
  // check the signature.
  std::sort(signed_.begin(), signed_.end(), oauthParameterLess);
  std::string normalised;
  for (size_t i = 0; i < signed_.size(); ++i) normalised += (i > 0 ? "&" : "") + signed_[i];
  // The joined parameters are escaped once more as a whole, so a=1 and b=2 appear as a%3D1%26b%3D2
  // and the bare ampersands only separate the three parts.
  const std::string baseString = std::string(method) + "&" + oauthUrlEscape(baseUrl) + "&" + oauthUrlEscape(normalised);
  // The ampersand stays even when the token secret is empty, as it is for a request token.
  const std::string key = oauthUrlEscape(consumerSecret_) + "&" + oauthUrlEscape(_tokenSecret);
  // Added to header alone, since a signature cannot cover itself. Base64 can contain +, / and =,
  // hence the escaping.
  header.push_back("oauth_signature=" + oauthUrlEscape(hmacSha1Base64(key, baseString)));
  return header;
}

// A query passed to a listener method is not deleted here, so the listener has to dispose of it;
// otherwise it is deleted on the spot.
void CeOauth::httpQueryResponse(CeHttpQuery *query, std::string body) {
  const int step = static_cast<int>(query->id);
  // Read once, so the null test and the call use the same pointer even if setListener runs in
  // between.
  CeOauthListener *listener = _listener;
  if (step == kRequestToken || step == kAccessToken) {
    std::string key, secret;
    const bool good = oauthReadTokenAnswer(body, &key, &secret);
    // An unusable answer wipes both token parts and drops the state to STATE_NONE, so the exchange
    // has to start again with a request token.
    _tokenKey = good ? key : "";
    _tokenSecret = good ? secret : "";
    _state = good ? (step == kRequestToken ? STATE_REQUEST_TOKEN : STATE_ACCESS_TOKEN) : STATE_NONE;
    CE_LOG(logger(), "service %s: step %d answered, %s, state %d", _serviceId.c_str(), step,
           good ? "good" : "not good", _state.load());
    // Written before the listener is called, and after a bad answer too, so the stored tokens
    // follow the ones in memory.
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

// A failed transfer leaves the tokens and _state alone, unlike an answer that arrives but cannot
// be used.
void CeOauth::httpQueryError(CeHttpQuery *query, std::string, int errorCode) {
  CE_LOG(logger(), "service %s: step %u failed (%d)", _serviceId.c_str(), query->id, errorCode);
  deliverFailure(query);
}

void CeOauth::deliverFailure(CeHttpQuery *query) {
  // Set before the listener runs: an authorized query that failed is delivered with an empty body,
  // and this flag tells it from a genuine empty answer.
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

// Cancelled queries are freed without telling the CeOauthListener.
void CeOauth::httpQueryCancel(CeHttpQuery *query) { delete query; }
