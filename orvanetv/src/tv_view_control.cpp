/*
 * Controls the overlays above the TV picture: channel strip, view bar, volume bar, player
 * controls, cards, number and message box, and toasts. Keys arrive through handleAction(), while
 * pointer, wheel and swipe input goes through m_input or the wheel filter; both routes end in the
 * same toggle methods, and requests for the rest of the program leave as signal_handleAction.
 * init() must run before start(), since it makes the connections and fills the scene.
 * showPlayback() puts up a waiting background, which slot_playbackStarted() clears or
 * slot_noPicture() explains. In masked mode every change of visible overlays must also reach
 * refreshMask().
 */
#include "orvanetv/tv_view_control.h"

#include "orvanetv/action.h"
#include "orvanetv/catalogue_items.h"
#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/button_base.h"
#include "orvanetv/channel_step.h"
#include "orvanetv/ctx_card_factory.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/delayed_input_handler.h"
#include "orvanetv/external_app.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/information_dialog_view.h"
#include "orvanetv/log.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/mouse_hider.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/player_control_bar.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/toast.h"
#include "orvanetv/toast_ctrl.h"
#include "orvanetv/update_notifier.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/video_overlay_input.h"
#include "orvanetv/view_bar_button_factory.h"
#include "orvanetv/view_bar_view.h"
#include "orvanetv/volume_bar_view.h"


#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QUrl>

namespace {

// These numbers are passed as they stand to getNotifier(), and the card types below to cardView()
// and showCard().
enum NotifierId { kStatistics = 1, kReminder = 4, kScan = 3, kPlayerStatus = 7, kRecorder = 17 };
enum CardType { kNotificationCard = 1, kRecommendationCard = 2, kMenuInfoCard = 4, kSettingsCard = 6 };
// How long a finished channel number stays in the message box.
const int kEnteredNumberMs = 2000;

// Accepts a null service and gives null when the current object is not an OvProgram, so callers
// can hand over the result without testing the service first.
OvProgram *programOf(MediaList *service)
{
    return service ? qobject_cast<OvProgram *>(service->getCurrentObject()) : nullptr;
}

} // namespace

TvViewControl::TvViewControl() : m_input(overlayInput())
{
    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    // Any value but 1, the default 0 included, selects masked mode: the full screen view's mask is
    // then updated as overlays come and go, and the overlays are not animated.
    m_masked = general->getInt("composite_rendering", 0) != 1;
    m_input.setTapAndHold(general->getInt("use_tap_and_hold_trigger", 0) == 1);
    m_barsWithCursor = general->getInt("show_bars_with_cursor", 0) == 1;
    m_batteryLevel = general->getInt("battery_warning_level", 7);
    m_signalLevel = general->getInt("signal_warning_level", 70);
    // Stored in milliseconds, 30 becoming 30000, while m_minimumNotifyTime and
    // m_signalWarningDelay below stay in seconds.
    m_initialHideTimeout = general->getInt("initial_hide_timeout", 30) * 1000;
    m_minimumNotifyTime = general->getInt("minimum_notify_time", 10);
    m_signalWarningDelay = general->getInt("signal_warning_delay", 10);

    // Gives the mask a second pass 200 ms after a change; see refreshMask().
    m_refreshTimer.setInterval(200);
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TvViewControl::slot_visibilityChanged);
    m_pictureWatch.setInterval(kPictureWaitMs);
    m_pictureWatch.setSingleShot(true);
    connect(&m_pictureWatch, &QTimer::timeout, this, &TvViewControl::slot_noPicture);

    m_background = new BackGroundGraphicsWidget;
    m_cards = new CtxMainCardControl;
    m_channelBar = new MediaObjectBar;
    m_viewBar = new ViewBarView;
    m_volumeBar = new VolumeBarView;
    m_dialog = new InformationDialogView;
    m_mouseHider = new MouseHider;
    m_toast = new ToastCtrl;
    m_scene = new QGraphicsScene;
    m_controlBar = new PlayerControlBar;

    buildTimeShiftButtons();
    m_controlBar->setResumeThreshold(3);
    m_channelBar->createLayout();
    // A click on a channel plays it: a second click could land on the bar
    // the screen's edge brings up meanwhile.
    m_channelBar->setClickActivates(true);

    const int timeout = general->getInt("number-input-timeout", kNumberInputTimeoutMs);
    // The same limit ends a number entry and sets how many places slot_delayedInput() pads to.
    m_maxDigits = general->getInt("maximum-number-input-count", 3);
    m_digits = new DelayedInputHandler(timeout, m_maxDigits, this);
    m_wheelFilter = new MouseWheelFilter;
    m_swipes = new SwipeGestureRecognizer(this);
    // Without an index the scene searches its items one by one, which suits a few items that often
    // move, as there is no tree to keep up to date.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setObjectName(QStringLiteral("orvane-broadcast-playback-view-control"));
}

TvViewControl::~TvViewControl()
{
    m_mouseHider->stopLimitTimer();
    m_channelBar->stop();
    if (m_video) {
        // Drops every connection from the video to this object before the members its slots use
        // are deleted.
        disconnect(m_video, nullptr, this, nullptr);
        m_video->removeEventFilter(m_swipes);
    }
    disconnect(m_swipes, nullptr, this, nullptr);
    // The event filters go before m_swipes itself is deleted below.
    m_background->removeEventFilter(m_swipes);
    if (m_currentService)
        disconnect(m_currentService, nullptr, this, nullptr);
    // Items still in the scene go with it; the rest are deleted here.
    for (QGraphicsWidget *item : std::initializer_list<QGraphicsWidget *>{m_background, m_channelBar, m_viewBar,
                                                                        m_volumeBar, m_controlBar, m_dialog}) {
        // An item is taken out of its scene before it is deleted, so that the scene does not hold
        // on to it.
        if (item->scene())
            item->scene()->removeItem(item);
        delete item;
    }
    delete m_cards;
    delete m_digits;
    delete m_swipes;
    delete m_wheelFilter;
    delete m_mouseHider;
    delete m_toast;
    // Deleted last: ~ToastCtrl leaves a toast that is in a scene alone, and the scene then deletes
    // it.
    delete m_scene;
}

OvServices *TvViewControl::servicesGroup() const { return m_services; }
OvService *TvViewControl::currentService() const { return m_currentService; }

void TvViewControl::init()
{
    m_background->setAcceptTouchEvents(true);
    // The cards must be initialised before setupProgramCards() asks for the menu card's host.
    m_cards->init(!m_masked);
    m_toast->setRoundedCorners(!m_masked);
    setupProgramCards();
    m_volumeBar->buildLayout();
    m_mouseHider->addWatchedObject(m_background);
    m_mouseHider->setEdgeLimits(m_barsWithCursor, 10, 10);
    if (!m_masked) {
        m_channelBar->setAnimated(true);
        m_viewBar->setAnimated(true);
        m_volumeBar->setAnimated(true);
        m_dialog->setAnimated(true);
        m_controlBar->setAnimated(true);
    }
    // Both connections are queued, so the slots run from the event loop in the order the handler
    // emitted them. The finished number thus replaces the dashed entry and not the other way
    // round, and handleAction() has returned before a PLAY goes out.
    connect(m_digits, &DelayedInputHandler::signal_inputtedText, this, &TvViewControl::slot_delayedInput,
            Qt::QueuedConnection);
    connect(m_digits, &DelayedInputHandler::signal_inputEnded_Number, this, &TvViewControl::slot_inputEnded_Number,
            Qt::QueuedConnection);

    // toggleInfoCard() closes everything if one of these is visible. The message box and the toast
    // are left out, so they do not count as open overlays.
    m_overlays = {m_channelBar, m_viewBar, m_volumeBar, m_controlBar};
    if (QGraphicsWidget *host = m_cards->cardView(kMenuInfoCard)) {
        m_overlays << host;
        // The host is known here only as a QGraphicsWidget, so its signals are looked up by name
        // at run time. A change in their signature would not show when compiling.
        connect(host, SIGNAL(signal_wheelEvent(QWheelEvent *, QObject *)), this,
                SLOT(slot_wheelEvent(QWheelEvent *, QObject *)));
        connect(host, SIGNAL(signal_touchEvent(QTouchEvent *, QObject *)), this,
                SLOT(slot_touchEvent(QTouchEvent *, QObject *)));
    }
    connect(m_controlBar, &PlayerControlBar::signal_handleAction, this, &TvViewControl::slot_actionReceived);
    for (int type : {kRecommendationCard, kNotificationCard, kSettingsCard}) {
        if (QGraphicsWidget *host = m_cards->cardView(type))
            m_overlays << host;
    }
    buildViewBarButtons();

    connect(m_mouseHider, &MouseHider::signal_mouseIdleTimeout, this, &TvViewControl::slot_mouseIdleTimeout);
    connect(m_mouseHider, &MouseHider::signal_mouseInLimit, this, &TvViewControl::slot_mouseInLimit);
    connect(m_mouseHider, &MouseHider::signal_mouseMovedOut, this, &TvViewControl::slot_mouseMovedOut);
    connect(m_channelBar, &MediaObjectBar::signal_itemSelected, this, &TvViewControl::slot_itemSelected);
    connect(m_channelBar, &MediaObjectBar::signal_selectedItemClicked, this, &TvViewControl::slot_selectedItemClicked);
    connect(m_volumeBar, &VolumeBarView::signal_volumeChanged, this, &TvViewControl::slot_volumeSliderChanged);
    connect(m_volumeBar, &VolumeBarView::signal_mute, this, &TvViewControl::slot_mute);
    connect(m_volumeBar, &VolumeBarView::signal_handleAction, this, &TvViewControl::slot_actionReceived);
    connect(m_volumeBar, &VolumeBarView::signal_open_settings, this, &TvViewControl::slot_open_settings);
    connect(m_background, &BackGroundGraphicsWidget::signal_mousePressEvent, this,
            &TvViewControl::slot_mousePressSceneEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_mouseReleaseEvent, this,
            &TvViewControl::slot_mouseReleaseSceneEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_mouseMoveEvent, this,
            &TvViewControl::slot_mouseMoveSceneEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_wheelEvent, this, &TvViewControl::slot_wheelEvent);
    connect(m_cards, &CtxMainCardControl::signal_visibilityChanged, this, &TvViewControl::slot_visibilityChanged);
    connect(m_cards, &CtxMainCardControl::signal_notificationResponse, this,
            &TvViewControl::slot_notificationResponse);
    connect(m_cards, &CtxMainCardControl::signal_handleAction, this, &TvViewControl::slot_actionReceived);
    connect(m_cards, &CtxMainCardControl::signal_extrasButtonPressed, this,
            &TvViewControl::slot_menucard_extras_btn_pressed);
    connect(m_cards, &CtxMainCardControl::signal_selectionChanged, this, &TvViewControl::slot_cardSelectionChanged);
    // Cards that no longer match the scale are built anew by the same method that made them.
    connect(m_cards, &CtxMainCardControl::signal_mediaCardsOutOfScale, this, &TvViewControl::setupProgramCards);
    connect(m_dialog, &InformationDialogView::signal_visibilityChanged, this, &TvViewControl::slot_visibilityChanged);
    connect(m_toast, &ToastCtrl::signal_visibilityChanged, this, &TvViewControl::slot_visibilityChanged);

    m_background->hideBusyWheel();
    m_background->clear();
    m_background->installEventFilter(m_swipes);
    connect(m_swipes, &SwipeGestureRecognizer::signal_swipeTriggered, this, &TvViewControl::slot_swipeEvent);
    connect(m_wheelFilter, &MouseWheelFilter::signal_swipeTriggered, this, &TvViewControl::slot_swipeEvent);

    // The cards, the toast and the message box enter the scene here. The bars follow in
    // setBarVisible() at their first use, and the background in addBackgroundToScene().
    for (int type : {kMenuInfoCard, kRecommendationCard, kNotificationCard, kSettingsCard}) {
        if (QGraphicsWidget *host = m_cards->cardView(type))
            m_scene->addItem(host);
    }
    m_scene->addItem(m_toast->toast());
    m_scene->addItem(m_dialog);
}

// Runs in init(), after each configuration update and when the cards are out of scale, so it has
// to replace cards as well as create them. Without a host there is nothing to fill.
void TvViewControl::setupProgramCards()
{
    QGraphicsWidget *host = m_cards->cardView(kMenuInfoCard);
    if (!host)
        return;
    m_cards->setMenuCard(CtxCardFactory::createProgramMenuCard(m_cards, host), false);
    m_cards->setInfoCard(CtxCardFactory::createProgramInfoCard(m_cards, host), true);
}

// The cards receive every group, but only an OvServices group becomes the channel list; if there
// are several, the last one wins. Without one, the channel list set earlier stays in use.
void TvViewControl::setMediaListGroup(QList<MediaListGroup *> *groups)
{
    if (!groups)
        return;
    OvServices *found = nullptr;
    QList<MediaList *> lists;
    for (MediaListGroup *group : *groups) {
        lists << group;
        if (auto *services = qobject_cast<OvServices *>(group))
            found = services;
    }
    m_cards->setMediaListGroup(lists);
    if (!found)
        return;
    m_services = found;
    m_channelBar->setMediaList(found);
    m_toast->setServices(found);
    m_cards->setNavigationGroup(found);
}

void TvViewControl::connectOnce(AbstractNotifier *notifier, const std::function<void()> &connectAll)
{
    if (!notifier)
        return;
    // The entries are QPointers and turn null when their notifier is destroyed, so a new notifier
    // at the same address is not mistaken for a known one.
    for (const QPointer<AbstractNotifier> &known : qAsConst(m_connected)) {
        if (known == notifier)
            return;
    }
    m_connected << notifier;
    connectAll();
}

void TvViewControl::configurationUpdated(const QList<BasePluginCfgObject *> &configurations)
{
    bool recorder = false;
    QList<AbstractPluginCfgObject *> configs;
    for (BasePluginCfgObject *config : configurations) {
        if (!config)
            continue;
        // The cards get every configuration, whatever its type; the type only decides which
        // notifiers are connected here.
        configs << config;
        if (config->getType() == 1) {
            // Unique connections: a notifier at a reused address is still connected once.
            const auto unique = Qt::UniqueConnection;
            if (auto *scan = qobject_cast<NtfScan *>(config->getNotifier(kScan)))
                connect(scan, &NtfScan::signal_scanStatusUpdate, this, &TvViewControl::slot_scanStatusUpdate, unique);
            if (auto *rec = qobject_cast<NtfRecorder *>(config->getNotifier(kRecorder))) {
                recorder = true;
                connect(rec, &NtfRecorder::signal_recordingActivating, this, &TvViewControl::slot_recordingActivating,
                        unique);
                connect(rec, &NtfRecorder::signal_recordingActive, this, &TvViewControl::slot_recordingActive, unique);
                connect(rec, &NtfRecorder::signal_recordingDeactivating, this,
                        &TvViewControl::slot_recordingDeactivating, unique);
                connect(rec, &NtfRecorder::signal_schedulingRemoved, this, &TvViewControl::slot_schedulingRemoved,
                        unique);
            }
            if (auto *stats = qobject_cast<NtfBroadcastStatistics *>(config->getNotifier(kStatistics))) {
                connect(stats, &NtfBroadcastStatistics::signal_statisticsUpdate, this,
                        &TvViewControl::slot_statisticsUpdate, unique);
                connect(stats, &NtfBroadcastStatistics::signal_pluginStatusChange, this,
                        &TvViewControl::slot_pluginStatusChange, unique);
            }
            if (auto *player = qobject_cast<NtfPlayerStatus *>(config->getNotifier(kPlayerStatus))) {
                connect(player, &NtfPlayerStatus::signal_muteStatusChanged, this,
                        &TvViewControl::slot_mutedStatusChanged, unique);
                connect(player, &NtfPlayerStatus::signal_playbackStarted, this, &TvViewControl::slot_playbackStarted,
                        unique);
                // Pause state and position go straight to the control bar and do not pass through
                // this class.
                connect(player, &NtfPlayerStatus::signal_pauseStateChanged, m_controlBar,
                        &PlayerControlBar::slot_pauseStateChanged, unique);
                connect(player, &NtfPlayerStatus::signal_playbackStatus, m_controlBar,
                        &PlayerControlBar::slot_updatePlayerControl, unique);
            }
        } else if (config->getType() == 2) {
            m_streamingPresent = true;
        } else if (config->getType() == 6) {
            if (auto *reminder = qobject_cast<NtfReminder *>(config->getNotifier(kReminder)))
                connect(reminder, &NtfReminder::signal_reminderEvent, this, &TvViewControl::slot_reminderEvent,
                        Qt::UniqueConnection);
        }
    }
    // Set only after the whole list has been read, so the recorder buttons go away when no
    // configuration brings a recorder notifier any more.
    m_recorderPresent = recorder;
    m_cards->configurationUpdated(configs);
    m_toast->connectNotifiers(&configurations);
    // Must follow the two flags set above, because they decide which buttons are made.
    buildViewBarButtons();
    setupProgramCards();
}

// The buttons appear in the list in the order of the calls. The slot is a member of this class
// that takes the button's bool.
TextIconButton *TvViewControl::addViewButton(QList<TextIconButton *> *buttons, int id,
                                             void (TvViewControl::*slot)(bool))
{
    TextIconButton *button = ViewBarButtonFactory::createButton(id, m_viewBar);
    connect(button, &ButtonBase::clicked, this, slot);
    *buttons << button;
    return button;
}

// Throws the old buttons away and builds the row again, so it can be called whenever the plug-ins,
// the theme or the screen size may have changed: from init(), configurationUpdated() and resize().
void TvViewControl::buildViewBarButtons()
{
    const ExternalApp app = ExternalApp::fromTheme();
    m_externalAppIcon = app.iconName;
    m_externalAppName = app.name;

    m_viewBar->clearButtons();
    QList<TextIconButton *> buttons;
    if (TextIconButton *launch = app.createButton(m_viewBar)) {
        connect(launch, &ButtonBase::clicked, this, &TvViewControl::slot_launchAppButtonClicked);
        buttons << launch;
        // Kept only when a launch button exists; slot_launchAppButtonClicked() reads it later.
        m_externalAppUrl = app.address;
    }
    addViewButton(&buttons, 42, &TvViewControl::slot_teletextButtonClicked);
    addViewButton(&buttons, 43, &TvViewControl::slot_pipButtonClicked);
    if (m_streamingPresent)
        addViewButton(&buttons, 8, &TvViewControl::slot_modeButtonClicked);
    addViewButton(&buttons, 2, &TvViewControl::slot_esgButtonClicked);
    if (m_recorderPresent) {
        addViewButton(&buttons, 22, &TvViewControl::slot_recordingsButtonClicked);
        addViewButton(&buttons, 31, &TvViewControl::slot_schedulingsButtonClicked);
    }
    addViewButton(&buttons, 6, &TvViewControl::slot_settingsButtonClicked);
    const QSize screen = ScreenGeometryUtils::screenSize();
    // Both sides must exceed the limit: 1280 x 720 gets the volume button, 1024 x 768 does not
    // because its width only equals the limit.
    if (screen.width() > 1024 && screen.height() > 600)
        addViewButton(&buttons, 4, &TvViewControl::slot_volumeButtonClicked);
    addViewButton(&buttons, 16, &TvViewControl::slot_windowButtonClicked);
    addViewButton(&buttons, 7, &TvViewControl::slot_exitButtonClicked);
    m_viewBar->setButtons(buttons);
}

void TvViewControl::buildTimeShiftButtons()
{
    QList<TextIconButton *> buttons;
    // The connections below pick the buttons by position, so the order of these ids and the
    // indexes must be changed together.
    const int ids[] = {32, 34, 33, 35};
    for (int id : ids)
        buttons << ViewBarButtonFactory::createButton(id, m_controlBar);
    connect(buttons[0], &ButtonBase::clicked, m_controlBar, &PlayerControlBar::slot_pauseButtonClicked);
    connect(buttons[1], &ButtonBase::clicked, m_controlBar, &PlayerControlBar::slot_backwardButtonClicked);
    connect(buttons[2], &ButtonBase::clicked, m_controlBar, &PlayerControlBar::slot_forwardButtonClicked);
    connect(buttons[3], &ButtonBase::clicked, this, &TvViewControl::slot_liveButtonClicked);
    m_controlBar->setButtons(buttons);
}

// The action is made with this object as its first argument, and handleAction() compares origin()
// with this to tell its own actions from those of the user. The action is not deleted here, so it
// outlives the call. A null object or list is left unset.
void TvViewControl::emitAction(int type, const QVariant &data, MediaObject *object, MediaList *list)
{
    auto *action = new Action(this, type, data);
    if (object)
        action->setMediaObject(object);
    if (list)
        action->setMediaList(list);
    emit signal_handleAction(action);
}

// ---- overlays -------------------------------------------------------------

bool TvViewControl::isBarVisible(View *bar) const { return bar && bar->isVisible(); }

// Shows or hides one bar and puts it into the scene the first time. The bar must not be null here,
// unlike in isBarVisible().
bool TvViewControl::setBarVisible(View *bar, bool show)
{
    // The view bar covers the message but for its lower edge, which would
    // show below the bar as an empty strip.
    if (show && bar == m_viewBar && m_dialog->isVisible())
        m_dialog->hide();
    if (show)
        bar->show();
    else
        bar->hide();
    if (!bar->scene() && !bar->parent())
        m_scene->addItem(bar);
    if (m_masked) {
        // The mask is applied at once, and the timer repeats it shortly afterwards.
        if (m_fullScreen)
            m_fullScreen->slot_handleMask(m_playing);
        m_refreshPending = !m_refreshPending;
        m_refreshTimer.start();
    }
    m_scene->update();
    return true;
}

// Leaves the cards and the message box alone; hideBarsAndCards() also takes the cards.
void TvViewControl::hideBars()
{
    setBarVisible(m_channelBar, false);
    setBarVisible(m_controlBar, false);
    setBarVisible(m_volumeBar, false);
    setBarVisible(m_viewBar, false);
}

void TvViewControl::hideBarsAndCards()
{
    hideBars();
    m_cards->hideAllCards();
    if (m_fullScreen)
        m_fullScreen->update();
}

void TvViewControl::toggleViewBar()
{
    // Read before everything is hidden, or the bar would look closed and the toggle could never
    // close it.
    const bool wasVisible = isBarVisible(m_viewBar);
    hideBarsAndCards();
    if (!wasVisible)
        setBarVisible(m_viewBar, true);
}

void TvViewControl::showControlBar()
{
    hideBarsAndCards();
    setBarVisible(m_controlBar, true);
}

// While playing, the strip and the player controls take turns: nothing leads to the strip, the
// strip to the controls, the controls back to the strip. Without playback it is a plain toggle of
// the strip.
void TvViewControl::toggleChannelBar()
{
    if (m_playing) {
        if (isBarVisible(m_controlBar)) {
            hideBarsAndCards();
            setBarVisible(m_channelBar, true);
        } else if (isBarVisible(m_channelBar)) {
            showControlBar();
        } else {
            // From nothing Up opens the strip, whichever bar came last.
            hideBarsAndCards();
            if (m_services && m_services->getCurrentService()) {
                OvService *service = m_services->getCurrentService();
                // The cards are moved to the playing channel first, so that they and the strip
                // start from the same place.
                m_cards->setCurrentObject(service, programOf(service));
            }
            setBarVisible(m_channelBar, true);
        }
    } else {
        // As in toggleViewBar(), the state has to be read before the bars are hidden.
        const bool wasVisible = isBarVisible(m_channelBar);
        hideBarsAndCards();
        if (!wasVisible)
            setBarVisible(m_channelBar, true);
    }
    refreshMask();
}

// Applies the mask now and once more after 200 ms. The first call sets m_refreshPending and starts
// the timer; the timer comes back here through slot_visibilityChanged(), finds the flag set,
// clears it and does not start the timer again. Without the flag the timer would restart itself
// for ever.
void TvViewControl::refreshMask()
{
    if (!m_masked)
        return;
    if (m_fullScreen)
        m_fullScreen->slot_handleMask(m_playing);
    if (m_refreshPending) {
        m_refreshPending = false;
    } else {
        m_refreshPending = true;
        m_refreshTimer.start();
    }
}

// An open volume bar stays where it is, so repeated volume keys do not close and reopen it.
// Otherwise the other overlays give way first, and the anchor is set before the bar shows.
void TvViewControl::showVolumeBarAt(qreal x, qreal y)
{
    if (isBarVisible(m_volumeBar))
        return;
    hideBarsAndCards();
    m_volumeBar->setAnchorPoint(int(x), int(y));
    setBarVisible(m_volumeBar, true);
}

// Works as "close whatever is open" first: the info card opens only when no overlay in m_overlays
// is visible. With the strip open, for example, one call closes the strip and a second one opens
// the card.
void TvViewControl::toggleInfoCard()
{
    bool anyVisible = false;
    for (QGraphicsWidget *overlay : qAsConst(m_overlays))
        anyVisible = anyVisible || (overlay && overlay->isVisible());
    if (anyVisible) {
        hideBars();
        m_cards->hideAllCards();
        if (m_fullScreen)
            m_fullScreen->update();
        return;
    }
    if (m_services) {
        OvService *service = m_services->getCurrentService();
        // The service may be null here; programOf() then gives null as well.
        m_cards->setCurrentObject(service, programOf(service));
    }
    m_cards->showCard(kMenuInfoCard, -1);
    refreshMask();
    if (m_fullScreen)
        m_fullScreen->update();
}

// The object is set before the card is shown, so that the card does not come up with the previous
// channel.
void TvViewControl::showCardFor(OvService *service, MediaObject *program, int timeout)
{
    m_cards->setCurrentObject(service, program);
    m_cards->hideOtherCards(kMenuInfoCard);
    m_cards->showCard(kMenuInfoCard, timeout);
}

// Empties the strip and fills it again from the same list, so that changed entries are read anew.
// The playing entry has to be marked again afterwards.
void TvViewControl::refillChannelBar()
{
    if (!m_services)
        return;
    m_channelBar->clearList();
    m_channelBar->setMediaList(m_services);
    m_channelBar->setPlayingObject(m_services, m_services->getCurrentObject());
}

void TvViewControl::playRequested() { countSignalDelayFrom("the play asked for"); }

// A weak signal is normal while a tuner settles: the warning waits for the
// delay after the latest of these moments.
void TvViewControl::countSignalDelayFrom(const char *moment)
{
    // slot_statisticsUpdate() measures the delay from this moment. stop() sets it to an invalid
    // date, which holds the signal warning back altogether.
    m_playbackStartedAt = now();
    ORVANE_DEBUG("[TvViewControl] signal warning waits %d s from %s", m_signalWarningDelay, moment);
}

// Brings the strip and the cards to a new channel and opens the info card for the initial timeout.
// Null is ignored, so callers can pass the result of a cast or lookup directly.
void TvViewControl::showNewService(OvService *service)
{
    if (!service)
        return;
    countSignalDelayFrom("the channel's start");
    // A warning given for the previous channel must not hold back one for this channel.
    m_signalWarnedAt = QDateTime();
    refillChannelBar();
    m_cards->setCurrentObject(service, programOf(service));
    m_cards->showCard(kMenuInfoCard, m_initialHideTimeout);
    if (m_masked)
        slot_visibilityChanged();
}

// ---- channel bar and cards -------------------------------------------------

void TvViewControl::slot_itemSelected(MediaList *, MediaObject *object)
{
    if (!object)
        return;
    // This selection is the echo of slot_cardSelectionChanged(), which moved the strip to follow
    // the card. It is swallowed once; answering it would set the card again from the strip.
    if (m_selectionFromCard) {
        m_selectionFromCard = false;
        return;
    }
    if (auto *service = qobject_cast<OvService *>(object)) {
        showCardFor(service, programOf(service), -1);
        if (m_masked)
            slot_visibilityChanged();
    }
}

void TvViewControl::slot_selectedItemClicked(MediaList *, MediaObject *object)
{
    if (object)
        emitAction(Action::PLAY, QVariant(), object);
}

void TvViewControl::slot_cardSelectionChanged(MediaList *list, MediaObject *)
{
    // The strip already stands on this entry, so no echo will come. The flag is cleared, or the
    // next real selection in the strip would be swallowed.
    if (list && list == m_channelBar->currentObject()) {
        m_selectionFromCard = false;
        return;
    }
    // Set before selectObject(), because the strip may emit its selection signal during that call.
    m_selectionFromCard = true;
    m_channelBar->selectObject(m_services, list);
}

void TvViewControl::slot_menucard_extras_btn_pressed(MediaList *, MediaObject *object)
{
    emitAction(Action::SHOW_EXTRAS, QVariant(), object);
}

// Actions from the cards and bars are passed on unchanged, so they keep the origin they came with.
void TvViewControl::slot_actionReceived(Action *action) { emit signal_handleAction(action); }

void TvViewControl::slot_volumeSliderChanged(int volume)
{
    emitAction(Action::SET_VOLUME, volume);
    m_volumeBar->setVolume(volume, false);
}

void TvViewControl::slot_mute(bool) { emitAction(Action::MUTE); }
void TvViewControl::slot_mutedStatusChanged(bool muted) { m_volumeBar->setMuted(muted); }

void TvViewControl::slot_open_settings(int kind)
{
    // The other cards go first, then the settings card opens, and only then is the requested kind
    // selected in it.
    m_cards->hideOtherCards(kSettingsCard);
    m_cards->showCard(kSettingsCard, -1);
    m_cards->showSettingsCard(kind);
}

// ---- numeric entry ---------------------------------------------------------

void TvViewControl::slot_delayedInput(QString text)
{
    // Places not typed yet appear as dashes: with three digits allowed, "1" shows as "1--" and
    // "12" as "12-". Longer text is cut to the limit.
    m_dialog->showMessage(text.leftJustified(m_maxDigits, QLatin1Char('-'), true), m_initialHideTimeout);
}

// Finds a channel by its own number and falls back to the position in the list only when no entry
// has a number. With channels 5, 7 and 9, entering 7 finds the second one and entering 2 finds
// nothing. In a list of four without numbers, 2 gives the entry at index 1 and 5 gives null. 0
// never matches, and of two channels with the same number the first wins.
MediaObject *TvViewControl::serviceForNumber(OvServices *services, uint number)
{
    if (!services || number == 0)
        return nullptr;
    const int count = services->count();
    bool numbered = false;
    for (int i = 0; i < count; ++i) {
        auto *service = qobject_cast<OvService *>(services->getObjectAt(i));
        if (!service)
            continue;
        const int channel = service->channelNumber();
        // Whether the list is numbered is known only after the whole loop, so the position cannot
        // be tried earlier.
        numbered = numbered || channel > 0;
        if (channel > 0 && uint(channel) == number)
            return service;
    }
    // Only a list without channel numbers is addressed by position.
    if (numbered || number > uint(count))
        return nullptr;
    return services->getObjectAt(int(number) - 1);
}

void TvViewControl::slot_inputEnded_Number(uint number)
{
    // The dashes of an entry in progress would stay for the long message
    // timeout: the finished number replaces them and goes soon.
    m_dialog->showMessage(QString::number(number), kEnteredNumberMs);
    // For an unknown number only the message appears; the present channel goes on playing.
    if (MediaObject *service = serviceForNumber(m_services, number))
        emitAction(Action::PLAY, QVariant(), service);
}

// ---- actions ---------------------------------------------------------------

void TvViewControl::handleAction(Action *action)
{
    if (!action)
        return;
    // Each action counts as activity, whatever becomes of it below.
    m_mouseHider->restart();
    const bool fromSelf = action->origin() == this;
    // Enter ends a number being typed before anything else sees it.
    if (action->type() == Action::ENTER && !fromSelf && m_digits->finishNow()) {
        action->setType(Action::NO_ACTION);
        return;
    }
    // An open question takes the key before any bar can, so answering it does not also move a
    // selection behind it.
    if (!fromSelf && m_cards->answerQuestion(action))
        return;
    if (isBarVisible(m_viewBar))
        m_viewBar->handleAction(action);
    QGraphicsWidget *host = m_cards->cardView(kMenuInfoCard);
    // The strip stays out while a widget in the menu card has the focus; otherwise one arrow key
    // would move both.
    if (isBarVisible(m_channelBar) && !fromSelf && (!host || !host->focusWidget()))
        m_channelBar->handleAction(action);
    if (isBarVisible(m_controlBar) && !fromSelf)
        m_controlBar->handleAction(action);
    m_cards->handleAction(action);

    // The type is read again here, so a bar or card above that has changed it also decides which
    // case runs.
    switch (action->type()) {
    case Action::BACK:
        if (!fromSelf)
            hideBarsAndCards();
        action->setType(Action::NO_ACTION);
        break;
    case Action::UP:
    case Action::SHOW_CHANNELBAR:
        if (!fromSelf) {
            toggleChannelBar();
            // The focus is set a little after the toggle, once the bar has had time to appear.
            // With the bar as the timer's context, the call is dropped if the bar is deleted
            // before then.
            QTimer::singleShot(115, m_controlBar, &PlayerControlBar::slot_setInitialFocusedButton);
        }
        action->setType(Action::NO_ACTION);
        break;
    case Action::DOWN:
    case 28:
        if (!fromSelf) {
            toggleViewBar();
            m_viewBar->setInitialFocusedButton(2);
        }
        action->setType(Action::NO_ACTION);
        break;
    case Action::INCREASE_VOLUME:
    case Action::DECREASE_VOLUME:
        // Volume actions made by this class move the level without opening the bar.
        if (!fromSelf)
            showVolumeBarAt(0, 0);
        if (action->type() == Action::INCREASE_VOLUME)
            m_volumeBar->stepUp();
        else
            m_volumeBar->stepDown();
        // A volume key also ends muting. slot_mute() ignores its argument and sends a MUTE action.
        if (m_volumeBar->isMuted())
            slot_mute(false);
        action->setType(Action::NO_ACTION);
        break;
    case Action::MUTE:
        if (!fromSelf)
            showVolumeBarAt(0, 0);
        // The type stays MUTE, unlike for the volume keys, so the action can still take effect
        // after this handler.
        m_volumeBar->setMuted(action->data().toBool());
        break;
    case 26:
        if (!isBarVisible(m_controlBar))
            showControlBar();
        action->setType(Action::NO_ACTION);
        break;
    case Action::ENTER:
    case Action::INFO:
        if (!fromSelf)
            toggleInfoCard();
        action->setType(Action::NO_ACTION);
        break;
    case Action::NUMERIC_INPUT: {
        bool ok = false;
        // Data that is no number is dropped. A digit goes to the input handler, which reports back
        // through slot_delayedInput() and slot_inputEnded_Number().
        const uint digit = action->data().toUInt(&ok);
        if (ok)
            m_digits->addDigit(digit);
        break;
    }
    case Action::PAUSE:
        if (!fromSelf)
            showControlBar();
        break;
    case Action::NEXT_CHANNEL:
    case Action::PREV_CHANNEL:
        if (m_services) {
            MediaObject *current = m_services->getCurrentService();
            const bool forward = action->type() == Action::NEXT_CHANNEL;
            // The controller takes the same step, so the card shows what plays.
            showNewService(qobject_cast<OvService *>(channelStepTarget(m_services, current, forward)));
        }
        break;
    default:
        break;
    }
}

// ---- buttons ---------------------------------------------------------------

void TvViewControl::slot_launchAppButtonClicked(bool)
{
    emitAction(Action::OPEN_URL, ExternalApp::target(m_externalAppUrl));
}

// These slots ignore the button's checked state and only send an action; nothing on the screen
// changes until it is carried out.
void TvViewControl::slot_teletextButtonClicked(bool) { emitAction(Action::TOGGLE_TELETEXT); }
void TvViewControl::slot_pipButtonClicked(bool) { emitAction(Action::TOGGLE_PIP); }
void TvViewControl::slot_modeButtonClicked(bool) { emitAction(Action::MODE, 1); }
void TvViewControl::slot_esgButtonClicked(bool) { emitAction(Action::SHOW_ESG); }
void TvViewControl::slot_recordingsButtonClicked(bool) { emitAction(Action::SHOW_RECORDINGS); }
void TvViewControl::slot_schedulingsButtonClicked(bool) { emitAction(Action::SHOW_SCHEDULINGS); }
void TvViewControl::slot_settingsButtonClicked(bool) { emitAction(Action::SHOW_SETTINGS); }
void TvViewControl::slot_windowButtonClicked(bool) { emitAction(Action::WINDOWED_MODE); }
void TvViewControl::slot_exitButtonClicked(bool) { emitAction(Action::CLOSE_ORVANE); }
void TvViewControl::slot_searchButtonClicked(bool) { emitAction(Action::SHOW_SEARCH); }

void TvViewControl::slot_volumeButtonClicked(bool)
{
    if (isBarVisible(m_volumeBar))
        setBarVisible(m_volumeBar, false);
    else
        showVolumeBarAt(0, 0);
}

void TvViewControl::slot_liveButtonClicked()
{
    // Does nothing unless the object last given to showPlayback() was time shifted. Going live
    // then means asking for the current service itself, together with its list.
    if (!m_timeShift || !m_services || !m_services->getCurrentService())
        return;
    OvService *service = m_services->getCurrentService();
    m_currentService = service;
    toggleChannelBar();
    emitAction(Action::PLAY, QVariant(), service, m_services);
}

void TvViewControl::slot_channelsButtonClicked(bool)
{
    hideBarsAndCards();
    toggleChannelBar();
}

void TvViewControl::slot_mmsButtonClicked(bool)
{
    // Without a streaming plug-in the button explains itself with a notice that can only be
    // cancelled.
    if (m_streamingPresent) {
        emitAction(Action::SHOW_MMG);
        return;
    }
    notify(tr("feature.info.title.notavailable"), QString(), tr("feature.info.text.notavailable"), 0, true, false,
           false);
}

void TvViewControl::slot_clipClicked(ClipObject *clip)
{
    if (clip)
        emitAction(Action::PLAY, QVariant(), reinterpret_cast<MediaObject *>(clip));
}

void TvViewControl::slot_playBtnPressed(OvService *service, OvProgram *)
{
    if (service)
        emitAction(Action::PLAY, QVariant(), service);
}

void TvViewControl::slot_showCard(OvService *service)
{
    if (!service)
        return;
    showCardFor(service, programOf(service), -1);
}

// ---- lifecycle ---------------------------------------------------------------

void TvViewControl::followCurrentService()
{
    if (m_currentService)
        disconnect(m_currentService, &MediaList::signal_listUpdated, this, &TvViewControl::slot_currentServiceUpdated);
    m_currentService = m_services ? m_services->getCurrentService() : nullptr;
    if (!m_currentService)
        return;
    m_currentProgram = m_currentService->getCurrentObject();
    connect(m_currentService, &MediaList::signal_listUpdated, this, &TvViewControl::slot_currentServiceUpdated,
            Qt::UniqueConnection);
}

// Takes over a view and either goes on with a running playback or shows the background. Here the
// video is only added to the mouse hider; its signals are connected in setPlaybackWidget().
void TvViewControl::start(QGraphicsView *view, bool playing)
{
    m_playing = playing;
    m_channelBar->start();
    // Null for any other kind of view; each later use of m_fullScreen therefore tests it.
    m_fullScreen = qobject_cast<FullScreenView *>(view);
    if (m_fullScreen) {
        m_mouseHider->addWatchedObject(m_fullScreen);
        if (m_video)
            m_mouseHider->addWatchedObject(m_video);
    }
    addBackgroundToScene();
    // Below the items at the default depth of 0, so that the background covers no overlay.
    m_background->setZValue(-100);
    if (view)
        view->setScene(m_scene);
    m_dialog->showMessage(QStringLiteral("TV"), m_initialHideTimeout);
    // From here on the battery, signal, update and missing picture notices are allowed.
    m_active = true;
    if (m_services) {
        m_channelBar->setMediaList(m_services);
        m_channelBar->selectCurrentObject();
    }
    if (playing) {
        m_mouseHider->stop();
        if (m_masked) {
            // In masked mode the background leaves the scene while a picture plays, as in
            // slot_playbackStarted(), and comes back when playback ends.
            m_scene->removeItem(m_background);
            slot_visibilityChanged();
        }
        if (m_services) {
            followCurrentService();
            if (m_currentService) {
                m_cards->setCurrentObject(m_currentService, m_currentProgram);
                if (m_currentService->isBlockedByParentalControl())
                    showPlaybackBlocked();
            }
            // May be null when the list has no current service; the call then has no effect.
            showNewService(m_currentService);
        }
    } else if (m_masked) {
        addBackgroundToScene();
        m_background->setZValue(-100);
        slot_visibilityChanged();
    }
    m_mouseHider->startLimitTimer();
    m_toast->start();
    if (view)
        view->update();
}

void TvViewControl::stop()
{
    // The invalid date keeps signal warnings away until the next start of a channel, and stopping
    // the watch prevents a missing picture notice after the end.
    m_playbackStartedAt = QDateTime();
    m_pictureWatch.stop();
    m_mouseHider->stop();
    m_mouseHider->stopLimitTimer();
    if (m_video) {
        m_mouseHider->removeWatchedObject(m_video);
        // The pointer connections to this video are cut here, together with the swipe filter, so
        // that its events no longer move overlays.
        disconnect(m_video, &PlaybackWidget::signal_mousePressEvent, this, &TvViewControl::slot_mousePressEvent);
        disconnect(m_video, &PlaybackWidget::signal_mouseReleaseEvent, this, &TvViewControl::slot_mouseReleaseEvent);
        disconnect(m_video, &PlaybackWidget::signal_mouseMoveEvent, this, &TvViewControl::slot_mouseMoveEvent);
        // Wheel and touch follow the current screen only.
        disconnect(m_video, &PlaybackWidget::signal_wheelEvent, this, &TvViewControl::slot_wheelEvent);
        disconnect(m_video, &PlaybackWidget::signal_touchEvent, this, &TvViewControl::slot_touchEvent);
        m_video->removeEventFilter(m_swipes);
    }
    if (m_active) {
        m_active = false;
        if (m_fullScreen)
            m_mouseHider->removeWatchedObject(m_fullScreen);
        m_video = nullptr;
        toggleInfoCard();
        addBackgroundToScene();
        m_background->hideBusyWheel();
        m_background->clear();
        m_background->setZValue(-100);
        if (m_masked) {
            // The mask is opened to the whole background, since there is no picture left to leave
            // free.
            if (m_fullScreen)
                m_fullScreen->setMask(m_background->geometry().toRect());
            slot_visibilityChanged();
        }
        // Stopped after slot_visibilityChanged(), which may just have started it.
        m_refreshTimer.stop();
    }
    m_toast->stop();
    m_active = false;
}

// Lets go of the channel list and everything taken from it. The strip and the cards get null as
// well, so that neither keeps pointing at services that may be about to go.
void TvViewControl::reset(bool)
{
    m_channelBar->stop();
    m_cards->clearCurrentObject();
    if (m_currentService)
        disconnect(m_currentService, &MediaList::signal_listUpdated, this, &TvViewControl::slot_currentServiceUpdated);
    m_currentService = nullptr;
    m_currentProgram = nullptr;
    m_services = nullptr;
    m_channelBar->setMediaList(nullptr);
    m_cards->setCurrentObject(nullptr, nullptr);
    m_cards->setNavigationGroup(nullptr);
}

// Shows the searching background and the busy wheel for a channel that has been asked for but has
// no picture yet. With a null object m_timeShift keeps its last value.
void TvViewControl::showPlayback(MediaObject *object, int volume)
{
    if (object)
        m_timeShift = object->isTimeShift();
    countSignalDelayFrom("the playback shown");
    m_playing = true;
    if (m_masked) {
        addBackgroundToScene();
        refreshMask();
    }
    m_background->showScanningBackground();
    m_background->showBusyWheel();
    m_background->update();
    setBarVisible(m_channelBar, false);
    // Must come before showNewService(), which is given the service found here.
    followCurrentService();
    m_volumeBar->setCurrentVolume(volume);
    setBarVisible(m_volumeBar, false);
    showNewService(m_currentService);
    if (m_fullScreen)
        m_fullScreen->activateWindow();
    // slot_playbackStarted(true), showPlaybackBlocked() and stop() end this watch; otherwise
    // slot_noPicture() runs when it expires.
    m_pictureWatch.start();
}

void TvViewControl::slot_noPicture()
{
    // The watch stops when the picture comes: an endless wheel says nothing.
    if (!m_active)
        return;
    m_background->hideBusyWheel();
    OvService *service = m_currentService.data();
    const bool radio = CatalogueItems::streamKind(service) == CatalogueItems::STREAM_RADIO;
    QString text;
    // The order decides which reason is named: a protected channel is called scrambled even
    // without a signal, a missing lock comes next, and only a locked signal leads to the texts for
    // no sound or no video.
    if (service && service->isProtected())
        text = tr("nopicture.info.scrambled");
    else if (!m_signalLocked)
        text = tr("nopicture.info.nosignal");
    else
        text = radio ? tr("nopicture.info.nosound") : tr("nopicture.info.novideo");
    notify(tr("nopicture.info.title"), service ? service->getTitle() : QString(), text, -2, false, false, true);
    // Remembers the number of this notice, so that slot_playbackStarted() can tell whether it is
    // still the latest one.
    m_noPictureShown = m_noticeCount;
    afterNotice();
}

void TvViewControl::resize(int width, int height)
{
    m_channelBar->setBottomAligned(true);
    m_channelBar->setBarGeometry(width, height);
    m_controlBar->setBottomAligned(true);
    m_controlBar->setBarGeometry(width, height);
    m_controlBar->buildLayout();
    m_viewBar->setBarGeometry(width, height);
    m_viewBar->setBottomAligned(false);
    m_viewBar->setBarGeometry(width, height);
    // The volume button depends on the screen size, so the row is built again.
    buildViewBarButtons();
    m_dialog->followScale();
    m_toast->setRoundedCorners(!m_masked);
    m_cards->updateGeometry();
    m_background->resizeToScreen();
    m_background->layoutWheels();
}

void TvViewControl::slot_currentServiceUpdated(MediaList *list)
{
    if (!list)
        return;
    if (!m_currentService) {
        if (!m_services || !m_services->getCurrentService())
            return;
        m_currentService = m_services->getCurrentService();
    } else if (list == m_currentService) {
        // A current service that has run empty is dropped along with all that refers to it.
        if (m_currentService->count() == 0)
            reset(false);
        return;
    }
    MediaObject *program = m_currentService->getCurrentObject();
    if (program != m_currentProgram) {
        m_currentProgram = program;
        showNewService(m_currentService);
    }
}

// ---- notices ---------------------------------------------------------------

void TvViewControl::setUpdateNtf(NtfUpdate *notifier)
{
    m_updateNotifier = notifier;
    if (notifier)
        connect(notifier, &NtfUpdate::signal_stateChanged, this, &TvViewControl::slot_updateStateChanged,
                Qt::UniqueConnection);
}

// The one way to the notification card in this class: each notice raises m_noticeCount, so a
// remembered count identifies a notice until the next one replaces it. The mask is not updated
// here; callers use afterNotice() for that.
void TvViewControl::notify(const QString &title, const QString &heading, const QString &text, int timeout,
                           bool cancel, bool ok, bool icon, const QString &okText)
{
    ++m_noticeCount;
    m_lastNoticeTitle = title;
    m_lastNoticeText = text;
    ORVANE_DEBUG("[TvViewControl] notice %s: %s", qPrintable(title), qPrintable(heading));
    m_cards->showNotification(title, heading, text, timeout, cancel, ok, icon, QString(), okText);
}

void TvViewControl::afterNotice()
{
    if (m_masked)
        slot_visibilityChanged();
}

void TvViewControl::slot_updateStateChanged()
{
    if (!m_active || !m_updateNotifier)
        return;
    // States 2 and 9 ask for a decision and 8 only reports a failure. slot_notificationResponse()
    // tests the same numbers, so the two must be changed together.
    const int state = m_updateNotifier->state();
    if (state == 2)
        notify(tr("update.title"), tr("update.available"), tr("update.info.available"), -1, true, true, false,
               tr("update.action.download"));
    else if (state == 9)
        notify(tr("update.title"), tr("update.ready"), tr("update.info.updateok"), -1, true, true, false,
               tr("update.action.install"));
    else if (state == 8)
        notify(tr("update.title"), tr("update.error"), tr("update.info.downloadfailure"), 0, false, false, true);
}

void TvViewControl::slot_notificationResponse(bool ok)
{
    m_cards->hideCard(kNotificationCard);
    if (!ok || !m_updateNotifier)
        return;
    // The state is read afresh and not remembered from the notice, so the answer acts on what the
    // update has reached by now.
    const int state = m_updateNotifier->state();
    if (state == 2)
        m_updateNotifier->downloadUpdate();
    else if (state == 9)
        m_updateNotifier->installUpdate();
}

// Shared by the battery and the signal. Below the level it warns once and repeats only after more
// than kRewarnSeconds; warnedAt holds the last warning and is null when there is none. With a
// level of 70, an average of 69 warns and 70 counts as recovered.
void TvViewControl::handleStatisticsWarning(unsigned average, unsigned level, QDateTime *warnedAt, bool allowed,
                                            const std::function<void()> &warn)
{
    const QDateTime current = now();
    if (average < level) {
        if (allowed && (warnedAt->isNull() || warnedAt->secsTo(current) > kRewarnSeconds)) {
            *warnedAt = current;
            warn();
            afterNotice();
        }
        return;
    }
    // After recovery the card still stays for the minimum time, so that it can be read: with 10
    // seconds it remains after 5 and goes after 11. Clearing the time then lets the next drop warn
    // at once.
    if (!warnedAt->isNull() && m_cards->isCardVisible() && warnedAt->secsTo(current) > m_minimumNotifyTime) {
        m_cards->hideAllCards();
        *warnedAt = QDateTime();
    }
}

void TvViewControl::slot_statisticsUpdate(quint32, quint32, bool locked, quint32 quality, quint32 batteryLevel)
{
    m_signalLocked = locked;
    // Each reading counts half and all earlier ones together the other half, in whole numbers.
    // From an average of 80, a reading of 62 gives 71, and a second one gives 66, which is below a
    // level of 70. A single slightly weak reading thus passes without a warning.
    m_signalAverage = (m_signalAverage + quality) / 2;
    m_batteryAverage = (m_batteryAverage + batteryLevel) / 2;
    // The average decides whether to warn, while the text gives the latest reading.
    handleStatisticsWarning(m_batteryAverage, unsigned(m_batteryLevel), &m_batteryWarnedAt, m_active, [&] {
        notify(tr("batterylevel.info.title"), tr("batterylevel.info.heading"),
               tr("batterylevel.info.text%1").arg(batteryLevel), -2, false, false, true);
    });
    // The stamp must be valid and older than the delay: with 10 seconds, more than 10000 ms must
    // have passed since the last call of countSignalDelayFrom().
    const bool signalAllowed = m_active && m_playbackStartedAt.isValid() &&
                               m_playbackStartedAt.msecsTo(now()) > m_signalWarningDelay * 1000;
    handleStatisticsWarning(m_signalAverage, unsigned(m_signalLevel), &m_signalWarnedAt, signalAllowed, [&] {
        notify(tr("lowsignal.info.title"), tr("lowsignal.info.heading"), tr("lowsignal.info.text"), -2, false, false,
               true);
    });
}

// Any state other than 1 or 2 takes all cards away, not only the notice shown for the receiver.
void TvViewControl::slot_pluginStatusChange(int state)
{
    if (state == 2)
        notify(tr("receiver.unplugged.title"), tr("receiver.unplugged.subtitle"), tr("receiver.unplugged.info"), -2,
               false, false, true);
    else if (state == 1)
        notify(tr("receiver.unplugged.title"), tr("receiver.unplugged.subtitle"), tr("recorder.error.internal"), -2,
               false, false, true);
    else
        m_cards->hideAllCards();
}

void TvViewControl::slot_scanStatusUpdate(bool finished, bool successful, quint32, quint32 found, quint32,
                                          QStringList)
{
    if (!finished || !successful)
        return;
    // A scan can succeed and still find nothing; 0 channels therefore gets the failure text. The
    // count also selects the plural form.
    const QString text =
        found ? tr("channelsearch.foundchannels%n", "", int(found)) : tr("channelsearch.failed.info");
    notify(tr("channelsearch.complete.card.title"), tr("channelsearch.complete"), text, 0, false, false, false);
    afterNotice();
}

void TvViewControl::slot_reminderEvent(MediaObject *program)
{
    if (!program)
        return;
    notify(tr("reminder.title"), program->getTitle(), tr("reminder.starts%1").arg(program->getTitle()), 60000, false,
           false, false);
    afterNotice();
}

// Returns false for a null object, so that callers refill the strip only when there was something
// to report.
bool TvViewControl::notifyAbout(MediaObject *object, const QString &title, const QString &description)
{
    if (!object)
        return false;
    notify(title, object->getTitle(), description, 0, false, false, false);
    return true;
}

void TvViewControl::slot_recordingActivating(MediaObject *object)
{
    notifyAbout(object, tr("recording.starting.title"), tr("recording.starting.description"));
}

void TvViewControl::slot_recordingActive(MediaObject *object)
{
    if (notifyAbout(object, tr("recording.started.title"), tr("recording.started.description")))
        refillChannelBar();
}

void TvViewControl::slot_recordingDeactivating(MediaObject *object)
{
    if (notifyAbout(object, tr("recording.finished.title"), tr("recording.finished.description")))
        refillChannelBar();
}

void TvViewControl::slot_schedulingRemoved(MediaObject *object)
{
    if (notifyAbout(object, tr("scheduling.removed.title"), tr("scheduling.removed.description")))
        refillChannelBar();
}

// Adds the background only when it is in no scene, so callers need not know whether masked mode
// has taken it out.
void TvViewControl::addBackgroundToScene()
{
    if (!m_background->scene())
        m_scene->addItem(m_background);
}

void TvViewControl::showPlaybackBlocked()
{
    // The block is the reason: no "no picture" notice on top.
    m_pictureWatch.stop();
    addBackgroundToScene();
    m_background->showBlockedBackground();
    m_background->hideWheels();
    m_background->setVisible(true);
    m_scene->update();
    notify(tr("parentalcontrol.info.heading"), QString(), tr("parentalcontrol.info.text"), 0, false, false, true);
    // Like m_noPictureShown, this lets the next picture take away its own notice and no other.
    m_blockedShown = m_noticeCount;
    if (m_fullScreen)
        m_fullScreen->update();
}

void TvViewControl::slot_playbackStarted(bool started)
{
    if (started) {
        m_pictureWatch.stop();
        // A picture takes its own "no picture" notice away, and the block
        // notice of the channel before it, not another notice.
        const int own = m_noPictureShown != 0 ? m_noPictureShown : m_blockedShown;
        // If the block notice was number 3 and the count is still 3, the card is hidden. If a
        // reminder has made it 4 meanwhile, the card now belongs to the reminder and stays.
        if (own != 0 && own == m_noticeCount)
            m_cards->hideCard(kNotificationCard);
        m_noPictureShown = 0;
        m_blockedShown = 0;
        countSignalDelayFrom("the first picture");
        m_playing = true;
        m_background->hideBusyWheel();
        m_background->clear();
        if (m_masked) {
            // Taken out so that the background does not cover the picture; addBackgroundToScene()
            // puts it back once playback ends.
            if (m_background->scene())
                m_scene->removeItem(m_background);
            slot_visibilityChanged();
            m_refreshTimer.start();
        }
        if (m_active) {
            m_background->update();
            // Stopping and starting makes the idle time count anew from the first picture.
            m_mouseHider->stop();
            m_mouseHider->start();
            if (m_video) {
                m_video->show();
                m_video->raise();
            }
        }
        return;
    }
    m_playing = false;
    if (m_masked) {
        // The background must be back in the scene before the searching picture and the wheel are
        // shown on it.
        addBackgroundToScene();
        slot_visibilityChanged();
    }
    m_background->showScanningBackground();
    m_background->showBusyWheel();
    m_background->update();
}

// ---- pointer, touch and swipes ---------------------------------------------

void TvViewControl::setPlaybackWidget(QWidget *widget)
{
    auto *video = qobject_cast<PlaybackWidget *>(widget);
    if (!video) {
        // A widget of another type also drops the video set before, so that no later call uses it
        // by mistake.
        m_video = nullptr;
        ORVANE_WARNING("setPlaybackWidget() - invalid widget");
        return;
    }
    // The old video is released before its pointer is overwritten. For the same widget handed in
    // again this is skipped, and the unique connection below keeps touch events from arriving
    // twice.
    if (m_video && m_video != video) {
        disconnect(m_video, nullptr, this, nullptr);
        m_video->removeEventFilter(m_swipes);
    }
    m_video = video;
    watchVideo(video, this, m_swipes, m_mouseHider, m_fullScreen);
    connect(video, &PlaybackWidget::signal_touchEvent, this, &TvViewControl::slot_touchEvent, Qt::UniqueConnection);
}

// Gives m_input its access to the overlays as callbacks. The constructor calls this while its
// members are still being set up, so the lambdas may only capture this; the bars are read when a
// callback runs.
VideoOverlayInput::Overlays TvViewControl::overlayInput()
{
    VideoOverlayInput::Overlays overlays;
    overlays.hideAll = [this] { hideBarsAndCards(); };
    overlays.toggleInfo = [this] { toggleInfoCard(); };
    overlays.showVolumeBarAt = [this](QPointF at) { showVolumeBarAt(at.x(), at.y()); };
    overlays.toggleChannelBar = [this] { toggleChannelBar(); };
    overlays.toggleViewBar = [this] {
        toggleViewBar();
        // A toggle by pointer or swipe leaves no button focused, whereas the Down key focuses one.
        m_viewBar->clearButtonFocus();
    };
    // Opens the view bar beside the others, unlike toggleViewBar(), which closes them first.
    overlays.showViewBar = [this] { setBarVisible(m_viewBar, true); };
    overlays.viewBarShown = [this] { return isBarVisible(m_viewBar); };
    overlays.bottomBarShown = [this] { return isBarVisible(m_controlBar) || isBarVisible(m_channelBar); };
    overlays.step = [this](bool next) { emitAction(next ? Action::NEXT_CHANNEL : Action::PREV_CHANNEL); };
    return overlays;
}

void TvViewControl::pointerRelease(Qt::MouseButton button, QPointF position)
{
    m_input.pointerRelease(button, position);
}

void TvViewControl::slot_mouseReleaseEvent(QMouseEvent *event)
{
    if (event)
        pointerRelease(event->button(), event->localPos());
}

void TvViewControl::slot_mouseReleaseSceneEvent(QGraphicsSceneMouseEvent *event)
{
    // The position is relative to the background item here, while in slot_mouseReleaseEvent() it
    // is relative to the video widget.
    if (event)
        pointerRelease(event->button(), event->pos());
}

// Handles finger swipes and, through m_wheelFilter, wheel turns as well. On the video, the
// background or the volume bar they steer the overlays through m_input; anywhere else they act as
// arrow keys for the cards.
void TvViewControl::slot_swipeEvent(SwipeGesture *gesture, QObject *target)
{
    if (!gesture)
        return;
    if (target == m_video || target == m_background || target == m_volumeBar) {
        swipeTriggered(gesture);
        return;
    }
    // Indexed by direction, 1 to 4, with an unused entry at 0: direction 3 gives LEFT. The range
    // test below keeps the index inside the table.
    static const int kArrows[] = {0, Action::UP, Action::DOWN, Action::LEFT, Action::RIGHT};
    const int direction = gesture->direction();
    if (direction < 1 || direction > 4)
        return;
    // Lives on the stack and is gone after this call, so the cards must not keep a pointer to it.
    Action action(target, kArrows[direction]);
    m_cards->handleAction(&action);
}

void TvViewControl::swipeTriggered(SwipeGesture *gesture) { m_input.swipe(gesture); }

void TvViewControl::slot_wheelEvent(QWheelEvent *event, QObject *source)
{
    // The filter turns wheel and touch events into signal_swipeTriggered, which init() connects to
    // slot_swipeEvent().
    m_wheelFilter->handleWheelEvent(event, source);
}

void TvViewControl::slot_touchEvent(QTouchEvent *event, QObject *source)
{
    m_wheelFilter->handleTouchEvent(event, source);
}

void TvViewControl::slot_mouseIdleTimeout()
{
    // Only the bars go when the mouse rests; open cards stay until they time out or are closed.
    hideBars();
    if (m_fullScreen)
        m_fullScreen->update();
}

void TvViewControl::slot_mouseInLimit(bool top) { m_input.pointerAtEdge(top); }

// The common target for visibility signals and for m_refreshTimer, so the second pass of
// refreshMask() also comes through here.
void TvViewControl::slot_visibilityChanged() { refreshMask(); }
