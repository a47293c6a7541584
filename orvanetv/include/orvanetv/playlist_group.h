#pragma once

#include "orvanetv/media_list_group.h"

#include <QHash>
#include <QList>

#include <vector>

class Clip;
class Playlist;
class PlaylistObject;

// A group of playlists built from the playlist vectors a plug-in handler or
// the recorder hands over. The group owns and deletes its playlist objects.
class PlaylistGroup : public MediaListGroup
{
    Q_OBJECT

public:
    PlaylistGroup();
    ~PlaylistGroup() override;

    int getId() override;
    int getObjectType() override;
    bool updateList() override;
    void insertObject(MediaObject *object) override;
    MediaObject *getCurrentObject() override;
    void setCurrentObject(MediaObject *object) override;
    void clear() override;

    virtual void setRoleForAll(int role);
    virtual void addPlaylist(PlaylistObject *playlist);
    virtual void setObjectType(int type);
    virtual void setDefaultRole(int role);
    virtual int getDefaultRole();

    void createPlaylistObject(Playlist *playlist, int pluginIndex);
    void updateContent(Playlist *playlist, std::vector<Clip *> *clips, int pluginIndex);
    void setPlaylists(std::vector<Playlist *> playlists, int pluginIndex);
    bool addNewPlaylists(std::vector<Playlist *> *playlists, int pluginIndex);
    PlaylistObject *getPlaylistAt(int index);
    QList<PlaylistObject *> getPlaylistsByRole(int role);

    static bool playlistLess(MediaObject *a, MediaObject *b);

public slots:
    void slot_clipsUpdated(MediaList *list);
    void slot_clipsInserted(MediaList *list, MediaObject *object);
    void slot_updateLogo(PlaylistObject *playlist);

signals:
    void signal_updateLogo(PlaylistObject *playlist);

protected:
    // Lists without owning: the collection mirrors other groups.
    explicit PlaylistGroup(bool owning);
    void releaseObjects();

    int objectType = TYPE_PLAYLIST_GROUP;
    QHash<int, std::vector<Playlist *> *> playlistsByPlugin;
    int defaultRole = 1;
    bool owning = true;
};

// Holds the playlists of other groups, flattened, and re-emits their
// changes. It only lists them: each group deletes its own.
class PlaylistGroupCollection : public PlaylistGroup
{
    Q_OBJECT

public:
    PlaylistGroupCollection();
    ~PlaylistGroupCollection() override;

    void addGroup(MediaListGroup *group);
    void startUpdateTask() override;
    void stopUpdateTask() override;

public slots:
    void slot_listUpdated(MediaList *list);
    void slot_containedListUpdated(MediaListGroup *group, MediaList *list);
    void slot_objectInserted(MediaList *list, MediaObject *object);
    void slot_objectIsToRemoved(MediaList *list, MediaObject *object);

private:
    QList<QPointer<MediaListGroup>> groups;
};
