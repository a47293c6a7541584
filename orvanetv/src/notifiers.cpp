/*
 * Links handlers and plug-ins, which may call from their own threads, with screens that listen to
 * Qt signals. Most notify methods copy their arguments into a lambda and pass it to onOwnThread(),
 * so the signal is emitted on the notifier's thread. Requests go the other way, straight to a
 * handler held by plain pointer. Most handler pointers are tested first, and a missing one makes a
 * request do nothing or return an empty, null, zero or false value. Answers come back either as
 * return values or as signals.
 */
#include "orvanetv/notifiers.h"

#include "orvanetv/action.h"
#include "orvanetv/action_mapper.h"
#include "orvanetv/log.h"

#include <QMetaType>

#include <memory>

void registerNotifierMetaTypes()
{
    // A function-local static is initialised once, even with several threads arriving together, so
    // each notifier's constructor can call this cheaply. Qt needs the types registered by name to
    // carry them through queued connections.
    static const bool registered = [] {
        qRegisterMetaType<MediaObject *>("MediaObject*");
        qRegisterMetaType<MediaList *>("MediaList*");
        qRegisterMetaType<ClipObject *>("ClipObject*");
        qRegisterMetaType<PlaylistObject *>("PlaylistObject*");
        qRegisterMetaType<QList<OvProgram *>>("QList<OvProgram*>");
        qRegisterMetaType<SocialMediaRecommendation>("SocialMediaRecommendation");
        qRegisterMetaType<QList<SocialMediaRecommendation>>("QList<SocialMediaRecommendation>");
        qRegisterMetaType<QList<int>>("QList<int>");
        qRegisterMetaType<Action *>("Action*");
        return true;
    }();
    (void)registered;
}

AbstractNotifier::AbstractNotifier()
{
    registerNotifierMetaTypes();
}

// Runs the queued calls in the order they were added. The swap empties the queue in one short
// locked step, and the calls run unlocked, so one of them may queue another without a deadlock.
// That one waits for a later run.
void AbstractNotifier::runPending()
{
    // Only the calls queued so far, so a plug-in thread calling faster than
    // this thread runs cannot keep it here; later calls have their own post.
    decltype(m_pending) batch;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        batch.swap(m_pending);
    }
    for (std::function<void()> &call : batch)
        call();
}

// ---- NtfBroadcastStatistics

NtfBroadcastStatistics::NtfBroadcastStatistics() = default;

void NtfBroadcastStatistics::notifyStatisticsUpdate(quint32 frequency, quint32 bandwidth, bool locked,
                                                    quint32 quality, quint32 batteryLevel)
{
    onOwnThread([=] { emit signal_statisticsUpdate(frequency, bandwidth, locked, quality, batteryLevel); });
}

void NtfBroadcastStatistics::notifyPluginStatusChange(int state)
{
    // Stored before the signal is queued, so pluginStatus() gives the new state at once from any
    // thread, and a slot reading it sees this state or a newer one.
    m_pluginStatus.store(state);
    onOwnThread([=] { emit signal_pluginStatusChange(state); });
}

int NtfBroadcastStatistics::pluginStatus()
{
    return m_pluginStatus.load();
}

// ---- NtfPlayerStatus

NtfPlayerStatus::NtfPlayerStatus() = default;

void NtfPlayerStatus::notifyMuteStatusChanged(bool muted)
{
    onOwnThread([=] { emit signal_muteStatusChanged(muted); });
}

void NtfPlayerStatus::notifyPlaybackStarted(bool started)
{
    onOwnThread([=] { emit signal_playbackStarted(started); });
}

void NtfPlayerStatus::notifyPlaybackStatus(uint a, uint b, uint c, uint d)
{
    // The lambda holds the values themselves, so they stay valid after the calling thread has
    // returned.
    onOwnThread([=] { emit signal_playbackStatus(a, b, c, d); });
}

void NtfPlayerStatus::notifyPauseStateChanged(bool paused)
{
    onOwnThread([=] { emit signal_pauseStateChanged(paused); });
}

void NtfPlayerStatus::notifyPlaybackBlocked()
{
    onOwnThread([=] { emit signal_playbackBlocked(); });
}

void NtfPlayerStatus::notifyPlaybackUnblocked()
{
    onOwnThread([=] { emit signal_playbackUnblocked(); });
}

// ---- NtfReminder

NtfReminder::NtfReminder() = default;

void NtfReminder::notifyReminderEvent(MediaObject *object)
{
    // Emitted directly in the caller's thread: directly connected slots have finished with the
    // object when this returns.
    emit signal_reminderEvent(object);
}

// ---- NtfBcastChannelListEditImpl, NtfBroadcastFindImpl

NtfBcastChannelListEditImpl::NtfBcastChannelListEditImpl(CeHandlerServant *handler)
    : m_handler(handler)
{
}

OvServices *NtfBcastChannelListEditImpl::allServices()
{
    return m_handler ? m_handler->getAllServices() : nullptr;
}

NtfBroadcastFindImpl::NtfBroadcastFindImpl(CeHandlerServant *handler)
    : m_handler(handler)
{
}

// Always answers, with an empty list if there is no handler, so a screen waiting for the result is
// not left hanging. The words go back with the programs to let the receiver match the answer to
// its search.
void NtfBroadcastFindImpl::slot_findPrograms(QString words)
{
    QList<OvProgram *> programs;
    if (m_handler)
        programs = m_handler->findPrograms(words);
    emit signal_programsFound(programs, words);
}

// ---- NtfRecorder

NtfRecorder::NtfRecorder(RecorderHandlerServant *lookup)
    : m_lookup(lookup)
{
}

// Shared path of the notify methods below that report an object; the caller passes the signal to
// emit as a member pointer. On the notifier's own thread the pointer goes out directly, while from
// another thread only an id crosses over.
void NtfRecorder::notifyObject(MediaObject *object, void (NtfRecorder::*signal)(MediaObject *))
{
    if (QThread::currentThread() == thread()) {
        emit(this->*signal)(object);
        return;
    }
    // The object may be gone before the GUI thread runs: send its id and
    // resolve it there; an object gone meanwhile gives no signal.
    if (!object || !m_lookup) {
        // A null object is still announced, so receivers must accept nullptr. This differs from an
        // object that vanished on the way, which is dropped without a signal. Without a lookup no
        // id can be made, and the signal carries nullptr as well.
        onOwnThread([this, signal] { emit(this->*signal)(nullptr); });
        return;
    }
    // Taken on the calling thread, while the caller's object still exists. The lambda must capture
    // this id and never the pointer.
    const quint64 id = m_lookup->objectId(object);
    onOwnThread([this, signal, id] {
        if (MediaObject *resolved = m_lookup->objectForId(id))
            emit(this->*signal)(resolved);
    });
}

void NtfRecorder::notifyRecordingActivating(MediaObject *object)
{
    notifyObject(object, &NtfRecorder::signal_recordingActivating);
}

void NtfRecorder::notifyRecordingActive(MediaObject *object)
{
    notifyObject(object, &NtfRecorder::signal_recordingActive);
}

void NtfRecorder::notifyRecordingDeactivating(MediaObject *object)
{
    notifyObject(object, &NtfRecorder::signal_recordingDeactivating);
}

void NtfRecorder::notifySchedulingRemoved(MediaObject *object)
{
    notifyObject(object, &NtfRecorder::signal_schedulingRemoved);
}

void NtfRecorder::notifyDeviceFull(MediaObject *object)
{
    notifyObject(object, &NtfRecorder::signal_deviceFull);
}

void NtfRecorder::notifyError(QString first, QString second, QString third)
{
    // The strings are captured by value; Qt shares their data with thread-safe reference counts,
    // so the copy is cheap and outlives the caller.
    onOwnThread([=] { emit signal_error(first, second, third); });
}

NtfRecorderImpl::NtfRecorderImpl(RecorderHandlerServant *handler)
    : NtfRecorder(handler), m_handler(handler)
{
}

// Gate for all the requests below. Testing the pointer first keeps isRecorderReady() from being
// called on null.
bool NtfRecorderImpl::ready() const
{
    return m_handler && m_handler->isRecorderReady();
}

bool NtfRecorderImpl::isRecorderAvailable()
{
    return ready();
}

// A request made while the recorder is not ready is dropped, not queued. Callers that need to know
// must ask isRecorderAvailable() first; the same holds for the other requests here.
void NtfRecorderImpl::requestTimedRecord(QString name, ulong start, ulong end, MediaList *service)
{
    if (ready())
        m_handler->requestTimedRecord(name, start, end, service);
}

void NtfRecorderImpl::requestRecord(MediaList *list, MediaObject *object)
{
    if (ready())
        m_handler->requestRecord(list, object);
}

void NtfRecorderImpl::requestModifyScheduling(ClipObject *clip, ulong start, ulong end, QString name)
{
    if (ready())
        m_handler->requestModifyScheduling(clip, start, end, name);
}

void NtfRecorderImpl::requestTimeShift(MediaObject *object)
{
    if (ready())
        m_handler->requestTimeShift(object);
}

void NtfRecorderImpl::requestRecordStop(MediaList *list, MediaObject *object)
{
    if (ready())
        m_handler->requestRecordStop(list, object);
}

// ---- NtfScan

void NtfScan::notifyScanStatusUpdate(bool finished, bool successful, quint32 progress, quint32 found,
                                     quint32 frequency, QStringList names)
{
    // The list of names is copied into the lambda along with the numbers, so the scanning side may
    // go on changing its own list.
    onOwnThread([=] { emit signal_scanStatusUpdate(finished, successful, progress, found, frequency, names); });
}

void NtfScan::notifyScanningStarted()
{
    onOwnThread([=] { emit signal_scanningStarted(); });
}

void NtfScan::notifyScanningStopped()
{
    onOwnThread([=] { emit signal_scanningStopped(); });
}

NtfScanImpl::NtfScanImpl(BroadcastHandlerServant *handler)
    : m_handler(handler)
{
}

QMap<QString, QString> NtfScanImpl::countriesAndFlags()
{
    ORVANE_DEBUG("NtfScanImpl::countriesAndFlags");
    // Without a handler the map is empty, which callers cannot tell from a handler that knows no
    // countries.
    return m_handler ? m_handler->getCountriesAndFlags() : QMap<QString, QString>();
}

void NtfScanImpl::setSelectedCountry(std::string country)
{
    ORVANE_DEBUG(" NtfScanImpl::setSelectedCountry = %s", country.c_str());
}

// ---- NtfSettingsImpl

NtfSettingsImpl::NtfSettingsImpl() = default;

void NtfSettingsImpl::requestSaveSettings()
{
    emit signal_saveSettings();
}

// Fails closed: with no pin keeper set, every pin is refused.
bool NtfSettingsImpl::checkParentalPin(const QString &pin)
{
    return m_pinKeeper && m_pinKeeper->checkParentalPin(pin.toStdString());
}

int NtfSettingsImpl::parentalPinWaitSeconds()
{
    // Zero means no wait is due, and is also the answer when there is no pin keeper.
    return m_pinKeeper ? m_pinKeeper->parentalPinWaitSeconds() : 0;
}

QString NtfSettingsImpl::currentAudioLanguage()
{
    return m_handler ? m_handler->getSelectedAudioLanguage() : QString();
}

// The answer arrives through the signal, emitted before this returns to a directly connected
// caller. Without a handler there is no signal at all, so do not wait for one.
void NtfSettingsImpl::requestAudioLanguages()
{
    if (m_handler)
        emit signal_audioLanguagesReceived(m_handler->getAudioLanguages());
}

QString NtfSettingsImpl::currentSubtitleLanguage()
{
    return m_handler ? m_handler->getSelectedSubtitleLanguage() : QString();
}

void NtfSettingsImpl::requestSubtitleLanguages()
{
    if (m_handler)
        emit signal_subtitleLanguagesReceived(m_handler->getSubtitleLanguages());
}

void NtfSettingsImpl::slot_audioLanguageSelected(QString language)
{
    // The choice is handed on and not stored here; currentAudioLanguage() asks the handler each
    // time, so the two cannot drift apart.
    if (m_handler)
        m_handler->changeAudioLanguage(language);
}

void NtfSettingsImpl::slot_subtitleLanguageSelected(QString language)
{
    if (m_handler)
        m_handler->changeSubtitleLanguage(language);
}

// ---- NtfSocialMediaStatusImpl

NtfSocialMediaStatusImpl::NtfSocialMediaStatusImpl(SocialMediaHandlerServant *handler)
    : m_handler(handler)
{
}

void NtfSocialMediaStatusImpl::notifyRecommendationMessageReceived(QString a, QString b, QString c)
{
    onOwnThread([=] { emit signal_recommendationMessageReceived(a, b, c); });
}

void NtfSocialMediaStatusImpl::notifyLoginFirstStepCompleted(void *plugin, QString a, QString b, bool done)
{
    // The plug-in pointer is an opaque token for receivers to hand back later, when isLivePlugin()
    // checks it again.
    onOwnThread([=] { emit signal_loginFirstStepCompleted(plugin, a, b, done); });
}

void NtfSocialMediaStatusImpl::notifyUserLoggedIn(void *plugin, QString a, QString b, QString c)
{
    onOwnThread([=] { emit signal_userLoggedIn(plugin, a, b, c); });
}

void NtfSocialMediaStatusImpl::notifyUserLoggedOut(void *plugin, QString a, QString b)
{
    onOwnThread([=] { emit signal_userLoggedOut(plugin, a, b); });
}

void NtfSocialMediaStatusImpl::notifySocialMediaRecommendations(void *plugin,
                                                                QList<SocialMediaRecommendation> list)
{
    onOwnThread([=] { emit signal_notifySocialMediaRecommendations(plugin, list); });
}

// Compares the token with the handler's present list and does not dereference it, so a stale
// pointer does no harm here. A true result also proves that m_handler is set, which the calling
// slots rely on.
bool NtfSocialMediaStatusImpl::isLivePlugin(void *plugin) const
{
    // Screens hand back tokens they got earlier; a plug-in unloaded since is
    // not touched.
    return m_handler && plugin && m_handler->getSocialMediaPlugins().contains(plugin);
}

// Picks the most specific item: the given object, else the list's current object, else the list
// itself seen as an object. It uses m_handler unchecked once object is null and list is not, so
// callers must have tested the handler before.
MediaObject *NtfSocialMediaStatusImpl::itemOf(MediaList *list, MediaObject *object) const
{
    if (object)
        return object;
    if (!list)
        return nullptr;
    if (MediaObject *current = m_handler->currentObject(list))
        return current;
    return m_handler->listAsObject(list);
}

void NtfSocialMediaStatusImpl::slot_recommendSocialMedia(void *plugin, MediaList *list, MediaObject *object)
{
    if (!isLivePlugin(plugin))
        return;
    MediaObject *item = itemOf(list, object);
    // With neither an object nor a list the plug-in is still called, with null content.
    m_handler->recommendSocialMedia(plugin, item ? m_handler->avContent(item) : nullptr);
}

void NtfSocialMediaStatusImpl::slot_startSocialMediaLogin(void *plugin, QString text)
{
    if (isLivePlugin(plugin))
        m_handler->startSocialMediaLogin(plugin, text.toStdString());
}

void NtfSocialMediaStatusImpl::slot_finalizeSocialMediaLogin(void *plugin, QString text)
{
    if (isLivePlugin(plugin))
        m_handler->finalizeSocialMediaLogin(plugin, text.toStdString());
}

void NtfSocialMediaStatusImpl::slot_getLoadedSocialMediaPlugins()
{
    if (!m_handler)
        return;
    const QList<void *> plugins = m_handler->getSocialMediaPlugins();
    // One signal per plug-in, emitted in list order. With no plug-ins loaded nothing is emitted,
    // and no signal marks the end.
    for (void *plugin : plugins) {
        emit signal_socialMediaPluginLoaded(plugin, QString::fromStdString(m_handler->pluginName(plugin)),
                                            m_handler->isAvailable(plugin),
                                            QString::fromStdString(m_handler->userId(plugin)),
                                            QString::fromStdString(m_handler->userText(plugin)));
    }
}

void NtfSocialMediaStatusImpl::slot_getSocialMediaRecommendationsForProgram(MediaList *list,
                                                                            MediaObject *object)
{
    // Without an object or a list there is nothing to look up, and itemOf() below needs the
    // handler.
    if ((!object && !list) || !m_handler)
        return;
    MediaObject *item = itemOf(list, object);
    AvContent *content = item ? m_handler->avContent(item) : nullptr;
    if (!content)
        return;
    const QList<SocialMediaRecommendation> recommendations = m_handler->getRecommendations(content);
    // Sends back the list and object as they were asked for, not the item found from them, so the
    // receiver can recognise its own request. An empty result gives no signal.
    if (!recommendations.isEmpty())
        emit signal_notifySocialMediaRecommendations(list, object, recommendations);
}

// ---- NtfStreamingImpl

NtfStreamingImpl::NtfStreamingImpl(StreamingHandlerServant *handler)
    : m_handler(handler)
{
}

void NtfStreamingImpl::updatePlaylists()
{
    if (m_handler)
        m_handler->updateCePlaylists();
}

// Searches by the object's title as a single keyword. If the title is empty a fixed word stands
// in, so the search never runs on an empty keyword.
PlaylistObject *NtfStreamingImpl::searchClips(MediaList *, MediaObject *object, int count)
{
    if (!object) {
        ORVANE_ERROR("NtfStreamingImpl::searchClips() - invalid service");
        return nullptr;
    }
    QString keyword = m_handler ? m_handler->titleOf(object) : QString();
    if (keyword.isEmpty())
        keyword = QStringLiteral("Orvane");
    return searchClipsByKeywords(QStringList{keyword}, count);
}

PlaylistObject *NtfStreamingImpl::searchClipsByKeywords(QStringList keywords, int count)
{
    // Null here means no handler; otherwise the handler's own result is passed through unchanged.
    return m_handler ? m_handler->searchClips(keywords, count) : nullptr;
}

QList<PlaylistObject *> NtfStreamingImpl::playlistsByRole(int role)
{
    return m_handler ? m_handler->getPlaylistsByRole(role) : QList<PlaylistObject *>();
}

void NtfStreamingImpl::refreshPlaylists()
{
    if (m_handler)
        m_handler->updateCePlaylists();
}

void NtfStreamingImpl::notifyRelatedContentUpdated(void *, void *)
{
    // The two pointers are ignored and the signal carries nothing: it only says that something
    // changed, and receivers must fetch the content themselves.
    onOwnThread([this] { emit signal_relatedContentUpdated(); });
}

void NtfStreamingImpl::notifySearchResultsUpdated(void *, void *)
{
    onOwnThread([this] { emit signal_searchResultsUpdated(); });
}

// ---- NtfReceiverImpl

NtfReceiverImpl::NtfReceiverImpl(ReceiverHandlerServant *handler)
    : NtfReceiver(RECEIVER_TYPE_ID), m_handler(handler)
{
    if (!m_handler)
        return;
    // All connections are made before the list is requested at the end. A handler that answers
    // during that call would otherwise be missed, and m_selectedName would stay unset.
    connect(m_handler, &ReceiverHandlerServant::signal_notifyReceiverSelected, this,
            &NtfReceiverImpl::slot_notifyReceiverSelected);
    connect(m_handler, &ReceiverHandlerServant::signal_notifySelectedReceiversList, this,
            &NtfReceiverImpl::slot_notifySelectedReceiversList);
    connect(m_handler, &ReceiverHandlerServant::signal_notifyReceiversList, this,
            &NtfReceiverImpl::slot_notifyReceiversList);
    connect(m_handler, &ReceiverHandlerServant::signal_notifyReceiverDefaultsSet, this,
            &NtfReceiverImpl::slot_notityReceiverDefaultsSet);
    m_handler->listSelectedReceivers();
}

bool NtfReceiverImpl::selectReceiver(QString name)
{
    if (m_handler) {
        // Noted before the handler is called, because its result may arrive during that call and
        // slot_notifyReceiverSelected() then reads this name.
        m_pendingName = name;
        m_handler->selectReceiver(name);
    }
    return false;
}

void NtfReceiverImpl::setAddress(QString address, int port)
{
    if (m_handler)
        m_handler->setAddress(address, port);
}

void NtfReceiverImpl::requestSelectedReceivers()
{
    if (m_handler)
        m_handler->listSelectedReceivers();
}

void NtfReceiverImpl::requestReceivers()
{
    if (m_handler)
        m_handler->listReceivers();
}

bool NtfReceiverImpl::resetReceiversToDefaults()
{
    // The return value is the handler's direct answer; the outcome is also reported through
    // signal_receiverDefaultsSet when the handler announces it.
    return m_handler && m_handler->resetReceiversToDefaults();
}

void NtfReceiverImpl::slot_notifySelectedReceiversList(QStringList, QString selected)
{
    // An empty name does not wipe the one already known. The list itself is not used here.
    if (!selected.isEmpty())
        m_selectedName = selected;
}

void NtfReceiverImpl::slot_notifyReceiversList(QStringList receivers, QString selected)
{
    if (!selected.isEmpty())
        m_selectedName = selected;
    emit signal_receiversFound(receivers);
}

void NtfReceiverImpl::slot_notifyReceiverSelected(bool success, bool restart)
{
    // The result carries no name, so the one kept by selectReceiver() is taken over on success,
    // and a failure leaves the earlier selection in place. This happens before the signal, so
    // slots already find the new name stored.
    if (success)
        m_selectedName = m_pendingName;
    emit signal_receiverSelected(success, restart);
}

void NtfReceiverImpl::slot_notityReceiverDefaultsSet(bool success)
{
    emit signal_receiverDefaultsSet(success);
}

// ---- NtfWifiReceiverImpl

NtfWifiReceiverImpl::NtfWifiReceiverImpl(WifiReceiverHandlerServant *handler)
    : NtfReceiver(WIFI_RECEIVER_TYPE_ID), m_handler(handler)
{
}

// Asked for afresh on each use and not kept, since it can be null even when the handler exists.
// Feature queries, configuration, idle timeout and USB mode go through this object, while
// networks, access points, address and discovery go to the handler.
WifiReceiverControlServant *NtfWifiReceiverImpl::control() const
{
    return m_handler ? m_handler->control() : nullptr;
}

void NtfWifiReceiverImpl::requestServiceDiscoveryInfo()
{
    if (auto *c = control())
        c->getServiceDiscoveryInfo();
}

bool NtfWifiReceiverImpl::isNetworkListSupported()
{
    auto *c = control();
    // False covers both a control without the feature and no control at all, so a screen can
    // simply hide the option.
    return c && c->isFeatureSupported(WifiReceiverControlServant::NETWORK_LIST);
}

bool NtfWifiReceiverImpl::isUsbNetworkModeSupported()
{
    auto *c = control();
    return c && c->isFeatureSupported(WifiReceiverControlServant::USB_NETWORK_MODE);
}

bool NtfWifiReceiverImpl::requestConfiguration()
{
    auto *c = control();
    // True only if a control exists and getConfiguration() reports success.
    return c && c->getConfiguration();
}

QString NtfWifiReceiverImpl::selectedReceiverName()
{
    return m_handler ? m_handler->receiverName() : QString();
}

bool NtfWifiReceiverImpl::listNetworks()
{
    if (m_handler)
        m_handler->listNetworks();
    return false;
}

bool NtfWifiReceiverImpl::selectReceiver(QString name)
{
    // Unlike the other receiver class, no pending name is kept here; selectedReceiverName() asks
    // the handler.
    return m_handler && m_handler->selectReceiver(name);
}

void NtfWifiReceiverImpl::addAccessPoint(QString network, int encryption, QString key)
{
    // Nothing is returned; success or failure is reported later by notifyAccessPointAdded(). If
    // there is no handler, this call brings no report.
    if (m_handler)
        m_handler->addAccessPoint(network, encryption, key);
}

void NtfWifiReceiverImpl::deleteAccessPoint(QString network)
{
    if (m_handler)
        m_handler->deleteAccessPoint(network);
}

void NtfWifiReceiverImpl::setAddress(QString address, int port)
{
    if (m_handler)
        m_handler->setAddress(address, port);
}

void NtfWifiReceiverImpl::setIdleTimeout(int seconds)
{
    if (auto *c = control())
        c->setIdleTimeout(seconds);
}

void NtfWifiReceiverImpl::setUsbNetworkModeEnabled(bool enabled)
{
    if (auto *c = control())
        c->setUsbNetworkModeEnabled(enabled);
}

void NtfWifiReceiverImpl::startServiceDiscovery()
{
    if (m_handler)
        m_handler->startServiceDiscovery();
}

void NtfWifiReceiverImpl::notifyAccessPointAdded(bool ok)
{
    // This and the notify methods below capture by value and emit on the notifier's thread, so the
    // handler may call them from a thread of its own.
    onOwnThread([=] { emit signal_accessPointAdded(ok); });
}

void NtfWifiReceiverImpl::notifyAccessPointDeleted(bool ok)
{
    onOwnThread([=] { emit signal_accessPointDeleted(ok); });
}

void NtfWifiReceiverImpl::notifyAddressSet(bool ok)
{
    onOwnThread([=] { emit signal_addressSet(ok); });
}

void NtfWifiReceiverImpl::notifyNetworksFound(QStringList names, QList<int> encryptions)
{
    // Names and encryptions are copied together into one call, so receivers get both lists from
    // the same report.
    onOwnThread([=] { emit signal_networksFound(true, names, encryptions); });
}

void NtfWifiReceiverImpl::notifyConfiguredNetworksFound(QString current, QStringList names,
                                                        QList<int> encryptions)
{
    onOwnThread([=] { emit signal_configuredNetworksFound(current, names, encryptions); });
}

void NtfWifiReceiverImpl::notifyWifiReceiverSelect(QStringList receivers)
{
    onOwnThread([=] { emit signal_wifiReceiverSelect(receivers); });
}
