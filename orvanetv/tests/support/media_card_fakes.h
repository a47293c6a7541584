#pragma once
// Model objects, lists and groups for the media card tests and the gallery:
// every value a card reads is a plain field, and lists keep the order in
// which objects were added.

#include "orvanetv/button_base.h"
#include "orvanetv/media_list.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/ov_program.h"

#include <QDateTime>
#include <QPixmap>

#include <utility>

class AvContent;

namespace orvane_test {

template <class Base>
class WithCardFields : public Base
{
public:
    template <class... Args>
    explicit WithCardFields(Args &&...args)
        : Base(std::forward<Args>(args)...)
    {
    }
    int getId() override { return id; }
    QString getTitle() override { return title; }
    QString getDescription() override { return description; }
    int getObjectType() override { return type; }
    bool isPlayable() override { return playable; }
    bool isFavorite() override { return favorite; }
    void setFavorite(bool value) override { favorite = value; }
    bool isRecorded() override { return recorded; }
    bool isActiveRecording() override { return activeRecording; }
    bool isPlaying() override { return playing; }
    int getRecommendationsCount() override { return recommendations; }
    // MediaObject::isRecording reads the kind of the catalogue item.
    void setItem(AvContent *content) { this->item = content; }

    int id = 0;
    QString title;
    QString description;
    int type = MediaObject::TYPE_CLIP;
    bool playable = true;
    bool favorite = false;
    bool recorded = false;
    bool activeRecording = false;
    bool playing = false;
    int recommendations = 0;
};

using CardObject = WithCardFields<MediaObject>;

// A broadcast programme with fixed local start and end.
class CardProgram : public WithCardFields<OvProgram>
{
public:
    CardProgram(const QString &name, QDateTime startTime, QDateTime endTime)
        : WithCardFields<OvProgram>(nullptr)
        , start(std::move(startTime))
        , end(std::move(endTime))
    {
        title = name;
        type = MediaObject::TYPE_TV_PROGRAM;
    }
    QDateTime getStartDateTime() override { return start; }
    QDateTime getEndDateTime() override { return end; }
    QTime getStartTimeOfDay() override { return start.time(); }
    QTime getEndTimeOfDay() override { return end.time(); }

    QDateTime start;
    QDateTime end;
};

// A channel or playlist of objects in the order added; deletes them with
// itself.
class CardList : public MediaList
{
public:
    explicit CardList(const QString &name = QString(), int objectType = TYPE_SERVICE)
        : title(name)
        , type(objectType)
    {
    }
    ~CardList() override { clear(); }
    bool init(AvContent *content, int index) override { return MediaObject::init(content, index); }
    int getChannelNumber() override { return 0; }
    bool updateList() override { return false; }
    int getObjectType() override { return type; }
    QString getTitle() override { return title; }
    bool isPlayable() override { return playable; }
    void insertObject(MediaObject *object) override
    {
        {
            std::lock_guard<std::recursive_mutex> hold(listMutex);
            object->setParentList(this);
            objects.append(object);
        }
        emit signal_objectInserted(this, object);
    }
    template <class Object>
    Object *add(Object *object)
    {
        insertObject(object);
        return object;
    }
    // Empties the list and tells its listeners.
    void empty() { clear(); }

    QString title;
    int type;
    bool playable = true;
};

// A navigation group of lists in the order added.
class CardGroup : public MediaListGroup
{
public:
    ~CardGroup() override { clear(); }
    int getObjectType() override { return TYPE_SERVICES_GROUP; }
    bool updateList() override { return false; }
    void insertObject(MediaObject *object) override
    {
        {
            std::lock_guard<std::recursive_mutex> hold(listMutex);
            object->setParentList(this);
            objects.append(object);
        }
        emit signal_objectInserted(this, object);
    }
    CardList *addList(const QString &name)
    {
        auto *list = new CardList(name);
        insertObject(list);
        return list;
    }
};

// Signal spies read the pointers the card signals carry.
inline void registerCardPointers()
{
    qRegisterMetaType<MediaObject *>();
    qRegisterMetaType<MediaList *>();
    qRegisterMetaType<ButtonBase *>();
}

} // namespace orvane_test
