// Mouse-signalling widget bases and the mouse cursor hider.
#include "orvanetv/mouse_hider.h"
#include "orvanetv/mouse_widgets.h"

#include "toolkit_fixture.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using orvane_test::ToolkitTest;

namespace {

// Delivery is synchronous: sendEvent() returns once the scene has handled the event, so the
// counters in a test can be read straight afterwards. The event lives on the stack and stays owned
// by this function.
void sendSceneMouse(QGraphicsScene *scene, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                    Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(pos);
    event.setScreenPos(pos.toPoint());
    // The button-down position is fixed at (20, 20) and matches the press position the caller
    // uses. A test that presses elsewhere has to change both, or a drag distance taken from the
    // event comes out wrong.
    event.setButtonDownScenePos(Qt::LeftButton, QPointF(20, 20));
    event.setButton(button);
    event.setButtons(buttons);
    QCoreApplication::sendEvent(scene, &event);
}

// An empty override stack is reported as Qt::CustomCursor, so comparing with BlankCursor or
// ArrowCursor fails cleanly instead of reading through a null pointer.
Qt::CursorShape overrideShape()
{
    const QCursor *cursor = QApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::CustomCursor;
}

} // namespace

TEST_F(ToolkitTest, MouseListPressSignalsAndLeavesTheCurrentRow)
{
    OvListWidget list;
    list.resize(200, 200);
    list.addItems({"one", "two", "three"});
    list.setCurrentRow(0);
    list.show();
    int pressed = 0, released = 0;
    QObject::connect(&list, &OvListWidget::signal_mousePressed, [&](QMouseEvent *) { ++pressed; });
    QObject::connect(&list, &OvListWidget::signal_mouseReleased, [&](QMouseEvent *) { ++released; });
    // visualItemRect() gives viewport coordinates, which is why the click goes to list.viewport()
    // and not to the list itself.
    const QPoint third = list.visualItemRect(list.item(2)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, third);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(released, 1);
    // A stock QListWidget would make row 2 current on this click. Here the press is signalled and
    // row 0 stays current and selected, so moving the row is left to the receiver.
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(list.selectedItems().size(), 1);

    OvTableWidget table;
    table.setRowCount(3);
    table.setColumnCount(2);
    table.resize(300, 200);
    table.setCurrentCell(0, 0);
    table.show();
    int tablePressed = 0;
    QObject::connect(&table, &OvTableWidget::signal_mousePressed, [&](QMouseEvent *) { ++tablePressed; });
    // The two position calls return the left and top edge of cell (2, 1) in the viewport. Five
    // pixels further in lands inside the cell and off the grid lines.
    const QPoint cell(table.columnViewportPosition(1) + 5, table.rowViewportPosition(2) + 5);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    EXPECT_EQ(tablePressed, 1);
    EXPECT_EQ(table.currentRow(), 0);
}

TEST_F(ToolkitTest, MouseTextBrowserFitsItsHeightOnlyAtATextChange)
{
    OvTextBrowser browser;
    EXPECT_EQ(browser.objectName(), "OvTextBrowser");
    EXPECT_EQ(browser.focusPolicy(), Qt::NoFocus);
    browser.resize(200, 40);
    browser.show();
    browser.setScaleMode(OvTextBrowser::FIT_HEIGHT);
    EXPECT_EQ(browser.height(), 40) << "the mode alone changes nothing";

    // 620 characters wrap to many lines at a width of 200, so the fitted height must pass 100 px.
    // The minimum height is raised along with it, which keeps a layout from squeezing the text
    // again, and the width is left alone.
    browser.setText(QString("a long line of text that wraps ").repeated(20));
    EXPECT_GT(browser.height(), 100);
    EXPECT_EQ(browser.minimumHeight(), browser.height());
    EXPECT_EQ(browser.width(), 200);

    QSignalSpy clicked(&browser, &OvTextBrowser::signal_clicked);
    // The move carries the left button as held, the release carries it as the button that changed.
    // Together they give two clicked signals although no press was sent.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser.viewport(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(browser.viewport(), &release);
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(ToolkitTest, MouseGraphicsWidgetKeepsTheGrabOutsideItsArea)
{
    QGraphicsScene scene(0, 0, 500, 500);
    // addItem() hands the widget to the scene, which deletes it when the scene goes out of scope.
    auto *widget = new OvGraphicsWidget;
    scene.addItem(widget);
    widget->setGeometry(0, 0, 50, 50);
    int pressed = 0, moved = 0, released = 0;
    QObject::connect(widget, &OvGraphicsWidget::signal_mousePressEvent, [&](QGraphicsSceneMouseEvent *) { ++pressed; });
    QObject::connect(widget, &OvGraphicsWidget::signal_mouseMoveEvent, [&](QGraphicsSceneMouseEvent *) { ++moved; });
    QObject::connect(widget, &OvGraphicsWidget::signal_mouseReleaseEvent,
                     [&](QGraphicsSceneMouseEvent *) { ++released; });
    // The press has to fall inside the 50 x 50 area and be accepted, because that makes the widget
    // the scene's mouse grabber. The grab then brings it the move at (300, 300) and the release at
    // (400, 300), both far outside.
    sendSceneMouse(&scene, QEvent::GraphicsSceneMousePress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    sendSceneMouse(&scene, QEvent::GraphicsSceneMouseMove, {300, 300}, Qt::NoButton, Qt::LeftButton);
    sendSceneMouse(&scene, QEvent::GraphicsSceneMouseRelease, {400, 300}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(released, 1);
}

namespace {

// Tests of the hider call its filter and its timer slots directly, so no test has to wait for real
// idle time. The hider is built with the fixture object and thus exists before SetUp() writes the
// theme.
class HiderTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        writeTheme("general.properties", "int:mouse_cursor_hide_time:10\n");
        // Override cursors form a stack and each restore pops one entry. Emptying it here keeps a
        // leftover cursor from failing the check in TearDown().
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    void TearDown() override
    {
        // The hider must be destroyed before the check, since its destructor gives the cursor
        // back. Left to the member's own destruction, that would happen after TearDown().
        hider.reset();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hider leaves no cursor behind";
        ToolkitTest::TearDown();
    }
    bool filter(QEvent *event) { return hider->eventFilter(&target, event); }
    // The point is the event's local position. This QMouseEvent constructor fills the global
    // position from QCursor::pos(), so the edge tests depend on the hider judging the local one.
    bool moveTo(QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, buttons, Qt::NoModifier);
        return filter(&move);
    }

    QObject target;
    std::unique_ptr<MouseHider> hider = std::make_unique<MouseHider>();
};

} // namespace

TEST_F(HiderTest, IdleTimeBlanksThePointerOnceAndInputBringsItBack)
{
    // The theme's 10 is taken as seconds and comes back as 10000 ms.
    EXPECT_EQ(hider->hideTime(), 10000);
    QSignalSpy idle(hider.get(), &MouseHider::signal_mouseIdleTimeout);
    hider->start();
    EXPECT_TRUE(hider->idleTimer()->isActive());
    EXPECT_EQ(hider->idleTimer()->interval(), 10000);
    EXPECT_TRUE(hider->idleTimer()->isSingleShot());

    // Calling the slot stands for the ten idle seconds running out.
    hider->slot_timeout();
    EXPECT_EQ(overrideShape(), Qt::BlankCursor);
    EXPECT_EQ(idle.count(), 1);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // False lets the key through to its target, so the input that wakes the pointer still does its
    // normal work. The blank cursor is replaced by an arrow override, not by an empty stack.
    EXPECT_FALSE(filter(&key));
    EXPECT_EQ(overrideShape(), Qt::ArrowCursor);
    EXPECT_FALSE(hider->isHidden());

    // Input only ever keeps one override cursor of the hider's in force.
    for (int i = 0; i < 5; ++i)
        filter(&key);
    // One pop must empty the stack. Had the six key events each pushed a cursor, entries would
    // remain and the next check would fail.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QApplication::setOverrideCursor(Qt::ArrowCursor); // for the destructor's restore

    // A timeout that arrives after stop() neither blanks the pointer nor signals, so the count
    // stays at 1.
    hider->stop();
    hider->slot_timeout();
    EXPECT_EQ(overrideShape(), Qt::ArrowCursor);
    EXPECT_EQ(idle.count(), 1);
}

// Both receivers change the hider while it is still inside the slot or filter that emitted the
// signal. The hider therefore has to cope with its timers and limits being altered before the emit
// returns.
TEST_F(HiderTest, ReceiverMayStopTheHiderFromItsSignals)
{
    int calls = 0;
    QObject::connect(hider.get(), &MouseHider::signal_mouseIdleTimeout, &target, [&] {
        ++calls;
        hider->stop();
        hider->start();
    });
    QObject::connect(hider.get(), &MouseHider::signal_mouseInLimit, &target, [&] {
        ++calls;
        hider->restart();
        hider->setEdgeLimits(true, 10, 10);
    });
    hider->start();
    hider->slot_timeout();
    hider->setEdgeLimits(true, 10, 10);
    moveTo({100, 5});
    hider->setCursorPosFunction([] { return QPoint(100, 1075); });
    for (int tick = 0; tick < 5; ++tick) // four quiet ticks after the move's announcement
        hider->slot_limitTimeout();
    // One call comes from the idle timeout, one from the move to y 5, and one from the five ticks
    // with the pointer at y 1075.
    EXPECT_EQ(calls, 3);
}

TEST_F(HiderTest, MovesIntoTheEdgeZonesAnnounceThem)
{
    QSignalSpy limit(hider.get(), &MouseHider::signal_mouseInLimit);
    EXPECT_FALSE(moveTo({100, 5}));
    EXPECT_EQ(limit.count(), 0) << "edge detection is off at first";

    hider->setEdgeLimits(true, 10, 10);
    // Of these five moves two announce: y 5 as top and y 1075 as bottom. A move with a button
    // held, the screen origin and the middle of the screen stay silent, although the origin also
    // lies within the top 10 px.
    moveTo({100, 5});
    moveTo({100, 1075});
    moveTo({100, 5}, Qt::LeftButton);
    moveTo({0, 0});
    moveTo({100, 500});
    ASSERT_EQ(limit.count(), 2);
    EXPECT_EQ(limit.at(0).at(0).toBool(), true);
    EXPECT_EQ(limit.at(1).at(0).toBool(), false);

    QGraphicsSceneMouseEvent sceneMove(QEvent::GraphicsSceneMouseMove);
    // Just the screen position is set, so a scene move is judged by that and y 3 counts as the top
    // zone.
    sceneMove.setScreenPos(QPoint(300, 3));
    filter(&sceneMove);
    EXPECT_EQ(limit.count(), 3);
}

TEST_F(HiderTest, RestingPointerCyclesEveryNineHundredMilliseconds)
{
    hider->setEdgeLimits(true, 10, 10);
    hider->setCursorPosFunction([] { return QPoint(640, 3); });
    QStringList seen;
    QObject::connect(hider.get(), &MouseHider::signal_mouseInLimit, &target,
                     [&](bool top) { seen << (top ? "top" : "bottom"); });
    QObject::connect(hider.get(), &MouseHider::signal_mouseMovedOut, &target, [&] { seen << "out"; });
    QStringList ticks;
    // Seven ticks show one full cycle and the start of the next. The first announces "top", four
    // are silent, the sixth reports "out" and the seventh announces again. Six ticks of 150 ms
    // make the 900 ms.
    for (int i = 0; i < 7; ++i) {
        seen.clear();
        hider->slot_limitTimeout();
        ticks << (seen.isEmpty() ? "-" : seen.join('+'));
    }
    EXPECT_EQ(ticks, (QStringList{"top", "-", "-", "-", "-", "out", "top"}));

    // At the origin no new announcement may come. A single "out" is tolerated because the cycle
    // begun at (640, 3) may still have to end.
    hider->setCursorPosFunction([] { return QPoint(0, 0); });
    for (int i = 0; i < 7; ++i) {
        seen.clear();
        hider->slot_limitTimeout();
        EXPECT_TRUE(seen.isEmpty() || seen == QStringList{"out"}) << seen.join(',').toStdString();
    }
    hider->startLimitTimer();
    EXPECT_EQ(hider->limitTimer()->interval(), 150);
    EXPECT_TRUE(hider->limitTimer()->isActive());
    hider->stopLimitTimer();
    EXPECT_FALSE(hider->limitTimer()->isActive());
}

// The edge check polls the pointer: only while edges are watched.
TEST_F(HiderTest, TheEdgeCheckTicksOnlyWhileEdgesAreWatched)
{
    hider->startLimitTimer();
    EXPECT_FALSE(hider->limitTimer()->isActive()) << "edge detection is off at first";
    hider->setEdgeLimits(true, 10, 10);
    EXPECT_TRUE(hider->limitTimer()->isActive());
    // Switching detection off halts the ticking and switching it on resumes it, as long as
    // stopLimitTimer() was not called in between.
    hider->setEdgeLimits(false, 10, 10);
    EXPECT_FALSE(hider->limitTimer()->isActive());
    hider->setEdgeLimits(true, 10, 10);
    EXPECT_TRUE(hider->limitTimer()->isActive());
    hider->stopLimitTimer();
    hider->setEdgeLimits(true, 20, 20);
    EXPECT_FALSE(hider->limitTimer()->isActive()) << "stopped stays stopped";
}

TEST_F(HiderTest, WatchedObjectsGetTrackingAndTheFilterOnce)
{
    // Tracking is needed because Qt otherwise sends a widget move events just while a button is
    // held. Adding twice is not counted: one removal below undoes both, and a null object is
    // accepted without effect.
    QWidget widget;
    hider->addWatchedObject(&widget);
    hider->addWatchedObject(&widget);
    hider->addWatchedObject(nullptr);
    EXPECT_TRUE(widget.hasMouseTracking());
    hider->setEdgeLimits(true, 10, 10);
    QSignalSpy limit(hider.get(), &MouseHider::signal_mouseInLimit);
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 4), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent to the widget itself, not through filter(), so the installed event filter is what gets
    // tested.
    QCoreApplication::sendEvent(&widget, &move);
    EXPECT_EQ(limit.count(), 1) << "installed once";
    hider->removeWatchedObject(&widget);
    EXPECT_FALSE(widget.hasMouseTracking());
    QCoreApplication::sendEvent(&widget, &move);
    EXPECT_EQ(limit.count(), 1);
}
