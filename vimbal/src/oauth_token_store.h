// The database file that keeps the service parameters and tokens of each
// pair of user and service for one OAuth client class.
#ifndef VIMBAL_SRC_OAUTH_TOKEN_STORE_H
#define VIMBAL_SRC_OAUTH_TOKEN_STORE_H

#include <zemta/pemu_db.h>

#include <string>

#include "vimbal/ce_mutex.h"

namespace vimbal_internal {

// What the store knows of one client instance.
struct OauthRecord {
  std::string userId, serviceId;
  std::string requestTokenUri, authorizeTokenUri, accessTokenUri, consumerKey, consumerSecret;
  std::string tokenKey, tokenSecret;
  int state = 0;
};

class OauthTokenStore {
 public:
  explicit OauthTokenStore(const std::string &fileName);
  ~OauthTokenStore();
  OauthTokenStore(const OauthTokenStore &) = delete;
  OauthTokenStore &operator=(const OauthTokenStore &) = delete;

  // The class lock of the client; every operation below takes it.
  CeMutex &lock() { return lock_; }
  // A new folder closes the open file; the next open is in the new folder.
  void setDataDir(const std::string &directory);
  // Closes the file; the next operation opens it again.
  void close();
  // Closes the file of every store, for an engine that closes.
  static void closeAll();
  std::string path();

  // openOnly: a missing or unreadable file is not replaced by a new one.
  bool open(bool openOnly);
  // Brings the file and the record together: new rows are added, a changed
  // service rewrites the pair's tokens, else the stored tokens and state
  // are loaded into the record.
  bool synchronize(OauthRecord *record);
  // The stored tokens and state of an unchanged service; false otherwise
  // (a changed service is rewritten first).
  bool load(OauthRecord *record);
  bool store(const OauthRecord &record);
  void writeTokens(const OauthRecord &record);

  void clearAllUsers();
  void clearAllServices();
  void clearAll();
  void clearUser(const std::string &userId);
  void clearService(const std::string &serviceId);
  void clearUserService(const std::string &userId, const std::string &serviceId);

  // "<length of the user id>:<user id><service id>": no two pairs share it.
  static std::string pairKey(const std::string &userId, const std::string &serviceId);

 private:
  struct Lookup;
  bool execute(const std::string &statement, pemu_db_result **result = nullptr);
  bool save();
  int lookupService(const OauthRecord &record, Lookup *lookup);
  int lookupPair(const OauthRecord &record, Lookup *lookup);
  int lookupUser(const OauthRecord &record, Lookup *lookup);
  void adoptOldPairKey(const OauthRecord &record);
  bool serviceDiffers(pemu_db_result *row, const OauthRecord &record);
  void readTokens(pemu_db_result *row, OauthRecord *record);
  void updateService(const OauthRecord &record);
  void insertService(const OauthRecord &record);
  void updatePair(const OauthRecord &record);
  void insertPair(const OauthRecord &record);
  void insertUser(const OauthRecord &record);

  CeMutex lock_;
  std::string fileName_;
  std::string directory_ = "./";
  pemu_db *db_ = nullptr;
};

}  // namespace vimbal_internal

#endif
