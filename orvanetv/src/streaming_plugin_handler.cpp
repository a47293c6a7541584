/*
 * Links a streaming plug-in's playlists and searches with the application's PlaylistGroup and its
 * views. start() comes first, as it stores the index that init() passes to the lists and turns
 * down a null plug-in; init() then sets up the search and related lists. Reports from the plug-in
 * end in notifyPlaylistUpdate(), which finds the list in the group, refreshes it and, for those
 * two roles, tells the views. searchClips() swaps the previous result in the group for a new one
 * and keeps a short history of old results. It shares m_searchMutex with notifyPlaylistUpdate().
 */
#include "orvanetv/streaming_plugin_handler.h"

#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/streaming_player_control.h"
#include "orvanetv/variable_handler.h"

#include <vimbal/clip.h>
#include <vimbal/provider.h>

#include <QCoreApplication>

namespace {

const char *const kContext = "StreamingPluginHandler";
// The macro only marks the text for the translation tools; init() does the lookup, and its
// context, kContext, must be the same word as the one given here.
const char *const kLastSearchTitle = QT_TRANSLATE_NOOP("StreamingPluginHandler", "vimbal.playlist.lastsearch");
const char *const kRelatedTitle = QT_TRANSLATE_NOOP("StreamingPluginHandler", "extras.tab.relatedvideos");

} // namespace

const char *const StreamingPluginHandler::kCustomPlaylistPluginName = "YouTube";

StreamingPluginHandler::StreamingPluginHandler(StreamingPlugin *plugin, const QByteArray &dataDirectory,
                                               const QByteArray &libraryDirectory)
    : m_streamingPlugin(plugin)
    , m_dataDirectory(dataDirectory)
    , m_libraryDirectory(libraryDirectory)
{
    m_notifier = new NtfStreamingImpl(this);
    m_group = new PlaylistGroup;
    m_group->setTitle(QStringLiteral("StreamingPlaylistGroup"));
    m_playerControl = new StreamingPlayerControl;
    m_notifiers << m_playerControl->getPlayerStatusNotifier() << m_notifier;
}

StreamingPluginHandler::~StreamingPluginHandler()
{
    // Callbacks are cut off first, while the lists they refer to still exist. The player control
    // goes next, before the lists whose clips it may be playing.
    stop();
    removePlaylistListeners();
    delete m_playerControl;
    // After a failed search the current result is in the history as well. Taking it out here keeps
    // the two deletions below from reaching the same object twice.
    m_searchHistory.removeAll(m_currentSearch);
    // Search playlists already out of the group are the handler's own.
    for (PlaylistObject *old : qAsConst(m_searchHistory))
        if (!m_group->snapshot().contains(old))
            delete old;
    if (m_currentSearch && !m_group->snapshot().contains(m_currentSearch))
        delete m_currentSearch;
    delete m_group;
    delete m_notifier;
}

bool StreamingPluginHandler::start(int pluginIndex)
{
    m_pluginIndex = pluginIndex;
    if (!m_streamingPlugin)
        return false;
    m_streamingPlugin->addStreamingPluginListener(this, "");
    return true;
}

bool StreamingPluginHandler::init()
{
    // Set before the plug-in's init(), because notifyPlaylistUpdate() drops what arrives while the
    // handler is inactive.
    m_active = true;
    if (!m_streamingPlugin->init(m_dataDirectory.constData(), m_libraryDirectory.constData()))
        return false;
    // Null for a plug-in whose name isn't kCustomPlaylistPluginName. That costs a warning below
    // but doesn't make init() fail.
    Playlist *lastSearch =
        getCustomPlaylist(QCoreApplication::translate(kContext, kLastSearchTitle));
    Playlist *related = getCustomPlaylist(QCoreApplication::translate(kContext, kRelatedTitle));
    const QString theme =
        VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString();
    // Loaded before the two lists are made, since makeRolePlaylist() gives them this pixmap.
    m_defaultLogo = QPixmap(theme + QStringLiteral("/channelicons/youtube-logo.png"));
    if (lastSearch)
        makeRolePlaylist(lastSearch, PlaylistObject::ROLE_SEARCH);
    else
        ORVANE_WARNING("init() - creation of last searched playlist failed");
    if (related)
        makeRolePlaylist(related, PlaylistObject::ROLE_RELATED);
    else
        ORVANE_WARNING("init() - creation of related playlist failed");
    m_group->setObjectDefaultLogo(m_group, m_defaultLogo);
    return true;
}

PlaylistObject *StreamingPluginHandler::makeRolePlaylist(Playlist *playlist, int role)
{
    auto *object = new PlaylistObject;
    object->init(playlist, m_pluginIndex);
    object->setObjectDefaultLogo(object, m_defaultLogo);
    // The role is set before the object joins the group: from then on an update can find it, and
    // the role decides how that update is handled.
    object->role = role;
    m_group->addPlaylist(object);
    // Removal uses the same cast, so the list is given the same base pointer both times.
    playlist->addListener(static_cast<PlaylistListener *>(this), "");
    // The plug-in may have reported the list's clips before the list was
    // ours (the report is dropped then): read what it holds now.
    object->updateClips();
    return object;
}

void StreamingPluginHandler::stop()
{
    if (m_streamingPlugin)
        m_streamingPlugin->removeStreamingPluginListener(this);
    // The playlists keep their listener until the destructor runs, so it is this flag that
    // silences their later reports.
    m_active = false;
}

StreamingPlayerControl *StreamingPluginHandler::getPlayerControl(AvContent *) { return m_playerControl; }

QList<PlaylistObject *> StreamingPluginHandler::getPlaylistsByRole(int role) { return m_group->getPlaylistsByRole(role); }

// The role stays as the caller set it. Content that isn't a Playlist still joins the group, but
// without a listener, as the cast gives null.
void StreamingPluginHandler::addPlaylist(PlaylistObject *playlist)
{
    if (!playlist)
        return;
    m_group->addPlaylist(playlist);
    if (auto *catalogue = dynamic_cast<Playlist *>(playlist->getAvContent()))
        catalogue->addListener(static_cast<PlaylistListener *>(this), "");
}

void StreamingPluginHandler::removePlaylistListeners()
{
    for (MediaObject *object : m_group->snapshot())
        if (auto *catalogue = dynamic_cast<Playlist *>(object->getAvContent()))
            catalogue->removeListener(static_cast<PlaylistListener *>(this));
    // Search playlists that left the group still hold the listener.
    for (PlaylistObject *old : qAsConst(m_searchHistory))
        if (auto *catalogue = dynamic_cast<Playlist *>(old->getAvContent()))
            catalogue->removeListener(static_cast<PlaylistListener *>(this));
}

Playlist *StreamingPluginHandler::getCustomPlaylist(const QString &title)
{
    if (!m_streamingPlugin) {
        ORVANE_WARNING("StreamingPluginHandler::getCustomPlaylist() - invalid plugin");
        return nullptr;
    }
    // Custom lists are made for this one plug-in; for others the caller gets null without a
    // warning.
    if (m_streamingPlugin->getName() != kCustomPlaylistPluginName)
        return nullptr;
    // The list is obtained by searching for its translated title with no keywords, so the search
    // text depends on the language in use.
    return m_streamingPlugin->search(title.toUtf8().toStdString(), std::vector<std::string>{});
}

QString StreamingPluginHandler::titleOf(MediaObject *object) { return object ? object->getTitle() : QString(); }

// Refreshes the object that stands for the playlist. The plug-in and the two numbers are ignored;
// the list is matched by its object id, and its role decides whether the views are told as well.
void StreamingPluginHandler::notifyPlaylistUpdate(Plugin *, Playlist *playlist, int, int, std::vector<Clip *> *clips)
{
    if (!m_active)
        return;
    if (!playlist) {
        ORVANE_ERROR("notifyPlaylistUpdate() - null playlist");
        return;
    }
    if (!clips) {
        ORVANE_ERROR("notifyPlaylistUpdate() - null clip list");
        return;
    }
    // Held until the update is done: searchClips() can delete an old result, and without the lock
    // that could happen between the lookup and the last use of the object.
    QMutexLocker hold(&m_searchMutex);
    MediaObject *found = m_group->findById(playlist->getObjectId());
    // Older search results still have the listener after leaving the group, so their late reports
    // end here.
    if (!found) {
        ORVANE_ERROR("notifyPlaylistUpdate() - unknown media object");
        return;
    }
    auto *object = qobject_cast<PlaylistObject *>(found);
    if (!object) {
        ORVANE_ERROR("notifyPlaylistUpdate() - invalid media object");
        return;
    }
    // The flag belongs to the GUI thread; the call is dropped with the object.
    QMetaObject::invokeMethod(object, [object] { object->setMoreRequested(false); }, Qt::AutoConnection);
    switch (object->role) {
    case PlaylistObject::ROLE_DEFAULT:
    case PlaylistObject::ROLE_REFRESHED_A:
    case PlaylistObject::ROLE_CATALOGUE_ORDER:
        m_group->updateContent(playlist, clips, m_pluginIndex);
        break;
    case PlaylistObject::ROLE_RELATED: {
        m_group->updateContent(playlist, clips, m_pluginIndex);
        // Sent after the group is updated, so a view that reads the group in response finds the
        // new clips.
        m_notifier->notifyRelatedContentUpdated(playlist, clips);
        break;
    }
    case PlaylistObject::ROLE_SEARCH: {
        m_group->updateContent(playlist, clips, m_pluginIndex);
        m_notifier->notifySearchResultsUpdated(playlist, clips);
        break;
    }
    default:
        ORVANE_ERROR("notifyPlaylistUpdate() - unknown playlist role");
        break;
    }
}

void StreamingPluginHandler::notifyPlaylistUpdated(Playlist *playlist)
{
    if (!m_active) {
        ORVANE_ERROR("notifyPlaylistUpdated() - playlist update callback received while handler not active!");
        return;
    }
    // A null playlist gives an empty vector and is then turned down by notifyPlaylistUpdate(). The
    // vector is local, so its address holds only for that call.
    std::vector<Clip *> clips = playlist ? playlist->getClips() : std::vector<Clip *>();
    notifyPlaylistUpdate(nullptr, playlist, 0, 0, &clips);
}

void StreamingPluginHandler::updateCePlaylists()
{
    if (!m_active) {
        ORVANE_ERROR("updateCePlaylists() - playlist update callback received while handler not active!");
        return;
    }
    // The mutex isn't held across the loop; notifyPlaylistUpdate() takes it anew for each list.
    // Lists of other roles are left alone.
    for (MediaObject *object : m_group->snapshot()) {
        auto *playlist = qobject_cast<PlaylistObject *>(object);
        if (!playlist || (playlist->role != PlaylistObject::ROLE_REFRESHED_A &&
                          playlist->role != PlaylistObject::ROLE_CATALOGUE_ORDER))
            continue;
        notifyPlaylistUpdated(dynamic_cast<Playlist *>(playlist->getAvContent()));
    }
}

// Needs a history that isn't empty, as takeFirst() requires, and a caller that holds
// m_searchMutex.
void StreamingPluginHandler::dropOldestSearch()
{
    PlaylistObject *oldest = m_searchHistory.takeFirst();
    // A list with a current object may be the one being played from, so playback is stopped and
    // the signal sent before the list is deleted.
    if (oldest->getCurrentObject()) {
        m_playerControl->stop();
        oldest->clearCurrentObject();
        emit signal_streamingPlaybackStopped();
    }
    if (auto *catalogue = dynamic_cast<Playlist *>(oldest->getAvContent()))
        catalogue->removeListener(static_cast<PlaylistListener *>(this));
    delete oldest;
}

// Runs a search with the plug-in's first provider and makes the result the current one. Returns
// null when the handler is inactive, the input is unsuitable or the search yields nothing.
PlaylistObject *StreamingPluginHandler::searchClips(const QStringList &keywords, int role)
{
    if (!m_active) {
        ORVANE_WARNING("searchClips() - not started");
        return nullptr;
    }
    if (keywords.isEmpty()) {
        ORVANE_WARNING("searchClips() - trying to search with empty keyword list");
        return nullptr;
    }
    // These are the three roles whose updates notifyPlaylistUpdate() doesn't pass on to the views.
    if (role == PlaylistObject::ROLE_DEFAULT || role == PlaylistObject::ROLE_REFRESHED_A ||
        role == PlaylistObject::ROLE_CATALOGUE_ORDER) {
        ORVANE_ERROR("searchClips() - playlist role not applicable");
        return nullptr;
    }
    QMutexLocker hold(&m_searchMutex);
    if (m_currentSearch) {
        // An earlier failed search may have put the current result in the history already; a
        // second entry would lead to a second deletion.
        if (!m_searchHistory.contains(m_currentSearch))
            m_searchHistory.append(m_currentSearch);
        m_group->removeObject(m_currentSearch);
    }
    // Two old results are kept. With searches A, B, C and D, the fourth finds A, B and C in the
    // history and deletes A.
    if (m_searchHistory.size() > 2)
        dropOldestSearch();
    // Keywords go to the provider as UTF-8: any script survives.
    std::vector<std::string> words;
    for (const QString &keyword : keywords)
        words.push_back(keyword.toUtf8().toStdString());
    const std::vector<Provider *> providers = m_streamingPlugin->getProviders();
    if (providers.empty() || !providers.front())
        return nullptr;
    // The first keyword is the search term and is also part of the full list passed with it.
    // front() is valid because an empty keyword list was refused above.
    Playlist *playlist = providers.front()->search(words.front(), words);
    if (!playlist)
        return nullptr;
    std::vector<Clip *> clips = playlist->getClips();
    // The group takes in the playlist first, so that the lookup by id below can find its object.
    m_group->updateContent(playlist, &clips, m_pluginIndex);
    auto *object = qobject_cast<PlaylistObject *>(m_group->findById(playlist->getObjectId()));
    if (!object)
        return nullptr;
    // Set while the mutex is held, so an update from another thread waits and then sees the final
    // role.
    object->role = role;
    object->fetchClips();
    m_currentSearch = object;
    return object;
}
