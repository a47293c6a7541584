#pragma once

#include "orvanetv/notifier_servants.h"

#include <vimbal/recorder_listener.h>

#include <QDate>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class AbstractNotifier;
class AvContent;
class ClipObject;
class MediaList;
class MediaListGroup;
class MediaObject;
class NtfRecorderImpl;
class Playlist;
class PlaylistGroup;
class Recorder;
class Recording;
class Scheduling;

// The GUI's bridge to a broadcast plug-in's recorder. Requests come from the
// views through the recorder notifier, go round the controller (which moves
// playback out of the way) and reach the recorder on the GUI thread.
//
// The recorder calls back on its own threads, under its own mutex, and also
// from inside record, cancel and modify on the GUI thread. Callbacks
// therefore only copy ids out of its items and queue the rest here; the
// handler's locks guard its tables only and are never held across a call
// into the recorder. Items are remembered by object id, never by pointer:
// the recorder may delete them without a word, so each use looks them up
// again in its current lists.
class RecorderHandler : public QObject, public RecorderListener, public RecorderHandlerServant
{
    Q_OBJECT

public:
    RecorderHandler();
    ~RecorderHandler() override;

    virtual QList<AbstractNotifier *> *getNotifiers();

    void init(Recorder *recorder, int pluginIndex);
    void setServicesGroup(MediaListGroup *group);
    void setFavoritesList(QObject *list);
    PlaylistGroup *getRecordingsGroup() const { return m_recordingsGroup; }
    PlaylistGroup *getSchedulingsGroup() const { return m_schedulingsGroup; }
    NtfRecorderImpl *recorderNotifier() const { return m_notifier; }
    Recorder *recorder() const { return m_recorder; }

    bool isRecorderReady() override;
    bool hasActiveRecordings() override;
    QStringList getActiveRecordingTitles() override;
    void stopAllRecordings() override;
    void cancelAllSchedulings();
    void reloadGroups();
    void markPrograms();

    // Requests: each only emits its signal; the controller calls back.
    void requestRecord(MediaList *list, MediaObject *object) override;
    void requestTimedRecord(const QString &name, ulong start, ulong end, MediaList *service) override;
    void requestModifyScheduling(ClipObject *clip, ulong start, ulong end, const QString &name) override;
    void requestTimeShift(MediaObject *object) override;
    void requestRecordStop(MediaList *list, MediaObject *object) override;

    bool startRecording(MediaList *list, MediaObject *object) override;
    bool timedRecord(const QString &name, ulong start, ulong end, MediaList *service) override;
    bool modifyScheduling(ClipObject *clip, ulong start, ulong end, const QString &name) override;
    void stopRecording(MediaList *list, MediaObject *object) override;
    // stopRecording with its answer.
    bool stopRecordingOf(MediaList *list, MediaObject *object);
    bool deleteRecording(MediaList *list, MediaObject *object);
    MediaObject *startTimeShift(MediaObject *object) override;
    void stopTimeShift() override;
    MediaObject *timeShiftObject();

    quint64 objectId(MediaObject *object) override;
    MediaObject *objectForId(quint64 id) override;

    // RecorderListener, on the recorder's threads.
    void notifyScheduledRecordingUpdated(Scheduling *scheduling) override;
    void notifyRecordingActive(Scheduling *scheduling) override;
    void notifyRecordingActivating(Scheduling *scheduling, unsigned int seconds,
                                   std::vector<Scheduling *> conflicts) override;
    void notifyRecordingDeactive(Scheduling *scheduling) override;
    void notifyDeviceFull(Scheduling *scheduling) override;
    void notifyPlaylistUpdated(Playlist *playlist, std::vector<Clip *> clips) override;

    // For tests and the controller's hints.
    QList<MediaObject *> scheduledObjects(int schedulingId);
    int scheduledCount();
    int activeRecordingCount();
    QTimer *refreshTimer() { return &m_refreshTimer; }
    QTimer *markTimer() { return &m_markTimer; }
    QDate alignedDay() const { return m_alignedDay; }

signals:
    void signal_recordRequested(MediaList *list, MediaObject *object);
    void signal_timedRecordRequested(QString name, ulong start, ulong end, MediaList *service);
    void signal_modifySchedulingRequested(ClipObject *clip, ulong start, ulong end, QString name);
    void signal_timeShiftRequested(MediaObject *object);
    void signal_recordStopRequested(MediaList *list, MediaObject *object);

public slots:
    void slot_containedListUpdated(MediaListGroup *group, MediaList *list);
    void slot_refreshTimeout();
    void slot_serviceUpdated(MediaList *list);
    void slot_markProgramsTimer();

private:
    // What a callback copies out of a scheduling while the recorder holds
    // its mutex; the queued work reads nothing else.
    struct TimerFacts {
        int id = -1;
        int recordingId = -1;
        int serviceId = -1;
        QVector<int> programIds;
        QString title;
    };
    struct ActiveRecording {
        int schedulingId = -1;
        int serviceId = -1;
        QString title;
        QPointer<MediaObject> object;
    };

    static TimerFacts factsOf(Scheduling *scheduling);
    void post(std::function<void()> work);
    Q_INVOKABLE void runPosted();

    void applyScheduledUpdated(const TimerFacts &facts);
    void applyRecordingActive(const TimerFacts &facts);
    void applyRecordingActivating(const TimerFacts &facts);
    void applyRecordingDeactive(const TimerFacts &facts);
    void applyDeviceFull(const TimerFacts &facts);
    void applyPlaylistUpdated(int playlistId, bool recordings);

    void sendError(const QString &title, const QString &heading, const QString &text);
    static QString translated(const char *key);
    MediaObject *objectOfTimer(const TimerFacts &facts, bool *fromServices);
    MediaObject *serviceObject(int serviceId);
    QList<MediaObject *> groupObjectsWithId(MediaListGroup *group, int id);
    bool otherRecordingOnService(int serviceId, int exceptRecordingId);
    void forgetTimer(int schedulingId);
    Scheduling *findScheduled(int id);
    Recording *findRecorded(int id);
    Playlist *findPlaylist(int id, bool recordings);
    void dropVanishedPlaylists(PlaylistGroup *group, const std::vector<Playlist *> &current);
    static void disposeLater(MediaObject *object);
    static bool rangeFits(ulong start, ulong end);

    bool m_initialised = false;
    QList<AbstractNotifier *> m_notifiers;
    Recorder *m_recorder = nullptr;
    PlaylistGroup *m_recordingsGroup = nullptr;
    PlaylistGroup *m_schedulingsGroup = nullptr;
    NtfRecorderImpl *m_notifier = nullptr;
    QPointer<MediaListGroup> m_servicesGroup;
    int m_pluginIndex = -1;
    QPixmap m_defaultLogo;

    // Scheduling object id -> the objects it records (several per key).
    QMultiHash<int, QPointer<MediaObject>> m_schedulingTable;
    // Recording object id -> what stands for it while it runs.
    QHash<int, ActiveRecording> m_activeRecordings;
    std::atomic<int> m_activeCount{0};
    QPointer<ClipObject> m_timeShift;
    QMutex m_recordingLock;
    QMutex m_groupsLock;

    QTimer m_refreshTimer;
    QTimer m_markTimer;
    QDate m_alignedDay;
    QPointer<QObject> m_favorites;

    std::mutex m_postedLock;
    std::deque<std::function<void()>> m_posted;
};
