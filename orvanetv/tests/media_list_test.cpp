/*
 * Drives the item, list and group classes with fake catalogue items and checks the values, signals
 * and messages that come out. An item is wrapped by init, the wrapper is inserted into a list, and
 * lists go into a group whose update pass calls updateList on them. The tests own the fake items
 * and keep them alive while wrappers point at them. Clearing a list deletes its wrappers, while an
 * object taken out with removeObject belongs to the caller again. One test changes the time zone
 * of the whole process and must put it back, and one runs list setters against clear from two
 * threads.
 */
#include "orvanetv/clip_object.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"

#include "fake_catalogue.h"
#include "gui_test_support.h"

#include <vimbal/resource.h>

#include <QSignalSpy>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

using namespace orvane_test;

namespace {

// A list of whatever items the test hands it.
class TestList : public MediaList
{
public:
    // Goes straight to MediaObject::init, past the init of MediaList. The tests pass a null item
    // with index -1 for a list that stands for no catalogue item.
    bool init(AvContent *content, int index) override { return MediaObject::init(content, index); }
    int getChannelNumber() override { return 0; }
    bool updateList() override
    {
        ++updates;
        return updateAnswer;
    }
    int getObjectType() override { return TYPE_SERVICE; }
    // Counts the calls of updateList, which is how the group tests tell whether an update pass
    // reached the list.
    int updates = 0;
    // What updateList reports. With true, a group's pass announces the list through
    // signal_containedListUpdated.
    bool updateAnswer = false;
};

// The least a group needs to be instantiated. Its own updateList reports no change, so what the
// tests observe comes from the contained lists.
class TestGroup : public MediaListGroup
{
public:
    int getObjectType() override { return 0x201; }
    bool updateList() override { return false; }
};

// Objects wrapping fresh clips, inserted into a list.
struct FilledList
{
    // Clip i is wrapped by made[i] and sits at row i, so FilledList(3) has the rows 0, 1 and 2.
    explicit FilledList(int n)
    {
        list.init(nullptr, -1);
        for (int i = 0; i < n; ++i) {
            // The wrapper keeps a pointer to the clip, so each clip has its own heap block: when
            // the vector grows, the unique_ptrs move but the clips stay where they are.
            clips.push_back(std::make_unique<FakeClip>(i, "clip"));
            auto *object = new ClipObject;
            object->init(clips.back().get(), 0);
            list.insertObject(object);
            made.push_back(object);
        }
    }
    // The destructor body runs before the members are destroyed, so the wrappers go while their
    // clips still exist.
    ~FilledList() { list.clear(); }
    std::vector<std::unique_ptr<FakeClip>> clips;
    // Pointers without ownership, since the list deletes the wrappers. They dangle after
    // list.clear().
    std::vector<MediaObject *> made;
    TestList list;
};

} // namespace

// A wrapper that never saw init answers neutral values instead of failing. The id is -1 and not 0,
// because 0 is a number a clip may have, as in FilledList. Asking for the id also logs an error.
TEST(MediaObjectTest, WithoutItemAnswersEmptyValues)
{
    MessageCapture capture;
    MediaObject object;
    EXPECT_EQ(object.getObjectType(), 0);
    EXPECT_EQ(object.getId(), -1);
    EXPECT_TRUE(object.getTitle().isEmpty());
    EXPECT_EQ(object.getDuration(), 0u);
    EXPECT_FALSE(object.getStartTime().isValid());
    EXPECT_FALSE(object.isFavorite());
    EXPECT_TRUE(capture.errors.join('\n').contains("getId no AvContent set!"));
}

// One wrapper class serves every kind of item and takes its code from the item. Programs differ by
// their service, 0x11 for TV and 0x12 for radio, while a clip and a recording share 0x21 and
// cannot be told apart by the code alone.
TEST(MediaObjectTest, TypeCodesFollowTheItem)
{
    FakeBroadcastPlugin plugin;
    FakeService *tv = plugin.addService("TV", 1);
    FakeService *radio = plugin.addService("Radio", 2, true);
    Program *tvProgram = tv->addProgram(QDateTime(), QDateTime());
    Program *radioProgram = radio->addProgram(QDateTime(), QDateTime());
    FakeClip clip(1, "c");
    FakeRecording recording(2, QDateTime::currentDateTimeUtc());
    FakeScheduling scheduling(3, QDateTime::currentDateTimeUtc());
    FakePlaylist playlist(4, "p");

    struct Case {
        AvContent *item;
        int type;
    } cases[] = {{tvProgram, 0x11}, {radioProgram, 0x12}, {&clip, 0x21}, {&recording, 0x21},
                 {tv, 0x113},       {&scheduling, 0x114}, {&playlist, 0x122}};
    for (const Case &c : cases) {
        MediaObject object;
        object.init(c.item, 0);
        EXPECT_EQ(object.getObjectType(), c.type);
        EXPECT_EQ(object.getId(), c.item->getObjectId());
    }

    // Groups answer a code without any item, and a PlaylistGroup can be given another one.
    OvServices services;
    PlaylistGroup playlists;
    EXPECT_EQ(services.getObjectType(), 0x201);
    EXPECT_EQ(playlists.getObjectType(), 0x202);
    playlists.setObjectType(0x203);
    EXPECT_EQ(playlists.getObjectType(), 0x203);
}

// The hour part appears only from 3600 seconds on, and the minutes then take two digits: 3725 =
// 3600 + 2 * 60 + 5 gives 1:02:05, while 61 gives 1:01. Zero gives an empty text, not 0:00.
TEST(MediaObjectTest, DurationTexts)
{
    struct Case {
        int seconds;
        const char *text;
    } cases[] = {{59, "0:59"}, {3600, "1:00:00"}, {0, ""}, {61, "1:01"}, {3725, "1:02:05"}};
    for (const Case &c : cases) {
        FakeClip clip(1, "c");
        clip.setIntProperty("duration", c.seconds);
        MediaObject object;
        object.init(&clip, 0);
        EXPECT_EQ(object.getDurationTimeString(), QString::fromLatin1(c.text)) << c.seconds;
    }
}

// Catalogue times carry no zone and are UTC; the GUI shows local time.
TEST(MediaObjectTest, CatalogueTimesAreUtcShownInLocalTime)
{
    // TZ belongs to the whole process, so the old value is kept for the end of the test. Only
    // EXPECT checks are used in between: an ASSERT would return early and leave later tests in the
    // wrong zone.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Helsinki");
    // Makes the C library read the changed variable. Without it, conversions could go on using the
    // zone it already knows.
    tzset();
    // Helsinki is three hours ahead of UTC in June, so 10:00 in the catalogue shows as 13:00, and
    // converting back to UTC gives 10 again. With the offset +01:00 the same clock time means
    // 09:00 UTC.
    const QDateTime local = catalogueTimeToLocal("2026-06-01T10:00:00");
    EXPECT_EQ(local.time().toString("HH:mm"), QString("13:00"));
    EXPECT_EQ(local.toUTC().time().hour(), 10);
    // An explicit offset is honoured.
    EXPECT_EQ(catalogueTimeToLocal("2026-06-01T10:00:00+01:00").toUTC().time().hour(), 9);
    EXPECT_FALSE(catalogueTimeToLocal("").isValid());
    EXPECT_FALSE(catalogueTimeToLocal("not a time").isValid());

    FakeRecording recording(1, QDateTime(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC));
    MediaObject object;
    object.init(&recording, 0);
    EXPECT_EQ(object.getStartTimeString("HH:mm"), QString("13:00"));
    // A null result means that TZ was not set at all, so it has to be removed again and not set to
    // an empty text.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

// Stepping does not wrap round. Each failed lookup gives nullptr: past either end, for a null
// object, for an object of another list and for an index outside 0 to 2.
TEST(MediaListTest, NextAndPreviousStopAtTheEnds)
{
    FilledList filled(3);
    // The clip in here is built with the same arguments as row 0 of the first list. That getNext
    // still finds nothing shows that objects are looked up by wrapper and not by the item's
    // values.
    FilledList other(1);
    MediaList &list = filled.list;
    MediaObject *first = list.getObject(0);
    MediaObject *last = list.getObject(2);
    EXPECT_EQ(list.getPrevious(first), nullptr);
    EXPECT_EQ(list.getNext(last), nullptr);
    EXPECT_EQ(list.getNext(first), list.getObject(1));
    EXPECT_EQ(list.getPrevious(last), list.getObject(1));
    EXPECT_EQ(list.getNext(other.made[0]), nullptr);
    EXPECT_EQ(list.getPrevious(other.made[0]), nullptr);
    EXPECT_EQ(list.getNext(nullptr), nullptr);
    EXPECT_EQ(list.getObject(3), nullptr);
    EXPECT_EQ(list.getObject(-1), nullptr);
}

// The last argument of setFavorite decides about signals, not about the write. When asked,
// signal_objectUpdated goes out even if the value stays the same, signal_objectStateChanged only
// on a real change: true to true counts 1 and 0, then true to false counts 2 and 1.
TEST(MediaListTest, FavoriteSetterNotifiesOnlyWhenAsked)
{
    FakeBroadcastPlugin plugin;
    FakeService *service = plugin.addService("TV", 1);
    FakeProgram *program = service->addProgram(QDateTime(), QDateTime());
    TestList list;
    auto *object = new MediaObject;
    object->init(program, 0);
    list.insertObject(object);
    QSignalSpy updated(&list, &MediaList::signal_objectUpdated);
    QSignalSpy changed(&list, &MediaList::signal_objectStateChanged);

    list.setFavorite(object, true, false);
    EXPECT_TRUE(program->favorite);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(changed.count(), 0);

    list.setFavorite(object, true, true);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    list.setFavorite(object, false, true);
    EXPECT_EQ(updated.count(), 2);
    EXPECT_EQ(changed.count(), 1);

    // Not contained: ignored without a signal.
    MediaObject stranger;
    // Wraps the very program the list already shows, yet counts as not contained, since only the
    // inserted wrapper belongs to the list.
    stranger.init(program, 0);
    list.setSelected(&stranger, true);
    EXPECT_FALSE(stranger.isSelected());
    EXPECT_EQ(updated.count(), 2);
    list.clear();
}

TEST(MediaListTest, RemoveObjectSignalsAndKeepsTheVector)
{
    FilledList filled(2);
    MediaList &list = filled.list;
    MediaObject *object = filled.made[0];
    list.setCurrentObject(object);
    QSignalSpy current(&list, &MediaList::signal_currentObjectChanged);
    QSignalSpy toRemove(&list, &MediaList::signal_objectIsToRemoved);
    QSignalSpy updated(&list, &MediaList::signal_listUpdated);

    EXPECT_TRUE(list.removeObject(object));
    // Removing the current object resets it to null without signal_currentObjectChanged, so a
    // listener learns of it only through the two removal signals.
    EXPECT_EQ(list.getCurrentObject(), nullptr);
    EXPECT_EQ(current.count(), 0);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(object->getParentList(), nullptr);

    // Absent: still true, both signals, vector unchanged.
    EXPECT_TRUE(list.removeObject(object));
    EXPECT_EQ(toRemove.count(), 2);
    EXPECT_EQ(updated.count(), 2);
    EXPECT_EQ(list.count(), 1);
    // After removal the list no longer deletes the object, so the test does, and drops the stale
    // pointer from made as well.
    delete object;
    filled.made.erase(filled.made.begin());
}

// Each lock needs its own unlock: after two locks and one unlock the list still counts as locked.
TEST(MediaListTest, LocksAreCounted)
{
    TestList list;
    list.lock();
    list.lock();
    list.unlock();
    EXPECT_TRUE(list.isLocked());
    list.unlock();
    EXPECT_FALSE(list.isLocked());
}

TEST(MediaListGroupTest, PassSkipsLockedListsAndKeepsTheirMark)
{
    TestGroup group;
    auto list = std::make_unique<TestList>();
    FakeBroadcastPlugin plugin;
    list->init(plugin.addService("S", 1), 0);
    // Inserting a list marks it as due for an update, so the first pass takes it without further
    // request.
    group.insertObject(list.get());
    EXPECT_TRUE(list->isUpdatePending());

    list->lock();
    list->lock();
    list->unlock(); // still held once
    // The slot is called directly, so the pass is over when it returns and no timer or event loop
    // is involved. A locked list is passed over but stays marked, so that the next pass after the
    // unlock catches up.
    group.slot_updateTask();
    EXPECT_EQ(list->updates, 0);
    EXPECT_TRUE(list->isUpdatePending());
    list->unlock();

    list->updateAnswer = true;
    QSignalSpy contained(&group, &MediaListGroup::signal_containedListUpdated);
    group.slot_updateTask();
    EXPECT_EQ(list->updates, 1);
    EXPECT_FALSE(list->isUpdatePending());
    EXPECT_EQ(contained.count(), 1);
    // A group does not delete its lists.
    group.removeObject(list.get());
}

TEST(MediaListGroupTest, StartUpdateTask)
{
    TestGroup group;
    auto list = std::make_unique<TestList>();
    FakeBroadcastPlugin plugin;
    list->init(plugin.addService("S", 1), 0);
    group.insertObject(list.get());

    // While the task is disabled, startUpdateTask neither starts it nor makes a pass.
    group.setUpdateTaskEnabled(false);
    group.startUpdateTask();
    EXPECT_FALSE(group.isRunning());
    EXPECT_EQ(list->updates, 0);

    group.setUpdateTaskEnabled(true);
    // The first start makes a pass within the call, so the count is 1 without waiting.
    group.startUpdateTask();
    EXPECT_EQ(list->updates, 1);
    // Marked again so that another pass would show up in the count. It stays at 1, so starting a
    // running task makes no extra pass.
    list->setUpdatePending(true);
    group.startUpdateTask();
    EXPECT_EQ(list->updates, 1);
    group.stopUpdateTask();
    EXPECT_FALSE(group.isRunning());
    group.removeObject(list.get());
}

// The same clip is wrapped once in each list. The search goes by item and returns wrappers, so it
// finds two objects and not one.
TEST(MediaListGroupTest, FindObjectsReturnsEachOnce)
{
    FakeClip clip(1, "shared");
    TestGroup group;
    TestList a, b;
    a.init(nullptr, -1);
    b.init(nullptr, -1);
    auto *inA = new ClipObject;
    inA->init(&clip, 0);
    a.insertObject(inA);
    auto *inB = new ClipObject;
    inB->init(&clip, 0);
    b.insertObject(inB);
    group.insertObject(&a);
    group.insertObject(&b);
    const QList<MediaObject *> found = group.findObjects(&clip);
    EXPECT_EQ(found.size(), 2);
    EXPECT_TRUE(found.contains(inA));
    EXPECT_TRUE(found.contains(inB));
    // Both lists are destroyed before the group, so they leave it first. Their wrappers are then
    // cleared while the clip still exists.
    group.removeObject(&a);
    group.removeObject(&b);
    a.clear();
    b.clear();
}

// A list can be named as its own object when setting a default logo. Zero leaves a side unbounded:
// 0 by 0 returns the 8 by 4 picture as it is, and width 4 gives height 2 by its proportions. An
// object of another list is left unchanged.
TEST(MediaListTest, DefaultLogoForTheListItself)
{
    FilledList filled(1);
    FilledList other(1);
    QPixmap pixmap(8, 4);
    pixmap.fill(Qt::red);
    filled.list.setObjectDefaultLogo(&filled.list, pixmap);
    EXPECT_EQ(filled.list.getScaledDefaultLogo(&filled.list, 0, 0).size(), QSize(8, 4));
    EXPECT_EQ(filled.list.getScaledDefaultLogo(&filled.list, 4, 0).size(), QSize(4, 2));
    filled.list.setObjectDefaultLogo(other.made[0], pixmap);
    EXPECT_TRUE(other.made[0]->getDefaultLogo().isNull());
}

// Marks set from another thread while the GUI thread clears and refills.
TEST(MediaListThreads, SettersFromAnotherThreadMeetClear)
{
    // Declared before the list, so the clips outlive the wrappers that point at them.
    std::vector<std::unique_ptr<FakeClip>> clips;
    for (int i = 0; i < 8; ++i)
        clips.push_back(std::make_unique<FakeClip>(i, "c"));
    TestList list;
    std::atomic<bool> stop{false};
    std::thread marker([&] {
        while (!stop) {
            for (int i = 0; i < 8; ++i) {
                // The other thread may clear the list between the lookup and the setter, so the
                // setter can receive a pointer whose object is gone. It has to find the pointer in
                // the list before touching the object.
                if (MediaObject *object = list.getObject(i))
                    list.setSelected(object, true);
                if (MediaObject *object = list.getObject(i))
                    list.setOftenWatched(object, true);
            }
            list.unselectAll();
        }
    });
    for (int round = 0; round < 200; ++round) {
        for (auto &clip : clips) {
            auto *object = new ClipObject;
            object->init(clip.get(), 0);
            list.insertObject(object);
        }
        list.clear();
    }
    // The thread uses the list by reference, so it must have ended before the list goes out of
    // scope. A std::thread destroyed without join would end the process.
    stop = true;
    marker.join();
    EXPECT_EQ(list.count(), 0);
}

// A refused item makes init answer false, and the same object can be used again afterwards. A null
// item with index -1 is accepted as a reset, whereas a null item with index 0 is refused in a
// later test.
TEST(ClipObjectTest, AcceptsClipsRecordingsAndTimersOnly)
{
    FakeBroadcastPlugin plugin;
    FakeService *service = plugin.addService("S", 1);
    FakePlaylist playlist(1, "p");
    FakeClip clip(2, "c");
    FakeRecording recording(3, QDateTime::currentDateTimeUtc());
    FakeScheduling scheduling(4, QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
    ClipObject object;
    EXPECT_FALSE(object.init(service, 0));
    EXPECT_FALSE(object.init(&playlist, 0));
    EXPECT_TRUE(object.init(&clip, 0));
    EXPECT_EQ(object.getUploader(), QString("uploader"));
    EXPECT_EQ(object.getViewCount(), 7);
    EXPECT_TRUE(object.init(&recording, 0));
    EXPECT_TRUE(object.init(&scheduling, 0));
    // Compared in UTC, as the object keeps catalogue times in local time and the result must not
    // depend on the machine's zone.
    EXPECT_EQ(object.getStartTime().toUTC(), QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
    object.setTimeShift(true);
    EXPECT_TRUE(object.isTimeShift());

    QPixmap logo(2, 2);
    object.setLogo(logo);
    object.setDefaultLogo(QPixmap(3, 3));
    EXPECT_EQ(object.getLogo().size(), QSize(2, 2));
    EXPECT_EQ(object.getDefaultLogo().size(), QSize(3, 3));

    EXPECT_TRUE(object.init(nullptr, -1));
    EXPECT_EQ(object.getAvContent(), nullptr);
    EXPECT_EQ(object.getId(), -1);
}

// A local thumbnail reaches the parent list on the GUI thread.
TEST(ClipObjectTest, LoadLogoHandsTheThumbnailToTheList)
{
    ScratchFolder folder;
    QImage image(6, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(folder.file("thumb.png")));
    FakeClip clip(1, "c");
    clip.propertyAdd("image:thumbnail", "file://" + folder.file("thumb.png").toStdString());

    TestList list;
    auto *object = new ClipObject;
    object->init(&clip, 0);
    list.insertObject(object);
    // The spy has to exist before loadLogo, because a cached picture is announced inside that call
    // and would otherwise be missed.
    QSignalSpy logos(&list, &MediaList::signal_logoUpdated);
    object->loadLogo();
    if (!object->getAvContent()->getResource(Content::RESOURCE_THUMBNAIL)->isLoaded())
        GTEST_SKIP() << "file addresses are not local to the resource cache here";
    // A picture already in the cache is announced at once.
    ASSERT_TRUE(logos.count() == 1 || logos.wait(5000));
    EXPECT_EQ(object->getLogo().size(), QSize(6, 3));
    // A clip deleted before delivery is not reached.
    auto *second = new ClipObject;
    second->init(&clip, 0);
    list.insertObject(second);
    second->loadLogo();
    // Deletes the second wrapper while its thumbnail may still be waiting in the event queue.
    // Processing the events then delivers whatever is left, which must not touch the deleted
    // object.
    list.clear();
    QCoreApplication::processEvents();
}

// Values of a previous item never stick to the next one.
TEST(ClipObjectTest, InitReadsRatingAndForgetsThePreviousItem)
{
    MessageCapture capture;
    FakeBroadcastPlugin plugin;
    FakeService *service = plugin.addService("S", 1);
    FakeClip clip(2, "c");
    clip.propertyAdd("rating", "0.75");
    FakeRecording recording(3, QDateTime::currentDateTimeUtc());
    ClipObject object;
    // A null item with index 0 is refused silently, while an item of the wrong kind is refused
    // with an error that names the problem.
    EXPECT_FALSE(object.init(nullptr, 0));
    EXPECT_TRUE(capture.errors.isEmpty());
    EXPECT_FALSE(object.init(service, 0));
    EXPECT_TRUE(capture.errors.join('\n').contains(
        "the clip initialization type isn't clip, recording or scheduling. The type is :"));

    ASSERT_TRUE(object.init(&clip, 0));
    EXPECT_DOUBLE_EQ(object.getRating(), 0.75);
    EXPECT_EQ(object.getUploader(), QString("uploader"));
    // The recording brings no rating, views or uploader here, so the values of the clip before it
    // would show if init did not reset them.
    ASSERT_TRUE(object.init(&recording, 0));
    EXPECT_DOUBLE_EQ(object.getRating(), 0);
    EXPECT_EQ(object.getViewCount(), 0);
    EXPECT_TRUE(object.getUploader().isEmpty());
}

// Both orderings are strict: for two recordings at 11:00 neither comes first in either direction.
// std::sort requires this of a comparison, and answering true for equal times would break it.
TEST(ClipObjectTest, StartTimeOrderingsAgree)
{
    FakeRecording early(1, QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
    FakeRecording late(2, QDateTime(QDate(2026, 1, 1), QTime(11, 0), Qt::UTC));
    FakeRecording alsoLate(3, QDateTime(QDate(2026, 1, 1), QTime(11, 0), Qt::UTC));
    ClipObject a, b, c;
    a.init(&early, 0);
    b.init(&late, 0);
    c.init(&alsoLate, 0);
    EXPECT_TRUE(startTimeAscending(&a, &b));
    EXPECT_TRUE(startTimeDescending(&b, &a));
    EXPECT_FALSE(startTimeAscending(&b, &a));
    EXPECT_FALSE(startTimeAscending(&b, &c));
    EXPECT_FALSE(startTimeDescending(&b, &c));
}
