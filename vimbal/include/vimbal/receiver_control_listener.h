// Records of the receiver device control and the listeners that hear its
// answers; every default does nothing.
#ifndef VIMBAL_RECEIVER_CONTROL_LISTENER_H
#define VIMBAL_RECEIVER_CONTROL_LISTENER_H

#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

// Passed through as the device sends them.
typedef int WifiMode;
// The Wi-Fi typedefs are plain int to the compiler, so swapping a mode, an encryption method and a
// discovery method compiles without a warning. Check the argument order by hand.
typedef int WifiEncryptionMethod;
typedef int WifiServiceDiscoveryMethod;

// Zero stands for no receiver and is what a fresh ReceiverInfo starts with.
enum ReceiverType {
  RECEIVER_TYPE_NONE = 0,
  RECEIVER_TYPE_DVBT = 1,
  RECEIVER_TYPE_DVBC = 2,
  RECEIVER_TYPE_DVBS = 3,
  RECEIVER_TYPE_ATSC = 4,
  RECEIVER_TYPE_ISDBT = 5
};

// The initialisers make a fresh record hold an empty ssid and zeros, so fields that are not filled
// in still have a defined value.
struct WifiApInfo {
  std::string ssid;
  int firstWord = 0;
  WifiEncryptionMethod encryptionMethod = 0;
  int thirdWord = 0;
  int fourthWord = 0;
};

struct ReceiverInfo {
  ReceiverType type = RECEIVER_TYPE_NONE;
  std::string name;
  std::string instanceId;
  bool selected = false;
};

class VIMBAL_API FirmwareControlListener {
 public:
  FirmwareControlListener();
  virtual ~FirmwareControlListener();
  virtual void notifyVersion(std::string version, int number, std::string text);
  virtual void notifyUploadFinished(bool success);
};

class VIMBAL_API WifiReceiverControlListener {
 public:
  WifiReceiverControlListener();
  virtual ~WifiReceiverControlListener();
  virtual void notifyServiceDiscoveryInfo(WifiServiceDiscoveryMethod method, std::string info);
  virtual void notifyAddressSet(bool success);
  // The list comes by value, so the listener may keep or change it after the call.
  virtual void notifyNetworksList(std::vector<WifiApInfo> networks);
  virtual void notifyConfiguration(WifiMode mode, std::string ssid, WifiEncryptionMethod method,
                                   std::vector<WifiApInfo> accessPoints);
  virtual void notifyAccessPointAdded(bool success);
  virtual void notifyAccessPointDeleted(bool success);
  virtual void notifyIdleTimeoutSet(bool success);
  virtual void notifyUsbNetworkModeEnabled(bool success);
};

class VIMBAL_API ReceiverControlListener {
 public:
  ReceiverControlListener();
  virtual ~ReceiverControlListener();
  virtual void notifySelectedReceiversList(std::vector<ReceiverInfo> receivers);
  virtual void notifyReceiversList(std::vector<ReceiverInfo> receivers);
  // The two flags are independent: success tells whether the request worked, selected carries the
  // selection state. Both are bool, so swapped arguments go unnoticed.
  virtual void notifyReceiverSelected(bool success, bool selected);
  virtual void notifyReceiverDefaultsSet(bool success);
};

#endif
