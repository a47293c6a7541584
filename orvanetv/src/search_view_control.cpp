/*
 * Connects the search view with the streaming notifier and with the rest of the program. A text
 * from the view goes to the notifier as a search; the playlist it returns is shown at once and
 * filled later, when the playlist group reports changes. Requests to play or close travel outwards
 * as actions through signal_handleAction. The notifier comes from configurationUpdated() and the
 * group from setMediaListGroup(); without the notifier a search does nothing, and without the
 * group no clip updates arrive.
 */
#include "orvanetv/search_view_control.h"

#include "orvanetv/action.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/search_view.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMutexLocker>

namespace {

const int STREAMING_PLUGIN = 2;

} // namespace

SearchViewControl::SearchViewControl(QObject *parent)
    : AbstractViewControl(parent)
{
    // Scene and view stay apart until start() joins them. Neither has a parent here, so the
    // destructor deletes both.
    m_scene = new QGraphicsScene;
    m_view = new SearchView;
    connect(m_view, &SearchView::signal_backButtonClicked, this, &SearchViewControl::slot_backButtonClicked);
    connect(m_view, &SearchView::signal_newSearch, this, &SearchViewControl::slot_newSearch);
    connect(m_view, qOverload<PlaylistObject *>(&SearchView::signal_play), this,
            qOverload<PlaylistObject *>(&SearchViewControl::slot_play));
    connect(m_view, qOverload<ClipObject *>(&SearchView::signal_play), this,
            qOverload<ClipObject *>(&SearchViewControl::slot_play));
    setObjectName(QStringLiteral("orvane-search-view-control"));
}

SearchViewControl::~SearchViewControl()
{
    // The graphics view may be showing another scene by now, and that one must be left in place.
    if (m_graphicsView && m_graphicsView->scene() == m_scene)
        m_graphicsView->setScene(nullptr);
    // Taken out of whichever scene holds it, the view is deleted exactly once, by the line below,
    // and not again with the scene.
    if (m_view->scene())
        m_view->scene()->removeItem(m_view);
    delete m_view;
    delete m_scene;
}

NtfStreaming *SearchViewControl::streamingNotifier() const
{
    return m_notifier;
}

PlaylistGroup *SearchViewControl::playlistGroup() const
{
    return m_group;
}

// Looks for the playlist group and listens to it; if several entries match, the last one stays. A
// null list keeps the present group.
void SearchViewControl::setMediaListGroup(QList<MediaListGroup *> *groups)
{
    if (groups) {
        for (MediaListGroup *group : qAsConst(*groups)) {
            auto *playlists = qobject_cast<PlaylistGroup *>(group);
            if (!playlists || group->getObjectType() != MediaObject::TYPE_PLAYLIST_GROUP)
                continue;
            // This must run before m_group changes, or the old group would stay connected and go
            // on reporting to this object.
            disconnectGroup();
            m_group = playlists;
            connectGroup();
        }
    }
    // reset() cuts the notifier's connections but keeps the pointer, so they are restored here.
    // Disconnecting first makes this harmless when they are still in place.
    if (m_notifier) {
        disconnectNotifier();
        connectNotifier();
    }
}

void SearchViewControl::configurationUpdated(const QList<BasePluginCfgObject *> &configurations)
{
    for (BasePluginCfgObject *configuration : configurations) {
        if (!configuration || configuration->getType() != STREAMING_PLUGIN)
            continue;
        auto *notifier = qobject_cast<NtfStreaming *>(configuration->getNotifier(NtfStreaming::TYPE_ID));
        // A streaming configuration without a fitting notifier is skipped, and the notifier found
        // earlier remains in use.
        if (!notifier)
            continue;
        disconnectNotifier();
        m_notifier = notifier;
        connectNotifier();
    }
}

void SearchViewControl::connectNotifier()
{
    if (!m_notifier)
        return;
    connect(m_notifier, &NtfStreaming::signal_searchResultsUpdated, this,
            &SearchViewControl::slot_searchResultsUpdated, Qt::UniqueConnection);
    // With UniqueConnection a repeated call adds no second connection, so each image is delivered
    // once.
    connect(m_notifier, &NtfStreaming::signal_previewImageLoaded, this, &SearchViewControl::slot_previewImageLoaded,
            Qt::UniqueConnection);
}

void SearchViewControl::disconnectNotifier()
{
    // Null for signal and slot cuts every connection from the notifier to this object, including
    // any added later in connectNotifier().
    if (m_notifier)
        disconnect(m_notifier, nullptr, this, nullptr);
}

void SearchViewControl::connectGroup()
{
    if (!m_group)
        return;
    connect(m_group, &MediaList::signal_listUpdated, this, &SearchViewControl::slot_streamingPlaylistUpdated,
            Qt::UniqueConnection);
    connect(m_group, &MediaListGroup::signal_containedListUpdated, this,
            &SearchViewControl::slot_containedListUpdated, Qt::UniqueConnection);
}

void SearchViewControl::disconnectGroup()
{
    if (m_group)
        disconnect(m_group, nullptr, this, nullptr);
}

void SearchViewControl::handleAction(Action *action)
{
    if (!action || action->origin() == this)
        return;
    // A visible view handles BACK here and resets the type to NO_ACTION, so the test below fails
    // and BACK is not handled twice. Only a hidden view gets it from the second call.
    if (m_view->isVisible())
        m_view->handleAction(action);
    // BACK always reaches the view, shown or not.
    if (action->type() == Action::BACK)
        m_view->handleAction(action);
}

void SearchViewControl::start(QGraphicsView *view, bool)
{
    if (!view)
        return;
    // The view stays in the scene after stop(), so a later start() must not add it again.
    if (m_view->scene() != m_scene)
        m_scene->addItem(m_view);
    m_scene->setSceneRect(m_view->geometry());
    m_graphicsView = view;
    view->setScene(m_scene);
    // Show comes before focus, because a hidden graphics item cannot take the keyboard focus.
    m_view->show();
    m_view->focusTextInput();
    m_active = true;
}

// Deletes the result lists but leaves the scene in the graphics view and the notifier connected.
void SearchViewControl::stop()
{
    m_active = false;
    m_view->clearResults();
}

// Forgets the group but keeps m_notifier, which setMediaListGroup() connects again.
void SearchViewControl::reset(bool)
{
    disconnectNotifier();
    disconnectGroup();
    m_group = nullptr;
}

void SearchViewControl::resize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    m_view->resize(width, height);
    m_scene->setSceneRect(0, 0, width, height);
}

void SearchViewControl::slot_backButtonClicked()
{
    emit signal_handleAction(new Action(this, Action::CLOSE_VIEW));
}

void SearchViewControl::slot_newSearch(QString text)
{
    if (!m_notifier)
        return;
    // The whole text is one keyword: the plug-in matches the phrase.
    m_keywords.clear();
    m_keywords.append(text);
    // Searching before clearing keeps the old results on screen if the notifier returns no
    // playlist.
    PlaylistObject *result = m_notifier->searchClipsByKeywords(m_keywords, PlaylistObject::ROLE_SEARCH);
    if (!result)
        return;
    m_view->clearResults();
    m_view->addPlaylist(result);
    // The clips are fetched last, so that the playlist already has its list in the view when
    // updates for it arrive.
    result->fetchClips();
}

void SearchViewControl::slot_searchResultsUpdated()
{
    // The rows follow their playlists; see slot_containedListUpdated.
}

void SearchViewControl::slot_previewImageLoaded(PlaylistObject *playlist, ClipObject *clip)
{
    // The view takes its own mutex inside this call. Code that needs both must lock in this order,
    // controller first, to avoid a deadlock.
    QMutexLocker hold(&m_mutex);
    m_view->previewImageLoaded(playlist, clip);
}

// Sends a play request with this object as its origin, so handleAction() ignores it should it come
// back here.
void SearchViewControl::emitPlay(MediaObject *object)
{
    auto *action = new Action(this, Action::PLAY);
    action->setMediaObject(object);
    emit signal_handleAction(action);
}

// Plays the first entry of a playlist; an empty one is logged and nothing is sent.
void SearchViewControl::slot_play(PlaylistObject *playlist)
{
    if (!playlist) {
        ORVANE_ERROR("slot_play() - null playlist");
        return;
    }
    MediaObject *first = playlist->getObjectAt(0);
    if (playlist->count() < 1 || !first) {
        ORVANE_WARNING("slot_play() - no clips");
        return;
    }
    emitPlay(first);
}

void SearchViewControl::slot_play(ClipObject *clip)
{
    if (!clip) {
        ORVANE_ERROR("slot_play() - null clip");
        return;
    }
    emitPlay(clip);
}

void SearchViewControl::slot_streamingPlaylistUpdated(MediaList *)
{
    // Nothing to do: a new result arrives through slot_newSearch.
}

void SearchViewControl::slot_containedListUpdated(MediaListGroup *, MediaList *list)
{
    auto *playlist = qobject_cast<PlaylistObject *>(list);
    // Updates of other playlists are skipped, and so are empty ones, which have no clips to show
    // yet.
    if (!playlist || playlist->role != PlaylistObject::ROLE_SEARCH || playlist->size() < 1)
        return;
    // Refreshing fills the existing lists again, so focus and row position are not reset as they
    // would be by a new addPlaylist().
    m_view->refreshResults();
}
