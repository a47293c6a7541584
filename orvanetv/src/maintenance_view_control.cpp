/*
 * Runs the screen shown when nothing plays: the background, the view bar, the introduction wizard,
 * the receiver search and the progress of a channel scan. Plug-ins enter through
 * configurationUpdated, which connects their notifiers to the slots here; the user's wishes leave
 * as Action objects through signal_handleAction. init must run before start, since it creates the
 * scene. The flags for a running scan, a running wizard and pending pages are shared by nearly all
 * slots and decide whether a card or page may appear now, later or not at all.
 */
#include "orvanetv/maintenance_view_control.h"

#include "orvanetv/action.h"
#include "orvanetv/catalogue_items.h"
#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/ctx_wifi_receiver_card.h"
#include "orvanetv/intro_frame.h"
#include "orvanetv/intro_pages.h"
#include "orvanetv/location_view.h"
#include "orvanetv/log.h"
#include "orvanetv/mouse_hider.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/receiver_setup_view.h"
#include "orvanetv/settings_about_page.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"
#include "orvanetv/view_bar_button_factory.h"
#include "orvanetv/view_bar_view.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QGraphicsView>
#include <QSettings>
#include <QUrl>
#include <QWheelEvent>


namespace {

const QString kEulaAccepted = QStringLiteral("application/general/eula-accepted");

const Properties *generalProperties()
{
    return ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
}

// The fallback applies both to a missing key and to a theme without this file.
int generalInt(const char *key, int fallback)
{
    const Properties *properties = generalProperties();
    return properties ? properties->getInt(key, fallback) : fallback;
}

QString generalString(const char *key, const char *fallback)
{
    const Properties *properties = generalProperties();
    return properties ? QString::fromStdString(properties->getString(key, fallback)) : QString::fromLatin1(fallback);
}

struct Instruction
{
    const char *title;
    const char *text;
    const char *picture;
};

// The texts are only marked for translation here; startIntroView passes them to tr(). The context
// must therefore be this class's name, or the lookup would find nothing. The order of the rows is
// the order of the pages.
const Instruction kInstructions[] = {
    {QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page1.title"),
     QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page1.text"), "instruction1.png"},
    {QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page2.title"),
     QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page2.text"), "instruction2.png"},
    {QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page3.title"),
     QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page3.text"), "instruction3.png"},
    {QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page4.title"),
     QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page4.text"), "instruction4.png"},
    {QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page5.title"),
     QT_TRANSLATE_NOOP("MaintenanceViewControl", "intro.instructions.page5.text"), "instruction5.png"},
};

} // namespace

// Creates the parts but connects nothing and leaves the scene to init(). The edge setting is read
// here because init() passes it to the mouse hider.
MaintenanceViewControl::MaintenanceViewControl()
{
    m_receiverTimer.setSingleShot(true);
    m_background = new BackGroundGraphicsWidget;
    m_notificationCard = new CtxNotificationCardControl;
    m_wifiCard = new CtxWifiReceiverCardCtrl;
    m_viewBar = new ViewBarView;
    m_mouseHider = new MouseHider;
    m_swipeRecognizer = new SwipeGestureRecognizer(this);
    setObjectName(QStringLiteral("orvane-maintenance-view-control"));
    m_edgeReveal = generalInt("show_bars_with_cursor", 0) == 1;
    m_outsideAppUrl = QString();
}

// Tears down from the outside in: first the filter that watches the background, then the pages,
// then the scene, and last the items the scene displayed.
MaintenanceViewControl::~MaintenanceViewControl()
{
    m_mouseHider->stopLimitTimer();
    m_background->removeEventFilter(m_swipeRecognizer);
    delete m_swipeRecognizer;
    dropWizardPages();
    delete m_receiverPage;
    delete m_locationPage;
    // Every item belongs to its maker, not to the scene.
    if (m_scene) {
        // A QGraphicsScene deletes the items it still holds. Taking these out first prevents a
        // second deletion by the lines that follow.
        const QList<QGraphicsItem *> owned = {m_viewBar, m_background, m_frame, m_notificationCard->cardView(),
                                              m_wifiCard->cardView()};
        for (QGraphicsItem *item : owned)
            if (item && item->scene() == m_scene)
                m_scene->removeItem(item);
    }
    delete m_scene;
    delete m_frame;
    delete m_viewBar;
    delete m_background;
    delete m_notificationCard;
    delete m_wifiCard;
    delete m_mouseHider;
}

QString MaintenanceViewControl::translated(const char *key) const { return tr(key); }


// Sends a request outwards as a new Action made with this object as its first argument.
// handleAction compares origin() with this to tell such requests from the user's keys.
void MaintenanceViewControl::emitAction(int type, const QVariant &data)
{
    auto *action = new Action(this, type);
    if (data.isValid())
        action->setData(data);
    emit signal_handleAction(action);
}

// One-time setup. The scene has to exist before the items are added, and the cards are initialised
// before their views are asked for.
void MaintenanceViewControl::init()
{
    m_scene = new QGraphicsScene;
    m_background->showBackground();
    m_notificationCard->init();
    m_wifiCard->init();

    // Animations of the bar and both cards are switched on together, and only when the theme sets
    // this to 1.
    const bool composite = generalInt("composite_rendering", 0) == 1;
    // Milliseconds; slot_receiverWait uses the value for the card as well as for the timer.
    m_receiverTimeout = generalInt("receiver_timeout", 1000);
    if (composite) {
        m_viewBar->setAnimated(true);
        m_notificationCard->setAnimationsEnabled(true);
        m_wifiCard->setAnimationsEnabled(true);
    }
    m_mouseHider->addWatchedObject(m_background);
    m_mouseHider->setEdgeLimits(m_edgeReveal, 10, 10);
    connect(m_mouseHider, &MouseHider::signal_mouseInLimit, this, &MaintenanceViewControl::slot_mouseInLimit);
    m_logoFolder = generalString("channel_icons_path", "channelicons");

    connect(m_background, &BackGroundGraphicsWidget::signal_mousePressEvent, this,
            &MaintenanceViewControl::slot_mousePressSceneEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_mouseReleaseEvent, this,
            &MaintenanceViewControl::slot_mouseReleaseSceneEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_mouseMoveEvent, this,
            &MaintenanceViewControl::slot_mouseMoveSceneEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_wheelEvent, this,
            &MaintenanceViewControl::slot_wheelEvent);
    // Gives the bar its basic buttons before any plug-in is known. configurationUpdated builds
    // them again with what the plug-ins add.
    buildViewBarButtons();

    connect(m_notificationCard, &CtxNotificationCardControl::signal_notificationResponse, this,
            &MaintenanceViewControl::slot_notificationResponse);
    connect(m_wifiCard, &CtxWifiReceiverCardCtrl::signal_wifiReceiverSelected, this,
            &MaintenanceViewControl::slot_wifiReceiverSelected);
    connect(&m_receiverTimer, &QTimer::timeout, this, &MaintenanceViewControl::slot_receiverTimeout);

    // Keeps the background behind all items that have the default depth of 0.
    m_background->setZValue(-100);
    m_scene->addItem(m_background);
    m_scene->addItem(m_viewBar);
    m_viewBar->hide();
    // The card may have no view; adding a null item is avoided here and in the other places that
    // move the cards.
    if (QGraphicsWidget *host = m_notificationCard->cardView())
        m_scene->addItem(host);
    if (QGraphicsWidget *host = m_wifiCard->cardView())
        m_scene->addItem(host);
    m_background->installEventFilter(m_swipeRecognizer);
    connect(m_swipeRecognizer, &SwipeGestureRecognizer::signal_swipeTriggered, this,
            &MaintenanceViewControl::slot_swipeEvent);
}

// The settings object is only borrowed: it is kept for later reads and not deleted here.
void MaintenanceViewControl::loadSettings(QSettings *settings)
{
    m_settings = settings;
    if (m_settings)
        m_eulaAccepted = m_settings->value(kEulaAccepted, false).toBool();
}

const QString MaintenanceViewControl::kScanFinished = QStringLiteral("application/general/scan-finished");

bool MaintenanceViewControl::scanUnfinished() const
{
    // Installations from before the key had a finished scan.
    return m_settings && !m_settings->value(kScanFinished, true).toBool();
}

// The flag comes first because acceptance is saved through a signal; within the same session the
// answer must not depend on when the settings are written.
bool MaintenanceViewControl::eulaAccepted() const
{
    if (m_eulaAccepted)
        return true;
    return m_settings && m_settings->value(kEulaAccepted, false).toBool();
}

// Takes over what the plug-ins offer and may be called again with a changed list. Connections are
// therefore guarded, and the recorder flag is worked out afresh, while the streaming flag stays
// set until reset(true).
void MaintenanceViewControl::configurationUpdated(const QList<BasePluginCfgObject *> &configurations)
{
    bool recorder = false;
    for (BasePluginCfgObject *configuration : configurations) {
        if (!configuration)
            continue;
        if (AbstractNotifier *settings = configuration->getNotifier(NtfSettings::TYPE_ID))
            m_settingsNotifier = qobject_cast<NtfSettings *>(settings);
        if (configuration->getType() == 1) {
            auto *scan = qobject_cast<NtfScan *>(configuration->getNotifier(NtfScan::TYPE_ID));
            // Without the list a second call would connect the same notifier again and each report
            // would arrive twice.
            if (scan && !m_connectedNotifiers.contains(scan)) {
                connect(scan, &NtfScan::signal_scanStatusUpdate, this, &MaintenanceViewControl::slot_scanStatusUpdate);
                connect(scan, &NtfScan::signal_scanningStarted, this, &MaintenanceViewControl::slot_scanningStarted);
                connect(scan, &NtfScan::signal_scanningStopped, this, &MaintenanceViewControl::slot_scanningStopped);
                m_connectedNotifiers.append(scan);
                m_scanNotifier = scan;
            }
            auto *statistics = qobject_cast<NtfBroadcastStatistics *>(
                configuration->getNotifier(NtfBroadcastStatistics::TYPE_ID));
            if (statistics && !m_connectedNotifiers.contains(statistics)) {
                connect(statistics, &NtfBroadcastStatistics::signal_pluginStatusChange, this,
                        &MaintenanceViewControl::slot_pluginStatusChange);
                m_connectedNotifiers.append(statistics);
                m_statisticsNotifier = statistics;
            }
            if (qobject_cast<NtfRecorder *>(configuration->getNotifier(NtfRecorder::TYPE_ID)))
                recorder = true;
            if (AbstractNotifier *wifi = configuration->getNotifier(NtfReceiver::WIFI_RECEIVER_TYPE_ID)) {
                auto *receiver = qobject_cast<NtfReceiver *>(wifi);
                // When another Wi-Fi receiver object takes over, the previous one must no longer
                // bring up the card.
                if (m_wifiReceiverNotifier && m_wifiReceiverNotifier != receiver)
                    disconnect(m_wifiReceiverNotifier, nullptr, this, nullptr);
                // Worked out before the pointer is overwritten, as the comparison would otherwise
                // always say "not new". Discovery starts for a new object only, not at each
                // update.
                const bool fresh = receiver && receiver != m_wifiReceiverNotifier;
                m_wifiReceiverNotifier = receiver;
                if (fresh) {
                    connect(receiver, &NtfReceiver::signal_wifiReceiverSelect, this,
                            &MaintenanceViewControl::slot_wifiReceiversFound, Qt::UniqueConnection);
                    if (auto *impl = qobject_cast<NtfWifiReceiverImpl *>(receiver)) {
                        impl->requestServiceDiscoveryInfo();
                        impl->startServiceDiscovery();
                    }
                }
            }
            if (AbstractNotifier *plain = configuration->getNotifier(NtfReceiver::RECEIVER_TYPE_ID)) {
                auto *receiver = qobject_cast<NtfReceiver *>(plain);
                // slot_receiversFound disconnects itself once it has an answer. Since an object
                // already known is not fresh, a later update does not bring that connection back.
                const bool fresh = receiver && receiver != m_receiverNotifier;
                m_receiverNotifier = receiver;
                if (fresh) {
                    connect(receiver, &NtfReceiver::signal_receiversFound, this,
                            &MaintenanceViewControl::slot_receiversFound, Qt::UniqueConnection);
                    if (qobject_cast<NtfReceiverImpl *>(receiver))
                        receiver->requestReceivers();
                }
            }
        } else if (configuration->getType() == 2) {
            m_streamingPresent = true;
        }
    }
    // Set after the loop, so a recorder that has gone also takes its button away in the rebuild
    // below.
    m_recorderPresent = recorder;
    buildViewBarButtons();
}

// Builds the complete button row from the current flags, dropping the old one first. It can be
// called whenever a flag changes.
void MaintenanceViewControl::buildViewBarButtons()
{
    m_viewBar->clearButtons();
    QList<TextIconButton *> buttons;
    QString sheet = ThemeHandler::instance()->themeDirectory();
    if (!sheet.isEmpty() && !sheet.endsWith(QLatin1Char('/')))
        sheet += QLatin1Char('/');
    sheet += QStringLiteral("icons/icons.svg");
    const QString iconId = generalString("external_app_icon_name", "icon_diz_urozur_bw");
    // The button for the external application depends on the theme: without its icon in the sheet
    // there is neither button nor address.
    if (SvgTool::instance()->elementExists(sheet, iconId)) {
        TextIconButton *button = ViewBarButtonFactory::createTextIconButton(
            40, iconId, generalString("external_app_name", "VeruRe DIz Urozur"), m_viewBar);
        m_outsideAppUrl = generalString("external_app_url_name", "verure://");
        connect(button, &ButtonBase::clicked, this, &MaintenanceViewControl::slot_launchAppButtonClicked);
        buttons << button;
    }
    // Creates a standard button by its factory number, connects it and appends it; the order of
    // the calls below is the order in the list.
    const auto add = [this, &buttons](int id, void (MaintenanceViewControl::*slot)(bool)) {
        TextIconButton *button = ViewBarButtonFactory::createButton(id, m_viewBar);
        connect(button, &ButtonBase::clicked, this, slot);
        buttons << button;
    };
    if (m_streamingPresent)
        add(8, &MaintenanceViewControl::slot_modeButtonClicked);
    add(2, &MaintenanceViewControl::slot_esgButtonClicked);
    if (m_recorderPresent)
        add(22, &MaintenanceViewControl::slot_recordingsButtonClicked);
    add(6, &MaintenanceViewControl::slot_settingsButtonClicked);
    add(7, &MaintenanceViewControl::slot_exitButtonClicked);
    m_viewBar->setButtons(buttons);
}

// Offers an action to the parts in turn, from the most urgent to the screen itself. A part that
// uses an action sets it to NO_ACTION; the two cards on top end the chain with that, while further
// down the switch simply finds nothing left to do.
void MaintenanceViewControl::handleAction(Action *action)
{
    if (!action)
        return;
    // Any action counts as activity for the mouse hider, including those nobody uses.
    m_mouseHider->restart();
    // A card with an open question comes first, so Enter or Back answers it instead of reaching
    // the page below. Actions made by this object pass by, or a card could swallow the
    // controller's own request.
    if (action->origin() != this && m_notificationCard->asksQuestion()) {
        m_notificationCard->handleAction(action);
        if (action->type() == Action::NO_ACTION)
            return;
    }
    // The Wi-Fi card over the screen takes its keys before the screen does.
    if (action->origin() != this && m_wifiCard->isShown()) {
        m_wifiCard->handleAction(action);
        if (action->type() == Action::NO_ACTION)
            return;
    }
    // The frame outlives the wizard, so its existence is not enough: it must be in the scene to
    // receive keys.
    if (m_frame && hasOpenPage())
        m_frame->handleAction(action);
    if (m_viewBar->isVisible())
        m_viewBar->handleAction(action);
    m_notificationCard->handleAction(action);
    switch (action->type()) {
    // Back ends here in any case. Coming from the user it also closes the bar.
    case Action::BACK:
        if (action->origin() != this)
            m_viewBar->hide();
        action->setType(Action::NO_ACTION);
        break;
    case Action::DOWN:
        // Reached with type DOWN only if neither the frame nor the bar has used the key; otherwise
        // moving down in a list would also open the bar.
        if (action->origin() != this) {
            toggleViewBar();
            m_viewBar->setInitialFocusedButton(m_streamingPresent ? 1 : 6);
        }
        action->setType(Action::NO_ACTION);
        break;
    default:
        break;
    }
}

void MaintenanceViewControl::toggleViewBar()
{
    if (m_viewBar->isVisible())
        m_viewBar->hide();
    else
        m_viewBar->show();
}

// Puts the scene into the given view; without a view only the progress flag is reset.
void MaintenanceViewControl::start(QGraphicsView *view, bool)
{
    // Makes the next scan report set up wheel and background again, even if a scan was being shown
    // when the screen was last left.
    m_progressShown = false;
    m_view = view;
    if (m_view) {
        m_mouseHider->addWatchedObject(m_view);
        m_mouseHider->startLimitTimer();
        m_view->setScene(m_scene);
        m_view->update();
    }
}

// Counterpart to start(): ends the timers and stops watching the view. The scene and its items
// stay for the next start.
void MaintenanceViewControl::stop()
{
    m_receiverTimer.stop();
    m_mouseHider->stop();
    m_mouseHider->stopLimitTimer();
    if (m_view)
        m_mouseHider->removeWatchedObject(m_view);
}

void MaintenanceViewControl::setPlaybackWidget(QWidget *widget)
{
    if (!widget)
        ORVANE_WARNING("setPlaybackWidget() - invalid widget");
}

void MaintenanceViewControl::resize(int width, int height)
{
    m_viewBar->setBarGeometry(width, height);
    m_viewBar->setBottomAligned(false);
    m_notificationCard->updateGeometry();
    m_background->resizeToScreen();
    m_background->layoutWheels();
    // The frame exists only after a page has been shown for the first time.
    if (m_frame)
        m_frame->resize(width, height);
}

// --- buttons, mouse, wheel and swipes ---

void MaintenanceViewControl::slot_mouseReleaseEvent(QMouseEvent *) { m_viewBar->hide(); }

void MaintenanceViewControl::slot_mouseReleaseSceneEvent(QGraphicsSceneMouseEvent *) { m_viewBar->hide(); }

void MaintenanceViewControl::slot_backButtonClicked() { emitAction(Action::CLOSE_VIEW); }

void MaintenanceViewControl::slot_mmsButtonClicked(bool)
{
    ORVANE_DEBUG("[slot_mmsButtonClicked] << SHOW_MMG");
    if (m_streamingPresent)
        emitAction(Action::SHOW_MMG);
}

void MaintenanceViewControl::slot_esgButtonClicked(bool)
{
    ORVANE_DEBUG("[MaintenanceViewControl::slot_esgButtonClicked] << SHOW_ESG");
    emitAction(Action::SHOW_ESG);
}

void MaintenanceViewControl::slot_channelsButtonClicked(bool)
{
    ORVANE_DEBUG("[MaintenanceViewControl::slot_channelsButtonClicked] ");
}

void MaintenanceViewControl::slot_settingsButtonClicked(bool) { emitAction(Action::SHOW_SETTINGS); }

void MaintenanceViewControl::slot_exitButtonClicked(bool)
{
    ORVANE_DEBUG("[MaintenanceViewControl::slot_exitButtonClicked] << CLOSE_ORVANE");
    emitAction(Action::CLOSE_ORVANE);
}

void MaintenanceViewControl::slot_modeButtonClicked(bool)
{
    // The button exists only with a streaming plug-in, but the flag can fall in reset() while the
    // old button is still there.
    if (m_streamingPresent)
        emitAction(Action::MODE, QVariant(1));
}

void MaintenanceViewControl::slot_recordingsButtonClicked(bool)
{
    ORVANE_DEBUG("[MaintenanceViewControl::slot_recordingsButtonClicked]");
    emitAction(Action::SHOW_RECORDINGS);
}

void MaintenanceViewControl::slot_launchAppButtonClicked(bool)
{
    // A text with a scheme is a URL already; only a bare path is a file.
    const QUrl url(m_outsideAppUrl);
    if (!url.scheme().isEmpty() && url.scheme().size() > 1)
        emitAction(Action::OPEN_URL, QVariant(url));
    else
        emitAction(Action::OPEN_URL, QVariant(QUrl::fromLocalFile(m_outsideAppUrl)));
}

// The upper edge opens the bar but does not close it, so resting the mouse there causes no
// flicker.
void MaintenanceViewControl::slot_mouseInLimit(bool top)
{
    if (top && !m_viewBar->isVisible()) {
        ORVANE_DEBUG(" MaintenanceViewControl::slot_mouseInLimit!");
        m_viewBar->show();
    }
}

void MaintenanceViewControl::slot_swipeEvent(SwipeGesture *gesture, QObject *target)
{
    if (!gesture || (target != m_background && target != this))
        return;
    // Other states of the gesture are ignored, so one swipe triggers one reaction.
    if (gesture->state() != 3)
        return;
    if (gesture->direction() == 1) {
        ORVANE_DEBUG("[MaintenanceViewControl::swipeTriggered] << SHOW_CHANNELBAR");
        // During a scan the channel bar stays away, while the view bar below can still be opened.
        if (!m_scanning)
            emitAction(Action::SHOW_CHANNELBAR);
    } else if (gesture->direction() == 2) {
        ORVANE_DEBUG("[MaintenanceViewControl::swipeTriggered] << SHOW_VIEWBAR");
        toggleViewBar();
    }
}

void MaintenanceViewControl::slot_wheelEvent(QWheelEvent *event, QObject *)
{
    // Only turning the wheel towards the user, a negative delta, toggles the bar.
    if (!event || event->angleDelta().y() >= 0)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // secsTo counts whole seconds, so a step 900 ms after the last toggle gives 0 and is dropped.
    // Without this a single spin would open and close the bar several times.
    if (m_lastWheelToggle.isValid() && m_lastWheelToggle.secsTo(now) <= 0)
        return;
    m_lastWheelToggle = now;
    toggleViewBar();
}

// --- scan progress and status cards ---

void MaintenanceViewControl::showCard(const char *title, const char *heading, const QString &text, int timeout,
                                      bool cancel, bool icon, const QString &cancelText)
{
    // A new card replaces any offer to retry. If the flag stayed, an answer to this card would
    // start a receiver search. showNoReceiverCard must therefore set it after calling here.
    m_receiverRetryOffered = false;
    m_notificationCard->showNotification(title ? translated(title) : QString(),
                                         heading ? translated(heading) : QString(), text, timeout, cancel, false,
                                         icon, cancelText, QString());
}

// Builds the rich text for the progress card: the percentage, and below it either a line saying
// that the search is running or a table of the names in m_foundChannels with their logos.
QString MaintenanceViewControl::progressPage(quint32 progress, quint32 found) const
{
    QString page = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                  "charset=UTF-8\"/></head><body style=\"color:white\"> ");
    page += tr("channelsearch.progress%n", "", int(progress)) + QStringLiteral("<br/>");
    // At 0 % or before the first name there is nothing to list, so the table is left out
    // altogether.
    if (progress == 0 || m_foundChannels.isEmpty()) {
        page += translated(QT_TR_NOOP("channelsearch.searching.text"));
    } else {
        page += QStringLiteral("<br/>") + tr("channelsearch.found%n", "", int(found));
        page += QStringLiteral("<table cellspacing=\"3\" cellpadding=\"0\">");
        for (const QString &name : m_foundChannels) {
            const std::string path =
                m_logoFolder.isEmpty() ? std::string() : CatalogueItems::themeLogoFile(m_logoFolder, name, 0);
            // A channel without a logo gets an empty cell, which keeps the names in one column.
            if (path.empty()) {
                page += QStringLiteral("<tr><td>&nbsp;</td>");
            } else {
                // Names and paths are escaped because the card shows rich text: a channel called
                // "A<B" would otherwise be read as the start of a tag.
                const QString escaped = QString::fromStdString(path).toHtmlEscaped();
                page += QStringLiteral("<tr><td><img src=\"") + escaped + QStringLiteral("\" alt=\"") + escaped +
                        QStringLiteral("\" height=\"20\"/></td>");
            }
            page += QStringLiteral("<td valign=\"middle\"> ") + name.toHtmlEscaped() + QStringLiteral("</td>");
        }
        page += QStringLiteral("</tr></table>");
    }
    page += QStringLiteral("</body></html>");
    return page;
}

void MaintenanceViewControl::slot_scanningStarted()
{
    ORVANE_DEBUG("Scanning started");
    m_scanning = true;
    m_scanCancelled = false;
    // Saved at the start, so a program that ends in mid-scan leaves false behind. scanUnfinished()
    // then reports it and showLocationPage offers the page again.
    emit signal_saveSettings(kScanFinished, QVariant(false));
    hideWifiCard();
    // Reports may come first: their card stays.
    if (m_progressShown)
        return;
    showCard(QT_TR_NOOP("channelsearch.starting.title"), nullptr, translated(QT_TR_NOOP("channelsearch.starting.info")),
             10000, false, false);
}

// Returns the screen from scanning to idle. Clearing the flag allows the next scan's first report
// to bring the wheel back. A second call for the same scan does no harm, which matters because the
// last report and the stop signal can both lead here.
void MaintenanceViewControl::endScanBackground()
{
    m_progressShown = false;
    m_background->hideProgressWheel();
    m_background->showBackground();
    m_foundChannels.clear();
}

// Handles each report of a running scan as well as its end. The first half updates wheel and card;
// the second runs once the report says finished or unsuccessful, and chooses the closing card.
void MaintenanceViewControl::slot_scanStatusUpdate(bool finished, bool successful, quint32 progress,
                                                   quint32 found, quint32, QStringList names)
{
    ORVANE_DEBUG("MaintenanceViewControl::slot_scanStatusUpdate");
    m_scanning = true;
    // Reports still on their way after Stop belong to the stopped scan,
    // even one at 0 %: only a new scan's start clears the flag.
    if (successful && progress <= 100 && !m_scanCancelled) {
        m_receiverRetryOffered = false;
        hideWifiCard();
        // Whatever came before (a receiver wait, the wizard closing), the
        // scan owns the screen now.
        m_receiverTimer.stop();
        // The change of background belongs to the first report alone; the later ones just move the
        // wheel.
        if (!m_progressShown) {
            m_progressShown = true;
            m_background->hideBusyWheel();
            m_background->showScanningBackground();
            m_background->showProgressWheel();
        }
        m_background->setProgress(int(progress));
        m_foundChannels.append(names);
        if (!names.isEmpty())
            ORVANE_DEBUG("scan card names: %s", qPrintable(names.join(QStringLiteral(" | "))));
        // The card shows the five newest names. With 4 in the list and 3 arriving there are 7, and
        // the two oldest go.
        while (m_foundChannels.size() > 5)
            m_foundChannels.removeFirst();
        m_notificationCard->updateNotification(
            translated(QT_TR_NOOP("channelsearch.title")), translated(QT_TR_NOOP("channelsearch.searching.heading")),
            progressPage(progress, found), -1, true, false, false, translated(QT_TR_NOOP("button.stop")), QString(),
            Qt::RichText);
    }
    // A failed report ends the scan even when finished is false.
    if (!finished && successful)
        return;

    // The scan is over, whichever way: nothing waits for a stop signal.
    ORVANE_DEBUG("Scan ended (%s), %u channels found",
                 m_scanCancelled ? "stopped" : successful ? "complete" : "failed", found);
    m_scanning = false;
    endScanBackground();
    // After Stop the card about the cancelled scan is already up and must not be replaced by a
    // result.
    if (m_scanCancelled)
        return;
    // Reached only by a scan nobody stopped. A cancelled one, or a failure without the finished
    // flag, leaves the stored value at false.
    if (finished)
        emit signal_saveSettings(kScanFinished, QVariant(true));
    // Channels found before a failure are still usable, so playback starts either way and only the
    // card differs.
    if (found > 0) {
        emitAction(Action::PLAY);
        if (successful)
            showCard(QT_TR_NOOP("channelsearch.title"), QT_TR_NOOP("channelsearch.complete"),
                     tr("channelsearch.foundchannels%n", "", int(found)), 0, false, false);
        else
            showCard(QT_TR_NOOP("channelsearch.title"), QT_TR_NOOP("channelsearch.failed"),
                     tr("channelsearch.foundchannels%n", "", int(found)), -1, false, true);
    } else if (successful) {
        showCard(QT_TR_NOOP("channelsearch.title"), QT_TR_NOOP("channelsearch.complete"),
                 translated(QT_TR_NOOP("channelsearch.failed.info")), 0, false, false);
    } else {
        showProblemMessage(1);
    }
}

void MaintenanceViewControl::slot_scanningStopped()
{
    ORVANE_DEBUG("Scanning stopped");
    m_scanning = false;
    m_foundChannels.clear();
    // Stopped by the user: slot_notificationResponse has already shown its card, so only the
    // background is put back.
    if (m_scanCancelled) {
        endScanBackground();
        return;
    }
    m_notificationCard->hideCard();
    endScanBackground();
    showCard(QT_TR_NOOP("channelsearch.stopped.title"), nullptr, translated(QT_TR_NOOP("channelsearch.stopped.text")),
             10000, false, false);
}

// Both the retry button and the stop button answer through this slot; m_receiverRetryOffered tells
// which card was showing. During a scan the answer always means stop.
void MaintenanceViewControl::slot_notificationResponse(bool)
{
    if (m_receiverRetryOffered && !m_scanning) {
        m_receiverRetryOffered = false;
        m_notificationCard->hideCard();
        if (m_receiverNotifier)
            m_receiverNotifier->requestReceivers();
        return;
    }
    emitAction(Action::CANCEL_DISCOVER);
    m_scanning = false;
    // Reports may still be under way; this flag keeps them from bringing the progress card back,
    // until the next scan's start clears it.
    m_scanCancelled = true;
    m_foundChannels.clear();
    m_notificationCard->hideCard();
    endScanBackground();
    showCard(QT_TR_NOOP("channelsearch.stopped.header"), QT_TR_NOOP("channelsearch.stopped.title"),
             translated(QT_TR_NOOP("channelsearch.canceled.text")), 10000, false, true);
}

// 0, 1 and 2 choose a card; any other number shows nothing.
void MaintenanceViewControl::showProblemMessage(int problem)
{
    if (!m_notificationCard)
        return;
    if (problem == 0)
        showCard(QT_TR_NOOP("problem.starting.service"), QT_TR_NOOP("problem.no.channels.to.show"),
                 translated(QT_TR_NOOP("problem.suggestion.enable.protected.channels")), -1, false, true);
    else if (problem == 1)
        showCard(QT_TR_NOOP("channelsearch.title"), QT_TR_NOOP("channelsearch.failed"),
                 translated(QT_TR_NOOP("channelsearch.failed.info")), -1, false, true);
    else if (problem == 2)
        showCard(QT_TR_NOOP("problem.no.plugin.title"), QT_TR_NOOP("problem.no.plugin.heading"),
                 translated(QT_TR_NOOP("problem.no.plugin.text")), -1, false, true);
}

// Status 2 and 1 show a card with the same title but different text. Any other value ends the
// waiting: timer and busy wheel stop and the receiver counts as ready.
void MaintenanceViewControl::slot_pluginStatusChange(int status)
{
    if (status == 2) {
        showCard(QT_TR_NOOP("receiver.unplugged.title"), QT_TR_NOOP("receiver.unplugged.subtitle"),
                 translated(QT_TR_NOOP("receiver.unplugged.info")), 0, false, true);
        refreshLocationPage(0);
    } else if (status == 1) {
        showCard(QT_TR_NOOP("receiver.unplugged.title"), QT_TR_NOOP("receiver.unplugged.subtitle"),
                 translated(QT_TR_NOOP("recorder.error.internal")), 0, false, true);
        refreshLocationPage(1);
    } else {
        m_receiverTimer.stop();
        m_background->hideBusyWheel();
        m_background->showBackground();
        refreshLocationPage(2);
        m_receiverReady = true;
    }
}

void MaintenanceViewControl::refreshLocationPage(int reason)
{
    // The page exists only while it is needed, so there is often nothing to refresh.
    if (m_locationPage)
        m_locationPage->setReceiverReady(reason);
}

// Shows that a receiver is being looked for and limits the wait. A running scan keeps the screen,
// so nothing happens then.
void MaintenanceViewControl::slot_receiverWait()
{
    if (m_scanning)
        return;
    m_background->showScanningBackground();
    m_background->showBusyWheel();
    showCard(QT_TR_NOOP("receiver.searching.title"), QT_TR_NOOP("receiver.searching.subtitle"),
             translated(QT_TR_NOOP("receiver.searching.info")), m_receiverTimeout, false, true);
    // Single-shot. The timer is stopped early by a usable plug-in status, a finished receiver
    // choice or the first report of a scan; otherwise slot_receiverTimeout reports the failure.
    m_receiverTimer.start(m_receiverTimeout);
}

void MaintenanceViewControl::slot_receiverTimeout()
{
    // Even without a receiver the page becomes usable after the wait, since this call marks it as
    // ready.
    if (m_locationPage)
        m_locationPage->setReceiverReady(0);
    if (!m_scanning)
        showCard(QT_TR_NOOP("receiver.searching.title"), QT_TR_NOOP("receiver.searching.subtitle"),
                 translated(QT_TR_NOOP("receiver.searching.failed")), -1, false, true);
}

// --- receivers ---

void MaintenanceViewControl::showWifiCard() { m_wifiCard->showReceiverCard(); }

void MaintenanceViewControl::hideWifiCard() { m_wifiCard->hideCard(); }

void MaintenanceViewControl::setWifiReceivers(const QStringList &names) { m_wifiCard->setReceivers(names); }

void MaintenanceViewControl::slot_wifiReceiversFound(QStringList names)
{
    // Remembered for slot_close_view, which shows the card once the wizard is gone. The names are
    // handed over now in either case, so the waiting card is already filled.
    m_wifiReceiversFound = true;
    const bool shown = !m_wizardRunning && !m_scanning;
    if (shown)
        showWifiCard();
    setWifiReceivers(names);
    ORVANE_DEBUG("Wi-Fi receivers found (%s): %s", shown ? "card shown" : "card waits",
                 qUtf8Printable(names.join(QStringLiteral(" | "))));
}

void MaintenanceViewControl::slot_wifiReceiverSelected(QString name)
{
    ORVANE_DEBUG("Wi-Fi receiver chosen: %s", qUtf8Printable(name));
    hideWifiCard();
    if (!m_wifiReceiverNotifier)
        return;
    m_wifiReceiverNotifier->selectReceiver(name);
    if (!m_statisticsNotifier)
        return;
    const int status = m_statisticsNotifier->pluginStatus();
    // Choosing a receiver starts a scan only in these two states. While the wizard runs, the scan
    // is left to the location page.
    if ((status == 5 || status == 2) && !m_wizardRunning)
        emitAction(Action::DISCOVER);
}

// Until a receiver is chosen: an empty answer says so and offers a retry,
// and stays listening, so that a receiver plugged in later is taken.
void MaintenanceViewControl::slot_receiversFound(QStringList names)
{
    // An empty list gives the retry card, one name is selected without asking, and two or more
    // open the choice, or queue it while the wizard runs.
    if (!m_receiverNotifier)
        return;
    const bool chosen = !m_receiverNotifier->selectedReceiverName().isEmpty();
    if (names.isEmpty() && !chosen) {
        showNoReceiverCard();
        return;
    }
    // The question is settled from here on; a later answer must not open the page again.
    disconnect(m_receiverNotifier, &NtfReceiver::signal_receiversFound, this,
               &MaintenanceViewControl::slot_receiversFound);
    if (m_receiverRetryOffered)
        m_notificationCard->hideCard();
    m_receiverRetryOffered = false;
    if (chosen)
        return;
    if (names.size() == 1)
        m_receiverNotifier->selectReceiver(names.first());
    else
        showReceiverPage(true);
}

void MaintenanceViewControl::showNoReceiverCard()
{
    if (m_scanning)
        return;
    showCard(QT_TR_NOOP("receiver.searching.title"), QT_TR_NOOP("receiver.searching.subtitle"),
             translated(QT_TR_NOOP("receiver.searching.failed")), -2, true, true,
             translated(QT_TR_NOOP("button.retry")));
    // Set after showCard, which clears it. Until another card comes, the card's button asks for
    // receivers instead of stopping a scan.
    m_receiverRetryOffered = true;
}

void MaintenanceViewControl::slot_start_scan(QString country)
{
    // The country has to be set before the action goes out, because the action itself carries no
    // country.
    if (m_scanNotifier)
        m_scanNotifier->setSelectedCountry(country.toUtf8().toStdString());
    emitAction(Action::DISCOVER);
}

void MaintenanceViewControl::slot_receiver_select_finished(bool ready)
{
    m_receiverReady = ready;
    if (ready) {
        // The wait has succeeded, so its timeout must not report a failure any more. During a scan
        // the visible card is the progress card and stays.
        m_receiverTimer.stop();
        if (!m_scanning)
            m_notificationCard->hideCard();
    }
}

void MaintenanceViewControl::slot_restart()
{
    // The pages are closed before the restart is requested, so the screen is back in its normal
    // state when the action arrives.
    slot_close_view();
    emitAction(Action::RESTART_ORVANE);
}

void MaintenanceViewControl::slot_quit() { emitAction(Action::CLOSE_ORVANE); }

void MaintenanceViewControl::slot_handleAction(Action *action) { emit signal_handleAction(action); }

// --- the wizard ---

bool MaintenanceViewControl::hasOpenPage() const { return m_frame && m_scene && m_frame->scene() == m_scene; }

// Clears the scene for the frame: the bar and the notification card are taken out, not deleted,
// and restoreScene puts them back. The frame is created on first use and then kept, so its buttons
// are connected once.
void MaintenanceViewControl::putFrameUp()
{
    if (m_viewBar->scene() == m_scene)
        m_scene->removeItem(m_viewBar);
    QGraphicsWidget *host = m_notificationCard->cardView();
    if (host && host->scene() == m_scene)
        m_scene->removeItem(host);
    if (!m_frame) {
        m_frame = new IntroFrame;
        connect(m_frame, &IntroFrame::signal_rightButtonClicked, this, &MaintenanceViewControl::slot_introview_next);
        connect(m_frame, &IntroFrame::signal_leftButtonClicked, this, &MaintenanceViewControl::slot_introview_prev);
    }
}

// Separate from putFrameUp, so that pages can be added before the frame becomes visible.
void MaintenanceViewControl::addFrameToScene()
{
    if (m_scene && m_frame->scene() != m_scene)
        m_scene->addItem(m_frame);
}

// The frame displays the page; m_pages gives the order for Next and Back and is what
// dropWizardPages deletes from.
void MaintenanceViewControl::addWizardPage(ContentPage *page)
{
    m_frame->addPage(page);
    m_pages.append(page);
}

// Puts the wizard together: the licence if not yet accepted, the receiver page if there is a Wi-Fi
// receiver, the version page and five instructions. With everything present that makes 8 pages,
// index 0 to 7. The version page is always added, so m_pages.first() exists.
void MaintenanceViewControl::startIntroView(bool)
{
    putFrameUp();
    m_wizardRunning = true;
    if (!eulaAccepted()) {
        auto *eula = new IntroEula(QStringLiteral("eula.html"));
        connect(eula, &IntroEula::signal_eula_accepted, this, &MaintenanceViewControl::slot_eula_accepted);
        addWizardPage(eula);
    }
    if (m_wifiReceiverNotifier)
        addWizardPage(new IntroReceiver);
    // The version comes from the settings notifier, else from m_version, else it reads "Unknown".
    QString version = m_settingsNotifier ? m_settingsNotifier->version() : QString();
    if (version.isEmpty())
        version = m_version.isEmpty() ? QStringLiteral("Unknown") : m_version;
    addWizardPage(new SettingsAboutPage(version));
    for (const Instruction &instruction : kInstructions)
        addWizardPage(new InstructionView(tr(instruction.title), tr(instruction.text),
                                          QString::fromLatin1(instruction.picture)));
    addFrameToScene();
    m_pageIndex = 0;
    m_frame->showPage(static_cast<ContentPage *>(m_pages.first()));
}

void MaintenanceViewControl::slot_eula_accepted(bool accepted)
{
    if (!accepted) {
        // The frame's Back would move on after the page's own answer.
        m_pageIndex = -1;
        slot_quit();
        return;
    }
    m_eulaAccepted = true;
    emit signal_saveSettings(kEulaAccepted, QVariant(true));
}

// Next shows the wizard's own pages first, then the receiver page and the location page if they
// were put off, and closes the view after the last one. With 8 pages, Next on index 7 gives 8 and
// goes on to the pending pages.
void MaintenanceViewControl::slot_introview_next()
{
    if (!m_frame)
        return;
    ++m_pageIndex;
    if (m_pageIndex >= 0 && m_pageIndex < m_pages.size()) {
        // Pages appended behind the wizard's own come up only once.
        QWidget *page = m_pages.at(m_pageIndex);
        if (page != m_receiverPage && page != m_locationPage) {
            m_frame->showPage(static_cast<ContentPage *>(page));
            return;
        }
        m_pageIndex = m_pages.size();
    }
    if (m_receiverPagePending && !m_receiverPageShown) {
        // false, because m_wizardRunning is still set: with true the page would just be put off
        // again.
        showReceiverPage(false);
        m_receiverPageShown = true;
    } else if (m_locationPagePending && !m_locationPageShown) {
        showLocationPage(false);
        m_locationPageShown = true;
    } else {
        slot_close_view();
    }
}

void MaintenanceViewControl::slot_introview_prev()
{
    if (!m_frame)
        return;
    if (m_pageIndex < 0) {
        // Reject on the licence page: the program closes.
        m_pageIndex = 0;
        return;
    }
    // On the first page Back has nowhere to go.
    if (m_pageIndex == 0)
        return;
    --m_pageIndex;
    // Pending pages move the index past the list. From the location page it may stand at 9; Back
    // makes it 8, which is cut to 7, so the last instruction appears.
    if (m_pageIndex >= m_pages.size())
        m_pageIndex = m_pages.size() - 1;
    if (m_pageIndex >= 0 && m_pageIndex < m_pages.size())
        m_frame->showPage(static_cast<ContentPage *>(m_pages.at(m_pageIndex)));
}

// Brings up the choice of location, or marks it as pending while the wizard or the receiver page
// is open. A request during a scan is dropped, as the scan already does what the page would start.
void MaintenanceViewControl::showLocationPage(bool deferIfBusy)
{
    if (deferIfBusy && (m_wizardRunning || m_receiverPageActive || m_scanning)) {
        if (!m_scanning)
            m_locationPagePending = true;
        return;
    }
    // Without a statistics notifier the status is 0, so the page opens with its text about
    // searching for the receiver.
    const int status = m_statisticsNotifier ? m_statisticsNotifier->pluginStatus() : 0;
    // With channels the page comes only to finish an interrupted scan. The
    // screen keeps its bar and cards; a wizard waiting for this page ends.
    if (status == 3 && !scanUnfinished()) {
        m_receiverReady = true;
        if (hasOpenPage())
            slot_close_view();
        return;
    }
    putFrameUp();
    m_receiverReady = status == 5 || status == 3;
    UIOption *option = findScanConfigurationOption();
    // An existing page is shown again as it is; slot_close_view deletes it, after which a new one
    // is made.
    if (!m_locationPage) {
        m_locationPage = new LocationView(m_scanNotifier, m_receiverReady, option);
        m_frame->addPage(m_locationPage);
        connect(m_locationPage, &LocationView::signal_close_view, this, &MaintenanceViewControl::slot_close_view);
        connect(m_locationPage, &LocationView::signal_start_scan, this, &MaintenanceViewControl::slot_start_scan);
    }
    addFrameToScene();
    m_frame->showPage(m_locationPage);
    // Keeps slot_introview_next from showing the page a second time if it was also pending.
    m_locationPageShown = true;
}

// Same pattern as showLocationPage. While this page is active, a deferring location request is
// queued, so the receiver is settled before the country.
void MaintenanceViewControl::showReceiverPage(bool deferIfBusy)
{
    if (deferIfBusy && (m_wizardRunning || m_scanning)) {
        if (!m_scanning)
            m_receiverPagePending = true;
        return;
    }
    m_receiverPageActive = true;
    putFrameUp();
    if (!m_receiverPage) {
        m_receiverPage = new ReceiverSetupView(m_receiverNotifier);
        m_frame->addPage(m_receiverPage);
        connect(m_receiverPage, &ReceiverSetupView::signal_close_view, this, &MaintenanceViewControl::slot_close_view);
        connect(m_receiverPage, &ReceiverSetupView::signal_receiver_select_finished, this,
                &MaintenanceViewControl::slot_receiver_select_finished);
        connect(m_receiverPage, &ReceiverSetupView::signal_restart, this, &MaintenanceViewControl::slot_restart);
    }
    addFrameToScene();
    m_frame->showPage(m_receiverPage);
    m_receiverPageShown = true;
}

// Looks for the option that stores the chosen location. Each missing step gives nullptr, which
// LocationView accepts; the choice is then just not remembered.
UIOption *MaintenanceViewControl::findScanConfigurationOption()
{
    if (!m_settingsNotifier)
        return nullptr;
    UIOptionGroupHandler *groups = m_settingsNotifier->optionGroupHandler();
    if (!groups) {
        ORVANE_ERROR("OptionGroups is NULL");
        return nullptr;
    }
    UIOptionList *television = groups->getList(3);
    if (!television)
        return nullptr;
    for (UIOption *option : television->getOptions()) {
        if (option && CatalogueItems::optionKind(option) == CatalogueItems::OPTION_SCAN_CONFIGURATION)
            return option;
    }
    return nullptr;
}

// Called while one of the page's own signals is being delivered, for instance its close signal.
// deleteLater lets that call return before the object goes; disconnecting first keeps the dying
// page silent, and the null pointer makes showReceiverPage build a new one.
void MaintenanceViewControl::dropReceiverPage()
{
    if (!m_receiverPage)
        return;
    disconnect(m_receiverPage, nullptr, this, nullptr);
    m_pages.removeAll(m_receiverPage);
    m_receiverPage->deleteLater();
    m_receiverPage = nullptr;
}

void MaintenanceViewControl::dropLocationPage()
{
    if (!m_locationPage)
        return;
    disconnect(m_locationPage, nullptr, this, nullptr);
    m_pages.removeAll(m_locationPage);
    m_locationPage->deleteLater();
    m_locationPage = nullptr;
}

// Reached from the frame's button signals too, so the pages are likewise deleted only once control
// is back in the event loop. The index starts again at 0 for the next wizard.
void MaintenanceViewControl::dropWizardPages()
{
    for (QWidget *page : qAsConst(m_pages))
        page->deleteLater();
    m_pages.clear();
    m_pageIndex = 0;
}

// Counterpart to putFrameUp. Each item is checked first, so the call is harmless when nothing was
// taken out.
void MaintenanceViewControl::restoreScene()
{
    if (!m_scene)
        return;
    if (m_viewBar->scene() != m_scene)
        m_scene->addItem(m_viewBar);
    for (QGraphicsWidget *host : {m_notificationCard->cardView(), m_wifiCard->cardView()})
        if (host && host->scene() != m_scene)
            m_scene->addItem(host);
}

// Common end of the wizard, the receiver page and the location page. The frame leaves the scene
// and forgets its pages before the wizard's pages are released, then the bar and cards return.
void MaintenanceViewControl::slot_close_view()
{
    dropReceiverPage();
    dropLocationPage();
    if (m_frame) {
        if (m_frame->scene())
            m_frame->scene()->removeItem(m_frame);
        m_frame->clearPages();
    }
    dropWizardPages();
    restoreScene();
    // Receivers found while the wizard was open had to wait; their card comes up now.
    if (m_wifiReceiversFound)
        showWifiCard();
    // The receiver card goes; a scan's card stays.
    if (m_receiverReady && !m_scanning) {
        m_receiverTimer.stop();
        m_notificationCard->hideCard();
    }
    m_wizardRunning = false;
    m_receiverPageActive = false;
    // Emitted last, so that a listener finds the wizard flags cleared and the normal scene
    // restored.
    emit signal_introductionFinished();
}

void MaintenanceViewControl::disconnectNotifiers()
{
    if (m_scanNotifier)
        disconnect(m_scanNotifier, nullptr, this, nullptr);
    if (m_statisticsNotifier)
        disconnect(m_statisticsNotifier, nullptr, this, nullptr);
    if (m_wifiReceiverNotifier)
        disconnect(m_wifiReceiverNotifier, nullptr, this, nullptr);
    if (m_receiverNotifier)
        disconnect(m_receiverNotifier, nullptr, this, nullptr);
}

// Without full just the notification card and its retry offer go. With full the controller returns
// to the state before any plug-in was known, so that configurationUpdated can start over.
void MaintenanceViewControl::reset(bool full)
{
    m_notificationCard->hideCard();
    m_receiverRetryOffered = false;
    if (!full)
        return;
    m_locationPageShown = m_locationPagePending = false;
    m_receiverPageShown = m_receiverPagePending = false;
    // Must come before the pointers are cleared, since it finds the notifiers through them.
    disconnectNotifiers();
    dropReceiverPage();
    dropLocationPage();
    if (m_frame) {
        if (m_frame->scene())
            m_frame->scene()->removeItem(m_frame);
        m_frame->clearPages();
    }
    dropWizardPages();
    // With this list emptied, the next configurationUpdated connects the notifiers again; entries
    // left here would make it skip them.
    m_connectedNotifiers.clear();
    m_scanNotifier = nullptr;
    m_statisticsNotifier = nullptr;
    m_receiverNotifier = nullptr;
    m_wifiReceiverNotifier = nullptr;
    m_streamingPresent = m_recorderPresent = m_receiverReady = false;
    m_wifiReceiversFound = m_wizardRunning = m_receiverPageActive = false;
    m_scanning = false;
    m_scanCancelled = false;
}
