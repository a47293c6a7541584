/*
 * Builds the group, list and entry tree that the recordings table reads, without a real recorder
 * behind it. RecGroup::addList makes a RecList, fills it through RecList::add and then inserts it
 * into the group; both insertions set the parent, append under the list's mutex and then emit the
 * signal. Each entry owns the fake catalogue item that its base class sees through a bare pointer.
 * Texts, times and states are public fields, so a test can change them after the tree is built.
 */
#pragma once
// Recording and timer groups for the recordings screen's tests: lists of
// clip objects whose texts, times and states the test sets directly.

#include "fake_recorder.h"

#include "orvanetv/clip_object.h"
#include "orvanetv/media_list.h"
#include "orvanetv/media_list_group.h"

#include <QPixmap>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace orvane_test {

// A recording (finished or running) or a timer, as the table reads it.
class RecEntry : public ClipObject
{
public:
    // Finished and Running share the same sort of catalogue item and differ only in the active
    // flag; Timer gets an item of its own sort.
    enum Kind { Finished, Running, Timer };

    RecEntry(int id, const QString &name, Kind kind)
        : entryId(id)
        , title(name)
    {
        if (kind == Timer)
            content = std::make_unique<FakeTimer>(id, name.toStdString());
        else
            content = std::make_unique<FakeRecorded>(id, name.toStdString());
        // The base class sees the item through this bare pointer, while content keeps the
        // ownership.
        item = content.get();
        active = kind == Running;
    }
    // content is freed after this body but before the base destructor runs, so the pointer is
    // cleared first and the base never meets a freed item.
    ~RecEntry() override { item = nullptr; }

    int getId() override { return entryId; }
    QString getTitle() override { return title; }
    QString getDescription() override { return description; }
    unsigned int getDuration() override { return duration; }
    QString getStartTimeString(const QString &format) override { return start.toString(format); }
    QString getEndTimeString(const QString &format) override { return end.toString(format); }
    QString getDateString(const QString &format) override { return start.date().toString(format); }
    QDateTime getStartTime() override { return start; }
    QString getServiceName() override { return service; }
    bool isActiveRecording() override { return active; }
    bool isBlockedByParentalControl() override { return blocked; }

    int entryId;
    QString title;
    QString description;
    QString service = QStringLiteral("Aurora");
    // The 3600 seconds match the default times, 20:15 to 21:15, but nothing ties the fields
    // together: a test that moves start or end sets the duration too.
    unsigned int duration = 3600;
    QDateTime start = QDateTime(QDate(2026, 6, 10), QTime(20, 15));
    QDateTime end = QDateTime(QDate(2026, 6, 10), QTime(21, 15));
    bool active = false;
    bool blocked = false;

private:
    std::unique_ptr<AvContent> content;
};

// One period list ("recordings.playlist.today" ...); deletes its entries.
class RecList : public MediaList
{
public:
    explicit RecList(const QString &name)
        : title(name)
    {
    }
    // Cleared here, while the object is still a RecList and its own overrides are in force.
    ~RecList() override { clear(); }
    // Goes straight to MediaObject and so bypasses any init that MediaList has.
    bool init(AvContent *content, int index) override { return MediaObject::init(content, index); }
    int getChannelNumber() override { return 0; }
    bool updateList() override { return false; }
    int getObjectType() override { return TYPE_PLAYLIST; }
    QString getTitle() override { return title; }
    void insertObject(MediaObject *object) override
    {
        {
            // The lock ends with the inner block, so listeners of the signal run without this hold
            // on the mutex and find the object already in the list. The object must not be null.
            std::lock_guard<std::recursive_mutex> hold(listMutex);
            object->setParentList(this);
            objects.append(object);
        }
        emit signal_objectInserted(this, object);
    }
    QPixmap getScaledLogo(MediaObject *, int width, int height) override
    {
        // Scaling a null pixmap makes Qt print a warning, so an unset logo is returned as an empty
        // one. A set logo is stretched to exactly width by height, whatever its proportions.
        return logo.isNull() ? QPixmap() : logo.scaled(width, height);
    }
    // The returned pointer is for the test's convenience; the entry belongs to the list, so the
    // test must not delete it.
    RecEntry *add(int id, const QString &name, RecEntry::Kind kind)
    {
        auto *entry = new RecEntry(id, name, kind);
        insertObject(entry);
        return entry;
    }

    QString title;
    QPixmap logo;
};

// The recordings (515) or timers (516) group.
class RecGroup : public MediaListGroup
{
public:
    explicit RecGroup(int objectType)
        : type(objectType)
    {
        setUpdateTaskEnabled(false);
    }
    ~RecGroup() override { clear(); }
    int getObjectType() override { return type; }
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
    RecList *addList(const QString &name, int entries, RecEntry::Kind kind, int firstId)
    {
        auto *list = new RecList(name);
        // With the name "today", 2 entries and firstId 10, this adds id 10 as "today 1" and id 11
        // as "today 2". The list is filled before the group gets it, so listeners of the group
        // first see it complete.
        for (int i = 0; i < entries; ++i)
            list->add(firstId + i, QStringLiteral("%1 %2").arg(name).arg(i + 1), kind);
        insertObject(list);
        return list;
    }

    int type;
};

} // namespace orvane_test
