/*
 * Holds timers and recordings in vectors that own them, mirrored in two playlists that listeners
 * are told about. A timer enters through either form of record, may become an active recording
 * through startTimer, and leaves by cancelling, ending, a full device or a silent drop. Starting
 * links the timer to its recording, so whatever ends the timer with an event also marks the
 * recording inactive. The recording itself stays until deleteRecording or the destructor. Removals
 * that send events delete the object last, since listeners receive or may still look up its
 * pointer.
 */
#pragma once

// A recorder that behaves like the broadcast plug-in's: every operation and
// every event runs under its own mutex, events come from a thread of its
// own, and record, cancel and modify call the listeners back synchronously
// from inside the call (playlist updated, deactive). Tests can make it
// refuse, and delete its timers without telling anyone.

#include "fake_catalogue.h"

#include <vimbal/recorder.h>
#include <vimbal/tag.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane_test {

// Title and name start out equal. They can part later, because modifyScheduling sets the name
// alone, and startTimer names the recording after the name.
class FakeTimer : public Scheduling
{
public:
    FakeTimer(unsigned int id, const std::string &title) : Scheduling(nullptr, id, AV_TYPE_SCHEDULING)
    {
        setTitle(title);
        setName(title);
    }
    void fillMetadata() override {}
    bool isBlockedByParentalControl() override { return false; }
};

// Made by startTimer and timeshift, which fill in the target service after construction.
class FakeRecorded : public Recording
{
public:
    FakeRecorded(unsigned int id, const std::string &title) : Recording(nullptr, id, AV_TYPE_RECORDING)
    {
        setTitle(title);
        setName(title);
    }
    bool isScheduled() override { return false; }
    void setScheduled(bool) override {}
    void fillMetadata() override {}
    bool isBlockedByParentalControl() override { return false; }
};

class FakeRecorder : public Recorder
{
public:
    FakeRecorder() : Recorder(nullptr), recordingsList(9001, "recordings.playlist.weeks.this"),
                     timersList(9002, "recordings.playlist.all")
    {
        recordingsList.addTag(TagFactory::getInstance()->getTag("Recorded", "Recorded", ""));
    }
    ~FakeRecorder() override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        // The lists are members and outlive this body, so they let go of their clips before the
        // clips are deleted.
        recordingsList.releaseClips();
        timersList.releaseClips();
        for (Scheduling *s : timers)
            delete s;
        for (Recording *r : recordings)
            delete r;
        // The timeshift recording is in neither vector and needs its own delete; null is fine
        // here.
        delete timeshiftRecording;
        // Timers parked by dropTimersSilently(false) are finally freed here.
        for (Scheduling *s : silentlyDeleted)
            delete s;
    }

    bool isAvailable() override { return true; }
    void init() override { ++inits; }
    void deactivate() override {}

    Scheduling *record(std::string name, Service *service, int start, int end) override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        // Noted before the refusal check, so refused calls are in the record too.
        timedCalls.push_back({name, start, end});
        // A missing service is refused like a conflict. lastError is not cleared by a later
        // success, so read it just after a null result.
        if (refuse || !service) {
            lastError = "recorder.error.conflictingtimer";
            return nullptr;
        }
        auto *timer = new FakeTimer(nextId++, name);
        timer->setTargetService(service);
        // Times are stored as given: there is no check of their order or of overlap with other
        // timers.
        timer->setStartTimeT(start);
        timer->setEndTimeT(end);
        // Listeners hear of the timer in here, before the caller has its pointer.
        addTimer(timer);
        return timer;
    }
    Scheduling *record(Program *program) override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (refuse || !program) {
            // The text is the test's to choose through refusalError, while the timed form above
            // uses a fixed one. Calls by programme are not noted in timedCalls.
            lastError = refusalError;
            return nullptr;
        }
        auto *timer = new FakeTimer(nextId++, program->getName());
        timer->setTargetService(program->getService());
        timer->addTargetProgram(program);
        addTimer(timer);
        return timer;
    }
    bool modifyScheduling(Scheduling *scheduling, int start, int end, std::string name) override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        // Looked up by address before anything is read through it, so null or a timer already gone
        // simply gives false.
        if (std::find(timers.begin(), timers.end(), scheduling) == timers.end())
            return false;
        scheduling->setStartTimeT(start);
        scheduling->setEndTimeT(end);
        scheduling->setName(name);
        sendNotifyPlaylistUpdated(&timersList, {scheduling});
        return true;
    }
    bool cancelScheduling(Scheduling *scheduling) override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        auto it = std::find(timers.begin(), timers.end(), scheduling);
        if (it == timers.end())
            return false;
        ++cancels;
        // Out of the vector first, so a listener asking getScheduled during the events below no
        // longer finds it.
        timers.erase(it);
        // The recording is kept, but being inactive it can now be removed with deleteRecording.
        if (Recording *recording = scheduling->getTargetRecording())
            recording->setActive(false);
        scheduling->setActive(false);
        // Sent while the timer is alive and still in timersList; the list update follows once it
        // has been taken out.
        sendNotifyRecordingDeactive(scheduling);
        timersList.removeClip(scheduling);
        sendNotifyPlaylistUpdated(&timersList, {});
        delete scheduling;
        return true;
    }
    Scheduling *getSchedulingForProgram(Program *) override { return nullptr; }
    Recording *timeshift(Service *service, int) override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (!service)
            return nullptr;
        // A new timeshift replaces the old one with no event and without raising timeshiftEnds. A
        // null service has returned earlier and leaves the old one running.
        delete timeshiftRecording;
        timeshiftRecording = new FakeRecorded(nextId++, service->getName());
        timeshiftRecording->setTargetService(service);
        return timeshiftRecording;
    }
    void endTimeshift(Recording *recording) override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        // A pointer to an earlier timeshift matches nothing and is ignored, so timeshiftEnds
        // counts real ends.
        if (!recording || recording != timeshiftRecording)
            return;
        delete timeshiftRecording;
        timeshiftRecording = nullptr;
        ++timeshiftEnds;
    }
    std::vector<Playlist *> getPlaylists() override { return {}; }
    bool isRecordingsActive() override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        // Looks at the recordings vector alone, so a running timeshift does not count as active.
        for (Recording *recording : recordings)
            if (recording->isActive())
                return true;
        return false;
    }
    std::vector<Playlist *> getRecordings() override { return {&recordingsList}; }
    std::vector<Playlist *> getSchedulings() override { return {&timersList}; }
    std::vector<Recording *> getRecorded() override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        // The copy is made before the lock is released, so the caller's vector does not change
        // with later calls; the objects in it still belong to the recorder.
        return recordings;
    }
    std::vector<Scheduling *> getScheduled() override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        return timers;
    }
    bool deleteRecording(Recording *recording) override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        auto it = std::find(recordings.begin(), recordings.end(), recording);
        // An active recording is refused; its timer has to be ended or cancelled first.
        if (it == recordings.end() || recording->isActive())
            return false;
        recordings.erase(it);
        recordingsList.removeClip(recording);
        // An empty clip list goes with a removal, where an addition or change names the clip.
        sendNotifyPlaylistUpdated(&recordingsList, {});
        delete recording;
        return true;
    }
    std::vector<Recording *> getConflicting(Program *) override { return {}; }
    std::string getLastError() override
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        return lastError;
    }
    void refresh() override { ++refreshes; }
    std::vector<Service *> getActiveSchedulingsServices() override { return {}; }

    // ---- What the tests drive ----

    // The timer starts recording: activating, then active, both under the
    // mutex, from the calling thread.
    Recording *startTimer(Scheduling *timer)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (std::find(timers.begin(), timers.end(), timer) == timers.end())
            return nullptr;
        // Sent before the recording exists, so a listener cannot reach the new recording from the
        // timer yet.
        sendNotifyRecordingActivating(timer, 10, {});
        auto *recording = new FakeRecorded(nextId++, timer->getName());
        recording->setTargetService(timer->getTargetService());
        // A timer without a service gives an empty channel name.
        recording->setTargetServiceName(timer->getTargetService() ? timer->getTargetService()->getName() : "");
        recording->setActive(true);
        recordings.push_back(recording);
        // Linked and marked active before the next event, so a listener can follow the timer to
        // its recording. The timer stays held until it is ended.
        timer->setTargetRecording(recording);
        timer->setActive(true);
        recordingsList.addClip(recording);
        sendNotifyRecordingActive(timer);
        sendNotifyPlaylistUpdated(&recordingsList, {recording});
        return recording;
    }
    // The timer ends by itself: deactive, then the timer is deleted.
    void endTimer(Scheduling *timer)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (!takeTimer(timer))
            return;
        sendNotifyRecordingDeactive(timer);
        timersList.removeClip(timer);
        sendNotifyPlaylistUpdated(&timersList, {});
        delete timer;
    }
    // The disk filled up under a running timer: device full, then the timer
    // is gone.
    void fillDevice(Scheduling *timer)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (!takeTimer(timer))
            return;
        // Takes the place of the deactive event. No playlist update follows either, so listeners
        // learn of the loss from this call alone.
        sendNotifyDeviceFull(timer);
        timersList.removeClip(timer);
        delete timer;
    }
    // The list of recordings could not be saved: device full without a timer.
    void indexUnsaved()
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        sendNotifyDeviceFull(nullptr);
    }
    // A guide update matched the timer's programmes.
    void announce(Scheduling *timer)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        // The timer is not looked up first; pass one that is still alive.
        sendNotifyScheduledRecordingUpdated(timer);
    }
    // Activating and active again for a timer still held, on the calling
    // thread (the recorder's own in the tests) under the mutex.
    bool fireStarting(Scheduling *timer)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        if (std::find(timers.begin(), timers.end(), timer) == timers.end())
            return false;
        // Repeats the two events without making a recording or changing any state, unlike
        // startTimer.
        sendNotifyRecordingActivating(timer, 10, {});
        sendNotifyRecordingActive(timer);
        return true;
    }
    // Every timer goes, with no callback; the pointers stay valid for the
    // sanitizer to catch a use only until the fake is destroyed.
    void dropTimersSilently(bool free)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        for (Scheduling *timer : timers) {
            // Recordings linked to these timers are left as they are, and cancels is not raised.
            timersList.removeClip(timer);
            if (free)
                delete timer;
            else
                silentlyDeleted.push_back(timer);
        }
        // Cleared after the loop, which still walks the vector.
        timers.clear();
    }
    Scheduling *timerAt(size_t index)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        // Index 0 is the oldest timer still held; past the end gives null.
        return index < timers.size() ? timers[index] : nullptr;
    }
    size_t timerCount()
    {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        return timers.size();
    }

    // The arguments of one timed record call, without the service.
    struct TimedCall {
        std::string name;
        int start;
        int end;
    };

    // Recursive because events are sent while it is held: a listener that calls back into the
    // recorder on the same thread would deadlock on a plain mutex.
    std::recursive_mutex mutex;
    FakePlaylist recordingsList;
    FakePlaylist timersList;
    std::vector<Scheduling *> timers;
    std::vector<Recording *> recordings;
    std::vector<Scheduling *> silentlyDeleted;
    std::vector<TimedCall> timedCalls;
    Recording *timeshiftRecording = nullptr;
    std::string lastError;
    std::string refusalError = "recorder.error.conflictingtimer";
    bool refuse = false;
    // Shared by timers, recordings and timeshifts, so no two get the same id: a first timer is 500
    // and, if started next, its recording is 501.
    unsigned int nextId = 500;
    int inits = 0;
    // Raised by successful cancels alone; an unknown timer leaves it unchanged.
    int cancels = 0;
    int refreshes = 0;
    int timeshiftEnds = 0;

private:
    void addTimer(Scheduling *timer)
    {
        // Call with the mutex held. Vector and list are both filled before the event, so a
        // listener finds the timer either way.
        timers.push_back(timer);
        timersList.addClip(timer);
        sendNotifyPlaylistUpdated(&timersList, {timer});
    }
    // Drops a held timer and ends it and its recording; false if not held.
    bool takeTimer(Scheduling *timer)
    {
        auto it = std::find(timers.begin(), timers.end(), timer);
        if (it == timers.end())
            return false;
        // From here the timer belongs to the caller, who must send the event, take it out of
        // timersList and delete it.
        timers.erase(it);
        if (Recording *recording = timer->getTargetRecording())
            recording->setActive(false);
        timer->setActive(false);
        return true;
    }
};

} // namespace orvane_test
