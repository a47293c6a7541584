/*
 * Keeps playlist objects in one ordered list, creates them from catalogue playlists stored per
 * plugin index, and can merge several groups into a collection that doesn't own its entries.
 * setPlaylists only stores the catalogue pointers; updateList later makes objects for the ids not
 * listed yet. Updates of a contained playlist surface as signal_containedListUpdated, which a
 * collection passes on under its own name. The object list is guarded by listMutex, and
 * insertObject emits only after giving up that lock.
 */
#include "orvanetv/playlist_group.h"

#include "orvanetv/log.h"
#include "orvanetv/playlist_object.h"

#include <vimbal/playlist.h>

#include <mutex>

#include <algorithm>

PlaylistGroup::PlaylistGroup()
    : PlaylistGroup(true)
{
}

// With owns false, clearing or destroying the group empties its list but leaves the objects alive.
PlaylistGroup::PlaylistGroup(bool owns)
    : MediaListGroup(nullptr), owning(owns)
{
    title = QStringLiteral("PlaylistGroup");
    connect(this, &PlaylistGroup::signal_updateLogo, this, &PlaylistGroup::slot_updateLogo);
}

PlaylistGroup::~PlaylistGroup()
{
    stopUpdateTask();
    disconnect(this, &PlaylistGroup::signal_updateLogo, this, &PlaylistGroup::slot_updateLogo);
    releaseObjects();
    // Only the vectors are ours; the playlists they point to are left alone.
    for (std::vector<Playlist *> *stored : qAsConst(playlistsByPlugin))
        delete stored;
}

void PlaylistGroup::releaseObjects()
{
    // The removal signal goes out first, so a collection drops its entry
    // before the object is deleted.
    const QVector<MediaObject *> taken = takeAllObjects();
    if (!owning)
        return;
    for (MediaObject *object : taken)
        disposeObject(object);
}

void PlaylistGroup::clear()
{
    releaseObjects();
    emit signal_listUpdated(this);
}

int PlaylistGroup::getId() { return -1; }
int PlaylistGroup::getObjectType() { return objectType; }

// Two playlists compare by channel number; a pair with any other type compares by address.
bool PlaylistGroup::playlistLess(MediaObject *a, MediaObject *b)
{
    if (a->getObjectType() == TYPE_PLAYLIST && b->getObjectType() == TYPE_PLAYLIST)
        return static_cast<MediaList *>(a)->getChannelNumber() < static_cast<MediaList *>(b)->getChannelNumber();
    return a < b;
}

bool PlaylistGroup::updateList()
{
    bool created = false;
    const QList<int> plugins = playlistsByPlugin.keys();
    for (int plugin : plugins)
        if (addNewPlaylists(playlistsByPlugin.value(plugin), plugin))
            created = true;
    return created;
}

void PlaylistGroup::insertObject(MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("insertObject trying to insert NULL object");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        // An object with content is a duplicate if its pointer or its id is already listed; one
        // without content is checked by pointer alone.
        if (objects.contains(object) || (object->getAvContent() && findById(object->getId())))
            return;
        // upper_bound puts a new entry behind those with an equal number: a second playlist on
        // channel 3 follows the first. The number is read at this moment, so a later change
        // doesn't move the entry.
        objects.insert(std::upper_bound(objects.begin(), objects.end(), object, &PlaylistGroup::playlistLess),
                       object);
    }
    // Sent outside the lock, so directly connected slots don't run with listMutex held by this
    // call.
    emit signal_objectInserted(this, object);
}

MediaObject *PlaylistGroup::getCurrentObject()
{
    // With no current object the first entry stands in, so null comes back only for an empty list.
    if (currentObject)
        return currentObject.data();
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    return objects.isEmpty() ? nullptr : objects.first();
}

void PlaylistGroup::setCurrentObject(MediaObject *object)
{
    // Null is ignored, so the choice can't be cleared through this setter; the collection clears
    // its own when the object is removed.
    if (object && object != currentObject)
        currentObject = object;
}

void PlaylistGroup::setRoleForAll(int role)
{
    for (MediaObject *object : snapshot())
        if (auto *playlist = qobject_cast<PlaylistObject *>(object))
            playlist->role = role;
}

// Takes a ready-made playlist object, while createPlaylistObject builds one from the catalogue. A
// role the caller has set is kept; only ROLE_NONE is replaced by the default.
void PlaylistGroup::addPlaylist(PlaylistObject *playlist)
{
    if (!playlist || containsPointer(playlist) || (playlist->getAvContent() && findById(playlist->getId())))
        return;
    if (playlist->role == PlaylistObject::ROLE_NONE)
        playlist->role = defaultRole;
    if (playlist->getScaledDefaultLogo(playlist, 0, 0).isNull())
        playlist->setObjectDefaultLogo(playlist, QPixmap());
    playlist->setUpdatePending(true);
    // Unique, so a playlist that was taken out and is added again doesn't report each update
    // twice.
    connect(playlist, &MediaList::signal_listUpdated, this, &PlaylistGroup::slot_clipsUpdated,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    connect(playlist, &MediaList::signal_objectInserted, this, &PlaylistGroup::slot_clipsInserted,
            Qt::UniqueConnection);
    insertObject(playlist);
}

void PlaylistGroup::setObjectType(int type) { objectType = type; }
void PlaylistGroup::setDefaultRole(int role) { defaultRole = role; }
int PlaylistGroup::getDefaultRole() { return defaultRole; }

void PlaylistGroup::createPlaylistObject(Playlist *playlist, int pluginIndex)
{
    if (!playlist) {
        ORVANE_ERROR("createPlaylistObject() - invalid playlist");
        return;
    }
    if (findById(playlist->getObjectId()))
        return;
    auto *made = new PlaylistObject;
    made->init(playlist, pluginIndex);
    made->role = defaultRole;
    made->setUpdatePending(false);
    connect(made, &MediaList::signal_listUpdated, this, &PlaylistGroup::slot_clipsUpdated,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    insertObject(made);
    // insertObject returns nothing when it refuses a duplicate, so looking for the pointer
    // afterwards is how to tell. A refused object has no other holder and is deleted here.
    if (!containsPointer(made)) {
        delete made;
        return;
    }
    emit signal_updateLogo(made);
}

void PlaylistGroup::updateContent(Playlist *playlist, std::vector<Clip *> *clips, int pluginIndex)
{
    if (!playlist) {
        ORVANE_ERROR("updateContent() - invalid playlist");
        return;
    }
    // The clip vector is only checked for null. The clips themselves are read from the playlist
    // after updateClips has queued the work.
    if (!clips) {
        ORVANE_ERROR("updateContent() - invalid clip list");
        return;
    }
    MediaList *list = getListById(playlist->getObjectId());
    if (!list) {
        // The id belongs to an entry that isn't a list, so createPlaylistObject would refuse it
        // too.
        if (findById(playlist->getObjectId()))
            return;
        createPlaylistObject(playlist, pluginIndex);
        list = getListById(playlist->getObjectId());
        if (!list)
            return;
    }
    if (auto *playlistObject = qobject_cast<PlaylistObject *>(list))
        playlistObject->updateClips();
}

// Replaces the vector kept for this plugin index and frees the old one; on the first call the
// default is null and the delete does nothing. The playlists must stay alive for as long as
// updateList may read them from here.
void PlaylistGroup::setPlaylists(std::vector<Playlist *> playlists, int pluginIndex)
{
    delete playlistsByPlugin.value(pluginIndex, nullptr);
    playlistsByPlugin.insert(pluginIndex, new std::vector<Playlist *>(std::move(playlists)));
}

bool PlaylistGroup::addNewPlaylists(std::vector<Playlist *> *playlists, int pluginIndex)
{
    if (!playlists)
        return false;
    bool created = false;
    for (Playlist *playlist : *playlists) {
        // Listed ids are skipped, which makes repeated runs over the same vector harmless: with
        // ids 4 and 7 stored and 4 already listed, only 7 is created.
        if (!playlist || findById(playlist->getObjectId()))
            continue;
        createPlaylistObject(playlist, pluginIndex);
        created = true;
    }
    return created;
}

PlaylistObject *PlaylistGroup::getPlaylistAt(int index) { return qobject_cast<PlaylistObject *>(getObject(index)); }

QList<PlaylistObject *> PlaylistGroup::getPlaylistsByRole(int role)
{
    QList<PlaylistObject *> found;
    for (MediaObject *object : snapshot()) {
        auto *playlist = qobject_cast<PlaylistObject *>(object);
        if (playlist && playlist->role == role)
            found << playlist;
    }
    return found;
}

void PlaylistGroup::slot_clipsUpdated(MediaList *list) { emit signal_containedListUpdated(this, list); }
void PlaylistGroup::slot_clipsInserted(MediaList *list, MediaObject *) { emit signal_containedListUpdated(this, list); }

void PlaylistGroup::slot_updateLogo(PlaylistObject *playlist)
{
    if (playlist)
        playlist->setObjectDefaultLogo(playlist, QPixmap());
}

PlaylistGroupCollection::PlaylistGroupCollection()
    : PlaylistGroup(false)
{
    title = QStringLiteral("PlaylistGroupCollection");
}

PlaylistGroupCollection::~PlaylistGroupCollection()
{
    // Groups are held by QPointer, so one that was deleted earlier reads as null and is passed
    // over.
    for (const QPointer<MediaListGroup> &group : qAsConst(groups))
        if (group)
            disconnect(group, nullptr, this, nullptr);
}

void PlaylistGroupCollection::addGroup(MediaListGroup *group)
{
    if (!group || groups.contains(group))
        return;
    groups << group;
    // Entries the group already has are copied here; later ones arrive through
    // slot_objectInserted.
    for (MediaObject *object : group->snapshot())
        insertObject(object);
    connect(group, &MediaList::signal_listUpdated, this, &PlaylistGroupCollection::slot_listUpdated,
            Qt::DirectConnection);
    connect(group, &MediaListGroup::signal_containedListUpdated, this,
            &PlaylistGroupCollection::slot_containedListUpdated, Qt::DirectConnection);
    connect(group, &MediaList::signal_objectInserted, this, &PlaylistGroupCollection::slot_objectInserted,
            Qt::DirectConnection);
    // Must be direct: the group deletes its objects after this signal, so a queued slot would run
    // with a dangling pointer.
    connect(group, &MediaList::signal_objectIsToRemoved, this, &PlaylistGroupCollection::slot_objectIsToRemoved,
            Qt::DirectConnection);
}

void PlaylistGroupCollection::startUpdateTask()
{
    MediaListGroup::startUpdateTask();
    for (const QPointer<MediaListGroup> &group : qAsConst(groups))
        if (group)
            group->startUpdateTask();
}

void PlaylistGroupCollection::stopUpdateTask()
{
    MediaListGroup::stopUpdateTask();
    for (const QPointer<MediaListGroup> &group : qAsConst(groups))
        if (group)
            group->stopUpdateTask();
}

// Relayed with the collection as sender, so listeners see the merged list change and not the
// single group.
void PlaylistGroupCollection::slot_listUpdated(MediaList *) { emit signal_listUpdated(this); }

void PlaylistGroupCollection::slot_containedListUpdated(MediaListGroup *, MediaList *list)
{
    emit signal_containedListUpdated(this, list);
}

void PlaylistGroupCollection::slot_objectInserted(MediaList *list, MediaObject *object)
{
    if (qobject_cast<PlaylistGroup *>(list) && qobject_cast<PlaylistObject *>(object))
        insertObject(object);
}

void PlaylistGroupCollection::slot_objectIsToRemoved(MediaList *list, MediaObject *object)
{
    if (!qobject_cast<PlaylistGroup *>(list) || !qobject_cast<PlaylistObject *>(object))
        return;
    // Only the entry goes: the object is still its group's.
    emit signal_objectIsToRemoved(this, object);
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        objects.removeOne(object);
        if (currentObject == object)
            currentObject.clear();
    }
    // Comes after the entry is gone and the lock is free, whereas the removal signal above went
    // out while the object was still listed.
    emit signal_listUpdated(this);
}
