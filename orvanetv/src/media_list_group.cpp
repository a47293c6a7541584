/*
 * Groups media lists and refreshes them from a timer. A pass of slot_updateTask() first updates
 * the group itself, then walks its service and playlist lists and updates those marked as pending,
 * emitting a signal for the ones that report a change. Insertion and setContentUpdated() set the
 * pending mark, and the pass clears it. startUpdateTask() has an effect only while the task is
 * enabled, and stopUpdateTask() also ends a pass that is under way.
 */
#include "orvanetv/media_list_group.h"

#include <vimbal/av_content.h>


MediaListGroup::MediaListGroup(QObject *parent)
    : MediaList(parent)
{
    // The group may already have moved to the GUI thread; the timer follows.
    if (updateTimer.thread() != thread())
        updateTimer.moveToThread(thread());
    updateTimer.setInterval(10000);
    // setUpdateTaskEnabled() makes the same connection. The unique type keeps it single; a second
    // one would run the task twice per tick.
    connect(&updateTimer, &QTimer::timeout, this, &MediaListGroup::slot_updateTask, Qt::UniqueConnection);
}

MediaListGroup::~MediaListGroup()
{
    stopRequested = true;
    updateTimer.stop();
}

bool MediaListGroup::init(AvContent *, int) { return false; }
QString MediaListGroup::getTitle() { return title; }
int MediaListGroup::getChannelNumber() { return id; }

void MediaListGroup::insertObject(MediaObject *object)
{
    MediaList::insertObject(object);
    // Marks the new member so that a later pass fills it. Null has been logged by the base class
    // already.
    if (object)
        object->setUpdatePending(true);
}

bool MediaListGroup::removeObject(MediaObject *object) { return MediaList::removeObject(object); }

void MediaListGroup::unselectAll()
{
    for (MediaObject *object : snapshot()) {
        if (auto *list = qobject_cast<MediaList *>(object)) {
            // The list is passed to itself because changeState() accepts an object that is either
            // a member or the list. This clears the list's own mark, and the next call clears
            // those of its members.
            list->setSelected(list, false);
            list->unselectAll();
        }
    }
}

// Changes the connection alone; starting and stopping the timer is left to startUpdateTask() and
// stopUpdateTask().
void MediaListGroup::setUpdateTaskEnabled(bool enabled)
{
    updateTaskEnabled = enabled;
    if (enabled)
        connect(&updateTimer, &QTimer::timeout, this, &MediaListGroup::slot_updateTask, Qt::UniqueConnection);
    else
        disconnect(&updateTimer, &QTimer::timeout, this, &MediaListGroup::slot_updateTask);
}

bool MediaListGroup::isUpdateTaskEnabled() { return updateTaskEnabled; }
void MediaListGroup::setTitle(const QString &text) { title = text; }

void MediaListGroup::setContentUpdated(AvContent *content)
{
    if (!content)
        return;
    const AvContent::AvType type = content->getAvType();
    if (type != AvContent::AV_TYPE_SERVICE && type != AvContent::AV_TYPE_PLAYLIST)
        return;
    if (MediaObject *found = findByContent(content))
        found->setUpdatePending(true);
}

void MediaListGroup::setId(int value) { id = value; }

void MediaListGroup::startUpdateTask()
{
    if (!updateTaskEnabled)
        return;
    stopRequested = false;
    if (updateTimer.isActive())
        return;
    running = true;
    updateTimer.start();
    // Run a pass now instead of waiting 10 seconds for the first tick.
    slot_updateTask();
}

void MediaListGroup::setUpdateCount(int value) { updateCount = value; }
void MediaListGroup::setUpdateInterval(int seconds) { updateIntervalMs = seconds * 1000; }

// A direct member wins and is returned alone. Otherwise the contained lists are searched, and an
// object reachable through several of them is reported once. Null content gives an empty result.
QList<MediaObject *> MediaListGroup::findObjects(AvContent *content)
{
    QList<MediaObject *> found;
    if (MediaObject *own = findByContent(content)) {
        found << own;
        return found;
    }
    lock();
    for (MediaObject *object : objects) {
        auto *list = qobject_cast<MediaList *>(object);
        if (!list)
            continue;
        MediaObject *match = list->findByContent(content);
        if (match && !found.contains(match))
            found << match;
    }
    unlock();
    return found;
}

void MediaListGroup::emitListUpdated() { emit signal_listUpdated(this); }
void MediaListGroup::emitContainedListUpdated(MediaList *list) { emit signal_containedListUpdated(this, list); }

MediaList *MediaListGroup::getListAt(int index) { return qobject_cast<MediaList *>(getObject(index)); }
MediaList *MediaListGroup::getListById(int wanted) { return qobject_cast<MediaList *>(findById(wanted)); }

void MediaListGroup::clearCurrentObjectsExcept(MediaList *keep)
{
    // clearCurrentObject() emits a signal, and a receiver may change the group, so a copy is
    // walked.
    for (MediaObject *object : snapshot()) {
        auto *list = qobject_cast<MediaList *>(object);
        if (list && list != keep)
            list->clearCurrentObject();
    }
}

void MediaListGroup::stopUpdateTask()
{
    if (updateTimer.isActive())
        updateTimer.stop();
    stopRequested = true;
    running = false;
}

void MediaListGroup::slot_updateTask()
{
    // An update may run an event loop in which the timer fires again; such a nested pass returns
    // here.
    if (busy)
        return;
    busy = true;
    if (updateList())
        emitListUpdated();
    // Walk a guarded copy: an update may remove lists from the group.
    QVector<QPointer<MediaList>> lists;
    for (MediaObject *object : snapshot())
        if (auto *list = qobject_cast<MediaList *>(object))
            lists << list;
    for (const QPointer<MediaList> &list : lists) {
        if (stopRequested)
            break;
        if (!list)
            continue;
        const int type = list->getObjectType();
        if (type != TYPE_SERVICE && type != TYPE_PLAYLIST)
            continue;
        if (!list->isUpdatePending() || list->isLocked())
            continue;
        // Cleared before the update, so that a request made while it runs sets the mark again and
        // is served by a later pass.
        list->setUpdatePending(false);
        // The guarded pointer is tested again because the update itself may have deleted the list.
        if (list->updateList() && list)
            emitContainedListUpdated(list);
    }
    busy = false;
}
