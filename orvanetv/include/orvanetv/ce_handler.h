#pragma once

#include "orvanetv/notifier_servants.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <future>
#include <string>
#include <vector>

class AbstractPlayerControl;
class AbstractPluginHandler;
class AvContent;
class BroadCastPluginHandler;
class InputPluginHandler;
class Playlist;
class PlaylistObject;
class SocialMediaPluginHandler;
class StreamingPluginHandler;
class Service;
class BasePluginCfgObject;
class MediaListGroup;
class MediaObject;
class NtfSettingsImpl;
class NtfUpdate;
class NtfUpdateImpl;
class NtfLogoUpdateImpl;
class OvServices;
class PlaylistGroupCollection;
class Plugin;
class QSettings;
class RecorderHandler;
class UIOptionGroup;
class UIOptionGroupHandler;
class Vimbal;
class AbstractNotifier;

// The GUI's one connection to the catalogue engine: opens and closes it,
// gives every broadcast plug-in a handler, keeps the channel list and
// publishes the configuration objects. Plug-in callbacks arrive as queued
// signals carrying ids and values; catalogue items are looked up again here
// on the GUI thread. The controller's doubles override the virtuals.
class CeHandler : public QObject, public CeHandlerServant
{
    Q_OBJECT

public:
    CeHandler();
    ~CeHandler() override;

    // Opens the engine and loads its plug-ins on a thread of its own, while
    // the GUI thread builds the screens; initialize() takes it over. Only
    // this handler may reach the engine meanwhile.
    virtual void startOpeningEngine(const QList<UIOptionGroup *> &groups);
    virtual bool initialize(const QList<UIOptionGroup *> &groups);
    virtual bool loadPlugins();
    virtual void quit();
    virtual bool isClosing() { return m_closing; }
    virtual void setDiscovering(bool discovering) { m_discovering = discovering; }
    bool isDiscovering() const { return m_discovering; }
    virtual bool discover(const std::string &locationFile);
    virtual bool cancelDiscover();
    virtual void stopPlaylistUpdates();
    std::vector<Service *> getServices(const QStringList &tags);
    int indexOfPlugin(Plugin *plugin) const;
    const QList<AbstractPluginHandler *> &handlers() const { return m_handlers; }
    const QList<BroadCastPluginHandler *> &broadcastHandlers() const { return m_broadcastHandlers; }
    StreamingPluginHandler *streamingHandler() const { return m_streamingHandler; }
    const QList<SocialMediaPluginHandler *> &socialMediaHandlers() const { return m_socialHandlers; }
    InputPluginHandler *inputHandler() const { return m_inputHandler; }
    PlaylistObject *favoritesPlaylist() const { return m_favorites; }
    // A playlist object of the given role over a catalogue playlist.
    PlaylistObject *addPlaylist(Playlist *playlist, int role);
    QSettings *channelSettings() const { return m_channelSettings; }
    QString dataFolder() const { return m_dataFolder; }
    virtual NtfUpdate *getUpdateNotifier();
    // Null without a broadcast plug-in.
    NtfUpdate *getLogoUpdateNotifier();
    virtual QList<MediaListGroup *> *getRecorderGroups() { return &m_groups; }
    virtual QList<BasePluginCfgObject *> *getPluginConfigurations() { return &m_configurations; }
    OvServices *getAllServices() override { return m_allServices; }
    QList<OvProgram *> findPrograms(const QString &words) override;
    bool checkParentalPin(const std::string &pin) override;
    int parentalPinWaitSeconds() override;
    virtual AvContent *getLastShownService();
    virtual void setLastShownService(MediaObject *object);
    virtual AbstractPlayerControl *getPlayerControl(MediaObject *object);
    virtual RecorderHandlerServant *getRecorderHandler();
    virtual int getPluginState(int kind);
    virtual QString versionString() { return m_version; }
    // What the catalogue could not read back or store at its start.
    virtual QStringList storeNotices();

    // Model objects cross threads as ids (0 for none): the object type in
    // the high half, the catalogue object id in the low half. An id whose
    // object has left the groups resolves to null.
    static quint64 objectId(MediaObject *object);
    MediaObject *objectForId(quint64 id);

    OvServices *activeServices() const { return m_activeServices; }
    Vimbal *engine() const { return m_engine; }

signals:
    void signal_pluginContentUpdated(void *content);
    void signal_stop();
    void signal_pluginConfigurationsUpdated();
    void signal_streamingPlaybackStopped();
    void signal_startReceiverWaitTimer();
    void signal_stopReceiverWaitTimer();
    void signal_startScan();
    void signal_showLocationPage();
    void signal_pluginActiveNoDB();
    void signal_showProblemMessage(int problem);

public slots:
    void slot_notifyServiceUpdate(Plugin *plugin);
    void slot_notifyProgramUpdate(Plugin *plugin, int serviceId);
    void slot_notifyReminder(Plugin *plugin, int itemId, QString title);
    void slot_eventUpdate();
    void slot_PluginStateChanged(Plugin *plugin, int from, int to, int found);
    void slot_streamingPlaybackStopped() { emit signal_streamingPlaybackStopped(); }
    void slot_saveSettings();
    void slot_logosApplied();

private:
    static QByteArray directoryVariable(const char *name);
    QString guideLanguage(const QList<UIOptionGroup *> &groups) const;
    BroadCastPluginHandler *createBroadcastHandler(int index, Plugin *plugin, const QByteArray &data,
                                                   const QByteArray &library);
    BroadCastPluginHandler *knownBroadcastHandler(Plugin *plugin) const;
    StreamingPluginHandler *createStreamingHandler(int index, Plugin *plugin, const QByteArray &data,
                                                   const QByteArray &library);
    SocialMediaPluginHandler *createSocialMediaHandler(int index, Plugin *plugin, const QByteArray &data,
                                                       const QByteArray &library);
    InputPluginHandler *createInputHandler(int index, Plugin *plugin, const QByteArray &data,
                                           const QByteArray &library);
    void addRecommendationsPlaylist();
    void loadDefaultLogo(PlaylistObject *object);
    void releaseMediaPluginHandlers();
    void wireRecorderHandler(RecorderHandler *recorder, BasePluginCfgObject *configuration);
    RecorderHandler *firstRecorderHandler() const;
    void refreshServiceGroups(int position);
    void emptyServiceGroups();
    QList<int> activeIds();
    void createUpdateConfiguration();
    void createLogoUpdateNotifier();
    void createSettingsConfiguration();
    BasePluginCfgObject *addConfiguration(const QString &name, const QString &title, int type);
    void releaseConfigurations();

    Vimbal *m_engine = nullptr;
    std::future<Vimbal *> m_openingEngine;
    std::vector<Plugin *> m_plugins;
    QList<AbstractPluginHandler *> m_handlers;
    QList<BroadCastPluginHandler *> m_broadcastHandlers;
    StreamingPluginHandler *m_streamingHandler = nullptr;
    QList<SocialMediaPluginHandler *> m_socialHandlers;
    InputPluginHandler *m_inputHandler = nullptr;
    PlaylistObject *m_favorites = nullptr;
    QPixmap m_favoritesLogo;
    QList<int> m_lastActiveIds;
    QString m_dataFolder;
    QList<MediaListGroup *> m_groups;
    QList<BasePluginCfgObject *> m_configurations;
    QList<AbstractNotifier *> m_notifiers;
    OvServices *m_activeServices = nullptr;
    OvServices *m_allServices = nullptr;
    PlaylistGroupCollection *m_playlists = nullptr;
    QSettings *m_channelSettings = nullptr;
    NtfSettingsImpl *m_settingsNotifier = nullptr;
    NtfUpdateImpl *m_updateNotifier = nullptr;
    NtfLogoUpdateImpl *m_logoNotifier = nullptr;
    UIOptionGroupHandler *m_optionHolder = nullptr;
    QList<UIOptionGroup *> m_catalogueGroups;
    QString m_version = QStringLiteral("CE Version");
    bool m_closing = false;
    bool m_discovering = false;
    int m_broadcastState = 2;
    QString m_tagName = QStringLiteral("Active");
};
