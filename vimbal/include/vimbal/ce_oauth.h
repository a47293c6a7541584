// OAuth 1.0 (HMAC-SHA1) for catalogue plug-ins: request token, the user's
// authorisation, access token, then signed queries. One instance per pair
// of user id and service id; tokens may be kept in "ce_oauthdb.dat" in the
// data folder so that a later run resumes.
#ifndef VIMBAL_CE_OAUTH_H
#define VIMBAL_CE_OAUTH_H

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vimbal/ce_http_client.h"
#include "vimbal/vimbal_export.h"

struct VIMBAL_API CeOauthServiceParameters {
  std::string requestTokenUri;
  std::string authorizeTokenUri;
  std::string accessTokenUri;
  std::string consumerKey;
  std::string consumerSecret;
};

// Implemented by the plug-in. Every callback runs on the client's worker
// thread and hands the query over: the listener deletes it. A query that
// failed arrives with query->failed set (ok false, empty url or body).
namespace vimbal_internal {
struct OauthRecord;
struct OauthClients;
}

class VIMBAL_API CeOauthListener {
 public:
  virtual ~CeOauthListener();
  virtual void oauthRequestTokenResponse(CeHttpQuery *query, bool ok, std::string authorizeUrl) = 0;
  virtual void oauthAccessTokenResponse(CeHttpQuery *query, bool ok) = 0;
  virtual void oauthQueryResponse(CeHttpQuery *query, std::string body) = 0;
};

class VIMBAL_API CeOauth : public CeHttpListener {
 public:
  // States: no token, request token held, access token held.
  enum { STATE_NONE = 0, STATE_REQUEST_TOKEN = 1, STATE_ACCESS_TOKEN = 2 };

  // Folder of the token store; set it before the first instance stores.
  static void setDataDir(std::string directory);
  // The instance of the pair, made when there is none. Null when tokens
  // are to be stored and the store cannot be opened or reconciled.
  static CeOauth *getInstance(std::string userId, std::string serviceId, CeOauthServiceParameters parameters,
                              bool storeTokens, bool escapeToken);
  static void deleteInstance(CeOauth *instance);
  static void clearAllUserData();
  static void clearAllServiceData();
  static void clearAllStoredData();

  void setListener(CeOauthListener *listener);
  // Each of these takes a query made with new (null: one is made for the
  // token steps); the query's step is kept in its id.
  bool oauthGetRequestToken(CeHttpQuery *query, std::vector<std::string> parameters);
  bool oauthGetAccessToken(CeHttpQuery *query, std::vector<std::string> parameters);
  bool oauthMakeAuthorizedQuery(CeHttpQuery *query);
  // Adds the parameters to the URL and signs; the caller starts the query.
  bool oauthFillAuthorizedQuery(CeHttpQuery *query, std::vector<std::string> parameters);
  void releaseResources();
  int getState();
  static std::string urlEscape(std::string text);

  void clearUserData();
  void clearServiceData();
  void clearUserServiceData();
  bool loadFromDB();
  bool storeToDB();

  void httpQueryError(CeHttpQuery *query, std::string message, int errorCode) override;
  void httpQueryResponse(CeHttpQuery *query, std::string body) override;
  void httpQueryCancel(CeHttpQuery *query) override;

  // Leaves the registry and stops the worker; deleteInstance is the usual way.
  ~CeOauth() override;

 private:
  friend struct vimbal_internal::OauthClients;
  CeOauth();
  std::vector<std::string> buildOauthParameters(CeHttpQuery *query, int step,
                                                const std::vector<std::string> &headerParameters,
                                                const std::vector<std::string> &urlParameters);
  std::string makeNonce();
  bool sendQuery(CeHttpQuery *query, int step, const std::vector<std::string> &parameters);
  void deliverFailure(CeHttpQuery *query);
  void writeTokens();
  vimbal_internal::OauthRecord record() const;
  void adopt(const vimbal_internal::OauthRecord &record);

  std::string requestTokenUri_, authorizeTokenUri_, accessTokenUri_, consumerKey_, consumerSecret_;
  std::string _tokenKey, _tokenSecret;
  std::string _userId, _serviceId;
  bool _storeTokens = false;
  bool _escapeToken = true;
  CeHttpClient _httpClient;
  std::atomic<CeOauthListener *> _listener{nullptr};
  std::atomic<int> _state{0};
  // Seeded from the system's entropy; only the caller's thread draws.
  std::mt19937 _nonceGenerator;
};

#endif
