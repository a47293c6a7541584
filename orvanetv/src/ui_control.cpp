/*
 * Runs the television program's screens, windows and playback as one controller, from start to
 * close or restart of the catalogue. Requests arrive as actions from the view, the window, the
 * controls and the notifiers; they pass one filter, go to the current control and then to a
 * dispatcher that switches screens or plays. Playing is split in two: a request sets the play
 * object and starts a delay timer, whose timeout picks the player, the screen and the video
 * widget. Flags for busy, closing, stopping and maintenance decide what is dropped or kept for
 * later. init() must succeed before slot_start() does anything.
 */
#include "orvanetv/ui_control.h"

#include "orvanetv/abstract_player_control.h"
#include "orvanetv/action.h"
#include "orvanetv/background_widget.h"
#include "orvanetv/ce_handler.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/log.h"
#include "orvanetv/maintenance_view_control.h"
#include "orvanetv/media_list.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/media_object.h"
#include "orvanetv/message_card.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/orvane_main_window.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/rec_view_control.h"
#include "orvanetv/search_view_control.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/settings_view_control.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/update_notifier.h"
#include "orvanetv/channel_step.h"
#include "orvanetv/teletext_view_control.h"
#include "orvanetv/tv_view_control.h"
#include "orvanetv/esg_view_control.h"
#include "orvanetv/extras_view_control.h"
#include "orvanetv/playback_view_control.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmapCache>
#include <QScreen>
#include <QUrl>
#include <QUuid>

namespace {

const QString kInstallationId = QStringLiteral("application/general/uuid");
const QString kEulaAccepted = QStringLiteral("application/general/eula-accepted");
const int kUpdateCheckDelay = 30000;
// 86,400,000 ms, which fits a 32-bit int. Up to 24 days would still fit; 25 days, 2,160,000,000,
// would overflow.
const int kUpdateRecheckInterval = 24 * 60 * 60 * 1000;

// A null object gives 0, so the bit tests on the result are false without a null check of their
// own. The callers test 0x10 for live content and 0x20 for streamed content; a type of 0x120, for
// instance, is reduced to 0x20.
int lowByte(MediaObject *object) { return object ? object->getObjectType() & 0xff : 0; }

// Compares the whole type, not just its low byte, so a playlist or another streamed object does
// not count as a clip.
bool isClip(MediaObject *object) { return object && object->getObjectType() == MediaObject::TYPE_CLIP; }

bool isService(MediaObject *object) { return object && object->getObjectType() == MediaObject::TYPE_SERVICE; }

} // namespace

UIControl::UIControl(QSettings::Scope scope, QObject *parent)
    : QObject(parent), m_scope(scope)
{
    // A child: released, and so written out, with the controller.
    m_settings = new QSettings(scope, QCoreApplication::organizationName(), QCoreApplication::applicationName(), this);
    m_fullScreenToggleGuard.setSingleShot(true);
    m_fullScreenToggleGuard.setInterval(1000);
    m_startDelayTimer.setSingleShot(true);
    // Runs with the member's initial delay until init() has read the theme's value and sets the
    // interval again.
    m_startDelayTimer.setInterval(m_playbackStartDelay);
    m_receiverWaitTimer.setSingleShot(true);
    m_updateCheckTimer.setSingleShot(true);
    m_updateCheckTimer.setInterval(kUpdateCheckDelay);
    // Blocks in the card's own event loop and returns its result; confirmStopOfRecordings() takes
    // 0 as a refusal. The card lives in this call's stack frame, so m_openQuestion has a meaning
    // only while exec() runs. Through it slot_terminate() can end the card from outside with
    // done(1).
    m_askQuestion = [this](const QString &title, const QString &heading, const QString &text) {
        MessageCard card;
        card.setMessage(title, heading, text, true, true, true, QString(), QString());
        m_openQuestion = &card;
        ORVANE_DEBUG("question: %s", qPrintable(title));
        return card.exec();
    };
    // Registers its card in m_openQuestion just as a question does, so slot_terminate() can end a
    // notice too. The result is ignored.
    m_showNotice = [this](const QString &title, const QString &text) {
        MessageCard card;
        card.setMessage(title, QString(), text, false, true, true, QString(), QString());
        m_openQuestion = &card;
        card.exec();
    };
}

MediaObject *UIControl::playObject() const { return m_playObject; }
AbstractPlayerControl *UIControl::playerControl() const { return m_playerControl; }
QWidget *UIControl::videoWidget() const { return m_videoWidget; }
NtfUpdate *UIControl::updateNotifier() const { return m_updateNotifier; }

// The order of the teardown matters. Signals and the event filter are cut first, because closing
// windows would otherwise call into a half-destroyed controller. Widgets the window does not own
// are taken out before it is deleted, and the catalogue goes after the controls that were handed
// its groups.
UIControl::~UIControl()
{
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    if (m_mainWindow) {
        disconnect(m_mainWindow, nullptr, this, nullptr);
        m_mainWindow->removeEventFilter(this);
        // A video widget belongs to its player control, not to the window.
        if (m_videoWidget && m_mainWindow->centralWidget() == m_videoWidget) {
            m_mainWindow->takeCentralWidget();
            // Cleared as its parent as well: a widget that is still a child of the window would be
            // deleted with it, and its player control would be left with a dangling pointer.
            m_videoWidget->setParent(nullptr);
        }
    }
    // Deleted here just when it is not the central widget. As the central widget it is a child of
    // the window and goes with it below; deleting it in both places would free it twice.
    if (m_backgroundWidget && (!m_mainWindow || m_mainWindow->centralWidget() != m_backgroundWidget))
        delete m_backgroundWidget;
    delete m_mainWindow; // and the view with it
    m_mainWindow = nullptr;
    m_view = nullptr;
    // The controls outlive every window that shows their scenes.
    qDeleteAll(m_controls);
    // init() took ownership of the dictionary, so its caller must not delete it.
    delete m_dictionary;
    m_ownCeHandler.reset();
    m_ceHandler = nullptr;
    // The option groups were handed to the catalogue, so they are released after it.
    releaseUiOptionGroups();
}

// Builds windows, the first two controls and the catalogue, but plays nothing; slot_start() does
// that afterwards. Takes ownership of the dictionary. A null dictionary is accepted and leaves the
// language alone, while one without any locale makes the start fail before a window exists.
bool UIControl::init(DictionaryHandler *dictionary)
{
    m_dictionary = dictionary;
    if (m_dictionary) {
        if (m_dictionary->availableLocales().isEmpty()) {
            ORVANE_ERROR("Could not load any translation files!");
            return false;
        }
        m_dictionary->setLanguage(m_dictionary->defaultLocale());
    }

    // A catalogue that was set beforehand is used as it is and is not owned; otherwise one is made
    // here and released by the destructor.
    if (!m_ceHandler) {
        m_ownCeHandler = std::make_unique<CeHandler>();
        m_ceHandler = m_ownCeHandler.get();
    }
    const QList<UIOptionGroup *> optionGroups = createUiOptionGroups();

    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    m_playbackStartDelay = general->getInt("playback_start_delay", 500);
    // Zero and negative theme values become 10 ms, so a channel change keeps a short delay in
    // which a further press can replace it. A value of 1 stays 1.
    if (m_playbackStartDelay < 1)
        m_playbackStartDelay = 10;
    m_receiverWait = general->getInt("receiver_wait", 1000);
    m_startDelayTimer.setInterval(m_playbackStartDelay);
    m_startDelayTimer.setSingleShot(true);
    connect(&m_startDelayTimer, &QTimer::timeout, this, &UIControl::slot_startPlayback, Qt::UniqueConnection);

    m_mainWindow = new OrvaneMainWindow;
    m_mainWindow->setWindowTitle(tr("Orvane"));
    m_mainWindow->setDefaultWindowedSize(640, 480);
    connect(m_mainWindow, &OrvaneMainWindow::signal_handleAction, this, &UIControl::slot_actionReceived);
    connect(m_mainWindow, &OrvaneMainWindow::signal_saveSettings, this, &UIControl::slot_saveSettings);

    applyScreenGeometry();
    const QSize screen = ScreenGeometryUtils::screenSize();

    // The view and the key routing exist before any window maps, so that
    // no key typed during the start is lost.
    m_view = new FullScreenView(m_mainWindow);
    m_view->setWindowTitle(tr("Orvane"));
    m_mainWindow->installEventFilter(this);
    connect(m_view, &FullScreenView::signal_keyAction, this, &UIControl::slot_actionReceived, Qt::DirectConnection);

    m_backgroundWidget = new BackgroundWidget;
    // Only now: the engine loads its plug-ins (the player's many libraries)
    // under the loader's lock, which the image plug-ins, smoothing threads
    // and accessibility thread of the first window above would wait for.
    m_ceHandler->startOpeningEngine(optionGroups);
    m_mainWindow->setCentralWidget(m_backgroundWidget);
    m_mainWindow->setGeometry(QRect(QPoint(0, 0), screen));
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
    m_mainWindow->showFullScreen();
    // Lets the main window's pending show and resize events run before the view is raised over it.
    QCoreApplication::processEvents();

    m_view->raise();
    QCoreApplication::processEvents();
    m_view->resize(screen);
    m_view->showFullScreen();
    m_view->raise();
    m_view->move(m_mainWindow->pos());
    m_view->show();
    QCoreApplication::processEvents();
    // Focus given to the main window goes to the view, which turns keys into actions.
    m_mainWindow->setFocusProxy(m_view);
    QCoreApplication::processEvents();

    // The screens' widgets are built while the engine still opens.
    createControls();
    // Gets the same option groups that startOpeningEngine() received above, and runs after the
    // controls exist because the catalogue's signals are connected to slots that use them.
    m_ceHandler->initialize(optionGroups);
    connectCatalogue();

    connect(&m_receiverWaitTimer, &QTimer::timeout, this, &UIControl::slot_receiverWaitTimeout, Qt::UniqueConnection);
    connect(this, &UIControl::signal_receiverWaitTimeout, m_maintenanceControl,
            &MaintenanceViewControl::slot_receiverWait);
    connect(m_maintenanceControl, &MaintenanceViewControl::signal_introductionFinished, this,
            &UIControl::slot_introFinished);
    // Covers the two controls built so far; adoptControl() makes this connection for those built
    // later.
    for (AbstractViewControl *control : qAsConst(m_controls))
        connect(control, &AbstractViewControl::signal_handleAction, this, &UIControl::slot_actionReceived);
    if (QScreen *primary = QGuiApplication::primaryScreen())
        connect(primary, &QScreen::geometryChanged, this, [this] { slot_screenResolutionChanged(0); });
    connect(&m_updateCheckTimer, &QTimer::timeout, this, &UIControl::slot_updateTimeoutCheck, Qt::UniqueConnection);

    for (AbstractViewControl *control : qAsConst(m_controls)) {
        control->init();
        QCoreApplication::processEvents();
    }
    // Set after the last control is initialised. Until then slot_start(), slot_activateUrl() and
    // slot_screenResolutionChanged() return at once, slot_quit() leaves the application directly,
    // and slot_terminate() just notes the wish.
    m_controlsBuilt = true;
    // beginClosing() leaves m_closing set when it is called before the controls are built. A close
    // that got that far during the event runs above therefore makes init() report failure.
    return !m_closing;
}

// Called once, from init(). A restart quits and initialises the same catalogue object, so these
// connections survive it; calling this again would double most of them, as they are not made
// unique.
void UIControl::connectCatalogue()
{
    CeHandler *ce = m_ceHandler;
    // Direct, so the new service list is taken over before the emitting call goes on.
    connect(ce, &CeHandler::signal_pluginContentUpdated, this, &UIControl::slot_pluginServicesUpdated,
            Qt::DirectConnection);
    connect(ce, &CeHandler::signal_stop, this, &UIControl::slot_stop);
    connect(ce, &CeHandler::signal_pluginConfigurationsUpdated, this, &UIControl::slot_pluginConfigurationsUpdated);
    connect(ce, &CeHandler::signal_streamingPlaybackStopped, this, &UIControl::slot_streamingPlaybackStopped);
    connect(ce, &CeHandler::signal_startReceiverWaitTimer, this, &UIControl::slot_startReceiverWaitTimer);
    connect(ce, &CeHandler::signal_stopReceiverWaitTimer, this, &UIControl::slot_stopReceiverWaitTimer);
    connect(ce, &CeHandler::signal_startScan, this, &UIControl::slot_startScan);
    connect(ce, &CeHandler::signal_showLocationPage, this, &UIControl::slot_showLocationPage);
    connect(ce, &CeHandler::signal_pluginActiveNoDB, this, &UIControl::slot_pluginActiveNoDB);
    connect(ce, &CeHandler::signal_showProblemMessage, this, &UIControl::slot_showProblemMessage);
}

// Only what the start shows: live TV, and maintenance for a first run or a
// missing service list. The other screens cost the first picture nothing.
void UIControl::createControls()
{
    m_tvControl = new TvViewControl;
    m_maintenanceControl = new MaintenanceViewControl;
    m_history.clear();
    // The other control pointers stay null until built() is asked for them, so code that must not
    // build a screen has to test the pointer itself.
    m_controls = {m_tvControl, m_maintenanceControl};
    ThemeHandler::instance()->applyThemeConfs(m_controls);
    for (AbstractViewControl *control : qAsConst(m_controls))
        connect(control, &AbstractViewControl::signal_saveSettings, this, &UIControl::slot_saveSettings);
}

// Builds a screen the first time something needs it and returns the same one afterwards. Without a
// view nothing is built and the result can be null, which switchToControl() accepts and ignores.
template <class Control>
Control *UIControl::built(Control *&control)
{
    if (!control && m_view) {
        // The member is set before adoptControl() runs. adoptControl() compares its argument with
        // m_playbackControl, and a request for the same screen from within its init() must find it
        // instead of building a second one.
        control = new Control;
        adoptControl(control);
    }
    return control;
}

PlaybackViewControl *UIControl::playbackControl() { return built(m_playbackControl); }
ESGViewControl *UIControl::guideControl() { return built(m_guideControl); }
TeletextViewControl *UIControl::teletextControl() { return built(m_teletextControl); }
RecViewControl *UIControl::recControl() { return built(m_recControl); }
SearchViewControl *UIControl::searchControl() { return built(m_searchControl); }
ExtrasViewControl *UIControl::extrasControl() { return built(m_extrasControl); }
SettingsViewControl *UIControl::settingsControl() { return built(m_settingsControl); }

// Builds every screen that does not exist yet, so it is costly. Loops that only mean to reach the
// existing screens go over m_controls instead.
QList<AbstractViewControl *> UIControl::controls()
{
    if (!m_view)
        return m_controls;
    return {m_tvControl,        playbackControl(), guideControl(),  settingsControl(), m_maintenanceControl,
            extrasControl(),    searchControl(),   recControl(),    teletextControl()};
}

// A control built after the start: it is given, in the start's order, all
// that the controls built then have received since.
void UIControl::adoptControl(AbstractViewControl *control)
{
    ThemeHandler::instance()->applyThemeConf(control);
    connect(control, &AbstractViewControl::signal_saveSettings, this, &UIControl::slot_saveSettings);
    connect(control, &AbstractViewControl::signal_handleAction, this, &UIControl::slot_actionReceived);
    m_controls.append(control);
    control->init();
    // Each of these flags records that the others have already had this delivery. If one is not
    // set, the control is in m_controls by now and gets the data with the others when it comes.
    if (m_settingsLoaded)
        control->loadSettings(m_settings);
    // Invalid until switchToFullScreenMode() has run once; that call sizes the controls existing
    // then.
    if (m_controlSize.isValid())
        control->resize(m_controlSize.width(), m_controlSize.height());
    if (m_groupsDelivered)
        control->setMediaListGroup(m_ceHandler->getRecorderGroups());
    // The live screen gets the notifier in adoptLoadedPlugins(); of the screens built on demand,
    // only the playback screen takes it.
    if (control == m_playbackControl && m_updateNotifier)
        m_playbackControl->setUpdateNtf(m_updateNotifier);
    if (m_configurationsDelivered)
        control->configurationUpdated(pluginConfigurations());
}

// Returns a copy of the list, and an empty one when the catalogue has none, so callers can iterate
// without a null check. The configuration objects themselves are shared, not copied.
QList<BasePluginCfgObject *> UIControl::pluginConfigurations() const
{
    QList<BasePluginCfgObject *> *configurations = m_ceHandler->getPluginConfigurations();
    return configurations ? *configurations : QList<BasePluginCfgObject *>();
}

// Takes the size of the screen the main window is on, else of the primary screen, else 1280 by
// 720. Runs again at each switch to full screen, so moving to another monitor or changing its
// resolution recalculates the scale, the fonts and the unit width.
void UIControl::applyScreenGeometry()
{
    const QScreen *screen = m_mainWindow && m_mainWindow->screen() ? m_mainWindow->screen()
                                                                    : QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(1280, 720);
    ScreenGeometryUtils::setScreenSize(size);
    const Properties *geometry = ThemeHandler::instance()->getProperties(QStringLiteral("screen.properties"));
    // A theme that names no width or height is taken to be designed for the actual screen size.
    ScreenGeometryUtils::setConfiguredScreenSize(geometry->getInt("width", size.width()),
                                                 geometry->getInt("height", size.height()));
    ScreenGeometryUtils::setScaleFromTheme(QString::fromStdString(geometry->getString("scale-factor", "")),
                                           QString::fromStdString(geometry->getString("scale-at-1080-lines", "")));
    ScreenGeometryUtils::setMinimumFontPixels(geometry->getInt("minimum-font-pixels", 0));
    // The start loaded the theme's sheet before the screen was known.
    if (!qApp->styleSheet().isEmpty())
        ThemeHandler::instance()->applyStyleSheet();
    // The scale is set above before these theme lengths pass through scaled(); the result is
    // rounded to whole pixels.
    const auto themePixels = [geometry](const char *key, int fallback) {
        return qRound(ScreenGeometryUtils::scaled(geometry->getInt(key, fallback)));
    };
    ScreenGeometryUtils::calculateDefaultUnitWidth(themePixels("margin-width", 24),
                                                   themePixels("minimum-default-unit-width", 240),
                                                   themePixels("spacer", 4));
}

void UIControl::loadSettings()
{
    if (m_mainWindow)
        m_mainWindow->loadSettings(m_settings);
    // From here on adoptControl() loads the settings into screens built later, which this loop
    // cannot reach.
    m_settingsLoaded = true;
    for (AbstractViewControl *control : qAsConst(m_controls))
        control->loadSettings(m_settings);
}

// Second stage of the start, for a controller whose init() succeeded. The maintenance screen is
// shown first, since something must stand there while plug-ins load; the first service update or
// the plug-in configurations replace it later. m_busy is released at the end, where a close asked
// for meanwhile is carried out.
void UIControl::slot_start()
{
    if (!m_controlsBuilt || m_closing)
        return;
    m_maintenanceControl->start(m_view, false);
    m_currentControl = m_maintenanceControl;
    // The maintenance control is started by hand here rather than through switchToControl(), so
    // the history entry that goBack() relies on has to be made here too.
    m_history.append(m_maintenanceControl);
    m_view->update();
    switchToFullScreenMode();
    QCoreApplication::processEvents();

    m_maintenanceControl->setVersionString(m_ceHandler->versionString());
    const bool firstRun = ensureInstallationId(m_settings);
    // Comes after ensureInstallationId() because the sync() done there for a new id is the first
    // write, and a failed one shows in the settings' status.
    tellSettingsStoreTrouble();
    m_eulaAccepted = m_settings->value(kEulaAccepted, false).toBool();
    m_maintenanceMode = true;
    if (!m_eulaAccepted)
        m_maintenanceControl->startIntroView(firstRun);

    if (m_ceHandler->loadPlugins())
        adoptLoadedPlugins();
    slot_pluginConfigurationsUpdated();
    // While a page such as the introduction is open, the wait is not started here;
    // slot_introFinished() starts it or handles a service update that was put off.
    if (m_hasBroadcastPlugin && !m_maintenanceControl->hasOpenPage())
        m_receiverWaitTimer.start(m_receiverWait);
    connectRecorderHandler();

    m_startFinished = true;
    endBusy();
    // After the start, so that a card waiting for the viewer holds up nothing.
    QTimer::singleShot(0, this, &UIControl::tellStoreNotices);
}

// Stored data that could not be read back or written (a full disk).
void UIControl::tellStoreNotices()
{
    // endBusy() may have begun a close between the queuing of this call and its turn.
    if (m_closing || !m_ceHandler)
        return;
    for (const QString &notice : m_ceHandler->storeNotices())
        m_showNotice(QString(), notice);
}

// Ends a stretch in which actions were dropped and carries out the one close that was kept. m_busy
// has to be cleared first, or slot_actionReceived() would just note the close again.
void UIControl::endBusy()
{
    m_busy = false;
    if (!m_closePending)
        return;
    m_closePending = false;
    // A terminate request goes straight to closing. A close by the viewer is sent as an action, so
    // it passes the same filter as when it was first made.
    if (m_terminateRequested)
        closeRequest(QVariant());
    else
        slot_actionReceived(new Action(this, Action::CLOSE_ORVANE));
}

// Hands the groups and the update notifier to everything that exists, after the first start and
// after a restart of the catalogue. Setting m_groupsDelivered lets adoptControl() do the same for
// screens built later.
void UIControl::adoptLoadedPlugins()
{
    findMediaGroups();
    QList<MediaListGroup *> *groups = m_ceHandler->getRecorderGroups();
    m_groupsDelivered = true;
    for (AbstractViewControl *control : qAsConst(m_controls))
        control->setMediaListGroup(groups);
    m_mainWindow->setMediaListGroups(groups);
    m_updateNotifier = m_ceHandler->getUpdateNotifier();
    if (m_updateNotifier) {
        m_updateNotifier->loadSettings(m_settings);
        connect(m_updateNotifier.data(), &NtfUpdate::signal_handleAction, this, &UIControl::slot_actionReceived,
                Qt::UniqueConnection);
        m_tvControl->setUpdateNtf(m_updateNotifier);
        if (m_playbackControl)
            m_playbackControl->setUpdateNtf(m_updateNotifier);
    }
    // The delay is given explicitly because slot_updateTimeoutCheck() leaves the timer's interval
    // at one day, and a plain start() after a restart would wait that long instead of 30 seconds.
    m_updateCheckTimer.start(kUpdateCheckDelay);
}

void UIControl::connectRecorderHandler()
{
    m_recorderHandler = m_ceHandler->getRecorderHandler();
    // The recorder interface has no signals that can be named here, so the object behind it is
    // cast across to QObject and connected by signature text. Such texts are matched at run time:
    // a changed signature still compiles and shows up only as a warning and a slot that is not
    // called. m_recorderHandler stays set even when the cast fails.
    auto *handler = dynamic_cast<QObject *>(m_recorderHandler);
    if (!handler)
        return;
    connect(handler, SIGNAL(signal_recordRequested(MediaList *, MediaObject *)), this,
            SLOT(slot_recordRequested(MediaList *, MediaObject *)), Qt::UniqueConnection);
    connect(handler, SIGNAL(signal_timedRecordRequested(QString, ulong, ulong, MediaList *)), this,
            SLOT(slot_timedRecordRequested(QString, ulong, ulong, MediaList *)), Qt::UniqueConnection);
    connect(handler, SIGNAL(signal_modifySchedulingRequested(ClipObject *, ulong, ulong, QString)), this,
            SLOT(slot_modifyRecordingRequested(ClipObject *, ulong, ulong, QString)), Qt::UniqueConnection);
    connect(handler, SIGNAL(signal_timeShiftRequested(MediaObject *)), this,
            SLOT(slot_timeShiftRequested(MediaObject *)), Qt::UniqueConnection);
    connect(handler, SIGNAL(signal_recordStopRequested(MediaList *, MediaObject *)), this,
            SLOT(slot_recordStopRequested(MediaList *, MediaObject *)), Qt::UniqueConnection);
}

// Keeps the first group of each kind and leaves pointers that are already set alone, so repeated
// calls are cheap. That is also why restartCatalogue() must clear both pointers: otherwise the
// groups of the old catalogue would stay in use.
void UIControl::findMediaGroups()
{
    QList<MediaListGroup *> *groups = m_ceHandler->getRecorderGroups();
    if (!groups)
        return;
    for (MediaListGroup *group : qAsConst(*groups)) {
        if (!group)
            continue;
        if (group->getObjectType() == MediaObject::TYPE_SERVICES_GROUP && !m_serviceList)
            m_serviceList = qobject_cast<OvServices *>(group);
        else if (group->getObjectType() == MediaObject::TYPE_PLAYLIST_GROUP && !m_playlistGroup)
            m_playlistGroup = qobject_cast<PlaylistGroup *>(group);
    }
}

// Runs at the start, after a restart and whenever the catalogue reports a change, so the same
// notifiers come by repeatedly; unique connections keep their slots from being called several
// times per signal. Configuration type 1 counts as broadcast, 2 as streaming, and 4 supplies an
// input notifier.
void UIControl::slot_pluginConfigurationsUpdated()
{
    ORVANE_DEBUG("slot_pluginConfigurationsUpdated()");
    const QList<BasePluginCfgObject *> list = pluginConfigurations();
    m_configurationsDelivered = true;
    for (AbstractViewControl *control : qAsConst(m_controls))
        control->configurationUpdated(list);

    bool broadcast = false;
    bool streaming = false;
    for (BasePluginCfgObject *configuration : list) {
        if (!configuration)
            continue;
        switch (configuration->getType()) {
        case 1: {
            broadcast = true;
            if (auto *recorder = qobject_cast<NtfRecorder *>(configuration->getNotifier(NtfRecorder::TYPE_ID))) {
                connect(recorder, &NtfRecorder::signal_recordingActivating, this, &UIControl::slot_recordingActivating,
                        Qt::UniqueConnection);
                // Queued, so that slot_recordingActive(), which may stop the player and start it
                // on another service, runs from the event loop and not inside the recorder's
                // signal. Combining two flags gives an integer, hence the cast.
                connect(recorder, &NtfRecorder::signal_recordingActive, this, &UIControl::slot_recordingActive,
                        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
                // Direct, so the slot has run before the emitting call goes on.
                connect(recorder, &NtfRecorder::signal_recordingDeactivating, this,
                        &UIControl::slot_recordingDeactivating,
                        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
                m_recorderNotifier = recorder;
                rememberNotifier(recorder);
            }
            if (auto *status = qobject_cast<NtfPlayerStatus *>(configuration->getNotifier(NtfPlayerStatus::TYPE_ID))) {
                connect(status, &NtfPlayerStatus::signal_playbackBlocked, this, &UIControl::slot_playbackBlocked,
                        Qt::UniqueConnection);
                connect(status, &NtfPlayerStatus::signal_playbackUnblocked, this, &UIControl::slot_playbackUnblocked,
                        Qt::UniqueConnection);
                connect(status, &NtfPlayerStatus::signal_playbackStarted, this, &UIControl::slot_bcastPlaybackStarted,
                        Qt::UniqueConnection);
                m_playerStatusNotifier = status;
                rememberNotifier(status);
            }
            break;
        }
        case 2:
            streaming = true;
            if (auto *status = qobject_cast<NtfPlayerStatus *>(configuration->getNotifier(NtfPlayerStatus::TYPE_ID))) {
                // A clip that fails to start is reported through this signal; the slot then goes
                // on to the next one.
                connect(status, &NtfPlayerStatus::signal_playbackStarted, this, &UIControl::slot_playbackStarted,
                        Qt::UniqueConnection);
                rememberNotifier(status);
            }
            break;
        case 4:
            if (auto *input = qobject_cast<NtfInputEvent *>(configuration->getNotifier(NtfInputEvent::TYPE_ID))) {
                connect(input, &NtfInputEvent::signal_handleAction, this, &UIControl::slot_actionReceived,
                        Qt::UniqueConnection);
                rememberNotifier(input);
            }
            break;
        default:
            break;
        }
    }
    m_hasBroadcastPlugin = broadcast;
    // With streaming alone no service list will come to end the maintenance screen, so the
    // playback screen takes over. If the viewer has already moved to another screen, that screen
    // stays.
    if (!broadcast && streaming && isCurrent(m_maintenanceControl))
        switchToControl(playbackControl());
    // Without any plug-in nothing would ever replace the background.
    if (!broadcast && !streaming && isCurrent(m_maintenanceControl))
        m_maintenanceControl->showProblemMessage(2);
}

void UIControl::rememberNotifier(QObject *notifier)
{
    // Configuration updates bring the same notifier again; it is listed once.
    if (!m_connectedNotifiers.contains(notifier))
        m_connectedNotifiers.append(notifier);
}

void UIControl::slot_pluginServicesUpdated(void *) { handleServicesUpdated(); }

// Takes over a new or changed service list: ends maintenance mode, offers an unfinished scan
// again, or starts the first picture. Also called by slot_receiverWaitTimeout() when the plug-in
// turns out to be active, and by slot_introFinished() for an update that was put off. While
// something plays, no new start is made.
void UIControl::handleServicesUpdated()
{
    AvContent *last = m_ceHandler->getLastShownService();
    if (m_currentControl)
        m_currentControl->open();
    findMediaGroups();
    // The first update that meets an open page is put off. slot_introFinished() calls again while
    // the flag is still set, so that call passes this test, and the flag is cleared after it.
    if (m_maintenanceControl->hasOpenPage() && !m_servicesUpdateDeferred) {
        m_servicesUpdateDeferred = true;
        return;
    }
    if (m_maintenanceMode) {
        QList<MediaListGroup *> *groups = m_ceHandler->getRecorderGroups();
        m_groupsDelivered = true;
        for (AbstractViewControl *control : qAsConst(m_controls)) {
            // The current control is on the screen and is left running; the others are stopped,
            // reset and given the new groups.
            if (control == m_currentControl)
                continue;
            control->stop();
            control->reset(false);
            control->setMediaListGroup(groups);
        }
        m_mainWindow->setMediaListGroups(groups);
        m_maintenanceMode = false;
    }
    // A first scan that never finished left a partial list: the scan page
    // is offered again, once a run.
    if (!m_scanCheckDone && !m_playing && m_ceHandler->getPluginState(1) == 3) {
        m_scanCheckDone = true;
        if (m_maintenanceControl->scanUnfinished()) {
            ORVANE_DEBUG("the last scan did not finish: offering the scan page");
            slot_showLocationPage();
            return;
        }
    }
    if (!m_playing && m_ceHandler->getPluginState(1) == 3) {
        // No key asked for this start, so there are no quick presses to
        // let settle: it goes out without the start delay.
        m_playWithoutDelay = true;
        MediaObject *service = m_serviceList && last ? m_serviceList->findByContent(last) : nullptr;
        // Falls back to a channel step when the last shown service has vanished from the list, is
        // not playable or was not stored.
        if (service && service->isPlayable())
            play(service);
        else
            playNextChannel();
        // play() reads the flag when it sets its timer, so it can be dropped at once although the
        // start itself comes later, from the event loop.
        m_playWithoutDelay = false;
    }
}

void UIControl::slot_startReceiverWaitTimer() { m_receiverWaitTimer.start(m_receiverWait); }

void UIControl::slot_stopReceiverWaitTimer() { m_receiverWaitTimer.stop(); }

// Decides what to do when no picture has come within the wait. The log texts name state 2 offline
// and state 3 active: offline brings up the maintenance screen and its wait for the receiver,
// active is treated like a service update. Other states do nothing.
void UIControl::slot_receiverWaitTimeout()
{
    ORVANE_DEBUG("slot_receiverWaitTimeout, _isPlaying = %d", m_playing ? 1 : 0);
    if (m_playing)
        return;
    const int state = m_ceHandler->getPluginState(1);
    if (state == 2) {
        ORVANE_DEBUG("slot_receiverWaitTimeout Plugin::PLUGIN_OFFLINE");
        switchToControl(m_maintenanceControl);
        ORVANE_DEBUG("starting to wait for receiver");
        emit signal_receiverWaitTimeout();
    } else if (state == 3) {
        handleServicesUpdated();
    }
}

void UIControl::slot_introFinished()
{
    if (m_servicesUpdateDeferred) {
        // The flag must still be set during this call, or a page that is still open would put the
        // update off once more.
        handleServicesUpdated();
        m_servicesUpdateDeferred = false;
    } else {
        m_receiverWaitTimer.start(m_receiverWait);
    }
}

void UIControl::slot_pluginActiveNoDB()
{
    m_receiverWaitTimer.stop();
    // An empty list starts a scan, a missing one does not. An open page keeps the screen, since
    // startDiscover() would put the maintenance screen in front.
    if (m_serviceList && m_serviceList->count() == 0 && !m_maintenanceControl->hasOpenPage())
        startDiscover();
}

void UIControl::slot_startScan()
{
    m_receiverWaitTimer.stop();
    startDiscover();
}

// Clears the screen for a channel scan and starts it if the broadcast plug-in can scan. Screens
// that were not built are left unbuilt, as there is nothing in them to reset. Maintenance mode is
// ended again by handleServicesUpdated().
void UIControl::startDiscover()
{
    stopPlayback();
    m_playing = false;
    m_ceHandler->setDiscovering(true);
    if (!m_maintenanceMode) {
        m_maintenanceMode = true;
        m_tvControl->reset(false);
        m_tvControl->stop();
        if (m_guideControl) {
            m_guideControl->reset(false);
            m_guideControl->stop();
        }
        if (m_extrasControl)
            m_extrasControl->reset(false);
    }
    switchToControl(m_maintenanceControl);
    // Without a broadcast plug-in the maintenance screen is shown and no scan begins.
    if (!m_hasBroadcastPlugin)
        return;
    switch (m_ceHandler->getPluginState(1)) {
    case 5:
        ORVANE_DEBUG("PLUGIN_ACTIVE_NO_DB discover() started");
        ORVANE_DEBUG("starting discover()");
        m_ceHandler->discover(std::string());
        break;
    case 3:
        ORVANE_DEBUG("PLUGIN_ACTIVE discover() started");
        ORVANE_DEBUG("starting discover()");
        m_ceHandler->discover(std::string());
        break;
    case 2:
        ORVANE_DEBUG("PLUGIN_OFFLINE discover() NOT started");
        // An offline plug-in cannot scan yet. The wait is started with the short playback delay,
        // after which slot_receiverWaitTimeout() looks at the state again and reports the missing
        // receiver.
        m_receiverWaitTimer.start(m_playbackStartDelay);
        break;
    default:
        break;
    }
}

void UIControl::slot_showLocationPage()
{
    switchToControl(m_maintenanceControl);
    m_maintenanceControl->showLocationPage(true);
}

void UIControl::slot_showProblemMessage(int problem) { m_maintenanceControl->showProblemMessage(problem); }

// Asked again every day while the program runs; the notifier checks when
// its week is over.
void UIControl::slot_updateTimeoutCheck()
{
    if (m_updateNotifier)
        m_updateNotifier->checkUpdateIfDue();
    // The timer fires once per start, so it is armed again here. This also holds when there is no
    // notifier at the moment, so that one brought by a later restart is still asked.
    m_updateCheckTimer.start(kUpdateRecheckInterval);
}

// Returns true when a new id had to be made, which slot_start() passes on as a first run. A stored
// text that is not a valid UUID parses to a null one and is replaced like a missing one.
bool UIControl::ensureInstallationId(QSettings *settings)
{
    const QUuid stored(settings->value(kInstallationId, QString()).toString());
    if (!stored.isNull()) {
        m_installationId = stored.toString();
        return false;
    }
    m_installationId = QUuid::createUuid().toString(); // braced
    slot_saveSettings(kInstallationId, m_installationId);
    // Written out at once, so that a crash later in this run does not make the next start look
    // like a first run.
    settings->sync();
    ORVANE_DEBUG("installation id %s", qPrintable(m_installationId));
    return true;
}

void UIControl::tellSettingsStoreTrouble()
{
    // Told once per run at most, and both for a read or write error and for a file that cannot be
    // written.
    if (m_settingsTroubleTold || (m_settings->status() == QSettings::NoError && m_settings->isWritable()))
        return;
    m_settingsTroubleTold = true;
    qCritical() << orvaneLogMs() << "ms - ERROR -" << __FILE__ << ":" << __LINE__ << "-"
                << "Settings file cannot be used, status" << m_settings->status() << ":" << m_settings->fileName();
    m_showNotice(tr("messagecard.settings.store.title"),
                 tr("messagecard.settings.store.text%1").arg(m_settings->fileName()));
}

void UIControl::slot_saveSettings(const QString &key, const QVariant &value)
{
    // A null or invalid value is refused rather than stored, so a value saved earlier under the
    // key stays as it was.
    if (!value.isValid() || value.isNull()) {
        qWarning() << orvaneLogMs() << "ms - WARNING -" << __FILE__ << ":" << __LINE__ << "-"
                   << "slot_saveSettings() - invalid value for key:" << key;
        return;
    }
    m_settings->setValue(key, value);
}

// ---- view switching and window modes ----

bool UIControl::isCurrent(AbstractViewControl *control) const
{
    // False for a null argument, which lets callers ask about a screen that was not built yet
    // without building it. Without the test a null pointer would match a controller that has no
    // current control.
    return control && m_currentControl == control;
}

// Hidden, raised and shown again, so that it comes to lie above a main picture or view raised
// before. To be called after each change of the window order.
void UIControl::bringPipToFront()
{
    if (!m_pipWidget)
        return;
    m_pipWidget->setVisible(false);
    m_pipWidget->raise();
    m_pipWidget->setVisible(true);
}

// The one way from a screen to the next, apart from the first in slot_start(). The old control
// stops before the new one starts, as both draw into the same view. Every call adds to the
// history, even for the screen already shown, which is then stopped and started afresh; goBack()
// takes the surplus entry away again.
void UIControl::switchToControl(AbstractViewControl *next)
{
    if (!next)
        return;
    // The maintenance screens (scan, first run, problems) show no picture.
    if (next == m_maintenanceControl)
        switchPipOff();
    m_history.append(next);
    if (m_currentControl)
        m_currentControl->stop();
    m_currentControl = next;
    // Given before start(), so the control already knows the picture it starts over; null when
    // nothing plays.
    next->setPlaybackWidget(m_videoWidget);
    next->start(m_view, m_playing);
    // A block reported while another screen was open is shown now that the live screen is back.
    if (next == m_tvControl && m_blockWaiting) {
        m_blockWaiting = false;
        m_tvControl->showPlaybackBlocked();
    }
    m_view->activateWindow();
    if (m_view->scene())
        m_view->scene()->setFocus(Qt::ShortcutFocusReason);
    QApplication::restoreOverrideCursor();
    bringPipToFront();
    tellPictureCover();
}

void UIControl::tellPictureCover()
{
    // In a window the screens are hidden and the picture shows.
    if (m_playerControl)
        m_playerControl->setPictureShown(m_windowed || !m_currentControl || !m_currentControl->coversPicture());
}

// Leaves the current screen for the one before it. With a history of A, B, C the entry C is
// dropped, B is started through switchToControl(), which makes it A, B, B, and the last line
// restores A, B. With a single entry that screen is restarted and stays in the list; with none the
// maintenance screen comes.
void UIControl::goBack()
{
    if (m_currentControl)
        m_currentControl->stop();
    if (m_history.size() > 1)
        m_history.removeLast();
    if (m_history.isEmpty() || !m_history.last()) {
        switchToControl(m_maintenanceControl);
        return;
    }
    AbstractViewControl *previous = m_history.last();
    MediaObject *object = m_playObject;
    // A time-shift counts as live whatever its type byte says, because it belongs to the live
    // screen.
    const bool streamed = object && !object->isTimeShift() && (lowByte(object) & 0x20);
    const bool live = object && ((lowByte(object) & 0x10) || object->isTimeShift());
    // Never the live screen over a clip, nor the video screen over a service.
    if (previous == m_tvControl && m_playing && streamed) {
        previous = playbackControl();
        // The history is started anew with the screen that fits the picture, so that later steps
        // back cannot lead to the unfitting one either.
        m_history.clear();
        m_history.append(previous);
    } else if (previous == m_playbackControl && m_playing && live) {
        m_history.clear();
        m_history.append(m_tvControl);
        previous = m_tvControl;
    }
    switchToControl(previous);
    if (!m_history.isEmpty())
        m_history.removeLast();
}

// Hides the view and leaves the main window with the video. The current control is not stopped, so
// a later switch to full screen can show it again.
void UIControl::switchToWindowedMode()
{
    m_windowed = true;
    m_view->hide();
    if (auto *video = qobject_cast<PlaybackWidget *>(m_videoWidget)) {
        video->setFullScreen(false);
        video->hideTeletextWindow(true);
    }
    m_mainWindow->setWindowedMode(true);
    m_mainWindow->restoreWindowedGeometry();
    m_mainWindow->show();
    m_mainWindow->raise();
    bringPipToFront();
    tellPictureCover();
}

// Also serves to bring the program to the front and to follow a changed resolution, since it
// measures the screen again and sizes all built controls. It processes events several times, so
// key actions can arrive in the middle; callers that dispatch it set m_busy around it.
void UIControl::switchToFullScreenMode()
{
    m_windowed = false;
    if (auto *video = qobject_cast<PlaybackWidget *>(m_videoWidget)) {
        video->setFullScreen(true);
        video->hideTeletextWindow(false);
    }
    applyScreenGeometry();
    const QSize size = ScreenGeometryUtils::screenSize();
    const QScreen *screen = m_mainWindow->screen() ? m_mainWindow->screen() : QGuiApplication::primaryScreen();
    // On a second monitor placed to the right of a 1920 pixel wide one this is (1920, 0); a fixed
    // (0, 0) would open the window on the first.
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint(0, 0);

    m_mainWindow->setWindowedMode(false);
    // Placed explicitly as well: without a window manager nobody else does.
    m_mainWindow->setGeometry(QRect(origin, size));
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
    m_mainWindow->showFullScreen();
    QCoreApplication::processEvents();

    m_view->resize(size);
    m_view->showFullScreen();
    m_view->raise();
    m_view->move(m_mainWindow->x(), m_mainWindow->y());
    m_view->show();
    QCoreApplication::processEvents();

    // Remembered for adoptControl(), which gives screens built later the same size.
    m_controlSize = size;
    for (AbstractViewControl *control : qAsConst(m_controls)) {
        control->resize(size.width(), size.height());
        QCoreApplication::processEvents();
    }
    if (m_currentControl)
        m_currentControl->start(m_view, m_playing);
    bringPipToFront();
    tellPictureCover();
}

// Watches the main window and, in windowed mode, the video widget, and passes their keys to the
// view, which turns them into actions. Returns false throughout, so the watched widget still
// receives the event itself.
bool UIControl::eventFilter(QObject *, QEvent *event)
{
    if (!m_view)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // Keys typed into the main window or the video act as on the full screen.
        m_view->keyPressEvent(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::KeyRelease:
        m_view->update();
        m_view->activateWindow();
        m_view->setFocus(Qt::OtherFocusReason);
        m_view->keyReleaseEvent(static_cast<QKeyEvent *>(event));
        break;
    case QEvent::FocusIn:
        // In a window the view is hidden, so the focus stays where it is.
        if (!m_windowed)
            m_view->setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
    return false;
}

// The text is only logged; the call means that the program was started a second time.
void UIControl::slot_activateUrl(const QString &url)
{
    ORVANE_DEBUG("activating for: %s", qPrintable(url));
    if (m_closing || !m_controlsBuilt)
        return;
    // A second start brings the program to the front in its mode.
    if (m_windowed)
        switchToWindowedMode();
    else
        switchToFullScreenMode();
    // Undoes the muting that opening a web address did in dispatch().
    if (m_playerControl && m_playerControl->isMuted())
        m_playerControl->toggleMute();
}

void UIControl::slot_screenResolutionChanged(int)
{
    if (m_closing || !m_controlsBuilt)
        return;
    if (!m_windowed)
        switchToFullScreenMode();
    // In a window no screen is laid out anew; the next switch to full screen measures the display
    // anyway.
    m_mainWindow->resetWindowedGeometry();
}

void UIControl::slot_playBackWidgetClicked()
{
    m_view->update();
    m_view->activateWindow();
    m_view->raise();
}

void UIControl::slot_bcastPlaybackStarted(bool) { bringPipToFront(); }

// ---- dispatcher ----

void UIControl::slot_quit()
{
    // Before the controls exist beginClosing() would refuse, so the application is left directly.
    if (m_controlsBuilt)
        slot_actionReceived(new Action(this, Action::CLOSE_ORVANE));
    else
        QCoreApplication::quit();
}

// A close that nobody has to confirm: running recordings are stopped without a question. It goes
// through at once, or through m_closePending when the start, a mode switch or a restart is under
// way. Repeated calls are ignored.
void UIControl::slot_terminate()
{
    if (m_terminateRequested)
        return;
    m_terminateRequested = true;
    ORVANE_DEBUG("terminate requested");
    // An open question (the recordings one of a close or restart) is
    // answered "stop"; what asked it goes on and closes at its end.
    if (m_openQuestion) {
        m_closePending = true;
        // Counts as the answer to stop the recordings; the caller waiting in exec() then
        // continues.
        m_openQuestion->done(1);
        return;
    }
    // Before the controls exist (no event loop runs yet) the start is
    // still to come: its end closes.
    if (!m_controlsBuilt || m_busy || m_closing) {
        // Picked up by endBusy(), which both slot_start() and restartCatalogue() call at their
        // end.
        m_closePending = true;
        return;
    }
    closeRequest(QVariant());
}

// Decides for controls without a checker of their own. Full screen allows everything; in a window
// the types 0 to 9, 11, 20 to 28, 30 to 33 and 35 are refused, so 10, 12 to 19, 29 and 34 pass, as
// does everything above 35.
bool UIControl::isActionAllowed(int type) const
{
    if (!m_windowed)
        return true;
    const bool refused = (type >= 0 && type <= 9) || type == 11 || (type >= 20 && type <= 28) ||
                         (type >= 30 && type <= 33) || type == 35;
    return !refused;
}

// Entry point for every action. It takes over the object and deletes it on each path, so the
// action must come from the heap and a sender must not touch it after emitting. The filter comes
// first, then the busy state, then the current control, then the dispatcher.
void UIControl::slot_actionReceived(Action *action)
{
    if (!action)
        return;
    // The controller owns the action from here: an origin deleted while it
    // is handled (the update notifier, closed by an install) must not take
    // the action along.
    action->setParent(nullptr);
    if (m_closing) {
        delete action;
        return;
    }
    const bool allowed = m_currentControl && m_currentControl->hasAllowActionChecker()
                             ? m_currentControl->allowAction(action, m_windowed)
                             : isActionAllowed(action->type());
    if (!allowed) {
        delete action;
        return;
    }
    // Keys that arrive during the start or a mode switch are dropped. A scan is begun at once, a
    // close is kept.
    if (m_busy) {
        if (action->type() == Action::DISCOVER) {
            startDiscover();
        } else if (action->type() == Action::CLOSE_ORVANE) {
            // Kept for the end of the start, restart or mode switch: their
            // window calls deliver keys meanwhile.
            m_closePending = true;
        }
        delete action;
        return;
    }
    // The control sees the action while it is still current, since dispatch() may replace it.
    if (m_currentControl)
        m_currentControl->handleAction(action);
    dispatch(action);
    delete action;
}

// Carries out an action after the current control has seen it. The action still belongs to
// slot_actionReceived(), so nothing here may keep the pointer. Screens are tested through their
// member pointers and built just when they are to be shown.
void UIControl::dispatch(Action *action)
{
    const QVariant payload = action->data();
    switch (action->type()) {
    case Action::PLAY:
        if (action->mediaObject())
            play(action->mediaObject());
        else
            playFirstUnlessStarted();
        break;
    case Action::STOP:
        stopPlayback();
        break;
    case Action::SET_VOLUME:
        if (m_playerControl)
            m_playerControl->setVolume(static_cast<unsigned int>(payload.toInt()));
        break;
    case Action::INCREASE_VOLUME:
    case Action::DECREASE_VOLUME:
        if (m_playerControl) {
            // From 98 a step up gives 100, from 3 a step down gives 0. The limit is applied before
            // the cast, as -2 would become a huge unsigned number.
            const int step = action->type() == Action::INCREASE_VOLUME ? 5 : -5;
            // The ends are reached, not stepped over.
            m_playerControl->setVolume(static_cast<unsigned int>(qBound(0, m_playerControl->getVolume() + step, 100)));
        }
        break;
    case Action::NEXT_CHANNEL:
        playNextChannel();
        break;
    case Action::PREV_CHANNEL:
        playPrevChannel();
        break;
    case Action::MUTE:
        if (m_playerControl)
            m_playerControl->toggleMute();
        break;
    case Action::SHOW_ESG:
        // Without a usable service list there is nothing for the guide, so playback stops and the
        // maintenance screen comes instead.
        if (m_maintenanceMode) {
            stopPlayback();
            switchToControl(m_maintenanceControl);
        } else if (!isCurrent(m_guideControl)) {
            switchToControl(guideControl());
        }
        break;
    case Action::SHOW_SETTINGS:
        // The same key opens and leaves the settings.
        if (isCurrent(m_settingsControl))
            goBack();
        else
            switchToControl(settingsControl());
        break;
    case Action::SHOW_EXTRAS:
        if (!isCurrent(m_extrasControl)) {
            // The accessor builds the screen if needed and sets m_extrasControl, so the next line
            // may use the pointer directly. The object is given before the screen starts.
            extrasControl()->setMediaObject(action->mediaObject());
            switchToControl(m_extrasControl);
        }
        break;
    case Action::SHOW_SEARCH:
        // Runs from the event loop, after this action has been handled and deleted.
        QTimer::singleShot(1, this, &UIControl::slot_showSearch);
        break;
    case Action::CLOSE_VIEW:
        goBack();
        break;
    case Action::CLOSE_ORVANE:
        closeRequest(payload);
        break;
    case Action::DISCOVER:
        startDiscover();
        break;
    case Action::CANCEL_DISCOVER:
        ORVANE_DEBUG("canceling discover()");
        m_ceHandler->cancelDiscover();
        break;
    case Action::MODE:
        setMode(payload.toInt());
        break;
    case Action::PAUSE:
        if (m_paused)
            resume();
        else
            pause();
        break;
    case Action::RESUME:
        resume();
        break;
    case Action::REWIND:
    case Action::FAST_FORWARD:
        seekStepAction(action->type());
        break;
    case Action::SEEK:
    case Action::SEEK_RELEASED: {
        bool converted = false;
        const int value = payload.toInt(&converted);
        // toInt() gives 0 for a payload that is no number; without the check such an action would
        // seek to 0.
        if (converted && m_playing && m_playerControl)
            m_playerControl->seek(value, action->type() == Action::SEEK ? 2 : 1);
        break;
    }
    case Action::WINDOWED_MODE:
        // Closes the door to other actions while the windows change, as their calls may process
        // events; endBusy() opens it and carries out a close kept meanwhile.
        m_busy = true;
        switchToWindowedMode();
        endBusy();
        break;
    case Action::FULLSCREEN_MODE:
        m_busy = true;
        switchToFullScreenMode();
        endBusy();
        break;
    case Action::TOGGLE_FULLSCREEN:
        toggleFullScreen();
        break;
    case Action::RECORD:
        if (m_recorderNotifier)
            m_recorderNotifier->requestRecord(qobject_cast<MediaList *>(action->mediaList()), action->mediaObject());
        break;
    case Action::STOP_RECORDING:
        if (m_recorderNotifier)
            m_recorderNotifier->requestRecordStop(qobject_cast<MediaList *>(action->mediaList()),
                                                  action->mediaObject());
        break;
    case Action::SHOW_RECORDINGS:
    case Action::SHOW_SCHEDULINGS:
    case Action::SHOW_TIMED_RECORDING:
        if (!isCurrent(m_recControl)) {
            switchToControl(recControl());
            // The recordings action passes false, the two others true; a timed recording then also
            // opens its own page on top of the schedulings.
            m_recControl->showSchedulings(action->type() != Action::SHOW_RECORDINGS);
            if (action->type() == Action::SHOW_TIMED_RECORDING)
                m_recControl->slot_showTimedRecord();
        }
        break;
    case Action::OPEN_URL:
        // Only a real URL value is opened, not a text that looks like one.
        if (payload.type() == QVariant::Url) {
            QDesktopServices::openUrl(QUrl(payload.toUrl().toString(), QUrl::TolerantMode));
            // Muted while the browser has the screen; a second start unmutes.
            if (m_playerControl && !m_playerControl->isMuted())
                m_playerControl->toggleMute();
        }
        break;
    case Action::RESTART_ORVANE:
        restartRequest();
        break;
    case Action::TOGGLE_PIP:
        togglePip();
        break;
    case Action::SWITCH_PIP_PLAYER:
        switchPipPlayer();
        break;
    case Action::TOGGLE_TELETEXT:
        toggleTeletext();
        break;
    case Action::TELETEXT_PAGE:
        if (m_playerControl && m_playerControl->isTeletextActive())
            m_playerControl->setTeletextPage(payload.toInt(), 0);
        break;
    case Action::TELETEXT_SUBPAGE:
        if (m_playerControl && m_playerControl->isTeletextActive())
            m_playerControl->changeTeletextPage(payload.toInt());
        break;
    default:
        break;
    }
}

void UIControl::slot_showSearch()
{
    if (isCurrent(m_searchControl))
        goBack();
    else
        switchToControl(searchControl());
}

// Pressing on in the same direction steps by m_seekBase; changing direction halves the last step
// and turns it round, with 5 as the smallest size. After -40, forward gives 20, then rewind -10,
// then forward 5, then rewind -5, since the -2 left of -2.5 is raised to the limit. The viewer can
// so close in on a spot.
void UIControl::seekStepAction(int type)
{
    if (!m_playing)
        return;
    if (type == Action::FAST_FORWARD) {
        m_seekStep = m_seekStep > 0 ? m_seekBase : static_cast<int>(m_seekStep * 0.5 * -1);
        if (m_seekStep < 5)
            m_seekStep = 5;
    } else {
        m_seekStep = m_seekStep < 0 ? -m_seekBase : static_cast<int>(m_seekStep * 0.5 * -1);
        if (m_seekStep > -5)
            m_seekStep = -5;
    }
    if (m_playerControl)
        m_playerControl->seek(m_seekStep, 0);
}

// Works on the live, playback and teletext screens, where there is a picture to show in a window.
// The guard of one second starts even if the current screen refuses, and swallows a double click
// or a repeating key.
void UIControl::toggleFullScreen()
{
    if (m_fullScreenToggleGuard.isActive())
        return;
    if (isCurrent(m_tvControl) || isCurrent(m_playbackControl) || isCurrent(m_teletextControl)) {
        m_busy = true;
        if (m_windowed)
            switchToFullScreenMode();
        else
            switchToWindowedMode();
        endBusy();
    }
    m_fullScreenToggleGuard.start();
}

// True guarantees a player control, which the callers then use without a check of their own.
bool UIControl::pipAndTeletextAllowed() const
{
    return m_playerControl && m_playerControl->getType() == AbstractPlayerControl::TYPE_BROADCAST &&
           (isCurrent(m_tvControl) || isCurrent(m_teletextControl));
}

void UIControl::switchTeletextOff()
{
    // The player offers just a toggle, so the state has to be asked first; without that, the call
    // would switch teletext on.
    if (m_playerControl && m_playerControl->isTeletextActive())
        m_playerControl->toggleTeletext(m_serviceList ? m_serviceList->getCurrentService() : nullptr, 0);
}

// The same toggle turns the small picture on and off, so it is called only while m_pipWidget says
// it is on. Must run before the player control is replaced or stopped for good, as that one owns
// the second player.
void UIControl::switchPipOff()
{
    if (m_pipWidget && m_playerControl)
        m_playerControl->toggleSecondaryPlayer(m_serviceList ? m_serviceList->getCurrentService() : nullptr,
                                               m_mainWindow);
    m_pipWidget = nullptr;
}

void UIControl::togglePip()
{
    if (!pipAndTeletextAllowed())
        return;
    if (isCurrent(m_teletextControl))
        goBack();
    switchTeletextOff();
    // The returned widget is the state: null means the small picture is now off.
    m_pipWidget = m_playerControl->toggleSecondaryPlayer(m_serviceList ? m_serviceList->getCurrentService() : nullptr,
                                                         m_mainWindow);
    ORVANE_DEBUG("togglePip(): %s", m_pipWidget ? "on" : "off");
    m_tvControl->open();
}

// Exchanges the two pictures. Any missing content, or the same one in both, leaves everything as
// it is.
void UIControl::switchPipPlayer()
{
    if (!pipAndTeletextAllowed() || !m_videoWidget || !m_pipWidget)
        return;
    if (isCurrent(m_teletextControl))
        goBack();
    switchTeletextOff();
    AvContent *main = m_playerControl->getPlayingContent(m_videoWidget);
    AvContent *secondary = m_playerControl->getPlayingContent(m_pipWidget);
    if (!main || !secondary || main == secondary || !m_serviceList)
        return;
    MediaObject *object = m_serviceList->findByContent(secondary);
    if (!object)
        return;
    MediaObject *current = m_serviceList->getCurrentService();
    // The first call closes the second player, the next opens it again on the service that is
    // still current. With A large and B small this gives A small, and play() then brings B to the
    // large picture.
    m_pipWidget = m_playerControl->toggleSecondaryPlayer(current, m_mainWindow);
    m_pipWidget = m_playerControl->toggleSecondaryPlayer(current, m_mainWindow);
    play(object);
}

void UIControl::toggleTeletext()
{
    if (!pipAndTeletextAllowed())
        return;
    // Teletext and the small picture are not shown together; togglePip() switches teletext off in
    // the same way.
    switchPipOff();
    MediaObject *current = m_serviceList ? m_serviceList->getCurrentService() : nullptr;
    if (m_maintenanceMode) {
        switchTeletextOff();
        switchToControl(m_maintenanceControl);
    } else if (!isCurrent(m_teletextControl)) {
        // The teletext screen is opened if the player really turned teletext on; otherwise the
        // live screen stays.
        if (!m_playerControl->isTeletextActive() && m_playerControl->toggleTeletext(current, 0))
            switchToControl(teletextControl());
    } else {
        switchTeletextOff();
        goBack();
    }
}

// ---- close and restart ----

bool UIControl::confirmStopOfRecordings()
{
    RecorderHandlerServant *recorder = m_ceHandler->getRecorderHandler();
    // Nothing to stop counts as agreement.
    if (!recorder || !recorder->hasActiveRecordings())
        return true;
    QString text = QStringLiteral("\n");
    for (const QString &title : recorder->getActiveRecordingTitles())
        text += title + QLatin1Char('\n');
    // Nobody answers once the program is told to end.
    const int answer = m_terminateRequested ? 1
                                            : m_askQuestion(tr("messagecard.question.ongoing.recordings"),
                                                            tr("messagecard.confirm.following.recordings.stop"), text);
    // A terminate request may have come while the card was open, and then the answer no longer
    // matters.
    if (answer == 0 && !m_terminateRequested)
        return false;
    recorder->stopAllRecordings();
    return true;
}

// A close or restart goes on once: with the controls built, the user
// agreeing to stop running recordings and the catalogue not closing already.
bool UIControl::beginClosing()
{
    if (m_closing)
        return false;
    // Set before the question, whose event loop could bring a second close; that one is refused by
    // the test above. It is taken back just when the viewer declines. A close before the controls
    // exist leaves it set, which keeps slot_start() from running.
    m_closing = true;
    if (!m_controlsBuilt)
        return false;
    if (!confirmStopOfRecordings()) {
        m_closing = false;
        return false;
    }
    return !m_ceHandler->isClosing();
}

// The payload may carry a URL to open once the program's windows are gone, such as a downloaded
// update.
void UIControl::closeRequest(const QVariant &payload)
{
    if (!beginClosing())
        return;
    // Decided now: the catalogue and its update notifier close below.
    const QUrl url = payload.type() == QVariant::Url ? payload.toUrl() : QUrl();
    const bool ownPackage = url.isLocalFile() && m_updateNotifier && m_updateNotifier->ownsPackage(url.toLocalFile());
    if (ownPackage)
        m_updateNotifier->packageHandedOver();
    m_settings->sync();
    ORVANE_DEBUG("CLOSE_ORVANE");
    closeApplication();
    if (url.isValid())
        openUrlAfterClose(url, ownPackage);
}

void UIControl::openUrlAfterClose(const QUrl &url, bool ownPackage)
{
    if (!url.isLocalFile()) {
        QDesktopServices::openUrl(url);
        return;
    }
    // The desktop decides how to open the downloaded package; nothing runs
    // here, and no other local file is handed on.
    if (!ownPackage) {
        qCritical() << orvaneLogMs() << "ms - ERROR -" << __FILE__ << ":" << __LINE__ << "-"
                    << "Installer refused, not a downloaded update:" << url.toLocalFile();
        return;
    }
    if (!QDesktopServices::openUrl(url))
        qCritical() << orvaneLogMs() << "ms - ERROR -" << __FILE__ << ":" << __LINE__ << "-"
                    << "Installer could not be opened:" << url.toLocalFile();
}

// Shuts down in dependency order: playback, then the screens, then the catalogue, then the
// windows, and at last the event loop. The controller itself and its controls are deleted later,
// by the destructor.
void UIControl::closeApplication()
{
    // Delivers calls queued before the close while their targets are still working.
    QCoreApplication::sendPostedEvents();
    switchPipOff();
    m_ceHandler->setDiscovering(true);
    // Must precede stopPlayback(), which clears m_playing and would turn this call into a no-op.
    // It takes the video widget out of the window before its player stops.
    stopPlayer();
    stopPlayback();
    m_ceHandler->stopPlaylistUpdates();
    // The casts give the list one common element type. Screens that were not built are null and
    // are skipped.
    for (AbstractViewControl *control :
         {static_cast<AbstractViewControl *>(m_teletextControl), static_cast<AbstractViewControl *>(m_tvControl),
          static_cast<AbstractViewControl *>(m_playbackControl), static_cast<AbstractViewControl *>(m_guideControl),
          static_cast<AbstractViewControl *>(m_searchControl), static_cast<AbstractViewControl *>(m_recControl)}) {
        if (!control)
            continue;
        control->stop();
        control->reset(false);
    }
    m_ceHandler->quit();
    // Closing the view and the window raises close actions; none may reach
    // a controller that is going away.
    disconnect(m_view, nullptr, this, nullptr);
    disconnect(m_mainWindow, &OrvaneMainWindow::signal_handleAction, this, &UIControl::slot_actionReceived);
    m_view->close();
    m_mainWindow->close();
    // The geometry the window's close wrote reaches the file now.
    m_settings->sync();
    SvgTool::instance()->clearCaches();
    QPixmapCache::clear();
    QFontDatabase::removeAllApplicationFonts();
    QCoreApplication::quit();
}

void UIControl::restartRequest()
{
    if (!beginClosing())
        return;
    m_settings->sync();
    ORVANE_DEBUG("RESTART_ORVANE");
    restartCatalogue();
}

// Returns the built screens to their empty state before the catalogue quits, so that they let go
// of its objects. The flag beside each one is passed to its reset().
void UIControl::resetControls()
{
    stopPlayback();
    const QList<QPair<AbstractViewControl *, bool>> order = {
        {m_teletextControl, true}, {m_tvControl, false},     {m_playbackControl, false},
        {m_guideControl, false},   {m_settingsControl, true}, {m_extrasControl, false},
        {m_searchControl, false},  {m_recControl, true}};
    for (const auto &entry : order) {
        if (!entry.first)
            continue;
        entry.first->stop();
        entry.first->reset(entry.second);
    }
    m_maintenanceControl->reset(true);
    m_playObject = nullptr;
}

// Ends the catalogue and initialises the same object again while the windows and screens stay. Its
// second half follows slot_start(): load the plug-ins, hand out their groups, apply the
// configurations, start the wait for the receiver.
void UIControl::restartCatalogue()
{
    QCoreApplication::sendPostedEvents();
    // The picture-in-picture player goes with the catalogue's player control.
    switchPipOff();
    m_maintenanceMode = true;
    switchToControl(m_maintenanceControl);
    m_ceHandler->setDiscovering(true);
    stopPlayer();
    resetControls();
    m_ceHandler->stopPlaylistUpdates();
    m_ceHandler->quit();
    // What the old catalogue published is gone with it.
    m_recorderNotifier = nullptr;
    m_playerStatusNotifier = nullptr;
    m_updateNotifier = nullptr;
    m_connectedNotifiers.clear();
    m_recorderHandler = nullptr;
    m_serviceList = nullptr;
    m_playlistGroup = nullptr;
    m_servicesUpdateDeferred = false;
    m_groupsDelivered = false;
    m_ceHandler->initialize(createUiOptionGroups());
    if (m_ceHandler->loadPlugins())
        adoptLoadedPlugins();
    slot_pluginConfigurationsUpdated();
    if (m_hasBroadcastPlugin && !m_maintenanceControl->hasOpenPage())
        m_receiverWaitTimer.start(m_receiverWait);
    connectRecorderHandler();
    // Until here other actions were deleted on arrival; a terminate request was kept and is
    // carried out by endBusy().
    m_closing = false;
    m_controlsBuilt = true;
    endBusy();
}

// ---- playback ----

bool UIControl::isBroadcastContent(MediaObject *object) const
{
    return object && (object->isTimeShift() || (lowByte(object) & 0x10));
}

// Does not start anything itself: it records the object and restarts the delay. With 500 ms and
// presses at 0, 200 and 400 ms there is one start, at 900 ms, for the last channel. A null or
// unplayable object leaves the running picture alone.
void UIControl::play(MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("play() NULL object given");
        return;
    }
    if (!object->isPlayable())
        return;
    // What plays next says for itself whether it is blocked.
    m_blockWaiting = false;
    // The clip that played loses its mark in its list before the new object is adopted, as
    // m_playObject no longer points to it afterwards.
    if (isClip(m_playObject)) {
        if (MediaList *list = m_playObject->getParentList())
            list->clearCurrentObject();
    }
    if (isClip(object))
        switchPipOff();
    adoptPlayObject(object);
    m_receiverWaitTimer.stop();
    m_startDelayTimer.stop();
    prepareDuringDelay(object);
    // Even with 0 the start comes from the event loop, not from within this call.
    m_startDelayTimer.setInterval(m_playWithoutDelay ? 0 : m_playbackStartDelay);
    m_startDelayTimer.setSingleShot(true);
    m_startDelayTimer.start();
}

// A PLAY without object (the scan screen's, the remote's play key) asks for
// a picture, not for a channel: one that plays or is about to start stays.
// An open wizard page starts playback itself when it closes.
void UIControl::playFirstUnlessStarted()
{
    if (m_playing || isStartPending() || m_servicesUpdateDeferred ||
        (m_maintenanceControl && m_maintenanceControl->hasOpenPage()))
        return;
    if (m_serviceList && m_serviceList->count() > 0)
        play(m_serviceList->getObject(0));
}

bool UIControl::isStartPending()
{
    if (m_startDelayTimer.isActive())
        return true;
    // A start that runs holds the lock (its player may process events).
    if (!m_playMutex.tryLock())
        return true;
    m_playMutex.unlock();
    return false;
}

// While a channel change waits out its delay, the player readies the new
// service's picture if its multiplex is received already; any other play
// lets a readied one go.
void UIControl::prepareDuringDelay(MediaObject *object)
{
    const bool waits = !m_playWithoutDelay && m_playbackStartDelay > 0;
    // Only services are readied, and only when there is a delay to use.
    AbstractPlayerControl *control = waits && isService(object) ? m_ceHandler->getPlayerControl(object) : nullptr;
    if (control) {
        control->prepare(object);
        return;
    }
    if (m_playerControl)
        m_playerControl->releasePrepared();
}

// Makes an object the next to play without starting it. For a service this also moves the list's
// mark and stores it as last shown, which handleServicesUpdated() and setMode() read back to
// choose a service.
void UIControl::adoptPlayObject(MediaObject *object)
{
    m_playObject = object;
    if (isService(object)) {
        if (m_serviceList)
            m_serviceList->setCurrentObject(object);
        m_ceHandler->setLastShownService(object);
    }
}

void UIControl::slot_startPlayback() { startPlay(m_windowed); }

// Allows one start at a time. Requests made during a start are merged into one further pass, which
// reads m_playObject and the window mode anew and so plays the newest choice. During
// stopPlayback() a start is dropped, not kept.
void UIControl::startPlay(bool windowed)
{
    if (m_stopping) {
        ORVANE_DEBUG("startPlay() during a stop: dropped");
        return;
    }
    // A start asked for while one runs (a player may process events) is
    // carried out after it, never by taking the lock twice.
    if (!m_playMutex.tryLock()) {
        m_startRequestedDuringStart = true;
        return;
    }
    do {
        m_startRequestedDuringStart = false;
        startPlayLocked(windowed);
        windowed = m_windowed;
    } while (m_startRequestedDuringStart);
    m_playMutex.unlock();
}

void UIControl::placeCentralWidget(QWidget *widget)
{
    QWidget *current = m_mainWindow->centralWidget();
    if (current == widget)
        return;
    // QMainWindow deletes a replaced central widget; neither the background
    // nor a player's video widget is the window's to delete.
    if (current) {
        m_mainWindow->takeCentralWidget();
        current->hide();
        current->setParent(nullptr);
    }
    m_mainWindow->setCentralWidget(widget);
    widget->show();
}

// Cuts the ties to the player's video widget and puts the background in its place, so that the
// window never holds a widget whose player has stopped. The widget itself is not deleted.
void UIControl::releaseVideoWidget()
{
    if (m_videoWidget) {
        disconnect(m_videoWidget, nullptr, this, nullptr);
        m_videoWidget->removeEventFilter(this);
    }
    if (m_mainWindow && m_backgroundWidget && m_mainWindow->centralWidget() != m_backgroundWidget)
        placeCentralWidget(m_backgroundWidget);
    m_videoWidget = nullptr;
}

// The start itself, run with the play lock held. Stops the old player, picks the new one by the
// object's kind, brings up the fitting screen, puts the video widget into the window and then
// plays. Every early return before m_playing is set leaves the controller in the stopped state or,
// for an unplayable object, untouched.
void UIControl::startPlayLocked(bool windowed)
{
    MediaObject *object = m_playObject;
    if (!object) {
        qWarning() << orvaneLogMs() << "ms - WARNING -" << __FILE__ << ":" << __LINE__ << "-"
                   << "startPlay() :: AVContent is NULL!";
        // Without a chosen object the first service is taken; m_playObject is not set by this.
        if (m_serviceList && m_serviceList->count() > 0)
            object = m_serviceList->getObject(0);
    }
    if (object && !object->isPlayable())
        return;
    QElapsedTimer took;
    took.start();
    stopPlayer();
    // The shift buffer is given up when anything else starts, but not when the object is the
    // time-shift itself.
    if (object && !object->isTimeShift() && m_recorderHandler)
        m_recorderHandler->stopTimeShift();
    const qint64 stopped = took.elapsed();
    m_paused = false;
    if (!object)
        return;
    m_playerControl = m_ceHandler->getPlayerControl(object);
    if (!m_playerControl) {
        qWarning() << orvaneLogMs() << "ms - WARNING -" << __FILE__ << ":" << __LINE__ << "-"
                   << "startPlay() -  player control is null";
        return;
    }

    AbstractViewControl *target = nullptr;
    switch (object->getObjectType()) {
    case MediaObject::TYPE_TV_PROGRAM:
    case MediaObject::TYPE_RADIO_PROGRAM:
    case MediaObject::TYPE_SERVICE:
        // Tells the list which content is tuned in; stepChannel() and the small picture start from
        // this service.
        if (m_serviceList)
            m_serviceList->setCurrentService(object->getAvContent());
        target = m_tvControl;
        break;
    case MediaObject::TYPE_CLIP:
    case MediaObject::TYPE_PLAYLIST: {
        // A time-shift begins because the viewer paused live TV, so the next PAUSE action has to
        // resume it.
        if (object->isTimeShift())
            m_paused = true;
        if (object->getObjectType() == MediaObject::TYPE_PLAYLIST) {
            ORVANE_DEBUG("Starting to play first from playlist!");
            auto *playlist = qobject_cast<PlaylistObject *>(object);
            MediaObject *first = playlist ? playlist->getClipAt(0) : nullptr;
            if (m_playlistGroup && playlist) {
                m_playlistGroup->setCurrentObject(playlist);
                m_playlistGroup->clearCurrentObjectsExcept(playlist);
            }
            if (playlist && first)
                playlist->setCurrentObject(first);
            if (first) {
                // What plays from here on is the clip, not the playlist, so that stepping can look
                // up the clip's neighbour.
                m_playObject = first;
                object = first;
            }
        } else if (m_playlistGroup) {
            MediaList *parent = object->getParentList();
            if (parent) {
                m_playlistGroup->setCurrentObject(parent);
                m_playlistGroup->clearCurrentObjectsExcept(parent);
                parent->setCurrentObject(object);
            }
        }
        // Otherwise the target stays null and the viewer keeps the current screen: the live one
        // for a time-shift, any other after a failed clip was skipped.
        if (!object->isTimeShift() && !m_keepViewOnNextStart)
            target = playbackControl();
        break;
    }
    default:
        qWarning() << orvaneLogMs() << "ms - WARNING -" << __FILE__ << ":" << __LINE__ << "-"
                   << "startPlay() - unknown player type!";
        break;
    }
    if (target && !isCurrent(target))
        switchToControl(target);
    m_keepViewOnNextStart = false;
    // Set after the switch above, so a control started there is told that nothing plays yet; it
    // gets the video widget and the playback data further down.
    m_playing = true;

    m_videoWidget = m_playerControl ? m_playerControl->getVideoWidget() : nullptr;
    if (m_videoWidget) {
        if (windowed) {
            placeCentralWidget(m_videoWidget);
            m_videoWidget->show();
            m_videoWidget->activateWindow();
            m_videoWidget->update();
            m_videoWidget->raise();
            m_mainWindow->show();
            m_mainWindow->raise();
        } else {
            m_videoWidget->resize(ScreenGeometryUtils::screenSize());
            placeCentralWidget(m_videoWidget);
            m_videoWidget->show();
            m_videoWidget->activateWindow();
            m_videoWidget->update();
            m_videoWidget->raise();
            m_mainWindow->show();
            m_mainWindow->raise();
            m_mainWindow->showFullScreen();
            m_view->move(m_mainWindow->pos());
            m_view->resize(ScreenGeometryUtils::screenSize());
            // Without a window manager nothing keeps the screens above the
            // window that was raised last.
            m_view->raise();
        }
        if (auto *video = qobject_cast<PlaybackWidget *>(m_videoWidget)) {
            connect(video, &PlaybackWidget::signal_mouseReleaseEvent, this, &UIControl::slot_playBackWidgetClicked,
                    Qt::UniqueConnection);
            connect(video, &PlaybackWidget::signal_mousePressEvent, this, &UIControl::slot_playBackWidgetClicked,
                    Qt::UniqueConnection);
        }
    }

    // Where a channel change spends its time before the player starts.
    ORVANE_DEBUG("startPlay(): %s, stop %lld ms, view %lld ms", qPrintable(object->getTitle()), stopped,
                 took.elapsed() - stopped);

    // The player may run the event loop: everything it can change is
    // re-read after it.
    const bool blocked = object->isBlockedByParentalControl();
    tellPictureCover();
    if (m_tvControl)
        m_tvControl->playRequested();
    // A blocked object goes to the player even without content, since the block is handled there;
    // others need content.
    if (m_playerControl && (blocked || object->getAvContent()))
        m_playerControl->play(object);
    if (!m_playerControl)
        return;
    if (m_currentControl) {
        m_currentControl->setPlaybackWidget(m_videoWidget);
        m_currentControl->showPlayback(m_playObject, m_playerControl->getVolume());
    }
    if (m_videoWidget) {
        // In a window the video widget can receive keys itself and is watched by eventFilter(). In
        // full screen its focus is sent to the view, so no filter is needed.
        if (windowed) {
            m_videoWidget->installEventFilter(this);
        } else {
            m_videoWidget->setFocusProxy(m_view);
            m_mainWindow->setFocusProxy(m_view);
            m_view->update();
        }
    }
    if (blocked)
        m_tvControl->showPlaybackBlocked();
    bringPipToFront();
}

// Stops the picture but keeps m_playObject, unlike stopPlayback(), so that startPlayLocked() can
// stop the old player and still know what to start. The widget leaves the window before its player
// stops.
void UIControl::stopPlayer()
{
    if (!m_playing)
        return;
    if (m_playerControl) {
        releaseVideoWidget();
        m_playerControl->stop();
    }
    m_videoWidget = nullptr;
    m_playing = false;
}

// Ends playback altogether: small picture, waiting starts, player, current control and play
// object. The player is stopped even if m_playing was false.
void UIControl::stopPlayback()
{
    switchPipOff();
    // A start still waiting on its delay would come after the stop; one
    // queued before it runs from the events below and is superseded too.
    m_stopping = true;
    m_startDelayTimer.stop();
    m_receiverWaitTimer.stop();
    if (m_videoWidget)
        disconnect(m_videoWidget, nullptr, this, nullptr);
    m_playing = false;
    if (m_playerControl)
        m_playerControl->stop();
    if (m_currentControl)
        m_currentControl->stop();
    // Lets queued events run while m_stopping makes startPlay() drop what they ask for.
    QCoreApplication::processEvents();
    m_stopping = false;
    releaseVideoWidget();
    m_playObject = nullptr;
}

// Live TV cannot be halted, so a time-shift is requested and slot_timeShiftRequested() starts it;
// clips and a running time-shift pause in the player. Works on the playback and live screens only.
void UIControl::pause()
{
    if (!m_playing || !m_playerControl) {
        qCritical() << orvaneLogMs() << "ms - ERROR -" << __FILE__ << ":" << __LINE__ << "-"
                    << "pause called while not playing!";
        return;
    }
    if (!isCurrent(m_playbackControl) && !isCurrent(m_tvControl))
        return;
    MediaObject *object = m_playObject;
    if (object && !object->isTimeShift() && (lowByte(object) & 0x10)) {
        if (m_recorderNotifier)
            m_recorderNotifier->requestTimeShift(object);
    } else {
        m_playerControl->pause();
    }
    m_paused = true;
}

void UIControl::resume()
{
    if (!m_playing || !m_playerControl)
        return;
    if (!isCurrent(m_playbackControl) && !isCurrent(m_tvControl))
        return;
    m_playerControl->resume();
    m_paused = false;
}

void UIControl::playNextChannel() { stepChannel(&MediaList::getNext, true); }

void UIControl::playPrevChannel() { stepChannel(&MediaList::getPrevious, false); }

// Broadcast: the shared neighbour walk, so the live screen's card names the
// service that plays. At either end the current service plays again (a
// time-shift returns live); a walk that finds nothing is logged, since it
// means no service can play at all.
void UIControl::stepChannel(ListStep step, bool forward)
{
    // No play object counts as broadcast. The step function is used just for playlists; the walk
    // through services takes the direction instead.
    MediaObject *object = m_playObject;
    if (!object || isService(object) || object->isTimeShift()) {
        ORVANE_DEBUG(forward ? "playNextChannel broadcast" : "playPrevChannel broadcast");
        MediaObject *current = m_serviceList ? m_serviceList->getCurrentService() : nullptr;
        if (MediaObject *target = channelStepTarget(m_serviceList, current, forward)) {
            play(target);
            return;
        }
        qCritical() << orvaneLogMs() << "ms - ERROR -" << __FILE__ << ":" << __LINE__ << "-"
                    << "Service is NULL!, can't start playback!";
        return;
    }
    if (lowByte(object) & 0x20) {
        ORVANE_DEBUG(forward ? "playNextChannel streaming" : "playPrevChannel streaming");
        if (!isClip(object))
            return;
        auto *playlist = qobject_cast<PlaylistObject *>(object->getParentList());
        if (!playlist) {
            ORVANE_DEBUG("No playlist for currently playing object");
            return;
        }
        // Where the step finds no neighbour the first clip plays: with clips 0, 1 and 2, going on
        // from 2 leads to 0, and going back from 0 plays 0 again.
        MediaObject *neighbour = (playlist->*step)(object);
        if (!neighbour)
            neighbour = playlist->getClipAt(0);
        if (neighbour)
            play(neighbour);
    }
}

// Mode 0 returns to live TV at the last shown service, mode 1 plays the first clip of the first
// playlist. Other values just stop playback, which happens in any case.
void UIControl::setMode(int mode)
{
    stopPlayback();
    if (mode == 0) {
        if (!m_hasBroadcastPlugin)
            return;
        if (m_maintenanceMode) {
            switchToControl(m_maintenanceControl);
            return;
        }
        AvContent *last = m_ceHandler->getLastShownService();
        MediaObject *service = m_serviceList && last ? m_serviceList->findByContent(last) : nullptr;
        if (service && service->isPlayable()) {
            play(service);
        } else if (service) {
            // The service still exists but cannot play, so the walk looks for one that can.
            playNextChannel();
        } else {
            stopPlayer();
            switchToControl(m_maintenanceControl);
        }
    } else if (mode == 1) {
        auto *playlist = m_playlistGroup ? qobject_cast<PlaylistObject *>(m_playlistGroup->getObject(0)) : nullptr;
        MediaObject *first = playlist && playlist->count() > 0 ? playlist->getClipAt(0) : nullptr;
        if (first) {
            play(first);
        } else {
            stopPlayer();
            switchToControl(playbackControl());
        }
    }
}

// ---- notifier and recorder slots ----

void UIControl::slot_stop() { stopPlayback(); }

// A clip that could not be started is passed over. The flag keeps the next start from pulling the
// viewer to the playback screen.
void UIControl::slot_playbackStarted(bool ok)
{
    if (ok || !isClip(m_playObject))
        return;
    m_keepViewOnNextStart = true;
    playNextChannel();
}

void UIControl::slot_playbackBlocked()
{
    // The player shows nothing of the programme either way; settings or the
    // guide stay with the viewer (leaving them under the viewer's hands made
    // their OK bring them back over live TV).
    if (m_currentControl && m_currentControl != m_tvControl) {
        m_blockWaiting = true;
        return;
    }
    switchToControl(m_tvControl);
    m_tvControl->showPlaybackBlocked();
}

void UIControl::slot_playbackUnblocked()
{
    m_blockWaiting = false;
    // Without a current service play() logs the null object and returns.
    play(m_serviceList ? m_serviceList->getCurrentService() : nullptr);
}

// With no play object the next channel step goes to live TV, and a start without a new choice
// takes the first service.
void UIControl::slot_streamingPlaybackStopped() { m_playObject = nullptr; }

// Starts m_playObject within this call, skipping the delay, for switches that a recording demands.
// A start still waiting is dropped, as it would play the same object twice.
void UIControl::startNow()
{
    m_startDelayTimer.stop();
    m_receiverWaitTimer.stop();
    switchPipOff();
    startPlay(m_windowed);
}

void UIControl::slot_recordRequested(MediaList *list, MediaObject *object)
{
    if (!m_recorderHandler || !m_recorderHandler->startRecording(list, object))
        return;
    // The viewer is taken to the recorded service if the recording is of its current programme and
    // the service is not playing already.
    if (!list || list == m_playObject || list->getCurrentObject() != object)
        return;
    if (m_playObject && m_playObject->isTimeShift()) {
        // The player lets go of the time-shift before the recorder ends it.
        stopPlayer();
        m_recorderHandler->stopTimeShift();
    }
    if (list->isPlayable()) {
        adoptPlayObject(list);
        startNow();
    }
}

void UIControl::slot_timedRecordRequested(QString name, ulong start, ulong end, MediaList *list)
{
    if (!m_recorderHandler || !m_recorderHandler->timedRecord(name, start, end, list))
        return;
    const ulong now = static_cast<ulong>(QDateTime::currentSecsSinceEpoch());
    // Times are in seconds since the epoch. A start equal to or after now lies ahead, so the
    // viewer's picture is not changed; one in the past means the recording is already running.
    if (!list || list == m_playObject || !m_serviceList || m_serviceList->getCurrentObject() != list || start >= now)
        return;
    if (m_playObject && m_playObject->isTimeShift()) {
        stopPlayer();
        m_recorderHandler->stopTimeShift();
    }
    adoptPlayObject(list);
    startNow();
}

void UIControl::slot_modifyRecordingRequested(ClipObject *clip, ulong start, ulong end, QString name)
{
    if (!m_recorderHandler || !m_recorderHandler->modifyScheduling(clip, start, end, name))
        return;
    MediaObject *object = clip && m_serviceList ? m_serviceList->findByContent(clip->getAvContent()) : nullptr;
    const ulong now = static_cast<ulong>(QDateTime::currentSecsSinceEpoch());
    if (!object || object == m_playObject || m_serviceList->getCurrentObject() != object || start >= now ||
        !object->isPlayable())
        return;
    // Set directly, because the test above made sure that the object is the list's current one
    // already.
    m_playObject = object;
    startNow();
}

void UIControl::slot_timeShiftRequested(MediaObject *object)
{
    if (!object || object != m_playObject || !m_recorderHandler || !m_playerControl || !m_playing ||
        !m_playerControl->isPlaying())
        return;
    // From now on the play object is the time-shift, which startPlayLocked() recognises and
    // therefore does not stop.
    m_playObject = m_recorderHandler->startTimeShift(object);
    m_startDelayTimer.stop();
    m_receiverWaitTimer.stop();
    // Unlike startNow(), this leaves the small picture on.
    startPlay(m_windowed);
}

void UIControl::slot_recordStopRequested(MediaList *list, MediaObject *object)
{
    if (!m_recorderHandler || !object)
        return;
    if (object == m_playObject) {
        // A recording cannot be deleted from under the player; one that has run to its end can.
        if (!hasPlayedToItsEnd(object)) {
            ORVANE_DEBUG("[UIControl] %s plays: stop refused", qPrintable(object->getTitle()));
            return;
        }
        // The player still holds the recording it ended on: it lets go of
        // it before the recording is deleted.
        stopPlayer();
        m_playObject = nullptr;
    }
    m_recorderHandler->stopRecording(list, object);
}

// A recording the player ended on stays the play object; the player took
// its playing mark away.
bool UIControl::hasPlayedToItsEnd(MediaObject *object)
{
    return isClip(object) && object->isRecording() && !object->isTimeShift() && !object->isPlaying();
}

// Moves live viewing to the service being recorded, which may be given itself or as the parent
// list of the recorded object. A clip being watched is not interrupted, and a service that already
// plays is not started again.
void UIControl::slot_recordingActive(MediaObject *recording)
{
    if (!recording)
        return;
    MediaObject *playing = m_playObject;
    if (playing && !isBroadcastContent(playing))
        return;
    MediaObject *target = isService(recording) ? recording : recording->getParentList();
    if (!target || target == playing || !target->isPlayable())
        return;
    adoptPlayObject(target);
    startNow();
}
