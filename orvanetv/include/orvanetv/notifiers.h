/*
 * Carries requests from the screens to the servants and brings answers and events back as Qt
 * signals. Where a screen can ask for something, an abstract class declares the operations and a
 * matching Impl class holds a raw pointer to the servant that does the work. Events run the other
 * way: a producer calls a notify operation, which ends in a signal of the same class. Many
 * requests return nothing or just a bool, so a screen should connect to the answering signal
 * before it asks; some answers are emitted before the request returns.
 */
#pragma once

// The notifier interfaces screens cast to, and the implementations the
// catalogue bridge makes. Notify operations may be called on any thread;
// their signals are always emitted on the notifier's (GUI) thread.

#include "orvanetv/model_meta_types.h"
#include "orvanetv/notifier_servants.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/social_media_recommendation.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <string>
#include <vector>

// Forward declarations are enough because these classes appear below as pointers only. Inline code
// here that looked inside one would need its header.
class Action;
class ActionMapper;
class ClipObject;
class MediaList;
class MediaObject;
class OvProgram;
class OvServices;
class PlaylistObject;
class Plugin;
class UIOptionGroupHandler;

// Registers every type the notifiers' signals carry; safe to call often.
void registerNotifierMetaTypes();

class NtfBroadcastStatistics : public AbstractNotifier
{
    Q_OBJECT

public:
    // An unnamed enum makes the id a compile-time constant of the class, and typeId() gives the
    // same number through a base pointer, so a caller can compare the two before casting. The ids
    // in use are 1, 3 to 8, 16 to 20 and 23; a new notifier needs one that is not taken.
    enum { TYPE_ID = 1 };
    NtfBroadcastStatistics();
    // The text has a capital C in the middle, unlike the class name, so a comparison by name must
    // use this exact spelling.
    QString name() const override { return QStringLiteral("NtfBroadCastStatistics"); }
    int typeId() const override { return TYPE_ID; }

    virtual void notifyStatisticsUpdate(quint32 frequency, quint32 bandwidth, bool locked, quint32 quality,
                                        quint32 batteryLevel);
    virtual void notifyPluginStatusChange(int state);
    // The atomic behind the status starts at 0, so a 0 can also mean that no status has been
    // reported yet.
    virtual int pluginStatus();

signals:
    void signal_statisticsUpdate(quint32 frequency, quint32 bandwidth, bool locked, quint32 quality,
                                 quint32 batteryLevel);
    void signal_receiverPluggedStatusChange(bool plugged);
    void signal_pluginStatusChange(int state);

private:
    // Written on the plug-in's thread, read on the GUI thread.
    std::atomic<int> m_pluginStatus{0};
};

// Needs no servant, as nothing is asked of the player here: each notify operation has one signal
// with the same arguments. No field keeps the last value, so a screen that connects after playback
// has started must learn the present state elsewhere.
class NtfPlayerStatus : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 7 };
    NtfPlayerStatus();
    QString name() const override { return QStringLiteral("NtfPlayerStatus"); }
    int typeId() const override { return TYPE_ID; }

    virtual void notifyMuteStatusChanged(bool muted);
    virtual void notifyPlaybackStarted(bool started);
    // The four values share one type and are told apart by position alone, so the compiler cannot
    // catch a swapped pair. Keep the order equal to that of signal_playbackStatus.
    virtual void notifyPlaybackStatus(uint a, uint b, uint c, uint d);
    virtual void notifyPauseStateChanged(bool paused);
    virtual void notifyPlaybackBlocked();
    virtual void notifyPlaybackUnblocked();

signals:
    void signal_muteStatusChanged(bool muted);
    void signal_playbackStarted(bool started);
    void signal_playbackStatus(uint a, uint b, uint c, uint d);
    void signal_pauseStateChanged(bool paused);
    void signal_playbackBlocked();
    void signal_playbackUnblocked();
};

// Called on the GUI thread by the catalogue connection.
class NtfReminder : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 4 };
    NtfReminder();
    QString name() const override { return QStringLiteral("NtfReminder"); }
    int typeId() const override { return TYPE_ID; }

    // Takes the bare pointer and has no servant to turn it into an id, as NtfRecorder does. This
    // relies on the call coming from the GUI thread: queued from another thread, the pointer could
    // outlive its object.
    virtual void notifyReminderEvent(MediaObject *object);

signals:
    void signal_reminderEvent(MediaObject *object);
};

class NtfBcastChannelListEdit : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 20 };
    QString name() const override { return QStringLiteral("NtfBcastChannelListEdit"); }
    int typeId() const override { return TYPE_ID; }

    virtual void submit(const QString &text) = 0;
    virtual OvServices *allServices() = 0;
};

class NtfBcastChannelListEditImpl : public NtfBcastChannelListEdit
{
    Q_OBJECT

public:
    explicit NtfBcastChannelListEditImpl(CeHandlerServant *handler);
    void submit(const QString &) override {}
    OvServices *allServices() override;

private:
    // Borrowed: the class declares no destructor that would delete it, so the handler must outlive
    // the notifier. The same holds for the servant pointers of the other implementations.
    CeHandlerServant *m_handler;
};

class NtfBroadcastFind : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 18 };
    QString name() const override { return QStringLiteral("NtfBroadcastFind"); }
    int typeId() const override { return TYPE_ID; }

public slots:
    virtual void slot_findPrograms(QString words) = 0;

signals:
    // The words come back with the result so that a screen can match it to its query: if the user
    // has gone on from "new" to "news", a list that arrives with "new" can be dropped.
    void signal_programsFound(QList<OvProgram *> programs, QString words);
};

class NtfBroadcastFindImpl : public NtfBroadcastFind
{
    Q_OBJECT

public:
    explicit NtfBroadcastFindImpl(CeHandlerServant *handler);

public slots:
    // Synchronous: the answer is emitted before the slot returns.
    void slot_findPrograms(QString words) override;

private:
    CeHandlerServant *m_handler;
};

// Declares no operation that emits its signal, so the emit comes from code that holds the
// notifier. Since the action passes to the receiver, connect one receiver only: two slots would
// get the same pointer and both delete it.
class NtfInputEvent : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 16 };
    QString name() const override { return QStringLiteral("NtfInputEvent"); }
    int typeId() const override { return TYPE_ID; }

signals:
    // The receiver owns the action.
    void signal_handleAction(Action *action);
};

class NtfRecorder : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 17 };
    // The recorder's objects cross threads as ids; without a lookup the
    // notifications carry no object (null).
    explicit NtfRecorder(RecorderHandlerServant *lookup = nullptr);
    QString name() const override { return QStringLiteral("NtfRecorder"); }
    int typeId() const override { return TYPE_ID; }

    virtual bool isRecorderAvailable() = 0;
    // The times are ulong, which is 32 bits wide on Windows and 64 on 64-bit Linux. Where it has
    // 32 bits, values above 4294967295 are cut, so a count of milliseconds since 1970 would not
    // fit.
    virtual void requestTimedRecord(QString name, ulong start, ulong end, MediaList *service) = 0;
    virtual void requestRecord(MediaList *list, MediaObject *object) = 0;
    virtual void requestModifyScheduling(ClipObject *clip, ulong start, ulong end, QString name) = 0;
    virtual void requestTimeShift(MediaObject *object) = 0;
    virtual void requestRecordStop(MediaList *list, MediaObject *object) = 0;
    virtual void notifyRecordingActivating(MediaObject *object);
    virtual void notifyRecordingActive(MediaObject *object);
    virtual void notifyRecordingDeactivating(MediaObject *object);
    virtual void notifySchedulingRemoved(MediaObject *object);
    virtual void notifyDeviceFull(MediaObject *object);
    virtual void notifyError(QString first, QString second, QString third);

signals:
    // The object can be null in each of these signals, either because the notifier has no lookup
    // or because the object was gone by the time its id was resolved. Slots must test it before
    // use.
    void signal_recordingActivating(MediaObject *object);
    void signal_recordingActive(MediaObject *object);
    void signal_recordingDeactivating(MediaObject *object);
    void signal_schedulingRemoved(MediaObject *object);
    void signal_deviceFull(MediaObject *object);
    void signal_error(QString first, QString second, QString third);

private:
    // Shared path of the five notifications that carry an object; the caller picks the signal by
    // member pointer, such as &NtfRecorder::signal_deviceFull. The lookup's objectId() is for the
    // calling thread and objectForId() for the GUI thread, so that no pointer waits in the event
    // queue.
    void notifyObject(MediaObject *object, void (NtfRecorder::*signal)(MediaObject *));

    RecorderHandlerServant *m_lookup;
};

class NtfRecorderImpl : public NtfRecorder
{
    Q_OBJECT

public:
    explicit NtfRecorderImpl(RecorderHandlerServant *handler);

    bool isRecorderAvailable() override;
    void requestTimedRecord(QString name, ulong start, ulong end, MediaList *service) override;
    void requestRecord(MediaList *list, MediaObject *object) override;
    void requestModifyScheduling(ClipObject *clip, ulong start, ulong end, QString name) override;
    void requestTimeShift(MediaObject *object) override;
    void requestRecordStop(MediaList *list, MediaObject *object) override;

private:
    bool ready() const;

    // Kept besides the base class's m_lookup, which is private and may be null there: that one
    // resolves ids, this one takes the requests.
    RecorderHandlerServant *m_handler;
};

class NtfScan : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 3 };
    QString name() const override { return QStringLiteral("NtfScan"); }
    int typeId() const override { return TYPE_ID; }

    // A QMap iterates in ascending key order, so the order in which the servant inserted the
    // countries is lost.
    virtual QMap<QString, QString> countriesAndFlags() = 0;
    virtual void setSelectedCountry(std::string country) = 0;
    // Two bools and then three quint32 values stand side by side, so swapped arguments compile
    // without a warning. Success is separate from the end of the scan: read successful together
    // with finished.
    virtual void notifyScanStatusUpdate(bool finished, bool successful, quint32 progress, quint32 found,
                                        quint32 frequency, QStringList names);
    virtual void notifyScanningStarted();
    virtual void notifyScanningStopped();

signals:
    void signal_scanStatusUpdate(bool finished, bool successful, quint32 progress, quint32 found,
                                 quint32 frequency, QStringList names);
    void signal_scanningStarted();
    void signal_scanningStopped();
};

class NtfScanImpl : public NtfScan
{
    Q_OBJECT

public:
    explicit NtfScanImpl(BroadcastHandlerServant *handler);
    QMap<QString, QString> countriesAndFlags() override;
    void setSelectedCountry(std::string country) override;

private:
    BroadcastHandlerServant *m_handler;
};

class NtfSettings : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 6 };
    QString name() const override { return QStringLiteral("NtfSettings"); }
    int typeId() const override { return TYPE_ID; }

    QString version() const { return m_version; }
    // Emits no signal, so a screen that has already read version() keeps the old text. Until the
    // first call the version is empty.
    void setVersion(const QString &version) { m_version = version; }

    virtual void setOptionGroupHandler(UIOptionGroupHandler *holder) = 0;
    virtual UIOptionGroupHandler *optionGroupHandler() = 0;
    // Neither servant type that the implementation holds offers a save operation;
    // signal_saveSettings is the way to whoever stores the settings.
    virtual void requestSaveSettings() = 0;
    // Whether the text is the parental PIN. The text is never logged.
    virtual bool checkParentalPin(const QString &) { return false; }
    // Seconds before another PIN is checked, after too many wrong ones.
    virtual int parentalPinWaitSeconds() { return 0; }

public slots:
    virtual void slot_audioLanguageSelected(QString) {}
    virtual void slot_subtitleLanguageSelected(QString) {}

signals:
    void signal_saveSettings();
    void signal_audioLanguagesReceived(QStringList languages);
    void signal_subtitleLanguagesReceived(QStringList languages);

private:
    QString m_version;
};

// Unlike the other implementations it is constructed without a servant. The three pointers start
// null and are set one by one later, so every use has to allow for one that is not there yet.
class NtfSettingsImpl : public NtfSettings
{
    Q_OBJECT

public:
    NtfSettingsImpl();

    // Stores the pointer without taking ownership: a previous holder is replaced, not deleted, and
    // optionGroupHandler() returns null until the first call.
    void setOptionGroupHandler(UIOptionGroupHandler *holder) override { m_holder = holder; }
    UIOptionGroupHandler *optionGroupHandler() override { return m_holder; }
    void requestSaveSettings() override;

    virtual void setHandler(BroadcastHandlerServant *handler) { m_handler = handler; }
    void setPinKeeper(CeHandlerServant *keeper) { m_pinKeeper = keeper; }
    bool checkParentalPin(const QString &pin) override;
    // A false from checkParentalPin() does not tell a wrong PIN from a missing catalogue or a
    // running wait. A value above 0 here points to the wait.
    int parentalPinWaitSeconds() override;
    // This and the three operations after it are not part of NtfSettings, so a caller needs the
    // implementation type to reach them. The request operations return nothing; the lists travel
    // in signal_audioLanguagesReceived and signal_subtitleLanguagesReceived.
    virtual QString currentAudioLanguage();
    virtual void requestAudioLanguages();
    virtual QString currentSubtitleLanguage();
    virtual void requestSubtitleLanguages();

public slots:
    void slot_audioLanguageSelected(QString language) override;
    void slot_subtitleLanguageSelected(QString language) override;

private:
    UIOptionGroupHandler *m_holder = nullptr;
    BroadcastHandlerServant *m_handler = nullptr;
    CeHandlerServant *m_pinKeeper = nullptr;
};

class NtfSocialMediaStatus : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 5 };
    QString name() const override { return QStringLiteral("NtfSocialMediaStatus"); }
    int typeId() const override { return TYPE_ID; }

protected slots:
    // Being protected, these slots cannot be called or named by member pointer from outside the
    // class family. String-based connections and QMetaObject::invokeMethod still reach them,
    // because the meta-object system does not check C++ access; renaming one therefore breaks such
    // callers at run time, not at compile time.
    virtual void slot_recommendSocialMedia(void *plugin, MediaList *list, MediaObject *object) = 0;
    virtual void slot_startSocialMediaLogin(void *plugin, QString text) = 0;
    virtual void slot_finalizeSocialMediaLogin(void *plugin, QString text) = 0;
    virtual void slot_getLoadedSocialMediaPlugins() = 0;
    virtual void slot_getSocialMediaRecommendationsForProgram(MediaList *list, MediaObject *object) = 0;

signals:
    void signal_recommendationMessageReceived(QString a, QString b, QString c);
    void signal_loginFirstStepCompleted(void *plugin, QString a, QString b, bool done);
    void signal_userLoggedIn(void *plugin, QString a, QString b, QString c);
    void signal_userLoggedOut(void *plugin, QString a, QString b);
    void signal_notifySocialMediaRecommendations(void *plugin, QList<SocialMediaRecommendation> list);
    void signal_socialMediaPluginLoaded(void *plugin, QString name, bool available, QString userId,
                                        QString userText);
    // Overloads the signal above that takes a plug-in, so a connection by member pointer must
    // choose one with qOverload, here qOverload<MediaList *, MediaObject *,
    // QList<SocialMediaRecommendation>>.
    void signal_notifySocialMediaRecommendations(MediaList *list, MediaObject *object,
                                                 QList<SocialMediaRecommendation> recommendations);
};

class NtfSocialMediaStatusImpl : public NtfSocialMediaStatus
{
    Q_OBJECT

public:
    explicit NtfSocialMediaStatusImpl(SocialMediaHandlerServant *handler);

    void notifyRecommendationMessageReceived(QString a, QString b, QString c);
    void notifyLoginFirstStepCompleted(void *plugin, QString a, QString b, bool done);
    void notifyUserLoggedIn(void *plugin, QString a, QString b, QString c);
    void notifyUserLoggedOut(void *plugin, QString a, QString b);
    void notifySocialMediaRecommendations(void *plugin, QList<SocialMediaRecommendation> list);

protected slots:
    void slot_recommendSocialMedia(void *plugin, MediaList *list, MediaObject *object) override;
    void slot_startSocialMediaLogin(void *plugin, QString text) override;
    void slot_finalizeSocialMediaLogin(void *plugin, QString text) override;
    void slot_getLoadedSocialMediaPlugins() override;
    void slot_getSocialMediaRecommendationsForProgram(MediaList *list, MediaObject *object) override;

private:
    // A void pointer held by a screen can outlive its plug-in, and using it then is undefined
    // behaviour. The servant's getSocialMediaPlugins() lists the live ones, so a token can be
    // compared by address without being dereferenced.
    bool isLivePlugin(void *plugin) const;
    // Reduces the list and object of a recommendation slot to the one object that the servant's
    // avContent() takes; currentObject() and listAsObject() are the servant's ways from a list to
    // an object.
    MediaObject *itemOf(MediaList *list, MediaObject *object) const;

    SocialMediaHandlerServant *m_handler;
};

class NtfStreaming : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { TYPE_ID = 8 };
    QString name() const override { return QStringLiteral("NtfStreaming"); }
    int typeId() const override { return TYPE_ID; }

    virtual void updatePlaylists() = 0;
    // The servant searches by keywords only, so the item must first become words; titleOf() is the
    // one text the servant gives for an object.
    virtual PlaylistObject *searchClips(MediaList *list, MediaObject *object, int count) = 0;
    virtual PlaylistObject *searchClipsByKeywords(QStringList keywords, int count) = 0;
    virtual QList<PlaylistObject *> playlistsByRole(int role) = 0;
    virtual void refreshPlaylists() = 0;

signals:
    void signal_relatedContentUpdated();
    // Carries no playlist, so a screen has to keep the one its search returned and read it again
    // when this arrives.
    void signal_searchResultsUpdated();
    void signal_previewImageLoaded(PlaylistObject *playlist, ClipObject *clip);
};

class NtfStreamingImpl : public NtfStreaming
{
    Q_OBJECT

public:
    explicit NtfStreamingImpl(StreamingHandlerServant *handler);

    void updatePlaylists() override;
    PlaylistObject *searchClips(MediaList *list, MediaObject *object, int count) override;
    PlaylistObject *searchClipsByKeywords(QStringList keywords, int count) override;
    QList<PlaylistObject *> playlistsByRole(int role) override;
    void refreshPlaylists() override;

    // The matching signals have no parameters, so neither pointer reaches a screen through them.
    virtual void notifyRelatedContentUpdated(void *playlist, void *update);
    virtual void notifySearchResultsUpdated(void *playlist, void *update);

private:
    StreamingHandlerServant *m_handler;
};

// Ids 19 and 23 share this interface; the implementation sets the id.
class NtfReceiver : public AbstractNotifier
{
    Q_OBJECT

public:
    enum { RECEIVER_TYPE_ID = 19, WIFI_RECEIVER_TYPE_ID = 23 };
    // The id is taken unchecked, so pass one of the two constants above. As name() is the same for
    // both kinds, only typeId() tells them apart.
    explicit NtfReceiver(int typeId) : m_typeId(typeId) {}
    QString name() const override { return QStringLiteral("NtfReceiver"); }
    int typeId() const override { return m_typeId; }

    // The empty defaults let an implementation override just what its receiver can do. A false or
    // an empty name from one of them means that nothing was asked, not that a request failed.
    virtual void requestServiceDiscoveryInfo() {}
    virtual bool isNetworkListSupported() { return false; }
    virtual bool isUsbNetworkModeSupported() { return false; }
    virtual bool requestConfiguration() { return false; }
    virtual QString selectedReceiverName() { return QString(); }
    virtual bool listNetworks() { return false; }
    virtual bool selectReceiver(QString) { return false; }
    virtual void addAccessPoint(QString, int, QString) {}
    virtual void deleteAccessPoint(QString) {}
    virtual void setAddress(QString, int) {}
    virtual bool checkAddress(QString, int) { return false; }
    virtual void setIdleTimeout(int) {}
    virtual void setUsbNetworkModeEnabled(bool) {}
    // The Wi-Fi implementation keeps the defaults of this operation and the next two, so with id
    // 23 no signal follows and a screen must not wait for one.
    virtual void requestSelectedReceivers() {}
    virtual void requestReceivers() {}
    virtual bool resetReceiversToDefaults() { return false; }

signals:
    void signal_notifyConfiguration(int a, QString b, int c, QString d, QStringList e, QList<int> f);
    void signal_notifyServiceDiscoveryInfo(int a, QString b);
    // The lists are linked by position alone: names.at(2) goes with encryptions.at(2). Compare
    // their sizes before indexing, since at() past the end is not allowed.
    void signal_networksFound(bool ok, QStringList names, QList<int> encryptions);
    void signal_accessPointAdded(bool ok);
    void signal_accessPointDeleted(bool ok);
    void signal_addressSet(bool ok);
    void signal_startServiceDiscovery();
    void signal_receiversFound(QStringList receivers);
    void signal_configuredNetworksFound(QString current, QStringList names, QList<int> encryptions);
    void signal_wifiReceiverSelect(QStringList receivers);
    void signal_receiverSelected(bool success, bool restart);
    void signal_receiverDefaultsSet(bool success);

private:
    int m_typeId;
};

class NtfReceiverImpl : public NtfReceiver
{
    Q_OBJECT

public:
    explicit NtfReceiverImpl(ReceiverHandlerServant *handler);

    // Answers from the stored name, as the servant has no operation that returns it directly. It
    // is empty until an answer has filled it.
    QString selectedReceiverName() override { return m_selectedName; }
    // Always false: the answer comes as signal_receiverSelected.
    bool selectReceiver(QString name) override;
    void setAddress(QString address, int port) override;
    // Returns nothing, although the servant's false means that no answer will come; a screen
    // should not block until the signal arrives.
    void requestSelectedReceivers() override;
    void requestReceivers() override;
    bool resetReceiversToDefaults() override;

private slots:
    // These four slots take the servant's four signals. With Qt's default connection type, a
    // signal emitted on another thread is queued to this object's thread, which keeps access to
    // the two names on one thread.
    void slot_notifySelectedReceiversList(QStringList receivers, QString selected);
    void slot_notifyReceiversList(QStringList receivers, QString selected);
    void slot_notifyReceiverSelected(bool success, bool restart);
    void slot_notityReceiverDefaultsSet(bool success);

private:
    QString m_selectedName;
    // The servant's answer to a selection carries success and restart but no name, so the
    // requested name has to be remembered here until then. There is room for one request at a
    // time.
    QString m_pendingName;
    ReceiverHandlerServant *m_handler;
};

class NtfWifiReceiverImpl : public NtfReceiver
{
    Q_OBJECT

public:
    explicit NtfWifiReceiverImpl(WifiReceiverHandlerServant *handler);

    void requestServiceDiscoveryInfo() override;
    // This and the next query correspond to NETWORK_LIST and USB_NETWORK_MODE of the servant's
    // isFeatureSupported(). Support belongs to the plug-in's control, so the answer can change
    // when the plug-in does.
    bool isNetworkListSupported() override;
    bool isUsbNetworkModeSupported() override;
    bool requestConfiguration() override;
    // No field keeps the name here, unlike in NtfReceiverImpl, because this servant can be asked
    // for it at any time with receiverName().
    QString selectedReceiverName() override;
    bool listNetworks() override;
    bool selectReceiver(QString name) override;
    void addAccessPoint(QString network, int encryption, QString key) override;
    void deleteAccessPoint(QString network) override;
    void setAddress(QString address, int port) override;
    void setIdleTimeout(int seconds) override;
    void setUsbNetworkModeEnabled(bool enabled) override;

    void startServiceDiscovery();
    // Answers to requests that return no result, such as addAccessPoint(), come in through these
    // operations and leave as the signals inherited from NtfReceiver. They are not in that
    // interface, so the reporting side needs this class.
    void notifyAccessPointAdded(bool ok);
    void notifyAccessPointDeleted(bool ok);
    void notifyAddressSet(bool ok);
    void notifyNetworksFound(QStringList names, QList<int> encryptions);
    void notifyConfiguredNetworksFound(QString current, QStringList names, QList<int> encryptions);
    void notifyWifiReceiverSelect(QStringList receivers);

private:
    // Null while the plug-in offers no control, so test each result before use. No field caches
    // it; ask again for every request, as a kept pointer could belong to a plug-in that has gone.
    WifiReceiverControlServant *control() const;

    WifiReceiverHandlerServant *m_handler;
};
