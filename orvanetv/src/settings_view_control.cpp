/*
 * Connects the settings view to the rest of the program. configurationUpdated collects the
 * notifiers, setMediaListGroup finds the services, and the first start after the settings notifier
 * is known builds the pages. Each start puts this object's scene into the graphics view it is
 * given, and stop discards edits that were not applied. Signals from the view leave as actions or
 * save requests, while incoming actions go through the view and are then filtered. reset(true)
 * removes the pages, so new notifiers must arrive before they can be built again.
 */
#include "orvanetv/settings_view_control.h"

#include "orvanetv/action.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/settings_view.h"
#include "orvanetv/ui_option.h"
#include "orvanetv/update_notifier.h"

#include <QGraphicsScene>
#include <QGraphicsView>

#include <algorithm>

namespace {

const int kBroadcastConfiguration = 1;
const int kApplicationConfiguration = 6;
const int kServicesGroupType = 513;
// The view holds the same number. If only one of them changed, the logo notifier would be
// collected but get no page, or not be collected at all.
const int kLogoUpdateTypeId = 21;

} // namespace

SettingsViewControl::SettingsViewControl(QObject *parent)
    : AbstractViewControl(parent),
      m_scene(new QGraphicsScene),
      m_view(new SettingsView)
{
    setObjectName(QStringLiteral("orvane-settings-view-control"));
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    connect(m_view, &SettingsView::signal_backButtonClicked, this, &SettingsViewControl::slot_backButtonClicked);
    connect(m_view, &SettingsView::signal_scanButtonClicked, this, &SettingsViewControl::slot_discover);
    // signal_saveSettings and its slot come in two forms, without arguments and with a key and
    // value; qOverload picks the matching pair.
    connect(m_view, qOverload<>(&SettingsView::signal_saveSettings), this,
            qOverload<>(&SettingsViewControl::slot_saveSettings));
    connect(m_view, qOverload<const QString &, const QVariant &>(&SettingsView::signal_saveSettings), this,
            qOverload<const QString &, const QVariant &>(&SettingsViewControl::slot_saveSettings));
    connect(m_view, &SettingsView::signal_restart, this, &SettingsViewControl::slot_restart);
}

SettingsViewControl::~SettingsViewControl()
{
    // The view may be in the scene; it goes first, with its pages.
    if (m_view->scene())
        m_view->scene()->removeItem(m_view);
    // A scene deletes the items still in it, so the view was taken out above to keep it from being
    // deleted twice.
    delete m_view;
    delete m_scene;
}

void SettingsViewControl::init()
{
    const QSize screen = ScreenGeometryUtils::screenSize();
    m_view->resize(screen.width(), screen.height());
    // A repeated init only sets the sizes again, because the view is already in the scene.
    if (m_view->scene() != m_scene)
        m_scene->addItem(m_view);
    m_scene->setSceneRect(0, 0, screen.width(), screen.height());
}

// Null groups leave the known services as they are. If several groups have the services type, the
// last one counts. The view is told only once both notifier and services are known, whichever
// comes first.
void SettingsViewControl::setMediaListGroup(QList<MediaListGroup *> *groups)
{
    if (groups) {
        for (MediaListGroup *group : *groups)
            if (group && group->getObjectType() == kServicesGroupType)
                m_services = qobject_cast<OvServices *>(group);
    }
    if (m_channelListEditNotifier && m_services)
        m_view->setChannelListEditNotifier(m_channelListEditNotifier, m_services);
}

void SettingsViewControl::addUpdateNotifier(NtfUpdate *notifier)
{
    // The same notifier can come again with each configurationUpdated, and is kept only once.
    if (notifier && !m_updateNotifiers.contains(notifier))
        m_updateNotifiers.append(notifier);
}

// The caller has checked that getNotifiers() is not null. A later notifier of the same type
// replaces an earlier one here, while collectOwnNotifiers keeps the first settings and
// channel-list notifiers.
void SettingsViewControl::collectPluginNotifiers(BasePluginCfgObject *configuration)
{
    for (AbstractNotifier *notifier : *configuration->getNotifiers()) {
        if (!notifier)
            continue;
        switch (notifier->typeId()) {
        case NtfReceiver::RECEIVER_TYPE_ID:
            m_receiverNotifier = qobject_cast<NtfReceiver *>(notifier);
            break;
        case NtfReceiver::WIFI_RECEIVER_TYPE_ID:
            m_wifiReceiverNotifier = qobject_cast<NtfReceiver *>(notifier);
            break;
        case NtfScan::TYPE_ID:
            m_scanNotifier = qobject_cast<NtfScan *>(notifier);
            // Passed on at once, because the view hands it to the scan widget while the option
            // pages are built.
            m_view->setScanNotifier(m_scanNotifier);
            break;
        case kLogoUpdateTypeId:
            addUpdateNotifier(qobject_cast<NtfUpdate *>(notifier));
            break;
        default:
            break;
        }
    }
}

void SettingsViewControl::collectOwnNotifiers(BasePluginCfgObject *configuration)
{
    for (AbstractNotifier *notifier : *configuration->getNotifiers()) {
        if (!notifier)
            continue;
        switch (notifier->typeId()) {
        case NtfSettings::TYPE_ID:
            if (!m_settingsNotifier)
                m_settingsNotifier = qobject_cast<NtfSettings *>(notifier);
            break;
        case NtfUpdate::TYPE_ID:
            addUpdateNotifier(qobject_cast<NtfUpdate *>(notifier));
            break;
        case NtfBcastChannelListEdit::TYPE_ID:
            if (!m_channelListEditNotifier) {
                m_channelListEditNotifier = qobject_cast<NtfBcastChannelListEdit *>(notifier);
                // The services may still be null; the editors then get the notifier alone and are
                // filled by a later call.
                if (m_channelListEditNotifier)
                    m_view->setChannelListEditNotifier(m_channelListEditNotifier, m_services);
            }
            break;
        default:
            break;
        }
    }
}

void SettingsViewControl::configurationUpdated(const QList<BasePluginCfgObject *> &configurations)
{
    for (BasePluginCfgObject *configuration : configurations) {
        if (!configuration || !configuration->getNotifiers())
            continue;
        // Each of the two kinds of configuration is searched for its own notifier types; any other
        // kind is ignored.
        if (configuration->getType() == kBroadcastConfiguration)
            collectPluginNotifiers(configuration);
        else if (configuration->getType() == kApplicationConfiguration)
            collectOwnNotifiers(configuration);
    }
}

void SettingsViewControl::loadPages()
{
    // Comes before the pages, since addOptionPage passes this notifier to the parental control
    // widget.
    m_view->setSettingsNotifier(m_settingsNotifier);
    if (m_settingsNotifier) {
        if (UIOptionGroupHandler *holder = m_settingsNotifier->optionGroupHandler()) {
            QList<int> categories = holder->categories();
            // The sorted numbers fix the order of the tabs: categories 3, 0 and 1 give tabs for 1
            // and 3, as the view drops 0. The receiver, Wi-Fi, update and about tabs follow.
            std::sort(categories.begin(), categories.end());
            for (int category : categories)
                if (UIOptionList *list = holder->getList(category))
                    m_view->addOptionPage(category, list, m_services);
        }
    }
    if (m_receiverNotifier)
        m_view->addReceiverPage(m_receiverNotifier);
    if (m_wifiReceiverNotifier)
        m_view->addWifiReceiverPage(m_wifiReceiverNotifier);
    if (!m_updateNotifiers.isEmpty())
        m_view->setUpdateNotifiers(m_updateNotifiers);
    if (m_settingsNotifier)
        m_view->addAboutPage(m_settingsNotifier->version());
    // start does not build the pages again after this. A notifier that arrives later gets no page
    // of its own until a full reset and a new build.
    m_loaded = true;
}

void SettingsViewControl::start(QGraphicsView *graphicsView, bool)
{
    // The pages need the settings notifier only; an installation without
    // an updater still gets its settings.
    if (!m_loaded && m_settingsNotifier)
        loadPages();
    // Repeated on every start, so the channel-list editors are emptied and filled from the current
    // services each time the screen opens.
    if (m_channelListEditNotifier && m_services)
        m_view->setChannelListEditNotifier(m_channelListEditNotifier, m_services);
    ORVANE_DEBUG("settings: tabs %d shown", static_cast<int>(m_view->pages().size()));
    // The pages are built even without a graphics view; only showing them is left out.
    if (!graphicsView)
        return;
    graphicsView->setScene(m_scene);
    graphicsView->setSceneRect(m_scene->sceneRect());
    // The screen covers the window: a mask left by live TV's overlays must
    // not cut it.
    if (auto *fullScreen = qobject_cast<FullScreenView *>(graphicsView))
        fullScreen->slot_handleMask(true);
    graphicsView->update();
}

// Leaving the screen by any road but OK (a channel step, the scan button,
// another screen) discards the edits and locks the parental row again; OK
// has applied its values already, so they are the stored ones.
void SettingsViewControl::stop() { m_view->resetValues(); }

void SettingsViewControl::reset(bool full)
{
    if (!full)
        return;
    // The pages go first, because their widgets were built with the notifiers that are dropped
    // below.
    m_view->clear();
    m_settingsNotifier = nullptr;
    m_scanNotifier = nullptr;
    // Keeps the view from handing the old notifier to pages built later.
    m_view->setScanNotifier(nullptr);
    m_receiverNotifier = nullptr;
    m_wifiReceiverNotifier = nullptr;
    m_updateNotifiers.clear();
    // The next start builds the pages again, once a settings notifier has been collected.
    m_loaded = false;
}

void SettingsViewControl::resize(int width, int height)
{
    m_view->resize(width, height);
    // The scene rectangle follows the view, so the two stay the same size.
    m_scene->setSceneRect(0, 0, width, height);
}

void SettingsViewControl::handleAction(Action *action)
{
    // The screen's own requests (close, restart, search) are for the
    // controller: the view, which keeps every key while the receiver page
    // has the focus, must not take them.
    if (!action || action->origin() == this)
        return;
    // The view goes first, and the switch below sees the type it leaves: an ENTER that clicked a
    // bar button arrives as NO_ACTION, not as ENTER.
    m_view->handleAction(action);
    switch (action->type()) {
    case Action::ACTION1:
    case Action::ACTION2:
    case Action::SET_VOLUME:
    case Action::INCREASE_VOLUME:
    case Action::DECREASE_VOLUME:
    case Action::NEXT_CHANNEL:
    case Action::PREV_CHANNEL:
    case Action::MUTE:
    case Action::CLOSE_VIEW:
    case Action::CLOSE_ORVANE:
    case Action::ENTER:
        break;
    case Action::BACK:
        // Leaves the same way as a click on Cancel, so the edits are reset and CLOSE_VIEW is sent.
        m_view->clickCancelButton();
        break;
    default:
        // Other keys stop at this screen. A LEFT that changed the tab, for example, still has its
        // type here and is used up now.
        action->setType(Action::NO_ACTION);
        break;
    }
}

// Gives this object as the origin, by which handleAction recognises the request and leaves it
// alone when it comes round.
void SettingsViewControl::emitAction(int type) { emit signal_handleAction(new Action(this, type)); }

void SettingsViewControl::slot_backButtonClicked()
{
    // OK also ends here, but its values are stored by then, so the reset changes nothing the user
    // applied.
    m_view->resetValues();
    emitAction(Action::CLOSE_VIEW);
}

void SettingsViewControl::slot_discover() { emitAction(Action::DISCOVER); }

void SettingsViewControl::slot_saveSettings()
{
    ORVANE_DEBUG("slot_saveSettings");
    // Saves the settings as a whole through the notifier; the form with a key and value goes out
    // as a signal instead.
    if (m_settingsNotifier)
        m_settingsNotifier->requestSaveSettings();
}

void SettingsViewControl::slot_saveSettings(const QString &key, const QVariant &value)
{
    emit signal_saveSettings(key, value);
}

void SettingsViewControl::slot_restart() { emitAction(Action::RESTART_ORVANE); }
