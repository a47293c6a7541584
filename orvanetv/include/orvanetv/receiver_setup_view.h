#pragma once

#include "orvanetv/content_page.h"

#include <QFont>
#include <QWidget>

class Action;
class KineticScroller;
class NtfReceiver;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The receiver list, its buttons and the Wi-Fi address row, talking to one
// receiver notifier. The wizard page and the settings tab both host it; the
// host names the translation context and hears the outcomes as signals.
class ReceiverSetupBody : public QWidget
{
    Q_OBJECT

public:
    // Without a notifier nothing is built.
    ReceiverSetupBody(NtfReceiver *notifier, const char *context, bool wizardPage, QWidget *parent = nullptr);

    QString selectedName() const { return m_selectedName; }
    // Back, left and right belong to a focused address or port field; up
    // and down walk the focus. Consumes what it uses.
    void handleAction(Action *action);
    void resetStatus();
    bool isEditingAddress() const { return addressFieldFocused(); }

    // Address and port as typed: an IPv4 address or a host name, and a
    // port of 1 to 65535.
    static bool isValidAddress(const QString &address);
    static bool isValidPort(const QString &port, int *value);

    QLabel *statusLabel() const { return m_header; }
    QLabel *discoveryLabel() const { return m_discovery; }
    QLabel *selectedNameLabel() const { return m_selectedLabel; }
    QListWidget *list() const { return m_list; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *selectButton() const { return m_select; }
    QPushButton *resetButton() const { return m_reset; }
    QWidget *addressRow() const { return m_addressRow; }
    QLineEdit *addressEdit() const { return m_addressEdit; }
    QLineEdit *portEdit() const { return m_portEdit; }
    QPushButton *applyButton() const { return m_apply; }

public slots:
    void slot_receiversFound(QStringList receivers);
    void slot_addressSet(bool success);
    void slot_receiverSelected(bool success, bool restart);
    void slot_receiverDefaultsSet(bool success);
    void slot_receiverItemClicked(QListWidgetItem *item);
    void slot_refreshButtonClicked(bool checked = false);
    void slot_selectButtonClicked(bool checked = false);
    void slot_setIpClicked();
    void slot_resetButtonClicked(bool checked = false);

signals:
    // A list holding the selected receiver arrived.
    void signal_selectedInList();
    void signal_selectionSucceeded();
    void signal_defaultsReset();
    void signal_restart();

private:
    QString text(const char *key) const;
    void build();
    void buildAddressRow();
    void showSelectedName();
    bool addressFieldFocused() const;

    NtfReceiver *m_notifier;
    const char *m_context;
    bool m_wizardPage;
    QString m_selectedName;
    QFont m_itemFont;
    QLabel *m_header = nullptr;
    QLabel *m_discovery = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_selectedLabel = nullptr;
    QListWidget *m_list = nullptr;
    KineticScroller *m_scroller = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_select = nullptr;
    QPushButton *m_reset = nullptr;
    QWidget *m_addressRow = nullptr;
    QLineEdit *m_addressEdit = nullptr;
    QLineEdit *m_portEdit = nullptr;
    QPushButton *m_apply = nullptr;
};

// The wizard's receiver page: continue once a receiver is selected.
class ReceiverSetupView : public ContentPage
{
    Q_OBJECT

public:
    explicit ReceiverSetupView(NtfReceiver *notifier);

    void leftButtonClicked() override { emit signal_close_view(); }
    void rightButtonClicked() override { emit signal_receiver_select_finished(m_selected); }
    void handleAction(Action *action) override;

    bool isSelected() const { return m_selected; }
    ReceiverSetupBody *body() const { return m_body; }

signals:
    void signal_restart();
    void signal_receiver_select_finished(bool selected);
    void signal_close_view();

private:
    ReceiverSetupBody *m_body = nullptr;
    bool m_selected = false;
};
