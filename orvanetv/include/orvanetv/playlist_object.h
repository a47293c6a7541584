#pragma once

#include "orvanetv/media_list.h"

#include <mutex>

#include <vector>

class Clip;
class ClipObject;
class Playlist;
class PlaylistObjectListener;

// The clips of one catalogue playlist. Clip contents change in two steps:
// updateClips (any thread, usually the catalogue's listener) notes what
// happened and queues slot_updateClips, which drops stale objects and adds
// new ones on the GUI thread. Clip objects are never touched elsewhere.
class PlaylistObject : public MediaList
{
    Q_OBJECT

public:
    enum Role {
        ROLE_NONE = 0,
        ROLE_DEFAULT = 1,
        ROLE_RELATED = 2,
        ROLE_SEARCH = 3,
        ROLE_REFRESHED_A = 4,
        ROLE_CATALOGUE_ORDER = 5,
        ROLE_TIMERS = 6,
        ROLE_RECORDINGS = 7
    };

    PlaylistObject();
    ~PlaylistObject() override;

    bool init(AvContent *item, int pluginIndex) override;
    QString getTitle() override;
    bool isPlayable() override;
    int getChannelNumber() override;
    bool updateList() override;
    void clear() override;
    void insertObject(MediaObject *object) override;
    void setFavorite(MediaObject *object, bool value, bool quiet) override;
    using MediaList::setFavorite;

    // Asks the catalogue for more clips 200 ms later.
    virtual void fetchClips();

    ClipObject *createClip(AvContent *clip);
    bool updateClips();
    void insertClipAt(AvContent *clip, int position);
    void insertClipSorted(AvContent *clip, bool ascending);
    MediaObject *getClipAt(int index) { return getObjectUnchecked(index); }
    void setMoreRequested(bool value) { moreRequested = value; }
    bool isMoreRequested() const { return moreRequested; }
    int getFetchLimit() const { return fetchLimit; }

    // The catalogue deleted the playlist (any thread): it is not used again
    // and the clip objects go on the GUI thread.
    void forgetPlaylist(Playlist *destroyed);
    bool hasPlaylist();

    int role = ROLE_NONE;

public slots:
    void slot_updateLogo(ClipObject *clip);
    bool slot_updateClips();
    void slot_fetchClips();
    void slot_playlistGone();

signals:
    void signal_playlistGone();
    void signal_updateLogo(ClipObject *clip);
    void signal_updateClips();

private:
    std::vector<Clip *> readClips();
    void dropClipObject(MediaObject *object);
    static bool startsEarlier(MediaObject *a, MediaObject *b);
    int indexInPlaylist(Clip *clip);

    // Read and used under the listener's guard.
    Playlist *playlist = nullptr;
    int fetchLimit = 50;
    bool moreRequested = false;
    // Guards the notes updateClips leaves for slot_updateClips; never held
    // across a call into the catalogue.
    std::mutex clipMutex;
    bool dropAllPending = false;
    bool updateQueued = false;
    PlaylistObjectListener *listener = nullptr;
};
