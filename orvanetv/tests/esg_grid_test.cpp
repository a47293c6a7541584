// The programme-guide grid: cells, tables, three-hour blocks and the
// builder, in Helsinki time with a fixed clock.
#include "orvanetv/esg_table.h"
#include "orvanetv/esg_grid_builder.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "fake_catalogue.h"
#include "gui_test_support.h"

#include <QSignalSpy>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>

using namespace orvane_test;

namespace {

// Every date-time here is Helsinki wall-clock time.
const bool helsinki = [] {
    // Runs while the program's static objects are set up, before main(), so that Qt and the C
    // library see the zone before any test makes a date-time. The argument 1 overwrites a TZ that
    // is already set.
    setenv("TZ", "Europe/Helsinki", 1);
    tzset();
    return true;
}();

QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Builds a grid from a fake catalogue under a clock the test controls. A test adds services and
// programmes to the plug-in, calls publish() and then builder.processNow(); publish() only hands
// the lists over, and with the update task off a test applies later changes itself.
class GuideGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(helsinki);
        // The pointer types have to be known to Qt's meta-type system before signals can carry
        // them through spies or queued connections.
        qRegisterMetaType<OvService *>();
        qRegisterMetaType<OvProgram *>();
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        group.setUpdateTaskEnabled(false);
        setNow(local(2026, 6, 10, 14, 30));
    }
    void TearDown() override
    {
        // The clock function is process-wide and captures this fixture, so it is taken out before
        // the fixture is destroyed.
        ModelClock::setNowFunction(nullptr);
        ThemeHandler::destroyAll();
    }
    void setNow(const QDateTime &at)
    {
        now = at;
        ModelClock::setNowFunction([this] { return now; });
    }
    void publish()
    {
        group.setServices(plugin.getServices(), 0, 0);
        builder.setServices(&group);
    }
    // Programme ids of a column, top to bottom, empty cells left out.
    std::vector<int> idsOfColumn(int column) const
    {
        std::vector<int> ids;
        for (int row = 0; row < builder.rowCount(); ++row) {
            const ESGCell cell = builder.cell(row, column);
            if (!cell.isEmpty())
                ids.push_back(cell.programId);
        }
        return ids;
    }

    // Members are destroyed from the bottom up: the builder goes before the group it was given,
    // and the group before the plug-in whose services it lists.
    QDateTime now;
    FakeBroadcastPlugin plugin;
    OvServices group;
    ESGGridBuilder builder;
};

int idOf(Program *program) { return static_cast<int>(program->getObjectId()); }

} // namespace

TEST(GuideTable, EdgesAnswerTheEmptyCell)
{
    ESGTable table("t");
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.columnCount(), 0);
    EXPECT_EQ(table.cell(0, 0).programIndex, -1);
    EXPECT_FALSE(table.cell(0, 0).dateTime().isValid());

    table.setColumnCount(2);
    table.padColumns(local(2026, 6, 10, 3, 0));
    EXPECT_EQ(table.rowCount(), 0);
    table.appendCell(0, ESGCell(4, local(2026, 6, 10, 3, 0), 40));
    table.appendCell(0, ESGCell(5, local(2026, 6, 10, 3, 0), 50));
    // Column 0 has two cells and column 1 has none, so two empty cells with the given time are
    // added to column 1.
    table.padColumns(local(2026, 6, 10, 3, 0));
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.cell(1, 1).programIndex, -1);
    EXPECT_EQ(table.cell(1, 1).dateTime(), local(2026, 6, 10, 3, 0));
    // One step outside each edge: row and column -1, and row and column 2 in a table of 2 by 2.
    // Such a cell is empty, has no marks and no valid time.
    for (auto [row, column] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        const ESGCell cell = table.cell(row, column);
        EXPECT_EQ(cell.programIndex, -1) << row << "," << column;
        EXPECT_FALSE(cell.isBlockStart || cell.isBlockEnd);
        EXPECT_FALSE(cell.dateTime().isValid());
    }

    ESGTable copy("copy");
    copy.copyFrom(&table);
    EXPECT_EQ(copy.rowCount(), 2);
    EXPECT_EQ(copy.cell(1, 0).programId, 50);
    ESGTable none("none");
    copy.copyFrom(&none);
    EXPECT_EQ(copy.columnCount(), 0);

    // Catalogue times are UTC, also in the hour a spring-forward day skips.
    EXPECT_EQ(catalogueTimeToLocal("2027-03-28T01:30:00"), local(2027, 3, 28, 4, 30));
    // Summer time ends at 01:00 UTC that day, so 03:30 on the clock occurs twice, at 00:30 and
    // 01:30 UTC. Comparing in UTC settles which of the two is meant.
    EXPECT_EQ(catalogueTimeToLocal("2027-10-31T01:30:00").toUTC(), QDateTime(QDate(2027, 10, 31), QTime(1, 30), Qt::UTC));

    // Minute resolution: the seconds go.
    EXPECT_EQ(ESGCell(0, local(2026, 6, 10, 14, 29, 59)).dateTime(), local(2026, 6, 10, 14, 29));
}

TEST_F(GuideGridTest, BuildPlacesProgrammesByTheirStart)
{
    FakeService *a = plugin.addService("A", 1);
    FakeService *b = plugin.addService("B", 2);
    plugin.addService("Empty", 3);
    // A: ended before midnight, across midnight, at 03:00, at 05:59:59,
    // at 06:00; nothing from 09:00 to 12:00; one at 12:00.
    Program *ended = a->addProgram(local(2026, 6, 9, 22, 0), local(2026, 6, 9, 23, 59));
    Program *across = a->addProgram(local(2026, 6, 9, 23, 0), local(2026, 6, 10, 1, 0));
    Program *atStart = a->addProgram(local(2026, 6, 10, 3, 0), local(2026, 6, 10, 4, 0));
    Program *atLastSecond = a->addProgram(local(2026, 6, 10, 5, 59, 59), local(2026, 6, 10, 6, 0));
    Program *six = a->addProgram(local(2026, 6, 10, 6, 0), local(2026, 6, 10, 7, 0));
    Program *noon = a->addProgram(local(2026, 6, 10, 12, 0), local(2026, 6, 10, 13, 0));
    // B: three in the 03:00 block, one in the last block.
    for (int minutes : {0, 30, 60})
        b->addProgram(local(2026, 6, 10, 3, 0).addSecs(minutes * 60), local(2026, 6, 10, 5, 0));
    Program *last = b->addProgram(local(2026, 6, 18, 12, 0), local(2026, 6, 18, 13, 0));
    publish();

    QSignalSpy finished(&builder, &ESGGridBuilder::finished);
    QSignalSpy dayChanged(&builder, &ESGGridBuilder::signal_primeTimeDateChanged);
    builder.processNow();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dayChanged.count(), 0);
    ASSERT_TRUE(builder.isTableReady());

    const QList<TimeBlock> &blocks = builder.timeBlocks();
    // Eight blocks a day for 10 to 17 June make 64. On 18 June the blocks at 00:00, 03:00, 06:00,
    // 09:00 and 12:00 start before 14:30, eight days after the clock's time, which makes 69.
    ASSERT_EQ(blocks.size(), 69);
    EXPECT_EQ(blocks.first().start, local(2026, 6, 10, 0, 0));
    EXPECT_EQ(blocks.first().end, local(2026, 6, 10, 2, 59, 59));
    EXPECT_EQ(blocks.last().start, local(2026, 6, 18, 12, 0));
    EXPECT_EQ(builder.columnCount(), 3);
    // Rows: block 0 one, block 1 three (B), block 2 one, block 4 one, last one.
    ASSERT_EQ(builder.rowCount(), 1 + 3 + 1 + 1 + 1);

    // The programme from 23:00 to 01:00 appears because it is still on air at midnight, the start
    // of the first block. The one that ended at 23:59 is left out. A start at 05:59:59 still
    // belongs to the 03:00 block.
    EXPECT_EQ(idsOfColumn(0), (std::vector<int>{idOf(across), idOf(atStart), idOf(atLastSecond), idOf(six),
                                                idOf(noon)}));
    EXPECT_EQ(builder.cell(0, 0).programId, idOf(across));
    EXPECT_EQ(builder.cell(1, 0).programId, idOf(atStart));
    EXPECT_EQ(builder.cell(2, 0).programId, idOf(atLastSecond));
    for (int row = 0; row < builder.rowCount(); ++row)
        EXPECT_NE(builder.cell(row, 0).programId, idOf(ended));
    EXPECT_EQ(idsOfColumn(2), std::vector<int>{});

    // Marks and time belong to a row, so they are expected in all three columns, empty cells
    // included. A row carries the start of its own block unless it is the block's last row, which
    // carries the start of the next block. The final block has no next one: its row has no end
    // mark and keeps its own start.
    struct Mark {
        int row;
        bool start, end;
        QDateTime at;
    };
    // Block 0 is one row: both marks, the date-time of the next block.
    // Block 3 (09:00) is empty: block 2 still ends at its start.
    const Mark marks[] = {
        {0, true, true, local(2026, 6, 10, 3, 0)},  {1, true, false, local(2026, 6, 10, 3, 0)},
        {2, false, false, local(2026, 6, 10, 3, 0)}, {3, false, true, local(2026, 6, 10, 6, 0)},
        {4, true, true, local(2026, 6, 10, 9, 0)},  {5, true, true, local(2026, 6, 10, 15, 0)},
        {6, true, false, local(2026, 6, 18, 12, 0)},
    };
    for (const Mark &m : marks) {
        for (int column = 0; column < 3; ++column) {
            const ESGCell cell = builder.cell(m.row, column);
            EXPECT_EQ(bool(cell.isBlockStart), m.start) << m.row << "," << column;
            EXPECT_EQ(bool(cell.isBlockEnd), m.end) << m.row << "," << column;
            EXPECT_EQ(cell.dateTime(), m.at) << m.row << "," << column;
        }
    }
    EXPECT_EQ(builder.cell(6, 1).programId, idOf(last));

    // A block's first row, not the last row of the block before.
    EXPECT_EQ(builder.rowOfBlock(blocks.at(0)), 0);
    EXPECT_EQ(builder.rowOfBlock(blocks.at(1)), 1);
    EXPECT_EQ(builder.rowOfBlock(blocks.at(2)), 4);
    // The 09:00 block has no programmes and therefore no row.
    EXPECT_EQ(builder.rowOfBlock(blocks.at(3)), -1);
    EXPECT_EQ(builder.rowOfBlock(blocks.last()), 6);
    EXPECT_EQ(builder.rowAfterBlock(blocks.at(1)), 4);
    EXPECT_EQ(builder.rowAfterBlock(blocks.at(2)), 5);
    // After the last block comes the row count, one past the last valid row.
    EXPECT_EQ(builder.rowAfterBlock(blocks.last()), 7);

    // A block ends at 05:59:59 and the next starts at 06:00:00. A time half a second after the end
    // lies between the two and must still count as part of the earlier block.
    const TimeBlock found = builder.blockAt(local(2026, 6, 10, 5, 59, 59).addMSecs(500));
    EXPECT_EQ(found.start, local(2026, 6, 10, 3, 0));
    // One second before the first block, the very moment the last one is over, and an invalid time
    // all give a null block.
    for (const QDateTime &outside : {local(2026, 6, 9, 23, 59, 59), local(2026, 6, 18, 15, 0), QDateTime()}) {
        const TimeBlock none = builder.blockAt(outside);
        EXPECT_TRUE(none.start.isNull() && none.end.isNull()) << outside.toString().toStdString();
    }
}

TEST_F(GuideGridTest, NoListOrEmptyListKeepsTheGridAndStillFinishes)
{
    FakeService *a = plugin.addService("A", 1);
    a->addProgram(local(2026, 6, 10, 15, 0), local(2026, 6, 10, 16, 0));
    QSignalSpy finished(&builder, &ESGGridBuilder::finished);
    // No list has been set yet. The finished signal is emitted all the same, so code waiting for
    // it can go on, but no blocks are made.
    builder.processNow();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(builder.timeBlocks().isEmpty());
    EXPECT_FALSE(builder.isTableReady());

    publish();
    builder.processNow();
    ASSERT_EQ(builder.rowCount(), 1);
    const int blocks = builder.timeBlocks().size();

    OvServices empty;
    empty.setUpdateTaskEnabled(false);
    builder.setServices(&empty);
    // The third finished signal arrives although nothing was rebuilt; the rows, columns and blocks
    // of the earlier list stay.
    builder.processNow();
    EXPECT_EQ(finished.count(), 3);
    EXPECT_EQ(builder.rowCount(), 1);
    EXPECT_EQ(builder.columnCount(), 1);
    EXPECT_EQ(builder.timeBlocks().size(), blocks);
    EXPECT_TRUE(builder.isTableReady());

    builder.stop();
    // Clears the cells but keeps the time blocks and the ready state, so a block can still be
    // looked up and answers -1.
    builder.clearTables();
    EXPECT_EQ(builder.rowCount(), 0);
    EXPECT_EQ(builder.rowOfBlock(builder.timeBlocks().first()), -1);
    EXPECT_TRUE(builder.isTableReady());
}

TEST_F(GuideGridTest, NewDayRebuildsBlocksAndNestedCallsReturnAtOnce)
{
    FakeService *a = plugin.addService("A", 1);
    a->addProgram(local(2026, 6, 10, 23, 30), local(2026, 6, 11, 0, 30));
    a->addProgram(local(2026, 6, 11, 2, 0), local(2026, 6, 11, 3, 0));
    publish();
    builder.processNow();
    // The 23:30 one also opens the next day's first block.
    ASSERT_EQ(builder.rowCount(), 3);

    QSignalSpy finished(&builder, &ESGGridBuilder::finished);
    int nested = 0;
    QObject::connect(&builder, &ESGGridBuilder::signal_primeTimeDateChanged, [&] {
        ++nested;
        // Called from inside the running build. It must return without emitting the date signal
        // again, or the slot and the build would call each other without end.
        builder.processNow();
    });
    setNow(local(2026, 6, 11, 0, 10));
    builder.processNow();
    EXPECT_EQ(nested, 1);
    // One signal for the outer call and one for the nested call.
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(builder.timeBlocks().first().start, local(2026, 6, 11, 0, 0));
    // The one on air at midnight opens the first block.
    ASSERT_EQ(builder.rowCount(), 2);
    EXPECT_EQ(builder.cell(0, 0).programIndex, 0);
    EXPECT_EQ(builder.cell(1, 0).programIndex, 1);

    builder.processNow();
    EXPECT_EQ(nested, 1);
}

// A long programme shows in every block it runs into, first there and
// marked as continuing; one that ends on a block's start does not.
TEST_F(GuideGridTest, LongProgrammeOpensEveryLaterBlockItSpans)
{
    FakeService *a = plugin.addService("A", 1);
    Program *film = a->addProgram(local(2026, 6, 10, 20, 15), local(2026, 6, 10, 22, 30));
    Program *news = a->addProgram(local(2026, 6, 10, 22, 30), local(2026, 6, 10, 23, 0));
    // Runs from 23:00 to 03:30 and so touches three blocks: it starts in the one at 21:00 and
    // continues in those at 00:00 and 03:00.
    Program *night = a->addProgram(local(2026, 6, 10, 23, 0), local(2026, 6, 11, 3, 30));
    Program *early = a->addProgram(local(2026, 6, 11, 3, 30), local(2026, 6, 11, 6, 0));
    publish();
    builder.processNow();
    struct Row {
        Program *program;
        bool continued;
        QDateTime blockStart;
    };
    const Row rows[] = {
        {film, false, local(2026, 6, 10, 18, 0)},  {film, true, local(2026, 6, 10, 21, 0)},
        {news, false, local(2026, 6, 10, 21, 0)},  {night, false, local(2026, 6, 10, 21, 0)},
        {night, true, local(2026, 6, 11, 0, 0)},   {night, true, local(2026, 6, 11, 3, 0)},
        {early, false, local(2026, 6, 11, 3, 0)},
    };
    ASSERT_EQ(builder.rowCount(), int(std::size(rows)));
    for (int row = 0; row < builder.rowCount(); ++row) {
        const ESGCell cell = builder.cell(row, 0);
        EXPECT_EQ(cell.programId, idOf(rows[row].program)) << row;
        EXPECT_EQ(bool(cell.continued), rows[row].continued) << row;
        EXPECT_EQ(builder.rowOfBlock(builder.blockAt(rows[row].blockStart)) <= row, true) << row;
    }
    EXPECT_EQ(builder.rowOfBlock(builder.blockAt(local(2026, 6, 10, 21, 0))), 1);
    EXPECT_EQ(builder.rowOfBlock(builder.blockAt(local(2026, 6, 11, 0, 0))), 4);
    EXPECT_EQ(builder.rowOfBlock(builder.blockAt(local(2026, 6, 11, 3, 0))), 5);
    // The cell keeps the programme's index, so its card is the programme's.
    EXPECT_EQ(builder.cell(1, 0).programIndex, builder.cell(0, 0).programIndex);
}

// A programme every 30 minutes across a daylight-saving change: each is in
// exactly one cell, and the blocks keep the wall-clock hours.
TEST_F(GuideGridTest, DaylightSavingDaysKeepEveryProgrammeOnce)
{
    struct Case {
        QDate day;
        QList<int> hoursOfTheDay;
    };
    // In March the clock jumps from 03:00 to 04:00, so the second block starts at 04:00 and lasts
    // two hours. In October the hour from 03:00 occurs twice, which makes the day an hour longer
    // without moving the wall-clock time of any start.
    const Case cases[] = {
        {QDate(2027, 3, 28), {0, 4, 6, 9, 12, 15, 18, 21}},
        {QDate(2027, 10, 31), {0, 3, 6, 9, 12, 15, 18, 21}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        FakeBroadcastPlugin local_plugin;
        OvServices services;
        services.setUpdateTaskEnabled(false);
        ESGGridBuilder grid;
        FakeService *a = local_plugin.addService("A", 1);
        const QDateTime midnight(c.day, QTime(0, 0), Qt::LocalTime);
        std::map<int, QDateTime> expected;
        // Steps through elapsed time, half an hour at a time, from 21:00 the evening before.
        // Programmes that start before midnight are over when the day begins, so they are
        // published but not expected in the grid.
        for (QDateTime at = midnight.addSecs(-3 * 3600); at < midnight.addDays(3); at = at.addSecs(1800)) {
            Program *p = a->addProgram(at, at.addSecs(1800));
            if (at >= midnight)
                expected[idOf(p)] = at;
        }
        services.setServices(local_plugin.getServices(), 0, 0);
        grid.setServices(&services);
        setNow(midnight.addSecs(12 * 3600));
        grid.processNow();

        std::map<int, int> seen;
        for (int row = 0; row < grid.rowCount(); ++row) {
            const ESGCell cell = grid.cell(row, 0);
            if (!cell.isEmpty())
                ++seen[cell.programId];
        }
        // Compared before the loop, because seen[id] inserts a zero for an id that is missing.
        EXPECT_EQ(seen.size(), expected.size());
        for (const auto &[id, start] : expected)
            EXPECT_EQ(seen[id], 1) << start.toString(Qt::ISODate).toStdString();

        const QList<TimeBlock> &blocks = grid.timeBlocks();
        ASSERT_GE(blocks.size(), 16);
        for (int i = 0; i < 16; ++i) {
            // Eight blocks make a day: block 9 is the next day's second one, at (9 - 8) * 3 =
            // 03:00.
            const QDate day = c.day.addDays(i / 8);
            const int hour = i < 8 ? c.hoursOfTheDay.at(i) : (i - 8) * 3;
            EXPECT_EQ(blocks.at(i).start.date(), day) << i;
            EXPECT_EQ(blocks.at(i).start.time(), QTime(hour, 0)) << i;
            EXPECT_EQ(blocks.at(i).end.addSecs(1), blocks.at(i + 1).start) << i;
        }
        // Each programme sits in the block whose span holds its start.
        for (int row = 0; row < grid.rowCount(); ++row) {
            const ESGCell cell = grid.cell(row, 0);
            if (cell.isEmpty())
                continue;
            const QDateTime start = expected[cell.programId];
            const TimeBlock block = grid.blockAt(start);
            ASSERT_FALSE(block.isNull());
            EXPECT_LE(grid.rowOfBlock(block), row);
        }
    }
}

// The list changes between the build and the rebuild: a cell finds its
// programme by id, or shows nothing.
TEST_F(GuideGridTest, CellsFollowTheirProgrammeById)
{
    FakeService *a = plugin.addService("A", 1);
    Program *first = a->addProgram(local(2026, 6, 10, 15, 0), local(2026, 6, 10, 15, 30));
    Program *second = a->addProgram(local(2026, 6, 10, 15, 30), local(2026, 6, 10, 16, 0));
    Program *third = a->addProgram(local(2026, 6, 10, 16, 0), local(2026, 6, 10, 16, 30));
    publish();
    builder.processNow();
    OvService *service = group.getServiceAt(0);
    ASSERT_EQ(builder.rowCount(), 3);
    EXPECT_EQ(ESGGridBuilder::programOfCell(service, builder.cell(1, 0))->getId(), idOf(second));

    // The plug-in replaces the second programme, and one earlier programme
    // moves every index down by one.
    a->removeProgram(second);
    // The automatic update is off, so the change is announced and then applied by hand.
    group.setContentUpdated(a);
    group.slot_updateTask();
    // Same hours as the removed programme but a new object with its own id, which the old cell
    // must not take for its own.
    a->addProgram(local(2026, 6, 10, 15, 30), local(2026, 6, 10, 16, 0));
    a->addProgram(local(2026, 6, 10, 14, 30), local(2026, 6, 10, 15, 0));
    group.setContentUpdated(a);
    group.slot_updateTask();
    ASSERT_EQ(service->size(), 4);

    // The grid has not been rebuilt. The cell still holds index 0, which is now the 14:30
    // programme, yet its id leads to the right one, now at index 1.
    EXPECT_EQ(ESGGridBuilder::programOfCell(service, builder.cell(0, 0))->getId(), idOf(first));
    EXPECT_EQ(ESGGridBuilder::programOfCell(service, builder.cell(1, 0)), nullptr);
    EXPECT_EQ(ESGGridBuilder::programOfCell(service, builder.cell(2, 0))->getId(), idOf(third));
    EXPECT_EQ(ESGGridBuilder::programOfCell(service, ESGCell()), nullptr);
    EXPECT_EQ(ESGGridBuilder::programOfCell(nullptr, builder.cell(0, 0)), nullptr);
}

// Blocks reach from today's midnight to the last one that starts before
// eight days from now; the last ends where the next would start.
TEST_F(GuideGridTest, BlockCountFollowsTheHourOfTheBuild)
{
    plugin.addService("A", 1)->addProgram(local(2026, 6, 10, 15, 0), local(2026, 6, 10, 16, 0));
    // At exactly midnight the block that starts eight days later does not start before the limit
    // and is left out, which gives 8 * 8 = 64. At 22:30 all eight blocks of 18 June start in time:
    // 64 + 8 = 72.
    const struct {
        QDateTime at;
        int blocks;
        QDateTime lastEnd;
    } cases[] = {
        {local(2026, 6, 10, 0, 0), 64, local(2026, 6, 17, 23, 59, 59)},
        {local(2026, 6, 10, 14, 30), 69, local(2026, 6, 18, 14, 59, 59)},
        {local(2026, 6, 10, 22, 30), 72, local(2026, 6, 18, 23, 59, 59)},
    };
    for (const auto &c : cases) {
        ESGGridBuilder grid;
        OvServices list;
        list.setUpdateTaskEnabled(false);
        list.setServices(plugin.getServices(), 0, 0);
        grid.setServices(&list);
        // The clock has to be set before the build, which derives the blocks from it.
        setNow(c.at);
        grid.processNow();
        EXPECT_EQ(grid.timeBlocks().size(), c.blocks) << c.at.toString().toStdString();
        EXPECT_EQ(grid.timeBlocks().last().end, c.lastEnd) << c.at.toString().toStdString();
    }
}
