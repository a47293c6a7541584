#ifndef ORVANETV_WIFI_RECEIVER_HANDLER_H
#define ORVANETV_WIFI_RECEIVER_HANDLER_H

#include "orvanetv/notifier_servants.h"

#include <vimbal/device.h>
#include <vimbal/receiver_control_listener.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class NtfWifiReceiverImpl;

// The GUI side of a network receiver's Wi-Fi control: passes the notifier's
// requests to the control and its answers back, finds receivers on the
// local network by DNS-SD and remembers the chosen one under "receiver/*"
// in the user-scope settings store.
//
// Threads: requests on the GUI thread, the control's answers on the
// middleware's thread, found receivers on the browse worker. The browse is
// started and waited for on the GUI thread only; other threads ask it to
// stop and post the wait.
class WifiReceiverHandler : public QObject,
                            public WifiReceiverControlListener,
                            public WifiReceiverHandlerServant,
                            public WifiReceiverControlServant
{
    Q_OBJECT

public:
    explicit WifiReceiverHandler(QObject *parent = nullptr);
    ~WifiReceiverHandler() override;

    void setControl(WifiReceiverControl *control);
    // Before the control closes: clears it and ends the browse worker.
    void releaseControl();
    void setReceiverNtf(NtfWifiReceiverImpl *notifier);

    bool isNetworkListSupported();
    bool isUsbNetworkModeSupported();
    bool requestServiceDiscoveryInfo();
    bool requestConfiguration();
    void setAddress(const QString &name, const QString &address, int port);
    void adoptSingleReceiver();

    // WifiReceiverHandlerServant
    WifiReceiverControlServant *control() override;
    QString receiverName() override;
    bool listNetworks() override;
    bool selectReceiver(const QString &name) override;
    void addAccessPoint(const QString &network, int encryption, const QString &key) override;
    void deleteAccessPoint(const QString &network) override;
    // An address typed in: the remembered receiver keeps its name.
    void setAddress(const QString &address, int port) override;
    void startServiceDiscovery() override;

    // WifiReceiverControlServant
    void getServiceDiscoveryInfo() override;
    bool isFeatureSupported(int feature) override;
    bool getConfiguration() override;
    void setIdleTimeout(int seconds) override;
    void setUsbNetworkModeEnabled(bool enabled) override;

    // WifiReceiverControlListener
    void notifyServiceDiscoveryInfo(WifiServiceDiscoveryMethod method, std::string info) override;
    void notifyAddressSet(bool success) override;
    void notifyNetworksList(std::vector<WifiApInfo> networks) override;
    void notifyConfiguration(WifiMode mode, std::string ssid, WifiEncryptionMethod method,
                             std::vector<WifiApInfo> accessPoints) override;
    void notifyAccessPointAdded(bool success) override;
    void notifyAccessPointDeleted(bool success) override;

    // The browse worker's found callback; context is the handler.
    static void onServiceFound(const uint8_t *address, uint16_t port, const char *name, void *context);

    // For tests and the maintenance view.
    int discoveryState();
    bool isBrowsing();
    QStringList foundNames();

private:
    void receiverFound(const QString &name, const QString &address, int port);
    void resetDiscovery();
    void stopBrowse();
    void finishBrowse(quint64 generation);
    bool onGuiThread() const;
    WifiReceiverControl *currentControl();
    NtfWifiReceiverImpl *currentNtf();
    static void writeReceiverKeys(const QString *name, const QString *address, const int *port);

    // A standard mutex: Qt's waits for a held QMutex happen in its library,
    // where ThreadSanitizer cannot see them.
    std::mutex m_lock;
    WifiReceiverControl *m_control = nullptr;
    std::string m_serviceType;
    int m_discoveryState = 1;
    QStringList m_foundNames;
    QStringList m_foundAddresses;
    QList<int> m_foundPorts;
    QString m_receiverName;
    bool m_selectionPending = true;
    bool m_browseRunning = false;
    bool m_everBrowsed = false;
    quint64 m_browseGeneration = 0;
    NtfWifiReceiverImpl *m_ntf = nullptr;
};

#endif
