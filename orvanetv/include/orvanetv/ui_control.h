#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QVariant>

class AbstractViewControl;
class Action;
class BackgroundWidget;
class DictionaryHandler;
class ESGViewControl;
class ExtrasViewControl;
class FullScreenView;
class MaintenanceViewControl;
class OrvaneMainWindow;
class PlaybackViewControl;
class RecViewControl;
class SearchViewControl;
class SettingsViewControl;
class TeletextViewControl;
class TvViewControl;
class UIOption;
class UIOptionGroup;

// The application controller, in its first form: settings store, main
// window, full-screen view, the nine view controls, view switching, the two
// window modes, the installation id and the close sequence. The catalogue
// connection and playback join it later.
class UIControl : public QObject
{
    Q_OBJECT

public:
    explicit UIControl(QSettings::Scope scope, QObject *parent = nullptr);
    ~UIControl() override;

    bool init(DictionaryHandler *dictionary);
    void loadSettings();

    // Returns true when it had to create the identifier.
    bool ensureInstallationId(QSettings *settings);
    void switchToControl(AbstractViewControl *next);
    void goBack();
    void switchToWindowedMode();
    void switchToFullScreenMode();

    bool eventFilter(QObject *watched, QEvent *event) override;

    QString installationId() const { return m_installationId; }
    QSettings *settings() const { return m_settings; }
    FullScreenView *view() const { return m_view; }
    OrvaneMainWindow *mainWindow() const { return m_mainWindow; }
    BackgroundWidget *backgroundWidget() const { return m_backgroundWidget; }
    QList<AbstractViewControl *> controls() const { return m_controls; }
    AbstractViewControl *currentControl() const { return m_currentControl; }
    QList<AbstractViewControl *> history() const { return m_history; }
    MaintenanceViewControl *maintenanceControl() const { return m_maintenanceControl; }
    TvViewControl *tvControl() const { return m_tvControl; }
    bool isWindowed() const { return m_windowed; }
    bool isBusy() const { return m_busy; }
    bool isClosing() const { return m_closing; }
    // The program's own option group ("UI_options"); a new set replaces
    // (and deletes) the previous one.
    QList<UIOptionGroup *> createUiOptionGroups();

signals:
    void signal_receiverWaitTimeout();

public slots:
    void slot_start();
    void slot_quit();
    void slot_activateUrl(const QString &url);
    void slot_actionReceived(Action *action);
    void slot_screenResolutionChanged(int screen);
    void slot_introFinished() {}

private slots:
    void slot_saveSettings(const QString &key, const QVariant &value);
    void slot_optionChanged(UIOption *option);

private:
    void applyScreenGeometry();
    void createControls();
    bool isActionAllowed(int type) const;
    void dispatch(Action *action);
    void toggleFullScreen();
    void closeRequest();
    void closeApplication();

    QSettings::Scope m_scope;
    QSettings *m_settings = nullptr;
    DictionaryHandler *m_dictionary = nullptr;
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
    QList<AbstractViewControl *> m_controls;
    AbstractViewControl *m_currentControl = nullptr;
    QList<AbstractViewControl *> m_history;

    QWidget *m_videoWidget = nullptr;
    QTimer m_fullScreenToggleGuard;
    int m_playbackStartDelay = 500;
    int m_receiverWait = 1000;
    QString m_installationId;
    bool m_closing = false;
    bool m_controlsBuilt = false;
    bool m_busy = true;
    bool m_startFinished = false;
    bool m_closePending = false;
    bool m_playing = false;
    bool m_maintenanceMode = false;
    bool m_windowed = false;
    bool m_eulaAccepted = false;
    // Defined beside createUiOptionGroups, where the groups are complete.
    void releaseUiOptionGroups();
    QList<UIOptionGroup *> m_uiOptionGroups;
};
