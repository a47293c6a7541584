#pragma once

#include "orvanetv/abstract_plugin_handler.h"
#include "orvanetv/notifier_servants.h"

#include <vimbal/playlist.h>
#include <vimbal/streaming_plugin.h>

#include <QByteArray>
#include <QList>
#include <QRecursiveMutex>
#include <QPixmap>
#include <QStringList>

#include <atomic>

class NtfStreamingImpl;
class PlaylistGroup;
class PlaylistObject;
class StreamingPlayerControl;

// The GUI side of an online streaming plug-in: its playlist group (search,
// related videos, favourites, recommendations), keyword searches, and the
// player control of its clips. Plug-in and playlist reports arrive on the
// catalogue's threads and only refresh the group there.
class StreamingPluginHandler : public AbstractPluginHandler,
                               public StreamingPluginListener,
                               public PlaylistListener,
                               public StreamingHandlerServant
{
    Q_OBJECT

public:
    // The only plug-in that gets the last-search and related playlists.
    static const char *const kCustomPlaylistPluginName;

    StreamingPluginHandler(StreamingPlugin *plugin, const QByteArray &dataDirectory,
                           const QByteArray &libraryDirectory);
    ~StreamingPluginHandler() override;

    void stop() override;
    QList<AbstractNotifier *> *getNotifiers() override { return &m_notifiers; }
    Plugin *getPlugin() override { return m_streamingPlugin; }

    virtual bool start(int pluginIndex);
    virtual bool init();
    void updateCePlaylists() override;

    StreamingPlayerControl *getPlayerControl(AvContent *item = nullptr);
    PlaylistGroup *getPlaylistGroup() { return m_group; }
    QList<PlaylistObject *> getPlaylistsByRole(int role) override;
    void addPlaylist(PlaylistObject *playlist);
    void removePlaylistListeners();
    Playlist *getCustomPlaylist(const QString &title);
    PlaylistObject *searchClips(const QStringList &keywords, int role) override;
    QString titleOf(MediaObject *object) override;
    bool isActive() const { return m_active; }

    // StreamingPluginListener
    void notifySearchClips(Plugin *, Playlist *) override {}
    void notifyPlaylistUpdate(Plugin *plugin, Playlist *playlist, int first, int second,
                              std::vector<Clip *> *clips) override;
    void notifyClipPlayingEnded(Plugin *, Clip *) override {}
    void notifyClipCreated(Plugin *, Clip *, std::string, bool) override {}
    using StreamingPluginListener::notifyPlaylistError;

    // PlaylistListener
    void notifyPlaylistUpdated(Playlist *playlist) override;
    void notifyPlaylistError(Playlist *, std::string, int) override {}

signals:
    void signal_streamingPlaybackStopped();

private:
    PlaylistObject *makeRolePlaylist(Playlist *playlist, int role);
    void dropOldestSearch();

    std::atomic<bool> m_active{false};
    int m_pluginIndex = -1;
    StreamingPlugin *m_streamingPlugin;
    QByteArray m_dataDirectory;
    QByteArray m_libraryDirectory;
    StreamingPlayerControl *m_playerControl = nullptr;
    QList<AbstractNotifier *> m_notifiers;
    PlaylistGroup *m_group = nullptr;
    NtfStreamingImpl *m_notifier = nullptr;
    // Held while a search replaces (and deletes) search playlists and while
    // a report finds and updates its playlist object, so a report never
    // meets a deleted object. Recursive: a plug-in may report from inside
    // a search on the same thread.
    QRecursiveMutex m_searchMutex;
    QPixmap m_defaultLogo;
    QList<PlaylistObject *> m_searchHistory;
    PlaylistObject *m_currentSearch = nullptr;
};
