/*
 * Drives one screen by turning user input and status reports into changes of pages, cards and the
 * view bar. Button, swipe, wheel and mouse slots take the input, while the scan, plug-in and
 * receiver slots take the reports. Both sides work on the same state: the scan flags, a shown and
 * a pending flag for the location and receiver pages, and pointers to pages and cards. The wizard
 * pages sit in one list with an index beside it, and an IntroFrame displays them.
 */
#pragma once

#include "orvanetv/abstract_view_control.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTimer>

class BackGroundGraphicsWidget;
class ContentPage;
class CtxNotificationCardControl;
class CtxWifiReceiverCardCtrl;
class IntroFrame;
class LocationView;
class MouseHider;
class NtfBroadcastStatistics;
class NtfReceiver;
class NtfScan;
class NtfSettings;
class QGraphicsScene;
class QGraphicsSceneMouseEvent;
class QMouseEvent;
class QWheelEvent;
class ReceiverSetupView;
class SwipeGesture;
class SwipeGestureRecognizer;
class UIOption;
class ViewBarView;

// The screen shown whenever nothing plays: the theme background with its
// wheels, the view bar, the scan and receiver cards, and the first-run
// wizard with the receiver and country pages.
class MaintenanceViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    MaintenanceViewControl();
    ~MaintenanceViewControl() override;

    void init() override;
    // This screen keeps no media lists, so the groups are dropped here.
    void setMediaListGroup(QList<MediaListGroup *> *) override {}
    void configurationUpdated(const QList<BasePluginCfgObject *> &configurations) override;
    void handleAction(Action *action) override;
    void start(QGraphicsView *view, bool playing) override;
    void stop() override;
    void open() override {}
    void reset(bool full) override;
    void setPlaybackWidget(QWidget *widget) override;
    bool coversPicture() const override { return true; }
    void showPlayback(MediaObject *, int) override {}
    void resize(int width, int height) override;
    void loadSettings(QSettings *settings) override;
    bool hasAllowActionChecker() override { return true; }
    // Together with hasAllowActionChecker() this claims a say over actions and then lets each one
    // through, whatever its type.
    bool allowAction(Action *, bool) override { return true; }

    virtual void showLocationPage(bool deferIfBusy);
    virtual void refreshLocationPage(int reason);
    virtual void showProblemMessage(int problem);
    void showReceiverPage(bool deferIfBusy);
    UIOption *findScanConfigurationOption();

    void setVersionString(const QString &version) { m_version = version; }
    QString versionString() const { return m_version; }
    // The wizard frame is in the scene.
    bool hasOpenPage() const;
    // A scan was begun and none has finished since (killed, stopped): the
    // channel list may be partial.
    bool scanUnfinished() const;
    // A static QString is built during program start-up, so constructors of static objects in
    // other source files must not rely on it being ready.
    static const QString kScanFinished;

    // For tests and the gallery.
    QGraphicsScene *scene() const { return m_scene; }
    // The pointers behind these getters start out null, so a caller that may come early has to
    // test the result.
    BackGroundGraphicsWidget *background() const { return m_background; }
    ViewBarView *viewBar() const { return m_viewBar; }
    CtxNotificationCardControl *notificationCard() const { return m_notificationCard; }
    CtxWifiReceiverCardCtrl *wifiCard() const { return m_wifiCard; }
    IntroFrame *introFrame() const { return m_frame; }
    QList<QWidget *> wizardPages() const { return m_pages; }
    int pageIndex() const { return m_pageIndex; }
    LocationView *locationPage() const { return m_locationPage; }
    ReceiverSetupView *receiverPage() const { return m_receiverPage; }
    // The flag lives in memory and starts false, so after a restart it says nothing of a scan that
    // was cut off; scanUnfinished() answers that.
    bool isScanning() const { return m_scanning; }
    bool isReceiverReady() const { return m_receiverReady; }
    bool isWizardRunning() const { return m_wizardRunning; }
    QStringList foundChannelNames() const { return m_foundChannels; }
    QString outsideApplicationUrl() const { return m_outsideAppUrl; }
    void setOutsideApplicationUrl(const QString &url) { m_outsideAppUrl = url; }
    // The progress page of one report, as the card shows it.
    QString progressPage(quint32 progress, quint32 found) const;

public slots:
    void slot_swipeEvent(SwipeGesture *gesture, QObject *target);
    void slot_wheelEvent(QWheelEvent *event, QObject *target);
    // Presses and moves do nothing on this screen; of the mouse button slots, just the release
    // ones have work to do.
    void slot_mousePressEvent(QMouseEvent *) {}
    void slot_mouseReleaseEvent(QMouseEvent *);
    void slot_mouseMoveEvent(QMouseEvent *) {}
    void slot_mousePressSceneEvent(QGraphicsSceneMouseEvent *) {}
    void slot_mouseReleaseSceneEvent(QGraphicsSceneMouseEvent *);
    void slot_mouseMoveSceneEvent(QGraphicsSceneMouseEvent *) {}
    void slot_backButtonClicked();
    void slot_mmsButtonClicked(bool);
    void slot_esgButtonClicked(bool);
    void slot_channelsButtonClicked(bool);
    void slot_volumeButtonClicked(bool) {}
    void slot_settingsButtonClicked(bool);
    void slot_searchButtonClicked(bool) {}
    void slot_exitButtonClicked(bool);
    void slot_modeButtonClicked(bool);
    void slot_recordingsButtonClicked(bool);
    void slot_launchAppButtonClicked(bool);
    // Each argument is passed by value, so a report can also arrive through a queued connection,
    // after the sender has moved on.
    void slot_scanStatusUpdate(bool finished, bool successful, quint32 progress, quint32 found, quint32 frequency,
                               QStringList names);
    void slot_scanningStarted();
    void slot_scanningStopped();
    void slot_pluginStatusChange(int status);
    void slot_receiverWait();
    void slot_notificationResponse(bool);
    void slot_mouseInLimit(bool top);
    void startIntroView(bool initialStart);

signals:
    void signal_introductionFinished();

private slots:
    void slot_receiverTimeout();
    void slot_introview_next();
    void slot_introview_prev();
    void slot_start_scan(QString country);
    void slot_close_view();
    void slot_receiver_select_finished(bool ready);
    void slot_restart();
    // IntroEula::signal_eula_accepted has this signature and carries false from its left button
    // and true from its right one.
    void slot_eula_accepted(bool accepted);
    void slot_quit();
    void slot_handleAction(Action *action);
    void slot_wifiReceiversFound(QStringList names);
    void slot_wifiReceiverSelected(QString name);
    void slot_receiversFound(QStringList names);

private:
    // Without data the action gets an invalid QVariant, which isValid() tells apart from a real 0
    // or an empty string.
    void emitAction(int type, const QVariant &data = QVariant());
    void buildViewBarButtons();
    void toggleViewBar();
    void putFrameUp();
    void addFrameToScene();
    void restoreScene();
    void addWizardPage(ContentPage *page);
    void dropReceiverPage();
    void dropLocationPage();
    void dropWizardPages();
    void disconnectNotifiers();
    // timeout, cancel and icon convert silently into one another, so a call with them in the wrong
    // order still compiles. Check the order at each call.
    void showCard(const char *title, const char *heading, const QString &text, int timeout, bool cancel, bool icon,
                  const QString &cancelText = QString());
    void endScanBackground();
    void showNoReceiverCard();
    void showWifiCard();
    void hideWifiCard();
    void setWifiReceivers(const QStringList &names);
    bool eulaAccepted() const;
    QString translated(const char *key) const;

    BackGroundGraphicsWidget *m_background = nullptr;
    CtxNotificationCardControl *m_notificationCard = nullptr;
    CtxWifiReceiverCardCtrl *m_wifiCard = nullptr;
    ViewBarView *m_viewBar = nullptr;
    QGraphicsScene *m_scene = nullptr;
    bool m_progressShown = false;
    // Plain pointers: an entry has to leave the list before its object is destroyed.
    QList<QObject *> m_connectedNotifiers;
    QString m_logoFolder;
    QStringList m_foundChannels;
    bool m_streamingPresent = false;
    bool m_recorderPresent = false;
    bool m_scanning = false;
    // The user stopped the scan: late stop and end reports change no card.
    bool m_scanCancelled = false;
    // The card says no receiver was found; its button asks again.
    bool m_receiverRetryOffered = false;
    bool m_edgeReveal = false;
    // QTimer counts in milliseconds, so as an interval this starting value means one second.
    int m_receiverTimeout = 1000;
    QTimer m_receiverTimer;
    MouseHider *m_mouseHider = nullptr;
    QGraphicsView *m_view = nullptr;
    LocationView *m_locationPage = nullptr;
    ReceiverSetupView *m_receiverPage = nullptr;
    // Shown and pending are separate flags for each page, so a page can be waiting for its turn
    // without being on screen. Code that drops a page has to think of both.
    bool m_locationPageShown = false;
    bool m_locationPagePending = false;
    bool m_receiverPageShown = false;
    bool m_receiverPagePending = false;
    bool m_wifiReceiversFound = false;
    bool m_receiverReady = false;
    IntroFrame *m_frame = nullptr;
    // Held as QWidget although addWizardPage takes a ContentPage, so reaching the page's own
    // methods from here needs a cast.
    QList<QWidget *> m_pages;
    // Starts at 0 even though m_pages is empty, so 0 alone does not prove that there is a page;
    // compare it with the size of the list first.
    int m_pageIndex = 0;
    NtfScan *m_scanNotifier = nullptr;
    NtfSettings *m_settingsNotifier = nullptr;
    NtfBroadcastStatistics *m_statisticsNotifier = nullptr;
    NtfReceiver *m_receiverNotifier = nullptr;
    // Same type as m_receiverNotifier, so the compiler does not notice when the two are mixed up.
    NtfReceiver *m_wifiReceiverNotifier = nullptr;
    bool m_wizardRunning = false;
    bool m_receiverPageActive = false;
    // Shown by versionString() until setVersionString() is called.
    QString m_version = QStringLiteral("Unknown");
    QString m_outsideAppUrl;
    SwipeGestureRecognizer *m_swipeRecognizer = nullptr;
    QSettings *m_settings = nullptr;
    bool m_eulaAccepted = false;
    // Starts as an invalid QDateTime. msecsTo() from it gives 0, just as for two toggles at the
    // same instant, and isValid() tells the two cases apart.
    QDateTime m_lastWheelToggle;
};
