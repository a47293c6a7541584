// The recordings table offscreen: shape and sizing from the shown group,
// modes, keys and mouse, and the cell and head painters.
#include "orvanetv/action.h"
#include "orvanetv/advanced_kinetic_scroller.h"
#include "orvanetv/button_base.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/properties.h"
#include "orvanetv/rec_view.h"
#include "orvanetv/rec_view_header_section.h"
#include "orvanetv/rec_view_item_delegate.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"

#include "rec_fakes.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTranslator>

#include <memory>

using namespace orvane_test;
using D = RecViewItemDelegate;

namespace {

// Each entry ends in a newline, and the pieces join into one byte array, so a test can add another
// setting with a plain +, as the column width test does. The zero scroll duration keeps key moves
// from depending on a timed animation, and the two formats give the "20:15" and "10.06." that
// later tests expect.
const QByteArray kTheme = "string:header-text-font:DejaVu Sans, 20, 0, 0;\n"
                          "string:time-text-format:hh:mm\n"
                          "string:date-text-format:dd.MM.\n"
                          "int:kinetic-scroll-animation-duration:0\n";

// Cell (row, column) of the view as a point, for readability.
QPoint cell(int row, int column) { return QPoint(column, row); }

// Base for the table and painting tests. The view gets raw pointers to groups that this fixture
// owns, so a group has to live as long as a view that shows it. Tests fill a group first, then
// call makeView(), then hand the group over.
class RecViewTest : public ToolkitTest
{
protected:
    // The theme is written and the English translation installed before a test can build a view,
    // since titles such as "Recordings" and "Timers" and the cell formats are compared literally.
    void SetUp() override
    {
        ToolkitTest::SetUp();
        writeTheme("recordings.properties", kTheme);
        translator.load(QStringLiteral("orvane_en"), QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR));
        QCoreApplication::installTranslator(&translator);
        // The spies keep signal arguments as QVariants. Without these registrations the list and
        // entry pointers of the card signal could not be read back with value<MediaList *>() and
        // value<MediaObject *>().
        qRegisterMetaType<MediaList *>();
        qRegisterMetaType<MediaObject *>();
        // Bar buttons take the focus only in an active scene.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
    }
    // The order matters: the view leaves the scene first, which gives its ownership back, and is
    // then deleted before the groups it points to. The base class is torn down last, mirroring
    // SetUp().
    void TearDown() override
    {
        if (view)
            scene.removeItem(view.get());
        view.reset();
        recordings.reset();
        timers.reset();
        QCoreApplication::removeTranslator(&translator);
        ToolkitTest::TearDown();
    }
    // May be called several times in a test, for example after a new theme was written. Each call
    // destroys the view before it, so a reference returned earlier is dead afterwards and callers
    // must use the new one or the view member.
    RecView &makeView(int width = 1000, int height = 700)
    {
        if (view)
            scene.removeItem(view.get());
        view = std::make_unique<RecView>();
        scene.addItem(view.get());
        view->show();
        view->resizeView(width, height);
        // The spies are attached after showing and sizing, so signals caused by the setup are not
        // counted. They belong to this view and are replaced together with it.
        hidden = std::make_unique<QSignalSpy>(view.get(), &RecView::signal_hideProgramInfoCard);
        cards = std::make_unique<QSignalSpy>(view.get(), &RecView::signal_showProgramInfoCard);
        return *view;
    }
    // "today" (3), "tomorrow" (0), "monday" (5).
    void threeLists()
    {
        // The last argument of addList() is the id of the first entry, and the others count up
        // from it: the third entry of today is 102 and the fifth of monday is 304. The bases lie
        // 100 apart, so an id found in a cell also tells its list.
        recordings = std::make_unique<RecGroup>(MediaObject::TYPE_RECORDINGS_GROUP);
        recordings->addList("recordings.playlist.today", 3, RecEntry::Finished, 100);
        recordings->addList("recordings.playlist.tomorrow", 0, RecEntry::Finished, 200);
        recordings->addList("schedulings.playlist.monday", 5, RecEntry::Finished, 300);
    }
    // n lists of 4 entries each.
    void manyLists(int n)
    {
        // List i starts at id 100 * (i + 1), so list 0 holds 100 to 103 and list 7 holds 800 to
        // 803. No list is empty here, so no column gets hidden and column arithmetic can be
        // checked without gaps.
        recordings = std::make_unique<RecGroup>(MediaObject::TYPE_RECORDINGS_GROUP);
        for (int i = 0; i < n; ++i)
            recordings->addList(QStringLiteral("list %1").arg(i), 4, RecEntry::Finished, 100 * (i + 1));
    }
    QTableWidget *table() const { return view->tableWidget(); }
    QString idAt(int row, int column) const
    {
        QTableWidgetItem *item = table()->item(row, column);
        return item ? item->data(D::RoleId).toString() : QStringLiteral("<none>");
    }
    void navigate(int type) { view->navigate(type); }
    // Sends the action through handleAction(), whereas navigate() goes straight to the key
    // handling of the view. The type is read back afterwards because the view marks an action as
    // used by setting its type to 0; an unchanged type means it was left to others.
    void act(int type)
    {
        Action action(nullptr, type);
        view->handleAction(&action);
        lastType = action.type();
    }
    // Hands the view a release at the centre of a cell without a press before it, as the view acts
    // on the release. The cell must be scrolled into sight for its rectangle to be meaningful. The
    // set of held buttons is empty because a release no longer counts its own button.
    void release(int row, int column, Qt::MouseButton button)
    {
        const QPoint at = table()->visualItemRect(table()->item(row, column)).center();
        QMouseEvent event(QEvent::MouseButtonRelease, at, button, Qt::NoButton, Qt::NoModifier);
        view->slot_mouseReleased(&event);
    }
    // Reads the entry from the recordings group and not from the table, so a test can compare
    // both. The column works as the list index, which holds because an empty list keeps its column
    // and only hides it. It does not serve the timers group.
    MediaObject *entry(int row, int column) const
    {
        return recordings->getListAt(column)->getObjectAt(row);
    }

    QTranslator translator;
    QGraphicsScene scene;
    std::unique_ptr<RecGroup> recordings;
    std::unique_ptr<RecGroup> timers;
    std::unique_ptr<RecView> view;
    std::unique_ptr<QSignalSpy> hidden;
    std::unique_ptr<QSignalSpy> cards;
    // Starts at -1, so it cannot be mistaken for the 0 of a handled action before act() has run.
    int lastType = -1;
};

} // namespace

// There is one column per list and as many rows as the longest list has entries: with 3, 0 and 5
// entries that makes 3 columns and 5 rows. Keeping the hidden column in place is what lets column
// 2 still mean list 2.
TEST_F(RecViewTest, ColumnsFollowTheListsOfTheShownGroup)
{
    threeLists();
    RecView &v = makeView();
    v.setRecordingsGroup(recordings.get());
    EXPECT_EQ(3, table()->columnCount());
    EXPECT_EQ(5, table()->rowCount());
    EXPECT_FALSE(table()->isColumnHidden(0));
    EXPECT_TRUE(table()->isColumnHidden(1)) << "an empty list hides its column";
    EXPECT_FALSE(table()->isColumnHidden(2));
    EXPECT_EQ(QStringLiteral("102"), idAt(2, 0));
    EXPECT_EQ(QString(), idAt(3, 0)) << "below today's third entry the cells are empty";
    EXPECT_EQ(QString(), idAt(4, 0));
    EXPECT_EQ(QStringLiteral("304"), idAt(4, 2));
}

// With nothing to show the table may keep its columns as long as they are hidden, so the loop asks
// about each column there is instead of expecting a fixed number.
TEST_F(RecViewTest, EmptyListsGiveNoColumnAndNoRow)
{
    recordings = std::make_unique<RecGroup>(MediaObject::TYPE_RECORDINGS_GROUP);
    recordings->addList("recordings.playlist.today", 0, RecEntry::Finished, 100);
    recordings->addList("recordings.playlist.weeks.this", 0, RecEntry::Finished, 200);
    RecView &v = makeView();
    v.setRecordingsGroup(recordings.get());
    EXPECT_EQ(0, table()->rowCount());
    for (int column = 0; column < table()->columnCount(); ++column)
        EXPECT_TRUE(table()->isColumnHidden(column)) << column;
    // Keys on an empty table change nothing and do not fail.
    for (int type : {Action::UP, Action::DOWN, Action::LEFT, Action::RIGHT, Action::NEXT_GROUP, Action::PREV_GROUP,
                     Action::NEXT_CHANNEL, Action::PREV_CHANNEL})
        navigate(type);
    // There is no current entry to show, so activating must not emit a card signal with a null
    // entry.
    v.activateCurrentCell();
    EXPECT_EQ(0, cards->size());
}

// The table takes whole columns and the rest becomes margin: 1010 / 4 gives 252 per column, 4 *
// 252 = 1008 for the table and 2 pixels over. The scroller's page has to equal the table width, or
// a page turn would stop between columns. The last case repeats the first to show that going back
// from 8 columns to 4 leaves nothing behind.
TEST_F(RecViewTest, ColumnsFillTheTableByWidth)
{
    manyLists(8);
    RecView &v = makeView();
    v.setRecordingsGroup(recordings.get());
    const struct {
        int width, columns, columnWidth, extraMargin;
    } cases[] = {
        {1000, 4, 250, 0}, {1010, 4, 252, 2}, {1920, 8, 240, 0}, {1000, 4, 250, 0},
    };
    for (const auto &c : cases) {
        v.resizeView(c.width, 700);
        EXPECT_EQ(c.columns, v.columnsPerPage()) << c.width;
        EXPECT_EQ(c.columnWidth, v.columnWidth()) << c.width;
        EXPECT_EQ(c.extraMargin, v.extraRightMargin()) << c.width;
        EXPECT_EQ(c.columnWidth, table()->columnWidth(0)) << c.width;
        EXPECT_EQ(c.columns * c.columnWidth, table()->width()) << c.width;
        EXPECT_EQ(c.columns * c.columnWidth, v.kineticScroller()->pageWidth()) << c.width;
    }
    // A table narrower than the minimum width: one column as wide as the
    // table, and keys still work (nothing divides by a zero width).
    writeTheme("recordings.properties", kTheme + "int:program-item-area-minimum-width:2000\n");
    // The theme is changed before this call so that the new view reads it. The reference v belongs
    // to the view destroyed here, which is why the rest of the test goes through the view member.
    makeView(1000, 700);
    view->setRecordingsGroup(recordings.get());
    EXPECT_EQ(1, view->columnsPerPage());
    EXPECT_EQ(1000, view->columnWidth());
    EXPECT_EQ(1000, table()->columnWidth(0));
    EXPECT_EQ(1000, view->kineticScroller()->pageWidth());
    navigate(Action::RIGHT);
    EXPECT_EQ(cell(0, 1), view->currentCell());
    // A page step is one column less than a page holds, so that one column stays in sight: 4
    // columns move the cell by 3, as NextGroupTurnsAPage shows, and a single column moves it by 0.
    navigate(Action::NEXT_GROUP);
    EXPECT_EQ(cell(0, 1), view->currentCell()) << "one column a page moves none";
    navigate(Action::DOWN);
    navigate(Action::NEXT_CHANNEL);
    navigate(Action::PREV_CHANNEL);
    EXPECT_GE(view->currentCell().y(), 0);
}

// Fewer lists than fit a page share the table's width; hidden (empty)
// lists count for nothing.
TEST_F(RecViewTest, FewListsShareTheTableWidth)
{
    // Of three lists one is empty, so two columns share 1920 pixels, 960 each. Counting the hidden
    // list would give 640 and leave a third of the table blank.
    threeLists();
    RecView &v = makeView(1920, 700);
    v.setRecordingsGroup(recordings.get());
    EXPECT_EQ(2, v.columnsPerPage());
    EXPECT_EQ(960, v.columnWidth());
    EXPECT_EQ(960, table()->columnWidth(2));
    EXPECT_EQ(1920, v.kineticScroller()->pageWidth());
    navigate(Action::RIGHT);
    EXPECT_EQ(cell(0, 2), v.currentCell()) << "over the hidden list";
}

// A mode change gives the rows another height, so the same pixel offset would land on a different
// row. The test remembers the row at the top and expects it there after switching to the list and
// after switching back.
TEST_F(RecViewTest, ModesSwitchRowHeightsAndKeepTheTopEntry)
{
    manyLists(6);
    RecView &v = makeView(1000, 400);
    v.setRecordingsGroup(recordings.get());
    const int tall = 112 + 20 + 2;
    EXPECT_FALSE(v.isListMode());
    EXPECT_EQ(tall, v.tallRowHeight());
    EXPECT_EQ(tall, table()->rowHeight(3));
    // The row that really ends up on top is read back with itemAt() instead of assuming row 2,
    // because a scroll position is limited by the end of the content. The point (5, 5) lies just
    // inside the first visible cell.
    table()->scrollToItem(table()->item(2, 0), QAbstractItemView::PositionAtTop);
    QTableWidgetItem *top = table()->itemAt(5, 5);
    ASSERT_NE(nullptr, top);
    const int topRow = top->row();

    v.pressListViewButton();
    EXPECT_TRUE(v.isListMode());
    EXPECT_EQ(0, v.itemDelegate()->mode());
    EXPECT_EQ(58, table()->rowHeight(3));
    ASSERT_NE(nullptr, table()->itemAt(5, 5));
    EXPECT_EQ(topRow, table()->itemAt(5, 5)->row());
    EXPECT_GE(hidden->size(), 1) << "a toggle closes the card";

    v.pressListViewButton();
    EXPECT_FALSE(v.isListMode());
    EXPECT_EQ(1, v.itemDelegate()->mode());
    EXPECT_EQ(tall, table()->rowHeight(3));
    EXPECT_EQ(topRow, table()->itemAt(5, 5)->row());
}

// Both groups can be set at the same time, and setSchedulingsMode() decides which one is shown.
// Switching must bring the title, bar buttons, column count and cell data along together, and
// switching back must undo it.
TEST_F(RecViewTest, SchedulingsShowTheirTitleAndNoCurrentCell)
{
    threeLists();
    timers = std::make_unique<RecGroup>(MediaObject::TYPE_SCHEDULINGS_GROUP);
    timers->addList("schedulings.playlist.all", 2, RecEntry::Timer, 500);
    RecView &v = makeView();
    v.setRecordingsGroup(recordings.get());
    v.setSchedulingsGroup(timers.get());
    EXPECT_EQ(recordings.get(), v.shownGroup()) << "the timers group alone changes nothing";
    EXPECT_EQ(QStringLiteral("Recordings"), v.titleWidget()->textItem()->toPlainText());
    EXPECT_FALSE(v.topBarWidget()->items().contains(v.recordButtonWidget()));

    v.setSchedulingsMode(true);
    EXPECT_EQ(timers.get(), v.shownGroup());
    EXPECT_EQ(QStringLiteral("Timers"), v.titleWidget()->textItem()->toPlainText());
    // Minus one in both coordinates means that no cell is current. Timers start that way, unlike
    // recordings, which start at cell (0, 0).
    EXPECT_EQ(cell(-1, -1), v.currentCell());
    EXPECT_EQ(1, table()->columnCount());
    // The flag is stored in each cell because the delegate sees only the item's data, and it words
    // times differently for timers and recordings.
    EXPECT_TRUE(table()->item(0, 0)->data(D::RoleSchedulings).toBool());
    EXPECT_FALSE(table()->item(0, 0)->data(D::RoleCurrent).toBool());
    // The timers' bar offers a new timer.
    ASSERT_TRUE(v.topBarWidget()->items().contains(v.recordButtonWidget()));
    QSignalSpy timed(&v, &RecView::signal_showTimedRecord);
    v.recordButtonWidget()->click();
    EXPECT_EQ(1, timed.size());

    v.setSchedulingsMode(false);
    EXPECT_EQ(recordings.get(), v.shownGroup());
    EXPECT_FALSE(table()->item(0, 0)->data(D::RoleSchedulings).toBool());
}

// The view turns the times into text when it fills the cells, so each case writes its theme before
// making a new view. A missing time format leaves start and end empty but must not disturb the
// date, title, duration or service.
TEST_F(RecViewTest, CellTimesFollowTheThemeFormat)
{
    const struct {
        const char *what;
        QByteArray theme;
        QString start, end, date;
    } cases[] = {
        {"formats given", kTheme, "20:15", "21:15", "10.06."},
        {"no time format", "string:date-text-format:dd.MM.\n", "", "", "10.06."},
    };
    for (const auto &c : cases) {
        writeTheme("recordings.properties", c.theme);
        threeLists();
        RecView &v = makeView();
        v.setRecordingsGroup(recordings.get());
        QTableWidgetItem *item = table()->item(0, 0);
        ASSERT_NE(nullptr, item) << c.what;
        EXPECT_EQ(c.start, item->data(D::RoleStartTime).toString()) << c.what;
        EXPECT_EQ(c.end, item->data(D::RoleEndTime).toString()) << c.what;
        EXPECT_EQ(c.date, item->data(D::RoleDate).toString()) << c.what;
        EXPECT_EQ(QStringLiteral("recordings.playlist.today 1"), item->data(D::RoleTitle).toString()) << c.what;
        EXPECT_EQ(3600u, item->data(D::RoleDuration).toUInt()) << c.what;
        EXPECT_EQ(QStringLiteral("Aurora"), item->data(D::RoleService).toString()) << c.what;
        // A cell without an entry keeps no service of an earlier one.
        QTableWidgetItem *empty = table()->item(3, 0);
        ASSERT_NE(nullptr, empty) << c.what;
        EXPECT_TRUE(empty->data(D::RoleService).toString().isEmpty()) << c.what;
    }
}

// The steps build on each other: each key starts from the cell where the previous one ended, so
// their order cannot be changed without new expectations.
TEST_F(RecViewTest, ArrowsMoveOverHiddenColumnsAndCloseTheCard)
{
    threeLists();
    RecView &v = makeView();
    v.setRecordingsGroup(recordings.get());
    EXPECT_EQ(cell(0, 0), v.currentCell());

    const struct {
        int type;
        QPoint expected;
        const char *what;
    } steps[] = {
        {Action::UP, cell(0, 0), "UP at row 0 stays"},
        {Action::LEFT, cell(0, 0), "LEFT at column 0 stays"},
        {Action::RIGHT, cell(0, 2), "RIGHT jumps over the hidden column"},
        {Action::RIGHT, cell(0, 2), "RIGHT at the last column stays"},
        {Action::DOWN, cell(1, 2), "DOWN"},
        {Action::LEFT, cell(1, 0), "LEFT jumps back over the hidden column"},
        {Action::PREV_CHANNEL, cell(4, 0), "a page down, at most the last row"},
        {Action::DOWN, cell(4, 0), "DOWN at the last row stays"},
        {Action::NEXT_CHANNEL, cell(0, 0), "a page up, at least row 0"},
    };
    for (const auto &s : steps) {
        // Cleared before each key so that exactly one hide signal is counted per key, including
        // the keys that cannot move. An open card would otherwise stay beside a cell when the user
        // presses a key at the edge.
        hidden->clear();
        navigate(s.type);
        EXPECT_EQ(s.expected, v.currentCell()) << s.what;
        EXPECT_EQ(1, hidden->size()) << s.what << ": every key closes the card";
        EXPECT_EQ(0, cards->size()) << s.what;
    }
    // A key move selects the entry it lands on, without a card.
    navigate(Action::DOWN);
    EXPECT_TRUE(entry(1, 0)->isSelected());
    EXPECT_FALSE(entry(0, 0)->isSelected());
    EXPECT_TRUE(table()->item(1, 0)->data(D::RoleCurrent).toBool());
    EXPECT_FALSE(table()->item(0, 0)->data(D::RoleCurrent).toBool());
    // ENTER shows the current entry's card.
    v.activateCurrentCell();
    // The card signal carries the list, the entry and the cell's rectangle, in this order, so
    // index 1 is the entry.
    ASSERT_EQ(1, cards->size());
    EXPECT_EQ(entry(1, 0), cards->at(0).at(1).value<MediaObject *>());
}

// With four columns a page NEXT_GROUP goes from column 0 to column 3, and PREV_GROUP goes the same
// three columns back. The row stays as it is.
TEST_F(RecViewTest, NextGroupTurnsAPage)
{
    manyLists(8);
    RecView &v = makeView(1000, 700);
    v.setRecordingsGroup(recordings.get());
    ASSERT_EQ(4, v.columnsPerPage());
    navigate(Action::NEXT_GROUP);
    EXPECT_EQ(cell(0, 3), v.currentCell());
    // Either state is accepted, a scroll still under way or one that has already reached page 1,
    // so the test does not depend on timing.
    EXPECT_TRUE(v.kineticScroller()->isAnimating() || v.kineticScroller()->currentHorizontalPage() == 1);
    // Stopping and then jumping to column 4, the first of the second page, gives the way back a
    // fixed starting point, whatever the scroll had reached.
    v.stopScrolling();
    v.kineticScroller()->jumpToColumn(4);
    navigate(Action::PREV_GROUP);
    EXPECT_EQ(cell(0, 0), v.currentCell());
}

// The focus is either in the table or in the bar. Leaving the table clears the current cell but
// remembers it, so coming back restores (1, 2) and not the first cell.
TEST_F(RecViewTest, FocusKeysMoveBetweenTableAndBar)
{
    threeLists();
    RecView &v = makeView();
    v.setRecordingsGroup(recordings.get());
    navigate(Action::RIGHT);
    navigate(Action::DOWN);
    ASSERT_EQ(cell(1, 2), v.currentCell());

    act(Action::FOCUS_NEXT);
    EXPECT_EQ(0, lastType);
    EXPECT_EQ(cell(-1, -1), v.currentCell());
    EXPECT_NE(nullptr, v.topBarWidget()->focusedWidget());
    EXPECT_FALSE(table()->item(1, 2)->data(D::RoleCurrent).toBool());

    // In the bar, arrows move along it and ENTER clicks.
    act(Action::RIGHT);
    EXPECT_EQ(0, lastType);
    QSignalSpy back(&v, &RecView::signal_backButtonClicked);
    // The back button is focused explicitly, because where the arrow key above lands depends on
    // the buttons in the bar. ENTER then has a known target.
    v.topBarWidget()->setFocusedWidget(v.backButtonWidget());
    act(Action::ENTER);
    EXPECT_EQ(0, lastType);
    EXPECT_EQ(1, back.size());

    act(Action::FOCUS_NEXT);
    EXPECT_EQ(0, lastType);
    EXPECT_EQ(cell(1, 2), v.currentCell()) << "back to the last cell";
    EXPECT_EQ(nullptr, v.topBarWidget()->focusedWidget());
    // ENTER with the table focused is left to the control.
    act(Action::ENTER);
    EXPECT_EQ(Action::ENTER, lastType);
    // The view's own actions are ignored.
    Action own(&v, Action::FOCUS_NEXT);
    v.handleAction(&own);
    EXPECT_EQ(Action::FOCUS_NEXT, own.type());
}

// Without tap-and-hold a left click selects the entry and opens its card at once. The same click
// again takes the selection back and closes the card, so the entry's own selected state decides
// which of the two happens.
TEST_F(RecViewTest, ClicksSelectAndASecondClickDeselects)
{
    threeLists();
    RecView &v = makeView();
    v.setRecordingsGroup(recordings.get());
    release(1, 2, Qt::LeftButton);
    ASSERT_EQ(1, cards->size());
    EXPECT_EQ(recordings->getListAt(2), cards->at(0).at(0).value<MediaList *>());
    EXPECT_EQ(entry(1, 2), cards->at(0).at(1).value<MediaObject *>());
    // The rectangle is in the table's viewport coordinates, as visualItemRect() returns it.
    // Whoever places the card has to convert it from there.
    EXPECT_EQ(QRectF(table()->visualItemRect(table()->item(1, 2))), cards->at(0).at(2).toRectF());
    EXPECT_TRUE(entry(1, 2)->isSelected());
    EXPECT_EQ(cell(1, 2), v.currentCell());

    hidden->clear();
    release(1, 2, Qt::LeftButton);
    EXPECT_EQ(1, cards->size()) << "no second card";
    EXPECT_FALSE(entry(1, 2)->isSelected());
    EXPECT_GE(hidden->size(), 1);

    // Right button and empty cells do nothing without tap-and-hold.
    release(0, 0, Qt::RightButton);
    release(4, 0, Qt::LeftButton);
    EXPECT_EQ(1, cards->size());
}

// Here the left button stands for a tap and the right one for a hold. A tap selects without a
// card. A hold opens the card of an entry that is not selected, but on the selected one it only
// deselects, so the hold on (0, 0) is what brings the first card.
TEST_F(RecViewTest, TapAndHoldSelectsOnTapAndOpensOnHold)
{
    threeLists();
    RecView &v = makeView();
    v.setTapAndHold(true);
    v.setRecordingsGroup(recordings.get());
    release(2, 2, Qt::LeftButton);
    EXPECT_EQ(0, cards->size()) << "a tap only selects";
    EXPECT_TRUE(entry(2, 2)->isSelected());
    EXPECT_EQ(cell(2, 2), v.currentCell());
    release(2, 2, Qt::RightButton);
    EXPECT_EQ(0, cards->size()) << "holding the selected entry deselects it";
    release(0, 0, Qt::RightButton);
    ASSERT_EQ(1, cards->size()) << "a hold opens the card";
    EXPECT_EQ(entry(0, 0), cards->at(0).at(1).value<MediaObject *>());
}

// The argument chooses how much is dropped: false empties the table and disconnects the signals
// but keeps the group pointers, true sets those to null as well.
TEST_F(RecViewTest, ClearGroupsOnlyForgetsTheGroups)
{
    threeLists();
    timers = std::make_unique<RecGroup>(MediaObject::TYPE_SCHEDULINGS_GROUP);
    timers->addList("schedulings.playlist.all", 2, RecEntry::Timer, 500);
    RecView &v = makeView();
    v.setRecordingsGroup(recordings.get());
    v.setSchedulingsGroup(timers.get());

    v.clearGroups(false);
    EXPECT_EQ(0, table()->rowCount());
    EXPECT_EQ(recordings.get(), v.shownGroup());
    // Were the group still connected, this signal would fill the table again with five rows.
    recordings->emitContainedListUpdated(recordings->getListAt(0));
    EXPECT_EQ(0, table()->rowCount()) << "disconnected";

    // Setting the same group again has to refill the table and reconnect. A shortcut in the setter
    // for an unchanged pointer would leave the table empty after clearGroups(false).
    v.setRecordingsGroup(recordings.get());
    EXPECT_EQ(5, table()->rowCount());
    v.clearGroups(true);
    EXPECT_EQ(nullptr, v.shownGroup());
    EXPECT_EQ(nullptr, v.recordingsGroup());
    EXPECT_EQ(nullptr, v.schedulingsGroup());
    // The lists and entries stay with their owner.
    EXPECT_EQ(3, recordings->size());
    EXPECT_EQ(3, recordings->getListAt(0)->size());
    EXPECT_EQ(2, timers->getListAt(0)->size());
    navigate(Action::DOWN);
    EXPECT_EQ(0, table()->rowCount());
}

// A list that gets its first entry has to show its hidden column again. The row count stays 5, as
// monday is still the longest list.
TEST_F(RecViewTest, ListUpdatesReshapeTheTable)
{
    threeLists();
    RecView &v = makeView();
    v.setRecordingsGroup(recordings.get());
    auto *tomorrow = static_cast<RecList *>(recordings->getListAt(1));
    tomorrow->add(250, "late", RecEntry::Finished);
    recordings->emitContainedListUpdated(tomorrow);
    EXPECT_FALSE(table()->isColumnHidden(1));
    EXPECT_EQ(QStringLiteral("250"), idAt(0, 1));
    EXPECT_EQ(5, table()->rowCount());
    // Clicking a head changes nothing: the table is never sorted.
    emit v.headerSection()->sectionClicked(2);
    EXPECT_EQ(QStringLiteral("300"), idAt(0, 2));
}

// --- painting ---

namespace {

// A paint device that keeps what was drawn on it: texts, lines and pixmaps.
class DrawnRecorder : public QPaintDevice
{
public:
    // Stands in for a real engine and notes what QPainter hands down. It claims all features so
    // that the painter passes calls on instead of emulating them with other primitives. State
    // changes are dropped, so the noted coordinates are those given to the engine, without regard
    // to clips or pens.
    class Engine : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override { pixmaps << r; }
        // Texts and baselines grow together, so the same index in both describes one drawn text.
        // The point is the left end of the baseline, not the top corner of the text.
        void drawTextItem(const QPointF &at, const QTextItem &item) override
        {
            texts << item.text();
            baselines << at.y();
        }
        // One call may bring several lines, so they are stored singly and the list's size counts
        // lines, not calls.
        void drawLines(const QLineF *drawn, int count) override
        {
            for (int i = 0; i < count; ++i)
                lines << drawn[i];
        }
        void drawRects(const QRectF *drawn, int count) override
        {
            for (int i = 0; i < count; ++i)
                rects << drawn[i];
        }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        Type type() const override { return QPaintEngine::User; }

        QStringList texts;
        QList<qreal> baselines;
        QList<QLineF> lines;
        QList<QRectF> rects;
        QList<QRectF> pixmaps;
    };

    // The base class declares this const but wants a pointer the painter can change, hence the
    // mutable engine. Every recorder has its own, so a new device starts with empty lists.
    QPaintEngine *paintEngine() const override { return &engine; }
    // Fixed values make font sizes independent of the machine's screen: 400 x 200 pixels at 96
    // dpi, large enough for the usual cell of 300 x 136.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 400;
        case PdmHeight:
            return 200;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        // Qt divides this value by devicePixelRatioFScale(), so returning the scale itself amounts
        // to a ratio of 1.
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
    // The separator keeps two neighbouring texts from forming a match that was never drawn as one.
    QString allText() const { return engine.texts.join(QLatin1Char('|')); }

    mutable Engine engine;
};

// Paints with the delegate straight from a one-cell model, with no need for a view. What the view
// would store in a cell is set by hand through the same roles.
class RecPaintingTest : public RecViewTest
{
protected:
    // A cell of 300 x 136 with an entry.
    QStandardItem *entryItem(bool schedulings)
    {
        // The model takes ownership of the item and deletes the one that was at this place, so an
        // earlier returned pointer is invalid after the next call. The duration of 5400 seconds
        // matches 20:00 to 21:30 and reads as 1h 30min.
        auto *item = new QStandardItem;
        item->setData(42, D::RoleId);
        item->setData(QStringLiteral("Evening news"), D::RoleTitle);
        item->setData(QStringLiteral("What happened today"), D::RoleDescription);
        item->setData(5400u, D::RoleDuration);
        item->setData(false, D::RoleHilite);
        item->setData(QStringLiteral("20:00"), D::RoleStartTime);
        item->setData(QStringLiteral("21:30"), D::RoleEndTime);
        item->setData(QStringLiteral("10.06."), D::RoleDate);
        item->setData(QStringLiteral("Aurora"), D::RoleService);
        item->setData(schedulings, D::RoleSchedulings);
        QPixmap logo(32, 32);
        logo.fill(Qt::blue);
        item->setData(logo, D::RoleLogo);
        model.setItem(0, 0, item);
        return item;
    }
    QStandardItem *emptyItem()
    {
        auto *item = new QStandardItem;
        item->setData(QString(), D::RoleId);
        item->setData(QString(), D::RoleTitle);
        item->setData(QPixmap(), D::RoleLogo);
        model.setItem(0, 0, item);
        return item;
    }
    // The painter ends with this function, so the caller reads the recorder after painting has
    // finished. Only the rectangle of the option is filled in, and the current, selected and
    // blocked states come from the item's roles.
    void paintCell(RecViewItemDelegate &delegate, DrawnRecorder &device, int height = 136)
    {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, height);
        QPainter painter(&device);
        delegate.paint(&painter, option, model.index(0, 0));
    }
    // Fetched afresh for each delegate, so that a theme written in the middle of a test is the one
    // the next delegate gets.
    Properties *theme() { return ThemeHandler::instance()->getProperties(QStringLiteral("recordings.properties")); }

    QStandardItemModel model;
};

} // namespace

// The record and lock icons follow the screen's icon scale, yet never grow
// past a logo on a small screen.
TEST_F(RecPaintingTest, IconsFollowTheScaleWithinALogo)
{
    const QSize own = RecViewItemDelegate(theme()).recordIcon().size();
    ASSERT_FALSE(own.isEmpty());
    for (const qreal scale : {0.5, 1.0, 1.5, 2.5}) {
        SCOPED_TRACE(scale);
        ScreenGeometryUtils::setScaleFactor(scale);
        RecViewItemDelegate delegate(theme());
        for (const QPixmap &icon : {delegate.recordIcon(), delegate.lockIcon()}) {
            ASSERT_FALSE(icon.isNull());
            EXPECT_LE(std::max(icon.width(), icon.height()), delegate.logoSize());
        }
        // The icon scale applies until the longer side reaches the logo's size. For a logo of 60
        // and an icon of 40, for instance, a scale of 1.2 stands, while 2 is cut to 60 / 40 = 1.5.
        // The check below allows one pixel for rounding.
        const qreal expected = std::min(ScreenGeometryUtils::iconScale(),
                                        qreal(delegate.logoSize()) / std::max(own.width(), own.height()));
        EXPECT_NEAR(delegate.recordIcon().width(), own.width() * expected, 1.0);
        if (scale > 1)
            EXPECT_GT(delegate.recordIcon().width(), own.width()) << "grows on a large screen";
    }
    // The scale factor is shared by the whole process, so it is put back for the tests that
    // follow.
    ScreenGeometryUtils::setScaleFactor(1);
}

// The mode chooses the layout and the schedulings flag the wording. Mode 1 gives a timer its start
// and end and a recording only its start, both with the duration. Mode 0 joins service, date and
// start into one text. Blocking hides title and description but keeps the service and times, and a
// blocked timer's range is written without spaces, which the absent " - " verifies.
TEST_F(RecPaintingTest, CellTextsByModeAndBlock)
{
    const struct {
        const char *what;
        int mode;
        bool schedulings, blocked;
        QStringList shown, absent;
    } cases[] = {
        // Every row tells its service, date and start.
        {"timer, description", 1, true, false,
         {"Evening news", "Aurora", "What happened today", "10.06.", "20:00 - 21:30 (1h 30min)"}, {}},
        {"recording, description", 1, false, false, {"Evening news", "Aurora", "20:00 (1h 30min)", "10.06."}, {}},
        {"timer, list", 0, true, false, {"Evening news", "Aurora 10.06. 20:00"}, {"What happened today", "21:30"}},
        {"recording, list", 0, false, false, {"Evening news", "Aurora 10.06. 20:00"}, {"What happened today"}},
        {"blocked timer, description", 1, true, true,
         {"Blocked by parental control", "Aurora", "20:00-21:30"}, {"Evening news", "What happened today", " - "}},
        {"blocked timer, list", 0, true, true, {"Blocked by parental control", "Aurora 10.06. 20:00"},
         {"Evening news", "21:30"}},
        {"blocked recording, description", 1, false, true, {"Aurora", "20:00 (1h 30min)"}, {"Evening news"}},
    };
    for (const auto &c : cases) {
        QStandardItem *item = entryItem(c.schedulings);
        item->setData(c.blocked, D::RoleBlocked);
        RecViewItemDelegate delegate(theme());
        delegate.setMode(c.mode);
        DrawnRecorder device;
        paintCell(delegate, device);
        const QString drawn = device.allText();
        for (const QString &text : c.shown)
            EXPECT_TRUE(drawn.contains(text)) << c.what << ": " << qPrintable(text) << " in " << qPrintable(drawn);
        for (const QString &text : c.absent)
            EXPECT_FALSE(drawn.contains(text)) << c.what << ": " << qPrintable(text) << " in " << qPrintable(drawn);
    }
}

// A row shorter than the description's room (a small screen's) still shows
// its date and time line inside the cell, below the title and service.
TEST_F(RecPaintingTest, TimeLineStaysInsideAShortCell)
{
    // 136 is the usual height, and the other two leave less and less room. A time line placed at a
    // fixed offset from the top would fall out of the cell at 70.
    for (const int height : {136, 90, 70}) {
        entryItem(false);
        RecViewItemDelegate delegate(theme());
        delegate.setMode(1);
        DrawnRecorder device;
        paintCell(delegate, device, height);
        const QStringList &texts = device.engine.texts;
        const int title = texts.indexOf(QStringLiteral("Evening news"));
        const int date = texts.indexOf(QStringLiteral("10.06."));
        const int time = texts.indexOf(QStringLiteral("20:00 (1h 30min)"));
        // indexOf() gives -1 for a text that was not drawn. These must stop the test, as the
        // values serve as indexes into the baselines below.
        ASSERT_GE(title, 0) << height;
        ASSERT_GE(date, 0) << height;
        ASSERT_GE(time, 0) << height;
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_LE(device.engine.baselines[i], height) << height << ": " << qPrintable(texts[i]);
        EXPECT_GT(device.engine.baselines[date], device.engine.baselines[title]) << height;
        EXPECT_GT(device.engine.baselines[time], device.engine.baselines[title]) << height;
    }
}

// The delegate tells a layout check each text it draws and where; at a
// small and a 4K scale the texts of a cell stay inside it and apart (the
// service line once started inside the title's descenders).
TEST_F(RecPaintingTest, ReportedCellTextsStayInsideTheCellAndApart)
{
    // Fonts and sizes are fixed here because the result depends on their heights, and the theme
    // from SetUp() does not name these four.
    writeTheme("recordings.properties", "string:title-text-font:Liberation Sans,15,1,0;\n"
                                        "string:time-text-font:Liberation Sans,13,0,0;\n"
                                        "string:description-text-font:Liberation Sans,13,0,0;\n"
                                        "string:date-text-font:Liberation Sans,13,0,0;\n");
    struct Drawn
    {
        QRectF rect;
        QString text;
    };
    QList<Drawn> drawn;
    // The reporter is set for the class, not for one delegate, and it writes into the local list
    // by reference. It therefore has to be taken away before the test returns, or a later paint
    // would write into a dead list.
    PlaylistDelegate::setTextReporter(
        [&](QPainter *, const QRectF &rect, const QString &text) { drawn << Drawn{rect, text}; });
    for (const qreal scale : {480 / 720.0, 3.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        ScreenGeometryUtils::setScaleFactor(scale);
        entryItem(false);
        RecViewItemDelegate delegate(theme());
        delegate.setMode(1);
        // The cell grows with the scale: 480 x 136 becomes 320 x 90 at two thirds and 1440 x 408
        // at 3.
        const QRect cell(0, 0, int(480 * scale), int(136 * scale));
        QImage image(cell.size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = cell;
        drawn.clear();
        delegate.paint(&painter, option, model.index(0, 0));
        QStringList texts;
        for (const Drawn &d : drawn)
            texts << d.text;
        for (const char *expected : {"Evening news", "Aurora", "What happened today", "10.06.", "20:00 (1h 30min)"})
            EXPECT_TRUE(texts.contains(QLatin1String(expected))) << expected << " in " << qPrintable(texts.join('|'));
        for (int i = 0; i < drawn.size(); ++i) {
            EXPECT_TRUE(QRectF(cell).contains(drawn[i].rect)) << qPrintable(drawn[i].text);
            for (int j = i + 1; j < drawn.size(); ++j) {
                // A strip of a pixel or two is the fonts' spacing.
                const QRectF common = drawn[i].rect & drawn[j].rect;
                // Being thin in one direction is enough: two lines of text that share 200 pixels
                // of width but only 1 of height pass, while a shared area of 200 x 5 fails.
                // Rectangles that do not meet give an empty one and pass too.
                EXPECT_TRUE(common.width() <= 2 || common.height() <= 2)
                    << qPrintable(drawn[i].text) << " over " << qPrintable(drawn[j].text) << " by "
                    << common.height() << " px";
            }
        }
    }
    PlaylistDelegate::setTextReporter(nullptr);
    ScreenGeometryUtils::setScaleFactor(1);
}

TEST_F(RecPaintingTest, ListModeDrawsLogoTitleHighlightAndGridOnly)
{
    QStandardItem *item = entryItem(false);
    item->setData(true, D::RoleCurrent);
    RecViewItemDelegate delegate(theme());
    delegate.setMode(0);
    DrawnRecorder device;
    paintCell(delegate, device);
    // Compares the whole list, so an extra text or another order fails as well, not just a missing
    // one.
    EXPECT_EQ((QStringList{QStringLiteral("Evening news"), QStringLiteral("Aurora 10.06. 20:00")}),
              device.engine.texts);
    EXPECT_EQ(1, device.engine.pixmaps.size()) << "the logo";
    EXPECT_EQ(4, device.engine.lines.size()) << "two vertical and two horizontal grid lines";

    // The current cell is filled with the hilite colour.
    writeTheme("recordings.properties", "string:hilite-color:00FF00FF\nstring:selected-color:0000FF\n");
    RecViewItemDelegate themed(theme());
    QImage image(300, 136, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 136);
    themed.paint(&painter, option, model.index(0, 0));
    EXPECT_EQ(qRgb(0, 255, 0), image.pixel(150, 60));
    item->setData(false, D::RoleCurrent);
    item->setData(true, D::RoleSelected);
    // Painted over the same image, so the blue of the selected cell has to cover the green left by
    // the current one.
    themed.paint(&painter, option, model.index(0, 0));
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(150, 60));
}

// The setting adds two horizontal lines to the two vertical ones. With it off, equal x values at
// both ends show that the remaining two are the vertical pair.
TEST_F(RecPaintingTest, EmptyCellsGetHorizontalLinesOnlyWhenAsked)
{
    const struct {
        QByteArray theme;
        int lines;
    } cases[] = {{"int:draw-horizontal-line-to-empty-cell:1\n", 4}, {"int:draw-horizontal-line-to-empty-cell:0\n", 2}};
    for (const auto &c : cases) {
        writeTheme("recordings.properties", c.theme);
        emptyItem();
        RecViewItemDelegate delegate(theme());
        DrawnRecorder device;
        paintCell(delegate, device);
        EXPECT_EQ(c.lines, device.engine.lines.size()) << c.theme.constData();
        for (const QLineF &line : device.engine.lines) {
            if (c.lines == 2) {
                EXPECT_EQ(line.x1(), line.x2()) << "vertical only";
            }
        }
        EXPECT_TRUE(device.engine.texts.join(QString()).trimmed().isEmpty());
    }
}

namespace {

// Makes the protected paintSection() callable, so a single head can be painted on a recorder
// without showing a table.
class OpenHeader : public RecViewHeaderSection
{
public:
    using RecViewHeaderSection::paintSection;
    using RecViewHeaderSection::RecViewHeaderSection;
};

} // namespace

TEST_F(RecPaintingTest, HeadsTranslateTheListKeys)
{
    // Fixes the number of keys, since the loop below would pass without checking anything if the
    // list were empty. A key without a translation comes back unchanged, which the comparison with
    // the key itself detects.
    ASSERT_EQ(30, RecViewHeaderSection::listKeys().size());
    OpenHeader header(theme(), nullptr);
    for (const QString &key : RecViewHeaderSection::listKeys()) {
        EXPECT_NE(key, header.label(key)) << qPrintable(key);
        EXPECT_FALSE(header.label(key).isEmpty()) << qPrintable(key);
    }
    // A name that is not among the keys is shown as it stands, so lists with free names keep them.
    EXPECT_EQ(QStringLiteral("My films"), header.label(QStringLiteral("My films")));

    RecGroup group(MediaObject::TYPE_RECORDINGS_GROUP);
    group.addList("recordings.playlist.today", 1, RecEntry::Finished, 1);
    group.addList("My films", 1, RecEntry::Finished, 10);
    const struct {
        MediaListGroup *group;
        int section;
        QString text;
    } cases[] = {{&group, 0, "Today"}, {&group, 1, "My films"}, {&group, 2, ""}, {nullptr, 0, ""}};
    for (const auto &c : cases) {
        header.setGroup(c.group);
        DrawnRecorder device;
        {
            // The inner block ends the painter before the recorder is read and before it goes out
            // of scope, as a paint device must outlive its painter.
            QPainter painter(&device);
            header.paintSection(&painter, QRect(0, 0, 250, 48), c.section);
        }
        EXPECT_EQ(c.text, device.allText()) << c.section;
        EXPECT_EQ(c.text.isEmpty() ? 0 : 1, device.engine.lines.size()) << "the line under a head";
    }
}
