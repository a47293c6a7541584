#pragma once

#include <QDialog>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

class AbstractPlayerControl;
class AbstractViewControl;
class Action;
class BasePluginCfgObject;
class BackgroundWidget;
class CeHandler;
class ClipObject;
class DictionaryHandler;
class ESGViewControl;
class ExtrasViewControl;
class FullScreenView;
class MaintenanceViewControl;
class MediaList;
class MediaObject;
class NtfPlayerStatus;
class NtfRecorder;
class NtfUpdate;
class OrvaneMainWindow;
class OvServices;
class PlaybackViewControl;
class PlaylistGroup;
class RecViewControl;
class RecorderHandlerServant;
class SearchViewControl;
class SettingsViewControl;
class TeletextViewControl;
class TvViewControl;
class UIOption;
class UIOptionGroup;

// The application controller: settings store, main window, full-screen
// view, the nine view controls, the catalogue connection, the action
// dispatcher, playback, view switching, the two window modes and the close
// and restart sequences. Everything runs on the GUI thread.
class UIControl : public QObject
{
    Q_OBJECT

public:
    // Asks a yes/no question; answers 0 for no. The default shows a MessageCard.
    using QuestionAsker = std::function<int(const QString &title, const QString &heading, const QString &text)>;
    // Tells something that needs no answer. The default shows a MessageCard with OK.
    using NoticeShower = std::function<void(const QString &title, const QString &text)>;

    explicit UIControl(QSettings::Scope scope, QObject *parent = nullptr);
    ~UIControl() override;

    // Before init: the catalogue connection to use instead of a new one
    // (not owned).
    void setCeHandler(CeHandler *handler) { m_ceHandler = handler; }
    void setQuestionAsker(QuestionAsker asker) { m_askQuestion = std::move(asker); }
    void setNoticeShower(NoticeShower shower) { m_showNotice = std::move(shower); }

    bool init(DictionaryHandler *dictionary);
    void loadSettings();

    // Returns true when it had to create the identifier.
    bool ensureInstallationId(QSettings *settings);
    // Once a run: says that the settings file cannot be read or written;
    // the settings then live in memory only.
    void tellSettingsStoreTrouble();
    void switchToControl(AbstractViewControl *next);
    void goBack();
    void switchToWindowedMode();
    void switchToFullScreenMode();

    void play(MediaObject *object);
    void startPlay(bool windowed);
    void stopPlayer();
    void stopPlayback();
    void pause();
    void resume();
    void playNextChannel();
    void playPrevChannel();
    void setMode(int mode);
    void startDiscover();

    bool eventFilter(QObject *watched, QEvent *event) override;

    QString installationId() const { return m_installationId; }
    QSettings *settings() const { return m_settings; }
    FullScreenView *view() const { return m_view; }
    OrvaneMainWindow *mainWindow() const { return m_mainWindow; }
    BackgroundWidget *backgroundWidget() const { return m_backgroundWidget; }
    CeHandler *ceHandler() const { return m_ceHandler; }
    // All nine, each built on the way when it was not yet.
    QList<AbstractViewControl *> controls();
    AbstractViewControl *currentControl() const { return m_currentControl; }
    QList<AbstractViewControl *> history() const { return m_history; }
    MaintenanceViewControl *maintenanceControl() const { return m_maintenanceControl; }
    TvViewControl *tvControl() const { return m_tvControl; }
    // Live TV and maintenance are built by init; the other screens when
    // first asked for (null before init).
    PlaybackViewControl *playbackControl();
    ESGViewControl *guideControl();
    TeletextViewControl *teletextControl();
    RecViewControl *recControl();
    SearchViewControl *searchControl();
    ExtrasViewControl *extrasControl();
    SettingsViewControl *settingsControl();
    MediaObject *playObject() const;
    AbstractPlayerControl *playerControl() const;
    QWidget *videoWidget() const;
    QWidget *pipWidget() const { return m_pipWidget; }
    NtfUpdate *updateNotifier() const;
    const QTimer &startDelayTimer() const { return m_startDelayTimer; }
    const QTimer &updateCheckTimer() const { return m_updateCheckTimer; }
    int playbackStartDelay() const { return m_playbackStartDelay; }
    int seekStep() const { return m_seekStep; }
    bool isFullScreenToggleGuarded() const { return m_fullScreenToggleGuard.isActive(); }
    bool isWindowed() const { return m_windowed; }
    bool isBusy() const { return m_busy; }
    bool isClosing() const { return m_closing; }
    bool isTerminating() const { return m_terminateRequested; }
    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return m_paused; }
    bool isMaintenanceMode() const { return m_maintenanceMode; }
    // The program's own option group ("UI_options"); a new set replaces
    // (and deletes) the previous one.
    QList<UIOptionGroup *> createUiOptionGroups();
    QList<UIOptionGroup *> uiOptionGroups() const { return m_uiOptionGroups; }

signals:
    void signal_receiverWaitTimeout();

public slots:
    void slot_start();
    void slot_quit();
    // A termination signal or the session's end: nobody can answer a
    // question, so running recordings stop and the program closes.
    void slot_terminate();
    void slot_activateUrl(const QString &url);
    void slot_actionReceived(Action *action);
    void slot_screenResolutionChanged(int screen);
    void slot_introFinished();
    void slot_pluginConfigurationsUpdated();
    void slot_pluginServicesUpdated(void *content);
    void slot_startReceiverWaitTimer();
    void slot_stopReceiverWaitTimer();
    void slot_pluginActiveNoDB();
    void slot_startScan();
    void slot_showLocationPage();
    void slot_showProblemMessage(int problem);
    void slot_showSearch();
    void slot_startPlayback();
    void slot_stop();
    void slot_playbackStarted(bool ok);
    void slot_playbackBlocked();
    void slot_playbackUnblocked();
    void slot_streamingPlaybackStopped();
    void slot_bcastPlaybackStarted(bool);
    void slot_playBackWidgetClicked();
    void slot_recordRequested(MediaList *list, MediaObject *object);
    void slot_timedRecordRequested(QString name, ulong start, ulong end, MediaList *list);
    void slot_modifyRecordingRequested(ClipObject *clip, ulong start, ulong end, QString name);
    void slot_timeShiftRequested(MediaObject *object);
    void slot_recordStopRequested(MediaList *list, MediaObject *object);
    void slot_recordingActive(MediaObject *recording);
    void slot_recordingActivating(MediaObject *) {}
    void slot_recordingDeactivating(MediaObject *) {}

private slots:
    void slot_receiverWaitTimeout();
    void slot_updateTimeoutCheck();
    void slot_saveSettings(const QString &key, const QVariant &value);
    void slot_optionChanged(UIOption *option);

private:
    using ListStep = MediaObject *(MediaList::*)(MediaObject *);
    void stepChannel(ListStep step, bool forward);
    void applyScreenGeometry();
    void createControls();
    template <class Control>
    Control *built(Control *&control);
    void adoptControl(AbstractViewControl *control);
    QList<BasePluginCfgObject *> pluginConfigurations() const;
    void connectCatalogue();
    void adoptLoadedPlugins();
    void connectRecorderHandler();
    void findMediaGroups();
    void rememberNotifier(QObject *notifier);
    void handleServicesUpdated();
    bool isActionAllowed(int type) const;
    void dispatch(Action *action);
    void seekStepAction(int type);
    void toggleFullScreen();
    void togglePip();
    void switchPipPlayer();
    void toggleTeletext();
    bool pipAndTeletextAllowed() const;
    void switchTeletextOff();
    void switchPipOff();
    void bringPipToFront();
    // Whether the current screen leaves the picture to be seen, to the player.
    void tellPictureCover();
    bool confirmStopOfRecordings();
    bool beginClosing();
    void endBusy();
    void tellStoreNotices();
    void closeRequest(const QVariant &payload);
    void restartRequest();
    void closeApplication();
    void restartCatalogue();
    void resetControls();
    void openUrlAfterClose(const QUrl &url, bool ownPackage);
    void startPlayLocked(bool windowed);
    void startNow();
    void placeCentralWidget(QWidget *widget);
    void releaseVideoWidget();
    bool isCurrent(AbstractViewControl *control) const;
    bool isBroadcastContent(MediaObject *object) const;
    static bool hasPlayedToItsEnd(MediaObject *object);
    void adoptPlayObject(MediaObject *object);
    void prepareDuringDelay(MediaObject *object);
    void playFirstUnlessStarted();
    bool isStartPending();

    QSettings::Scope m_scope;
    QSettings *m_settings = nullptr;
    DictionaryHandler *m_dictionary = nullptr;
    CeHandler *m_ceHandler = nullptr;
    std::unique_ptr<CeHandler> m_ownCeHandler;
    OrvaneMainWindow *m_mainWindow = nullptr;
    BackgroundWidget *m_backgroundWidget = nullptr;
    FullScreenView *m_view = nullptr;

    TvViewControl *m_tvControl = nullptr;
    PlaybackViewControl *m_playbackControl = nullptr;
    ESGViewControl *m_guideControl = nullptr;
    SettingsViewControl *m_settingsControl = nullptr;
    MaintenanceViewControl *m_maintenanceControl = nullptr;
    ExtrasViewControl *m_extrasControl = nullptr;
    SearchViewControl *m_searchControl = nullptr;
    RecViewControl *m_recControl = nullptr;
    TeletextViewControl *m_teletextControl = nullptr;
    // The controls built so far, in the order they were.
    QList<AbstractViewControl *> m_controls;
    // What every control received so far; a control built later gets it too.
    bool m_settingsLoaded = false;
    bool m_groupsDelivered = false;
    bool m_configurationsDelivered = false;
    QSize m_controlSize;
    AbstractViewControl *m_currentControl = nullptr;
    QList<AbstractViewControl *> m_history;

    OvServices *m_serviceList = nullptr;
    PlaylistGroup *m_playlistGroup = nullptr;
    QPointer<AbstractPlayerControl> m_playerControl;
    QPointer<MediaObject> m_playObject;
    QPointer<QWidget> m_videoWidget;
    // The player control owns it; a catalogue close deletes it.
    QPointer<QWidget> m_pipWidget;
    QTimer m_startDelayTimer;
    int m_playbackStartDelay = 500;
    QTimer m_receiverWaitTimer;
    int m_receiverWait = 1000;
    QTimer m_updateCheckTimer;
    QTimer m_fullScreenToggleGuard;
    int m_seekBase = 120;
    int m_seekStep = 120;
    QList<QPointer<QObject>> m_connectedNotifiers;
    QPointer<NtfUpdate> m_updateNotifier;
    QPointer<NtfRecorder> m_recorderNotifier;
    QPointer<NtfPlayerStatus> m_playerStatusNotifier;
    RecorderHandlerServant *m_recorderHandler = nullptr;
    QMutex m_playMutex;
    bool m_startRequestedDuringStart = false;
    bool m_playWithoutDelay = false;
    bool m_stopping = false;
    QuestionAsker m_askQuestion;
    NoticeShower m_showNotice;
    bool m_settingsTroubleTold = false;
    QPointer<QDialog> m_openQuestion;
    bool m_terminateRequested = false;

    QString m_installationId;
    bool m_closing = false;
    bool m_controlsBuilt = false;
    bool m_busy = true;
    bool m_startFinished = false;
    bool m_closePending = false;
    bool m_playing = false;
    bool m_paused = false;
    bool m_maintenanceMode = false;
    bool m_hasBroadcastPlugin = false;
    bool m_keepViewOnNextStart = false;
    // Live TV was blocked while another screen was open: it shows the block
    // when the viewer comes back to it.
    bool m_blockWaiting = false;
    bool m_windowed = false;
    bool m_scanCheckDone = false;
    bool m_servicesUpdateDeferred = false;
    bool m_eulaAccepted = false;
    // Defined beside createUiOptionGroups, where the groups are complete.
    void releaseUiOptionGroups();
    QList<UIOptionGroup *> m_uiOptionGroups;
    QList<UIOptionGroup *> m_retiredUiOptionGroups;
};
