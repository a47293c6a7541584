#pragma once

#include "orvanetv/settings_widget.h"

#include <QFont>
#include <QList>
#include <QSet>

class AvContent;
class MediaList;
class MediaObject;
class NtfBcastChannelListEdit;
class OvServices;
class OvTableWidget;
class QCheckBox;
class QLabel;
class QMouseEvent;
class QPushButton;
class QTableWidget;

// The channel-list editor: visible services in channel order on the left,
// hidden ones on the right. Moves stay in the tables, and the catalogue
// untouched, until the widget is applied; a reset refills the tables.
class SettingsChannelListWidget : public SettingsBasicWidget
{
    Q_OBJECT

public:
    explicit SettingsChannelListWidget(QWidget *parent = nullptr);

    void setOption(UIOption *option) override;
    void applyValue() override;
    void resetValue() override;
    void handleAction(Action *action) override;

    void setChannelListEditNotifier(NtfBcastChannelListEdit *notifier) { m_notifier = notifier; }
    // The active services (the channel list); fills both tables.
    void setServices(MediaList *activeServices);
    void clearLists();

    OvTableWidget *visibleTable() const { return m_visible; }
    OvTableWidget *hiddenTable() const { return m_hidden; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *upButton() const { return m_up; }
    QPushButton *downButton() const { return m_down; }
    QCheckBox *tvBox() const { return m_tv; }
    QCheckBox *radioBox() const { return m_radio; }
    QCheckBox *protectedBox() const { return m_protected; }
    QLabel *errorLabel() const { return m_error; }

    static QList<int> selectedRows(QTableWidget *table);

public slots:
    void slot_upClicked();
    void slot_downClicked();
    void slot_mouseReleasedOnSelected(QMouseEvent *event);
    void slot_mouseReleasedOnAll(QMouseEvent *event);
    void slot_addButtonClicked();
    void slot_removeButtonClicked();
    void slot_radioStateChanged(int state);
    void slot_protectedStateChanged(int state);
    void slot_tvStateChanged(int state);

private:
    OvTableWidget *createTable();
    void buildControl();
    void fillTables();
    void appendRow(QTableWidget *table, int number, MediaObject *service);
    void insertRow(QTableWidget *table, int row, int number, const QString &title, int id);
    void renumber();
    void selectByKind();
    void moveSelected(bool up);
    void setRowSelected(QTableWidget *table, int row, bool selected);
    void toggleRowAt(QTableWidget *table, QMouseEvent *event);
    void stepCurrentRow(QTableWidget *table, Action *action);
    void showMissing(const QStringList &titles);
    OvServices *allServices() const;
    MediaObject *findInAll(int id) const;
    MediaObject *findInActive(int id) const;
    static int rowId(QTableWidget *table, int row);
    int rowForNumber(int number) const;

    NtfBcastChannelListEdit *m_notifier = nullptr;
    MediaList *m_active = nullptr;
    // The viewer moved channels: OK numbers the visible list in its order.
    bool m_reordered = false;
    // Shown services the viewer hid: OK takes them out of the channel list.
    QSet<int> m_pendingRemovals;
    QFont m_itemFont;
    QWidget *m_container = nullptr;
    OvTableWidget *m_visible = nullptr;
    OvTableWidget *m_hidden = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QCheckBox *m_tv = nullptr;
    QCheckBox *m_radio = nullptr;
    QCheckBox *m_protected = nullptr;
    QLabel *m_error = nullptr;
};
