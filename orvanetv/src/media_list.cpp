/*
 * Keeps a collection of media objects that is itself a media object, so lists can be nested, and
 * reports changes through signals. The functions that insert, remove and change objects take a
 * recursive mutex for the edit and emit their signals outside that scope, so a receiver can call
 * back into the list. Lookups go either by content id or by pointer, and the two can disagree when
 * another object carries the same id. clear() disposes of the objects it takes out, whereas
 * removeObject() and takeAllObjects() leave them to the caller.
 */
#include "orvanetv/media_list.h"

#include "orvanetv/log.h"

#include <vimbal/av_content.h>

#include <mutex>
#include <QThread>

#include <algorithm>

MediaList::MediaList(QObject *parent)
    : MediaObject(parent)
{
}

MediaList::~MediaList()
{
    if (item)
        MediaList::clear();
    disconnect();
}

void MediaList::setLogo(QPixmap pixmap) { logo = pixmap; }
void MediaList::setDefaultLogo(QPixmap pixmap) { defaultLogo = pixmap; }
QPixmap MediaList::getLogo() { return logo; }
QPixmap MediaList::getDefaultLogo() { return defaultLogo; }

void MediaList::lock()
{
    // The mutex is recursive, so the thread that holds it here can still call the other methods
    // that lock it. The matching unlock() must come from the same thread.
    listMutex.lock();
    // The counter goes up after the mutex is taken and down before it is released, so it changes
    // only under the mutex. The guards inside the other methods are not counted: isLocked()
    // reports explicit lock() calls and can be asked without blocking.
    ++lockDepth;
}

void MediaList::unlock()
{
    --lockDepth;
    listMutex.unlock();
}

bool MediaList::isLocked() { return lockDepth.load() > 0; }

// An object living on the current thread is deleted at once. One that belongs to another thread
// goes through deleteLater(), so that its destructor runs in its own thread's event loop and not
// in the middle of its event handling.
void MediaList::disposeObject(MediaObject *object)
{
    if (!object)
        return;
    if (object->thread() == QThread::currentThread())
        delete object;
    else
        object->deleteLater();
}

// Empties the list and returns the objects undeleted; the caller becomes responsible for them.
QVector<MediaObject *> MediaList::takeAllObjects()
{
    QVector<MediaObject *> taken;
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        // Swapping under the lock empties the list in one step. The signals below then run outside
        // this guard, and a receiver that looks at the list already finds it empty.
        taken.swap(objects);
        currentObject.clear();
    }
    for (MediaObject *object : taken) {
        // The notice goes out while the object is still connected and still knows its parent list;
        // both ties are cut afterwards.
        emit signal_objectIsToRemoved(this, object);
        disconnect(object, nullptr, this, nullptr);
        object->setParentList(nullptr);
    }
    return taken;
}

void MediaList::clear()
{
    const QVector<MediaObject *> taken = takeAllObjects();
    for (MediaObject *object : taken)
        disposeObject(object);
    emit signal_listUpdated(this);
}

void MediaList::unselectAll()
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    for (MediaObject *object : objects)
        object->setSelected(false);
}

void MediaList::insertObject(MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("insertObject trying to insert NULL object");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        object->setParentList(this);
        // The search compares pointer values, so the same object is not stored twice, while a
        // second object with the same content id is. A repeated insert still marks the list for
        // update and emits the signal.
        auto at = std::lower_bound(objects.begin(), objects.end(), object);
        if (at == objects.end() || *at != object)
            objects.insert(at, object);
        setUpdatePending(true);
    }
    emit signal_objectInserted(this, object);
}

// Takes the object out without deleting it. The result is false for null alone: an object that is
// not in the list still yields true and both signals.
bool MediaList::removeObject(MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("removeObject trying to remove NULL object");
        return false;
    }
    emit signal_objectIsToRemoved(this, object);
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        objects.removeOne(object);
        // An object that has meanwhile been put into another list keeps that list as its parent.
        if (object->getParentList() == this)
            object->setParentList(nullptr);
        disconnect(object, nullptr, this, nullptr);
        if (currentObject == object)
            currentObject.clear();
        setUpdatePending(true);
    }
    emit signal_listUpdated(this);
    return true;
}

MediaObject *MediaList::getObject(int index)
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    if (index < 0 || index >= objects.size())
        return nullptr;
    return objects.at(index);
}

MediaObject *MediaList::getObjectAt(int index) { return getObject(index); }

// Checks by id first, then searches by pointer. A different object that merely shares its id with
// a member passes the first check but still gives -1.
int MediaList::indexOf(MediaObject *object)
{
    if (!object)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    if (!containsId(object->getId()))
        return -1;
    return objects.indexOf(object);
}

MediaObject *MediaList::findById(int wanted)
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    // Members without content are passed over, which also keeps getId() from logging an error for
    // them.
    for (MediaObject *object : objects)
        if (object->getAvContent() && object->getId() == wanted)
            return object;
    return nullptr;
}

bool MediaList::containsId(int wanted) { return findById(wanted) != nullptr; }

int MediaList::count()
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    return objects.size();
}

int MediaList::size() { return count(); }

MediaObject *MediaList::findByContent(AvContent *content)
{
    if (!content)
        return nullptr;
    return findById(content->getObjectId());
}

// Neighbours follow the stored order and do not wrap round: with three objects, the one at index 2
// has no next object and the one at index 0 has no previous one.
MediaObject *MediaList::getNext(MediaObject *object)
{
    if (!object)
        return nullptr;
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    const int at = objects.indexOf(object);
    if (at < 0 || at + 1 >= objects.size())
        return nullptr;
    return objects.at(at + 1);
}

MediaObject *MediaList::getPrevious(MediaObject *object)
{
    if (!object)
        return nullptr;
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    const int at = objects.indexOf(object);
    if (at <= 0)
        return nullptr;
    return objects.at(at - 1);
}

void MediaList::setCurrentObject(MediaObject *object)
{
    currentObject = object;
    emit signal_currentObjectChanged(this, object);
}

MediaObject *MediaList::getCurrentObject() { return currentObject.data(); }

void MediaList::clearCurrentObject()
{
    currentObject.clear();
    emit signal_currentObjectChanged(this, nullptr);
}

bool MediaList::containsPointer(MediaObject *object)
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    return objects.contains(object);
}

// Common path of the setters below: read the old value, write, then read back. Comparing what the
// object itself reports means that a write it does not take up counts as no change. Objects
// outside the list are ignored without a message, but the list itself is accepted, so it can carry
// its own flags.
template <typename Read, typename Write>
void MediaList::changeState(MediaObject *object, const char *nullMessage, Read read, Write write, bool notify)
{
    if (!object) {
        ORVANE_ERROR("%s", nullMessage);
        return;
    }
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        if (object != this && !objects.contains(object))
            return;
        const auto old = read(object);
        write(object);
        changed = old != read(object);
    }
    if (!notify)
        return;
    // The update signal also follows a write that changed nothing; the state signal needs a
    // difference. Marking an existing favourite again sends the first one alone.
    emit signal_objectUpdated(this, object);
    if (changed)
        emit signal_objectStateChanged(this, object);
}

void MediaList::setFavorite(MediaObject *object, bool value, bool notify)
{
    changeState(object, "setFavorite obj is NULL", [](MediaObject *o) { return o->isFavorite(); },
                [value](MediaObject *o) { o->setFavorite(value); }, notify);
}

void MediaList::setRecorded(MediaObject *object, bool value)
{
    changeState(object, "setRecorded obj is NULL", [](MediaObject *o) { return o->isRecorded(); },
                [value](MediaObject *o) { o->setRecorded(value); });
}

void MediaList::setRecommended(MediaObject *object, bool value)
{
    changeState(object, "setRecommended obj is NULL", [](MediaObject *o) { return o->isRecommended(); },
                [value](MediaObject *o) { o->setRecommended(value); });
}

void MediaList::setOftenWatched(MediaObject *object, bool value)
{
    changeState(object, "setOftenWatched obj is NULL", [](MediaObject *o) { return o->isOftenWatched(); },
                [value](MediaObject *o) { o->setOftenWatched(value); });
}

void MediaList::setReminded(MediaObject *object, bool value)
{
    changeState(object, "setReminded obj is NULL", [](MediaObject *o) { return o->isReminded(); },
                [value](MediaObject *o) { o->setReminded(value); });
}

void MediaList::setSelected(MediaObject *object, bool value)
{
    changeState(object, "setSelected obj is NULL", [](MediaObject *o) { return o->isSelected(); },
                [value](MediaObject *o) { o->setSelected(value); });
}

void MediaList::setRecommendationCount(MediaObject *object, int number)
{
    changeState(object, "setRecommendationCount obj is NULL",
                [](MediaObject *o) { return o->getRecommendationsCount(); },
                [number](MediaObject *o) { o->setRecommendationCount(number); });
}

MediaObject *MediaList::getSelectedObject()
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    for (MediaObject *object : objects)
        if (object->isSelected())
            return object;
    return nullptr;
}

// Hands out the stored vector itself, without locking. Hold lock() while using it, since inserts
// and removals edit the same vector; snapshot() gives a separate copy.
QVector<MediaObject *> *MediaList::getObjects() { return &objects; }

// There is no range check here: the index must lie between 0 and count() - 1.
MediaObject *MediaList::getObjectUnchecked(int index) { return objects.at(index); }

// The copy can be walked while the list changes, but it holds plain pointers and does not keep the
// objects alive.
QVector<MediaObject *> MediaList::snapshot()
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    return objects;
}

// A zero for one side means that it follows from the other. A 200x100 picture becomes 50x25 for
// (50, 0), and 100x50 for (100, 80), where it is fitted into the box. With both sides zero, or one
// of them negative, the picture comes back unscaled.
QPixmap MediaList::scaleLogo(const QPixmap &pixmap, int width, int height)
{
    if (pixmap.isNull())
        return pixmap;
    if (width > 0 && height == 0)
        return pixmap.scaledToWidth(width, Qt::FastTransformation);
    if (width == 0 && height > 0)
        return pixmap.scaledToHeight(height, Qt::FastTransformation);
    if (width > 0 && height > 0)
        return pixmap.scaled(QSize(width, height), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

QPixmap MediaList::getScaledLogo(MediaObject *object, int width, int height)
{
    QPixmap found;
    if (object == this)
        found = logo;
    else if (object && containsId(object->getId()))
        found = object->getLogo();
    return scaleLogo(found, width, height);
}

QPixmap MediaList::getScaledDefaultLogo(MediaObject *object, int width, int height)
{
    QPixmap found;
    if (object == this)
        found = defaultLogo;
    else if (object && containsId(object->getId()))
        found = object->getDefaultLogo();
    return scaleLogo(found, width, height);
}

// Membership is checked by pointer here, not by id as in getScaledLogo(). The signal is sent even
// if no picture was stored.
void MediaList::setObjectLogo(MediaObject *object, QPixmap pixmap)
{
    if (object == this)
        logo = pixmap;
    else if (object && containsPointer(object))
        object->setLogo(pixmap);
    emit signal_logoUpdated(this, object);
}

void MediaList::setObjectDefaultLogo(MediaObject *object, QPixmap pixmap)
{
    if (object == this)
        defaultLogo = pixmap;
    else if (object && containsPointer(object))
        object->setDefaultLogo(pixmap);
}
