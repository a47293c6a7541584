// Default bodies of the small listener interfaces and records.
#include "vimbal/account_manager.h"
#include "vimbal/canvas.h"
#include "vimbal/receiver_control_listener.h"
#include "vimbal/recorder_listener.h"

RecorderListener::RecorderListener() = default;
RecorderListener::~RecorderListener() = default;

FirmwareControlListener::FirmwareControlListener() = default;
FirmwareControlListener::~FirmwareControlListener() = default;
// Empty bodies let a listener take up only the replies it cares about; the rest are ignored
// without an error.
void FirmwareControlListener::notifyVersion(std::string, int, std::string) {}
void FirmwareControlListener::notifyUploadFinished(bool) {}

WifiReceiverControlListener::WifiReceiverControlListener() = default;
WifiReceiverControlListener::~WifiReceiverControlListener() = default;
// A network reply that the derived class does not handle is gone, as nothing here keeps it for
// later.
void WifiReceiverControlListener::notifyServiceDiscoveryInfo(WifiServiceDiscoveryMethod, std::string) {}
void WifiReceiverControlListener::notifyAddressSet(bool) {}
void WifiReceiverControlListener::notifyNetworksList(std::vector<WifiApInfo>) {}
void WifiReceiverControlListener::notifyConfiguration(WifiMode, std::string, WifiEncryptionMethod,
                                                      std::vector<WifiApInfo>) {}
void WifiReceiverControlListener::notifyAccessPointAdded(bool) {}
void WifiReceiverControlListener::notifyAccessPointDeleted(bool) {}
void WifiReceiverControlListener::notifyIdleTimeoutSet(bool) {}
void WifiReceiverControlListener::notifyUsbNetworkModeEnabled(bool) {}

ReceiverControlListener::ReceiverControlListener() = default;
ReceiverControlListener::~ReceiverControlListener() = default;
void ReceiverControlListener::notifySelectedReceiversList(std::vector<ReceiverInfo>) {}
void ReceiverControlListener::notifyReceiversList(std::vector<ReceiverInfo>) {}
void ReceiverControlListener::notifyReceiverSelected(bool, bool) {}
void ReceiverControlListener::notifyReceiverDefaultsSet(bool) {}

// The manager is stored as passed, null included.
AccountSession::AccountSession(AccountManager *owner) : manager(owner) {}
AccountSession::~AccountSession() = default;

AccountManagerListener::AccountManagerListener() = default;
AccountManagerListener::~AccountManagerListener() = default;
void AccountManagerListener::createAccountFinished(bool, AccountSession *, std::string) {}
void AccountManagerListener::deleteAccountFinished(bool, AccountSession *, std::string) {}
void AccountManagerListener::authorizeClient(bool, std::string) {}
void AccountManagerListener::changePasswordFinished(bool, std::string) {}
void AccountManagerListener::loginFinished(bool, AccountSession *) {}
void AccountManagerListener::logoutFinished(bool, AccountSession *) {}

// Starts without a listener, so code that reports a result has to test the pointer first.
AccountManager::AccountManager() : listener(nullptr) {}
AccountManager::~AccountManager() = default;
// The base claims no features, in line with the empty operations below.
unsigned int AccountManager::getSupportedFeatures() { return 0; }
// The base does no login and calls no listener, so a caller waiting for loginFinished hears
// nothing unless a derived manager does the work.
void AccountManager::loginWithPassword(std::string, std::string) {}
void AccountManager::loginWithAuthorize() {}
void AccountManager::verifyClient(std::string) {}
void AccountManager::loginWithSavedSession(AccountSession *) {}
// Null stands for no session; callers have to expect it here and from readSavedSession, since
// saveSession below stores nothing.
AccountSession *AccountManager::getCurrentSession() { return nullptr; }
void AccountManager::logout(AccountSession *) {}
AccountSession *AccountManager::readSavedSession() { return nullptr; }
void AccountManager::saveSession(AccountSession *) {}
// Unlike the login calls this one can refuse on the spot: false comes back at once, and
// createAccountFinished is not called.
bool AccountManager::createAccount(std::string) { return false; }
bool AccountManager::deleteAccount(AccountSession *) { return false; }
std::string AccountManager::getAccountAttributes() { return ""; }
bool AccountManager::changePassword(AccountSession *, std::string, std::string) { return false; }

// The window handle is kept as passed and the size begins at 0 by 0, so it has to be filled in
// before drawing code can rely on it.
Canvas::Canvas(void *windowHandle) : window(windowHandle), width(0), height(0) {}
Canvas::~Canvas() = default;
