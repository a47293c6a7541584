// The page-snapping scroller, the scroll area widget and the tab widget.
#include "orvanetv/advanced_kinetic_scroller.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/properties.h"
#include "orvanetv/scroll_area_widget.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/tab_graphics_widget.h"

#include "toolkit_fixture.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using orvane_test::MessageCapture;
using orvane_test::ToolkitTest;

namespace {

// The local position is the same for each event, so a drag is expressed through the global
// position alone. True means the filter consumed the event, false that the watched object still
// gets it.
bool sendMouse(QObject *filter, QObject *watched, QEvent::Type type, QPointF global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(10, 10), QPointF(10, 10), global, button, buttons, Qt::NoModifier);
    return filter->eventFilter(watched, &event);
}

// A 600 x 400 viewport over content of the given size.
struct PagingFixture
{
    explicit PagingFixture(QSize content)
    {
        // Without frame and scroll bars the viewport is exactly 600 x 400, and the expected maxima
        // follow as content minus viewport: 1800 px of content gives a horizontal maximum of 1200.
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget;
        inner->resize(content);
        area.setWidget(inner);
        area.resize(600, 400);
        area.show();
        scroller.setScrollArea(&area);
        scroller.setPageWidth(600);
        // One millisecond keeps the tests fast, yet the animation still runs through the event
        // loop, so settle() is needed before reading a final position.
        scroller.setAnimationDuration(1);
    }
    bool press(QPointF p) { return send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    bool move(QPointF p) { return send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    bool release(QPointF p) { return send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    bool send(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        return sendMouse(&scroller, area.viewport(), type, p, button, buttons);
    }
    // A left drag from x0 to x1 at one height, in 10 px moves.
    void drag(double x0, double x1)
    {
        // The loop stops short of x1 and a last move lands on it exactly. drag(1000, 701) moves
        // through 990, 980 and so on to 710, then to 701, which makes the distance right to the
        // pixel.
        press({x0, 100});
        const double step = x1 > x0 ? 10 : -10;
        for (double x = x0 + step; (step > 0 ? x < x1 : x > x1); x += step)
            move({x, 100});
        move({x1, 100});
        release({x1, 100});
    }
    // Waits for the page animation a release or page move started.
    void settle()
    {
        // With no animation running, no finish signal would come and the wait would use up its 10
        // s and fail. A failed ASSERT leaves this helper but not the test that called it.
        if (!scroller.isAnimating())
            return;
        QSignalSpy finished(&scroller, &AdvancedKineticScroller::signal_autoScrollFinished);
        ASSERT_TRUE(finished.wait(10000));
    }
    int value() const { return area.horizontalScrollBar()->value(); }

    // Declared before the scroller and so destroyed after it: the scroller goes while its area
    // still exists.
    QScrollArea area;
    AdvancedKineticScroller scroller;
};

} // namespace

TEST_F(ToolkitTest, PagingScrollerFlipsOnlyAtTheTriggerWidth)
{
    PagingFixture f(QSize(1800, 400));
    f.scroller.setTriggerWidth(300);

    f.drag(1000, 701); // 299 px left
    // A drag below the trigger also starts an animation, the one that springs the content back to
    // its page.
    EXPECT_TRUE(f.scroller.isAnimating());
    f.settle();
    EXPECT_EQ(f.value(), 0);
    EXPECT_EQ(f.scroller.currentHorizontalPage(), 0);

    // Exactly 300 px, equal to the trigger width, is enough to flip. One pixel less, as above, is
    // not.
    f.drag(1000, 700);
    f.settle();
    EXPECT_EQ(f.value(), 600);
    EXPECT_EQ(f.scroller.currentHorizontalPage(), 1);

    f.scroller.jumpToColumn(0);
    EXPECT_EQ(f.value(), 0);
    f.drag(700, 1000); // right on page 0: nothing before page 0
    f.settle();
    EXPECT_EQ(f.value(), 0);
    EXPECT_EQ(f.scroller.currentHorizontalPage(), 0);

    // While a page animation runs the area gets every event untouched.
    f.scroller.setAnimationDuration(60000);
    // An animation of a minute cannot end before the checks below. The move goes 200 px up, the
    // kind of drag that is consumed when the scroller is idle, so false here is due to the
    // animation.
    f.scroller.nextPage();
    ASSERT_TRUE(f.scroller.isAnimating());
    EXPECT_FALSE(f.press({500, 300}));
    EXPECT_FALSE(f.move({500, 100}));
    EXPECT_FALSE(f.release({500, 100}));
}

TEST_F(ToolkitTest, PagingScrollerWithoutTriggerWidthAlwaysSpringsBack)
{
    PagingFixture f(QSize(1800, 400));
    // A negative trigger width is stored as 0, which means unset. Even a drag of 500 px, most of a
    // page, then returns to page 0.
    for (int trigger : {0, -5}) {
        f.scroller.setTriggerWidth(trigger);
        EXPECT_EQ(f.scroller.triggerWidth(), 0);
        f.drag(1000, 500);
        // Read before settle(), while the release's animation has not yet moved the content back:
        // 1000 to 500 has shifted it by 500.
        EXPECT_EQ(f.value(), 500) << "the content follows the pointer";
        f.settle();
        EXPECT_EQ(f.value(), 0);
    }
    // With the trigger width unset, a column of 200 sets it to 150. From then on it counts as set,
    // so a column of 400 leaves it alone.
    f.scroller.setColumnWidth(200);
    EXPECT_EQ(f.scroller.triggerWidth(), 150);
    f.scroller.setColumnWidth(400);
    EXPECT_EQ(f.scroller.triggerWidth(), 150) << "only an unset trigger width follows the column";
}

TEST_F(ToolkitTest, PagingScrollerThrottlesWheelEventsOnOneClock)
{
    qint64 now = 1000;
    // Clock and throttle state are static and shared by the scrollers, so a reset is needed to
    // forget wheel events from earlier tests.
    AdvancedKineticScroller::setWheelClock([&now] { return now; });
    AdvancedKineticScroller::resetWheelThrottle();
    PagingFixture f(QSize(1800, 400));
    AdvancedKineticScroller other;
    other.setScrollArea(&f.area);
    QSignalSpy moved(&f.scroller, &AdvancedKineticScroller::signal_pageMoved);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);

    // False means the wheel event passes and a page move is signalled, true that it is swallowed.
    // Events at 1000 and 1120 pass, while those at 1040 and, after the clock goes back, at 1070
    // are held. The second scroller is held at 1040 too, though it has seen no wheel event before.
    EXPECT_FALSE(f.scroller.eventFilter(f.area.viewport(), &wheel));
    EXPECT_EQ(moved.count(), 1);
    now += 40;
    EXPECT_TRUE(f.scroller.eventFilter(f.area.viewport(), &wheel));
    EXPECT_TRUE(other.eventFilter(f.area.viewport(), &wheel)) << "the throttle is process-wide";
    EXPECT_EQ(moved.count(), 1);
    now += 80;
    EXPECT_FALSE(f.scroller.eventFilter(f.area.viewport(), &wheel));
    EXPECT_EQ(moved.count(), 2);
    now -= 50; // a clock that went back is still inside the window
    EXPECT_TRUE(f.scroller.eventFilter(f.area.viewport(), &wheel));

    // The installed clock refers to the local variable now and must be removed before the test
    // returns. For that reason the test uses EXPECT and not ASSERT, which could leave before this
    // line.
    AdvancedKineticScroller::setWheelClock(nullptr);
    AdvancedKineticScroller::resetWheelThrottle();
}

TEST_F(ToolkitTest, PagingScrollerNextPageOnWholeAndPartialLastPages)
{
    {
        // Column 2 starts at 2 x 600 = 1200, already the maximum. nextPage() still runs an
        // animation there, and its finish signal arrives although the value stays put.
        PagingFixture whole(QSize(1800, 400)); // maximum 1200: two whole pages
        whole.scroller.setColumnWidth(600);
        whole.scroller.jumpToColumn(2);
        EXPECT_EQ(whole.value(), 1200);
        QSignalSpy finished(&whole.scroller, &AdvancedKineticScroller::signal_autoScrollFinished);
        whole.scroller.nextPage();
        EXPECT_TRUE(whole.scroller.isAnimating()) << "an animation that moves nothing";
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(whole.value(), 1200);
    }
    // The last page is partial: from 1200 a full step would reach 1800, so it ends at the maximum
    // of 1500. Another nextPage() from there starts no animation, unlike the whole-page case
    // above.
    PagingFixture partial(QSize(2100, 400)); // maximum 1500
    partial.scroller.setColumnWidth(600);
    partial.scroller.jumpToColumn(2);
    EXPECT_EQ(partial.value(), 1200);
    partial.scroller.nextPage();
    partial.settle();
    EXPECT_EQ(partial.value(), 1500);
    partial.scroller.nextPage();
    EXPECT_FALSE(partial.scroller.isAnimating());
    EXPECT_EQ(partial.value(), 1500);

    // Beyond the maximum with y -1: the horizontal bar ends at the maximum.
    partial.scroller.jumpToColumn(0);
    partial.scroller.scrollTo(5000, -1);
    partial.settle();
    EXPECT_EQ(partial.value(), 1500);
    EXPECT_EQ(partial.area.verticalScrollBar()->value(), 0);
}

TEST_F(ToolkitTest, PagingScrollerConsumesOnlyTheMovesOfAnUpwardDrag)
{
    PagingFixture f(QSize(1800, 1800));
    // Ten pixels up still passes through and twenty is consumed, so the threshold lies between
    // them. Once the drag is taken, later moves and the release are consumed too.
    f.press({100, 300});
    EXPECT_FALSE(f.move({100, 290}));
    EXPECT_TRUE(f.move({100, 280}));
    EXPECT_TRUE(f.move({100, 275}));
    EXPECT_TRUE(f.release({100, 270}));
    // Drops the finished drag, so the next press starts undecided again. One pixel down or up from
    // it is too little to be consumed.
    f.scroller.reset();
    f.press({100, 300});
    EXPECT_FALSE(f.move({100, 301}));
    EXPECT_FALSE(f.move({100, 299}));
}

TEST_F(ToolkitTest, PagingScrollerWithoutPageSizeStaysOnPageZero)
{
    PagingFixture f(QSize(1800, 1800));
    // A page width of 0 cannot serve as a divisor, so the page stays 0 even with the bars at 700
    // and 900, and the paging calls start no animation.
    f.scroller.setPageWidth(0);
    f.area.horizontalScrollBar()->setValue(700);
    f.area.verticalScrollBar()->setValue(900);
    EXPECT_EQ(f.scroller.updateCurrentPage(), 0);
    EXPECT_EQ(f.scroller.currentHorizontalPage(), 0);
    f.scroller.nextPage();
    f.scroller.scrollToColumn(3);
    f.scroller.jumpToColumn(3);
    EXPECT_FALSE(f.scroller.isAnimating());

    // Five rows of 70 fit into 400, so the page height becomes 350. The vertical bar at 900 is
    // then 900 / 350 = 2.57 pages down, which is reported as page 3.
    f.scroller.setRowHeight(70);
    f.scroller.setPageHeight(400);
    EXPECT_EQ(f.scroller.pageHeight(), 350) << "whole rows";
    EXPECT_EQ(f.scroller.updateCurrentPage(), 3);
}

// The receiver takes the scroller's lock and detaches its area during the emit. The signal must
// therefore go out with the lock free, and the code after the emit must cope with the area being
// gone.
TEST_F(ToolkitTest, PagingScrollerReceiverMayCallBackIntoTheScroller)
{
    PagingFixture f(QSize(1800, 400));
    int calls = 0;
    QObject::connect(&f.scroller, &AdvancedKineticScroller::signal_pageMoved, &f.scroller, [&] {
        ++calls;
        f.scroller.removeScrollArea(); // takes the scroller's lock
    });
    f.press({500, 100});
    f.move({480, 100});
    EXPECT_EQ(calls, 1);
}

namespace {

// Six 200 x 150 tiles in a 600 px row.
struct RowFixture
{
    // Six tiles of 200 make 1200 px of content in a 600 px view, so the bar runs from 0 to 600 and
    // one page shows three tiles.
    RowFixture(int tiles = 6)
    {
        scene.addItem(row);
        row->resize(600, 200);
        for (int i = 0; i < tiles; ++i) {
            // The row receives the raw pointer while the fixture's vector remains the owner.
            auto tile = std::make_unique<QPushButton>(QStringLiteral("tile %1").arg(i));
            tile->setFixedSize(200, 150);
            row->addWidget(tile.get());
            this->tiles.push_back(std::move(tile));
        }
        row->setKineticScrollSettings(1, QEasingCurve::Linear, 200);
    }
    ~RowFixture()
    {
        // The row goes first, while scene and tiles are still alive. A graphics item leaves its
        // scene on destruction, so the scene does not delete it a second time.
        delete row;
    }
    AdvancedKineticScroller *scroller() const { return row->scroller(); }
    int value() const { return row->scrollArea()->horizontalScrollBar()->value(); }
    void settle()
    {
        if (!scroller()->isAnimating())
            return;
        QSignalSpy finished(scroller(), &AdvancedKineticScroller::signal_autoScrollFinished);
        ASSERT_TRUE(finished.wait(10000));
    }
    // A single move covers the whole distance, unlike the 10 px steps of PagingFixture.
    void drag(double x0, double x1)
    {
        QObject *viewport = row->scrollArea()->viewport();
        sendMouse(scroller(), viewport, QEvent::MouseButtonPress, {x0, 50}, Qt::LeftButton, Qt::LeftButton);
        sendMouse(scroller(), viewport, QEvent::MouseMove, {x1, 50}, Qt::NoButton, Qt::LeftButton);
        sendMouse(scroller(), viewport, QEvent::MouseButtonRelease, {x1, 50}, Qt::LeftButton, Qt::NoButton);
    }
    // Hands a gesture straight to the slot, bypassing recognition. In the test below direction 3
    // pages back, 4 pages forward, and 1 leaves the row where it is.
    void swipe(int direction)
    {
        SwipeGesture gesture;
        gesture.setDirection(direction);
        row->slot_swipeEvent(&gesture, row);
    }
    QWidget *tile(int i) const { return tiles.at(i).get(); }

    QGraphicsScene scene;
    ScrollAreaWidget *row = new ScrollAreaWidget;
    std::vector<std::unique_ptr<QPushButton>> tiles;
};

} // namespace

TEST_F(ToolkitTest, ScrollAreaRowPagesByDragAndSwipe)
{
    RowFixture f;
    EXPECT_EQ(f.scroller()->columnWidth(), 200);
    EXPECT_EQ(f.scroller()->triggerWidth(), 200);
    EXPECT_EQ(f.scroller()->pageWidth(), 600);
    EXPECT_EQ(f.row->currentWidget(), f.tile(0));
    EXPECT_EQ(f.tile(3)->geometry().x(), 600);

    // 150 px stays below the trigger of 200 and springs back. The next drag covers exactly 200 and
    // moves a whole page of 600, not just one tile.
    f.drag(400, 250);
    f.settle();
    EXPECT_EQ(f.value(), 0);
    f.drag(400, 200);
    f.settle();
    EXPECT_EQ(f.value(), 600);

    f.swipe(3);
    f.settle();
    EXPECT_EQ(f.value(), 0);
    f.swipe(4);
    f.settle();
    EXPECT_EQ(f.value(), 600);
    f.swipe(1);
    EXPECT_FALSE(f.scroller()->isAnimating());
    EXPECT_EQ(f.value(), 600);
}

TEST_F(ToolkitTest, ScrollAreaFocusRevealsTheNextTileAndStopsAtTheEnds)
{
    RowFixture f;
    // Tile 1 spans 200 to 400 and is in view, so focusing it leaves the row unscrolled. The next
    // step then scrolls to 400, where tile 2 begins.
    f.row->setFocusToWidget(f.tile(1), false);
    EXPECT_EQ(f.row->currentWidget(), f.tile(1));
    // Tile 2 ends exactly at the right edge: it becomes the leftmost.
    f.row->focusNextWidget();
    EXPECT_EQ(f.row->currentWidget(), f.tile(2));
    ASSERT_TRUE(f.scroller()->isAnimating());
    f.row->focusNextWidget(); // ignored while the page animation runs
    EXPECT_EQ(f.row->currentWidget(), f.tile(2));
    f.settle();
    EXPECT_EQ(f.value(), 400);

    // Back from the first tile in view pages back by the tiles in view.
    f.scroller()->jumpToColumn(3);
    ASSERT_EQ(f.value(), 600);
    f.row->setFocusToWidget(f.tile(3), false);
    // Tile 3 is leftmost at 600. Going back scrolls by three tiles, 600 - 3 x 200 = 0, which
    // leaves the newly focused tile 2 at the right end of the view.
    f.row->focusPreviousWidget();
    EXPECT_EQ(f.row->currentWidget(), f.tile(2));
    f.settle();
    EXPECT_EQ(f.value(), 0);

    f.row->setFocusToWidget(f.tile(5), false);
    // The focus does not wrap around: on the last tile a further step changes nothing and starts
    // no animation.
    f.row->focusNextWidget();
    EXPECT_EQ(f.row->currentWidget(), f.tile(5));
    EXPECT_FALSE(f.scroller()->isAnimating());

    f.row->setFocusToWidget(f.tile(3), false);
    // The return value tells whether the focus moved. It is false on tile 0, where there is
    // nothing further back.
    EXPECT_TRUE(f.row->moveFocus(false));
    EXPECT_EQ(f.row->currentWidget(), f.tile(2));
    f.tile(1)->setFocusPolicy(Qt::NoFocus);
    EXPECT_TRUE(f.row->moveFocus(false));
    EXPECT_EQ(f.row->currentWidget(), f.tile(0)) << "tiles without focus are stepped over";
    EXPECT_FALSE(f.row->moveFocus(false));

    MessageCapture capture;
    QPushButton stranger;
    // A widget that was not added to the row draws a warning and leaves the current tile as it
    // was.
    f.row->setFocusToWidget(&stranger, true);
    EXPECT_EQ(f.row->currentWidget(), f.tile(0));
    EXPECT_TRUE(capture.warnings.join('\n').contains("setFocusToWidget() - unknown widget:"));
}

TEST_F(ToolkitTest, ScrollAreaClearForgetsTheFocusAndNullTilesAreRefused)
{
    RowFixture f(3);
    MessageCapture capture;
    f.row->addWidget(nullptr);
    EXPECT_EQ(f.row->widgets().size(), 3);
    EXPECT_TRUE(capture.errors.join('\n').contains("addWidget() - invalid widget"));

    f.row->clear();
    // With no current tile moveFocus() has no starting point, so it warns and returns false. The
    // inner widget shrinks to nothing, so no empty space is left to scroll.
    EXPECT_EQ(f.row->currentWidget(), nullptr);
    EXPECT_FALSE(f.row->moveFocus(true));
    EXPECT_TRUE(capture.warnings.join('\n').contains("initial focus not set!"));
    EXPECT_EQ(f.row->scrollArea()->widget()->size(), QSize(0, 0));
}

namespace {

struct TabFixture
{
    TabFixture()
    {
        // Without a view the scene gets no window activation of its own. This event supplies it,
        // so that items can take the focus the corner checks look at.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
        scene.addItem(tabs);
        tabs->setCornerWidget(&corner);
        tabs->addTab("Alpha", &alpha);
        tabs->addTab("Beta", &beta);
        tabs->addTab("Gamma", &gamma);
        tabs->resize(900, 500);
    }
    // Runs before the members are destroyed, so the tabs go while their pages, corner button and
    // properties still exist.
    ~TabFixture() { delete tabs; }

    QGraphicsScene scene;
    // The order of these members matters: the properties are created first, then given an owner,
    // then passed to the tabs as a raw pointer.
    Properties *properties = Properties::fromData("int:tab-title-width:150\n");
    std::unique_ptr<Properties> ownedProperties{properties};
    TabGraphicsWidget *tabs = new TabGraphicsWidget(properties);
    QPushButton corner{QStringLiteral("Edit")};
    QWidget alpha, beta, gamma;
};

} // namespace

TEST_F(ToolkitTest, TabWidgetNavigatesPagesAndTheCornerWidget)
{
    TabFixture f;
    TabGraphicsWidget *tabs = f.tabs;
    EXPECT_EQ(tabs->currentPage(), &f.alpha);
    EXPECT_EQ(tabs->selectedTitles(), QStringList{"Alpha"});
    EXPECT_EQ(tabs->titleList()->item(0)->sizeHint(), QSize(150, 58));

    QSignalSpy changed(tabs, &TabGraphicsWidget::signal_pageChanged);
    tabs->nextTab();
    tabs->nextTab();
    EXPECT_EQ(tabs->currentPage(), &f.gamma);
    EXPECT_EQ(tabs->selectedTitles(), QStringList{"Gamma"});
    EXPECT_EQ(changed.count(), 2);

    // Past the last page the focus goes to the corner widget. The title loses its selection, but
    // Gamma stays the current page and no page change is signalled. Further steps forward stay on
    // the corner.
    tabs->nextTab();
    EXPECT_TRUE(tabs->cornerHasFocus());
    EXPECT_TRUE(tabs->selectedTitles().isEmpty());
    EXPECT_EQ(tabs->currentPage(), &f.gamma);
    tabs->nextTab();
    tabs->selectCurrentTab();
    EXPECT_TRUE(tabs->cornerHasFocus());
    EXPECT_TRUE(tabs->selectedTitles().isEmpty());
    EXPECT_EQ(changed.count(), 2);

    // Stepping back from the corner returns to Gamma's title, not to the page before it.
    tabs->previousTab();
    EXPECT_FALSE(tabs->cornerHasFocus());
    EXPECT_EQ(tabs->currentPage(), &f.gamma);
    EXPECT_EQ(tabs->selectedTitles(), QStringList{"Gamma"});

    tabs->slot_setPage("Alpha");
    tabs->previousTab();
    EXPECT_EQ(tabs->currentPage(), &f.alpha);
    EXPECT_EQ(tabs->pageArea()->widget(), &f.alpha);
    EXPECT_TRUE(f.beta.isHidden());

    MessageCapture capture;
    tabs->slot_setPage("Delta");
    EXPECT_TRUE(capture.warnings.join('\n').contains("slot_setPage() - page not found"));
    // The corner widget is refused both as a page and as a tab to remove, and a null page is
    // refused too. After these calls Alpha is still current.
    tabs->setCurrentPage(&f.corner);
    tabs->removeTab(&f.corner);
    tabs->setCurrentPage(nullptr);
    EXPECT_EQ(tabs->currentPage(), &f.alpha);
    const QString errors = capture.errors.join('\n');
    EXPECT_TRUE(errors.contains("Can't set cornerWidget as page!"));
    EXPECT_TRUE(errors.contains("removeTab() - page widget is corner widget. Use removeCornerWidget() instead."));
    EXPECT_TRUE(errors.contains("invalid page"));
}

// Titles take the theme width at the screen's scale; in a header too narrow
// for all of them they share it, so that the last one stays on the screen.
TEST_F(ToolkitTest, TabTitlesScaleAndShareANarrowHeader)
{
    // Three titles of 150 need 450 px: they fit into 900 but not into 420. At scale 2 they need
    // 900 of 2000. At 0.6 they need 270 of 330, yet still shrink, because the corner button takes
    // its share of the header.
    const struct {
        qreal scale;
        int width;
        bool themeWidth;
    } cases[] = {{1.0, 900, true}, {2.0, 2000, true}, {1.0, 420, false}, {0.6, 330, false}};
    for (const auto &c : cases) {
        // Set before the fixture is built, so that the tabs are created at this scale.
        ScreenGeometryUtils::setScaleFactor(c.scale);
        auto f = std::make_unique<TabFixture>();
        f->tabs->resize(c.width, 500);
        // Layout work may be posted for later. Activating the layout and handling pending events
        // settles the geometry before it is read.
        f->tabs->layout()->activate();
        QCoreApplication::processEvents();
        OvListWidget *list = f->tabs->titleList();
        const QSize theme(qRound(150 * c.scale), qRound(58 * c.scale));
        EXPECT_EQ(list->item(0)->sizeHint().height(), theme.height()) << c.width;
        if (c.themeWidth)
            EXPECT_EQ(list->item(2)->sizeHint().width(), theme.width()) << c.width;
        else
            EXPECT_LT(list->item(2)->sizeHint().width(), theme.width()) << c.width;
        list->doItemsLayout();
        // The last title must end inside the list, and the list must end before the corner button
        // begins.
        EXPECT_LE(list->visualItemRect(list->item(2)).right(), list->viewport()->width()) << c.width;
        EXPECT_LE(list->geometry().right(), f->corner.geometry().left()) << c.width;
    }
}

TEST_F(ToolkitTest, TabWidgetSwitchesAtThePressOnATitle)
{
    TabFixture f;
    QGraphicsView view(&f.scene);
    view.resize(1000, 600);
    view.show();
    OvListWidget *list = f.tabs->titleList();
    list->doItemsLayout();
    const QPoint beta = list->visualItemRect(list->item(1)).center();
    // An empty rectangle would give a meaningless centre, and the presses below would miss the
    // title.
    ASSERT_FALSE(list->visualItemRect(list->item(1)).isEmpty());

    QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, beta);
    EXPECT_EQ(f.tabs->currentPage(), &f.alpha) << "only the left button chooses";
    // The page is checked between press and release, which shows that the press alone switches it.
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, beta);
    EXPECT_EQ(f.tabs->currentPage(), &f.beta);
    EXPECT_EQ(list->currentRow(), 1);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, beta);
}

TEST_F(ToolkitTest, TabWidgetClearRemoveAndTitlesAddedTwice)
{
    TabFixture f;
    TabGraphicsWidget *tabs = f.tabs;
    tabs->removeTab(&f.beta);
    EXPECT_EQ(tabs->pages(), (QList<QWidget *>{&f.alpha, &f.gamma}));
    EXPECT_EQ(tabs->titleList()->count(), 2);

    tabs->clear();
    EXPECT_EQ(tabs->currentPage(), nullptr);
    EXPECT_EQ(tabs->titleList()->count(), 0);
    // Clearing detaches the pages without deleting them. They are plain members of the fixture, so
    // a delete by the tabs would be fatal.
    EXPECT_EQ(f.alpha.parent(), nullptr) << "the page goes back to its owner";
    tabs->addTab("Gamma", &f.gamma);
    tabs->addTab("Alpha", &f.alpha);
    // After a clear the first page added becomes current again, here Gamma, and the titles follow
    // the new order.
    EXPECT_EQ(tabs->currentPage(), &f.gamma);
    tabs->nextTab();
    EXPECT_EQ(tabs->currentPage(), &f.alpha);

    QWidget other;
    // A title may occur twice: the list grows to three entries, and looking up "Alpha" yields the
    // page added last.
    tabs->addTab("Alpha", &other);
    EXPECT_EQ(tabs->titleList()->count(), 3);
    tabs->slot_setPage("Alpha");
    EXPECT_EQ(tabs->currentPage(), &other);

    tabs->removeCornerWidget();
    EXPECT_EQ(tabs->cornerWidget(), nullptr);
    EXPECT_EQ(f.corner.parent(), nullptr);
    // The header still takes part of the 500 px after the corner widget has gone, so the page area
    // is smaller than the whole widget.
    EXPECT_GT(tabs->pageAreaHeight(), 0);
    EXPECT_LT(tabs->pageAreaHeight(), 500);
}
