/*
 * Holds one channel's programmes in order of start time and keeps them in step with what its
 * plug-in lists. updateList() calls loadPrograms(), which drops vanished programmes before
 * insertProgram() adds new ones, and then sorts and announces the list if anything changed.
 * programsById indexes the programmes in objects by id, and listMutex guards both. After detach()
 * the service pointer is null, and methods that need it return early.
 */
#include "orvanetv/ov_service.h"

#include "orvanetv/log.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/svg_tool.h"

#include <vimbal/program.h>
#include <vimbal/service.h>

#include <mutex>
#include <QSet>

#include <algorithm>

OvService::OvService(QObject *group)
    : MediaList(group)
{
}

OvService::~OvService()
{
    // The service owns its programmes, with or without an item.
    MediaList::clear();
    programsById.clear();
}

void OvService::clear()
{
    MediaList::clear();
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    programsById.clear();
}

bool OvService::removeObject(MediaObject *object)
{
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        // Searched by pointer rather than by id, so nothing is read from the object itself.
        for (auto it = programsById.begin(); it != programsById.end(); ++it) {
            if (it.value() == object) {
                programsById.erase(it);
                break;
            }
        }
    }
    return MediaList::removeObject(object);
}

bool OvService::init(AvContent *content, int index)
{
    if (!content || content->getAvType() != AvContent::AV_TYPE_SERVICE) {
        ORVANE_ERROR("ERROR in OvService::init : wrong content Type Given! ");
        return false;
    }
    MediaObject::init(content, index);
    service = dynamic_cast<Service *>(content);
    return true;
}

void OvService::detach()
{
    // Programmes are detached before the service lets go of its own item. The snapshot keeps the
    // loop independent of changes to the list.
    for (MediaObject *object : snapshot())
        if (auto *program = qobject_cast<OvProgram *>(object))
            program->detach();
    service = nullptr;
    detachItem();
}

QString OvService::getTitle()
{
    if (!service)
        return QString();
    return QString::fromUtf8(service->getName().c_str());
}

// Gives the sort key, not always the number to show; channelNumber() has the plain one. In default
// order TV comes before radio and unnumbered channels end their block: TV 5 gives 5, TV 0 gives
// 536870912, radio 5 gives 1073741829 and radio 0 gives 1610612736, which still fits an int. With
// defaultOrder off, the number is used as it is and radio may stand among TV channels.
int OvService::getChannelNumber()
{
    if (!item)
        return 0;
    const int number = static_cast<int>(item->getChannelNumber());
    if (!defaultOrder)
        return number;
    const bool radio = item->getStreamType() == AvContent::STREAM_TYPE_RADIO;
    const int base = radio ? (1 << 30) : 0;
    return base + (number == 0 ? (1 << 29) : number);
}

int OvService::channelNumber() { return item ? static_cast<int>(item->getChannelNumber()) : 0; }

bool OvService::programLess(MediaObject *a, MediaObject *b)
{
    const bool aProgram = a->getObjectType() & PROGRAM_BIT;
    const bool bProgram = b->getObjectType() & PROGRAM_BIT;
    auto *pa = qobject_cast<OvProgram *>(a);
    auto *pb = qobject_cast<OvProgram *>(b);
    // Programmes with the same start compare as equal, so insertion and the stable sort leave them
    // in arrival order.
    if (aProgram && bProgram && pa && pb)
        return pa->getStartDateTime() < pb->getStartDateTime();
    return a < b;
}

void OvService::insertObject(MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("insertObject trying to insert NULL object");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        object->setParentList(this);
        if (objects.contains(object))
            return;
        // The binary search needs objects to be sorted already. With starts at 18:00, 19:00 and
        // 20:00, another 19:00 lands at index 2, behind its equal.
        auto at = std::upper_bound(objects.begin(), objects.end(), object, &OvService::programLess);
        objects.insert(at, object);
        if (auto *program = qobject_cast<OvProgram *>(object))
            programsById.insert(program->getId(), program);
    }
    // Emitted after the lock is released; a duplicate has returned above and sends no signal.
    emit signal_objectInserted(this, object);
}

// Returns whether the list needs refreshing, not just whether something was added: for a known id
// it returns the pending-update flag, so a service marked pending is sorted and announced even
// without new programmes.
bool OvService::insertProgram(Program *program)
{
    if (!program)
        return false;
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        if (programsById.contains(program->getObjectId()))
            return isUpdatePending();
    }
    auto *made = new OvProgram(this);
    // init() refuses content that is not a programme; the new object is in no list yet, so it is
    // deleted right here.
    if (!made->init(program, getPluginIndex())) {
        delete made;
        return false;
    }
    made->setParentList(this);
    insertObject(made);
    return true;
}

bool OvService::loadPrograms()
{
    if (!service)
        return false;
    const std::vector<Program *> listed = service->getPrograms(false);
    QSet<int> listedIds;
    for (Program *program : listed) {
        if (program)
            listedIds.insert(program->getObjectId());
    }
    // Programmes the plug-in dropped go first: their catalogue items may be
    // freed already, and placing a new programme compares with the others.
    QVector<OvProgram *> gone;
    {
        std::lock_guard<std::recursive_mutex> hold(listMutex);
        for (auto it = programsById.begin(); it != programsById.end();) {
            if (listedIds.contains(it.key())) {
                ++it;
                continue;
            }
            // Only collected under the lock; detaching and disposal follow once it is released.
            // erase() returns the next entry, which is why this path does not advance the
            // iterator.
            gone << it.value();
            it = programsById.erase(it);
        }
    }
    bool changed = !gone.isEmpty();
    for (OvProgram *program : gone) {
        program->detach();
        removeObject(program);
        disposeObject(program);
    }
    for (Program *program : listed) {
        if (program && insertProgram(program))
            changed = true;
    }
    return changed;
}

// False means nothing changed, and then neither sorting nor the signal takes place.
bool OvService::updateList()
{
    if (!loadPrograms())
        return false;
    lock();
    std::stable_sort(objects.begin(), objects.end(), &OvService::programLess);
    unlock();
    emit signal_listUpdated(this);
    return true;
}

MediaObject *OvService::getCurrentObject()
{
    if (MediaObject *current = MediaList::getCurrentObject())
        return current;
    // With no current programme set, the first in the list stands in for it.
    return getObject(0);
}

// True when the current or the following programme is recorded, or else when the service itself is
// marked so.
bool OvService::isRecorded()
{
    MediaObject *current = getCurrentObject();
    if (current) {
        if (current->isRecorded())
            return true;
        MediaObject *next = getNext(current);
        if (next && next->isRecorded())
            return true;
    }
    return MediaObject::isRecorded();
}

bool OvService::isBlockedByParentalControl()
{
    if (!service)
        return false;
    Program *current = service->getCurrentProgram();
    return current && current->isBlockedByParentalControl();
}

void OvService::setRecorded(MediaObject *object, bool value)
{
    if (!object) {
        ORVANE_ERROR("setRecorded obj is NULL");
        return;
    }
    // Only the service's own state is stored here. For one of its programmes the call just tells
    // listeners that the state changed, and for an object it does not hold it does nothing.
    if (object == this) {
        recorded = value;
        return;
    }
    if (containsPointer(object))
        emit signal_objectStateChanged(this, object);
}

QPixmap OvService::getLogo(OvService *target, int width, int height)
{
    if (!target) {
        ORVANE_ERROR("getLogo() - invalid service");
        return QPixmap();
    }
    AvContent *content = target->getAvContent();
    auto *targetService = dynamic_cast<Service *>(content);
    if (!targetService)
        return QPixmap();
    const int network = targetService->getOriginalNetwork();
    // A negative network becomes 0, since a plain cast would turn -1 into 4294967295.
    return SvgTool::instance()->getLogoByName(targetService->getName(),
                                              network < 0 ? 0u : static_cast<unsigned int>(network), width, height);
}

void OvService::updateCurrentProgram()
{
    if (!service)
        return;
    Program *current = service->getCurrentProgram();
    if (!current)
        return;
    MediaObject *found = findByContent(current);
    // Compares with the base class's current object because the override falls back to the first
    // entry: with nothing set and the first programme running, that would look up to date and the
    // current object would never be set.
    if (!found || found == MediaList::getCurrentObject())
        return;
    setCurrentObject(found);
    emit signal_listUpdated(this);
}

OvProgram *OvService::getProgramAt(int index) { return qobject_cast<OvProgram *>(getObject(index)); }

OvProgram *OvService::getProgramById(int wanted)
{
    std::lock_guard<std::recursive_mutex> hold(listMutex);
    OvProgram *program = programsById.value(wanted, nullptr);
    if (program && (program->getObjectType() & PROGRAM_BIT))
        return program;
    return nullptr;
}

void OvService::clearSelection()
{
    for (MediaObject *object : snapshot())
        setSelected(object, false);
}
