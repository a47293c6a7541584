// Account interfaces a plug-in with user accounts may offer.
#ifndef VIMBAL_ACCOUNT_MANAGER_H
#define VIMBAL_ACCOUNT_MANAGER_H

#include "vimbal/vimbal_export.h"

#include <string>

// Splits account handling into a manager that takes requests, a session that holds the user's
// name, id and image, and a listener that is told of outcomes. Login and logout requests return
// nothing; the listener has methods that take a success flag and, for most of them, the session
// concerned. The classes refer to each other by plain pointers.
class AccountManager;

class VIMBAL_API AccountSession {
 public:
  explicit AccountSession(AccountManager *manager);
  virtual ~AccountSession();
  std::string getUserName() const { return userName; }
  std::string getUserId() const { return userId; }
  std::string getUserImage() const { return userImage; }

 protected:
  std::string userName;
  std::string userId;
  std::string userImage;
  AccountManager *manager;
};

class VIMBAL_API AccountManagerListener {
 public:
  AccountManagerListener();
  virtual ~AccountManagerListener();
  virtual void createAccountFinished(bool success, AccountSession *session, std::string message);
  virtual void deleteAccountFinished(bool success, AccountSession *session, std::string message);
  virtual void authorizeClient(bool success, std::string message);
  virtual void changePasswordFinished(bool success, std::string message);
  virtual void loginFinished(bool success, AccountSession *session);
  virtual void logoutFinished(bool success, AccountSession *session);
};

class VIMBAL_API AccountManager {
 public:
  // Keeps a single pointer, so a second call replaces the former listener.
  void setListener(AccountManagerListener *accountListener) { listener = accountListener; }

  virtual unsigned int getSupportedFeatures();
  virtual void loginWithPassword(std::string user, std::string password);
  virtual void loginWithAuthorize();
  virtual void verifyClient(std::string code);
  virtual void loginWithSavedSession(AccountSession *session);
  virtual AccountSession *getCurrentSession();
  virtual void logout(AccountSession *session);
  virtual AccountSession *readSavedSession();
  virtual void saveSession(AccountSession *session);
  virtual bool createAccount(std::string details);
  virtual bool deleteAccount(AccountSession *session);
  virtual std::string getAccountAttributes();
  virtual bool changePassword(AccountSession *session, std::string oldPassword, std::string newPassword);

 protected:
  AccountManager();
  // Protected, so code outside the class and its derived classes cannot delete a manager through
  // this type.
  virtual ~AccountManager();

  AccountManagerListener *listener;
};

#endif
