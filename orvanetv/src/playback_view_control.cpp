/*
 * Runs the on-screen controls over a video: bars, cards, a message and toasts in one graphics
 * scene. The constructor makes the input helpers, init() builds the scene and widgets once,
 * start() attaches the scene to a view and stop() takes the screen down. Keys arrive through
 * handleAction(), pointer releases and swipes through m_input, and button clicks through their
 * slots; they change overlays here or leave as signal_handleAction. The shared flags m_playing,
 * m_active and m_seekMode steer what happens, and in mask mode overlay changes lead to
 * refreshMask().
 */
#include "orvanetv/playback_view_control.h"

#include "orvanetv/action.h"
#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_card_factory.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/ctx_related_content_card.h"
#include "orvanetv/external_app.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/information_dialog_view.h"
#include "orvanetv/log.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/mouse_hider.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/player_control_bar.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/toast.h"
#include "orvanetv/toast_ctrl.h"
#include "orvanetv/update_notifier.h"
#include "orvanetv/view_bar_button_factory.h"
#include "orvanetv/video_overlay_input.h"
#include "orvanetv/view_bar_view.h"
#include "orvanetv/volume_bar_view.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QRegion>

namespace {

// The loops over the cards run from 0 to kSettingsCard and skip numbers that give no view, so a
// card type above 6 would need a new upper bound in init() and in the destructor.
enum CardType { kNotificationCard = 1, kRecommendationCard = 2, kMenuInfoCard = 4, kSettingsCard = 6 };
enum NotifierId { kScanNtf = 3, kPlayerStatusNtf = 7, kStreamingNtf = 8, kRecorderNtf = 17 };
enum PluginKind { kBroadcast = 1, kStreaming = 2 };
enum ButtonId {
    kEsgButton = 2,
    kVolumeButton = 4,
    kSearchButton = 5,
    kSettingsButton = 6,
    kExitButton = 7,
    kVideoToTvButton = 9,
    kWindowButton = 16,
    kRecordingsButton = 22,
};
constexpr int kListTypeBit = 0x100;

} // namespace

// overlayInput() runs in the initializer list, before the body has set anything up. That works
// because it only stores lambdas, which read the members when they are called; reading a member in
// overlayInput() itself would come too early.
PlaybackViewControl::PlaybackViewControl(QObject *parent) : m_input(overlayInput())
{
    if (parent)
        setParent(parent);
    m_toasts = new ToastCtrl;
    m_wheelFilter = new MouseWheelFilter;
    m_mouseHider = new MouseHider;
    m_swipes = new SwipeGestureRecognizer(this);

    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    // Mask mode is the default: an absent setting reads as 0, and only the value 1 turns it off.
    m_maskMode = general->getInt("composite_rendering", 0) != 1;
    m_input.setTapAndHold(general->getInt("use_tap_and_hold_trigger", 0) == 1);
    m_showBarsWithCursor = general->getInt("show_bars_with_cursor", 0) == 1;
    // The setting counts seconds and the member milliseconds, so the default 5 becomes 5000.
    // start() uses it for its first message.
    m_initialHideTimeout = general->getInt("initial_hide_timeout", 5) * 1000;

    m_maskTimer.setParent(this);
    if (m_maskMode) {
        // The timeout leads through slot_visibilityChanged() back to refreshMask(), which starts
        // the timer again. The mask is therefore handled anew about every 200 ms for as long as
        // refreshMask() gets past its own test.
        m_maskTimer.setInterval(200);
        m_maskTimer.setSingleShot(true);
        connect(&m_maskTimer, &QTimer::timeout, this, &PlaybackViewControl::slot_visibilityChanged);
    }
    m_externalAppUrl.clear();
    setObjectName(QStringLiteral("orvane-video-playback-view-control"));
}

PlaybackViewControl::~PlaybackViewControl()
{
    m_maskTimer.stop();
    m_mouseHider->stopLimitTimer();
    m_mouseHider->stop();
    // forgetVideo() uses m_swipes and m_mouseHider, so it has to run before both are deleted
    // below. The same goes for taking the filter off the background.
    forgetVideo();
    disconnect(m_swipes, nullptr, this, nullptr);
    if (m_background)
        m_background->removeEventFilter(m_swipes);
    if (m_channelBar)
        m_channelBar->stop();
    m_toasts->stop();

    // Each widget leaves the scene first and is then deleted once: the
    // scene would otherwise delete what it still holds a second time.
    QList<QGraphicsWidget *> owned = {m_background, m_viewBar, m_volumeBar, m_channelBar, m_controlBar, m_dialog};
    if (m_toasts->toast())
        owned << m_toasts->toast();
    for (QGraphicsWidget *widget : qAsConst(owned)) {
        if (widget && widget->scene())
            widget->scene()->removeItem(widget);
        delete widget;
    }
    // Card views belong to their card controls.
    if (m_scene) {
        // The card views leave the scene here and are deleted by their controls further down. The
        // scene goes last, since deleting a QGraphicsScene also deletes the items still in it.
        QList<QGraphicsWidget *> cardViews;
        if (m_related && m_related->contextCard())
            cardViews << m_related->contextCard();
        for (int type = 0; type <= kSettingsCard; ++type)
            if (QGraphicsWidget *view = m_cards ? m_cards->cardView(type) : nullptr)
                cardViews << view;
        for (QGraphicsWidget *view : qAsConst(cardViews))
            if (view->scene() == m_scene)
                m_scene->removeItem(view);
    }
    delete m_related;
    delete m_cards;
    delete m_swipes;
    delete m_wheelFilter;
    delete m_mouseHider;
    delete m_toasts;
    delete m_scene;
}

// ---- building --------------------------------------------------------------

void PlaybackViewControl::init()
{
    // The scene pointer doubles as the mark that init() has run. A second run would build every
    // widget again; start(), resize() and handleAction() test the same pointer before they touch
    // one.
    if (m_scene)
        return;
    m_scene = new QGraphicsScene;
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_cards = new CtxMainCardControl;
    m_cards->init(!m_maskMode);
    m_cards->setSwipeAxesSwapped(true);
    setupClipCards();
    m_toasts->setRoundedCorners(!m_maskMode);

    m_background = new BackGroundGraphicsWidget;
    m_background->setAcceptTouchEvents(true);
    m_mouseHider->addWatchedObject(m_background);
    m_mouseHider->setEdgeLimits(m_showBarsWithCursor, 10, 10);
    connect(m_mouseHider, &MouseHider::signal_mouseIdleTimeout, this, &PlaybackViewControl::slot_mouseIdleTimeout);
    connect(m_mouseHider, &MouseHider::signal_mouseInLimit, this, &PlaybackViewControl::slot_mouseInLimit);

    m_related = new CtxRelatedContentCardCtrl;
    m_related->init();
    m_channelBar = new MediaObjectBar;
    m_channelBar->createLayout();
    m_controlBar = new PlayerControlBar;
    m_controlBar->createButtons();
    m_viewBar = new ViewBarView;
    m_volumeBar = new VolumeBarView;
    m_volumeBar->buildLayout();
    m_dialog = new InformationDialogView;

    if (!m_maskMode) {
        m_viewBar->setAnimated(true);
        m_channelBar->setAnimated(true);
        m_controlBar->setAnimated(true);
        m_volumeBar->setAnimated(true);
        m_dialog->setAnimated(true);
        m_related->setAnimationsEnabled(true);
    }

    // toggleOverlays() reads this list to decide whether anything is showing. The message dialog
    // and the toast are left out, so neither of them alone makes the next toggle hide instead of
    // show.
    m_overlays.clear();
    if (m_related->contextCard())
        m_overlays << m_related->contextCard();
    m_overlays << m_channelBar << m_controlBar;
    for (int type = 0; type <= kSettingsCard; ++type)
        if (QGraphicsWidget *view = m_cards->cardView(type))
            m_overlays << view;
    m_overlays << m_viewBar << m_volumeBar;

    connect(m_controlBar, &PlayerControlBar::signal_handleAction, this, &PlaybackViewControl::slot_handle_action);
    connect(this, &PlaybackViewControl::signal_playbackStarted, m_controlBar, &PlayerControlBar::slot_playbackStarted);
    buildViewBarButtons();
    connect(m_channelBar, &MediaObjectBar::signal_itemSelected, this, &PlaybackViewControl::slot_itemSelected);
    connect(m_channelBar, &MediaObjectBar::signal_selectedItemClicked, this,
            &PlaybackViewControl::slot_selectedItemClicked);
    connect(m_volumeBar, &VolumeBarView::signal_volumeChanged, this, &PlaybackViewControl::slot_volumeSliderChanged);
    connect(m_volumeBar, &VolumeBarView::signal_mute, this, &PlaybackViewControl::slot_mute);
    connect(m_volumeBar, &VolumeBarView::signal_handleAction, this, &PlaybackViewControl::slot_actionReceived);
    connect(m_volumeBar, &VolumeBarView::signal_open_settings, this, &PlaybackViewControl::slot_open_settings);
    connect(m_background, &BackGroundGraphicsWidget::signal_mousePressEvent, this,
            &PlaybackViewControl::slot_mousePressSceneEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_mouseReleaseEvent, this,
            &PlaybackViewControl::slot_mouseReleaseSceneEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_mouseMoveEvent, this,
            &PlaybackViewControl::slot_mouseMoveSceneEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_wheelEvent, this, &PlaybackViewControl::slot_wheelEvent);
    connect(m_cards, &CtxMainCardControl::signal_notificationResponse, this,
            &PlaybackViewControl::slot_notificationResponse);
    connect(m_cards, &CtxMainCardControl::signal_visibilityChanged, this, &PlaybackViewControl::slot_visibilityChanged);
    connect(m_cards, &CtxMainCardControl::signal_selectionChanged, this,
            &PlaybackViewControl::slot_cardSelectionChanged);
    connect(m_cards, &CtxMainCardControl::signal_extrasButtonPressed, this,
            &PlaybackViewControl::slot_extrasButtonPressed);
    connect(m_cards, &CtxMainCardControl::signal_handleAction, this, &PlaybackViewControl::slot_actionReceived);
    connect(m_cards, &CtxMainCardControl::signal_mediaCardsOutOfScale, this, &PlaybackViewControl::setupClipCards);
    connect(m_related, &CtxBaseCardControl::signal_visibilityChanged, this,
            &PlaybackViewControl::slot_visibilityChanged);
    connect(m_related, &CtxRelatedContentCardCtrl::signal_clipClicked, this,
            &PlaybackViewControl::slot_relatedClipClicked);
    connect(m_toasts, &ToastCtrl::signal_visibilityChanged, this, &PlaybackViewControl::slot_visibilityChanged);
    connect(m_wheelFilter, &MouseWheelFilter::signal_swipeTriggered, this, &PlaybackViewControl::slot_swipeEvent);
    // The view is held as a plain QGraphicsWidget, which declares no such signal, so the
    // connection is made by name. Qt matches the two signatures at run time: a changed parameter
    // list gives a warning in the log, not a compile error.
    if (QGraphicsWidget *host = m_cards->cardView(kMenuInfoCard)) {
        // Wheel turns over the card move the bars as over the picture.
        connect(host, SIGNAL(signal_wheelEvent(QWheelEvent *, QObject *)), this,
                SLOT(slot_wheelEvent(QWheelEvent *, QObject *)));
    }

    // The bars are not added here; setOverlayVisible() puts each into the scene at its first call
    // for that bar. The background follows in start().
    m_scene->addItem(m_dialog);
    if (m_related->contextCard())
        m_scene->addItem(m_related->contextCard());
    for (int type : {kMenuInfoCard, kRecommendationCard, kNotificationCard, kSettingsCard})
        if (QGraphicsWidget *view = m_cards->cardView(type))
            m_scene->addItem(view);
    if (m_toasts->toast())
        m_scene->addItem(m_toasts->toast());
    m_background->installEventFilter(m_swipes);
    connect(m_swipes, &SwipeGestureRecognizer::signal_swipeTriggered, this, &PlaybackViewControl::slot_swipeEvent);
    setOverlayVisible(m_cards->cardView(kMenuInfoCard), false);
}

void PlaybackViewControl::setupClipCards()
{
    // A configuration update also calls this and may come before init() has made the cards.
    if (!m_cards)
        return;
    QGraphicsWidget *host = m_cards->cardView(kMenuInfoCard);
    if (!host)
        return;
    m_cards->setMenuCard(CtxCardFactory::createClipMenuCard(m_cards, host), false);
    m_cards->setInfoCard(CtxCardFactory::createClipInfoCard(m_cards, host), true);
}

void PlaybackViewControl::addViewButton(QList<TextIconButton *> *buttons, int id,
                                        void (PlaybackViewControl::*slot)(bool))
{
    TextIconButton *button = ViewBarButtonFactory::createButton(id, m_viewBar);
    connect(button, &ButtonBase::clicked, this, slot);
    *buttons << button;
}

// Builds the whole row again on each call, because its content depends on values that change: the
// streaming and recorder flags from configurationUpdated() and the screen size behind resize().
// The order of the calls is the order of the list handed to the bar.
void PlaybackViewControl::buildViewBarButtons()
{
    if (!m_viewBar)
        return;
    m_viewBar->clearButtons();
    QList<TextIconButton *> buttons;
    addViewButton(&buttons, kVideoToTvButton, &PlaybackViewControl::slot_modeButtonClicked);
    const ExternalApp app = ExternalApp::fromTheme();
    if (TextIconButton *launch = app.createButton(m_viewBar)) {
        m_externalAppUrl = app.address;
        connect(launch, &ButtonBase::clicked, this, &PlaybackViewControl::slot_launchAppButtonClicked);
        buttons << launch;
    }
    if (m_hasStreaming)
        addViewButton(&buttons, kSearchButton, &PlaybackViewControl::slot_searchButtonClicked);
    addViewButton(&buttons, kEsgButton, &PlaybackViewControl::slot_esgButtonClicked);
    if (m_hasRecorder)
        addViewButton(&buttons, kRecordingsButton, &PlaybackViewControl::slot_recordingsButtonClicked);
    addViewButton(&buttons, kSettingsButton, &PlaybackViewControl::slot_settingsButtonClicked);
    const QSize screen = ScreenGeometryUtils::screenSize();
    // Both sides must reach the limit: 1280 by 720 gets the volume button, 1280 by 480 and 800 by
    // 600 do not.
    if (screen.width() >= 1024 && screen.height() >= 600)
        addViewButton(&buttons, kVolumeButton, &PlaybackViewControl::slot_volumeButtonClicked);
    addViewButton(&buttons, kWindowButton, &PlaybackViewControl::slot_windowButtonClicked);
    addViewButton(&buttons, kExitButton, &PlaybackViewControl::slot_exitButtonClicked);
    m_viewBar->setButtons(buttons);
}

// ---- lists and plug-ins ------------------------------------------------------

void PlaybackViewControl::setMediaListGroup(QList<MediaListGroup *> *groups)
{
    if (!groups || !m_cards)
        return;
    QList<MediaList *> lists;
    PlaylistGroup *found = nullptr;
    OvServices *services = nullptr;
    for (MediaListGroup *group : qAsConst(*groups)) {
        if (!group)
            continue;
        lists << group;
        if (group->getObjectType() == MediaObject::TYPE_PLAYLIST_GROUP)
            found = qobject_cast<PlaylistGroup *>(group);
        if (auto *candidate = qobject_cast<OvServices *>(group))
            services = candidate;
    }
    // The member is replaced even when no playlist group was found, so it becomes null instead of
    // keeping the group of an earlier call. If several groups match, the last one counts.
    m_playlistGroup = found;
    m_cards->setMediaListGroup(lists);
    if (!found)
        return;
    // Toasts name broadcast channels; they look them up in the services.
    m_toasts->setServices(services);
    m_cards->setNavigationGroup(found);
}

void PlaybackViewControl::configurationUpdated(const QList<BasePluginCfgObject *> &configurations)
{
    // Both start as false on each call, so a plug-in that has left the list also takes its view
    // bar button away.
    bool streaming = false;
    bool recorder = false;
    QList<AbstractPluginCfgObject *> configs;
    // The same notifiers can come with every update, and connecting one again would deliver its
    // signals twice. The list holds QPointers: the entry of a destroyed notifier turns null, so a
    // new object that gets the same address still counts as new.
    auto firstTime = [this](QObject *notifier) {
        for (const QPointer<QObject> &known : qAsConst(m_connectedNotifiers))
            if (known == notifier)
                return false;
        m_connectedNotifiers << notifier;
        return true;
    };
    for (BasePluginCfgObject *config : configurations) {
        if (!config)
            continue;
        configs << config;
        const int kind = config->getType();
        if (kind != kBroadcast && kind != kStreaming)
            continue;
        if (kind == kBroadcast) {
            if (auto *scan = qobject_cast<NtfScan *>(config->getNotifier(kScanNtf)); scan && firstTime(scan))
                connect(scan, &NtfScan::signal_scanStatusUpdate, this, &PlaybackViewControl::slot_scanStatusUpdate);
            if (config->getNotifier(kRecorderNtf))
                recorder = true;
        } else if (auto *ntf = qobject_cast<NtfStreaming *>(config->getNotifier(kStreamingNtf))) {
            streaming = true;
            m_streaming = ntf;
            if (m_related)
                m_related->setStreamingNtf(ntf);
        }
        // Broadcast and streaming plug-ins both get here. Mute and start reports go to this
        // control for either kind, while pause changes reach the control bar for broadcast only.
        auto *player = qobject_cast<NtfPlayerStatus *>(config->getNotifier(kPlayerStatusNtf));
        if (!player || !firstTime(player))
            continue;
        connect(player, &NtfPlayerStatus::signal_muteStatusChanged, this,
                &PlaybackViewControl::slot_mutedStatusChanged);
        connect(player, &NtfPlayerStatus::signal_playbackStarted, this, &PlaybackViewControl::slot_playbackStarted);
        // A notifier is handled once, so init() has to come before the first configuration if the
        // control bar is to follow the player.
        if (m_controlBar) {
            if (kind == kBroadcast)
                connect(player, &NtfPlayerStatus::signal_pauseStateChanged, m_controlBar,
                        &PlayerControlBar::slot_pauseStateChanged);
            connect(player, &NtfPlayerStatus::signal_playbackStatus, m_controlBar,
                    &PlayerControlBar::slot_updatePlayerControl);
        }
    }
    m_hasStreaming = streaming;
    m_hasRecorder = recorder;
    if (!streaming)
        m_streaming = nullptr;
    m_toasts->connectNotifiers(&configurations);
    if (m_cards)
        m_cards->configurationUpdated(configs);
    // Has to follow the assignment of the two flags above, which choose the search and recordings
    // buttons.
    buildViewBarButtons();
    setupClipCards();
}

void PlaybackViewControl::setUpdateNtf(NtfUpdate *notifier)
{
    m_updateNotifier = notifier;
    // The unique connection lets the same notifier be set again without the slot running twice for
    // one change.
    if (notifier)
        connect(notifier, &NtfUpdate::signal_stateChanged, this, &PlaybackViewControl::slot_updateStateChanged,
                Qt::UniqueConnection);
}

PlaylistGroup *PlaybackViewControl::playlistGroup() const { return m_playlistGroup; }

MediaList *PlaybackViewControl::currentPlaylist() const
{
    // Null when there is no group or its current object is not a list, so callers have to test the
    // result.
    return m_playlistGroup ? qobject_cast<MediaList *>(m_playlistGroup->getCurrentObject()) : nullptr;
}

// ---- showing the screen ------------------------------------------------------

void PlaybackViewControl::setPlaybackWidget(QWidget *widget)
{
    if (!widget) {
        m_video = nullptr;
        return;
    }
    auto *video = qobject_cast<PlaybackWidget *>(widget);
    if (!video) {
        ORVANE_WARNING("setPlaybackWidget() - invalid widget");
        return;
    }
    if (m_video && m_video != video)
        forgetVideo();
    m_video = video;
    watchVideo(video, this, m_swipes, m_mouseHider, m_fullScreen);
}

// Undoes the link to the video widget signal by signal, so that links other objects hold to it
// stay in place. The null test makes repeated calls harmless, as with stop() followed by the
// destructor. A further signal connected to a slot here needs its counterpart in this method, or a
// replaced widget would go on steering the overlays.
void PlaybackViewControl::forgetVideo()
{
    if (!m_video)
        return;
    disconnect(m_video, &PlaybackWidget::signal_mousePressEvent, this, &PlaybackViewControl::slot_mousePressEvent);
    disconnect(m_video, &PlaybackWidget::signal_mouseReleaseEvent, this,
               &PlaybackViewControl::slot_mouseReleaseEvent);
    disconnect(m_video, &PlaybackWidget::signal_mouseMoveEvent, this, &PlaybackViewControl::slot_mouseMoveEvent);
    disconnect(m_video, &PlaybackWidget::signal_wheelEvent, this, &PlaybackViewControl::slot_wheelEvent);
    m_video->removeEventFilter(m_swipes);
    m_mouseHider->removeWatchedObject(m_video);
    m_video = nullptr;
}

// Needs init() first. m_playing and m_active are set before the branches below because
// refreshMask() returns early while m_active is false and hands m_playing to the view. A view that
// is no FullScreenView still gets the scene, but no mask.
void PlaybackViewControl::start(QGraphicsView *view, bool playing)
{
    if (!m_scene)
        return;
    m_playing = playing;
    m_fullScreen = qobject_cast<FullScreenView *>(view);
    if (m_fullScreen)
        m_mouseHider->addWatchedObject(m_fullScreen);

    m_channelBar->resume();
    if (!m_background->scene())
        m_scene->addItem(m_background);
    // Items stack at 0 unless told otherwise, so -100 keeps the background behind them although it
    // is added after the cards.
    m_background->setZValue(-100);
    m_active = true;
    m_mouseHider->startLimitTimer();

    auto *playlist = qobject_cast<PlaylistObject *>(currentPlaylist());
    if (playing) {
        // It starts again once the player reports started.
        m_mouseHider->stop();
        if (playlist) {
            m_cards->setCurrentObject(playlist, playlist->getCurrentObject());
            m_cards->showCard(kMenuInfoCard, 0);
        }
        // In mask mode the background is out of the scene while something plays;
        // slot_playbackStarted() puts it back when playback ends.
        if (m_maskMode) {
            m_scene->removeItem(m_background);
            refreshMask();
        }
    } else {
        if (!playlist || !playlist->getCurrentObject())
            showNoClipNotice();
        m_background->showBackground();
        m_background->update();
        if (playlist) {
            m_channelBar->setMediaList(playlist);
            m_channelBar->selectCurrentObject();
        }
    }

    if (view) {
        view->setScene(m_scene);
        view->setSceneRect(m_scene->sceneRect());
    }
    m_dialog->showMessage(QStringLiteral("Video"), m_initialHideTimeout);
    if (view)
        view->update();
    if (m_streaming)
        m_streaming->updatePlaylists();
    m_toasts->start();
}

void PlaybackViewControl::showNoClipNotice()
{
    m_cards->showCard(kNotificationCard, 0);
    notify(tr("videocatalog.noclip.header"), tr("videocatalog.noclip.title"), tr("videocatalog.noclip.text"), -1,
           false, false, true);
    refreshMask();
}

// Can be called before init() or twice in a row: the helpers used outside the m_active block come
// from the constructor, and the block is entered only after a start().
void PlaybackViewControl::stop()
{
    m_mouseHider->stop();
    m_mouseHider->stopLimitTimer();
    forgetVideo();
    if (m_active) {
        // Cleared before toggleOverlays(), so that the refreshMask() calls it leads to return at
        // once and cannot set a new mask or restart the timer while the screen is taken down.
        m_active = false;
        if (m_fullScreen)
            m_mouseHider->removeWatchedObject(m_fullScreen);
        toggleOverlays();
        if (m_maskMode && m_fullScreen) {
            m_fullScreen->setMask(m_background->geometry().toRect());
            m_fullScreen->clearMask();
        }
        m_maskTimer.stop();
        if (m_background->scene())
            m_scene->removeItem(m_background);
    }
    m_mouseHider->stop();
    m_toasts->stop();
}

// Lets go of the group, the channel bar's list and the cards' current object. currentPlaylist()
// then gives null until setMediaListGroup() brings a new group.
void PlaybackViewControl::reset(bool)
{
    if (!m_scene)
        return;
    m_channelBar->stop();
    m_playlistGroup = nullptr;
    m_channelBar->setMediaList(nullptr);
    m_cards->setCurrentObject(nullptr, nullptr);
    m_cards->setNavigationGroup(nullptr);
    m_cards->clearCurrentObject();
}

// The media object passed in is not used: the clip comes from the current playlist, whose
// selection has to be up to date before the call. The overlays are hidden first and the clip card
// is shown afterwards; in the reverse order hideOverlays() would close it again.
void PlaybackViewControl::showPlayback(MediaObject *, int volume)
{
    if (!m_scene)
        return;
    m_playing = true;
    m_background->clear();
    m_background->update();
    hideOverlays();
    m_cards->hideCard(kNotificationCard);
    if (MediaList *list = currentPlaylist()) {
        m_channelBar->setMediaList(list);
        auto *playlist = qobject_cast<PlaylistObject *>(list);
        MediaObject *clip = playlist ? playlist->getCurrentObject() : nullptr;
        if (clip) {
            m_channelBar->setPlayingObject(playlist, clip);
            m_cards->setCurrentObject(playlist, clip);
            m_cards->showCard(kMenuInfoCard, 0);
        } else {
            // Without a current clip the bar gives up the list it was handed a moment ago.
            m_channelBar->setMediaList(nullptr);
        }
    }
    if (m_maskMode && m_background->scene())
        m_scene->removeItem(m_background);
    m_volumeBar->setVolume(volume, true);
    refreshMask();
    if (m_fullScreen)
        m_fullScreen->activateWindow();
}

void PlaybackViewControl::resize(int width, int height)
{
    if (!m_scene)
        return;
    m_scene->setSceneRect(0, 0, width, height);
    m_channelBar->setBottomAligned(true);
    m_channelBar->setBarGeometry(width, height);
    m_controlBar->setBottomAligned(true);
    m_controlBar->setBarGeometry(width, height);
    m_viewBar->setBottomAligned(false);
    m_viewBar->setBarGeometry(width, height);
    // The screen size decides whether there is a volume button, so the row is built again.
    buildViewBarButtons();
    m_dialog->followScale();
    m_toasts->setRoundedCorners(!m_maskMode);
    m_cards->updateGeometry();
    m_background->resizeToScreen();
    m_background->layoutWheels();
}

// ---- overlays ----------------------------------------------------------------

bool PlaybackViewControl::isOverlayVisible(QGraphicsWidget *widget) const { return widget && widget->isVisible(); }

void PlaybackViewControl::setOverlayVisible(QGraphicsWidget *widget, bool show)
{
    if (!widget || !m_scene)
        return;
    // The view bar covers the message but for its lower edge, which would
    // show below the bar as an empty strip.
    if (show && widget == m_viewBar && m_dialog->isVisible())
        m_dialog->hide();
    // Views animate through their own show and hide.
    if (auto *view = qobject_cast<View *>(widget)) {
        // show() and hide() of QGraphicsItem are not virtual. They have to be called through the
        // View pointer, as a call through QGraphicsWidget would bypass the animated versions.
        if (show)
            view->show();
        else
            view->hide();
    } else {
        widget->setVisible(show);
    }
    // This adds a bar on its first use. A widget with a parent is left alone, because adding it on
    // its own would make it a top-level item and detach it from that parent.
    if (!widget->scene() && !widget->parent() && !widget->parentItem())
        m_scene->addItem(widget);
    refreshMask();
}

// Callers need not check anything: outside mask mode, without a full-screen view or while the
// screen is stopped this does nothing. Otherwise the mask is handled at once and again after the
// timer. Starting a running timer pushes its deadline back, so calls at 0, 50 and 120 ms lead to
// one timeout at about 320 ms.
void PlaybackViewControl::refreshMask()
{
    if (!m_maskMode || !m_fullScreen || !m_active)
        return;
    m_fullScreen->slot_handleMask(m_playing);
    m_maskTimer.start();
}

// Leaves the cards alone, unlike hideOverlays(), so the idle timeout can clear the bars while an
// open card stays.
void PlaybackViewControl::hideBars()
{
    setOverlayVisible(m_volumeBar, false);
    setOverlayVisible(m_viewBar, false);
    setOverlayVisible(m_channelBar, false);
    setOverlayVisible(m_controlBar, false);
}

void PlaybackViewControl::hideOverlays()
{
    hideBars();
    m_cards->hideAllCards();
    if (isOverlayVisible(m_related->contextCard()))
        m_related->slot_closeRelatedContentCard();
    if (m_fullScreen)
        m_fullScreen->update();
}

void PlaybackViewControl::toggleViewBar()
{
    // Read before hideOverlays(), which hides this bar too; asked afterwards, the toggle would
    // take the bar for closed and open it again.
    const bool wasVisible = isOverlayVisible(m_viewBar);
    hideOverlays();
    if (!wasVisible)
        setOverlayVisible(m_viewBar, true);
}

void PlaybackViewControl::showControlBar()
{
    hideOverlays();
    setOverlayVisible(m_controlBar, true);
    // The flag outlives the bar: toggleChannelBar() uses it to bring the control bar back, and
    // sideways swipes go on seeking until the channel bar takes over.
    m_seekMode = true;
}

// Without playback this shows or hides the channel bar. During playback an open control bar gives
// way to the channel bar and the other way round, and with neither open the one m_seekMode
// remembers comes back. Repeated calls while playing therefore switch between the two and do not
// close them; the BACK action does that through hideOverlays().
void PlaybackViewControl::toggleChannelBar()
{
    if (!m_playing) {
        const bool wasVisible = isOverlayVisible(m_channelBar);
        hideOverlays();
        if (!wasVisible)
            setOverlayVisible(m_channelBar, true);
    } else if (isOverlayVisible(m_controlBar)) {
        hideOverlays();
        setOverlayVisible(m_channelBar, true);
        m_seekMode = false;
    } else if (isOverlayVisible(m_channelBar)) {
        showControlBar();
    } else {
        hideOverlays();
        setOverlayVisible(m_seekMode ? static_cast<QGraphicsWidget *>(m_controlBar) : m_channelBar, true);
    }
    refreshMask();
}

void PlaybackViewControl::showVolumeBar(qreal x, qreal y)
{
    // An open bar keeps its anchor, so a run of volume keys, which pass 0 and 0, does not move a
    // bar that was opened at the pointer.
    if (isOverlayVisible(m_volumeBar))
        return;
    hideOverlays();
    m_volumeBar->setAnchorPoint(int(x), int(y));
    setOverlayVisible(m_volumeBar, true);
}

void PlaybackViewControl::toggleOverlays()
{
    bool anyVisible = false;
    for (QGraphicsWidget *overlay : qAsConst(m_overlays))
        anyVisible = anyVisible || isOverlayVisible(overlay);
    if (anyVisible) {
        hideBars();
        m_cards->hideAllCards();
        if (m_fullScreen)
            m_fullScreen->update();
        return;
    }
    m_cards->hideCard(kNotificationCard);
    m_cards->showCard(kMenuInfoCard, -1);
    if (m_fullScreen)
        m_fullScreen->update();
    refreshMask();
}

// The green key: the clips related to the one playing, with a field for a
// search of its own.
bool PlaybackViewControl::showRelatedContent()
{
    // Returning false means nothing was touched, so handleAction() can pass the same key on to the
    // cards and its switch. Returning true means the key is used up.
    if (!m_hasStreaming || !m_streaming || !m_related->contextCard())
        return false;
    hideOverlays();
    MediaList *list = currentPlaylist();
    auto *playlist = qobject_cast<PlaylistObject *>(list);
    MediaObject *clip = playlist ? playlist->getCurrentObject() : nullptr;
    // The search needs a playing clip to start from; otherwise the card opens with no search
    // begun.
    if (m_playing && clip)
        m_streaming->searchClips(list, clip, PlaylistObject::ROLE_RELATED);
    m_related->showCard(-1);
    refreshMask();
    return true;
}

void PlaybackViewControl::slot_visibilityChanged()
{
    if (m_scene)
        m_scene->update();
    // Only the shown screen masks the shared full-screen view.
    refreshMask();
}

// ---- actions -----------------------------------------------------------------

void PlaybackViewControl::emitAction(int type, const QVariant &data, MediaObject *object)
{
    // Naming this object as the source lets handleAction() recognise its own actions when they
    // come back to it.
    auto *action = new Action(this, type, data);
    if (object)
        action->setMediaObject(object);
    emit signal_handleAction(action);
}

void PlaybackViewControl::handleAction(Action *action)
{
    if (!action || !m_scene)
        return;
    m_mouseHider->restart();
    // The control's own actions are offered to some of the open overlays but stop before the
    // switch below. Without that stop the action from slot_mute() would be handled like a key
    // press and open the volume bar.
    const bool fromSelf = action->origin() == this;
    // A question on a card gets the key before any bar does, and an answer ends the handling here.
    if (!fromSelf && m_cards->answerQuestion(action))
        return;
    if (isOverlayVisible(m_viewBar))
        m_viewBar->handleAction(action);
    QGraphicsWidget *host = m_cards->cardView(kMenuInfoCard);
    // While something in the clip card has the focus the channel bar is passed over, so that one
    // key does not steer both.
    if (isOverlayVisible(m_channelBar) && !fromSelf && !(host && host->focusWidget()))
        m_channelBar->handleAction(action);
    if (isOverlayVisible(m_controlBar) && !fromSelf)
        m_controlBar->handleAction(action);
    if (isOverlayVisible(m_related->contextCard()))
        m_related->handleAction(action);
    if (!fromSelf && action->type() == Action::ACTION2 && showRelatedContent()) {
        action->setType(Action::NO_ACTION);
        return;
    }
    if (m_cards->isCardVisible())
        m_cards->handleAction(action);
    if (fromSelf)
        return;

    // The type is read only now, so an overlay above that rewrote it changes which case runs.
    // Cases that set NO_ACTION mark the action as used up for its sender, while DOWN, MUTE and
    // PAUSE leave the type as it was.
    switch (action->type()) {
    case Action::BACK:
        hideOverlays();
        action->setType(Action::NO_ACTION);
        break;
    case Action::UP:
    case Action::SHOW_CHANNELBAR:
        toggleChannelBar();
        // The focus follows a little after the bar has been asked to show. The control bar is the
        // context object of the timer, so Qt drops the call if the bar is deleted within the 115
        // ms.
        QTimer::singleShot(115, m_controlBar, &PlayerControlBar::slot_setInitialFocusedButton);
        action->setType(Action::NO_ACTION);
        break;
    case Action::DOWN:
    case 28:
        toggleViewBar();
        m_viewBar->setInitialFocusedButton(2);
        break;
    case Action::INCREASE_VOLUME:
        showVolumeBar(0, 0);
        m_volumeBar->stepUp();
        action->setType(Action::NO_ACTION);
        break;
    case Action::DECREASE_VOLUME:
        showVolumeBar(0, 0);
        m_volumeBar->stepDown();
        action->setType(Action::NO_ACTION);
        break;
    case Action::MUTE:
        showVolumeBar(0, 0);
        m_volumeBar->setMuted(action->data().toBool());
        break;
    case 26:
        // An open control bar is left as it is, whereas PAUSE hides the overlays and shows it
        // afresh.
        if (!isOverlayVisible(m_controlBar))
            showControlBar();
        action->setType(Action::NO_ACTION);
        break;
    case Action::ENTER:
        toggleOverlays();
        action->setType(Action::NO_ACTION);
        break;
    case Action::PAUSE:
        showControlBar();
        break;
    default:
        break;
    }
}

void PlaybackViewControl::slot_actionReceived(Action *action) { emit signal_handleAction(action); }
void PlaybackViewControl::slot_handle_action(Action *action) { emit signal_handleAction(action); }

void PlaybackViewControl::slot_modeButtonClicked(bool) { emitAction(Action::MODE, 0); }
void PlaybackViewControl::slot_mmsButtonClicked(bool) { emitAction(Action::SHOW_MMG); }
void PlaybackViewControl::slot_esgButtonClicked(bool) { emitAction(Action::SHOW_ESG); }
void PlaybackViewControl::slot_settingsButtonClicked(bool) { emitAction(Action::SHOW_SETTINGS); }
void PlaybackViewControl::slot_windowButtonClicked(bool) { emitAction(Action::WINDOWED_MODE); }
void PlaybackViewControl::slot_exitButtonClicked(bool) { emitAction(Action::CLOSE_ORVANE); }
void PlaybackViewControl::slot_recordingsButtonClicked(bool) { emitAction(Action::SHOW_RECORDINGS); }
void PlaybackViewControl::slot_mute(bool) { emitAction(Action::MUTE); }

void PlaybackViewControl::slot_searchButtonClicked(bool)
{
    // Search results become playlists of the group: nothing to search into without it.
    if (m_playlistGroup)
        emitAction(Action::SHOW_SEARCH);
}

void PlaybackViewControl::slot_launchAppButtonClicked(bool)
{
    emitAction(Action::OPEN_URL, ExternalApp::target(m_externalAppUrl));
}

void PlaybackViewControl::slot_volumeSliderChanged(int volume)
{
    emitAction(Action::SET_VOLUME, volume);
    m_volumeBar->setVolume(volume, false);
}

void PlaybackViewControl::slot_relatedClipClicked(ClipObject *clip)
{
    if (clip)
        emitAction(Action::PLAY, QVariant(), reinterpret_cast<MediaObject *>(clip));
}

void PlaybackViewControl::slot_extrasButtonPressed(MediaList *, MediaObject *object)
{
    if (object)
        emitAction(Action::SHOW_EXTRAS, QVariant(), object);
}

void PlaybackViewControl::slot_selectedItemClicked(MediaList *, MediaObject *object)
{
    if (!object)
        return;
    if (object->getObjectType() & kListTypeBit) {
        // A playlist of a single clip is what already plays.
        auto *list = qobject_cast<MediaList *>(object);
        // A list of 1 ends here and a list of 2 goes on to PLAY. An object that carries the type
        // bit but is no MediaList is ignored as well.
        if (!list || list->count() < 2)
            return;
    }
    emitAction(Action::PLAY, QVariant(), object);
}

void PlaybackViewControl::slot_channelsButtonClicked(bool) { toggleChannelBar(); }

void PlaybackViewControl::slot_volumeButtonClicked(bool)
{
    if (isOverlayVisible(m_volumeBar))
        setOverlayVisible(m_volumeBar, false);
    else
        showVolumeBar(0, 0);
}

void PlaybackViewControl::slot_open_settings(int kind)
{
    // The other cards close first, so the settings card does not share the screen with them.
    m_cards->hideOtherCards(kSettingsCard);
    m_cards->showCard(kSettingsCard, -1);
    m_cards->showSettingsCard(kind);
}

void PlaybackViewControl::slot_mutedStatusChanged(bool muted)
{
    // The player is connected in configurationUpdated(), which may run before init() has made this
    // bar.
    if (m_volumeBar)
        m_volumeBar->setMuted(muted);
}

// A start refreshes the mask and sets the mouse hider going again; an end of playback in mask mode
// brings the background back and lifts the mask. The work on the background depends on m_active,
// which start() sets only once the widgets exist. The signal at the end goes out in every case,
// and the control bar listens to it.
void PlaybackViewControl::slot_playbackStarted(bool started)
{
    m_playing = started;
    if (started) {
        refreshMask();
        if (m_active) {
            m_mouseHider->stop();
            m_mouseHider->start();
        }
    } else if (m_maskMode && m_active) {
        // Nothing plays under the screen any more: the cut to the overlays
        // of the playback would hide every bar shown from now on.
        if (!m_background->scene())
            m_scene->addItem(m_background);
        m_background->showBackground();
        if (m_fullScreen)
            m_fullScreen->clearMask();
    }
    emit signal_playbackStarted(m_playing);
}

void PlaybackViewControl::slot_itemSelected(MediaList *list, MediaObject *object)
{
    if (!list || !object)
        return;
    // Swallows the echo of a selection made in the cards: slot_cardSelectionChanged() selects the
    // object in the channel bar, the bar reports it here, and passing it on would send it back to
    // the cards and show the clip card again.
    if (m_suppressNextSelection) {
        m_suppressNextSelection = false;
        return;
    }
    m_cards->setCurrentObject(list, object);
    m_cards->showCard(kMenuInfoCard, -1);
}

void PlaybackViewControl::slot_cardSelectionChanged(MediaList *list, MediaObject *object)
{
    if (!list)
        return;
    // A different list is only handed to the bar, with no object selected in it. With the same
    // list the flag is set before selectObject(), because the bar may report the selection while
    // that call is still running.
    if (list != m_channelBar->mediaList()) {
        m_channelBar->setMediaList(list);
        return;
    }
    m_suppressNextSelection = true;
    m_channelBar->selectObject(list, object);
}

// ---- notices -------------------------------------------------------------------

void PlaybackViewControl::notify(const QString &title, const QString &heading, const QString &text, int timeout,
                                 bool cancel, bool ok, bool icon, const QString &okText)
{
    ++m_noticeCount;
    m_lastNotice = QStringList{title, heading, text};
    m_cards->showNotification(title, heading, text, timeout, cancel, ok, icon, QString(), okText);
}

void PlaybackViewControl::slot_updateStateChanged()
{
    if (!m_active || !m_updateNotifier)
        return;
    // States 2 and 9 ask for an OK, which slot_notificationResponse() turns into the download or
    // the installation; state 8 reports a failure and asks for nothing. A further state with an OK
    // button needs its branch there too.
    switch (m_updateNotifier->state()) {
    case 2:
        notify(tr("update.title"), tr("update.available"), tr("update.info.available"), -1, true, true, false,
               tr("update.action.download"));
        break;
    case 9:
        notify(tr("update.title"), tr("update.ready"), tr("update.info.updateok"), -1, true, true, false,
               tr("update.action.install"));
        break;
    case 8:
        notify(tr("update.title"), tr("update.error"), tr("update.info.downloadfailure"), 0, false, false, true);
        break;
    default:
        break;
    }
}

void PlaybackViewControl::slot_notificationResponse(bool ok)
{
    m_cards->hideCard(kNotificationCard);
    if (!ok || !m_updateNotifier)
        return;
    // The state is read again when the answer comes, so OK acts on what holds now: if it went from
    // 2 to 8 while the card was open, nothing is started.
    const int state = m_updateNotifier->state();
    if (state == 2)
        m_updateNotifier->downloadUpdate();
    else if (state == 9)
        m_updateNotifier->installUpdate();
}

void PlaybackViewControl::slot_scanStatusUpdate(bool finished, bool successful, quint32, quint32 found, quint32,
                                                QStringList)
{
    if (!finished || !successful || !m_cards)
        return;
    // A scan can succeed and still find nothing: 0 gives the failure text, while 12 gives the text
    // for found channels with 12 in place of %n.
    const QString text =
        found ? tr("channelsearch.foundchannels%n", "", int(found)) : tr("channelsearch.failed.info");
    notify(tr("channelsearch.complete.card.title"), tr("channelsearch.complete"), text, 0, false, false, false);
    refreshMask();
}

// ---- pointer, wheel and swipes ---------------------------------------------------

void PlaybackViewControl::refreshAndToggle()
{
    // The bar and the card get the current clip before the toggle, so neither opens with an
    // earlier selection. Without a playlist they keep what they hold.
    if (MediaList *list = currentPlaylist()) {
        m_channelBar->setMediaList(list);
        m_cards->setCurrentObject(list, list->getCurrentObject());
    }
    toggleOverlays();
}

// The callbacks capture this, which is sound because m_input, their holder, is a member and ends
// with the object. Many of them use widgets without a null test, so they may run only after
// init(); pointerRelease() and swipeTriggered() test m_scene for that reason.
VideoOverlayInput::Overlays PlaybackViewControl::overlayInput()
{
    VideoOverlayInput::Overlays overlays;
    overlays.hideAll = [this] { hideOverlays(); };
    overlays.toggleInfo = [this] { refreshAndToggle(); };
    overlays.showVolumeBarAt = [this](QPointF at) { showVolumeBar(at.x(), at.y()); };
    overlays.toggleChannelBar = [this] { toggleChannelBar(); };
    overlays.toggleViewBar = [this] {
        toggleViewBar();
        m_viewBar->clearButtonFocus();
    };
    // Unlike the toggle, this leaves other overlays open and does not close a bar that already
    // shows.
    overlays.showViewBar = [this] { setOverlayVisible(m_viewBar, true); };
    overlays.viewBarShown = [this] { return isOverlayVisible(m_viewBar); };
    overlays.bottomBarShown = [this] { return isOverlayVisible(m_controlBar) || isOverlayVisible(m_channelBar); };
    // Sideways swipes seek while the control bar leads.
    overlays.step = [this](bool next) {
        // A swipe to the next item gives FAST_FORWARD when m_seekMode is true and NEXT_CHANNEL
        // when it is false.
        if (m_seekMode)
            emitAction(next ? Action::FAST_FORWARD : Action::REWIND);
        else
            emitAction(next ? Action::NEXT_CHANNEL : Action::PREV_CHANNEL);
    };
    return overlays;
}

void PlaybackViewControl::pointerRelease(Qt::MouseButton button, QPointF position)
{
    if (m_scene)
        m_input.pointerRelease(button, position);
}

void PlaybackViewControl::slot_mouseReleaseEvent(QMouseEvent *event)
{
    if (event)
        pointerRelease(event->button(), event->localPos());
}

void PlaybackViewControl::slot_mouseReleaseSceneEvent(QGraphicsSceneMouseEvent *event)
{
    // Releases over the background arrive as scene events and those over the video as widget
    // events. Both end in pointerRelease(), so a click is handled alike in either place.
    if (event)
        pointerRelease(event->button(), event->scenePos());
}

void PlaybackViewControl::slot_wheelEvent(QWheelEvent *event, QObject *source)
{
    // The filter reports what it makes of wheel and touch input through signal_swipeTriggered,
    // which is connected to slot_swipeEvent(). Wheel turns thus share one path with the swipes
    // recognised on the background.
    m_wheelFilter->handleWheelEvent(event, source);
}

void PlaybackViewControl::slot_touchEvent(QTouchEvent *event, QObject *source)
{
    m_wheelFilter->handleTouchEvent(event, source);
}

void PlaybackViewControl::slot_swipeEvent(SwipeGesture *gesture, QObject *)
{
    swipeTriggered(gesture);
}

void PlaybackViewControl::swipeTriggered(SwipeGesture *gesture)
{
    if (m_scene)
        m_input.swipe(gesture);
}

void PlaybackViewControl::slot_mouseIdleTimeout()
{
    ORVANE_DEBUG("[PlaybackViewControl] bars hidden: no input for a while");
    hideBars();
    // Asks for a repaint of the picture where the bars have just gone.
    if (m_video)
        m_video->update();
}

// Needs no test for the scene when the mouse hider calls it, since init() makes that connection
// after creating the scene.
void PlaybackViewControl::slot_mouseInLimit(bool top) { m_input.pointerAtEdge(top); }
