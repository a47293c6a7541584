// What the two OAuth client classes share: one instance per pair of user and
// service, kept in a registry under the token store's lock, and the record
// the store keeps of an instance.
#ifndef VIMBAL_SRC_OAUTH_CLIENTS_H
#define VIMBAL_SRC_OAUTH_CLIENTS_H

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "oauth_token_store.h"
#include "vimbal/ce_logger.h"

namespace vimbal_internal {

struct OauthClients {
  template <class Client>
  static OauthRecord record(const Client &client) {
    OauthRecord r;
    r.userId = client._userId;
    r.serviceId = client._serviceId;
    r.requestTokenUri = client.requestTokenUri_;
    r.authorizeTokenUri = client.authorizeTokenUri_;
    r.accessTokenUri = client.accessTokenUri_;
    r.consumerKey = client.consumerKey_;
    r.consumerSecret = client.consumerSecret_;
    r.tokenKey = client._tokenKey;
    r.tokenSecret = client._tokenSecret;
    r.state = client._state;
    return r;
  }

  template <class Client>
  static void adopt(Client &client, const OauthRecord &r) {
    client._tokenKey = r.tokenKey;
    client._tokenSecret = r.tokenSecret;
    client._state = r.state;
  }

  template <class Client>
  static void forget(OauthTokenStore &store, std::vector<Client *> &instances, Client *client) {
    CeMutexLocker hold(store.lock());
    instances.erase(std::remove(instances.begin(), instances.end(), client), instances.end());
  }

  // The registered instance of the pair (made when missing), given the
  // parameters and brought together with the store; null when the store
  // cannot be used. configure sets what only one class has.
  template <class Client, class Parameters>
  static Client *instance(OauthTokenStore &store, std::vector<Client *> &instances, Logger *log,
                          const std::string &userId, const std::string &serviceId, const Parameters &parameters,
                          bool storeTokens, bool escapeToken, int initialState,
                          const std::function<void(Client &)> &configure) {
    Client *failed = nullptr;
    Client *found = nullptr;
    {
      CeMutexLocker hold(store.lock());
      for (Client *candidate : instances)
        if (candidate->_userId == userId && candidate->_serviceId == serviceId) found = candidate;
      if (found == nullptr) {
        found = new Client;
        instances.push_back(found);
      }
      found->_userId = userId;
      found->_serviceId = serviceId;
      found->requestTokenUri_ = parameters.requestTokenUri;
      found->authorizeTokenUri_ = parameters.authorizeTokenUri;
      found->accessTokenUri_ = parameters.accessTokenUri;
      found->consumerKey_ = parameters.consumerKey;
      found->consumerSecret_ = parameters.consumerSecret;
      found->_storeTokens = storeTokens;
      found->_escapeToken = escapeToken;
      found->_state = initialState;
      if (configure) configure(*found);
      if (!storeTokens) {
        found->clearUserServiceData();
      } else {
        OauthRecord stored = record(*found);
        if (store.open(false) && store.synchronize(&stored)) {
          adopt(*found, stored);
        } else {
          CE_LOG(log, "token store of service %s cannot be used", serviceId.c_str());
          instances.erase(std::remove(instances.begin(), instances.end(), found), instances.end());
          failed = found;
          found = nullptr;
        }
      }
    }
    // Destroyed outside the lock: its worker may be waiting for it.
    delete failed;
    return found;
  }
};

}  // namespace vimbal_internal

#endif
