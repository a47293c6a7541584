/*
 * Wraps a content item for the user interface and turns its data into Qt types. The item is a
 * plain pointer that init() sets and detachItem() drops; it is not deleted here, so it has to stay
 * valid in between. Without an item the getters fall back to empty strings, false, zero, -1 or the
 * last known value, and several of them log an error. Flags such as selected and marked live in
 * the object, while favourite, playable and protected are asked from the item at each call.
 */
#include "orvanetv/media_object.h"

#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/model_clock.h"

#include <vimbal/av_content.h>
#include <vimbal/parental_rating.h>
#include <vimbal/program.h>
#include <vimbal/recording.h>
#include <vimbal/scheduling.h>

#include <QCoreApplication>
#include <mutex>
#include <QThread>
#include <QTime>

MediaObject::MediaObject(QObject *parent)
    : QObject(parent)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Objects made on a worker thread are handed to the application's thread, so that their queued
    // slots and deferred deletion run there. One with a parent is left alone, because Qt refuses
    // to move an object that has a parent.
    if (!parent && app && thread() != app->thread())
        moveToThread(app->thread());
}

MediaObject::~MediaObject() = default;

bool MediaObject::isEqual(MediaObject *other)
{
    // Compares the wrapped item, not the wrapper: two objects around the same item are equal, and
    // so are two without an item.
    return other && other->item == item;
}

bool MediaObject::isLessThan(MediaObject *other)
{
    return other && getId() < other->getId();
}

bool MediaObject::init(AvContent *content, int index)
{
    item = content;
    // The id is copied once, so getId() does not have to ask the item again. It stays as it was at
    // init() until the next init() or detachItem().
    cachedId = content ? content->getObjectId() : -1;
    pluginIndex = index;
    return true;
}

// Call this before the item goes away while the wrapper lives on. The getters then take their
// fallback paths instead of following a dangling pointer.
void MediaObject::detachItem()
{
    item = nullptr;
    cachedId = -1;
}

int MediaObject::getPluginIndex() { return pluginIndex; }
void MediaObject::setPluginIndex(int index) { pluginIndex = index; }

int MediaObject::getId()
{
    if (!item) {
        ORVANE_ERROR("Error : MediaObject::getId no AvContent set!");
        return -1;
    }
    return cachedId;
}

int MediaObject::getObjectType()
{
    if (!item)
        return TYPE_NONE;
    switch (item->getAvType()) {
    case AvContent::AV_TYPE_PROGRAM:
        // Programs are split by stream type: radio has a type of its own, and other streams count
        // as television.
        return item->getStreamType() == AvContent::STREAM_TYPE_RADIO ? TYPE_RADIO_PROGRAM : TYPE_TV_PROGRAM;
    case AvContent::AV_TYPE_CLIP:
    // Recordings are reported as clips too; isRecording() tells the two apart.
    case AvContent::AV_TYPE_RECORDING:
        return TYPE_CLIP;
    case AvContent::AV_TYPE_SERVICE:
        return TYPE_SERVICE;
    case AvContent::AV_TYPE_SCHEDULING:
        return TYPE_SCHEDULING;
    case AvContent::AV_TYPE_PLAYLIST:
        return TYPE_PLAYLIST;
    default:
        return TYPE_NONE;
    }
}

QString MediaObject::getTitle()
{
    if (!item) {
        ORVANE_ERROR("getTitle no AvContent set!");
        return QString();
    }
    // Exceptions from the item are turned into an empty title, so that painting and list filling
    // can go on.
    try {
        const std::string title = item->getTitle();
        if (title.empty())
            return QString();
        return QString::fromUtf8(title.c_str(), static_cast<int>(title.size()));
    } catch (...) {
        ORVANE_ERROR("getTitle avContent returned empty title!");
        return QString();
    }
}

// The hour appears only when there is one: 125 seconds give "2:05" and 3725 give "1:02:05". An
// unknown or zero duration gives an empty string, for which the tile painter draws no duration
// box.
QString MediaObject::getDurationTimeString()
{
    const unsigned int seconds = item ? item->getDuration() : 0;
    if (seconds == 0)
        return QString();
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    return time.toString(time.hour() > 0 ? QStringLiteral("H:mm:ss") : QStringLiteral("m:ss"));
}

// Unlike getDurationTimeString(), this logs a missing item and a zero duration.
unsigned int MediaObject::getDuration()
{
    if (!item) {
        ORVANE_ERROR("getDuration no AvContent set!");
        return 0;
    }
    const unsigned int seconds = item->getDuration();
    if (seconds == 0)
        ORVANE_ERROR("getDuration AvContent has Zero duration!");
    return seconds;
}

QString MediaObject::getDateString(const QString &format)
{
    if (!item)
        return QString();
    const std::string text = item->getDate(AvContent::DATE_PUBLISHED);
    if (text.empty()) {
        ORVANE_ERROR("getDateString AvContent has Zero getDate!");
        return QString();
    }
    return catalogueTimeToLocal(text).date().toString(format);
}

QString MediaObject::getStartTimeString(const QString &format)
{
    // Without a start time the QDateTime is invalid, and formatting its time gives an empty
    // string.
    return getStartTime().time().toString(format);
}

QDateTime MediaObject::getStartTime()
{
    // Only recordings and schedulings carry times. The cast yields null for other kinds and for a
    // missing item, so no separate check is needed.
    if (auto *recording = dynamic_cast<Recording *>(item))
        return catalogueTimeToLocal(recording->getStartTime());
    if (auto *scheduling = dynamic_cast<Scheduling *>(item))
        return catalogueTimeToLocal(scheduling->getStartTime());
    return QDateTime();
}

QString MediaObject::getEndTimeString(const QString &format)
{
    return getEndTime().time().toString(format);
}

QDateTime MediaObject::getEndTime()
{
    if (auto *recording = dynamic_cast<Recording *>(item))
        return catalogueTimeToLocal(recording->getEndTime());
    if (auto *scheduling = dynamic_cast<Scheduling *>(item))
        return catalogueTimeToLocal(scheduling->getEndTime());
    return QDateTime();
}

QString MediaObject::getServiceName()
{
    std::string name;
    if (auto *recording = dynamic_cast<Recording *>(item))
        name = recording->getTargetServiceName();
    else if (auto *scheduling = dynamic_cast<Scheduling *>(item))
        name = scheduling->getTargetServiceName();
    // Stays empty for kinds other than recordings and schedulings.
    return QString::fromUtf8(name.c_str());
}

QString MediaObject::getDescription()
{
    if (!item)
        return QString();
    try {
        return QString::fromUtf8(item->getDescription().c_str());
    } catch (...) {
        return QString();
    }
}

QString MediaObject::getLogoUri()
{
    if (!item) {
        ORVANE_ERROR("Error :  MediaObject::getLogoUri no AvContent set!");
        return QString();
    }
    return QString::fromUtf8(item->getLogoUri().c_str());
}

void MediaObject::loadLogo() {}
AvContent *MediaObject::getAvContent() { return item; }
MediaList *MediaObject::getParentList() { return parentList.data(); }

// The last count is kept, so a detached object still answers with what its item reported before.
int MediaObject::getRecommendationsCount()
{
    if (!item) {
        ORVANE_ERROR("Error :  MediaObject::getRecommendationsCount no AvContent set!");
        return recommendationsCount;
    }
    recommendationsCount = item->getRecommendationsCount();
    return recommendationsCount;
}

int MediaObject::getParentalRating()
{
    if (!item) {
        ORVANE_ERROR("Error :  MediaObject::getParentalRating no AvContent set!");
        return parentalRating;
    }
    // An item without a rating leaves the last known value in place.
    if (ParentalRating *rating = item->getParentalRating())
        parentalRating = rating->getValue();
    return parentalRating;
}

bool MediaObject::isFavorite()
{
    if (!item) {
        ORVANE_ERROR("Error :  MediaObject::isFavorite no AvContent set!");
        return false;
    }
    return item->isFavorite();
}

bool MediaObject::isRecorded()
{
    if (!item)
        return false;
    // The item's tag decides at each call, and the member takes over that answer.
    recorded = item->hasTag(std::string("Recorded"));
    return recorded;
}

bool MediaObject::isActiveRecording()
{
    return item && item->hasTag(std::string("IsActiveRecording"));
}

bool MediaObject::isPlayable() { return item && item->isPlayable(); }

bool MediaObject::isBlockedByParentalControl()
{
    if (!item) {
        ORVANE_ERROR("Error : MediaObject::isBlockedByParentalControl no AvContent set!");
        return false;
    }
    return item->isBlockedByParentalControl();
}

bool MediaObject::isRecommended() { return item && item->getRecommendationsCount() > 0; }
bool MediaObject::isOftenWatched() { return oftenWatched; }

bool MediaObject::isReminded()
{
    // Reminders exist for programs alone. Other kinds of content end in the error message below,
    // just like a missing item.
    if (auto *program = dynamic_cast<Program *>(item))
        return program->hasReminder();
    ORVANE_ERROR("Error :  MediaObject::isReminded no AvContent set!");
    return false;
}

bool MediaObject::isSelected() { return selected; }
bool MediaObject::isMarked() { return marked; }
bool MediaObject::isProtected() { return item && item->isProtected(); }

bool MediaObject::isUpdatePending()
{
    // The mark is set and read from several places, among them the group's update pass; the mutex
    // keeps reads and writes from different threads apart.
    std::lock_guard<std::mutex> hold(stateMutex);
    return updatePending;
}

void MediaObject::setUpdatePending(bool pending)
{
    std::lock_guard<std::mutex> hold(stateMutex);
    updatePending = pending;
}

void MediaObject::setParentList(MediaList *list) { parentList = list; }
bool MediaObject::isPlaying() { return item && item->isPlaying(); }
void MediaObject::setSelected(bool value) { selected = value; }
void MediaObject::setMarked(bool value) { marked = value; }

void MediaObject::setFavorite(bool value)
{
    if (!item) {
        ORVANE_ERROR("setFavorite no AvContent set!");
        return;
    }
    item->setFavorite(value, 0);
}

void MediaObject::setRecorded(bool value) { recorded = value; }
void MediaObject::setRecommended(bool value) { recommended = value; }
void MediaObject::setOftenWatched(bool value) { oftenWatched = value; }

void MediaObject::setReminded(bool value)
{
    if (!item) {
        ORVANE_ERROR("setReminded no AvContent set!");
        return;
    }
    // Content that is not a program is ignored without a message.
    if (auto *program = dynamic_cast<Program *>(item))
        program->setReminder(value);
}

void MediaObject::setRecommendationCount(int) {}
// A plain object stores no pictures, so the getters below return null pixmaps. MediaList has
// versions of its own that do store them.
void MediaObject::setLogo(QPixmap) {}
void MediaObject::setDefaultLogo(QPixmap) {}
QPixmap MediaObject::getLogo() { return QPixmap(); }
QPixmap MediaObject::getDefaultLogo() { return QPixmap(); }

// Asks the item directly, since getObjectType() does not distinguish a recording from a clip.
bool MediaObject::isRecording() { return item && item->getAvType() == AvContent::AV_TYPE_RECORDING; }
void MediaObject::setTimeShift(bool on) { timeShift = on; }
bool MediaObject::isTimeShift() { return timeShift; }
