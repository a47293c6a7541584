/*
 * Gathers option rows and other pages under tabs and reports to its owner through signals instead
 * of saving, scanning or restarting by itself. Notifiers are handed in before the pages that need
 * them: a parental-control row made before setSettingsNotifier is not covered by it. An edited row
 * changes only what it shows until its applyValue writes the option, which is why cancel can leave
 * without undoing anything in the options. Requests that concern a single key, a scan or a restart
 * have slots and signals of their own beside the OK path.
 */
#pragma once

#include "orvanetv/view.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class Action;
class GraphicsWidgetBar;
class NtfBcastChannelListEdit;
class NtfReceiver;
class NtfScan;
class NtfSettings;
class NtfUpdate;
class OvServices;
class Properties;
class QGraphicsGridLayout;
class QGraphicsWidget;
class SettingsPage;
class SettingsWidget;
class TabGraphicsWidget;
class TextIconButton;
class TitleGraphicsWidget;
class UIOptionList;

// The settings screen: a bar with the title, OK and cancel over one tab per
// page (option categories, receivers, updates, about). OK applies every
// option widget, asks for the save and leaves; cancel only leaves.
class SettingsView : public View
{
    Q_OBJECT

public:
    explicit SettingsView(QGraphicsWidget *parent = nullptr);
    ~SettingsView() override;

    // Keeps a plain pointer that does not turn null when the notifier is destroyed, so the
    // notifier has to outlive its use here or be replaced by another call.
    void setScanNotifier(NtfScan *notifier) { m_scanNotifier = notifier; }
    // Checks the PIN of every parental-control row made afterwards.
    void setSettingsNotifier(NtfSettings *notifier) { m_settingsNotifier = notifier; }
    void setChannelListEditNotifier(NtfBcastChannelListEdit *notifier, OvServices *services);
    void addOptionPage(int category, UIOptionList *options, OvServices *services);
    void addReceiverPage(NtfReceiver *notifier);
    void addWifiReceiverPage(NtfReceiver *notifier);
    void setUpdateNotifiers(const QList<NtfUpdate *> &notifiers);
    void addAboutPage(const QString &version);
    void resetValues();
    void clickCancelButton();
    void handleAction(Action *action);
    void clear();

    // Index of the bar button holding the focus (0 OK, 1 cancel), else -99.
    int focusedBarButtonIndex() const;
    // The page of the tab shown, or null.
    SettingsPage *currentPage() const;

    TabGraphicsWidget *tabs() const { return m_tabs; }
    GraphicsWidgetBar *bar() const { return m_bar; }
    TextIconButton *okButton() const { return m_okButton; }
    TextIconButton *cancelButton() const { return m_cancelButton; }
    // Returns a copy of the list, but the pointers in it are the view's own widgets: changing the
    // list leaves the view as it is, changing a widget does not.
    QList<SettingsWidget *> optionWidgets() const { return m_optionWidgets; }
    QList<SettingsPage *> pages() const { return m_pages; }
    // Null by default, as is wifiReceiverWidget, so callers have to test the result.
    SettingsWidget *receiverWidget() const { return m_receiverWidget; }
    SettingsWidget *wifiReceiverWidget() const { return m_wifiReceiverWidget; }
    bool hasUpdateTab() const { return m_updateTabBuilt; }
    QString versionText() const { return m_versionText; }

signals:
    void signal_backButtonClicked();
    void signal_scanButtonClicked();
    void signal_restart();
    void signal_saveSettings();
    // Carries one key and its value, where the overload without arguments asks for the whole save.
    // A connection by member pointer has to pick one with qOverload.
    void signal_saveSettings(const QString &key, const QVariant &value);

public slots:
    // The default argument allows a direct call as well as a connection to a signal that carries a
    // checked state.
    void slot_okButtonPressed(bool checked = false);
    void slot_cancelButtonClicked(bool checked = false);
    void slot_scanButtonClicked(bool start);
    void slot_restart();
    void slot_saveSettings(const QString &key, const QVariant &value);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    TitleGraphicsWidget *createTitleWidget();
    SettingsPage *addPage(const QString &title, QWidget *body);
    SettingsPage *newPage();
    void focusBarButton(int index);
    void focusPage(bool first);
    bool receiverPageHasFocus(SettingsWidget **focused) const;
    void emptyChannelLists();

    Properties *m_properties;
    GraphicsWidgetBar *m_bar;
    TabGraphicsWidget *m_tabs;
    TextIconButton *m_okButton;
    TextIconButton *m_cancelButton;
    QList<TextIconButton *> m_barButtons;
    QGraphicsWidget *m_leftMargin = nullptr;
    QGraphicsWidget *m_rightMargin = nullptr;
    QGraphicsGridLayout *m_mainLayout = nullptr;
    QGraphicsGridLayout *m_barRowLayout = nullptr;
    QList<SettingsWidget *> m_optionWidgets;
    QList<SettingsPage *> m_pages;
    SettingsWidget *m_receiverWidget = nullptr;
    SettingsWidget *m_wifiReceiverWidget = nullptr;
    QList<QWidget *> m_updatePages;
    bool m_updateTabBuilt = false;
    bool m_applying = false;
    QString m_versionText;
    NtfScan *m_scanNotifier = nullptr;
    NtfSettings *m_settingsNotifier = nullptr;
    NtfBcastChannelListEdit *m_channelListEditNotifier = nullptr;
    // Starts at the same -99 that focusedBarButtonIndex returns for no button, because 0 already
    // means OK.
    int m_focusedBar = -99;
};
