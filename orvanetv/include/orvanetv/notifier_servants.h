#pragma once

// What the notifiers call on the objects they serve. The catalogue bridge's
// handlers implement these; tests fake them. Each interface holds only the
// operations a notifier calls, and model objects are reached through the
// same interface, so the notifiers need no catalogue headers.

#include "orvanetv/social_media_recommendation.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

class AvContent;
class ClipObject;
class MediaList;
class MediaObject;
class OvProgram;
class OvServices;
class PlaylistObject;
class Plugin;

class RecorderHandlerServant
{
public:
    virtual ~RecorderHandlerServant() = default;
    virtual bool isRecorderReady() = 0;
    virtual void requestTimedRecord(const QString &name, ulong start, ulong end, MediaList *service) = 0;
    virtual void requestRecord(MediaList *list, MediaObject *object) = 0;
    virtual void requestModifyScheduling(ClipObject *clip, ulong start, ulong end, const QString &name) = 0;
    virtual void requestTimeShift(MediaObject *object) = 0;
    virtual void requestRecordStop(MediaList *list, MediaObject *object) = 0;
    // Model objects cross threads as ids: 0 for none; an id whose object is
    // gone resolves to null.
    virtual quint64 objectId(MediaObject *object) = 0;
    virtual MediaObject *objectForId(quint64 id) = 0;

    // What the application controller calls. The implementation is a
    // QObject with the five request signals signal_recordRequested,
    // signal_timedRecordRequested, signal_modifySchedulingRequested,
    // signal_timeShiftRequested and signal_recordStopRequested.
    virtual bool startRecording(MediaList *, MediaObject *) { return false; }
    virtual bool timedRecord(const QString &, ulong, ulong, MediaList *) { return false; }
    virtual bool modifyScheduling(ClipObject *, ulong, ulong, const QString &) { return false; }
    virtual MediaObject *startTimeShift(MediaObject *) { return nullptr; }
    virtual void stopTimeShift() {}
    virtual void stopRecording(MediaList *, MediaObject *) {}
    virtual bool hasActiveRecordings() { return false; }
    virtual QStringList getActiveRecordingTitles() { return {}; }
    virtual void stopAllRecordings() {}
};

class BroadcastHandlerServant
{
public:
    virtual ~BroadcastHandlerServant() = default;
    virtual QMap<QString, QString> getCountriesAndFlags() = 0;
    virtual void changeAudioLanguage(const QString &language) = 0;
    virtual void changeSubtitleLanguage(const QString &language) = 0;
    virtual QString getSelectedAudioLanguage() = 0;
    virtual QStringList getAudioLanguages() = 0;
    virtual QString getSelectedSubtitleLanguage() = 0;
    virtual QStringList getSubtitleLanguages() = 0;
};

class InputHandlerServant
{
public:
    virtual ~InputHandlerServant() = default;
    // The plug-in's name + "_events.properties", empty for a plug-in not held.
    virtual QString getEventsFileName(Plugin *plugin) = 0;
    virtual void startListening(Plugin *plugin) = 0;
    virtual void stopListening(Plugin *plugin) = 0;
};

// A QObject: the receiver notifier connects to its signals.
class ReceiverHandlerServant : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // False when the request was not sent: no answer will follow.
    virtual bool selectReceiver(const QString &name) = 0;
    virtual void setAddress(const QString &address, int port) = 0;
    virtual bool listSelectedReceivers() = 0;
    virtual bool listReceivers() = 0;
    virtual bool resetReceiversToDefaults() = 0;

signals:
    void signal_notifyReceiverSelected(bool success, bool restart);
    void signal_notifySelectedReceiversList(QStringList receivers, QString selected);
    void signal_notifyReceiversList(QStringList receivers, QString selected);
    void signal_notifyReceiverDefaultsSet(bool success);
};

class WifiReceiverControlServant
{
public:
    enum Feature { USB_NETWORK_MODE = 0, NETWORK_LIST = 1 };
    virtual ~WifiReceiverControlServant() = default;
    virtual void getServiceDiscoveryInfo() = 0;
    virtual bool isFeatureSupported(int feature) = 0;
    virtual bool getConfiguration() = 0;
    virtual void setIdleTimeout(int seconds) = 0;
    virtual void setUsbNetworkModeEnabled(bool enabled) = 0;
};

class WifiReceiverHandlerServant
{
public:
    virtual ~WifiReceiverHandlerServant() = default;
    // Null while the plug-in offers no Wi-Fi receiver control.
    virtual WifiReceiverControlServant *control() = 0;
    virtual QString receiverName() = 0;
    virtual bool listNetworks() = 0;
    virtual bool selectReceiver(const QString &name) = 0;
    virtual void addAccessPoint(const QString &network, int encryption, const QString &key) = 0;
    virtual void deleteAccessPoint(const QString &network) = 0;
    virtual void setAddress(const QString &address, int port) = 0;
    virtual void startServiceDiscovery() = 0;
};

class StreamingHandlerServant
{
public:
    virtual ~StreamingHandlerServant() = default;
    virtual void updateCePlaylists() = 0;
    virtual PlaylistObject *searchClips(const QStringList &keywords, int count) = 0;
    virtual QList<PlaylistObject *> getPlaylistsByRole(int role) = 0;
    virtual QString titleOf(MediaObject *object) = 0;
};

class SocialMediaHandlerServant
{
public:
    virtual ~SocialMediaHandlerServant() = default;
    virtual void recommendSocialMedia(void *plugin, AvContent *content) = 0;
    virtual void startSocialMediaLogin(void *plugin, const std::string &text) = 0;
    virtual void finalizeSocialMediaLogin(void *plugin, const std::string &text) = 0;
    // The live social-media plug-ins, as the tokens screens pass around.
    virtual QList<void *> getSocialMediaPlugins() = 0;
    virtual std::string pluginName(void *plugin) = 0;
    virtual bool isAvailable(void *plugin) = 0;
    virtual std::string userId(void *plugin) = 0;
    virtual std::string userText(void *plugin) = 0;
    virtual QList<SocialMediaRecommendation> getRecommendations(AvContent *content) = 0;
    // Model access of the recommendation slots.
    virtual MediaObject *currentObject(MediaList *list) = 0;
    virtual MediaObject *listAsObject(MediaList *list) = 0;
    virtual AvContent *avContent(MediaObject *object) = 0;
};

class CeHandlerServant
{
public:
    virtual ~CeHandlerServant() = default;
    virtual OvServices *getAllServices() = 0;
    virtual QList<OvProgram *> findPrograms(const QString &words) = 0;
    // The parental PIN the catalogue keeps; false without a catalogue.
    virtual bool checkParentalPin(const std::string &) { return false; }
    virtual int parentalPinWaitSeconds() { return 0; }
};
