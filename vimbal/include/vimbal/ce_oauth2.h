// OAuth 2 style credentials with the interface of CeOauth: the client id
// and secret fetch an access token, which then travels with every query.
// Tokens may be kept in "ce_oauth2db.dat" in the data folder.
#ifndef VIMBAL_CE_OAUTH2_H
#define VIMBAL_CE_OAUTH2_H

#include <atomic>
#include <string>
#include <vector>

#include "vimbal/ce_http_client.h"
#include "vimbal/ce_oauth.h"
#include "vimbal/vimbal_export.h"

struct VIMBAL_API CeOauth2ServiceParameters {
  std::string requestTokenUri;
  std::string authorizeTokenUri;
  std::string accessTokenUri;
  // Kept and stored, never sent.
  std::string consumerKey;
  // The client secret.
  std::string consumerSecret;
  std::string clientId;
};

class VIMBAL_API CeOauth2 : public CeHttpListener {
 public:
  // An access token may be fetched; one is held.
  enum { STATE_READY = 1, STATE_ACCESS_TOKEN = 2 };

  static void setDataDir(std::string directory);
  static CeOauth2 *getInstance(std::string userId, std::string serviceId, CeOauth2ServiceParameters parameters,
                               bool storeTokens, bool escapeToken);
  static void deleteInstance(CeOauth2 *instance);
  static void clearAllUserData();
  static void clearAllServiceData();
  static void clearAllStoredData();

  void setListener(CeOauthListener *listener);
  // The token requests send client_id in the URL and client_id with the
  // client secret in the form body and the Authorization header; the
  // secret never enters a URL.
  bool oauthGetRequestToken(CeHttpQuery *query, std::vector<std::string> parameters);
  bool oauthGetAccessToken(CeHttpQuery *query, std::vector<std::string> parameters);
  bool oauthMakeAuthorizedQuery(CeHttpQuery *query);
  bool oauthFillAuthorizedQuery(CeHttpQuery *query, std::vector<std::string> parameters);
  void releaseResources();
  int getState();
  static std::string urlEscape(std::string text);

  void clearUserData();
  void clearServiceData();
  void clearUserServiceData();
  bool loadFromDB();
  bool storeToDB();

  void httpQueryResponse(CeHttpQuery *query, std::string body) override;
  void httpQueryError(CeHttpQuery *query, std::string message, int errorCode) override;
  void httpQueryCancel(CeHttpQuery *query) override;

  ~CeOauth2() override;

 private:
  friend struct vimbal_internal::OauthClients;
  CeOauth2();
  std::vector<std::string> buildOauth2Parameters(CeHttpQuery *query, int step,
                                                 const std::vector<std::string> &headerParameters,
                                                 const std::vector<std::string> &urlParameters);
  bool sendQuery(CeHttpQuery *query, int step, const std::vector<std::string> &parameters);
  void deliverFailure(CeHttpQuery *query);
  void writeTokens();
  vimbal_internal::OauthRecord record() const;
  void adopt(const vimbal_internal::OauthRecord &record);

  std::string requestTokenUri_, authorizeTokenUri_, accessTokenUri_, consumerKey_, consumerSecret_;
  std::string _tokenKey, _tokenSecret;
  std::string _userId, _serviceId, _clientId;
  bool _storeTokens = false;
  bool _escapeToken = true;
  CeHttpClient _httpClient;
  std::atomic<CeOauthListener *> _listener{nullptr};
  std::atomic<int> _state{STATE_READY};
};

#endif
