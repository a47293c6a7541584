// The programme-guide view: layout by width, binding, coalesced rebuilds,
// the row dribbler and the data roles of its items. Helsinki time, fixed
// clock, offscreen.
#include "orvanetv/advanced_kinetic_scroller.h"
#include "orvanetv/button_base.h"
#include "orvanetv/esg_program_item_delegate.h"
#include "orvanetv/clock_widget.h"
#include "orvanetv/esg_view.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"

#include "fake_catalogue.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsTextItem>
#include <QFile>
#include <QSignalSpy>
#include <QTableWidget>

#include <cstdlib>
#include <ctime>
#include <memory>

using namespace orvane_test;
using D = ESGProgramItemDelegate;

namespace {

// Static initialisation runs this before main, so the process is in the Helsinki zone before any
// test turns a date into local time. The expected clock strings and day boundaries below depend on
// it.
const bool helsinki = [] {
    setenv("TZ", "Europe/Helsinki", 1);
    // The C library may keep a zone it has already read, so tzset makes it read the changed TZ.
    tzset();
    return true;
}();

// Builds a time in the process zone, which the static initialiser above has set. Seconds default
// to zero, so most callers give only hour and minute.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Shared fixture: a fake plug-in supplies the services, OvServices holds the list the view binds
// to, and `now` is the clock. Members are destroyed in reverse order, so even without TearDown the
// view would go before the services it was given, and those before the plug-in.
class GuideViewTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(helsinki);
        ToolkitTest::SetUp();
        // Registering the pointer types lets them be carried as arguments of queued signals, which
        // Qt refuses for unregistered types.
        qRegisterMetaType<OvService *>();
        qRegisterMetaType<OvProgram *>();
        qRegisterMetaType<MediaList *>();
        qRegisterMetaType<MediaListGroup *>();
        // A screen unlike every size the tests lay out for.
        ScreenGeometryUtils::setScreenSize(QSize(640, 480));
        // Tests that need an update pass call slot_updateTask themselves, so the list changes at
        // known points.
        services.setUpdateTaskEnabled(false);
        now = local(2026, 6, 10, 14, 30);
        // The lambda reads the member at each call, so a test moves the clock just by assigning
        // `now`. It captures this fixture, so it must be removed before the fixture dies.
        ModelClock::setNowFunction([this] { return now; });
    }
    void TearDown() override
    {
        // The view goes first, while its clock and the toolkit set-up are still in place. Clearing
        // the clock function next leaves no lambda pointing at a destroyed fixture.
        view.reset();
        ModelClock::setNowFunction(nullptr);
        ToolkitTest::TearDown();
    }
    // Replaces the fixture's view. A second call destroys the earlier one, so a reference from an
    // earlier call must not be used afterwards.
    ESGView &makeView()
    {
        view = std::make_unique<ESGView>();
        return *view;
    }
    // n services, each with half-hour programmes from 12:00 to 18:00 today.
    void addServices(int n)
    {
        // Names run S1, S2 and so on. Six hours of half-hour slots give each service 12
        // programmes, titled by start time from P1200 to P1730, so row r holds the one starting r
        // half-hours after noon.
        for (int i = 0; i < n; ++i) {
            FakeService *service = plugin.addService("S" + std::to_string(i + 1), i + 1);
            for (QDateTime at = local(2026, 6, 10, 12, 0); at < local(2026, 6, 10, 18, 0); at = at.addSecs(1800))
                service->addProgram(at, at.addSecs(1800), "P" + at.toString("hhmm").toStdString());
        }
        // Programmes are added before the list is handed over. Tests that add a service later call
        // setServices again to pass on the longer list.
        services.setServices(plugin.getServices(), 0, 0);
    }
    // The item at a cell, filled now.
    QTableWidgetItem *filled(int row, int column)
    {
        // Filling the cell directly makes the roles reflect the present clock and list, without
        // waiting for a dribbler tick. The table owns the returned item.
        view->refreshCell(row, column);
        return view->tableWidget()->item(row, column);
    }

    QDateTime now;
    FakeBroadcastPlugin plugin;
    OvServices services;
    std::unique_ptr<ESGView> view;
};

} // namespace

TEST_F(GuideViewTest, ColumnsFillTheTableByWidth)
{
    ESGView &v = makeView();
    const struct {
        int width, columns, columnWidth, tableWidth;
    } cases[] = {
        {1000, 4, 250, 1000}, {1920, 8, 240, 1920}, {1010, 4, 252, 1008}, {2500, 10, 250, 2500},
        {1010, 4, 252, 1008}, {1280, 5, 256, 1280},
    };
    // One view goes through all the widths, and 1010 comes both before and after 2500, so a result
    // that leaned on the previous layout would show. Column widths are whole pixels: 1010 over 4
    // columns gives 252 each, and the table shrinks to 1008 rather than leave a gap of 2.
    for (const auto &c : cases) {
        v.setViewSize(c.width, 720);
        EXPECT_EQ(v.visibleColumnCount(), c.columns) << c.width;
        EXPECT_EQ(v.currentColumnWidth(), c.columnWidth) << c.width;
        EXPECT_EQ(v.tableWidget()->width(), c.tableWidth) << c.width;
    }
    // A table narrower than one column: 100 px, the page count kept.
    v.tableWidget()->resize(200, 500);
    // Resizing the table directly bypasses setViewSize, so the width must be recomputed by hand.
    // The 5 columns left from the 1280 case stay, although 200 px could not hold them.
    v.computeColumnWidth();
    EXPECT_EQ(v.currentColumnWidth(), 100);
    EXPECT_EQ(v.visibleColumnCount(), 5);
}

TEST_F(GuideViewTest, TopBarHoldsWhatTheWidthAllows)
{
    ESGView &v = makeView();
    const struct {
        int width;
        bool find, selectTime, date;
    } cases[] = {
        {800, false, false, false}, {1023, false, false, false}, {1024, true, false, false},
        {1279, true, false, false}, {1280, true, true, true},    {1920, true, true, true},
    };
    // The widths come in pairs around each threshold: 1023 and 1024 for the find button, 1279 and
    // 1280 for the time button and the date. The list and back buttons must be there at every
    // width.
    for (const auto &c : cases) {
        v.setViewSize(c.width, 720);
        const QList<QGraphicsWidget *> &items = v.topBarWidget()->items();
        EXPECT_EQ(items.contains(v.findButtonWidget()), c.find) << c.width;
        EXPECT_EQ(items.contains(v.selectTimeButtonWidget()), c.selectTime) << c.width;
        EXPECT_EQ(items.contains(v.dateArea()), c.date) << c.width;
        // Visibility is asked relative to the view, because the view itself is not shown and a
        // plain isVisible would then be false for every child.
        EXPECT_EQ(v.findButtonWidget()->isVisibleTo(&v), c.find) << c.width;
        EXPECT_TRUE(items.contains(v.listViewButtonWidget()));
        EXPECT_TRUE(items.contains(v.backButtonWidget()));
    }

    // The same size again changes nothing, not even hand-set column widths.
    v.tableWidget()->setColumnCount(2);
    // 77 is a width no layout would produce, so it shows whether a layout ran. The loop ended at
    // 1920 by 720: repeating that size keeps 77, while one more pixel of height lays out again and
    // restores 1920 / 8 = 240.
    v.tableWidget()->setColumnWidth(0, 77);
    v.setViewSize(1920, 720);
    EXPECT_EQ(v.tableWidget()->columnWidth(0), 77);
    v.setViewSize(1920, 721);
    EXPECT_EQ(v.tableWidget()->columnWidth(0), 240);
}

// A long day name in the top bar takes the room it needs: it ends before
// the spacer and the separator after it, whatever the theme's slot width.
TEST_F(GuideViewTest, DateInTheTopBarEndsBeforeTheNextItem)
{
    addServices(3);
    ESGView &v = makeView();
    // 1280 is the narrowest width at which the date is in the bar, so the room is tightest here.
    v.setViewSize(1280, 720);
    v.setServices(&services);
    // The slots are called directly in place of timer ticks: first any pending rebuild, then the
    // date label, which takes its text from the grid.
    v.slot_tptTimerTimeout();
    v.slot_primeTimeUpdaterTimeout();
    ASSERT_EQ(v.dateText(), QStringLiteral("Wednesday, June 10"));
    GraphicsWidgetBar *bar = v.topBarWidget();
    // Layouts are normally applied from the event loop. Activating this one now makes the item
    // geometries below current.
    bar->layout()->activate();
    const QList<QGraphicsWidget *> &items = bar->items();
    const int date = items.indexOf(v.dateArea());
    ASSERT_GE(date, 0);
    // The checks reach two items past the date, so both must exist before they are indexed.
    ASSERT_LT(date + 2, items.size());
    QRectF text;
    for (QGraphicsItem *child : v.dateArea()->childItems())
        if (auto *item = dynamic_cast<QGraphicsTextItem *>(child))
            text = item->mapRectToParent(item->boundingRect());
    // If no text item were found the rectangle would stay empty, and the upper-bound checks would
    // pass without testing anything.
    ASSERT_GT(text.width(), 0);
    EXPECT_GE(text.left(), 8) << "a gap from the title";
    EXPECT_LE(text.right(), v.dateArea()->size().width());
    const QRectF dateRect = v.dateArea()->geometry();
    // The spacer, then the first separator.
    EXPECT_GE(items.at(date + 1)->geometry().width(), 8);
    // The text rectangle is relative to the date area, so the area's left edge is added to bring
    // it into the bar's coordinates. The separator must start at least 8 px after the text.
    EXPECT_GE(items.at(date + 2)->geometry().left(), dateRect.left() + text.right() + 8);
}

// The clock at the right end of the top row keeps the bar's margin from the
// screen's edge, as the title does at the left.
TEST_F(GuideViewTest, TheClockKeepsTheTopRowsRightMargin)
{
    // The project's own default theme files are copied into the test theme before a view is made,
    // so the margins checked are those of that theme.
    for (const char *name : {"esg.properties", "basicbar.properties"}) {
        QFile file(QStringLiteral(ORVANE_TEST_SOURCE_DIR "/themes/default/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        writeTheme(name, file.readAll());
    }
    addServices(3);
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(1024, 600), QSize(640, 480)}) {
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        // Screen size, configured size and scale are all set before the view is built, and each
        // size gets a fresh view, so nothing carries over from the previous one.
        ScreenGeometryUtils::setScreenSize(size);
        ScreenGeometryUtils::setConfiguredScreenSize(size.width(), size.height());
        ScreenGeometryUtils::setScaleFromTheme(QString(), QStringLiteral("1.5"));
        ESGView &v = makeView();
        v.setViewSize(size.width(), size.height());
        v.setServices(&services);
        v.topBarWidget()->layout()->activate();
        QRectF text;
        for (QGraphicsItem *child : v.clockWidget()->childItems())
            if (auto *item = dynamic_cast<QGraphicsTextItem *>(child))
                text = item->mapRectToScene(item->boundingRect());
        ASSERT_GT(text.width(), 0) << name;
        // The margin passes through the same scaling as the layout, so the check holds at every
        // screen size. One pixel of slack on each side allows for rounding.
        const qreal margin = ScreenGeometryUtils::scaled(20);
        EXPECT_LE(text.right(), size.width() - margin + 1) << name << " clock text ends at " << text.right();
        // The clock must also lie wholly in the right half, or text placed far to the left would
        // satisfy the right-margin check.
        EXPECT_GE(text.left(), size.width() / 2) << name;
        // Nor does any item of the row reach into the margins.
        for (QGraphicsWidget *item : v.topBarWidget()->items()) {
            // Scene coordinates put all items on one scale with the view's width, whatever their
            // parent.
            const QRectF at = item->mapRectToScene(item->rect());
            EXPECT_GE(at.left(), margin - 1) << name << " " << item->metaObject()->className();
            EXPECT_LE(at.right(), size.width() - margin + 1)
                << name << " " << item->metaObject()->className() << " ends at " << at.right();
        }
    }
}

TEST_F(GuideViewTest, ListChangesCoalesceIntoOneRebuild)
{
    addServices(3);
    ESGView &v = makeView();
    v.setViewSize(1280, 720);
    // The view is shown before it is bound, because the rebuild and date timers run only while it
    // is visible.
    v.show();
    QSignalSpy built(v.gridBuilder(), &ESGGridBuilder::finished);
    EXPECT_FALSE(v.rebuildTimer()->isActive());
    v.setServices(&services);
    // The first build happens inside setServices. Later changes only mark a rebuild as pending,
    // and a timer tick carries it out.
    EXPECT_EQ(built.count(), 1);
    EXPECT_TRUE(v.rebuildTimer()->isActive());
    EXPECT_TRUE(v.dateTimer()->isActive());
    EXPECT_TRUE(v.isDribbling());
    EXPECT_EQ(v.tableWidget()->columnCount(), 3);
    EXPECT_EQ(v.tableWidget()->rowCount(), 12);

    // Ten signals leave one pending mark and no build. The first tick builds once and clears the
    // mark, so the second tick finds nothing to do and the count stays at 2.
    for (int i = 0; i < 10; ++i)
        services.emitListUpdated();
    EXPECT_TRUE(v.isRebuildPending());
    EXPECT_EQ(built.count(), 1);
    v.slot_tptTimerTimeout();
    EXPECT_EQ(built.count(), 2);
    v.slot_tptTimerTimeout();
    EXPECT_EQ(built.count(), 2);

    // A new service gets its column with the next build.
    plugin.addService("S4", 4)->addProgram(local(2026, 6, 10, 15, 0), local(2026, 6, 10, 16, 0));
    services.setServices(plugin.getServices(), 0, 0);
    services.emitListUpdated();
    v.slot_tptTimerTimeout();
    EXPECT_EQ(v.tableWidget()->columnCount(), 4);

    // Reset stops all three timers and empties the grid. It also ends the view's interest in the
    // list: the signal sent afterwards no longer marks a rebuild.
    v.reset();
    EXPECT_FALSE(v.rebuildTimer()->isActive());
    EXPECT_FALSE(v.dateTimer()->isActive());
    EXPECT_FALSE(v.isDribbling());
    EXPECT_EQ(v.gridBuilder()->rowCount(), 0);
    services.emitListUpdated();
    EXPECT_FALSE(v.isRebuildPending());
}

// A guide that is not shown keeps no timers running; shown, it rebuilds
// what changed and reads the date at once, then follows again.
TEST_F(GuideViewTest, HiddenGuideRestsAndCatchesUpWhenShown)
{
    addServices(3);
    ESGView &v = makeView();
    v.setViewSize(1280, 720);
    ASSERT_FALSE(v.isVisible());
    QSignalSpy built(v.gridBuilder(), &ESGGridBuilder::finished);
    v.setServices(&services);
    EXPECT_EQ(built.count(), 1) << "the first build does not wait";
    EXPECT_FALSE(v.rebuildTimer()->isActive());
    EXPECT_FALSE(v.dateTimer()->isActive());

    // This change arrives while the view is hidden. It must be remembered without a build or a
    // running timer, which is why the count stays at 1 here and rises only in show.
    plugin.addService("S4", 4)->addProgram(local(2026, 6, 10, 15, 0), local(2026, 6, 10, 16, 0));
    services.setServices(plugin.getServices(), 0, 0);
    services.emitListUpdated();
    EXPECT_FALSE(v.rebuildTimer()->isActive());
    EXPECT_EQ(built.count(), 1);

    v.show();
    // The rebuild and the date reading both happen inside show. No slot is called and no event
    // loop runs between it and these checks.
    EXPECT_EQ(built.count(), 2);
    EXPECT_EQ(v.tableWidget()->columnCount(), 4);
    EXPECT_EQ(v.dateText(), QStringLiteral("Wednesday, June 10"));
    EXPECT_TRUE(v.rebuildTimer()->isActive());
    EXPECT_TRUE(v.dateTimer()->isActive());

    // Hiding and showing again with an unchanged list restarts the timers but does not build, so
    // moving in and out of the guide costs no rebuild.
    v.hide();
    EXPECT_FALSE(v.rebuildTimer()->isActive());
    EXPECT_FALSE(v.dateTimer()->isActive());
    v.show();
    EXPECT_EQ(built.count(), 2) << "nothing changed meanwhile";
    EXPECT_TRUE(v.dateTimer()->isActive());
}

TEST_F(GuideViewTest, EmptyListMakesNoColumnsAndKeepsTheDate)
{
    ESGView &v = makeView();
    v.setViewSize(1280, 720);
    v.show();
    QSignalSpy built(v.gridBuilder(), &ESGGridBuilder::finished);
    // Binding an empty list still runs one build and starts the timer. A later list signal with no
    // services to show leaves nothing pending.
    v.setServices(&services);
    EXPECT_EQ(built.count(), 1);
    EXPECT_TRUE(v.rebuildTimer()->isActive());
    services.emitListUpdated();
    EXPECT_FALSE(v.isRebuildPending());
    v.slot_primeTimeUpdaterTimeout();
    EXPECT_EQ(v.tableWidget()->columnCount(), 0);
    // With no time blocks there is no day to name, so the text is empty. A null QString compares
    // equal to an empty one, so either would pass.
    EXPECT_EQ(v.dateText(), QString());
}

TEST_F(GuideViewTest, DribblerFillsAPagePerTickAndStopsWhenTheGridIsNotReady)
{
    ESGView &idle = makeView();
    // The table is given cells by hand while no services are bound, so the grid has nothing for
    // them. The dribbler starts, but its first tick stops it and creates no items.
    idle.tableWidget()->setRowCount(5);
    idle.tableWidget()->setColumnCount(2);
    idle.startDribbler(true);
    EXPECT_TRUE(idle.isDribbling());
    idle.slot_tableDribblerTimeout();
    EXPECT_FALSE(idle.isDribbling());
    EXPECT_FALSE(idle.dribblerTimer()->isActive());
    EXPECT_EQ(idle.tableWidget()->item(0, 0), nullptr);

    addServices(6);
    ESGView &v = makeView();
    // At 1000 px the page holds four columns, so two of the six services lie beyond it.
    v.setViewSize(1000, 720);
    v.setServices(&services);
    QTableWidget *table = v.tableWidget();
    ASSERT_EQ(table->rowCount(), 12);
    const int perTick = v.rowsPerDribble();
    ASSERT_GE(perTick, 1);
    int ticks = 0;
    // The limit of 100 keeps a dribbler that never stops from hanging the test. The exact count is
    // checked after the loop.
    while (v.isDribbling() && ticks < 100) {
        v.slot_tableDribblerTimeout();
        ++ticks;
    }
    // Twelve rows divided by the rows per tick, rounded up: at 5 per tick, (12 + 4) / 5 = 3 ticks.
    // One tick more would mean it ran on after the last row.
    EXPECT_EQ(ticks, (12 + perTick - 1) / perTick);
    // Every row of the four visible columns, none of the others.
    for (int row = 0; row < 12; ++row) {
        for (int column = 0; column < 6; ++column) {
            QTableWidgetItem *item = table->item(row, column);
            // Cells beyond the page must have no item at all, not merely an empty one.
            EXPECT_EQ(item != nullptr, column < 4) << row << "," << column;
            if (item) {
                EXPECT_EQ(item->data(D::RoleTitle).toString(),
                          "P" + local(2026, 6, 10, 12, 0).addSecs(row * 1800).toString("hhmm"));
            }
        }
        EXPECT_EQ(table->rowHeight(row), 112);
    }
}

TEST_F(GuideViewTest, ItemRolesOfProgrammesAndEmptyColumns)
{
    // One service with three programmes gives three rows: row 0 crosses midnight into today, row 1
    // is on air at the fixture's 14:30, and row 2 is tomorrow's.
    FakeService *a = plugin.addService("A", 1);
    Program *late = a->addProgram(local(2026, 6, 9, 23, 30), local(2026, 6, 10, 0, 30), "Late film");
    a->addProgram(local(2026, 6, 10, 14, 0), local(2026, 6, 10, 15, 0), "Matinee");
    Program *tomorrow = a->addProgram(local(2026, 6, 11, 9, 0), local(2026, 6, 11, 10, 0), "Morning");
    services.setServices(plugin.getServices(), 0, 0);
    ESGView &v = makeView();
    v.setViewSize(1280, 720);
    v.setServices(&services);
    QTableWidget *table = v.tableWidget();
    ASSERT_EQ(table->rowCount(), 3);

    QTableWidgetItem *item = filled(0, 0);
    EXPECT_EQ(item->data(D::RoleId).toInt(), static_cast<int>(late->getObjectId()));
    EXPECT_EQ(item->data(D::RoleTitle).toString(), "Late film");
    // Begun before the grid's first block: its start after the mark.
    EXPECT_EQ(item->data(D::RoleStartTime).toString(), QStringLiteral("\u202623:30"));
    EXPECT_TRUE(item->data(D::RoleContinued).toBool());
    EXPECT_TRUE(item->data(D::RoleBlockStart).toBool());
    EXPECT_TRUE(item->data(D::RoleBlockEnd).toBool());
    EXPECT_EQ(item->data(D::RoleCellTime).toString(), "03:00");
    // With a single service, column 0 is both the first and the last visible one.
    EXPECT_TRUE(item->data(D::RoleFirstVisibleColumn).toBool());
    EXPECT_TRUE(item->data(D::RoleLastVisibleColumn).toBool());
    EXPECT_EQ(item->data(D::RoleFutureDate).toString(), "");

    // On air: start <= now < end as date-times, across midnight too.
    const struct {
        QDateTime at;
        int row;
        bool onAir;
    } onAir[] = {
        {local(2026, 6, 10, 0, 10), 0, true},  {local(2026, 6, 10, 0, 30), 0, false},
        {local(2026, 6, 10, 14, 0), 1, true},  {local(2026, 6, 10, 15, 0), 1, false},
        {local(2026, 6, 11, 9, 30), 2, true},
    };
    // Each case moves the clock and refills the cell, since the role is worked out when the cell
    // is filled. At 00:10 the film begun at 23:30 the day before is still on air, which comparing
    // times of day alone would miss. The end is exclusive, so 00:30 and 15:00 give false.
    for (const auto &c : onAir) {
        now = c.at;
        EXPECT_EQ(filled(c.row, 0)->data(D::RoleOnAir).toBool(), c.onAir) << c.at.toString().toStdString();
    }
    now = local(2026, 6, 10, 14, 30);

    // A column without a service.
    table->setColumnCount(2);
    QTableWidgetItem *none = filled(0, 1);
    // Without a service the text roles still hold an empty string, and the number and flag roles
    // below hold 0 or false.
    for (int role : {32, 33, 34, 37, 39, 40, 46, 49, 53})
        EXPECT_EQ(none->data(role), QVariant(QString())) << role;
    EXPECT_EQ(none->data(36), QVariant(0));
    EXPECT_EQ(none->data(38), QVariant(false));
    EXPECT_EQ(none->data(54), QVariant(0));

    // While the scroller animates, no block marks.
    table->setColumnCount(1);
    // The scroller needs a page height and a target row before it animates. While it does, a
    // refilled cell drops its block marks.
    v.kineticScroller()->setPageHeight(112);
    v.kineticScroller()->scrollToRow(2);
    ASSERT_TRUE(v.kineticScroller()->isAnimating());
    EXPECT_FALSE(filled(0, 0)->data(D::RoleBlockStart).toBool());
    EXPECT_FALSE(filled(0, 0)->data(D::RoleBlockEnd).toBool());
    // Calling the finish handler directly ends the animation without waiting for it. The next
    // refill brings the marks back.
    v.kineticScroller()->verticalScrollAnimFinished();
    ASSERT_FALSE(v.kineticScroller()->isAnimating());
    EXPECT_TRUE(filled(0, 0)->data(D::RoleBlockStart).toBool());

    // The later day's date only where the theme asks for it.
    EXPECT_EQ(filled(2, 0)->data(D::RoleFutureDate).toString(), "");
    // The id confirms that row 2 really is tomorrow's programme, so the empty date above is not
    // just that of an unfilled cell.
    EXPECT_EQ(static_cast<int>(tomorrow->getObjectId()), filled(2, 0)->data(D::RoleId).toInt());
}

TEST_F(GuideViewTest, FutureDateFollowsTheTheme)
{
    // The theme is written before the view is made, so the view never sees the settings without
    // the date.
    writeTheme("esg.properties", "int:show-date-for-future-programs:1\nstring:date-format-for-future-programs:dd.MM\n");
    FakeService *a = plugin.addService("A", 1);
    a->addProgram(local(2026, 6, 10, 15, 0), local(2026, 6, 10, 16, 0));
    a->addProgram(local(2026, 6, 11, 9, 0), local(2026, 6, 11, 10, 0));
    services.setServices(plugin.getServices(), 0, 0);
    ESGView &v = makeView();
    v.setViewSize(1280, 720);
    v.setServices(&services);
    // Even with the setting on, a programme of the current day has no date. Only the one on 11
    // June gets it, in the theme's format.
    EXPECT_EQ(filled(0, 0)->data(D::RoleFutureDate).toString(), "");
    EXPECT_EQ(filled(1, 0)->data(D::RoleFutureDate).toString(), "11.06");
}

// The plug-in changes the list before the next rebuild: a refilled cell
// shows its own programme or nothing.
TEST_F(GuideViewTest, RefilledCellsNeverShowAnotherProgramme)
{
    FakeService *a = plugin.addService("A", 1);
    std::vector<Program *> programs;
    for (int i = 0; i < 4; ++i)
        programs.push_back(a->addProgram(local(2026, 6, 10, 15, 0).addSecs(i * 1800),
                                         local(2026, 6, 10, 15, 30).addSecs(i * 1800), "P" + std::to_string(i)));
    services.setServices(plugin.getServices(), 0, 0);
    ESGView &v = makeView();
    v.setViewSize(1280, 720);
    v.setServices(&services);
    ASSERT_EQ(v.tableWidget()->rowCount(), 4);

    // The grid still describes P0 to P3 when the list changes under it. The new programmes put
    // Earlier at index 0 and Replacement in P2's old 16:00 slot, so neither the list index nor the
    // start time still identifies a row's programme.
    a->removeProgram(programs[2]);
    services.setContentUpdated(a);
    // Content changes reach the list only through this pass, which the fixture leaves to the
    // tests. The addition below needs a pass of its own.
    services.slot_updateTask();
    a->addProgram(local(2026, 6, 10, 16, 0), local(2026, 6, 10, 16, 30), "Replacement");
    a->addProgram(local(2026, 6, 10, 14, 30), local(2026, 6, 10, 15, 0), "Earlier");
    services.setContentUpdated(a);
    services.slot_updateTask();
    ASSERT_EQ(services.getServiceAt(0)->size(), 5);

    const struct {
        int row;
        QString title;
    } cases[] = {{0, "P0"}, {1, "P1"}, {2, ""}, {3, "P3"}};
    // Looking rows up by list index would put Earlier in row 0, and by start time Replacement in
    // row 2. Instead P0 stays in row 0, and row 2 has neither title nor id, because its programme
    // is gone.
    for (const auto &c : cases) {
        QTableWidgetItem *item = filled(c.row, 0);
        EXPECT_EQ(item->data(D::RoleTitle).toString(), c.title) << c.row;
        EXPECT_EQ(item->data(D::RoleId).toString().isEmpty(), c.title.isEmpty()) << c.row;
    }
    // The rebuild shows the new list.
    v.slot_tptTimerTimeout();
    // The new order is Earlier, P0, P1, Replacement, P3, so Replacement is in row 3.
    ASSERT_EQ(v.tableWidget()->rowCount(), 5);
    EXPECT_EQ(filled(0, 0)->data(D::RoleTitle).toString(), "Earlier");
    EXPECT_EQ(filled(3, 0)->data(D::RoleTitle).toString(), "Replacement");
}

TEST_F(GuideViewTest, DateLabelAndSelectedTimeFollowTheBlocks)
{
    addServices(2);
    ESGView &v = makeView();
    v.setViewSize(1280, 720);
    v.setServices(&services);
    v.slot_primeTimeUpdaterTimeout();
    EXPECT_EQ(v.dateText(), local(2026, 6, 10, 12, 0).toString("dddd, MMMM d"));

    // 15:10 lies in the 15:00 block, whose first row is 6: the focus goes
    // to the programme on air then, 15:00's.
    v.setSelectedTime(local(2026, 6, 10, 15, 10));
    EXPECT_EQ(v.selectedTimeBlock().start, local(2026, 6, 10, 15, 0));
    ASSERT_NE(v.focusedCellItem(), nullptr);
    EXPECT_EQ(v.focusedCellItem()->row(), 6);
    EXPECT_TRUE(v.focusedCellItem()->data(D::RoleFocused).toBool());

    // Times beyond the grid select its nearest block.
    const QList<TimeBlock> &blocks = v.gridBuilder()->timeBlocks();
    // Calling first or last on an empty list is undefined, so the test stops here if there are no
    // blocks.
    ASSERT_FALSE(blocks.isEmpty());
    v.setSelectedTime(local(2026, 7, 1, 12, 0));
    EXPECT_EQ(v.selectedTimeBlock().start, blocks.last().start);
    v.setSelectedTime(local(2026, 6, 4, 12, 0));
    EXPECT_EQ(v.selectedTimeBlock().start, blocks.first().start);
}

// The current programme is found by its grid row, not its list index: ten
// ended programmes stand before the grid's first row.
TEST_F(GuideViewTest, CurrentProgramScrollsIntoView)
{
    FakeService *a = plugin.addService("A", 1);
    // Ten ten-minute programmes run back to back from 16:20 to 18:00 on 9 June, ending well before
    // today's first row.
    for (int i = 10; i > 0; --i)
        a->addProgram(local(2026, 6, 9, 18, 0).addSecs(-i * 600), local(2026, 6, 9, 18, 0).addSecs(-(i - 1) * 600));
    for (QDateTime at = local(2026, 6, 10, 0, 0); at < local(2026, 6, 11, 0, 0); at = at.addSecs(1800))
        a->addProgram(at, at.addSecs(1800));
    services.setServices(plugin.getServices(), 0, 0);
    OvService *service = services.getServiceAt(0);
    services.setCurrentObject(service);
    // Forty half-hours after midnight is 20:00. The programme has list index 50 but grid row 40,
    // so confusing the two would scroll ten rows too far, beyond the 48-row table.
    OvProgram *evening = service->getProgramAt(10 + 40);
    ASSERT_EQ(evening->getStartDateTime(), local(2026, 6, 10, 20, 0));
    // The current service and its current programme are set before the view is bound, since
    // showCurrentProgram takes no argument and has to find them itself.
    service->setCurrentObject(evening);

    ESGView &v = makeView();
    v.setViewSize(1280, 720);
    v.setServices(&services);
    QTableWidget *table = v.tableWidget();
    ASSERT_EQ(table->rowCount(), 48);
    // The table lays its rows out from the event loop.
    QCoreApplication::processEvents();
    const QModelIndex row40 = table->model()->index(40, 0);
    // Row 40 must start outside the viewport, or the visibility check at the end would pass
    // without any scrolling.
    EXPECT_FALSE(table->viewport()->rect().contains(table->visualRect(row40)));
    v.showCurrentProgram();
    QTableWidgetItem *item = table->item(40, 0);
    // The target cell must exist and hold the right programme as soon as the call returns, with no
    // dribbler tick run by the test.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->data(D::RoleId).toInt(), evening->getId());
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(row40)));
}
