/*
 * Connects a recorder's timers, recordings and time-shift to the media lists the GUI shows.
 * Operations look items up in the recorder by id, call it and mark the matching list entries.
 * Callbacks from the recorder copy what they need into TimerFacts, and post() queues work that
 * runPosted() later runs on the handler's own thread. m_schedulingTable maps a timer id to the
 * objects marked for it and m_activeRecordings maps a recording id to its running entry, both
 * under m_recordingLock. Where m_groupsLock is needed as well, it is taken first. init() has to
 * supply a recorder before the operations can do anything.
 */
#include "orvanetv/recorder_handler.h"

#include "orvanetv/clip_object.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/svg_tool.h"

#include <vimbal/playlist.h>
#include <vimbal/program.h>
#include <vimbal/recorder.h>
#include <vimbal/recording.h>
#include <vimbal/scheduling.h>
#include <vimbal/service.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QMutexLocker>
#include <QSet>

#include <climits>

Q_DECLARE_METATYPE(std::vector<Clip *>)

namespace {

// This is 15 minutes, so once the timer runs, a passed midnight is noticed at the next tick and
// not at midnight itself.
constexpr int kRefreshIntervalMs = 900000;
// The mark timer is single-shot and restarted by each trigger, so updates arriving less than a
// second apart end in one marking pass.
constexpr int kMarkDelayMs = 1000;
constexpr int kSchedulingsRole = 6;
constexpr int kRecordingsRole = 7;
// Zero: the recorder takes its plug-in's own time-shift length.
constexpr int kTimeShiftLength = 0;
const char kContext[] = "RecorderHandler";

// A missing item becomes -1, which the lookups for timers, recordings and services treat as
// "nothing to find".
int idOf(AvContent *content) { return content ? content->getObjectId() : -1; }

} // namespace

RecorderHandler::RecorderHandler()
{
    // Slots and queued calls run on the thread the handler belongs to, so it joins the
    // application's thread whichever thread built it. Without an application object it stays on
    // the constructing thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
    qRegisterMetaType<std::vector<Clip *>>("ClipMetaType");
    m_notifier = new NtfRecorderImpl(this);
    m_notifiers.append(m_notifier);

    m_defaultLogo = SvgTool::instance()->getDefaultLogo(5, 0, 0);
    m_recordingsGroup = new PlaylistGroup;
    m_recordingsGroup->setObjectType(MediaObject::TYPE_RECORDINGS_GROUP);
    m_recordingsGroup->setDefaultLogo(m_defaultLogo);
    m_recordingsGroup->setTitle(QStringLiteral("RecordingsGroup"));
    m_recordingsGroup->setDefaultRole(kRecordingsRole);
    m_schedulingsGroup = new PlaylistGroup;
    m_schedulingsGroup->setObjectType(MediaObject::TYPE_SCHEDULINGS_GROUP);
    m_schedulingsGroup->setDefaultLogo(m_defaultLogo);
    m_schedulingsGroup->setTitle(QStringLiteral("SchedulingsGroup"));
    m_schedulingsGroup->setDefaultRole(kSchedulingsRole);

    m_refreshTimer.setInterval(kRefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &RecorderHandler::slot_refreshTimeout);
    m_markTimer.setInterval(kMarkDelayMs);
    m_markTimer.setSingleShot(true);
    connect(&m_markTimer, &QTimer::timeout, this, &RecorderHandler::slot_markProgramsTimer);
    // Gives slot_refreshTimeout() a day to count from; init() sets it again when a recorder
    // arrives.
    m_alignedDay = ModelClock::now().date();
}

RecorderHandler::~RecorderHandler()
{
    // Unregistering comes first, so no callback can post work while the members below are being
    // taken down. A callback under way needs just m_postedLock, so waiting for it here cannot
    // block on the handler's other locks. Work still queued is dropped with the object.
    if (m_recorder) {
        m_recorder->removeRecorderListener(this);
        // The recorder calls its listeners under its own mutex; a call that
        // takes that mutex returns only after any call already made to us
        // has ended.
        (void)m_recorder->isRecordingsActive();
    }
    m_refreshTimer.stop();
    m_markTimer.stop();
    // Must come while the groups and m_recorder are still usable, as it ends the running
    // time-shift through the recorder.
    stopTimeShift();
    setServicesGroup(nullptr);
    m_recordingsGroup->stopUpdateTask();
    m_schedulingsGroup->stopUpdateTask();
    delete m_recordingsGroup;
    delete m_schedulingsGroup;
    // Emptied before the delete, so the list handed out by getNotifiers() does not hold a dangling
    // pointer.
    m_notifiers.clear();
    delete m_notifier;
}

QList<AbstractNotifier *> *RecorderHandler::getNotifiers() { return &m_notifiers; }

// Without a recorder just the plug-in index is stored and the handler stays uninitialised, so a
// later call with a recorder can still complete the setup.
void RecorderHandler::init(Recorder *recorder, int pluginIndex)
{
    m_pluginIndex = pluginIndex;
    if (!recorder)
        return;
    m_recorder = recorder;
    m_initialised = true;
    m_alignedDay = ModelClock::now().date();
    // Registered before the recorder's own init(), so that callbacks raised during it are
    // received; post() merely queues their work.
    recorder->addRecorderListener(this);
    recorder->init();
    reloadGroups();
    markPrograms();
}

// Null detaches the current group, which is how the destructor uses it. Setting a group marks
// nothing by itself: its programmes are marked when one of the two signals restarts the mark
// timer, or by init().
void RecorderHandler::setServicesGroup(MediaListGroup *group)
{
    // The old group's connections are cut first; otherwise its updates would go on starting
    // marking passes, and setting the same group twice would connect it twice.
    if (m_servicesGroup) {
        disconnect(m_servicesGroup.data(), &MediaListGroup::signal_containedListUpdated, this,
                   &RecorderHandler::slot_containedListUpdated);
        disconnect(m_servicesGroup.data(), &MediaList::signal_listUpdated, this, &RecorderHandler::slot_serviceUpdated);
    }
    m_servicesGroup = group;
    if (!group)
        return;
    connect(group, &MediaListGroup::signal_containedListUpdated, this, &RecorderHandler::slot_containedListUpdated);
    connect(group, &MediaList::signal_listUpdated, this, &RecorderHandler::slot_serviceUpdated);
}

void RecorderHandler::setFavoritesList(QObject *list)
{
    if (m_favorites.data() != list)
        m_favorites = list;
}

bool RecorderHandler::isRecorderReady() { return m_recorder && m_recorder->isAvailable(); }

// Reads the counter that mirrors the size of m_activeRecordings, so callers need not wait for
// m_recordingLock. Code that changes that map must update the counter under the same lock.
bool RecorderHandler::hasActiveRecordings() { return m_activeCount.load() > 0; }

QStringList RecorderHandler::getActiveRecordingTitles()
{
    QMutexLocker hold(&m_recordingLock);
    QStringList titles;
    for (const ActiveRecording &entry : qAsConst(m_activeRecordings))
        titles << entry.title;
    return titles;
}

int RecorderHandler::activeRecordingCount() { return m_activeCount.load(); }

int RecorderHandler::scheduledCount()
{
    // Counts distinct timer ids and not table rows: timer 12 with three marked programmes and
    // timer 15 with one give 2. A timer for which no object was entered is not counted.
    QMutexLocker hold(&m_recordingLock);
    return m_schedulingTable.uniqueKeys().size();
}

QList<MediaObject *> RecorderHandler::scheduledObjects(int schedulingId)
{
    QMutexLocker hold(&m_recordingLock);
    QList<MediaObject *> found;
    // The table holds guarded pointers, so an object deleted by its list leaves a null entry,
    // which is skipped here.
    for (const QPointer<MediaObject> &object : m_schedulingTable.values(schedulingId))
        if (object)
            found << object.data();
    return found;
}

// ---- Requests ----

void RecorderHandler::requestRecord(MediaList *list, MediaObject *object) { emit signal_recordRequested(list, object); }

// Like the other request methods, this does no work and reports no result; it passes its arguments
// on unchanged in a signal.
void RecorderHandler::requestTimedRecord(const QString &name, ulong start, ulong end, MediaList *service)
{
    emit signal_timedRecordRequested(name, start, end, service);
}

void RecorderHandler::requestModifyScheduling(ClipObject *clip, ulong start, ulong end, const QString &name)
{
    emit signal_modifySchedulingRequested(clip, start, end, name);
}

void RecorderHandler::requestTimeShift(MediaObject *object) { emit signal_timeShiftRequested(object); }

void RecorderHandler::requestRecordStop(MediaList *list, MediaObject *object)
{
    emit signal_recordStopRequested(list, object);
}

// ---- Helpers ----

QString RecorderHandler::translated(const char *key) { return QCoreApplication::translate(kContext, key); }

void RecorderHandler::sendError(const QString &title, const QString &heading, const QString &text)
{
    m_notifier->notifyError(title, heading, text);
}

// Searches the recorder's current list on each call, because a kept Scheduling pointer could
// outlive its timer. Returns null for a negative id, an unknown id or no recorder, so a caller
// that gets a result may use m_recorder without another check.
Scheduling *RecorderHandler::findScheduled(int id)
{
    if (!m_recorder || id < 0)
        return nullptr;
    for (Scheduling *scheduling : m_recorder->getScheduled())
        if (scheduling && scheduling->getObjectId() == id)
            return scheduling;
    return nullptr;
}

// The counterpart of findScheduled() for recordings, with the same null results.
Recording *RecorderHandler::findRecorded(int id)
{
    if (!m_recorder || id < 0)
        return nullptr;
    for (Recording *recording : m_recorder->getRecorded())
        if (recording && recording->getObjectId() == id)
            return recording;
    return nullptr;
}

// The flag picks which of the recorder's two playlist lists is searched; an id from the other list
// gives null.
Playlist *RecorderHandler::findPlaylist(int id, bool recordings)
{
    if (!m_recorder)
        return nullptr;
    for (Playlist *playlist : recordings ? m_recorder->getRecordings() : m_recorder->getSchedulings())
        if (playlist && playlist->getObjectId() == id)
            return playlist;
    return nullptr;
}

// The object may still be in use further up the stack (a view's slot).
void RecorderHandler::disposeLater(MediaObject *object)
{
    if (object)
        object->deleteLater();
}

bool RecorderHandler::rangeFits(ulong start, ulong end)
{
    // The recorder takes times as int, so larger values would change in the cast: 2147483647 still
    // fits, 2147483648 does not. Callers check this before casting.
    return start <= static_cast<ulong>(INT_MAX) && end <= static_cast<ulong>(INT_MAX);
}

MediaObject *RecorderHandler::serviceObject(int serviceId)
{
    if (!m_servicesGroup || serviceId < 0)
        return nullptr;
    return m_servicesGroup->findById(serviceId);
}

// Gives either the group's own member with that id, alone, or the matches from the lists inside
// the group. A programme present in two lists yields two objects; an object found twice is listed
// once. A null group or negative id gives an empty list, so callers need no check of their own.
QList<MediaObject *> RecorderHandler::groupObjectsWithId(MediaListGroup *group, int id)
{
    QList<MediaObject *> found;
    if (!group || id < 0)
        return found;
    if (MediaObject *own = group->findById(id)) {
        found << own;
        return found;
    }
    // Walks a snapshot, so the loop does not depend on the group's live contents.
    for (MediaObject *object : group->snapshot()) {
        auto *list = qobject_cast<MediaList *>(object);
        MediaObject *match = list ? list->findById(id) : nullptr;
        if (match && !found.contains(match))
            found << match;
    }
    return found;
}

// Finds the object standing for a timer: first one entered in m_schedulingTable, otherwise the
// timer's service. fromServices may be null; it turns true just for the service fallback, which
// tells the caller that the whole service and not a programme was found.
MediaObject *RecorderHandler::objectOfTimer(const TimerFacts &facts, bool *fromServices)
{
    if (fromServices)
        *fromServices = false;
    {
        QMutexLocker hold(&m_recordingLock);
        // The value added last.
        const QList<QPointer<MediaObject>> values = m_schedulingTable.values(facts.id);
        // Entries whose object has been deleted are passed over, so an older entry can still stand
        // for the timer.
        for (const QPointer<MediaObject> &object : values)
            if (object)
                return object.data();
    }
    MediaObject *service = serviceObject(facts.serviceId);
    if (service && fromServices)
        *fromServices = true;
    return service;
}

// Says whether a service is still being recorded once one recording is left out. With recordings
// 12 and 15 on service 7, leaving out 12 gives true; with 12 alone it gives false. Passing -1
// leaves out nothing, since stored recording ids are never negative. It takes m_recordingLock
// itself, so call it without holding that lock.
bool RecorderHandler::otherRecordingOnService(int serviceId, int exceptRecordingId)
{
    if (serviceId < 0)
        return false;
    QMutexLocker hold(&m_recordingLock);
    for (auto it = m_activeRecordings.cbegin(); it != m_activeRecordings.cend(); ++it)
        if (it.key() != exceptRecordingId && it->serviceId == serviceId)
            return true;
    return false;
}

// Drops all objects entered for the timer at once. It locks m_recordingLock itself, so callers
// must have released it.
void RecorderHandler::forgetTimer(int schedulingId)
{
    QMutexLocker hold(&m_recordingLock);
    m_schedulingTable.remove(schedulingId);
}

// ---- Operations, GUI thread ----

bool RecorderHandler::startRecording(MediaList *list, MediaObject *object)
{
    // This is only logged; the m_recorder test below does the refusing, because init() sets the
    // recorder and the flag together.
    if (!m_initialised)
        ORVANE_ERROR("RecorderHandler not initialized!");
    const QString heading = translated("recording.timer.setting.failed.heading");
    if (!list || !object || !m_recorder) {
        ORVANE_ERROR("New Recording start failed!");
        sendError(heading, translated("recording.timer.setting.failed.no.program"), QString());
        return false;
    }
    // An object without the programme bit is turned away without an error message; timed
    // recordings of a service go through timedRecord().
    if (!(object->getObjectType() & MediaObject::PROGRAM_BIT))
        return false;
    auto *program = dynamic_cast<Program *>(object->getAvContent());
    if (!program) {
        ORVANE_ERROR("Recorded item is not a Program!");
        sendError(heading, object->getTitle(), translated("recording.timer.setting.failed.no.program"));
        return false;
    }
    Scheduling *scheduling = m_recorder->record(program);
    if (!scheduling) {
        // The recorder's error text serves as the translation key, so it has to be read before
        // another recorder call could replace it.
        std::string error = m_recorder->getLastError();
        // A recorder that names no reason (a blank) failed inside.
        if (QString::fromStdString(error).trimmed().isEmpty())
            error = "recorder.error.internal";
        sendError(heading, object->getTitle(), translated(error.c_str()));
        return false;
    }
    const int id = scheduling->getObjectId();
    ORVANE_DEBUG("[RecorderHandler] timer %d for %s", id, qPrintable(object->getTitle()));
    {
        // Callbacks raised by record() have only been queued, so this entry is in place before
        // their work runs. It lets objectOfTimer() lead back to the very object the user chose
        // instead of to its service.
        QMutexLocker hold(&m_recordingLock);
        m_schedulingTable.insert(id, object);
    }
    list->setRecorded(object, true);
    return true;
}

// Records a time span on a service instead of a programme. No table entry is made here: programmes
// the recorder assigns to the timer are entered and marked by the pass started below.
bool RecorderHandler::timedRecord(const QString &name, ulong start, ulong end, MediaList *service)
{
    if (!m_initialised)
        ORVANE_ERROR("RecorderHandler not initialized!");
    const QString heading = translated("recording.timer.setting.failed.heading");
    if (!service || !m_recorder) {
        ORVANE_ERROR("New Recording start failed!");
        sendError(heading, translated("recording.timer.setting.failed.no.program"), QString());
        return false;
    }
    if (!(service->getObjectType() & MediaObject::TYPE_SERVICE)) {
        ORVANE_ERROR("Recorded item is not a Program!");
        sendError(heading, name, translated("recording.timer.setting.failed.no.program"));
        return false;
    }
    auto *item = dynamic_cast<Service *>(service->getAvContent());
    if (!item)
        return false;
    // Checked before the casts in the record() call, so a time that does not fit an int never
    // reaches the recorder.
    if (!rangeFits(start, end)) {
        ORVANE_ERROR("Timer times out of range: %lu - %lu", start, end);
        return false;
    }
    Scheduling *scheduling =
        m_recorder->record(name.toUtf8().toStdString(), item, static_cast<int>(start), static_cast<int>(end));
    // Started whether or not a timer was made; the pass takes the recorder's current timers as
    // they are.
    m_markTimer.start();
    return scheduling != nullptr;
}

// Gives the timer new times and a new name and returns the recorder's own verdict. Unlike
// startRecording(), it stops at once when uninitialised.
bool RecorderHandler::modifyScheduling(ClipObject *clip, ulong start, ulong end, const QString &name)
{
    if (!m_initialised) {
        ORVANE_ERROR("RecorderHandler not initialized!");
        return false;
    }
    if (!clip || !m_recorder || !clip->getAvContent())
        return false;
    if (!rangeFits(start, end)) {
        ORVANE_ERROR("Timer times out of range: %lu - %lu", start, end);
        return false;
    }
    // The clip's item may be gone: only the recorder's current timer of
    // that id is touched.
    Scheduling *scheduling = findScheduled(clip->getId());
    // Started before the lookup result is tested, so a marking pass follows even when the timer
    // has vanished.
    m_markTimer.start();
    if (!scheduling)
        return false;
    return m_recorder->modifyScheduling(scheduling, static_cast<int>(start), static_cast<int>(end),
                                        name.toUtf8().toStdString());
}

void RecorderHandler::stopRecording(MediaList *list, MediaObject *object) { stopRecordingOf(list, object); }

// Works out which timer stands behind the object, then removes its marks and clips and cancels it.
// The object may show a recording, a timer or a programme, so its id is tried in that order and
// the table is searched last. For programme 40 recorded by timer 12, with no recorder item
// numbered 40, both id lookups fail and the table row 12 leads to the timer. A finished recording
// is deleted instead.
bool RecorderHandler::stopRecordingOf(MediaList *list, MediaObject *object)
{
    if (!m_initialised)
        ORVANE_ERROR("RecorderHandler not initialized!");
    if (!list || !object || !m_recorder) {
        ORVANE_ERROR("New Recording stop failed!");
        return false;
    }
    // Timers and recordings are found again by id: the object's own item
    // may have been deleted by the recorder.
    const bool recorderItem = qobject_cast<ClipObject *>(object) != nullptr;
    // An object without an item gets -1, which makes both id lookups below return null and leaves
    // just the search by object.
    const int contentId = object->getAvContent() ? object->getId() : -1;
    Recording *recording = findRecorded(contentId);
    Scheduling *timer = nullptr;
    if (recording) {
        bool running = false;
        int schedulingId = -1;
        {
            QMutexLocker hold(&m_recordingLock);
            auto it = m_activeRecordings.constFind(contentId);
            running = it != m_activeRecordings.cend();
            if (running)
                schedulingId = it->schedulingId;
        }
        // A finished recording has no timer to stop, so the request becomes a deletion. If the
        // object says it is active but the map has no entry, schedulingId stays -1 and the table
        // search below takes over.
        if (!running && !object->isActiveRecording())
            return deleteRecording(list, object);
        timer = findScheduled(schedulingId);
    } else {
        timer = findScheduled(contentId);
    }
    if (!timer) {
        int schedulingId = -1;
        {
            QMutexLocker hold(&m_recordingLock);
            // The table is keyed by timer id, so finding a timer from its object means walking the
            // rows. The id is copied out and looked up after the lock is released.
            for (auto it = m_schedulingTable.cbegin(); it != m_schedulingTable.cend(); ++it)
                if (it.value() == object) {
                    schedulingId = it.key();
                    break;
                }
        }
        timer = findScheduled(schedulingId);
    }
    // A clip whose recording and timer are both gone may refer to a deleted item, so its marks are
    // left alone. Objects that are not clips do not depend on a recorder item and always count as
    // known.
    const bool itemKnown = !recorderItem || recording || timer;
    // Both ids are copied now because the timer must not be touched once it has been cancelled
    // below.
    const int timerId = timer ? timer->getObjectId() : -1;
    const int timerServiceId = timer ? idOf(timer->getTargetService()) : -1;

    MediaList *parent = itemKnown ? object->getParentList() : nullptr;
    if (parent) {
        // Finds the recording this timer is writing now, if there is one. Say timer 12 has not
        // started and recording 15 of timer 9 runs on the same service 7: ownRecording stays -1,
        // otherRecordingOnService(7, -1) is true, and the block clearing the marks is skipped.
        int ownRecording = -1;
        {
            QMutexLocker hold(&m_recordingLock);
            for (auto it = m_activeRecordings.cbegin(); it != m_activeRecordings.cend(); ++it)
                if (it->schedulingId == timerId)
                    ownRecording = it.key();
        }
        // Another recording on the service (or the timer's own, still
        // running) keeps both marks.
        const bool keep = timer && (ownRecording >= 0 || otherRecordingOnService(timerServiceId, ownRecording));
        if (!keep) {
            parent->setRecorded(object, false);
            if (m_servicesGroup)
                m_servicesGroup->setRecorded(object, false);
        }
    }
    if (!timer) {
        sendError(translated("recording.timer.remove.failed.heading"), QString(),
                  translated("recording.timer.remove.failed.recording.not.found"));
        return false;
    }

    // One timer can be shown in several scheduling playlists, so all of its clips are gathered
    // before the first is removed.
    const QList<MediaObject *> related = groupObjectsWithId(m_schedulingsGroup, timerId);
    for (int i = related.size() - 1; i >= 0; --i) {
        MediaObject *clip = related.at(i);
        if (!clip) {
            ORVANE_ERROR("Error in removing related schedulings. This shouldn't happen, so probably we'll crash soon.");
            break;
        }
        if (MediaList *owner = clip->getParentList()) {
            owner->setRecorded(clip, false);
            owner->removeObject(clip);
        }
        // Out of its list the clip has no owner left, the one asked about
        // included; it goes once the caller is done with it.
        disposeLater(clip);
    }
    if (itemKnown) {
        list->setRecorded(object, false);
        list->setRecorded(list, false);
    }
    // Comes after the clips have left their lists, so none of them is still shown when the
    // recorder drops the timer. From here on the copied timerId is used, not the pointer.
    m_recorder->cancelScheduling(timer);
    forgetTimer(timerId);
    return true;
}

// Removes a finished recording from the list, the favourites and the recordings group, then from
// the recorder. The result is the recorder's answer, and false also covers missing arguments, a
// running recording and one the recorder no longer knows.
bool RecorderHandler::deleteRecording(MediaList *list, MediaObject *object)
{
    if (!object) {
        ORVANE_ERROR("Error, object is NULL");
        return false;
    }
    if (!list) {
        ORVANE_ERROR("Error, list is NULL");
        return false;
    }
    const int contentId = object->getAvContent() ? object->getId() : -1;
    Recording *recording = findRecorded(contentId);
    {
        // A recording a running timer still writes is not deleted.
        QMutexLocker hold(&m_recordingLock);
        // Tested before the first list is changed, so a refusal leaves everything as it was.
        if (recording && m_activeRecordings.contains(contentId))
            return false;
    }
    list->removeObject(object);
    if (!recording) {
        sendError(translated("recording.remove.failed.heading"), QString(),
                  translated("recording.remove.failed.recording.not.found"));
        return false;
    }
    if (object->isFavorite()) {
        list->setFavorite(object, false, false);
        // The favourites are held as a plain QObject, so the cast gives null when no list is set
        // or it is not a MediaList. The favourite entry is a separate object with the same content
        // id and is disposed of on its own.
        if (auto *favorites = qobject_cast<MediaList *>(m_favorites.data())) {
            if (MediaObject *mark = favorites->findById(contentId)) {
                favorites->removeObject(mark);
                disposeLater(mark);
            }
        }
    }
    // The same recording can appear in several playlists, so each clip found is taken out of the
    // list that owns it.
    const QList<MediaObject *> shown = groupObjectsWithId(m_recordingsGroup, contentId);
    for (int i = shown.size() - 1; i >= 0; --i) {
        MediaObject *clip = shown.at(i);
        if (!clip) {
            ORVANE_ERROR("Error in deleting recordings objects. This shouldn't happen, so probably we'll crash soon.");
            break;
        }
        if (MediaList *owner = clip->getParentList())
            owner->removeObject(clip);
        // Out of its list the clip has no owner left, the one asked about
        // included; it goes once the caller is done with it.
        disposeLater(clip);
    }
    {
        QMutexLocker hold(&m_recordingLock);
        if (m_activeRecordings.remove(contentId))
            m_activeCount = m_activeRecordings.size();
    }
    // Called after the clips have been taken out of their lists, since the recording they show may
    // be gone when this returns.
    const bool deleted = m_recorder && m_recorder->deleteRecording(recording);
    // The object may have been handed over in the loop above already; Qt accepts repeated
    // deleteLater() calls and deletes it once.
    disposeLater(object);
    return deleted;
}

// Starts a time-shift on a service, or on the service of a programme, and returns the clip that
// plays it. The handler disposes of that clip in stopTimeShift(), so the caller must not delete
// it. Null means that no time-shift is running.
MediaObject *RecorderHandler::startTimeShift(MediaObject *object)
{
    // One time-shift is kept at a time. The old one ends before the new request is examined, so it
    // is gone even if the new one fails.
    stopTimeShift();
    if (!object || !m_recorder)
        return nullptr;
    Service *service = nullptr;
    const int type = object->getObjectType();
    if (type == MediaObject::TYPE_SERVICE) {
        service = dynamic_cast<Service *>(object->getAvContent());
    } else if (type & MediaObject::PROGRAM_BIT) {
        if (auto *program = dynamic_cast<Program *>(object->getAvContent()))
            service = program->getService();
    }
    if (!service)
        return nullptr;
    Recording *recording = m_recorder->timeshift(service, kTimeShiftLength);
    if (!recording)
        return nullptr;
    auto *clip = new ClipObject;
    clip->init(recording, m_pluginIndex);
    clip->setTimeShift(true);
    QMutexLocker hold(&m_recordingLock);
    m_timeShift = clip;
    return clip;
}

void RecorderHandler::stopTimeShift()
{
    ClipObject *clip = nullptr;
    {
        QMutexLocker hold(&m_recordingLock);
        // The clip is taken and the member cleared in one locked step, so a second call finds
        // nothing to end. The recorder is then called with the lock released.
        clip = m_timeShift.data();
        m_timeShift.clear();
    }
    if (!clip)
        return;
    // The recorder only compares the pointer with its running time-shift.
    if (m_recorder)
        m_recorder->endTimeshift(static_cast<Recording *>(clip->getAvContent()));
    disposeLater(clip);
}

MediaObject *RecorderHandler::timeShiftObject()
{
    QMutexLocker hold(&m_recordingLock);
    return m_timeShift.data();
}

// Cancels the timers behind the running recordings. The map itself is not changed here: entries
// leave it when the recorder reports each recording's end.
void RecorderHandler::stopAllRecordings()
{
    QSet<int> timers;
    {
        QMutexLocker hold(&m_recordingLock);
        if (m_activeRecordings.isEmpty())
            return;
        // The ids are gathered in a set, so a timer with two entries is cancelled once, and they
        // are copied so that the lock is free during the recorder calls.
        for (const ActiveRecording &entry : qAsConst(m_activeRecordings))
            timers.insert(entry.schedulingId);
    }
    for (int id : qAsConst(timers))
        if (Scheduling *timer = findScheduled(id))
            m_recorder->cancelScheduling(timer);
}

void RecorderHandler::cancelAllSchedulings()
{
    QList<int> timers;
    {
        // The same order as in markPrograms() and applyScheduledUpdated(): m_groupsLock, then
        // m_recordingLock. Taking them the other way round could deadlock with those methods.
        QMutexLocker groups(&m_groupsLock);
        QMutexLocker hold(&m_recordingLock);
        timers = m_schedulingTable.uniqueKeys();
        for (int id : qAsConst(timers))
            m_schedulingTable.remove(id);
    }
    // Runs with both locks released and on copied ids; an id whose timer has already gone is
    // passed over.
    if (m_recorder)
        for (int id : qAsConst(timers))
            if (Scheduling *timer = findScheduled(id))
                m_recorder->cancelScheduling(timer);
    // Taken afresh for clearing the group instead of being held through the cancellations.
    QMutexLocker groups(&m_groupsLock);
    m_schedulingsGroup->clear();
}

// Compares by id: with playlists 3, 5 and 8 shown and 3 and 8 current, 5 is removed and disposed
// of. Members that are not playlists stay. The caller holds m_groupsLock.
void RecorderHandler::dropVanishedPlaylists(PlaylistGroup *group, const std::vector<Playlist *> &current)
{
    QSet<int> ids;
    for (Playlist *playlist : current)
        if (playlist)
            ids.insert(playlist->getObjectId());
    for (MediaObject *object : group->snapshot()) {
        auto *playlist = qobject_cast<PlaylistObject *>(object);
        if (!playlist || ids.contains(playlist->getId()))
            continue;
        group->removeObject(playlist);
        disposeLater(playlist);
    }
}

void RecorderHandler::reloadGroups()
{
    if (!m_recorder)
        return;
    // Both lists are fetched before m_groupsLock is taken, so these recorder calls are not made
    // under it.
    std::vector<Playlist *> recordings = m_recorder->getRecordings();
    std::vector<Playlist *> schedulings = m_recorder->getSchedulings();
    QMutexLocker groups(&m_groupsLock);
    // After a re-activation the recorder may have made new playlists and
    // deleted the old ones without a word.
    dropVanishedPlaylists(m_recordingsGroup, recordings);
    dropVanishedPlaylists(m_schedulingsGroup, schedulings);
    m_recordingsGroup->setPlaylists(recordings, m_pluginIndex);
    m_schedulingsGroup->setPlaylists(schedulings, m_pluginIndex);
    m_recordingsGroup->updateList();
    m_schedulingsGroup->updateList();
}

// Enters and marks the programmes of all current timers. It only adds marks and table rows, so it
// can be repeated at will; clearing them is the work of the stop and end paths.
void RecorderHandler::markPrograms()
{
    if (!m_recorder)
        return;
    QVector<TimerFacts> timers;
    // Copies the facts first, so the recorder's timer objects are no longer needed once the lists
    // are being worked on.
    for (Scheduling *scheduling : m_recorder->getScheduled())
        if (scheduling)
            timers << factsOf(scheduling);
    QMutexLocker groups(&m_groupsLock);
    for (const TimerFacts &facts : qAsConst(timers)) {
        auto *list = qobject_cast<MediaList *>(serviceObject(facts.serviceId));
        if (!list)
            continue;
        for (int programId : facts.programIds) {
            MediaObject *program = list->findById(programId);
            if (!program)
                continue;
            {
                QMutexLocker hold(&m_recordingLock);
                // Without this test each pass would add another row for the same pair of timer and
                // programme.
                if (!m_schedulingTable.contains(facts.id, program))
                    m_schedulingTable.insert(facts.id, program);
            }
            // The table row is made for whatever list was found, but the visible mark is set just
            // where that list is an OvService.
            if (qobject_cast<OvService *>(list))
                list->setRecorded(program, true);
        }
    }
}

// Updates at 0, 400 and 900 ms restart the timer each time and lead to one pass at about 1900 ms.
void RecorderHandler::slot_containedListUpdated(MediaListGroup *, MediaList *) { m_markTimer.start(); }

void RecorderHandler::slot_serviceUpdated(MediaList *) { m_markTimer.start(); }

void RecorderHandler::slot_markProgramsTimer() { markPrograms(); }

// Once for every local midnight passed since the day groups were last
// aligned, so a machine that sleeps through the small hours still moves
// its day groups on; a clock set back refreshes nothing.
void RecorderHandler::slot_refreshTimeout()
{
    if (!m_initialised || !m_recorder)
        return;
    const QDate today = ModelClock::now().date();
    if (!today.isValid())
        return;
    // With the clock set back, the count starts again from the new day, so later midnights are
    // measured from there.
    if (!m_alignedDay.isValid() || today < m_alignedDay) {
        m_alignedDay = today;
        return;
    }
    // One refresh() moves the day groups by one day: last aligned on Monday and now Wednesday,
    // daysTo() is 2 and it is called twice. On the same day it is 0 and nothing happens.
    for (qint64 days = m_alignedDay.daysTo(today); days > 0; --days)
        m_recorder->refresh();
    m_alignedDay = today;
}

// ---- Recorder callbacks: copy, then queue to the GUI thread ----

RecorderHandler::TimerFacts RecorderHandler::factsOf(Scheduling *scheduling)
{
    // The queued work runs after the callback has returned, when the timer may be gone, so it gets
    // ids and text and no pointer into the recorder.
    TimerFacts facts;
    facts.id = scheduling->getObjectId();
    facts.recordingId = idOf(scheduling->getTargetRecording());
    facts.serviceId = idOf(scheduling->getTargetService());
    if (std::vector<AvContent *> *programs = scheduling->getTargetPrograms())
        for (AvContent *program : *programs)
            if (program)
                facts.programIds << program->getObjectId();
    // The title reads "service: name" and stays empty when the timer has no recording yet.
    if (Recording *recording = scheduling->getTargetRecording())
        facts.title = QString::fromUtf8(recording->getTargetServiceName().c_str()) + QStringLiteral(": ") +
                      QString::fromUtf8(recording->getName().c_str());
    return facts;
}

// May be called from the recorder's threads. It takes m_postedLock alone, so a callback does not
// wait for work on the lists. The work is stored before the call is queued, so that call cannot
// run too early to find it.
void RecorderHandler::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> hold(m_postedLock);
        m_posted.push_back(std::move(work));
    }
    // There is one queued call per item. If two items wait, the first call runs both and the
    // second finds an empty batch.
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void RecorderHandler::runPosted()
{
    // Only what was posted so far: a recorder posting faster than this
    // thread runs would otherwise keep it here for good. Later work has its
    // own queued call.
    decltype(m_posted) batch;
    {
        // The lock covers just the swap. Work runs outside it, in the order posted, and may itself
        // call post() without blocking on this mutex.
        std::lock_guard<std::mutex> hold(m_postedLock);
        batch.swap(m_posted);
    }
    for (std::function<void()> &work : batch)
        work();
}

void RecorderHandler::notifyScheduledRecordingUpdated(Scheduling *scheduling)
{
    if (!scheduling)
        return;
    const TimerFacts facts = factsOf(scheduling);
    post([this, facts] { applyScheduledUpdated(facts); });
}

void RecorderHandler::notifyRecordingActive(Scheduling *scheduling)
{
    if (!scheduling)
        return;
    const TimerFacts facts = factsOf(scheduling);
    ORVANE_DEBUG("[RecorderHandler] recording %s started", qPrintable(facts.title));
    post([this, facts] { applyRecordingActive(facts); });
}

void RecorderHandler::notifyRecordingActivating(Scheduling *scheduling, unsigned int, std::vector<Scheduling *>)
{
    if (!scheduling)
        return;
    const TimerFacts facts = factsOf(scheduling);
    post([this, facts] { applyRecordingActivating(facts); });
}

void RecorderHandler::notifyRecordingDeactive(Scheduling *scheduling)
{
    if (!scheduling)
        return;
    const TimerFacts facts = factsOf(scheduling);
    ORVANE_DEBUG("[RecorderHandler] recording %s ended", qPrintable(facts.title));
    post([this, facts] { applyRecordingDeactive(facts); });
}

void RecorderHandler::notifyDeviceFull(Scheduling *scheduling)
{
    if (!scheduling)
        return;
    const TimerFacts facts = factsOf(scheduling);
    post([this, facts] { applyDeviceFull(facts); });
}

void RecorderHandler::notifyPlaylistUpdated(Playlist *playlist, std::vector<Clip *>)
{
    if (!playlist)
        return;
    // The playlist is passed on by id, because the recorder may delete it before the work runs;
    // the tag tells which of the two groups it belongs to.
    const int id = playlist->getObjectId();
    const bool recordings = playlist->hasTag(std::string("Recorded"));
    post([this, id, recordings] { applyPlaylistUpdated(id, recordings); });
}

// ---- The callbacks' work, GUI thread ----

void RecorderHandler::applyScheduledUpdated(const TimerFacts &facts)
{
    // Held for the whole pass, with m_recordingLock taken inside it for each table change, as in
    // markPrograms().
    QMutexLocker groups(&m_groupsLock);
    if (!m_servicesGroup)
        return;
    for (int programId : facts.programIds) {
        // A programme can be present in several service lists, and each of these objects gets its
        // own row and mark.
        for (MediaObject *object : groupObjectsWithId(m_servicesGroup, programId)) {
            {
                // The recorder repeats this for every guide update.
                QMutexLocker hold(&m_recordingLock);
                if (!m_schedulingTable.contains(facts.id, object))
                    m_schedulingTable.insert(facts.id, object);
            }
            if (MediaList *parent = object->getParentList())
                parent->setRecorded(object, true);
        }
    }
}

void RecorderHandler::applyRecordingActive(const TimerFacts &facts)
{
    // The work goes on without a recording id: marks are set and the notifier is told, but no
    // active entry is made, since the map needs an id that is not negative.
    if (facts.recordingId < 0)
        ORVANE_ERROR("-Scheduling is invalid.");
    bool fromServices = false;
    MediaObject *object = objectOfTimer(facts, &fromServices);
    // fromServices is true just when the services group supplied the object, so the group pointer
    // is valid here.
    if (object && fromServices)
        m_servicesGroup->setRecorded(object, true);
    if (!object) {
        ORVANE_ERROR("-Recording not found!");
    } else {
        for (int programId : facts.programIds)
            for (MediaObject *program : groupObjectsWithId(m_servicesGroup, programId))
                if (MediaList *parent = program->getParentList())
                    parent->setRecorded(program, true);
        if (MediaList *parent = object->getParentList())
            parent->setRecorded(object, true);
        if (facts.recordingId >= 0) {
            QMutexLocker hold(&m_recordingLock);
            // Creates the entry or overwrites an existing one, so a repeated callback for a
            // recording does not count it twice.
            ActiveRecording &entry = m_activeRecordings[facts.recordingId];
            entry.schedulingId = facts.id;
            entry.serviceId = facts.serviceId;
            entry.title = facts.title;
            entry.object = object;
            m_activeCount = m_activeRecordings.size();
        }
    }
    // Sent even when no object was found for the timer; its argument is the service object, which
    // is null if the service is not in the group.
    m_notifier->notifyRecordingActive(serviceObject(facts.serviceId));
}

// Only passes the announcement on; marks and the active map change when the recording really
// starts.
void RecorderHandler::applyRecordingActivating(const TimerFacts &facts)
{
    if (MediaObject *object = objectOfTimer(facts, nullptr))
        m_notifier->notifyRecordingActivating(object);
    else
        ORVANE_ERROR("-Recording not found!");
}

void RecorderHandler::applyRecordingDeactive(const TimerFacts &facts)
{
    // Has to come before forgetTimer(), which removes the rows this lookup relies on.
    MediaObject *object = objectOfTimer(facts, nullptr);
    if (!object) {
        ORVANE_ERROR("-Recording not found!");
        // The timer is gone all the same.
        forgetTimer(facts.id);
        QMutexLocker hold(&m_recordingLock);
        if (m_activeRecordings.remove(facts.recordingId))
            m_activeCount = m_activeRecordings.size();
        return;
    }
    // The timer resolved to its service, so its programmes are unmarked one by one inside it;
    // otherwise the object found is unmarked in its own list.
    if (auto *service = qobject_cast<OvService *>(object)) {
        for (int programId : facts.programIds)
            if (MediaObject *program = service->findById(programId))
                service->setRecorded(program, false);
    } else if (MediaList *parent = object->getParentList()) {
        parent->setRecorded(object, false);
    }
    // The service's own mark, whether the timer stood for it or for one of
    // its programmes.
    MediaObject *service = serviceObject(facts.serviceId);
    // The ended recording is still in the map at this point, so it is left out by id. If recording
    // 15 ends while 16 runs on the same service, the service keeps its mark.
    if (service && !otherRecordingOnService(facts.serviceId, facts.recordingId))
        m_servicesGroup->setRecorded(service, false);
    forgetTimer(facts.id);
    if (facts.recordingId >= 0) {
        {
            QMutexLocker hold(&m_recordingLock);
            m_activeRecordings.remove(facts.recordingId);
            m_activeCount = m_activeRecordings.size();
        }
        // Told after the map and counter are updated and the lock is released, so a receiver
        // asking hasActiveRecordings() gets the new state.
        m_notifier->notifyRecordingDeactivating(object);
    }
}

void RecorderHandler::applyDeviceFull(const TimerFacts &facts)
{
    // The notice goes out first, because ending the recording below forgets the timer that leads
    // to this object.
    if (MediaObject *object = objectOfTimer(facts, nullptr))
        m_notifier->notifyDeviceFull(object);
    else
        ORVANE_ERROR("-Recording not found!");
    // A full device is treated as the end of the recording, with the same clearing of marks, table
    // rows and active entry.
    applyRecordingDeactive(facts);
}

// Refreshes the playlist where it is already shown, looking in the schedulings group before the
// recordings group. The flag matters just for a playlist shown in neither, which is then added to
// the group it names.
void RecorderHandler::applyPlaylistUpdated(int playlistId, bool recordings)
{
    QList<MediaObject *> shown = groupObjectsWithId(m_schedulingsGroup, playlistId);
    if (shown.isEmpty())
        shown = groupObjectsWithId(m_recordingsGroup, playlistId);
    for (MediaObject *object : qAsConst(shown))
        if (auto *playlist = qobject_cast<PlaylistObject *>(object))
            playlist->updateClips();
    if (shown.isEmpty()) {
        // Only a playlist the recorder still lists is taken in.
        if (Playlist *playlist = findPlaylist(playlistId, recordings)) {
            std::vector<Clip *> none;
            (recordings ? m_recordingsGroup : m_schedulingsGroup)->updateContent(playlist, &none, m_pluginIndex);
        }
    }
    // The first playlist update starts the regular day check. Later ones leave a running timer
    // alone, as restarting it could keep putting off the tick.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

// ---- Ids across threads ----

quint64 RecorderHandler::objectId(MediaObject *object)
{
    // Zero is kept for "no object", so real ids are shifted up by one: item 0 becomes 1 and item
    // 41 becomes 42. Going through quint32 keeps negative ids apart from zero too, with -1
    // becoming 4294967296.
    if (!object || !object->getAvContent())
        return 0;
    return static_cast<quint32>(object->getId()) + 1ull;
}

MediaObject *RecorderHandler::objectForId(quint64 id)
{
    if (!id)
        return nullptr;
    // Undoes the shift of objectId(): 42 gives 41 again, and 4294967296 gives -1, for which the
    // searches below find nothing.
    const int wanted = static_cast<int>(static_cast<quint32>(id - 1));
    // The order decides when an id occurs in more than one group: services come before recordings,
    // and recordings before schedulings. A null services group is passed over.
    for (MediaListGroup *group : {static_cast<MediaListGroup *>(m_servicesGroup.data()),
                                  static_cast<MediaListGroup *>(m_recordingsGroup),
                                  static_cast<MediaListGroup *>(m_schedulingsGroup)}) {
        const QList<MediaObject *> found = groupObjectsWithId(group, wanted);
        if (!found.isEmpty())
            return found.first();
    }
    return nullptr;
}
