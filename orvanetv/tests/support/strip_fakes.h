#pragma once
// Model objects and lists for the strip and playlist tests and the gallery:
// every value a tile or row reads is a plain field.

#include "orvanetv/media_list.h"
#include "orvanetv/playlist_object.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

namespace orvane_test {

class FakeStripObject : public MediaObject
{
public:
    FakeStripObject(int id, const QString &title, const QPixmap &logo = QPixmap())
        : fakeId(id), fakeTitle(title), fakeLogo(logo)
    {
    }
    int getId() override { return fakeId; }
    QString getTitle() override { return fakeTitle; }
    int getObjectType() override { return type; }
    bool isPlayable() override { return playable; }
    bool isRecorded() override { return recordedFlag; }
    bool isProtected() override { return protectedFlag; }
    QString getDurationTimeString() override { return duration; }
    QPixmap getLogo() override { return fakeLogo; }
    void setLogo(QPixmap logo) override { fakeLogo = logo; }
    QPixmap getDefaultLogo() override { return fakeDefaultLogo; }
    void setDefaultLogo(QPixmap logo) override { fakeDefaultLogo = logo; }
    void loadLogo() override { ++logoRequests; }

    int fakeId;
    QString fakeTitle;
    QPixmap fakeLogo;
    QPixmap fakeDefaultLogo;
    int type = TYPE_SERVICE;
    bool playable = true;
    bool recordedFlag = false;
    bool protectedFlag = false;
    QString duration;
    int logoRequests = 0;
};

// Keeps its objects in insertion order and deletes them with itself.
class FakeStripList : public MediaList
{
public:
    explicit FakeStripList(int objectType = TYPE_SERVICES_GROUP) : type(objectType) {}
    ~FakeStripList() override { clear(); }
    bool init(AvContent *content, int index) override { return MediaObject::init(content, index); }
    int getChannelNumber() override { return 0; }
    bool updateList() override { return false; }
    int getObjectType() override { return type; }
    void insertObject(MediaObject *object) override
    {
        {
            std::lock_guard<std::recursive_mutex> hold(listMutex);
            object->setParentList(this);
            objects.append(object);
        }
        emit signal_objectInserted(this, object);
    }
    // The objects have no catalogue item: found by their own ids.
    MediaObject *findById(int wanted) override
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        for (MediaObject *object : objects)
            if (object->getId() == wanted)
                return object;
        return nullptr;
    }
    FakeStripObject *add(int id, const QString &title, const QPixmap &logo = QPixmap())
    {
        auto *object = new FakeStripObject(id, title, logo);
        insertObject(object);
        return object;
    }
    int type;
};

// A playlist that counts its requests for more clips instead of asking a
// catalogue.
class CountingPlaylist : public PlaylistObject
{
public:
    void fetchClips() override { ++fetches; }
    int getObjectType() override { return TYPE_PLAYLIST; }
    QString getTitle() override { return title; }
    int fetches = 0;
    QString title = QStringLiteral("Playlist");
};

// Signal spies read the model pointers the signals carry.
inline void registerModelPointers()
{
    qRegisterMetaType<MediaObject *>();
    qRegisterMetaType<MediaList *>();
}

// A logo with a coloured frame and its number, as a channel logo would be.
inline QPixmap fakeLogo(int n, QSize size = QSize(160, 90))
{
    QPixmap pixmap(size);
    pixmap.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::white, 4));
    painter.drawRect(pixmap.rect().adjusted(2, 2, -2, -2));
    QFont font = painter.font();
    font.setPixelSize(size.height() / 2);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::number(n));
    return pixmap;
}

} // namespace orvane_test
