/*
 * Connects one broadcast plug-in to the GUI side: it registers as the plug-in's listener and
 * passes scan progress, state changes and updates on as Qt signals or notifier calls. start()
 * comes first, because init() hands the index stored there to the recorder handler; init() then
 * brings the plug-in up and binds its devices. Callbacks arrive on the plug-in's thread, and
 * device or recorder work after a state change moves to the GUI thread through a queued signal.
 * Two flags gate the traffic: m_listening is lowered by stop(), and m_scanning holds back service,
 * program and reminder signals during a scan.
 */
#include "orvanetv/broadcast_plugin_handler.h"

#include "orvanetv/broadcast_player_control.h"
#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/properties.h"
#include "orvanetv/receiver_handler.h"
#include "orvanetv/recorder_handler.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/wifi_receiver_handler.h"

#include <vimbal/broadcast_plugin.h>
#include <vimbal/device.h>
#include <vimbal/service.h>

namespace {

// Turns an empty path into a null pointer for the plug-in's init. The result points into the
// array's own buffer, so the array must outlive its use.
const char *orNull(const QByteArray &text) { return text.isEmpty() ? nullptr : text.constData(); }

} // namespace

BroadCastPluginHandler::BroadCastPluginHandler(BroadcastPlugin *plugin, const QByteArray &dataDirectory,
                                               const QByteArray &libraryDirectory)
    : m_pluginPtr(plugin), m_dataDirectory(dataDirectory), m_libraryDirectory(libraryDirectory)
{
    m_scanNotifier = new NtfScanImpl(this);
    m_statisticsNotifier = new NtfBroadcastStatistics;
    m_notifiers << m_scanNotifier << m_statisticsNotifier;
    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    // Full scan is the default: a missing properties file, a missing key or a value other than 1,
    // such as 2, leaves it on.
    m_fullScan = !(general && general->getInt("use_incremental_scan", 0) == 1);
    m_playerControl = new BroadCastPlayerControl;
    m_notifiers << m_playerControl->getPlayerStatusNotifier();
}

BroadCastPluginHandler::~BroadCastPluginHandler()
{
    // Unregisters before the notifiers go, because the callbacks and slots use them without a null
    // check.
    stop();
    delete m_playerControl;
    m_playerControl = nullptr;
    delete m_scanNotifier;
    delete m_statisticsNotifier;
    delete m_recorderHandler;
    m_recorderHandler = nullptr;
    // Runs before the notifier is deleted, since it makes the handler drop its pointer to that
    // notifier.
    releaseWifiReceiver();
    delete m_wifiNotifier;
    releaseReceiver();
    delete m_receiverNotifier;
    delete m_settingsNotifier;
}

Plugin *BroadCastPluginHandler::getPlugin() { return m_pluginPtr; }

bool BroadCastPluginHandler::start(int index)
{
    if (!m_pluginPtr)
        return false;
    m_startIndex = index;
    m_pluginPtr->addListener(this);
    // With no queued flag this is an automatic connection: an emit from the plug-in's thread is
    // queued to the handler's thread. The unique flag keeps a second start() from delivering each
    // report twice.
    connect(this, &BroadCastPluginHandler::signal_notifyDiscoverSignal, this,
            &BroadCastPluginHandler::slot_notifyDiscoverQT, Qt::UniqueConnection);
    // Queued explicitly, so the slot runs after the callback has returned even if the state change
    // is reported on the handler's own thread.
    connect(this, &BroadCastPluginHandler::signal_stateArrived, this, &BroadCastPluginHandler::slot_stateArrived,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    return true;
}

bool BroadCastPluginHandler::init()
{
    // Raised before the plug-in's init so that state changes reported during that call get
    // through.
    m_listening = true;
    if (!m_pluginPtr || !m_pluginPtr->init(orNull(m_dataDirectory), orNull(m_libraryDirectory))) {
        ORVANE_ERROR("%s - Init Failed", m_pluginPtr ? m_pluginPtr->getName().c_str() : "");
        return false;
    }
    // Both bind calls come before addDeviceNotifiers(), which creates a notifier just for the
    // controls they have filled in.
    bindWifiReceiver();
    bindReceiver();
    addDeviceNotifiers();
    if (Recorder *recorder = m_pluginPtr->getRecorder(); recorder && !m_recorderHandler) {
        m_recorderHandler = new RecorderHandler;
        m_recorderHandler->init(recorder, m_startIndex);
    }
    m_settingsNotifier = new NtfSettingsImpl;
    m_settingsNotifier->setHandler(this);
    m_notifiers << m_settingsNotifier;
    return true;
}

void BroadCastPluginHandler::stop()
{
    // The flag drops first; a queued signal delivered after this point finds it false and its slot
    // returns.
    m_listening = false;
    if (m_pluginPtr)
        m_pluginPtr->removeListener(this);
}

void BroadCastPluginHandler::bindReceiver()
{
    // Does nothing once a control is held, which lets slot_stateArrived() call this again on later
    // state changes.
    if (m_receiverControl || !m_pluginPtr)
        return;
    const std::vector<Device *> devices = m_pluginPtr->getDevices();
    // The handler must exist before a device is asked, as it is passed to the open call. It is
    // kept when no device answers and reused on the next try.
    if (!m_receiverHandler)
        m_receiverHandler = new ReceiverHandler;
    for (Device *device : devices) {
        // The first device that yields a control wins. With a null entry, a device without a
        // receiver and one with, the loop ends at the third.
        ReceiverControl *control = device ? device->openReceiverControl(m_receiverHandler) : nullptr;
        if (control) {
            m_receiverControl = control;
            m_receiverHandler->setControl(control);
            break;
        }
    }
}

bool BroadCastPluginHandler::addDeviceNotifiers()
{
    // The result tells whether the list grew. If no device was bound in init(), the list holds
    // four notifiers afterwards; a receiver found later makes it five and the call returns true.
    const int before = m_notifiers.size();
    if (m_wifiControl && !m_wifiNotifier) {
        m_wifiNotifier = new NtfWifiReceiverImpl(m_wifiHandler);
        // Handler and notifier now point at each other; releaseWifiReceiver() cuts the handler's
        // side before the notifier is deleted.
        m_wifiHandler->setReceiverNtf(m_wifiNotifier);
        m_notifiers << m_wifiNotifier;
    }
    if (m_receiverControl && !m_receiverNotifier) {
        m_receiverNotifier = new NtfReceiverImpl(m_receiverHandler);
        m_notifiers << m_receiverNotifier;
    }
    return m_notifiers.size() != before;
}

void BroadCastPluginHandler::bindWifiReceiver()
{
    if (m_wifiControl || !m_pluginPtr)
        return;
    const std::vector<Device *> devices = m_pluginPtr->getDevices();
    if (!m_wifiHandler)
        m_wifiHandler = new WifiReceiverHandler;
    for (Device *device : devices) {
        WifiReceiverControl *control = device ? device->openWifiReceiverControl(m_wifiHandler) : nullptr;
        if (control) {
            m_wifiControl = control;
            m_wifiHandler->setControl(control);
            break;
        }
    }
}

void BroadCastPluginHandler::releaseWifiReceiver()
{
    // Teardown order: the handler lets go of the control, the devices close it, and then the
    // handler itself is deleted.
    if (m_wifiHandler)
        m_wifiHandler->releaseControl();
    if (m_wifiControl && m_pluginPtr) {
        // The device that opened the control is not remembered, so each non-null device is asked
        // to close it.
        for (Device *device : m_pluginPtr->getDevices())
            if (device)
                device->closeWifiReceiverControl(m_wifiControl);
    }
    m_wifiControl = nullptr;
    if (m_wifiHandler)
        m_wifiHandler->setReceiverNtf(nullptr);
    delete m_wifiHandler;
    m_wifiHandler = nullptr;
}

void BroadCastPluginHandler::releaseReceiver()
{
    // The control is closed while the handler still exists, because the handler was given to the
    // device when the control was opened.
    if (m_receiverControl && m_pluginPtr) {
        for (Device *device : m_pluginPtr->getDevices())
            if (device)
                device->closeReceiverControl(m_receiverControl);
    }
    m_receiverControl = nullptr;
    delete m_receiverHandler;
    m_receiverHandler = nullptr;
}

bool BroadCastPluginHandler::discover(const std::string &locationFile)
{
    ORVANE_DEBUG(" BroadCastPluginHandler::discover locationFile = %s", locationFile.c_str());
    // Reset before the plug-in starts, as notifyDiscover() adds to this total from its first
    // report on.
    m_found = 0;
    bool result = false;
    if (!m_pluginPtr) {
        ORVANE_DEBUG("_pluginPtr is NULL");
    } else {
        // The flag goes up first: the plug-in may report from its thread
        // before discover returns.
        m_scanning = true;
        result = m_pluginPtr->discover(locationFile, m_fullScan);
        ORVANE_DEBUG("_pluginPtr->discover(locationFile) = %s", result ? "true" : "false");
    }
    // A refused scan lowers the flag again; left up, it would keep blocking service, program and
    // reminder signals.
    m_scanning = result;
    if (result)
        m_scanNotifier->notifyScanningStarted();
    return result;
}

bool BroadCastPluginHandler::cancelDiscover()
{
    m_scanning = false;
    const bool result = m_pluginPtr && m_pluginPtr->discover_cancel();
    // Sent even when there is no plug-in or it refuses to cancel; the return value alone carries
    // that outcome.
    m_scanNotifier->notifyScanningStopped();
    return result;
}

void BroadCastPluginHandler::allowUpdates()
{
    if (m_pluginPtr)
        m_pluginPtr->allowUpdates();
}

int BroadCastPluginHandler::getPluginState() { return m_pluginPtr ? m_pluginPtr->getState() : 0; }

QMap<QString, QString> BroadCastPluginHandler::getCountriesAndFlags()
{
    QMap<QString, QString> flags;
    if (!m_pluginPtr)
        return flags;
    // Names and icons are read as UTF-8. QMap sorts by key, so iterating the result gives the
    // locations in name order.
    for (const auto &entry : m_pluginPtr->getLocationIcons())
        flags.insert(QString::fromUtf8(entry.first.c_str()), QString::fromUtf8(entry.second.c_str()));
    return flags;
}

void BroadCastPluginHandler::changeAudioLanguage(const QString &language)
{
    if (m_playerControl)
        m_playerControl->changeAudioLanguage(language);
}

void BroadCastPluginHandler::changeSubtitleLanguage(const QString &language)
{
    if (m_playerControl)
        m_playerControl->changeSubtitleLanguage(language);
}

// Without a player control the language getters return an empty string or list, and the setters do
// nothing.
QString BroadCastPluginHandler::getSelectedAudioLanguage()
{
    return m_playerControl ? m_playerControl->getSelectedAudioLanguage() : QString();
}

QStringList BroadCastPluginHandler::getAudioLanguages()
{
    return m_playerControl ? m_playerControl->getAudioLanguages() : QStringList();
}

QString BroadCastPluginHandler::getSelectedSubtitleLanguage()
{
    return m_playerControl ? m_playerControl->getSelectedSubtitleLanguage() : QString();
}

QStringList BroadCastPluginHandler::getSubtitleLanguages()
{
    return m_playerControl ? m_playerControl->getSubtitleLanguages() : QStringList();
}

// ---- Plug-in callbacks, on the plug-in's thread ----

void BroadCastPluginHandler::notifyDiscover(Plugin *plugin, bool finished, bool successful, unsigned int progress,
                                            unsigned int frequency, unsigned int found,
                                            std::vector<std::string> names)
{
    if (!m_listening)
        return;
    // Each report carries an increment, while the signal carries the running total.
    m_found += found;
    QStringList list;
    for (const std::string &name : names)
        list << QString::fromUtf8(name.c_str());
    // A report without a count is counted by its names. A report of 3, then 0 with two names, then
    // 2 with two names, gives 3, 5 and 7.
    if (found == 0)
        m_found += static_cast<quint32>(list.size());
    if (successful)
        m_scanning = false;
    // The signal takes the found total before the frequency, the reverse of this callback's
    // parameters. The names travel as a copied list, so a queued slot does not depend on the
    // vector.
    emit signal_notifyDiscoverSignal(plugin, finished, successful, progress, m_found, frequency, list);
}

void BroadCastPluginHandler::notifyStatistics(Plugin *, unsigned int frequency, unsigned int bandwidth, bool locked,
                                              unsigned char quality, unsigned char batteryLevel)
{
    // Called directly on the plug-in's thread, with no signal in between.
    if (m_listening)
        m_statisticsNotifier->notifyStatisticsUpdate(frequency, bandwidth, locked, quality, batteryLevel);
}

void BroadCastPluginHandler::notifyPlayer(Plugin *, bool first, bool second)
{
    ORVANE_DEBUG("notifyPlayer(%d, %d)", first, second);
}

void BroadCastPluginHandler::pluginStateChanged(Plugin *plugin, Plugin::PluginState from, Plugin::PluginState to)
{
    ORVANE_DEBUG("%s stateChanged from = %d, to = %d", plugin ? plugin->getName().c_str() : "", from, to);
    if (!m_listening)
        return;
    // Leaving the discovering state ends the scan whatever state follows, so a failed scan also
    // releases the held-back signals.
    if (from == Plugin::PLUGIN_DISCOVERING)
        m_scanning = false;
    // Four states reach the statistics notifier; the two signals below are emitted for the others
    // as well.
    switch (to) {
    case Plugin::PLUGIN_NOT_READY:
    case Plugin::PLUGIN_OFFLINE:
    case Plugin::PLUGIN_ACTIVE:
        m_statisticsNotifier->notifyPluginStatusChange(to);
        break;
    case Plugin::PLUGIN_ACTIVE_NO_DB:
        ORVANE_DEBUG("PLUGIN_ACTIVE_NO_DB");
        m_statisticsNotifier->notifyPluginStatusChange(to);
        break;
    default:
        break;
    }
    // Binding devices and refreshing the recorder wait for the GUI thread:
    // here the plug-in holds its lock.
    emit signal_stateArrived(from, to);
    emit signal_notifyPluginStateChanged(plugin, from, to, static_cast<int>(m_found.load()));
}

void BroadCastPluginHandler::notifyServiceUpdate(Plugin *plugin, std::vector<Service *> *)
{
    if (m_listening && !m_scanning)
        emit signal_notifyServiceUpdate(plugin);
}

void BroadCastPluginHandler::notifyProgramUpdate(Plugin *plugin, Service *service, std::vector<Program *> *)
{
    // An id of -1 stands for an update that names no service.
    if (m_listening && !m_scanning)
        emit signal_notifyProgramUpdate(plugin, service ? service->getObjectId() : -1);
}

void BroadCastPluginHandler::notifyReminder(Plugin *plugin, AvContent *item)
{
    if (!m_listening || m_scanning || !item)
        return;
    // Passes the id and a copy of the title instead of the item pointer, so a receiver that runs
    // later need not touch the item.
    emit signal_notifyReminder(plugin, item->getObjectId(), QString::fromUtf8(item->getTitle().c_str()));
}

// ---- GUI thread ----

void BroadCastPluginHandler::slot_notifyDiscoverQT(void *, bool finished, bool successful, quint32 progress,
                                                   quint32 found, quint32 frequency, QStringList names)
{
    // stop() may have run between the emit and this delivery.
    if (!m_listening)
        return;
    m_scanNotifier->notifyScanStatusUpdate(finished, successful, progress, found, frequency, names);
    // Covers what notifyDiscover() leaves open: a scan that finishes without success, or reaches
    // 100 percent, lowers the flag here.
    if (finished || progress >= 100)
        m_scanning = false;
}

void BroadCastPluginHandler::slot_stateArrived(int, int to)
{
    if (!m_listening || to != Plugin::PLUGIN_ACTIVE)
        return;
    // The recorder may have rebuilt its timers and playlists.
    if (m_recorderHandler) {
        m_recorderHandler->reloadGroups();
        m_recorderHandler->markPrograms();
    }
    // A device may have appeared since init.
    bindWifiReceiver();
    bindReceiver();
    // Announces the list just when it has grown, so repeated arrivals in the active state with no
    // new device stay silent.
    if (addDeviceNotifiers())
        emit signal_notifiersAdded();
    if (m_wifiControl && m_wifiHandler)
        m_wifiHandler->adoptSingleReceiver();
}
