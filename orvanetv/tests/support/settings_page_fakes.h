#pragma once
// Notifier doubles for the settings pages: update, receiver and Wi-Fi.

#include "orvanetv/notifiers.h"
#include "orvanetv/update_notifier.h"

#include <QList>
#include <QStringList>

namespace orvane_test {

// Records each step it is asked for; the test moves the state.
class FakeUpdateNtf : public NtfUpdate
{
    Q_OBJECT

public:
    explicit FakeUpdateNtf(int typeId = NtfUpdate::TYPE_ID) : m_typeId(typeId) {}
    int typeId() const override { return m_typeId; }
    void checkUpdateIfDue() override {}
    void checkUpdate() override { steps << QStringLiteral("check"); }
    void downloadUpdate() override { steps << QStringLiteral("download"); }
    void cancelDownload() override { steps << QStringLiteral("cancel"); }
    void installUpdate() override { steps << QStringLiteral("install"); }
    int state() override { return current; }
    void setState(int state) override
    {
        current = state;
        emit signal_stateChanged();
    }
    void loadSettings(QSettings *) override {}

    int current = 0;
    QStringList steps;

private:
    int m_typeId;
};

// The Wi-Fi receiver notifier as the page sees it; answers are emitted by
// the test.
class FakeWifiNtf : public NtfReceiver
{
    Q_OBJECT

public:
    FakeWifiNtf() : NtfReceiver(WIFI_RECEIVER_TYPE_ID) {}
    QString selectedReceiverName() override { return receiverName; }
    bool listNetworks() override
    {
        ++networkRequests;
        return true;
    }
    bool requestConfiguration() override
    {
        ++configurationRequests;
        return true;
    }
    void addAccessPoint(QString network, int encryption, QString key) override
    {
        joins << network + '|' + QString::number(encryption) + '|' + key;
    }
    void deleteAccessPoint(QString network) override { deletions << network; }
    void setAddress(QString address, int port) override { addresses << address + ':' + QString::number(port); }

    QString receiverName;
    int networkRequests = 0;
    int configurationRequests = 0;
    QStringList joins;
    QStringList deletions;
    QStringList addresses;
};

} // namespace orvane_test
