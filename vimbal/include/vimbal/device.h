// A receiver device of the middleware and the three controls the GUI opens
// on it; each request is answered later through the control's listener.
#ifndef VIMBAL_DEVICE_H
#define VIMBAL_DEVICE_H

#include "vimbal/receiver_control_listener.h"
#include "vimbal/vimbal_export.h"

#include <string>

struct zemta_device;
struct zemta_event;

enum WifiReceiverOptionalFeatures : int { WIFI_FEATURE_USB_NETWORK_MODE = 0, WIFI_FEATURE_NETWORK_LIST = 1 };

class VIMBAL_API WifiReceiverControl {
 public:
  explicit WifiReceiverControl(void *deviceRecord);
  bool setAddress(std::string address, int port);
  bool getServiceDiscoveryInfo();
  bool listNetworks();
  bool getConfiguration();
  bool addAccessPoint(std::string ssid, WifiEncryptionMethod method, std::string key);
  bool deleteAccessPoint(std::string ssid);
  bool setIdleTimeout(int timeout);
  bool setUsbNetworkModeEnabled(bool enabled);
  bool isFeatureSupported(WifiReceiverOptionalFeatures feature);

 private:
  void *device;
};

class VIMBAL_API FirmwareControl {
 public:
  explicit FirmwareControl(void *deviceRecord);
  bool getVersion();
  bool upload(std::string path);

 private:
  void *device;
};

class VIMBAL_API ReceiverControl {
 public:
  explicit ReceiverControl(void *deviceRecord);
  virtual ~ReceiverControl();
  bool listSelectedReceivers();
  bool listReceivers();
  bool selectReceiver(ReceiverType type, std::string name, std::string instanceId);
  bool resetReceiversToDefaults();
  // Its answer goes to the Wi-Fi control's listener.
  bool setAddress(std::string address, int port);

 private:
  void *device;
};

class VIMBAL_API Device {
 public:
  // The record stays the caller's and must outlive the device.
  explicit Device(void *deviceRecord);
  ~Device();

  std::string getName();
  // False when the middleware could not take the device's event callbacks
  // (its table was full): no control of the device hears an answer.
  bool isListening() const;
  WifiReceiverControl *openWifiReceiverControl(WifiReceiverControlListener *listener);
  FirmwareControl *openFirmwareControl(FirmwareControlListener *listener);
  ReceiverControl *openReceiverControl(ReceiverControlListener *listener);
  void closeWifiReceiverControl(WifiReceiverControl *control);
  void closeFirmwareControl(FirmwareControl *control);
  void closeReceiverControl(ReceiverControl *control);

  Device(const Device &) = delete;
  Device &operator=(const Device &) = delete;

 private:
  static void dispatch(const zemta_event *event, void *user);
  void deliver(const zemta_event *event);

  void *device;
  WifiReceiverControl *wifiControl;
  WifiReceiverControlListener *wifiListener;
  FirmwareControl *firmwareControl;
  FirmwareControlListener *firmwareListener;
  ReceiverControl *receiverControl;
  ReceiverControlListener *receiverListener;
  bool listening;
};

#endif
