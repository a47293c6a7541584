/*
 * Mirrors one catalogue playlist as a list of clip objects and follows it when the catalogue
 * changes or deletes it. A listener turns catalogue callbacks into updateClips or forgetPlaylist,
 * which record the change and emit queued signals; slot_updateClips and slot_playlistGone then
 * alter the list on the object's own thread. The listener's mutex guards the playlist pointer and
 * its use, clipMutex the two update flags, and listMutex the object list. The role decides where
 * new clips go and whether vanished ones are dropped.
 */
#include "orvanetv/playlist_object.h"

#include "orvanetv/clip_object.h"
#include "orvanetv/log.h"
#include "orvanetv/svg_tool.h"

#include <vimbal/clip.h>
#include <vimbal/playlist.h>
#include <vimbal/recording.h>
#include <vimbal/scheduling.h>
#include <vimbal/service.h>

#include <QCoreApplication>
#include <mutex>
#include <QSet>
#include <QTimer>

#include <algorithm>

// The catalogue's listener of one playlist. A call in progress finishes
// before the owner lets go of it, and the owner's calls into the playlist
// hold the same lock, so a playlist deleted by another thread waits for
// them and is never touched afterwards.
class PlaylistObjectListener : public PlaylistListener
{
public:
    explicit PlaylistObjectListener(PlaylistObject *playlistObject) : owner(playlistObject) {}

    void notifyPlaylistUpdated(Playlist *updated) override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (owner && updated && updated == owner->getAvContent())
            owner->updateClips();
    }
    void notifyPlaylistError(Playlist *, std::string, int) override {}

    void notifyPlaylistDestroyed(Playlist *destroyed) override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (owner)
            owner->forgetPlaylist(destroyed);
    }

    std::recursive_mutex &guard() { return mutex; }

    // Waits for a notification in progress; later ones find no owner and do nothing.
    void forget()
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        owner = nullptr;
    }

private:
    // Recursive because a notification holds it while updateClips or forgetPlaylist locks it again
    // on the same thread.
    std::recursive_mutex mutex;
    PlaylistObject *owner;
};

PlaylistObject::PlaylistObject()
    : MediaList(nullptr), listener(new PlaylistObjectListener(this))
{
    // Queued because the playlist may be deleted on another thread, while the clip objects have to
    // go on this object's thread.
    connect(this, &PlaylistObject::signal_playlistGone, this, &PlaylistObject::slot_playlistGone,
            Qt::QueuedConnection);
}

PlaylistObject::~PlaylistObject()
{
    Playlist *source = nullptr;
    {
        // The guard is held just long enough to clear the pointer, so a notification waiting for
        // it can finish before the listener is taken out.
        std::lock_guard<std::recursive_mutex> hold(listener->guard());
        source = playlist;
        playlist = nullptr;
    }
    // The catalogue may have deleted the playlist already.
    Playlist::removeListenerIfAlive(source, listener);
    // Has to come before the delete: it waits until a running callback has let go of the mutex.
    listener->forget();
    delete listener;
    disconnect();
    MediaList::clear();
}

void PlaylistObject::forgetPlaylist(Playlist *destroyed)
{
    std::lock_guard<std::recursive_mutex> hold(listener->guard());
    if (!destroyed || destroyed != playlist)
        return;
    // Cleared at once, so later calls see no playlist; the clip objects follow when the queued
    // slot runs.
    playlist = nullptr;
    emit signal_playlistGone();
}

void PlaylistObject::slot_playlistGone()
{
    // A new init may have set another playlist between the signal and this slot; its clips must
    // stay.
    if (hasPlaylist())
        return;
    // The clips may outlive their list; only our objects of them go.
    for (MediaObject *object : snapshot())
        dropClipObject(object);
    detachItem();
    emit signal_listUpdated(this);
}

bool PlaylistObject::hasPlaylist()
{
    std::lock_guard<std::recursive_mutex> hold(listener->guard());
    return playlist != nullptr;
}

bool PlaylistObject::init(AvContent *content, int index)
{
    if (!content || content->getAvType() != AvContent::AV_TYPE_PLAYLIST) {
        ORVANE_ERROR("init : wrong content Type Given! ");
        return false;
    }
    MediaObject::init(content, index);
    {
        std::lock_guard<std::recursive_mutex> hold(listener->guard());
        playlist = dynamic_cast<Playlist *>(content);
        if (playlist) {
            playlist->addListener(listener, std::string());
            playlist->watchDestruction(listener);
        }
    }
    // Queued, so updateClips may be called from a catalogue thread while the list changes on this
    // object's own. Unique, so a second init doesn't make the slot run twice per signal.
    connect(this, &PlaylistObject::signal_updateClips, this, &PlaylistObject::slot_updateClips,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    // Emitted on the GUI thread only, so the clip is alive when the slot runs.
    connect(this, &PlaylistObject::signal_updateLogo, this, &PlaylistObject::slot_updateLogo,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    return true;
}

// The recorder names its timer lists of the coming days by weekday and
// orders them from today (0); the first two read as today and tomorrow.
static QString dayListTitle(const QString &title, int order)
{
    static const QString dayPrefix = QStringLiteral("schedulings.playlist.");
    // A title such as "schedulings.playlist.friday" with order 1 becomes
    // "recordings.playlist.tomorrow"; with order 2 it stays as it is.
    if (!title.startsWith(dayPrefix) || title == QLatin1String("schedulings.playlist.all"))
        return title;
    if (order == 0)
        return QStringLiteral("recordings.playlist.today");
    if (order == 1)
        return QStringLiteral("recordings.playlist.tomorrow");
    return title;
}

QString PlaylistObject::getTitle()
{
    QString title = MediaObject::getTitle();
    if (role == ROLE_TIMERS)
        title = dayListTitle(title, getChannelNumber());
    // For these two roles the title is a translation key; other lists show theirs as it came.
    if ((role == ROLE_TIMERS || role == ROLE_RECORDINGS) && !title.isEmpty())
        return QCoreApplication::translate("PlaylistObject", title.toUtf8().constData());
    return title;
}

bool PlaylistObject::isPlayable() { return count() > 0; }
int PlaylistObject::getChannelNumber() { return item ? static_cast<int>(item->getChannelNumber()) : 0; }

bool PlaylistObject::updateList()
{
    // Depends on the order of the role values. slot_updateClips prunes by the same range, so a
    // role added between these two gets both behaviours.
    if (role >= ROLE_REFRESHED_A && role <= ROLE_RECORDINGS)
        setUpdatePending(false);
    return false;
}

void PlaylistObject::clear()
{
    {
        std::lock_guard<std::recursive_mutex> hold(listener->guard());
        if (playlist)
            playlist->releaseClips();
    }
    // Runs after the playlist's guard is released, so the two steps don't nest their locks.
    MediaList::clear();
}

void PlaylistObject::insertObject(MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("insertObject trying to insert NULL object");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        object->setParentList(this);
        if (!objects.contains(object))
            objects.append(object);
        setUpdatePending(true);
    }
    emit signal_objectInserted(this, object);
}

void PlaylistObject::setFavorite(MediaObject *object, bool value, bool quiet)
{
    if (!object || !containsPointer(object)) {
        // An object that isn't in this list still gets its flag, but no signal from here.
        MediaList::setFavorite(object, value, true);
        return;
    }
    const bool old = object->isFavorite();
    // The base is told to be quiet because the signals are sent below: an update each time, a
    // state change only if the value really differs from the old one.
    MediaList::setFavorite(object, value, true);
    if (quiet)
        return;
    emit signal_objectUpdated(this, object);
    if (old != value && role != ROLE_REFRESHED_A)
        emit signal_objectStateChanged(this, object);
}

// The timer is bound to this object, so a pending fetch lapses if the list is deleted within the
// 200 ms.
void PlaylistObject::fetchClips() { QTimer::singleShot(200, this, &PlaylistObject::slot_fetchClips); }

// Builds the object and sets its parent but leaves the insertion to the caller. Null means no
// clip, a failed init or an id already listed, and callers simply skip it.
ClipObject *PlaylistObject::createClip(AvContent *clip)
{
    if (!clip) {
        ORVANE_ERROR("createClip() - invalid clip");
        return nullptr;
    }
    if (findById(clip->getObjectId()))
        return nullptr;
    auto *made = new ClipObject;
    if (!made->init(clip, getPluginIndex())) {
        ORVANE_ERROR("Evil badness! Could not initialize clipObject with given clip / avContent!");
        delete made;
        return nullptr;
    }
    made->setParentList(this);
    return made;
}

bool PlaylistObject::updateClips()
{
    bool fresh = false;
    {
        // Catalogue calls first, with no lock of ours but the playlist's
        // lifetime guard held.
        std::lock_guard<std::recursive_mutex> hold(listener->guard());
        if (!playlist)
            return false;
        fresh = playlist->hasNew();
        if (fresh)
            playlist->releaseClips();
    }
    {
        std::lock_guard<std::mutex> hold(clipMutex);
        // The flag sticks until the slot takes it. If one update finds new content and the next
        // doesn't, the single queued run still drops everything.
        dropAllPending = dropAllPending || fresh;
        // A run is already on its way and will read the clips when it starts, so a burst of
        // notifications costs one refresh.
        if (updateQueued)
            return true;
        updateQueued = true;
    }
    emit signal_updateClips();
    return true;
}

std::vector<Clip *> PlaylistObject::readClips()
{
    std::lock_guard<std::recursive_mutex> hold(listener->guard());
    if (!playlist)
        return {};
    // The size may change between the two calls; a short read is retried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int size = playlist->getSize();
        std::vector<Clip *> clips = playlist->getClips2(0, size);
        // For example, a size of 10 with 9 clips returned means the playlist changed in between,
        // so both are read again.
        if (static_cast<int>(clips.size()) == size)
            return clips;
    }
    // After three mismatches the list is taken in a single call, with no size to compare.
    return playlist->getClips();
}

void PlaylistObject::dropClipObject(MediaObject *object)
{
    // The order matters: the object leaves the list first, so lookups no longer find it while it
    // is stripped of its content and disposed of.
    removeObject(object);
    object->init(nullptr, -1);
    disposeObject(object);
}

bool PlaylistObject::slot_updateClips()
{
    bool dropAll = false;
    {
        std::lock_guard<std::mutex> hold(clipMutex);
        // Both flags are reset before the clips are read. An update that arrives during the read
        // queues another run, so its change isn't lost.
        dropAll = dropAllPending;
        dropAllPending = false;
        updateQueued = false;
    }
    if (!hasPlaylist())
        return false;
    const std::vector<Clip *> clips = readClips();
    QSet<int> listed;
    for (Clip *clip : clips)
        if (clip)
            listed.insert(clip->getObjectId());

    const bool prune = role >= ROLE_REFRESHED_A && role <= ROLE_RECORDINGS;
    bool changed = false;
    if (dropAll || prune) {
        for (MediaObject *object : snapshot()) {
            // With 5, 6 and 7 shown and 6, 7 and 8 listed, pruning drops 5 and the loop below adds
            // 8. Roles outside the range keep 5 until a full drop.
            if (dropAll || !listed.contains(object->getId())) {
                dropClipObject(object);
                changed = true;
            }
        }
    }
    for (Clip *clip : clips) {
        if (!clip || findById(clip->getObjectId()))
            continue;
        changed = true;
        switch (role) {
        case ROLE_CATALOGUE_ORDER:
            insertClipAt(clip, indexInPlaylist(clip));
            break;
        case ROLE_RECORDINGS:
            insertClipSorted(clip, false);
            break;
        case ROLE_TIMERS:
            insertClipSorted(clip, true);
            break;
        default:
            if (ClipObject *made = createClip(clip)) {
                insertObject(made);
                emit signal_updateLogo(made);
            }
            break;
        }
    }
    emit signal_listUpdated(this);
    // Comes last because each insert above sets the pending flag again.
    setUpdatePending(false);
    return changed;
}

int PlaylistObject::indexInPlaylist(Clip *clip)
{
    std::lock_guard<std::recursive_mutex> hold(listener->guard());
    // Without a playlist the result is -1, which insertClipAt turns into the front of the list.
    return playlist ? playlist->indexOf(clip) : -1;
}

void PlaylistObject::insertClipAt(AvContent *clip, int position)
{
    ClipObject *made = createClip(clip);
    if (!made)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        // The position counts the catalogue's entries, and ours may be fewer: 9 in a list of 4
        // appends, and -1 goes to the front.
        objects.insert(qBound(0, position, objects.size()), made);
        setUpdatePending(true);
    }
    // slot_updateLogo ignores clips that aren't in the list, so this must follow the insert. The
    // slot is connected directly, so it has run before listeners hear of the new clip.
    emit signal_updateLogo(made);
    emit signal_objectInserted(this, made);
}

bool PlaylistObject::startsEarlier(MediaObject *a, MediaObject *b) { return a->getStartTime() < b->getStartTime(); }

void PlaylistObject::insertClipSorted(AvContent *clip, bool ascending)
{
    ClipObject *made = createClip(clip);
    if (!made)
        return;
    // Descending order swaps the arguments instead of negating the result, so equal start times
    // still compare as neither before the other, as the sort requires. Timers run earliest first,
    // recordings latest first.
    auto before = [ascending](MediaObject *a, MediaObject *b) {
        return ascending ? startsEarlier(a, b) : startsEarlier(b, a);
    };
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        objects.insert(std::upper_bound(objects.begin(), objects.end(), made, before), made);
        setUpdatePending(true);
        // Also moves entries whose start time has changed since they were inserted; being stable,
        // it keeps equal times in their present order.
        std::stable_sort(objects.begin(), objects.end(), before);
    }
    emit signal_updateLogo(made);
    emit signal_objectInserted(this, made);
}

void PlaylistObject::slot_fetchClips()
{
    std::lock_guard<std::recursive_mutex> hold(listener->guard());
    if (!playlist)
        return;
    // A count equal to fetchLimit still fetches, one above it doesn't. After loadMore the flag
    // stays set, so the next run stops here and only clears the pending state.
    if (count() > fetchLimit || moreRequested) {
        setUpdatePending(false);
        return;
    }
    if (playlist->hasMore()) {
        playlist->loadMore();
        moreRequested = true;
    } else {
        moreRequested = playlist->checkNew();
    }
}

void PlaylistObject::slot_updateLogo(ClipObject *clip)
{
    if (!clip || !containsPointer(clip))
        return;
    AvContent *content = clip->getAvContent();
    if (!content)
        return;
    AvContent *target = nullptr;
    std::string targetName;
    unsigned int targetNetwork = 0;
    // Recordings and schedulings show the logo of the service they belong to; other clips load
    // their own.
    if (auto *recording = dynamic_cast<Recording *>(content)) {
        target = recording->getTargetService();
        targetName = recording->getTargetServiceName();
        targetNetwork = recording->getTargetServiceNetworkId();
    } else if (auto *scheduling = dynamic_cast<Scheduling *>(content)) {
        target = scheduling->getTargetService();
        targetName = scheduling->getTargetServiceName();
        targetNetwork = scheduling->getTargetServiceNetworkId();
    } else {
        clip->loadLogo();
        return;
    }
    // The name and network stored with the clip serve only when the service can't be resolved;
    // otherwise the live service's name wins.
    if (target) {
        targetName = target->getName();
        if (auto *service = dynamic_cast<Service *>(target))
            targetNetwork = service->getOriginalNetwork() < 0 ? 0u : static_cast<unsigned int>(service->getOriginalNetwork());
    }
    setObjectLogo(clip, SvgTool::instance()->getLogoByName(targetName, targetNetwork, 0, 0));
}
