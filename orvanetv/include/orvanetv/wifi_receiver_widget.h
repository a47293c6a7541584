#pragma once

#include "orvanetv/settings_widget.h"

#include <QFont>

class KineticScroller;
class NtfReceiver;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The Wi-Fi receiver's networks: join one with its password, remove a
// configured one, clear the stored receiver address.
class WifiReceiverWidget : public SettingsWidget
{
    Q_OBJECT

public:
    // The number delivered with each network, handed back on a join.
    static constexpr int EncryptionRole = Qt::UserRole + 2;

    WifiReceiverWidget(NtfReceiver *notifier, QWidget *parent = nullptr);

    void setOption(UIOption *) override {}
    void applyValue() override {}
    void resetValue() override {}
    void handleAction(Action *) override {}
    // True while the password is being typed: keys belong to the edit.
    bool hasInputFocus() override;

    QListWidget *networkList() const { return m_networks; }
    QListWidget *configuredList() const { return m_configured; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *receiverNameLabel() const { return m_receiverLabel; }
    QLineEdit *passwordEdit() const { return m_password; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *clearButton() const { return m_clear; }

public slots:
    void slot_configuredNetworksFound(QString current, QStringList names, QList<int> numbers);
    void slot_networksFound(bool ok, QStringList names, QList<int> numbers);
    void slot_accessPointAdded(bool ok);
    void slot_accessPointDeleted(bool ok);
    void slot_addressSet(bool ok);
    void slot_networkItemClicked(QListWidgetItem *item);
    void slot_confNetworkItemClicked(QListWidgetItem *item);
    void slot_passwdReturnPressed();
    void slot_submitButtonClicked(bool checked = false);
    void slot_confRemoveButtonClicked(bool checked = false);
    void slot_clearButtonClicked(bool checked = false);
    void slot_bcPluginActive() {}

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QListWidget *createList();
    void fillList(QListWidget *list, const QStringList &names, const QList<int> &numbers, const QString &leaveOut);
    void setJoinEnabled(bool enabled);

    NtfReceiver *m_notifier;
    QString m_receiverName;
    // Taken off the configured list once the receiver confirms.
    QString m_pendingRemoval;
    QFont m_itemFont;
    QListWidget *m_networks = nullptr;
    QListWidget *m_configured = nullptr;
    KineticScroller *m_scroller = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_receiverLabel = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_clear = nullptr;
};
