#pragma once
// Streaming doubles and clip playlists for the search and extras screens:
// the notifier answers searches from playlists the test prepared and
// records what it was asked.

#include "orvanetv/clip_object.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playlist_object.h"

#include "fake_catalogue.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace orvane_test {

// A catalogue clip whose texts the test chooses.
class TextClip : public FakeClip
{
public:
    TextClip(unsigned int id, const std::string &title) : FakeClip(id, title) {}
    std::string getUploader() override { return uploader; }
    unsigned int getViewCount() override { return views; }
    unsigned int getDuration() override { return seconds; }
    std::string uploader = "uploader";
    unsigned int views = 7;
    unsigned int seconds = 95;
};

// A playlist of clip objects over catalogue clips it keeps; the objects go
// with the list, the catalogue clips after them.
class ClipPlaylist : public PlaylistObject
{
public:
    explicit ClipPlaylist(int playlistRole, const QString &name = QStringLiteral("Results"))
        : title(name)
    {
        role = playlistRole;
    }
    ~ClipPlaylist() override { clear(); }
    int getObjectType() override { return TYPE_PLAYLIST; }
    QString getTitle() override { return title; }
    void fetchClips() override { ++fetches; }

    ClipObject *addClip(const std::string &name, const std::string &description = std::string(),
                        const std::string &uploader = "uploader", unsigned int views = 7)
    {
        items.push_back(std::make_unique<TextClip>(nextId++, name));
        items.back()->setDescription(description);
        items.back()->uploader = uploader;
        items.back()->views = views;
        auto *clip = new ClipObject;
        clip->init(items.back().get(), 0);
        insertObject(clip);
        return clip;
    }
    TextClip *item(int index) { return items.at(index).get(); }

    QString title;
    int fetches = 0;

private:
    unsigned int nextId = 300;
    std::vector<std::unique_ptr<TextClip>> items;
};

// Answers keyword searches with the next prepared playlist and related
// searches with the related one.
class SearchingStreamingNtf : public NtfStreaming
{
public:
    void updatePlaylists() override { ++updates; }
    PlaylistObject *searchClips(MediaList *list, MediaObject *object, int role) override
    {
        relatedAsked.append({list, object});
        relatedRoles << role;
        return related;
    }
    PlaylistObject *searchClipsByKeywords(QStringList keywords, int role) override
    {
        searches.append({keywords, role});
        return results.isEmpty() ? nullptr : results.takeFirst();
    }
    QList<PlaylistObject *> playlistsByRole(int role) override
    {
        return role == PlaylistObject::ROLE_RELATED && related ? QList<PlaylistObject *>{related}
                                                                : QList<PlaylistObject *>();
    }
    void refreshPlaylists() override {}

    QList<PlaylistObject *> results;
    PlaylistObject *related = nullptr;
    QList<QPair<QStringList, int>> searches;
    QList<QPair<MediaList *, MediaObject *>> relatedAsked;
    QList<int> relatedRoles;
    int updates = 0;
};

} // namespace orvane_test
