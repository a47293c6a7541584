// The recorder handler over a fake recorder that calls back like the
// broadcast one: from its own thread under its mutex, and synchronously
// from inside record, cancel and modify.
#include "fake_recorder.h"
#include "gui_test_support.h"

#include "orvanetv/broadcast_plugin_handler.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/recorder_handler.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTranslator>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>

using namespace orvane_test;

namespace {

// GoogleTest runs an environment's TearDown once, after the last test of the program. The theme
// handlers are thus destroyed there and not between tests, where the next test may still use them.
class ThemeCleanup : public ::testing::Environment
{
public:
    void TearDown() override { ThemeHandler::destroyAll(); }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. Initialising this
// constant registers it before main starts the tests.
const auto *const themeCleanup = ::testing::AddGlobalTestEnvironment(new ThemeCleanup);

// Without a time spec QDateTime means local time, so the midnights built with this in the refresh
// cases are local midnights.
QDateTime localAt(const QDate &day, int hour, int minute) { return QDateTime(day, QTime(hour, minute)); }

// Gives each test two services, three programmes, a fake recorder and a handler initialised on
// them. News is on now and Film follows it on the same service, so the two don't overlap; Sport is
// on now on the other service.
class RecorderHandlerTest : public ::testing::Test
{
protected:
    // The theme path and the translator come first, because the tests compare translated card
    // texts. The handler is made last, once the services and their programmes exist for it to
    // mark.
    void SetUp() override
    {
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        translator.load(QStringLiteral("orvane_en"), QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR));
        QCoreApplication::installTranslator(&translator);
        // With the update task switched off, the services change only when a test or the setup
        // asks. The setup therefore runs the task once by hand, after setServices.
        services.setUpdateTaskEnabled(false);
        one = plugin.addService("One", 1);
        two = plugin.addService("Two", 2);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        news = one->addProgram(now, now.addSecs(1800), "News");
        film = one->addProgram(now.addSecs(1800), now.addSecs(7200), "Film");
        sport = two->addProgram(now, now.addSecs(3600), "Sport");
        services.setServices(plugin.getServices(), 0, 0);
        services.slot_updateTask();
        handler = std::make_unique<RecorderHandler>();
        handler->setServicesGroup(&services);
        handler->init(&recorder, 0);
        settle();
    }
    // The handler goes first, while the recorder and the services it was given are still alive.
    // The clock function is shared by the whole process, so it is put back here even for a test
    // that returned early.
    void TearDown() override
    {
        handler.reset();
        QCoreApplication::removeTranslator(&translator);
        ModelClock::setNowFunction(nullptr);
    }

    // Delivers what is queued for this thread, such as calls posted from the recorder's thread. It
    // does three rounds because a delivered call can post another. It doesn't wait, so a timer
    // that isn't due yet stays pending; work that needs more rounds takes a second settle().
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // Gives null when the service isn't listed, or when the object found is not an OvService.
    OvService *serviceObject(Service *service) { return qobject_cast<OvService *>(services.findByContent(service)); }
    // The service must be listed in services: the object found for it is used without a null
    // check.
    MediaObject *programObject(Service *service, Program *program)
    {
        return serviceObject(service)->findByContent(program);
    }
    NtfRecorder *notifier() { return handler->recorderNotifier(); }

    QTranslator translator;
    FakeBroadcastPlugin plugin;
    FakeService *one = nullptr;
    FakeService *two = nullptr;
    FakeProgram *news = nullptr;
    FakeProgram *film = nullptr;
    FakeProgram *sport = nullptr;
    // Members are destroyed in reverse order, so the handler, declared last, would still go before
    // the recorder and the services if TearDown had not reset it.
    OvServices services;
    FakeRecorder recorder;
    std::unique_ptr<RecorderHandler> handler;
};

} // namespace

TEST_F(RecorderHandlerTest, InitListensBuildsGroupsAndPublishesTheNotifier)
{
    EXPECT_EQ(1, recorder.inits);
    EXPECT_TRUE(handler->isRecorderReady());
    ASSERT_EQ(1, handler->getNotifiers()->size());
    EXPECT_EQ(NtfRecorder::TYPE_ID, handler->getNotifiers()->first()->typeId());
    EXPECT_EQ(MediaObject::TYPE_RECORDINGS_GROUP, handler->getRecordingsGroup()->getObjectType());
    EXPECT_EQ(MediaObject::TYPE_SCHEDULINGS_GROUP, handler->getSchedulingsGroup()->getObjectType());
    EXPECT_EQ(QStringLiteral("RecordingsGroup"), handler->getRecordingsGroup()->getTitle());
    // The two groups have different default roles, 7 for recordings and 6 for timers, so a mix-up
    // of the groups would show here.
    EXPECT_EQ(7, handler->getRecordingsGroup()->getDefaultRole());
    EXPECT_EQ(6, handler->getSchedulingsGroup()->getDefaultRole());
    // One playlist object for each of the recorder's playlists.
    EXPECT_EQ(1, handler->getRecordingsGroup()->count());
    EXPECT_EQ(1, handler->getSchedulingsGroup()->count());
}

TEST_F(RecorderHandlerTest, RecordingAProgrammeAddsATimerAndTheMark)
{
    OvService *service = serviceObject(one);
    MediaObject *object = programObject(one, news);
    ASSERT_NE(nullptr, object);
    // The spy reads the signal's second argument, at(1), as the object whose state changed. It is
    // checked before any settle(), so the mark has to be set within startRecording itself.
    QSignalSpy marks(service, &MediaList::signal_objectStateChanged);
    QSignalSpy errors(notifier(), &NtfRecorder::signal_error);
    ASSERT_TRUE(handler->startRecording(service, object));
    ASSERT_EQ(1u, recorder.timerCount());
    const int timer = recorder.timerAt(0)->getObjectId();
    // The handler keeps its scheduled objects under the timer's object id, not under a pointer to
    // the timer. The lookup thus works with the id alone.
    EXPECT_EQ(QList<MediaObject *>({object}), handler->scheduledObjects(timer));
    ASSERT_FALSE(marks.isEmpty());
    EXPECT_EQ(object, marks.last().at(1).value<MediaObject *>());
    EXPECT_TRUE(errors.isEmpty());
    // The synchronous playlist callback reached the timers group later, on
    // this thread.
    settle();
    auto *timers = qobject_cast<PlaylistObject *>(handler->getSchedulingsGroup()->getObjectAt(0));
    ASSERT_NE(nullptr, timers);
    // The group's playlist object may queue its own update while the first settle() runs, so a
    // second one comes before its entries are counted.
    settle();
    EXPECT_EQ(1, timers->count());
}

// Each way a recording can fail must return false and show exactly one card. A card has three
// texts: title, name and explanation. With no list there is no name to show, so the explanation
// moves up to second place and the third text is empty.
TEST_F(RecorderHandlerTest, FailedRecordingsShowCards)
{
    OvService *service = serviceObject(one);
    QSignalSpy errors(notifier(), &NtfRecorder::signal_error);
    // The refuse flag makes the fake turn the request down, and reason is the error it then gives.
    // Cases without refuse have to fail in the handler, before a timer is made.
    const struct {
        const char *what;
        MediaList *list;
        MediaObject *object;
        bool refuse;
        QStringList card;
        // Most cases keep this default, which becomes the text about an overlapping recording. A
        // reason of one blank counts as no reason and gives the same card as an internal error.
        std::string reason = "recorder.error.conflictingtimer";
    } cases[] = {
        {"service object", &services, service, false,
         {"Recording could not be set", "One", "There is no programme to record."}},
        {"refused", service, programObject(one, film), true,
         {"Recording could not be set", "Film", "Another recording overlaps this one."}},
        {"no list", nullptr, programObject(one, film), false,
         {"Recording could not be set", "There is no programme to record.", ""}},
        {"internal", service, programObject(one, film), true,
         {"Recording could not be set", "Film", "The recorder had an internal error."},
         "recorder.error.internal"},
        {"no reason", service, programObject(one, film), true,
         {"Recording could not be set", "Film", "The recorder had an internal error."},
         " "},
    };
    for (const auto &c : cases) {
        // The spy is emptied for each case, so the count of one below covers this case's card
        // alone.
        errors.clear();
        recorder.refuse = c.refuse;
        recorder.refusalError = c.reason;
        EXPECT_FALSE(handler->startRecording(c.list, c.object)) << c.what;
        settle();
        ASSERT_EQ(1, errors.size()) << c.what;
        QStringList card;
        for (const QVariant &text : errors.first())
            card << text.toString();
        EXPECT_EQ(c.card, card) << c.what;
    }
    EXPECT_EQ(0u, recorder.timerCount());
}

TEST_F(RecorderHandlerTest, TimedRecordingChecksItsServiceAndRange)
{
    OvService *service = serviceObject(two);
    // Ten minutes ahead, in seconds since the epoch, so the timer lies in the future for the whole
    // test.
    const ulong start = static_cast<ulong>(QDateTime::currentSecsSinceEpoch()) + 600;
    EXPECT_TRUE(handler->timedRecord("Late show", start, start + 3600, service));
    ASSERT_EQ(1u, recorder.timedCalls.size());
    EXPECT_EQ(static_cast<int>(start), recorder.timedCalls[0].start);
    EXPECT_EQ(3600, recorder.timedCalls[0].end - recorder.timedCalls[0].start);
    // The programmes are not marked at once: an accepted timed recording starts the mark timer,
    // and marking follows when that fires.
    EXPECT_TRUE(handler->markTimer()->isActive());

    // A playlist is not a service; times past the recorder's int never
    // reach it.
    auto *timers = qobject_cast<MediaList *>(handler->getSchedulingsGroup()->getObjectAt(0));
    EXPECT_FALSE(handler->timedRecord("Playlist", start, start + 60, timers));
    // 0x80000000 is 2147483648, one more than the largest 32-bit int, 2147483647. Cast to int it
    // would turn negative, so the handler has to refuse it; the count below stays at the one call
    // from "Late show".
    EXPECT_FALSE(handler->timedRecord("Far", 0x80000000ul, 0x80000000ul + 60, service));
    EXPECT_EQ(1u, recorder.timedCalls.size());

    recorder.refuse = true;
    QSignalSpy errors(notifier(), &NtfRecorder::signal_error);
    // Unlike startRecording, a refused timed recording only returns false. The caller has to tell
    // the viewer, as no card is signalled even after the queue is drained.
    EXPECT_FALSE(handler->timedRecord("Refused", start, start + 60, service));
    settle();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(RecorderHandlerTest, ModifyFindsTheTimerAgainAndCallsBackSynchronously)
{
    const ulong start = static_cast<ulong>(QDateTime::currentSecsSinceEpoch()) + 600;
    ASSERT_TRUE(handler->timedRecord("Timer", start, start + 60, serviceObject(one)));
    Scheduling *timer = recorder.timerAt(0);
    // This clip stands alone, outside the handler's groups, and wraps the timer directly. The
    // handler must therefore find the recorder's timer from what the clip says.
    ClipObject clip;
    clip.init(timer, 0);
    EXPECT_TRUE(handler->modifyScheduling(&clip, start + 60, start + 120, "Renamed"));
    EXPECT_EQ(static_cast<int64_t>(start + 60), timer->getStartTimeT());
    EXPECT_EQ("Renamed", timer->getName());
    // Here only the end is out of range: 0x90000000 is 2415919104, above the largest int. Both
    // times need the check, not just the start.
    EXPECT_FALSE(handler->modifyScheduling(&clip, start, 0x90000000ul, "Too far"));

    recorder.dropTimersSilently(true);
    // The clip's item is gone: nothing of it is read.
    EXPECT_FALSE(handler->modifyScheduling(&clip, start, start + 60, "Gone"));
    settle();
}

TEST_F(RecorderHandlerTest, ActiveAndDeactiveMarkNotifyAndClear)
{
    OvService *service = serviceObject(one);
    MediaObject *object = programObject(one, news);
    ASSERT_TRUE(handler->startRecording(service, object));
    Scheduling *timer = recorder.timerAt(0);
    QSignalSpy activating(notifier(), &NtfRecorder::signal_recordingActivating);
    QSignalSpy active(notifier(), &NtfRecorder::signal_recordingActive);
    QSignalSpy deactivating(notifier(), &NtfRecorder::signal_recordingDeactivating);
    QSignalSpy serviceMarks(&services, &MediaList::signal_objectUpdated);

    // The event comes from another thread, and join() waits until it has been fired. The check
    // that follows is therefore no race: the signal is absent because its work is queued, not
    // because the thread is late.
    std::thread([&] { recorder.startTimer(timer); }).join();
    EXPECT_TRUE(active.isEmpty()) << "work waits for the GUI thread";
    settle();
    ASSERT_EQ(1, activating.size());
    // The two signals carry different objects: activating gives the programme, active gives the
    // service it is recorded from.
    EXPECT_EQ(object, activating.first().first().value<MediaObject *>());
    ASSERT_EQ(1, active.size());
    EXPECT_EQ(service, active.first().first().value<MediaObject *>());
    EXPECT_TRUE(handler->hasActiveRecordings());
    EXPECT_EQ(QStringList({"One: News"}), handler->getActiveRecordingTitles());

    std::thread([&] { recorder.endTimer(timer); }).join();
    settle();
    ASSERT_EQ(1, deactivating.size());
    EXPECT_EQ(object, deactivating.first().first().value<MediaObject *>());
    EXPECT_FALSE(handler->hasActiveRecordings());
    // An ended timer also leaves the handler's table, so the count falls from one to zero without
    // a cancel.
    EXPECT_EQ(0, handler->scheduledCount());
    // The recording joined the recordings group's playlist.
    settle();
    auto *recordings = qobject_cast<PlaylistObject *>(handler->getRecordingsGroup()->getObjectAt(0));
    ASSERT_NE(nullptr, recordings);
    EXPECT_EQ(1, recordings->count());
    EXPECT_TRUE(handler->refreshTimer()->isActive());
}

TEST_F(RecorderHandlerTest, DeviceFullEndsTheRecordingLikeItsEnd)
{
    OvService *service = serviceObject(one);
    MediaObject *object = programObject(one, news);
    ASSERT_TRUE(handler->startRecording(service, object));
    Scheduling *timer = recorder.timerAt(0);
    // Fired on this thread, unlike the full device below, so the handler meets the recorder's
    // events both ways in one test.
    recorder.startTimer(timer);
    settle();
    ASSERT_TRUE(handler->hasActiveRecordings());
    QSignalSpy full(notifier(), &NtfRecorder::signal_deviceFull);
    QSignalSpy deactivating(notifier(), &NtfRecorder::signal_recordingDeactivating);
    QSignalSpy serviceMarks(&services, &MediaList::signal_objectUpdated);
    QSignalSpy errors(notifier(), &NtfRecorder::signal_error);
    std::thread([&] { recorder.fillDevice(timer); }).join();
    settle();
    ASSERT_EQ(1, full.size());
    EXPECT_EQ(object, full.first().first().value<MediaObject *>());
    // The viewer is told why the recording stopped.
    ASSERT_EQ(1, errors.size());
    EXPECT_EQ(QStringLiteral("Recording stopped"), errors.first().at(0).toString());
    EXPECT_EQ(QStringLiteral("One: News"), errors.first().at(1).toString()) << "service and name";
    EXPECT_EQ(QStringLiteral("There is not enough disk space for the recording."), errors.first().at(2).toString());
    // A full device runs the same clean-up as a normal end: one deactivating signal, no active
    // recording and no entry in the table. The device-full signal and the card come on top of
    // that.
    EXPECT_EQ(1, deactivating.size());
    EXPECT_FALSE(handler->hasActiveRecordings());
    EXPECT_EQ(0, handler->scheduledCount());
    // One update only: the service loses its mark once, although the device-full and the
    // deactivating signals both tell of the same stop.
    ASSERT_EQ(1, serviceMarks.size());
    EXPECT_EQ(service, serviceMarks.first().at(1).value<MediaObject *>());
}

// The recorder could not save its list of recordings (no timer stopped):
// the viewer gets the notice, and nothing else changes.
TEST_F(RecorderHandlerTest, AListOfRecordingsThatCannotBeSavedIsTold)
{
    OvService *service = serviceObject(one);
    ASSERT_TRUE(handler->startRecording(service, programObject(one, news)));
    settle();
    QSignalSpy full(notifier(), &NtfRecorder::signal_deviceFull);
    QSignalSpy errors(notifier(), &NtfRecorder::signal_error);
    std::thread([&] { recorder.indexUnsaved(); }).join();
    settle();
    ASSERT_EQ(1, errors.size());
    EXPECT_EQ(QStringLiteral("Recordings could not be saved"), errors.first().at(0).toString());
    EXPECT_EQ(QCoreApplication::translate("RecorderHandler", "recording.list.save.failed.text"),
              errors.first().at(2).toString());
    EXPECT_TRUE(errors.first().at(2).toString().startsWith(QStringLiteral("The disk is full.")));
    // The device-full signal speaks of a recording that stopped. None did here, so it stays silent
    // and the News timer keeps its place in the table.
    EXPECT_EQ(0, full.size());
    EXPECT_EQ(1, handler->scheduledCount());
}

TEST_F(RecorderHandlerTest, TwoRecordingsOnOneServiceKeepItsMarkUntilBothEnd)
{
    OvService *service = serviceObject(one);
    ASSERT_TRUE(handler->startRecording(service, programObject(one, news)));
    ASSERT_TRUE(handler->startRecording(service, programObject(one, film)));
    Scheduling *first = recorder.timerAt(0);
    Scheduling *second = recorder.timerAt(1);
    recorder.startTimer(first);
    recorder.startTimer(second);
    settle();
    ASSERT_EQ(2, handler->activeRecordingCount());
    // Created after both recordings are active, so the updates that set the mark aren't counted.
    // The active count then goes from 2 to 1 without an update, and from 1 to 0 with one.
    QSignalSpy marks(&services, &MediaList::signal_objectUpdated);
    recorder.endTimer(first);
    settle();
    EXPECT_TRUE(marks.isEmpty()) << "the service keeps its mark";
    recorder.endTimer(second);
    settle();
    ASSERT_EQ(1, marks.size());
    EXPECT_EQ(service, marks.first().at(1).value<MediaObject *>());
}

TEST_F(RecorderHandlerTest, ThreadedEventsRaceGuiRequests)
{
    // Events from the recorder's thread under its mutex while this thread
    // records, time-shifts and stops; the run must end and the TSan build
    // must stay quiet.
    OvService *service = serviceObject(one);
    MediaObject *object = programObject(one, news);
    ASSERT_TRUE(handler->startRecording(service, object));
    Scheduling *timer = recorder.timerAt(0);
    // News stays active for the whole run, which gives the event thread a live timer to fire on
    // while Film comes and goes.
    ASSERT_NE(nullptr, recorder.startTimer(timer));
    std::atomic<bool> done{false};
    std::atomic<int> fired{0};
    std::thread events([&] {
        while (!done) {
            if (recorder.fireStarting(timer))
                ++fired;
            // A short pause: a thread retaking the recorder's lock at once
            // starves this test's own thread on a loaded machine.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    QElapsedTimer clock;
    clock.start();
    QSignalSpy active(notifier(), &NtfRecorder::signal_recordingActive);
    // Each round adds a timer for Film and removes it again, and the time shift started in one
    // round is replaced in the next. Only the News timer is left at the end, hence the count of
    // one.
    for (int round = 0; round < 1000; ++round) {
        MediaObject *film_ = programObject(one, film);
        ASSERT_TRUE(handler->startRecording(service, film_));
        MediaObject *shift = handler->startTimeShift(service);
        ASSERT_NE(nullptr, shift);
        EXPECT_TRUE(shift->isTimeShift());
        EXPECT_TRUE(handler->stopRecordingOf(service, film_));
        // The queue is drained in rounds 0, 50 and so on up to 950, 20 times in all. In between,
        // queued work piles up and has to cope with timers that have gone since.
        if (round % 50 == 0)
            settle();
    }
    // The flag must be set before join(), as the event thread leaves its loop only when it sees
    // it.
    done = true;
    events.join();
    handler->stopTimeShift();
    settle();
    EXPECT_LT(clock.elapsed(), 120000);
    EXPECT_GT(fired.load(), 0);
    EXPECT_FALSE(active.isEmpty());
    EXPECT_EQ(1u, recorder.timerCount());
}

TEST_F(RecorderHandlerTest, CancelAllWithSynchronousCallbacksEmptiesTableAndGroup)
{
    OvService *service = serviceObject(one);
    ASSERT_TRUE(handler->startRecording(service, programObject(one, news)));
    ASSERT_TRUE(handler->startRecording(service, programObject(one, film)));
    ASSERT_TRUE(handler->startRecording(serviceObject(two), programObject(two, sport)));
    settle();
    ASSERT_EQ(3, handler->scheduledCount());
    handler->cancelAllSchedulings();
    EXPECT_EQ(3, recorder.cancels);
    EXPECT_EQ(0u, recorder.timerCount());
    // Checked before settle(): table and group must be empty on return, although the fake calls
    // back from inside each cancel while the handler is still going through its timers. The check
    // after settle() shows that late callbacks put nothing back.
    EXPECT_EQ(0, handler->scheduledCount());
    EXPECT_EQ(0, handler->getSchedulingsGroup()->count());
    settle();
    EXPECT_EQ(0, handler->scheduledCount());
}

TEST_F(RecorderHandlerTest, SilentlyDeletedTimersAreNeverTouched)
{
    // The fake frees the timers: a use of one is an ASan report.
    OvService *service = serviceObject(one);
    MediaObject *object = programObject(one, news);
    ASSERT_TRUE(handler->startRecording(service, object));
    ASSERT_TRUE(handler->startRecording(service, programObject(one, film)));
    // One timer is active and the other only scheduled, so stopAllRecordings has a recording to
    // look for and cancelAllSchedulings has timers of both kinds.
    recorder.startTimer(recorder.timerAt(0));
    settle();
    auto *timers = qobject_cast<PlaylistObject *>(handler->getSchedulingsGroup()->getObjectAt(0));
    ASSERT_NE(nullptr, timers);
    settle();
    ASSERT_EQ(2, timers->count());
    // Taken before the timers are freed, so its content points to a timer that no longer exists
    // when it is passed to stopRecordingOf.
    MediaObject *timerObject = timers->getObjectAt(0);

    recorder.dropTimersSilently(true);
    QSignalSpy errors(notifier(), &NtfRecorder::signal_error);
    handler->stopAllRecordings();
    EXPECT_FALSE(handler->stopRecordingOf(service, object));
    EXPECT_FALSE(handler->stopRecordingOf(timers, timerObject));
    handler->cancelAllSchedulings();
    settle();
    // None of the four requests may reach the recorder's cancel, since no timer is left to cancel.
    // Together they show two cards, and the group is emptied all the same.
    EXPECT_EQ(0, recorder.cancels);
    EXPECT_EQ(2, errors.size());
    EXPECT_EQ(0, handler->getSchedulingsGroup()->count());
}

TEST_F(RecorderHandlerTest, StoppingAFinishedRecordingDeletesIt)
{
    OvService *service = serviceObject(one);
    ASSERT_TRUE(handler->startRecording(service, programObject(one, news)));
    Scheduling *timer = recorder.timerAt(0);
    Recording *recording = recorder.startTimer(timer);
    settle();
    auto *recordings = qobject_cast<PlaylistObject *>(handler->getRecordingsGroup()->getObjectAt(0));
    settle();
    ASSERT_EQ(1, recordings->count());
    MediaObject *shown = recordings->getObjectAt(0);
    // Still written by its timer: refused without a card.
    EXPECT_FALSE(handler->deleteRecording(recordings, shown));
    recorder.endTimer(timer);
    settle();
    ASSERT_EQ(1u, recorder.recordings.size());
    EXPECT_FALSE(recording->isActive());
    // The same request that cancels a running recording deletes a finished one. The shown object
    // is the one refused above; what has changed is that its recording is no longer active.
    EXPECT_TRUE(handler->stopRecordingOf(recordings, shown));
    EXPECT_TRUE(recorder.recordings.empty());
    settle();
    EXPECT_EQ(0, recordings->count());
}

TEST_F(RecorderHandlerTest, TimeShiftWrapsTheRecordingAndEndsThePreviousOne)
{
    MediaObject *first = handler->startTimeShift(serviceObject(one));
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(first->isTimeShift());
    EXPECT_EQ(recorder.timeshiftRecording, first->getAvContent());
    // A programme's object works as well as a service's: the time shift then runs on the service
    // of that programme, here Two.
    MediaObject *second = handler->startTimeShift(programObject(two, sport));
    ASSERT_NE(nullptr, second);
    // The recorder has one time shift at a time, so starting the second ends the first. The
    // explicit stop then brings the count to 2.
    EXPECT_EQ(1, recorder.timeshiftEnds);
    EXPECT_EQ(two, static_cast<Recording *>(second->getAvContent())->getTargetService());
    handler->stopTimeShift();
    EXPECT_EQ(2, recorder.timeshiftEnds);
    EXPECT_EQ(nullptr, handler->timeShiftObject());
    EXPECT_EQ(nullptr, handler->startTimeShift(nullptr));
}

TEST_F(RecorderHandlerTest, MarkingIsDebouncedAndNotedOncePerTimer)
{
    OvService *service = serviceObject(one);
    ASSERT_TRUE(handler->startRecording(service, programObject(one, news)));
    Scheduling *timer = recorder.timerAt(0);
    handler->markPrograms();
    handler->markPrograms();
    recorder.announce(timer);
    recorder.announce(timer);
    settle();
    // Two marking runs and two announcements of the same timer leave one entry for its programme,
    // so marking can be repeated without doubles.
    EXPECT_EQ(1, handler->scheduledObjects(timer->getObjectId()).size());
    for (int i = 0; i < 5; ++i)
        handler->slot_serviceUpdated(service);
    // Five updates in a row lead to one pending run, since a single-shot timer of 1000 ms collects
    // them. settle() doesn't wait for it, so it is still active here.
    EXPECT_TRUE(handler->markTimer()->isActive());
    EXPECT_TRUE(handler->markTimer()->isSingleShot());
    EXPECT_EQ(1000, handler->markTimer()->interval());
}

// The refresh count follows the midnights between one tick and the next, not the ticks. From 20:00
// on the 10th to a tick at 09:00 on the 12th two midnights pass, so one tick gives two refreshes.
// A tick at exactly 00:00 counts as the new day, and a clock set back to the day before gives
// none.
TEST_F(RecorderHandlerTest, RefreshOncePerMidnightPassed)
{
    const QDate d(2026, 6, 10);
    const struct {
        const char *what;
        QDateTime startAt;
        QVector<QDateTime> ticks;
        int refreshes;
    } cases[] = {
        {"started 00:30, ticks on D", localAt(d, 0, 30), {localAt(d, 0, 45), localAt(d, 23, 45)}, 0},
        {"started 00:30, first tick of D+1", localAt(d, 0, 30), {localAt(d, 23, 45), localAt(d.addDays(1), 0, 0)}, 1},
        {"slept through midnight", localAt(d, 20, 0), {localAt(d, 23, 45), localAt(d.addDays(1), 1, 0)}, 1},
        {"two midnights", localAt(d, 20, 0), {localAt(d.addDays(2), 9, 0)}, 2},
        {"clock set back", localAt(d, 20, 0), {localAt(d.addDays(-1), 23, 0), localAt(d.addDays(-1), 23, 30)}, 0},
    };
    for (const auto &c : cases) {
        QDateTime now = c.startAt;
        // The lambda holds now by reference, so assigning a tick moves the clock. It has to be
        // removed before now goes out of scope at the end of each case.
        ModelClock::setNowFunction([&now] { return now; });
        // Each case has its own recorder and handler, so no day or count carries over from the
        // case before or from the fixture's handler.
        FakeRecorder own;
        RecorderHandler fresh;
        fresh.init(&own, 0);
        for (const QDateTime &tick : c.ticks) {
            now = tick;
            fresh.slot_refreshTimeout();
        }
        EXPECT_EQ(c.refreshes, own.refreshes) << c.what;
        // 900000 ms is 15 minutes. The test calls the slot directly instead of waiting for it.
        EXPECT_EQ(900000, fresh.refreshTimer()->interval());
        ModelClock::setNowFunction(nullptr);
    }
}

// A request on the notifier ends in a signal of the handler and nothing more. Whoever connects to
// that signal has to start the recording, so the recorder has no timer at the end.
TEST_F(RecorderHandlerTest, RequestsOnlyEmit)
{
    QSignalSpy record(handler.get(), &RecorderHandler::signal_recordRequested);
    QSignalSpy timed(handler.get(), &RecorderHandler::signal_timedRecordRequested);
    QSignalSpy stop(handler.get(), &RecorderHandler::signal_recordStopRequested);
    QSignalSpy shift(handler.get(), &RecorderHandler::signal_timeShiftRequested);
    OvService *service = serviceObject(one);
    notifier()->requestRecord(service, programObject(one, news));
    notifier()->requestTimedRecord("x", 10, 20, service);
    notifier()->requestRecordStop(service, programObject(one, news));
    notifier()->requestTimeShift(service);
    EXPECT_EQ(1, record.size());
    ASSERT_EQ(1, timed.size());
    // The arguments keep the order of the request: name, start, end, service. Index 2 is thus the
    // end, 20.
    EXPECT_EQ(20ul, timed.first().at(2).value<ulong>());
    EXPECT_EQ(1, stop.size());
    EXPECT_EQ(1, shift.size());
    EXPECT_EQ(0u, recorder.timerCount());
}

TEST_F(RecorderHandlerTest, DestroyedHandlerLeavesTheRecorder)
{
    handler.reset();
    // A later event reaches no listener.
    ASSERT_NE(nullptr, recorder.record(news));
    recorder.startTimer(recorder.timerAt(0));
    settle();
    SUCCEED();
}

TEST_F(RecorderHandlerTest, ReloadAfterReactivationDropsVanishedPlaylists)
{
    PlaylistGroup *recordings = handler->getRecordingsGroup();
    ASSERT_EQ(1, recordings->count());
    // A playlist the recorder never listed, as left by an earlier activation.
    FakePlaylist old(77, "old");
    std::vector<Clip *> none;
    // Puts the foreign playlist in beside the recorder's own, which makes two. The reload has to
    // drop the one the recorder doesn't list, and the id check shows that the right one stayed.
    recordings->updateContent(&old, &none, 0);
    ASSERT_EQ(2, recordings->count());
    handler->reloadGroups();
    settle();
    EXPECT_EQ(1, recordings->count());
    EXPECT_EQ(recorder.recordingsList.getObjectId(), recordings->getObjectAt(0)->getId());
}

namespace {

// The recorder is a member of the plugin, so the plugin has to outlive any handler that uses it.
class RecordingPlugin : public FakeBroadcastPlugin
{
public:
    Recorder *getRecorder() override { return &recorder; }
    FakeRecorder recorder;
};

} // namespace

TEST(RecorderHandlerWiring, BroadcastHandlerMakesItWhenThePluginHasARecorder)
{
    // This test has no fixture, so it sets the theme path itself and doesn't depend on another
    // test having run.
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
    RecordingPlugin withRecorder;
    FakeBroadcastPlugin without;
    // Declared after the plugins, the handlers are destroyed before them.
    BroadCastPluginHandler a(&withRecorder, QByteArray(), QByteArray());
    BroadCastPluginHandler b(&without, QByteArray(), QByteArray());
    ASSERT_TRUE(a.start(2));
    ASSERT_TRUE(b.start(3));
    ASSERT_TRUE(a.init());
    ASSERT_TRUE(b.init());
    ASSERT_NE(nullptr, a.getRecorderHandler());
    EXPECT_EQ(nullptr, b.getRecorderHandler());
    // The recorder is initialised once over start and init together, not once by each.
    EXPECT_EQ(1, withRecorder.recorder.inits);
    a.stop();
    b.stop();
}
