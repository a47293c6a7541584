/*
 * Runs playlist objects, their groups and the collection of groups over fake catalogue playlists
 * and checks what the GUI side holds afterwards. Clip changes in a fake reach the wrapping object
 * as queued work, so the tests change the source, call settle() to run the event loop and then
 * read counts, titles or ids. Sources and clips are referred to by plain pointers and have to
 * outlive their readers, except where a test deletes a source on purpose. Groups own their
 * playlist objects and a collection merely lists them. The tests with threads change, create or
 * delete things beside the GUI thread and join before they compare.
 */
#include "orvanetv/clip_object.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "fake_catalogue.h"
#include "gui_test_support.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTranslator>

#include <atomic>
#include <memory>
#include <thread>

using namespace orvane_test;

namespace {

// A fixed day in UTC, matched by toUTC() in startHours(), so the hours do not shift with the time
// zone of the machine.
QDateTime utcAt(int hour) { return QDateTime(QDate(2026, 3, 10), QTime(hour, 0), Qt::UTC); }

// Lets queued clip updates reach the GUI thread.
void settle()
{
    // Handling one event can post another, so a single pass may not be enough; the fixed number
    // keeps the wait bounded.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QList<int> startHours(PlaylistObject &list)
{
    QList<int> hours;
    // Walks a snapshot, so it needs no lock of its own, unlike the loop over getObjects() in the
    // thread test.
    for (MediaObject *object : list.snapshot())
        hours << object->getStartTime().toUTC().time().hour();
    return hours;
}

QStringList titles(MediaList &list)
{
    QStringList names;
    for (MediaObject *object : list.snapshot())
        names << object->getTitle();
    return names;
}

// Fixture that points the theme path at the test themes and keeps the clips alive until the test
// body, with its local playlists and groups, is done.
class PlaylistTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
    }
    // Theme handlers are shared beyond one test, so they are dropped here and the next test starts
    // without them.
    void TearDown() override { ThemeHandler::destroyAll(); }

    // Makes a playlist object over a fake, which stays the caller's. The role is set after init()
    // and before any clip is added by the tests, so sorting and pruning follow it from the first
    // clip on.
    std::unique_ptr<PlaylistObject> wrap(FakePlaylist &playlist, int role)
    {
        auto object = std::make_unique<PlaylistObject>();
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(object->init(&playlist, 0));
        object->role = role;
        return object;
    }
    FakeClip *clip(const std::string &title)
    {
        // The id is the number of clips stored so far. In the order test six recordings and timers
        // come first, so clip A gets id 6.
        clips.push_back(std::make_unique<FakeClip>(static_cast<unsigned int>(clips.size()), title));
        return static_cast<FakeClip *>(clips.back().get());
    }

    // Held by pointer, so a clip keeps its address when the vector grows; the playlists rely on
    // that.
    std::vector<std::unique_ptr<Clip>> clips;
};

} // namespace

TEST_F(PlaylistTest, RolesDecideTheOrder)
{
    FakePlaylist recordings(1, "recordings"), timers(2, "timers");
    auto byNewest = wrap(recordings, PlaylistObject::ROLE_RECORDINGS);
    auto byEarliest = wrap(timers, PlaylistObject::ROLE_TIMERS);
    // Neither rising nor falling, and settled after each hour, so 11 has to be sorted in between
    // two entries that are already there.
    for (int hour : {10, 12, 11}) {
        clips.push_back(std::make_unique<FakeRecording>(100 + hour, utcAt(hour)));
        recordings.addClip(clips.back().get());
        clips.push_back(std::make_unique<FakeScheduling>(200 + hour, utcAt(hour)));
        timers.addClip(clips.back().get());
        settle();
    }
    EXPECT_EQ(startHours(*byNewest), QList<int>({12, 11, 10}));
    EXPECT_EQ(startHours(*byEarliest), QList<int>({10, 11, 12}));

    // Role 5 keeps the catalogue's positions, role 1 the order of arrival.
    FakePlaylist ordered(3, "ordered"), arrival(4, "arrival");
    auto positions = wrap(ordered, PlaylistObject::ROLE_CATALOGUE_ORDER);
    auto arrived = wrap(arrival, PlaylistObject::ROLE_DEFAULT);
    FakeClip *a = clip("A");
    FakeClip *b = clip("B");
    FakeClip *c = clip("C");
    for (FakePlaylist *target : {&ordered, &arrival}) {
        target->addClip(a);
        target->addClip(b);
    }
    // A and B must have arrived before C is put in front, or the order of arrival would not be
    // settled.
    settle();
    // The same call on both lists, with different results: the catalogue's order puts C first, the
    // order of arrival puts it last.
    ordered.addClipToFront(c);
    arrival.addClipToFront(c);
    settle();
    EXPECT_EQ(titles(*positions), QStringList({"C", "A", "B"}));
    EXPECT_EQ(titles(*arrived), QStringList({"A", "B", "C"}));
}

// The recorder's day lists are named by weekday and ordered from today;
// their heads and cards read today and tomorrow, in the user's language.
TEST_F(PlaylistTest, TimerDayListsReadAsTodayAndTomorrow)
{
    // Each row gives the catalogue's name, its place counted from today, the role, the title
    // without a translation and the title in English. A timer list at place 0 or 1 has its weekday
    // replaced, so Tuesday at 0 reads as today, while Thursday at 2 keeps its name.
    const struct {
        const char *name;
        int order;
        int role;
        const char *key;
        const char *shown;
    } cases[] = {
        {"schedulings.playlist.tuesday", 0, PlaylistObject::ROLE_TIMERS, "recordings.playlist.today", "Today"},
        {"schedulings.playlist.wednesday", 1, PlaylistObject::ROLE_TIMERS, "recordings.playlist.tomorrow",
         "Tomorrow"},
        {"schedulings.playlist.thursday", 2, PlaylistObject::ROLE_TIMERS, "schedulings.playlist.thursday",
         "Thursday"},
        {"schedulings.playlist.all", 7, PlaylistObject::ROLE_TIMERS, "schedulings.playlist.all", "All"},
        {"recordings.playlist.weeks.this", 0, PlaylistObject::ROLE_RECORDINGS, "recordings.playlist.weeks.this",
         "This week"},
        // Other lists keep their names whatever their order.
        {"schedulings.playlist.monday", 0, PlaylistObject::ROLE_DEFAULT, "schedulings.playlist.monday",
         "schedulings.playlist.monday"},
    };
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral("orvane_en"), QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR)));
    unsigned int id = 700;
    for (const auto &c : cases) {
        FakePlaylist source(id++, c.name);
        // The place travels in this property and is set before wrap(), so it is known when the
        // object is made.
        source.setIntProperty("channelnumber", c.order);
        auto list = wrap(source, c.role);
        // With no translator installed Qt returns the key itself, which shows the key that was
        // chosen.
        EXPECT_EQ(QString::fromUtf8(c.key), list->getTitle()) << c.name;
        QCoreApplication::installTranslator(&english);
        // The same object now answers in English, so the title has to be translated when it is
        // asked for and not stored once.
        EXPECT_EQ(QString::fromUtf8(c.shown), list->getTitle()) << c.name;
        // Removed within the loop, or the next row would find a translated text where it expects
        // the key.
        QCoreApplication::removeTranslator(&english);
    }
}

TEST_F(PlaylistTest, PagingAsksForMoreUpToFiftyObjects)
{
    FakePlaylist source(1, "feed");
    auto list = wrap(source, PlaylistObject::ROLE_DEFAULT);
    for (int i = 0; i < 50; ++i)
        source.addClip(clip("c"));
    settle();
    ASSERT_EQ(list->count(), 50);
    source.setHasMore(true);
    // Fifty objects are still within the limit. The request is marked as outstanding, and that
    // mark is what keeps the second call from asking again.
    list->slot_fetchClips();
    EXPECT_EQ(source.loadMoreCalls, 1);
    EXPECT_TRUE(list->isMoreRequested());
    list->slot_fetchClips(); // still outstanding
    EXPECT_EQ(source.loadMoreCalls, 1);

    // Clears the mark by hand, as if the answer had come. The source still has more to offer, so
    // only the count of 51 can stop the next request.
    list->setMoreRequested(false);
    source.addClip(clip("c"));
    settle();
    ASSERT_EQ(list->count(), 51);
    list->setUpdatePending(true);
    list->slot_fetchClips();
    EXPECT_EQ(source.loadMoreCalls, 1);
    // The pending update is dropped along with the refused request, so the list does not go on
    // waiting for it.
    EXPECT_FALSE(list->isUpdatePending());
}

TEST_F(PlaylistTest, PagingChecksForNewWhenNothingMore)
{
    FakePlaylist source(1, "feed");
    auto list = wrap(source, PlaylistObject::ROLE_DEFAULT);
    source.setHasMore(false);
    // With nothing older to load the same slot looks for new clips, and marks the request as
    // outstanding just as it does when asking for more.
    list->slot_fetchClips();
    EXPECT_EQ(source.fetchNewCalls, 1);
    EXPECT_TRUE(list->isMoreRequested());
}

TEST_F(PlaylistTest, NewContentsRebuildEveryObject)
{
    FakePlaylist source(1, "feed");
    auto list = wrap(source, PlaylistObject::ROLE_DEFAULT);
    FakeClip *a = clip("A");
    source.addClip(a);
    source.addClip(clip("B"));
    settle();
    ASSERT_EQ(list->count(), 2);
    // A QPointer turns null when its object is deleted, which is how the test can tell a rebuilt
    // object from a reused one.
    QPointer<MediaObject> oldA = list->getObject(0);

    // Staged clips are the new contents, and the notification below puts them in force. Clip A is
    // in both the old and the new list, yet its object must be replaced too.
    source.stage(clip("C"));
    source.stage(a);
    // Connected after the first fill, so it counts just the removal of the two old objects.
    QSignalSpy toRemove(list.get(), &MediaList::signal_objectIsToRemoved);
    source.notifyPlaylistUpdated();
    settle();
    EXPECT_EQ(toRemove.count(), 2);
    EXPECT_TRUE(oldA.isNull());
    EXPECT_EQ(titles(*list), QStringList({"C", "A"}));
}

TEST_F(PlaylistTest, RefreshedRolesDropVanishedClips)
{
    for (int role : {0, 1, 4, 5, 6, 7}) {
        FakePlaylist source(1, "feed");
        auto list = wrap(source, role);
        std::vector<std::unique_ptr<Clip>> own;
        own.push_back(std::make_unique<FakeRecording>(1, utcAt(10)));
        own.push_back(std::make_unique<FakeRecording>(2, utcAt(11)));
        for (auto &item : own)
            source.addClip(item.get());
        settle();
        ASSERT_EQ(list->count(), 2);
        source.removeClip(own[0].get());
        settle();
        // Of the roles tried, 4 to 7 drop a clip that left the catalogue; 0 and 1 keep showing it.
        const bool prunes = role >= 4 && role <= 7;
        EXPECT_EQ(list->count(), prunes ? 1 : 2) << "role " << role;
        // The clips were declared after the list and would be destroyed before it, so the list is
        // released here while they still exist.
        list.reset();
    }
}

TEST_F(PlaylistTest, RecordingsAndTimersGetChannelLogos)
{
    FakePlaylist source(1, "recordings");
    auto list = wrap(source, PlaylistObject::ROLE_RECORDINGS);
    QSignalSpy logos(list.get(), &MediaList::signal_logoUpdated);
    clips.push_back(std::make_unique<FakeRecording>(1, utcAt(10)));
    source.addClip(clips.back().get());
    settle();
    ASSERT_EQ(logos.count(), 1);
    // The second argument of the signal is the object whose logo arrived.
    EXPECT_EQ(logos.at(0).at(1).value<MediaObject *>(), list->getObject(0));
}

TEST_F(PlaylistTest, GroupRolesAndLookups)
{
    FakePlaylist first(1, "first"), second(2, "second");
    PlaylistGroup group;
    // The default role is given to a playlist added without one. Here the first gets 3, while the
    // second, set to 5 before it was added, keeps its own.
    group.setDefaultRole(3);
    auto *none = new PlaylistObject;
    none->init(&first, 0);
    auto *own = new PlaylistObject;
    own->init(&second, 0);
    own->role = 5;
    group.addPlaylist(none);
    group.addPlaylist(own);
    group.addPlaylist(none); // once only
    EXPECT_EQ(none->role, 3);
    EXPECT_EQ(own->role, 5);
    EXPECT_EQ(group.count(), 2);
    EXPECT_EQ(group.getPlaylistsByRole(5), QList<PlaylistObject *>({own}));
    EXPECT_EQ(group.getId(), -1);
}

TEST_F(PlaylistTest, GroupFillsFromPlaylistVectorsAndUpdates)
{
    FakePlaylist first(1, "first"), second(2, "second"), third(3, "third");
    PlaylistGroup group;
    // Keeps the periodic update from running by itself, so that the test decides when by calling
    // the slot.
    group.setUpdateTaskEnabled(false);
    first.setIntProperty("channelnumber", 2);
    second.setIntProperty("channelnumber", 1);
    group.setPlaylists({&first, &second}, 0);
    group.slot_updateTask();
    ASSERT_EQ(group.count(), 2);
    // The playlists were handed over as first, second, but their numbers are 2 and 1, so second
    // has to come out in front.
    EXPECT_EQ(group.getPlaylistAt(0)->getAvContent(), &second);

    QSignalSpy contained(&group, &MediaListGroup::signal_containedListUpdated);
    std::vector<Clip *> none;
    third.addClip(clip("x"));
    // The vector passed is empty, yet the new object ends up with the one clip the playlist holds.
    // A playlist the group does not know is added, which takes the count from 2 to 3.
    group.updateContent(&third, &none, 0);
    settle();
    ASSERT_EQ(group.count(), 3);
    EXPECT_EQ(qobject_cast<PlaylistObject *>(group.findById(third.getObjectId()))->count(), 1);
    EXPECT_GE(contained.count(), 1);
}

// The collection lists the groups' playlists; only the groups delete them.
TEST_F(PlaylistTest, CollectionMirrorsGroupsWithoutOwningThem)
{
    FakePlaylist first(1, "first"), second(2, "second"), third(3, "timers");
    auto group = std::make_unique<PlaylistGroup>();
    PlaylistGroup timers;
    group->createPlaylistObject(&first, 0);
    timers.createPlaylistObject(&third, 0);
    PlaylistGroupCollection collection;
    collection.addGroup(group.get());
    // Adding a group twice has no effect: one playlist from each of the two groups makes 2, not 3.
    collection.addGroup(group.get());
    collection.addGroup(&timers);
    EXPECT_EQ(collection.count(), 2);

    // Created after the group was added, so the collection has to follow the group's changes and
    // not just copy it once.
    group->createPlaylistObject(&second, 0);
    EXPECT_EQ(collection.count(), 3);
    QPointer<MediaObject> later = group->findById(second.getObjectId());
    group->removeObject(later);
    EXPECT_EQ(collection.count(), 2);
    // Once removed, the object no longer belongs to the group, so the test has to delete it.
    delete later.data();

    QPointer<MediaObject> kept = group->getObject(0);
    // Clearing the collection must leave both the object and the group's own list untouched.
    collection.clear();
    EXPECT_FALSE(kept.isNull());
    EXPECT_EQ(group->count(), 1);

    collection.addGroup(group.get()); // already known: nothing
    PlaylistGroupCollection again;
    again.addGroup(group.get());
    EXPECT_EQ(again.count(), 1);
    // The group takes its playlist along, and the collection that still lists it has to let go of
    // the entry.
    group.reset();
    EXPECT_TRUE(kept.isNull());
    EXPECT_EQ(again.count(), 0);
}

// A catalogue thread changes and re-reads the playlist while the GUI thread
// walks and paints the clip objects.
TEST(PlaylistThreads, UpdateClipsBesideTheGuiThread)
{
    FakePlaylist source(1, "feed");
    std::vector<std::unique_ptr<Clip>> own;
    for (int i = 0; i < 20; ++i)
        own.push_back(std::make_unique<FakeClip>(i, "clip " + std::to_string(i)));
    PlaylistObject list;
    list.init(&source, 0);
    // Removed clips must disappear from the list, or the comparison of ids at the end could not
    // hold.
    list.role = PlaylistObject::ROLE_REFRESHED_A;

    std::atomic<bool> done{false};
    std::thread catalogue([&] {
        for (int i = 0; i < 1000; ++i) {
            // Adding and removing advance at different speeds over the 20 clips. Round 4 adds clip
            // 2 and round 7 removes it, while round 5 removes clip 1, which round 3 already took
            // out, so removing an absent clip is covered too.
            if (i % 2 == 0)
                source.addClip(own[static_cast<size_t>(i / 2) % own.size()].get());
            else
                source.removeClip(own[static_cast<size_t>(i / 3) % own.size()].get());
            list.updateClips();
        }
        done = true;
    });
    QImage canvas(200, 200, QImage::Format_RGB32);
    while (!done) {
        QPainter painter(&canvas);
        // Held as long as the live list is walked and painted, and given up before
        // processEvents(), where the queued changes are carried out.
        list.lock();
        int y = 0;
        for (MediaObject *object : *list.getObjects())
            painter.drawText(0, y += 10, object->getTitle());
        list.unlock();
        painter.end();
        QCoreApplication::processEvents();
    }
    catalogue.join();
    // The last updates may still be queued when the thread has ended, so they are run before
    // comparing.
    settle();
    // Compared as sets of ids, so the order of the clips is left out of this test.
    QSet<int> expected;
    for (Clip *item : source.getClips())
        expected.insert(item->getObjectId());
    QSet<int> shown;
    for (MediaObject *object : list.snapshot())
        shown.insert(object->getId());
    EXPECT_EQ(shown, expected);
}

TEST_F(PlaylistTest, FillAndFreeTwice)
{
    for (int round = 0; round < 2; ++round) {
        FakePlaylist source(1, "feed"), other(2, "other");
        for (int i = 0; i < 5; ++i) {
            source.addClip(clip("c"));
            other.addClip(clip("d"));
        }
        auto group = std::make_unique<PlaylistGroup>();
        auto timers = std::make_unique<PlaylistGroup>();
        timers->setObjectType(0x204);
        group->createPlaylistObject(&source, 0);
        timers->createPlaylistObject(&other, 0);
        // The clips were in the sources before the objects were made, so the first read is asked
        // for explicitly.
        group->getPlaylistAt(0)->updateClips();
        timers->getPlaylistAt(0)->updateClips();
        auto collection = std::make_unique<PlaylistGroupCollection>();
        collection->addGroup(group.get());
        collection->addGroup(timers.get());
        settle();
        EXPECT_EQ(group->getPlaylistAt(0)->count(), 5);
        // The collection goes before the groups it lists, and the sources outlive them all until
        // the round ends.
        collection.reset();
        group.reset();
        timers.reset();
    }
}

// Made on a catalogue thread, a model object belongs to the GUI thread at once.
TEST(PlaylistThreads, ObjectsMadeElsewhereMoveToTheGuiThread)
{
    PlaylistObject *made = nullptr;
    PlaylistGroup *group = nullptr;
    std::thread catalogue([&] {
        made = new PlaylistObject;
        group = new PlaylistGroup;
    });
    // Besides ending the thread, the join makes the two pointers it wrote readable here without a
    // race.
    catalogue.join();
    EXPECT_EQ(made->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(group->thread(), QCoreApplication::instance()->thread());
    // The timer is checked separately because a Qt timer works only in the thread its object
    // belongs to.
    EXPECT_EQ(group->updateTimerForTests()->thread(), QCoreApplication::instance()->thread());
    delete made;
    delete group;
}

// A rescan deletes the recorder's timer lists before the GUI lets go of
// their objects: the objects forget the list and are freed safely later.
TEST_F(PlaylistTest, ObjectOutlivesTheCatalogueList)
{
    for (bool otherThread : {false, true}) {
        // On the heap, because the list has to vanish before the object that wraps it.
        auto *source = new FakePlaylist(1, "schedulings.playlist.all");
        PlaylistGroup group;
        auto *list = new PlaylistObject;
        ASSERT_TRUE(list->init(source, 0));
        list->role = PlaylistObject::ROLE_TIMERS;
        group.addPlaylist(list);
        clips.push_back(std::make_unique<FakeRecording>(1, utcAt(10)));
        source->addClip(clips.back().get());
        settle();
        ASSERT_EQ(list->count(), 1);

        // The second round deletes the list from another thread. The join follows at once, so the
        // two threads do not overlap here; only the thread that deletes differs.
        if (otherThread)
            std::thread([source] { delete source; }).join();
        else
            delete source;
        // Watching starts before settle(), which is where the object empties itself and announces
        // it.
        QSignalSpy gone(list, &MediaList::signal_listUpdated);
        settle();
        EXPECT_FALSE(list->hasPlaylist());
        EXPECT_EQ(list->count(), 0);
        EXPECT_EQ(list->getId(), -1);
        EXPECT_GE(gone.count(), 1);
        // Every use afterwards leaves the deleted list alone.
        list->updateClips();
        list->slot_fetchClips();
        EXPECT_FALSE(list->slot_updateClips());
        list->clear();

        QPointer<PlaylistObject> watch(list);
        // Taken out of the group first, so that the group does not still list an object about to
        // be freed.
        group.removeObject(list);
        list->deleteLater();
        // Deferred deletions normally wait for the event loop, which is not running in a test, so
        // they are delivered explicitly before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull());
    }
}

// The catalogue deletes a list on its thread while the GUI reads it: the
// deletion notice waits for the reader before any part of the list goes.
TEST(PlaylistDeletion, ListDeletedWhileTheGuiReadsIt)
{
    // How the two threads interleave differs from run to run, so the race is repeated.
    for (int round = 0; round < 20; ++round) {
        auto *source = new FakePlaylist(1, "feed");
        std::vector<std::unique_ptr<Clip>> own;
        for (unsigned int i = 0; i < 8; ++i) {
            own.push_back(std::make_unique<FakeClip>(i, "c" + std::to_string(i)));
            source->addClip(own.back().get());
        }
        auto list = std::make_unique<PlaylistObject>();
        ASSERT_TRUE(list->init(source, 0));
        list->role = PlaylistObject::ROLE_CATALOGUE_ORDER;
        std::atomic<bool> started{false};
        std::thread remover([&] {
            // Holds the deletion back until the reader is about to begin, so that the two have a
            // chance to overlap.
            while (!started.load())
                std::this_thread::yield();
            delete source;
        });
        started = true;
        // Ends as soon as the object has noticed the deletion, and after 50 passes at the latest,
        // whichever thread is faster.
        for (int i = 0; i < 50 && list->hasPlaylist(); ++i) {
            list->updateClips();
            list->slot_updateClips();
        }
        // The deletion must be complete before settle(), so that its notice has been sent and can
        // be handled by the time of the check.
        remover.join();
        settle();
        EXPECT_FALSE(list->hasPlaylist());
        list.reset();
    }
}
