// The programme guide in use: the focused cell and its moves, the focus
// cycle, mouse and tap-and-hold, modes, the enabled state and the find bar.
// Helsinki time, fixed clock, offscreen, the view in an active scene.
#include "orvanetv/action.h"
#include "orvanetv/advanced_kinetic_scroller.h"
#include "orvanetv/button_base.h"
#include "orvanetv/esg_program_item_delegate.h"
#include "orvanetv/esg_service_header_section.h"
#include "orvanetv/esg_view.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/text_widgets.h"

#include "fake_catalogue.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <cstdlib>
#include <ctime>
#include <memory>

using namespace orvane_test;
using D = ESGProgramItemDelegate;

namespace {
// Gives an empty string for a button that is not a TextIconButton, so a wrong button type shows up
// as a failed comparison and not as a null dereference.
QString buttonText(ButtonBase *button)
{
    auto *text = qobject_cast<TextIconButton *>(button);
    return text ? text->toolButton()->text() : QString();
}
} // namespace

namespace {

// Initialised before the tests run, so the zone is in place when the first local time is built.
// The value is used just in SetUp, which asserts on it.
const bool helsinki = [] {
    setenv("TZ", "Europe/Helsinki", 1);
    tzset();
    return true;
}();

// Reads the given wall-clock time in the zone set above. In June Helsinki is three hours ahead of
// UTC, so 12:00 here is 09:00 UTC.
QDateTime local(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Holds one guide with the plugin, service list, scene and clock behind it. A test calls makeGuide
// first and then drives the view through act, key or direct calls.
class GuideUseTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(helsinki);
        ToolkitTest::SetUp();
        // QSignalSpy can record custom pointer arguments only when their types are registered, and
        // tests below read OvService and OvProgram pointers back out of the spies.
        qRegisterMetaType<OvService *>();
        qRegisterMetaType<OvProgram *>();
        qRegisterMetaType<MediaList *>();
        qRegisterMetaType<MediaListGroup *>();
        // A short scroll animation keeps settle quick; the theme file is written before makeGuide
        // constructs the view.
        writeTheme("esg.properties", "int:kinetic-scroll-animation-duration:20\n");
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR "/orvane_en.qm")));
        QCoreApplication::installTranslator(&translator);
        // No window shows this scene, so nothing would activate it. Without an active scene its
        // items do not get real keyboard focus, and the hasFocus checks would fail.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
        // With the automatic update task off, the service list does not change in the middle of a
        // test. A test that wants an update calls slot_updateTask itself.
        services.setUpdateTaskEnabled(false);
        // Ten past twelve lies inside the first programme, 12:00 to 12:30, which is row 0. The
        // clock function reads this member on each call, so a test could move time by assigning to
        // it.
        now = local(2026, 6, 10, 12, 10);
        ModelClock::setNowFunction([this] { return now; });
    }
    void TearDown() override
    {
        // The view goes first, while the services, the scene and the clock it was built on still
        // exist. The clock function is cleared next because it captures this fixture, which is
        // about to be destroyed.
        view.reset();
        ModelClock::setNowFunction(nullptr);
        QCoreApplication::removeTranslator(&translator);
        ToolkitTest::TearDown();
    }
    // n services of half-hour programmes from 12:00 to 18:00: 12 rows.
    ESGView &makeGuide(int n, int width = 1000, int height = 720)
    {
        // Column i is service i, and row r starts at 12:00 plus r half hours: row 1 is P1230 and
        // row 10 is P1700. Services are added to those already in the plugin, so a test that
        // builds a second guide has to empty the plugin first.
        for (int i = 0; i < n; ++i) {
            FakeService *service = plugin.addService("S" + std::to_string(i + 1), i + 1);
            for (QDateTime at = local(2026, 6, 10, 12, 0); at < local(2026, 6, 10, 18, 0); at = at.addSecs(1800))
                service->addProgram(at, at.addSecs(1800), "P" + at.toString("hhmm").toStdString());
        }
        services.setServices(plugin.getServices(), 0, 0);
        view = std::make_unique<ESGView>();
        scene.addItem(view.get());
        view->setViewSize(width, height);
        view->setServices(&services);
        view->show();
        QCoreApplication::processEvents();
        // Runs the dribbler's timer slot by hand until no work is left, so tests need not wait for
        // its timer. Cells in far columns may still have no item afterwards, so check
        // table()->item() for null there.
        while (view->isDribbling())
            view->slot_tableDribblerTimeout();
        return *view;
    }
    // Returns the action's type after the view has handled it. Zero means the view consumed the
    // action; any other value means it is left for the caller. For BACK, data true stands for a
    // key held down, and card says that a programme card is up.
    int act(int type, QVariant data = QVariant(), bool card = false)
    {
        Action action(nullptr, type, data);
        view->handleAction(&action, card);
        return action.type();
    }
    // What the guide's control does with a key: the view first, then moves.
    void key(int type)
    {
        // A consumed action comes back with type 0 and must not also move the cell; otherwise one
        // key press would act twice.
        Action action(nullptr, type);
        view->handleAction(&action, false);
        if (action.type() != 0)
            view->moveFocus(action.type());
    }
    // The point is (column, row), while setFocusedCell and table()->item take (row, column). After
    // setFocusedCell(9, 5) this gives QPoint(5, 9). Without a focused cell it gives (-1, -1).
    QPoint focused() const
    {
        QTableWidgetItem *item = view->focusedCellItem();
        return item ? QPoint(item->column(), item->row()) : QPoint(-1, -1);
    }
    // Polls up to 200 times for 10 ms, about two seconds, and returns false if the scroller is
    // still moving then. It returns at once when nothing is animating.
    bool settle()
    {
        AdvancedKineticScroller *scroller = view->kineticScroller();
        for (int i = 0; i < 200 && scroller->isAnimating(); ++i)
            QTest::qWait(10);
        return !scroller->isAnimating();
    }
    QTableWidget *table() const { return view->tableWidget(); }

    QTranslator translator;
    QGraphicsScene scene;
    QDateTime now;
    FakeBroadcastPlugin plugin;
    OvServices services;
    // Declared last, so it is destroyed before the scene, services and plugin even if TearDown did
    // not reset it. The scene also holds the item, but a graphics item removes itself from its
    // scene when deleted.
    std::unique_ptr<ESGView> view;
};

} // namespace

TEST_F(GuideUseTest, FirstMoveOnlyFocusesTheTopLeftVisibleCell)
{
    ESGView &v = makeGuide(6);
    // Row and column -1 take the focus off the grid, which gives the state where no cell is
    // focused.
    v.setFocusedCell(-1, -1);
    ASSERT_EQ(v.focusedCellItem(), nullptr);
    QSignalSpy hidden(&v, &ESGView::signal_hideProgramInfoCard);
    v.moveFocus(Action::DOWN);
    // Probes five pixels inside the viewport's corner to find the top left visible cell. DOWN has
    // picked that cell and has not gone on to the row below it.
    EXPECT_EQ(focused(), QPoint(table()->columnAt(5), table()->rowAt(5)));
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_TRUE(v.focusedCellItem()->data(D::RoleFocused).toBool());
}

TEST_F(GuideUseTest, MovesStopAtTheEdgesAndStillHideTheCard)
{
    ESGView &v = makeGuide(6);
    // Rows in one page step, counting 112 pixels a row and rounding down: a height of 600 would
    // give 5. At least 2 is needed so that the page moves from rows 1 and 10 overshoot the grid: 1
    // - 2 and 10 + 2 must be cut back to rows 0 and 11.
    const int perPage = table()->height() / 112;
    ASSERT_GE(perPage, 2);
    // Points are (column, row) in a grid of 6 columns and 12 rows. NEXT_CHANNEL pages up and
    // PREV_CHANNEL pages down. The group moves step three columns and stop at the edge: 2 goes to
    // 5, 4 + 3 is cut to 5, and 1 - 3 is cut to 0.
    const struct {
        QPoint from;
        int type;
        QPoint to;
    } cases[] = {
        {{0, 0}, Action::UP, {0, 0}},
        {{0, 0}, Action::LEFT, {0, 0}},
        {{0, 11}, Action::DOWN, {0, 11}},
        {{5, 3}, Action::RIGHT, {5, 3}},
        {{1, 4}, Action::UP, {1, 3}},
        {{1, 4}, Action::DOWN, {1, 5}},
        {{1, 4}, Action::LEFT, {0, 4}},
        {{1, 4}, Action::RIGHT, {2, 4}},
        {{0, 1}, Action::NEXT_CHANNEL, {0, 0}},
        {{0, 10}, Action::PREV_CHANNEL, {0, 11}},
        {{0, 0}, Action::PREV_CHANNEL, {0, perPage}},
        {{0, perPage + 1}, Action::NEXT_CHANNEL, {0, 1}},
        {{2, 0}, Action::NEXT_GROUP, {5, 0}},
        {{4, 0}, Action::NEXT_GROUP, {5, 0}},
        {{5, 0}, Action::PREV_GROUP, {2, 0}},
        {{1, 0}, Action::PREV_GROUP, {0, 0}},
    };
    for (const auto &c : cases) {
        // An earlier case may have scrolled the grid, so each one starts again from a reset
        // scroller.
        v.resetScroller();
        v.setFocusedCell(c.from.y(), c.from.x());
        ASSERT_EQ(focused(), c.from);
        // Created after the cell is set, so the count covers the move alone. One signal is
        // expected even from a move that goes nowhere.
        QSignalSpy hidden(&v, &ESGView::signal_hideProgramInfoCard);
        v.moveFocus(c.type);
        EXPECT_EQ(focused(), c.to) << c.type << " from " << c.from.x() << "," << c.from.y();
        EXPECT_EQ(hidden.count(), 1) << c.type;
        // Waits out the animation, since a move made during it would be dropped and the next case
        // would fail for the wrong reason.
        EXPECT_TRUE(settle());
    }
}

TEST_F(GuideUseTest, NextGroupPagesTheScrollerOnce)
{
    ESGView &v = makeGuide(9);
    // The numbers below rest on four visible columns: focus steps by three, while the scroller
    // pages by four.
    ASSERT_EQ(v.visibleColumnCount(), 4);
    v.setFocusedCell(0, 2);
    v.moveFocus(Action::NEXT_GROUP);
    EXPECT_EQ(focused(), QPoint(5, 0));
    ASSERT_TRUE(settle());
    EXPECT_EQ(v.kineticScroller()->currentHorizontalPage(), 1);
    // Page 1 starts at column 4, so the focused column 5 is the second one in view. Focus went
    // from 2 to 5, and the grid moved by one whole page.
    EXPECT_EQ(table()->columnAt(5), 4);
    // While the grid moves, moves are ignored.
    v.moveFocus(Action::PREV_GROUP);
    ASSERT_TRUE(v.isScrolling());
    v.moveFocus(Action::RIGHT);
    // PREV_GROUP has already taken the focus from 5 back to 2. Had RIGHT not been dropped, the
    // column would be 3.
    EXPECT_EQ(focused(), QPoint(2, 0));
    ASSERT_TRUE(settle());
    EXPECT_EQ(v.kineticScroller()->currentHorizontalPage(), 0);
}

TEST_F(GuideUseTest, RememberedCellBeyondAShrunkGridRestoresToTheOrigin)
{
    ESGView &v = makeGuide(6);
    v.setFocusedCell(9, 5);
    v.setFocusedCell(-1, -1);
    // Clearing the focus leaves the remembered row in place, and restoreFocusedCell depends on
    // that.
    EXPECT_EQ(v.focusedRow(), 9);
    v.restoreFocusedCell();
    EXPECT_EQ(focused(), QPoint(5, 9));

    // Two services and every programme from 14:00 on go: 4 columns, 4 rows.
    for (int i = 0; i < 2; ++i)
        plugin.removeService(plugin.getServices().back());
    services.setServices(plugin.getServices(), 0, 0);
    for (Service *item : plugin.getServices()) {
        auto *service = static_cast<FakeService *>(item);
        // Programmes are dropped from the end, so those starting at 12:00, 12:30, 13:00 and 13:30
        // remain as four rows.
        while (service->guide.size() > 4)
            service->removeProgram(service->guide.back().get());
        services.setContentUpdated(service);
    }
    // The automatic task is off, so the flagged services are processed here by hand. The grid
    // builder must run after that, or the table would still have its old size in the asserts
    // below.
    services.slot_updateTask();
    v.gridBuilder()->processNow();
    ASSERT_EQ(table()->rowCount(), 4);
    ASSERT_EQ(table()->columnCount(), 4);
    // The remembered row 9 and column 5 both lie outside the 4 by 4 grid. The restore goes to the
    // origin, not to the nearest cell left, which would be (3, 3).
    v.restoreFocusedCell();
    EXPECT_EQ(focused(), QPoint(0, 0));
}

TEST_F(GuideUseTest, ModeToggleKeepsTheTopCellAndNamesTheNextMode)
{
    ESGView &v = makeGuide(6);
    table()->scrollToItem(table()->item(3, 0), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(table()->rowAt(5), 3);
    ASSERT_FALSE(v.isListMode());
    v.clickListViewButton();
    EXPECT_TRUE(v.isListMode());
    // The row has to be kept, not the pixel offset. With rows of 112 pixels row 3 starts at 336,
    // and at 58 pixels a row that offset would fall in row 5.
    EXPECT_EQ(table()->rowAt(5), 3);
    EXPECT_EQ(table()->rowHeight(3), 58);
    // The label names the mode a click would switch to, so list mode shows the description text.
    // Comparing through translate keeps the test free of the wording in the translation file.
    EXPECT_EQ(buttonText(v.listViewButtonWidget()), QCoreApplication::translate("ESGView", "button.descriptionview"));
    // The delegate's mode follows the toggle: 0 in list mode, 1 in the description view.
    EXPECT_EQ(v.itemDelegate()->mode(), 0);
    v.clickListViewButton();
    EXPECT_FALSE(v.isListMode());
    EXPECT_EQ(table()->rowAt(5), 3);
    EXPECT_EQ(buttonText(v.listViewButtonWidget()), QCoreApplication::translate("ESGView", "button.listview"));
    EXPECT_EQ(v.itemDelegate()->mode(), 1);
}

// Forward: table -> top bar -> header (service marked) -> table at the
// header's column; backward the other way round.
TEST_F(GuideUseTest, FocusCycleRunsThroughTopBarHeaderAndTable)
{
    ESGView &v = makeGuide(6);
    v.setFocusedCell(2, 1);
    table()->setFocus();
    ASSERT_TRUE(table()->hasFocus());

    EXPECT_EQ(act(Action::FOCUS_NEXT), 0);
    EXPECT_NE(v.topBarWidget()->focusedWidget(), nullptr);
    // The cell loses its focus here but its position is remembered. The next step uses its column,
    // 1, to choose the header section.
    EXPECT_EQ(v.focusedCellItem(), nullptr);

    EXPECT_EQ(act(Action::FOCUS_NEXT), 0);
    EXPECT_EQ(v.topBarWidget()->focusedWidget(), nullptr);
    EXPECT_TRUE(v.serviceHeader()->hasFocus());
    EXPECT_EQ(v.serviceHeader()->focusedSection(), 1);
    EXPECT_TRUE(services.getServiceAt(1)->isMarked());
    EXPECT_EQ(v.focusedCellItem(), nullptr);

    // In the header, right moves the service; the next step lands there.
    EXPECT_EQ(act(Action::RIGHT), 0);
    EXPECT_EQ(v.serviceHeader()->focusedSection(), 2);
    EXPECT_EQ(act(Action::FOCUS_NEXT), 0);
    EXPECT_TRUE(table()->hasFocus());
    EXPECT_FALSE(services.getServiceAt(2)->isMarked());
    // Row 2 comes from the remembered cell and column 2 from the header, so the focus returns one
    // column to the right of where it started.
    EXPECT_EQ(focused(), QPoint(2, 2));

    EXPECT_EQ(act(Action::FOCUS_PREVIOUS), 0);
    EXPECT_TRUE(v.serviceHeader()->hasFocus());
    EXPECT_TRUE(services.getServiceAt(2)->isMarked());
    EXPECT_EQ(act(Action::FOCUS_PREVIOUS), 0);
    EXPECT_NE(v.topBarWidget()->focusedWidget(), nullptr);
    EXPECT_FALSE(services.getServiceAt(2)->isMarked());
    EXPECT_EQ(act(Action::FOCUS_PREVIOUS), 0);
    EXPECT_TRUE(table()->hasFocus());
    EXPECT_EQ(focused(), QPoint(2, 2));

    // Enter on a top-bar button clicks it.
    act(Action::FOCUS_NEXT);
    v.topBarWidget()->setFocusedWidget(v.listViewButtonWidget());
    EXPECT_EQ(act(Action::ENTER), 0);
    EXPECT_TRUE(v.isListMode());
}

// Playing from the header takes the guide's scene off screen with the header
// focused; the next visit starts in the grid with no service marked. A click
// into the grid takes the mark away too.
TEST_F(GuideUseTest, HeaderMarkGoesWhenTheFocusLeavesTheHeader)
{
    ESGView &v = makeGuide(3);
    v.setFocusedCell(1, 0);
    table()->setFocus();
    act(Action::FOCUS_NEXT);
    act(Action::FOCUS_NEXT);
    act(Action::RIGHT);
    ASSERT_TRUE(v.serviceHeader()->hasFocus());
    ASSERT_TRUE(services.getServiceAt(1)->isMarked());
    // Counts marks over the whole service list, so a mark left behind on any column is noticed,
    // not just one on the current service.
    auto markedCount = [this] {
        int n = 0;
        for (int i = 0; i < services.size(); ++i)
            n += services.getServiceAt(i)->isMarked();
        return n;
    };

    // Deactivating and activating the scene stands for leaving the guide and coming back. The
    // header had the focus before, so restoreFocusedCell has to move it to the table.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&scene, &deactivate);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    v.restoreFocusedCell();
    EXPECT_TRUE(table()->hasFocus());
    EXPECT_EQ(markedCount(), 0);
    // The cell is the one set at the start, row 1 and column 0. The header's move to section 1 is
    // not carried over here, unlike a focus step from the header into the table.
    EXPECT_EQ(focused(), QPoint(0, 1));

    act(Action::FOCUS_PREVIOUS);
    ASSERT_TRUE(v.serviceHeader()->hasFocus());
    ASSERT_EQ(markedCount(), 1);
    // Focus set directly on the table, without a focus action, must clear the mark as well.
    table()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(markedCount(), 0);
}

TEST_F(GuideUseTest, ArrowsFromABarRefocusTheRememberedCellBeforeMoving)
{
    ESGView &v = makeGuide(6);
    v.setFocusedCell(4, 1);
    act(Action::FOCUS_NEXT); // top bar, no cell
    ASSERT_EQ(v.focusedCellItem(), nullptr);
    // The bar keeps left and right itself.
    EXPECT_EQ(act(Action::RIGHT), 0);
    EXPECT_EQ(v.focusedCellItem(), nullptr);
    // With no widget focused in the bar, the arrow is no longer the bar's to keep.
    v.topBarWidget()->clearFocusedWidget();
    key(Action::DOWN);
    // The remembered cell is row 4, column 1, and a single press lands on row 5. This differs from
    // the case with no remembered cell, where the first move just picks a starting cell.
    EXPECT_EQ(focused(), QPoint(1, 5));
    EXPECT_TRUE(table()->hasFocus());
}

TEST_F(GuideUseTest, ClickFocusesAndOpensTheCardUnlessTapAndHold)
{
    for (int tapAndHold : {0, 1}) {
        // The setting is written before the guide is rebuilt, so each pass gets a view made under
        // its own value.
        writeTheme("general.properties", QByteArray("int:use_tap_and_hold_trigger:") +
                                             QByteArray::number(tapAndHold) + "\n");
        // The old view is dropped before its services are removed. Emptying the plugin matters
        // too: makeGuide adds to it, and the second pass would otherwise have eight columns.
        view.reset();
        while (!plugin.getServices().empty())
            plugin.removeService(plugin.getServices().back());
        services.setServices(plugin.getServices(), 0, 0);
        ESGView &v = makeGuide(4);
        QSignalSpy shown(&v, &ESGView::signal_showProgramInfoCard);
        QSignalSpy hidden(&v, &ESGView::signal_hideProgramInfoCard);
        const QRect cell = table()->visualItemRect(table()->item(1, 2));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(focused(), QPoint(2, 1)) << tapAndHold;
        EXPECT_GE(hidden.count(), 1);
        ASSERT_EQ(shown.count(), tapAndHold ? 0 : 1) << tapAndHold;
        if (!tapAndHold) {
            // The clicked cell is row 1, column 2, so the signal carries service 2, its 12:30
            // programme and the cell's own rectangle.
            EXPECT_EQ(shown.at(0).at(0).value<OvService *>(), services.getServiceAt(2));
            EXPECT_EQ(shown.at(0).at(1).value<OvProgram *>()->getTitle(), "P1230");
            EXPECT_EQ(shown.at(0).at(2).toRectF(), QRectF(cell));
            EXPECT_TRUE(shown.at(0).at(1).value<OvProgram *>()->isSelected());
        }
        // A long press (the context-menu request) opens the card either way.
        emit table()->customContextMenuRequested(cell.center());
        // With tap and hold the click showed nothing, so this is the first card. Otherwise the
        // click already counted once and the total is 2.
        EXPECT_EQ(shown.count(), tapAndHold ? 1 : 2) << tapAndHold;
    }
}

TEST_F(GuideUseTest, InputIsIgnoredWhileNotInteractiveAndButtonsEndEnabled)
{
    ESGView &v = makeGuide(4);
    v.setFocusedCell(0, 0);
    v.setInteractive(false);
    // The back button stays enabled, so its click does reach the view, and the view itself has to
    // drop it.
    EXPECT_TRUE(v.backButtonWidget()->isEnabled());
    QSignalSpy back(&v, &ESGView::signal_backButtonClicked);
    QSignalSpy selector(&v, &ESGView::signal_showTimeSelector);
    QSignalSpy shown(&v, &ESGView::signal_showProgramInfoCard);
    v.clickBackButton();
    v.clickSelectTimeButton();
    v.clickListViewButton();
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->visualItemRect(table()->item(1, 1)).center());
    // A header click normally queues a delayed play. pendingPlay staying at -1 shows that nothing
    // was queued, without waiting for the delay to pass.
    emit v.serviceHeader()->sectionClicked(1);
    EXPECT_EQ(back.count(), 0);
    EXPECT_EQ(selector.count(), 0);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(v.isListMode());
    EXPECT_EQ(focused(), QPoint(0, 0));
    EXPECT_EQ(v.pendingPlay(), -1);

    v.setInteractive(true);
    v.clickSelectTimeButton();
    EXPECT_EQ(selector.count(), 1);
    // A separate switch from setInteractive: the view is interactive again here, yet the disabled
    // buttons send nothing.
    v.setButtonsEnabled(false);
    EXPECT_FALSE(v.findButtonWidget()->isEnabled());
    v.clickBackButton();
    EXPECT_EQ(back.count(), 0);
}

TEST_F(GuideUseTest, HeaderClicksWithinTheDelayPlayTheFirstServiceOnce)
{
    writeTheme("esg.properties", "int:service-play-delay:50\n");
    ESGView &v = makeGuide(4);
    QSignalSpy play(&v, &ESGView::signal_play);
    emit v.serviceHeader()->sectionClicked(1);
    emit v.serviceHeader()->sectionClicked(3);
    // pendingPlay holds the column waiting to be played. The click on 3 arrives while 1 is waiting
    // and neither replaces it nor adds a second play.
    EXPECT_EQ(v.pendingPlay(), 1);
    EXPECT_TRUE(services.getServiceAt(1)->isSelected());
    ASSERT_TRUE(play.wait(5000));
    ASSERT_EQ(play.count(), 1);
    EXPECT_EQ(play.at(0).at(0).value<OvService *>(), services.getServiceAt(1));
    // The value returns to -1 once the play is sent, so a later header click can queue again.
    EXPECT_EQ(v.pendingPlay(), -1);

    // The focused cell's service plays at once.
    v.setFocusedCell(2, 3);
    v.playFocusedService();
    // Checked without a wait: playing the focused cell's service skips the delay. The cell is row
    // 2, column 3, hence service 3.
    ASSERT_EQ(play.count(), 2);
    EXPECT_EQ(play.at(1).at(0).value<OvService *>(), services.getServiceAt(3));
}

TEST_F(GuideUseTest, FindBarKeepsItsKeysAndBackClosesOnlyAnEmptyField)
{
    ESGView &v = makeGuide(4);
    QSignalSpy closed(&v, &ESGView::signal_closeFindClicked);
    QSignalSpy next(&v, &ESGView::signal_nextFindClicked);
    QSignalSpy previous(&v, &ESGView::signal_previousFindClicked);
    QSignalSpy find(&v, &ESGView::signal_newFind);
    v.openFind();
    ASSERT_TRUE(v.findBarWidget()->isVisible());
    ASSERT_FALSE(v.topBarWidget()->isVisible());
    EXPECT_TRUE(v.findInputWidget()->hasFocus());
    // Opening the bar sets one key press to be ignored. The count is cleared on the next line so
    // that it does not affect the keys sent below.
    EXPECT_EQ(v.findInputWidget()->ignoredKeyPresses(), 1);
    v.findInputWidget()->setIgnoredKeyPresses(0);

    // Typing and arrows stay; page keys step the matches.
    for (int type : {Action::LEFT, Action::UP, Action::ACTION1, Action::NUMERIC_INPUT})
        EXPECT_EQ(act(type), 0) << type;
    EXPECT_TRUE(v.findBarWidget()->isVisible());
    EXPECT_EQ(act(Action::NEXT_CHANNEL), 0);
    EXPECT_EQ(act(Action::PREV_CHANNEL), 0);
    EXPECT_EQ(previous.count(), 1);
    EXPECT_EQ(next.count(), 1);

    // Back in a field with text, or held down, edits; in an empty one it closes.
    v.findBarWidget()->setFocusedWidget(v.findInputWidget());
    v.findInputWidget()->lineEdit()->setText("Me");
    EXPECT_EQ(act(Action::BACK), 0);
    EXPECT_EQ(closed.count(), 0);
    v.findInputWidget()->lineEdit()->clear();
    EXPECT_EQ(act(Action::BACK, true), 0);
    EXPECT_EQ(closed.count(), 0);
    // With a card up, back goes to the card's owner.
    EXPECT_EQ(act(Action::BACK, false, true), Action::BACK);
    EXPECT_EQ(closed.count(), 0);
    v.findBarWidget()->setFocusedWidget(v.findInputWidget());

    // Enter in the field searches and moves on along the bar.
    v.findInputWidget()->lineEdit()->setText("Me");
    EXPECT_EQ(act(Action::ENTER), 0);
    ASSERT_EQ(find.count(), 1);
    EXPECT_EQ(find.at(0).at(0).toString(), "Me");
    // The bar must still have a focused widget after the search, so the next key has somewhere to
    // go.
    EXPECT_FALSE(v.findInputWidget()->hasFocus());
    ASSERT_NE(v.findBarWidget()->focusedWidget(), nullptr);

    // Tab leads from the bar into the grid at the remembered cell, and back.
    v.setFocusedCell(2, 1);
    v.findBarWidget()->setFocusedWidget(v.matchesButtonWidget());
    EXPECT_EQ(act(Action::FOCUS_NEXT), 0);
    EXPECT_TRUE(table()->hasFocus());
    EXPECT_EQ(v.findBarWidget()->focusedWidget(), nullptr);
    EXPECT_EQ(v.focusedCellItem(), table()->item(2, 1));
    // Going backwards from the grid enters the bar, and one more step backwards leads out of it
    // into the grid again.
    EXPECT_EQ(act(Action::FOCUS_PREVIOUS), 0);
    EXPECT_FALSE(table()->hasFocus());
    EXPECT_NE(v.findBarWidget()->focusedWidget(), nullptr);
    EXPECT_EQ(act(Action::FOCUS_PREVIOUS), 0);
    EXPECT_TRUE(table()->hasFocus());

    // From a bar button back always closes.
    v.findBarWidget()->setFocusedWidget(v.matchesButtonWidget());
    // The field has text, which would stop BACK from closing if the field had the focus. The focus
    // is on a button, so the text makes no difference.
    v.findInputWidget()->lineEdit()->setText("Me");
    EXPECT_EQ(act(Action::BACK), 0);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(v.findBarWidget()->isVisible());
    EXPECT_TRUE(v.topBarWidget()->isVisible());
    // The label ends in the current match and the total. Closing the bar resets both to zero.
    EXPECT_TRUE(buttonText(v.matchesButtonWidget()).endsWith("\n0/0"));
}

TEST_F(GuideUseTest, FindMatchesAreMarkedShownAndUnmarked)
{
    ESGView &v = makeGuide(6);
    v.openFind();
    // The near match is row 1 of column 0, in view from the start. The far one is row 10 of column
    // 5, beyond the columns that have items so far.
    OvProgram *near = services.getServiceAt(0)->getProgramAt(1);
    OvProgram *far = services.getServiceAt(5)->getProgramAt(10);
    ASSERT_EQ(table()->item(10, 5), nullptr) << "the far column is not made yet";
    v.markFindResults({near, far}, "P1", true);
    // The programme keeps the search text under key 1 and the flag for the current match under key
    // 0. The cell's find roles are expected to agree with them.
    EXPECT_EQ(near->getData(1).toString(), "P1");
    EXPECT_EQ(table()->item(1, 0)->data(D::RoleFindText).toString(), "P1");

    EXPECT_TRUE(v.showFindMatch(near, true, 0));
    // The index passed in counts from 0 and the label from 1, so index 0 of two matches reads 1/2.
    EXPECT_TRUE(buttonText(v.matchesButtonWidget()).endsWith("\n1/2"));
    EXPECT_EQ(table()->item(1, 0)->data(D::RoleFindHit).toInt(), 1);
    EXPECT_EQ(focused(), QPoint(0, 1));
    EXPECT_EQ(v.serviceHeader()->focusedSection(), 0);

    // A match whose column has no items is found on the next try.
    ASSERT_TRUE(settle());
    // Settling may already have created the column's items, so the failed first try is expected
    // just when the item is still absent. Either way the following call must succeed.
    if (table()->item(10, 5) == nullptr) {
        EXPECT_FALSE(v.showFindMatch(far, true, 1));
    }
    EXPECT_TRUE(v.showFindMatch(far, true, 1));
    EXPECT_TRUE(buttonText(v.matchesButtonWidget()).endsWith("\n2/2"));
    // One match at a time is the current one: the flag has to leave the old programme and its cell
    // when it moves to the new one.
    EXPECT_FALSE(near->getData(0).toBool());
    EXPECT_TRUE(far->getData(0).toBool());
    EXPECT_EQ(table()->item(1, 0)->data(D::RoleFindHit).toInt(), 0);
    EXPECT_EQ(table()->item(10, 5)->data(D::RoleFindHit).toInt(), 1);
    EXPECT_EQ(focused(), QPoint(5, 10));
    EXPECT_TRUE(settle());

    // Without a programme only the label changes.
    EXPECT_FALSE(v.showFindMatch(nullptr, true, -1));
    EXPECT_TRUE(buttonText(v.matchesButtonWidget()).endsWith("\n0/2"));

    // An empty text with false undoes the marking. It has to clear both the search text and the
    // current-match flag, in the programmes and in their cells.
    v.markFindResults({near, far}, QString(), false);
    EXPECT_EQ(near->getData(1).toString(), QString());
    EXPECT_FALSE(far->getData(0).toBool());
    EXPECT_EQ(table()->item(10, 5)->data(D::RoleFindHit).toInt(), 0);
    EXPECT_EQ(table()->item(10, 5)->data(D::RoleFindText).toString(), QString());

    // With the bar closed, marking does nothing.
    v.closeFindButtonWidget()->click();
    v.markFindResults({near}, "P1", true);
    EXPECT_EQ(near->getData(1).toString(), QString());
}
