/*
 * Connects a Wi-Fi receiver control, whose answers arrive on the middleware's thread, with a
 * notifier, and browses the network for receivers. The control first reports a service type, which
 * starts the browse; a receiver found then has its address sent to the control if its name is the
 * remembered one, or may be offered through the notifier for selectReceiver(). The receiver's
 * name, address and port are kept in the user's settings. m_lock guards the state shared by the
 * threads and is released before the control, the notifier or the browser is called, since such a
 * call may lead back into a method that locks it.
 */
#include "orvanetv/wifi_receiver_handler.h"

#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/service_browser.h"
#include "orvanetv/thread_hand_over.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <mutex>

namespace {

// Network names, passphrases and DNS-SD names are UTF-8 on the device's side.
QString fromUtf8(const std::string &text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

std::string toUtf8(const QString &text) { return text.toUtf8().toStdString(); }

void splitAccessPoints(const std::vector<WifiApInfo> &points, QStringList *ssids, QList<int> *methods)
{
    for (const WifiApInfo &point : points) {
        ssids->append(fromUtf8(point.ssid));
        methods->append(point.encryptionMethod);
    }
}

} // namespace

WifiReceiverHandler::WifiReceiverHandler(QObject *parent) : QObject(parent)
{
    QSettings settings(QSettings::UserScope, QCoreApplication::organizationName(),
                       QCoreApplication::applicationName());
    // The saved name lets receiverFound() recognise that receiver without asking for a choice.
    m_receiverName = settings.value(QStringLiteral("receiver/name")).toString();
    resetDiscovery();
}

WifiReceiverHandler::~WifiReceiverHandler()
{
    // The worker's callback points at this handler: end it before going.
    if (m_everBrowsed)
        service_browser_stop_and_forget();
}

// GUI thread, before the control closes: nothing reaches the control from
// here on, and a browse worker that took it before has ended.
void WifiReceiverHandler::releaseControl()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_control = nullptr;
        m_browseRunning = false;
        // A finishBrowse() still queued with the old number then returns without doing anything.
        ++m_browseGeneration;
    }
    if (m_everBrowsed)
        service_browser_stop_and_forget();
}

void WifiReceiverHandler::resetDiscovery()
{
    bool wasRunning;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // State 1 waits for the service type and 2 means it has come. Back at 1, the next answer
        // starts a browse again.
        m_discoveryState = 1;
        m_foundNames.clear();
        m_foundAddresses.clear();
        m_foundPorts.clear();
        m_selectionPending = true;
        // The flag is read and cleared under the lock, so of several callers only one gets true
        // and stops the browse. The stop comes after the lock is gone, because stopBrowse() takes
        // m_lock itself and a std::mutex cannot be locked twice by one thread.
        wasRunning = m_browseRunning;
        m_browseRunning = false;
    }
    if (wasRunning)
        stopBrowse();
}

void WifiReceiverHandler::setControl(WifiReceiverControl *control)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_control = control;
}

void WifiReceiverHandler::setReceiverNtf(NtfWifiReceiverImpl *notifier)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_ntf = notifier;
}

WifiReceiverControl *WifiReceiverHandler::currentControl()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the pointer is read under the lock. Callers use it after the release, so an answer
    // arriving during their call can take m_lock.
    return m_control;
}

NtfWifiReceiverImpl *WifiReceiverHandler::currentNtf()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ntf;
}

bool WifiReceiverHandler::onGuiThread() const { return QThread::currentThread() == thread(); }

// ---- Requests

bool WifiReceiverHandler::isNetworkListSupported()
{
    WifiReceiverControl *control = currentControl();
    return control && control->isFeatureSupported(WIFI_FEATURE_NETWORK_LIST);
}

bool WifiReceiverHandler::isUsbNetworkModeSupported()
{
    WifiReceiverControl *control = currentControl();
    return control && control->isFeatureSupported(WIFI_FEATURE_USB_NETWORK_MODE);
}

bool WifiReceiverHandler::requestServiceDiscoveryInfo()
{
    WifiReceiverControl *control = currentControl();
    return control && control->getServiceDiscoveryInfo();
}

bool WifiReceiverHandler::requestConfiguration()
{
    WifiReceiverControl *control = currentControl();
    return control && control->getConfiguration();
}

bool WifiReceiverHandler::listNetworks()
{
    WifiReceiverControl *control = currentControl();
    return control && control->listNetworks();
}

void WifiReceiverHandler::addAccessPoint(const QString &network, int encryption, const QString &key)
{
    if (WifiReceiverControl *control = currentControl()) {
        control->addAccessPoint(toUtf8(network), encryption, toUtf8(key));
    } else if (NtfWifiReceiverImpl *ntf = currentNtf()) {
        // With no control there is nobody to answer the request, so the failure is reported from
        // here.
        ntf->notifyAccessPointAdded(false);
    }
}

void WifiReceiverHandler::deleteAccessPoint(const QString &network)
{
    if (WifiReceiverControl *control = currentControl()) {
        control->deleteAccessPoint(toUtf8(network));
    } else if (NtfWifiReceiverImpl *ntf = currentNtf()) {
        ntf->notifyAccessPointDeleted(false);
    }
}

void WifiReceiverHandler::setIdleTimeout(int seconds)
{
    if (WifiReceiverControl *control = currentControl())
        control->setIdleTimeout(seconds);
}

void WifiReceiverHandler::setUsbNetworkModeEnabled(bool enabled)
{
    if (WifiReceiverControl *control = currentControl())
        control->setUsbNetworkModeEnabled(enabled);
}

void WifiReceiverHandler::setAddress(const QString &name, const QString &address, int port)
{
    WifiReceiverControl *control = currentControl();
    // Without a control nothing is remembered either: neither the name in memory nor the settings
    // change.
    if (!control)
        return;
    control->setAddress(toUtf8(address), port);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_receiverName = name;
    }
    writeReceiverKeys(&name, &address, &port);
}

void WifiReceiverHandler::setAddress(const QString &address, int port)
{
    setAddress(receiverName(), address, port);
}

QString WifiReceiverHandler::receiverName()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_receiverName;
}

void WifiReceiverHandler::adoptSingleReceiver()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Taken over in memory only, and only if no name is known and the choice is clear: with two
    // names found nothing changes.
    if (m_receiverName.isEmpty() && m_foundNames.size() == 1)
        m_receiverName = m_foundNames.first();
}

// The handler's own user-scope store, opened for each write; null values
// are left alone.
void WifiReceiverHandler::writeReceiverKeys(const QString *name, const QString *address, const int *port)
{
    QSettings settings(QSettings::UserScope, QCoreApplication::organizationName(),
                       QCoreApplication::applicationName());
    // Brings in changes made through other QSettings objects or processes; the sync at the end
    // writes the new values out at once.
    settings.sync();
    if (name)
        settings.setValue(QStringLiteral("receiver/name"), *name);
    if (address)
        settings.setValue(QStringLiteral("receiver/address"), *address);
    if (port)
        settings.setValue(QStringLiteral("receiver/port"), *port);
    settings.sync();
}

// ---- Control servant for the notifier

WifiReceiverControlServant *WifiReceiverHandler::control()
{
    return currentControl() ? this : nullptr;
}

void WifiReceiverHandler::getServiceDiscoveryInfo() { requestServiceDiscoveryInfo(); }

bool WifiReceiverHandler::isFeatureSupported(int feature)
{
    return feature == WIFI_FEATURE_NETWORK_LIST ? isNetworkListSupported()
           : feature == WIFI_FEATURE_USB_NETWORK_MODE ? isUsbNetworkModeSupported()
                                                       : false;
}

bool WifiReceiverHandler::getConfiguration() { return requestConfiguration(); }

// ---- Selection

bool WifiReceiverHandler::selectReceiver(const QString &name)
{
    QString address;
    int port = 0;
    bool found;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The three lists are parallel, so one index gives name, address and port. They are read
        // under the lock, because a find on the worker's thread may append to them.
        const int at = m_foundNames.indexOf(name);
        found = at >= 0;
        if (found) {
            address = m_foundAddresses.at(at);
            port = m_foundPorts.at(at);
        }
    }
    if (!found) {
        // An empty choice forgets the receiver.
        if (name.isEmpty())
            setAddress(QString(), QString(), 0);
        // An empty name forgets the receiver and still returns false, as none was selected; an
        // unknown name changes nothing.
        return false;
    }
    setAddress(name, address, port);
    bool wasRunning;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_foundNames.clear();
        m_foundAddresses.clear();
        m_foundPorts.clear();
        m_selectionPending = false;
        wasRunning = m_browseRunning;
        m_browseRunning = false;
    }
    if (wasRunning)
        stopBrowse();
    return true;
}

// ---- Browse

void WifiReceiverHandler::startServiceDiscovery()
{
    // Calls may come from the middleware's thread; queuing them here keeps starting the worker and
    // waiting for it on one thread.
    if (!onGuiThread()) {
        callLaterOnThreadOf(this, [this] { startServiceDiscovery(); });
        return;
    }
    std::string type;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_browseRunning || m_serviceType.empty())
            return;
        m_browseRunning = true;
        m_everBrowsed = true;
        ++m_browseGeneration;
        type = m_serviceType;
    }
    // Set before the start, as the worker may find a receiver straight away.
    service_browser_set_callbacks(&WifiReceiverHandler::onServiceFound, nullptr, this);
    if (!service_browser_start(type.c_str())) {
        ORVANE_WARNING("cannot start the receiver browse for %s", type.c_str());
        std::lock_guard<std::mutex> hold(m_lock);
        // Cleared again so that a later call can try once more.
        m_browseRunning = false;
    }
}

// The running flag was cleared by the caller. Waiting for the worker
// happens on the GUI thread only: the worker may itself be waiting for the
// middleware's thread inside the control.
void WifiReceiverHandler::stopBrowse()
{
    quint64 generation;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The number marks which browse this stop is for. If browse 3 is to be stopped and browse
        // 4 starts before the queued call runs, finishBrowse(3) leaves browse 4 alone.
        generation = m_browseGeneration;
    }
    if (onGuiThread()) {
        finishBrowse(generation);
        return;
    }
    // Only asks the worker to end; the waiting is left to the queued call.
    service_browser_request_stop();
    callLaterOnThreadOf(this, [this, generation] { finishBrowse(generation); });
}

void WifiReceiverHandler::finishBrowse(quint64 generation)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A newer browse has started meanwhile; the old worker was waited
        // for by that start.
        if (generation != m_browseGeneration)
            return;
    }
    // Outside the lock: the worker may be in receiverFound() waiting for m_lock, and waiting for
    // the worker with the lock held would block both.
    service_browser_stop();
    service_browser_stop_and_forget();
}

void WifiReceiverHandler::onServiceFound(const uint8_t *address, uint16_t port, const char *name, void *context)
{
    // Runs on the browser's worker; context is the handler given to
    // service_browser_set_callbacks(), so the handler must outlive the worker.
    auto *handler = static_cast<WifiReceiverHandler *>(context);
    if (!handler || !address || !name)
        return;
    const QString text = QStringLiteral("%1.%2.%3.%4").arg(address[0]).arg(address[1]).arg(address[2]).arg(address[3]);
    // DNS-SD instance names are UTF-8.
    handler->receiverFound(QString::fromUtf8(name), text, port);
}

void WifiReceiverHandler::receiverFound(const QString &name, const QString &address, int port)
{
    // The choice is made under the lock and carried out after it, since setAddress() and
    // currentNtf() lock again.
    enum { Nothing, SetAddress, Offer } next = Nothing;
    QStringList offered;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // With the selection settled and a name remembered, only that name counts: its address is
        // sent again, as it may have changed.
        if (!m_selectionPending && !m_receiverName.isEmpty()) {
            next = name == m_receiverName ? SetAddress : Nothing;
        } else if (!m_foundNames.contains(name)) {
            // A name seen before is not added twice and keeps its first address. While the
            // selection is pending, the remembered name is used at once and another new name leads
            // to an offer of the whole list: with A remembered, finding B offers B, and finding A
            // then sets its address without an offer.
            m_foundNames.append(name);
            m_foundAddresses.append(address);
            m_foundPorts.append(port);
            if (name == m_receiverName && m_selectionPending) {
                next = SetAddress;
            } else {
                next = Offer;
                offered = m_foundNames;
            }
        }
    }
    if (next == SetAddress) {
        setAddress(name, address, port);
    } else if (next == Offer) {
        // Offers made before the notifier exists have nobody to go to.
        if (NtfWifiReceiverImpl *ntf = currentNtf())
            ntf->notifyWifiReceiverSelect(offered);
    }
}

// ---- Answers of the control (middleware thread)

void WifiReceiverHandler::notifyServiceDiscoveryInfo(WifiServiceDiscoveryMethod, std::string info)
{
    bool first;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_serviceType = info;
        // Only the first answer after a reset starts the browse; later ones just replace the
        // stored type.
        first = m_discoveryState == 1;
        m_discoveryState = 2;
    }
    if (first)
        startServiceDiscovery();
}

void WifiReceiverHandler::notifyAddressSet(bool success)
{
    bool wasRunning;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // An answer, good or bad, ends the browse. On the middleware's thread stopBrowse() only
        // asks the worker to stop and leaves the waiting to a queued call.
        wasRunning = m_browseRunning;
        m_browseRunning = false;
    }
    if (wasRunning)
        stopBrowse();
    if (NtfWifiReceiverImpl *ntf = currentNtf())
        ntf->notifyAddressSet(success);
}

void WifiReceiverHandler::notifyNetworksList(std::vector<WifiApInfo> networks)
{
    QStringList ssids;
    QList<int> methods;
    splitAccessPoints(networks, &ssids, &methods);
    if (NtfWifiReceiverImpl *ntf = currentNtf())
        ntf->notifyNetworksFound(ssids, methods);
}

void WifiReceiverHandler::notifyConfiguration(WifiMode mode, std::string, WifiEncryptionMethod,
                                              std::vector<WifiApInfo> accessPoints)
{
    // In mode 1 the first access point's name is taken as the receiver's, then remembered and
    // saved without telling the notifier. In another mode, or without such a name, the lists go to
    // the notifier instead.
    const QString candidate = mode == 1 && !accessPoints.empty() ? fromUtf8(accessPoints.front().ssid) : QString();
    QStringList ssids;
    QList<int> methods;
    splitAccessPoints(accessPoints, &ssids, &methods);
    if (candidate.isEmpty()) {
        if (NtfWifiReceiverImpl *ntf = currentNtf())
            ntf->notifyConfiguredNetworksFound(receiverName(), ssids, methods);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_receiverName = candidate;
    }
    writeReceiverKeys(&candidate, nullptr, nullptr);
}

void WifiReceiverHandler::notifyAccessPointAdded(bool success)
{
    if (NtfWifiReceiverImpl *ntf = currentNtf())
        ntf->notifyAccessPointAdded(success);
}

void WifiReceiverHandler::notifyAccessPointDeleted(bool success)
{
    if (NtfWifiReceiverImpl *ntf = currentNtf())
        ntf->notifyAccessPointDeleted(success);
}

// ---- Queries

int WifiReceiverHandler::discoveryState()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_discoveryState;
}

bool WifiReceiverHandler::isBrowsing()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // False as soon as a stop is asked for, though the worker may still be ending.
    return m_browseRunning;
}

QStringList WifiReceiverHandler::foundNames()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A copy, so later finds do not change the caller's list.
    return m_foundNames;
}
