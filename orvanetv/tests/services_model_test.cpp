/*
 * Feeds services and programmes from a fake broadcast plug-in into an OvServices list and checks
 * order, filtering, signals and lifetime. Data takes two paths: setServices() compares the
 * plug-in's services with the list and adds or removes the differences, while setContentUpdated()
 * marks one service whose programmes the next slot_updateTask() brings up to date. The list's own
 * update task is switched off, so the tests run these passes by hand. Clock and theme are
 * process-wide and are put back after each test.
 */
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "fake_catalogue.h"
#include "gui_test_support.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

using namespace orvane_test;

namespace {

// Holds one fake plug-in and the list filled from it. The plug-in is declared before the list, so
// the list is destroyed first, while the items it refers to still exist.
class ServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qRegisterMetaType<OvService *>();
        qRegisterMetaType<OvProgram *>();
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        // Without its own update task the list changes only at calls the test makes, which keeps
        // signal counts exact.
        group.setUpdateTaskEnabled(false);
    }
    void TearDown() override
    {
        // A test may have installed a fixed clock. It is shared by the whole process, so leaving
        // it set would carry the time over into the next test.
        ModelClock::setNowFunction(nullptr);
        ThemeHandler::destroyAll();
    }

    // Titles in list order.
    static QStringList titles(OvServices &services)
    {
        QStringList names;
        for (MediaObject *object : services.snapshot())
            names << object->getTitle();
        return names;
    }
    // Can be called again after the plug-in has changed: services already listed stay, new ones
    // are added and missing ones leave.
    void publish(OvServices &target) { target.setServices(plugin.getServices(), 0, 0); }

    // A "channels.ini" of the given lines.
    std::unique_ptr<QSettings> channels(const QByteArray &text)
    {
        // The list gets this object as a raw pointer, so a test keeps the returned owner in a
        // local variable while it publishes.
        EXPECT_TRUE(folder.write("channels.ini", text));
        return std::make_unique<QSettings>(folder.file("channels.ini"), QSettings::IniFormat);
    }

    ScratchFolder folder;
    FakeBroadcastPlugin plugin;
    OvServices group;
};

// One fixed day in UTC, so that neither the date of the run nor the local time zone changes the
// order. Model times are converted with toUTC() before they are compared.
QDateTime utcAt(int hour, int minute) { return QDateTime(QDate(2026, 3, 10), QTime(hour, minute), Qt::UTC); }

} // namespace

TEST_F(ServicesTest, OrderWithoutSavedOrder)
{
    // Added as 3, 1, 2, so that the expected order can only come from sorting.
    plugin.addService("TV 3", 3);
    plugin.addService("TV 1", 1);
    plugin.addService("TV 2", 2);
    plugin.addService("Radio 1", 1, true);
    publish(group);
    EXPECT_EQ(titles(group), QStringList({"TV 1", "TV 2", "TV 3", "Radio 1"}));
    // The sort key of a radio service is 2^30 plus its number, here 1073741824 + 1, which puts it
    // behind the TV channels. channelNumber() still gives the plain 1.
    EXPECT_EQ(group.getServiceAt(3)->getChannelNumber(), 1073741825);
    EXPECT_EQ(group.getServiceAt(3)->channelNumber(), 1);
}

TEST_F(ServicesTest, SavedOrderAndNumberlessServices)
{
    plugin.addService("TV 3", 3);
    plugin.addService("TV 1", 1);
    plugin.addService("No number", 0);
    plugin.addService("TV 2", 2);
    plugin.addService("Radio 1", 1, true);
    // QSettings escapes the space in an INI key as %20, so this entry belongs to "Radio 1".
    auto settings = channels("[channelorder]\nRadio%201=5\n");
    group.setChannelSettings(settings.get());
    publish(group);
    EXPECT_EQ(titles(group), QStringList({"TV 1", "TV 2", "TV 3", "Radio 1", "No number"}));
    // The saved 5 replaces the large radio key, so the radio follows TV 3 directly. The service
    // without a number gets 2^29, which is behind the numbered channels but still below the radio
    // keys from 2^30 on.
    EXPECT_EQ(group.getServiceAt(3)->getChannelNumber(), 5);
    EXPECT_EQ(group.getServiceAt(4)->getChannelNumber(), 536870912);
}

TEST_F(ServicesTest, ActiveSettingFiltersTheActiveGroupOnly)
{
    plugin.addService("Gone", 1);
    plugin.addService("Kept", 2);
    plugin.addService("On", 3);
    // Of the three values only 0 hides a service; -1 and 1 both keep it. The two lists share these
    // settings, so the difference in their titles comes from setActiveOnly(false) alone.
    auto settings = channels("[active]\nGone=0\nKept=-1\nOn=1\n");
    OvServices all;
    all.setUpdateTaskEnabled(false);
    all.setActiveOnly(false);
    for (OvServices *target : {&group, &all})
        target->setChannelSettings(settings.get());
    publish(group);
    publish(all);
    EXPECT_EQ(titles(group), QStringList({"Kept", "On"}));
    EXPECT_EQ(titles(all), QStringList({"Gone", "Kept", "On"}));
}

TEST_F(ServicesTest, EqualKeysKeepTheirOrder)
{
    // The five names share number 7 and are not in alphabetical order, so a sort that falls back
    // on the title or is not stable would show. Ten rounds of sorting and updating catch an order
    // that drifts only with repetition.
    const QStringList names = {"E", "B", "D", "A", "C"};
    for (const QString &name : names)
        plugin.addService(name.toStdString(), 7);
    publish(group);
    for (int pass = 0; pass < 10; ++pass) {
        group.sortByChannelNumber();
        group.slot_updateTask();
        ASSERT_EQ(titles(group), names) << "pass " << pass;
    }
}

TEST_F(ServicesTest, AnotherSetServicesAddsOnlyTheNewService)
{
    plugin.addService("One", 1);
    publish(group);
    QSignalSpy inserted(&group, &MediaList::signal_objectInserted);
    // The same services once more must not insert anything. The spy is not cleared, so the count
    // of 1 further down covers both calls.
    publish(group);
    EXPECT_EQ(inserted.count(), 0);

    plugin.addService("Radio", 2, true);
    publish(group);
    ASSERT_EQ(inserted.count(), 1);
    // Argument 0 is the list and argument 1 the object, recorded as a MediaObject pointer and cast
    // down from there.
    auto *added = qobject_cast<OvService *>(inserted.at(0).at(1).value<MediaObject *>());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getTitle(), QString("Radio"));
    // Its programmes load in the pass that added it.
    EXPECT_FALSE(added->isUpdatePending());
    // Logos follow in one batch from the event loop, each told of, so that
    // a card showing the channel already takes its mark.
    QSignalSpy logos(&group, &MediaList::signal_logoUpdated);
    QCoreApplication::processEvents();
    EXPECT_FALSE(group.getScaledDefaultLogo(added, 0, 0).isNull());
    EXPECT_FALSE(added->getDefaultLogo().isNull());
    QList<MediaObject *> told;
    for (const QList<QVariant> &arguments : logos)
        told << arguments.at(1).value<MediaObject *>();
    // Other services may be told of their logo in the same batch, so only the signals for the new
    // one are counted.
    EXPECT_EQ(told.count(added), 1);
}

TEST_F(ServicesTest, UpdatePassSignalsOnlyNewProgrammes)
{
    FakeService *item = plugin.addService("One", 1);
    item->addProgram(utcAt(10, 0), utcAt(11, 0));
    publish(group);
    OvService *service = group.getServiceAt(0);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->count(), 1);

    QSignalSpy listUpdated(service, &MediaList::signal_listUpdated);
    QSignalSpy contained(&group, &MediaListGroup::signal_containedListUpdated);
    // The 12:00 programme is added before the 11:00 one. The list sorts by start time, so 11:00
    // has to end up at index 1, and two new programmes in one pass give one signal and not two.
    item->addProgram(utcAt(12, 0), utcAt(13, 0));
    item->addProgram(utcAt(11, 0), utcAt(12, 0));
    group.setContentUpdated(item);
    group.slot_updateTask();
    EXPECT_EQ(listUpdated.count(), 1);
    EXPECT_EQ(contained.count(), 1);
    ASSERT_EQ(service->count(), 3);
    EXPECT_EQ(service->getProgramAt(1)->getStartDateTime().toUTC(), utcAt(11, 0));

    // The service is marked again although nothing was added: the pass runs but stays silent, so
    // both counts remain 1.
    group.setContentUpdated(item);
    group.slot_updateTask();
    EXPECT_EQ(listUpdated.count(), 1);
    EXPECT_EQ(contained.count(), 1);

    // A locked service keeps its mark for a later pass.
    item->addProgram(utcAt(14, 0), utcAt(15, 0));
    group.setContentUpdated(item);
    // The pass skips a locked service and leaves it marked. Unlocking does not load anything; the
    // next pass does, and the count goes from 3 to 4.
    service->lock();
    group.slot_updateTask();
    EXPECT_TRUE(service->isUpdatePending());
    EXPECT_EQ(service->count(), 3);
    service->unlock();
    group.slot_updateTask();
    EXPECT_EQ(service->count(), 4);
}

TEST_F(ServicesTest, ProgrammesThePluginDropsLeave)
{
    FakeService *item = plugin.addService("One", 1);
    Program *first = item->addProgram(utcAt(10, 0), utcAt(11, 0));
    item->addProgram(utcAt(11, 0), utcAt(12, 0));
    publish(group);
    OvService *service = group.getServiceAt(0);
    ASSERT_EQ(service->count(), 2);
    // The id is read while the programme still exists, as first must not be used after
    // removeProgram().
    const int firstId = first->getObjectId();
    QSignalSpy toRemove(service, &MediaList::signal_objectIsToRemoved);
    item->removeProgram(first);
    group.setContentUpdated(item);
    group.slot_updateTask();
    EXPECT_EQ(toRemove.count(), 1);
    ASSERT_EQ(service->count(), 1);
    EXPECT_EQ(service->getProgramById(firstId), nullptr);
}

// The plug-in frees a programme and adds one before it in the same pass:
// placing the new one must not read the freed one.
TEST_F(ServicesTest, ProgrammeReplacedInOnePassIsPlacedWithoutTheFreedOne)
{
    FakeService *item = plugin.addService("One", 1);
    Program *dropped = item->addProgram(utcAt(11, 0), utcAt(12, 0));
    item->addProgram(utcAt(12, 0), utcAt(13, 0));
    publish(group);
    OvService *service = group.getServiceAt(0);
    ASSERT_EQ(service->count(), 2);
    item->removeProgram(dropped);
    // The new programme starts at 10:00, right before the dropped one at 11:00, so looking for its
    // place would meet the dropped one first if that were still listed. What remains is 10:00 and
    // 12:00.
    item->addProgram(utcAt(10, 0), utcAt(11, 0));
    group.setContentUpdated(item);
    group.slot_updateTask();
    ASSERT_EQ(service->count(), 2);
    EXPECT_EQ(service->getProgramAt(0)->getStartDateTime().toUTC(), utcAt(10, 0));
    EXPECT_EQ(service->getProgramAt(1)->getStartDateTime().toUTC(), utcAt(12, 0));
}

// B's item is deleted by its plug-in and C takes its place: the counts
// match, but C is added and B leaves without its item being read.
TEST_F(ServicesTest, ReplacedServiceLeavesWithItsSignalFirst)
{
    plugin.addService("A", 1);
    FakeService *b = plugin.addService("B", 2);
    b->addProgram(utcAt(10, 0), utcAt(11, 0));
    publish(group);
    ASSERT_EQ(group.count(), 2);
    // Kept for its address only: after the second publish it is compared, not dereferenced.
    OvService *oldB = group.getServiceAt(1);
    QList<MediaObject *> removedBeforeGone;
    QObject context;
    // The lambda runs during the signal and checks that the leaving service is still in the list
    // at that moment. It captures a local by reference; context is destroyed before that local and
    // ends the connection, since group outlives them both.
    QObject::connect(&group, &MediaList::signal_objectIsToRemoved, &context, [&](MediaList *list, MediaObject *object) {
        EXPECT_TRUE(list->snapshot().contains(object));
        removedBeforeGone << object;
    });

    plugin.removeService(b);
    plugin.addService("C", 3);
    publish(group);
    EXPECT_EQ(titles(group), QStringList({"A", "C"}));
    ASSERT_EQ(removedBeforeGone.size(), 1);
    EXPECT_EQ(removedBeforeGone.first(), oldB);
}

TEST_F(ServicesTest, ProgrammeAcrossMidnight)
{
    const QDate day(2026, 3, 10);
    // The span is set up in local time and handed over in UTC, as the clock and the displayed
    // texts are local. The expected 23:30 therefore holds in whatever time zone the test runs.
    const QDateTime start(day, QTime(23, 30), Qt::LocalTime);
    const QDateTime end(day.addDays(1), QTime(0, 30), Qt::LocalTime);
    FakeService *item = plugin.addService("One", 1);
    item->addProgram(start.toUTC(), end.toUTC());
    publish(group);
    OvProgram *program = group.getServiceAt(0)->getProgramAt(0);
    ASSERT_NE(program, nullptr);

    struct Case {
        QDateTime now;
        // The start counts as playing and the end does not: 23:30 is true, 23:29:59 and 00:30 are
        // false. 00:15 on the next day fails if only the time of day is compared.
        bool playing;
    } cases[] = {{QDateTime(day, QTime(23, 45)), true},
                 {QDateTime(day.addDays(1), QTime(0, 15)), true},
                 {QDateTime(day.addDays(1), QTime(0, 30)), false},
                 {QDateTime(day, QTime(23, 29, 59)), false},
                 {QDateTime(day, QTime(23, 30)), true}};
    for (const Case &c : cases) {
        // The case is captured by copy, because the clock function stays installed beyond the
        // loop, until TearDown() clears it.
        ModelClock::setNowFunction([c] { return c.now; });
        EXPECT_EQ(program->isPlaying(), c.playing) << c.now.toString().toStdString();
    }
    EXPECT_EQ(program->getDurationText(true), QString("01:00"));
    EXPECT_EQ(program->getStartTimeText(true), QString("23:30"));
}

TEST_F(ServicesTest, ProgrammeWithoutTimes)
{
    FakeService *item = plugin.addService("One", 1);
    // Invalid times must not break the texts: the start is empty, the duration is 00:00, and the
    // programme never counts as playing.
    item->addProgram(QDateTime(), QDateTime());
    publish(group);
    OvProgram *program = group.getServiceAt(0)->getProgramAt(0);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->getStartTimeText(true).isEmpty());
    EXPECT_EQ(program->getDurationText(true), QString("00:00"));
    EXPECT_FALSE(program->isPlaying());
}

TEST_F(ServicesTest, FindProgramsSkipsUnknownServices)
{
    FakeService *one = plugin.addService("One", 1);
    FakeService *two = plugin.addService("Two", 2);
    Program *a = one->addProgram(utcAt(10, 0), utcAt(11, 0));
    Program *c = two->addProgram(utcAt(10, 0), utcAt(11, 0));
    publish(group);
    FakeBroadcastPlugin elsewhere;
    // This programme belongs to a plug-in that was not published to group, so it has no
    // counterpart there. It is left out without a gap, and c moves up to index 1.
    Program *b = elsewhere.addService("Other", 9)->addProgram(utcAt(10, 0), utcAt(11, 0));
    const QList<OvProgram *> found = group.findPrograms({a, b, c});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.at(0)->getAvContent(), a);
    EXPECT_EQ(found.at(1)->getAvContent(), c);
}

TEST_F(ServicesTest, ServiceSetRecordedOnlySignals)
{
    FakeService *item = plugin.addService("One", 1);
    item->addProgram(utcAt(10, 0), utcAt(11, 0));
    publish(group);
    OvService *service = group.getServiceAt(0);
    OvProgram *program = service->getProgramAt(0);
    QSignalSpy updated(service, &MediaList::signal_objectUpdated);
    QSignalSpy changed(service, &MediaList::signal_objectStateChanged);
    QSignalSpy relayed(&group, &OvServices::signal_programStateChanged);
    service->setRecorded(program, true);
    // setRecorded() only announces the change: the programme's own flag stays false, while the
    // service emits one state signal that the group relays once.
    EXPECT_FALSE(program->isRecorded());
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(relayed.count(), 1);
}

TEST_F(ServicesTest, DestroyingAServiceDeletesItsProgrammes)
{
    FakeService *item = plugin.addService("One", 1);
    item->addProgram(utcAt(10, 0), utcAt(11, 0));
    publish(group);
    OvService *service = group.getServiceAt(0);
    QPointer<OvProgram> program = service->getProgramAt(0);
    ASSERT_TRUE(program);
    // removeObject() only takes the service out of the list, so the test deletes it itself. Doing
    // it in this order leaves no dangling pointer in the group.
    group.removeObject(service);
    delete service;
    EXPECT_TRUE(program.isNull());
}

// Every model class filled and freed twice; LeakSanitizer checks at exit.
TEST_F(ServicesTest, FillAndFreeTwice)
{
    for (int round = 0; round < 2; ++round) {
        // Declared before the list, so the plug-in items are still there when the list is freed.
        // The first service has number 0, which covers a numberless one as well.
        FakeBroadcastPlugin local;
        for (int i = 0; i < 5; ++i)
            local.addService("S" + std::to_string(i), i)->addProgram(utcAt(10, 0), utcAt(11, 0));
        auto services = std::make_unique<OvServices>();
        services->setUpdateTaskEnabled(false);
        services->setServices(local.getServices(), 0, 0);
        EXPECT_EQ(services->count(), 5);
        services.reset();
    }
}
