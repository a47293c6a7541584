/*
 * Checks the progress reports of ProgramProgressMonitor without waiting for real time: the tests
 * set the model clock themselves and call slot_timeout() directly. The fixture makes programmes
 * through a fake service and a service group, and a lambda on the monitor's signal appends each
 * emission to one list. A test registers its programmes, moves the clock, fires the timeout and
 * reads that list.
 */
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/program_progress_monitor.h"
#include "orvanetv/theme_handler.h"

#include "fake_catalogue.h"
#include "gui_test_support.h"

#include <QSignalSpy>

using namespace orvane_test;

namespace {

struct Report
{
    OvProgram *program;
    int state;
    // Seconds to the end while on air, seconds to the start while upcoming, 0 once ended.
    int first;
    // Elapsed percent while on air, otherwise -1. At 10:15 in a programme from 10:00 to 11:00 the
    // pair is 2700 and 25.
    int second;
};

class ProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        group.setUpdateTaskEnabled(false);
        QObject::connect(&monitor, &ProgramProgressMonitor::signal_programProgress, &context,
                         [this](OvProgram *p, ProgramProgressMonitor::ProgramProgress s, int a, int b) {
                             reports.push_back({p, s, a, b});
                         });
    }
    void TearDown() override
    {
        // The clock function is static state and would otherwise reach into the next test.
        ModelClock::setNowFunction(nullptr);
        ThemeHandler::destroyAll();
    }

    // A programme of the fake guide between two UTC hours (minutes).
    OvProgram *program(const QDateTime &start, const QDateTime &end)
    {
        Program *item = service->addProgram(start, end);
        group.setServices(plugin.getServices(), 0, 0);
        group.setContentUpdated(service);
        group.slot_updateTask();
        // The monitor takes the group's OvProgram, not the plug-in's Program, so it is looked up
        // by object id once the update has run.
        return group.getServiceAt(0)->getProgramById(item->getObjectId());
    }
    void at(const QDateTime &utc)
    {
        // Captured by value, because the clock is read after at() has returned.
        ModelClock::setNowFunction([utc] { return utc; });
    }

    FakeBroadcastPlugin plugin;
    FakeService *service = plugin.addService("One", 1);
    OvServices group;
    ProgramProgressMonitor monitor;
    QObject context;
    std::vector<Report> reports;
};

QDateTime utc(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 10), QTime(hour, minute, second), Qt::UTC);
}

} // namespace

TEST_F(ProgressTest, ReportsByState)
{
    struct Case {
        QDateTime start, end, now;
        int state, first, second;
    } cases[] = {
        {utc(10, 0), utc(11, 0), utc(10, 15), ProgramProgressMonitor::PROGRAM_ON_AIR, 2700, 25},
        {utc(10, 0), utc(11, 0), utc(10, 0), ProgramProgressMonitor::PROGRAM_ON_AIR, 3600, 0},
        {utc(10, 0), utc(11, 0), utc(9, 58, 30), ProgramProgressMonitor::PROGRAM_UPCOMING, 90, -1},
        // At its end a programme has ended (not "upcoming" an hour ago).
        {utc(10, 0), utc(11, 0), utc(11, 0), ProgramProgressMonitor::PROGRAM_ENDED, 0, -1},
        {utc(10, 0), utc(11, 0), utc(11, 0, 1), ProgramProgressMonitor::PROGRAM_ENDED, 0, -1},
        {QDateTime(), QDateTime(), utc(10, 0), ProgramProgressMonitor::PROGRAM_ENDED, 0, -1},
    };
    for (const Case &c : cases) {
        reports.clear();
        // Programmes of the case before must go, or the timeout would report them as well and the
        // count would exceed one.
        monitor.stopMonitoring();
        OvProgram *p = program(c.start, c.end);
        monitor.monitorProgram(p);
        at(c.now);
        monitor.slot_timeout();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].program, p);
        EXPECT_EQ(reports[0].state, c.state) << c.now.toString().toStdString();
        EXPECT_EQ(reports[0].first, c.first) << c.now.toString().toStdString();
        EXPECT_EQ(reports[0].second, c.second) << c.now.toString().toStdString();
    }
}

TEST_F(ProgressTest, SameProgrammeTwiceReportsTwice)
{
    OvProgram *p = program(utc(10, 0), utc(11, 0));
    monitor.monitorProgram(p);
    monitor.monitorProgram(p);
    at(utc(10, 30));
    monitor.slot_timeout();
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(ProgressTest, ReceiverMayStopMonitoring)
{
    OvProgram *p = program(utc(10, 0), utc(11, 0));
    monitor.monitorProgram(p);
    monitor.monitorProgram(p);
    // Slots run in the order they were connected, so the fixture's lambda records the first report
    // before this one stops the monitor. The second entry must then stay silent although the
    // timeout is still being handled.
    QObject::connect(&monitor, &ProgramProgressMonitor::signal_programProgress, &context,
                     [this] { monitor.stopMonitoring(); });
    at(utc(10, 30));
    monitor.slot_timeout();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(monitor.isMonitoring());
}

TEST_F(ProgressTest, DeletedProgrammeIsNoLongerReported)
{
    OvProgram *first = program(utc(10, 0), utc(11, 0));
    OvProgram *second = program(utc(11, 0), utc(12, 0));
    monitor.monitorProgram(first);
    monitor.monitorProgram(second);
    OvService *list = group.getServiceAt(0);
    // Taken out of the list before the delete, so the service keeps no dangling pointer. The
    // monitor is not told and has to notice by itself.
    list->removeObject(first);
    delete first;
    at(utc(10, 30));
    monitor.slot_timeout();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].program, second);
}

TEST_F(ProgressTest, NullProgrammeIsRefused)
{
    MessageCapture capture;
    monitor.monitorProgram(nullptr);
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_TRUE(capture.errors.join('\n').contains("monitorProgram() - invalid program"));
}
