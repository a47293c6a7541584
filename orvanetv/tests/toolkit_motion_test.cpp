// Wheels, background views, the kinetic scroller and swipes, offscreen.
#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/background_widget.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/progress_wheel.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/theme_pictures.h"

#include "gui_test_support.h"
#include "toolkit_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

using orvane_test::MessageCapture;
using orvane_test::ToolkitTest;

namespace {

// RGB32 has no alpha channel, so each pixel of the picture is opaque and a sampled colour can be
// compared directly.
QByteArray pngOf(QSize size, QColor colour)
{
    return orvane_test::solidPng(size, colour, QImage::Format_RGB32);
}

// Counts pixels with any alpha above zero, so the half-transparent edges of a drawing count too.
// The tests use it to tell a drawn frame from a blank one.
int opaquePixels(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() > 0;
    return count;
}

// Makes a wheel event from an angle delta alone; the pixel delta stays empty. Qt counts in eighths
// of a degree, so 120 is one notch of a usual mouse, and positive y turns away from the user.
QWheelEvent wheel(QPoint angle)
{
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
}

// A list of 200 rows in a 200 x 200 viewport.
struct ScrollFixture
{
    ScrollFixture()
    {
        list.resize(200, 200);
        // Per-pixel scrolling makes the bar values pixels. In the default per-item mode the
        // distances in the tests would be counted in rows.
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int i = 0; i < 200; ++i)
            list.addItem(QStringLiteral("row %1 with text long enough to scroll sideways too.....").arg(i));
        list.show();
        scroller.setScrollArea(&list);
    }
    // Calls the filter directly instead of sending the event, so the result is the scroller's own
    // answer: true means consumed, false means the list would get it. The local position stays at
    // (10, 10) and only the global one moves, so drags are measured in global coordinates.
    bool send(QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(10, 10), QPointF(10, 10), global, button, buttons, Qt::NoModifier);
        return scroller.eventFilter(list.viewport(), &event);
    }
    bool press(QPointF p) { return send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    // As in real Qt events, a move names no button of its own but lists the held one, and a
    // release names its button while the held ones are already empty.
    bool move(QPointF p) { return send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    bool release(QPointF p) { return send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    // Declared before the scroller, so the scroller is destroyed first, while its list still
    // exists.
    QListWidget list;
    KineticScroller scroller;
};

// Records the swipes a recogniser or wheel filter emits.
struct SwipeLog
{
    template <typename Source>
    explicit SwipeLog(Source *source)
    {
        // The lambda holds this and the connection lasts as long as the source. A log must
        // therefore not be copied or moved, and the source must not emit once the log is gone. The
        // direction is read during the signal, so no gesture pointer is kept.
        QObject::connect(source, &Source::signal_swipeTriggered, [this](SwipeGesture *gesture, QObject *target) {
            directions.append(gesture->direction());
            targets.append(target);
        });
    }
    int count() const { return directions.size(); }
    QList<int> directions;
    QList<QObject *> targets;
};

} // namespace

TEST_F(ToolkitTest, ProgressWheelPicksFramesAndAZeroRangeShowsTheFirst)
{
    ProgressWheelLogic wheel(QStringLiteral("icon_progresswheel"), 13, QStringLiteral("icons/icons.svg"), QSize(40, 40));
    ASSERT_EQ(wheel.frameCount(), 13);
    // Pairs of value and frame. The frames follow value * 12 / 100 rounded down: 50 gives 6, 99
    // gives 11.88 and so 11, and the last frame appears at 100 and not before. 250 and -5 are held
    // at the ends.
    const int cases[][2] = {{0, 0}, {50, 6}, {99, 11}, {100, 12}, {250, 12}, {-5, 0}};
    for (const auto &c : cases) {
        wheel.setValue(c[0]);
        EXPECT_EQ(wheel.currentFrame(), c[1]) << c[0];
    }
    // With equal ends the share of the range would be a division by zero, so both the choice of
    // the frame and the painting have to handle it.
    wheel.setRange(10, 10);
    wheel.setValue(10);
    EXPECT_EQ(wheel.currentFrame(), 0);
    wheel.repaint(); // no division by zero
    // Frames hold the drawing; an empty path leaves the wheel blank.
    EXPECT_GT(opaquePixels(*wheel.frame(12)), 20);
    // With no frames there is no valid index, hence -1. Code that uses currentFrame() as an index
    // has to expect it.
    ProgressWheelLogic blank(QStringLiteral("icon_progresswheel"), 13, QString(), QSize(40, 40));
    EXPECT_EQ(blank.frameCount(), 0);
    EXPECT_EQ(blank.currentFrame(), -1);
}

// Every background view holds its own wheels: those of one look share the
// frames' pixels, each keeps frames of its own size.
TEST_F(ToolkitTest, WheelsOfOneLookShareTheirFrames)
{
    const QString svg = QStringLiteral("icons/icons.svg");
    // Equal cache keys mean that two pixmaps share the same pixel data. The four wheels differ in
    // one thing at a time: second in nothing, larger in size, busy in the element drawn.
    ProgressWheelLogic first(QStringLiteral("icon_progresswheel"), 13, svg, QSize(40, 40));
    ProgressWheelLogic second(QStringLiteral("icon_progresswheel"), 13, svg, QSize(40, 40));
    ProgressWheelLogic larger(QStringLiteral("icon_progresswheel"), 13, svg, QSize(64, 64));
    ProgressWheelLogic busy(QStringLiteral("icon_endless_progresswheel"), 13, svg, QSize(40, 40));
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(first.frame(i)->cacheKey(), second.frame(i)->cacheKey()) << i;
        EXPECT_NE(first.frame(i)->cacheKey(), larger.frame(i)->cacheKey()) << i;
        EXPECT_NE(first.frame(i)->cacheKey(), busy.frame(i)->cacheKey()) << i;
    }
    // Guards the comparison above, which would also hold if a wheel used one picture for its whole
    // row of frames.
    EXPECT_NE(first.frame(0)->cacheKey(), first.frame(12)->cacheKey());
    EXPECT_EQ(larger.frame(12)->size(), QSize(64, 64));
    EXPECT_GT(opaquePixels(*second.frame(12)), 20);
    // Resized, a wheel takes the frames of its new size; the other keeps its own.
    second.setWheelSize(QSize(64, 64));
    // The resized wheel joins the frames that larger already holds instead of drawing its own.
    EXPECT_EQ(second.frame(12)->cacheKey(), larger.frame(12)->cacheKey());
    EXPECT_EQ(first.frame(12)->size(), QSize(40, 40));
    EXPECT_GT(opaquePixels(*first.frame(12)), 20);
}

TEST_F(ToolkitTest, BusyWheelRunsAndStopsOnFrameZero)
{
    BusyWheel wheel(QStringLiteral("icon_endless_progresswheel"), 13, QStringLiteral("icons/icons.svg"), QSize(32, 32));
    wheel.stop(); // not running: nothing happens
    EXPECT_EQ(wheel.logic()->currentFrame(), 0);
    wheel.start();
    // Runs the event loop until the wheel has moved past frame 1. The 10 seconds are just an upper
    // limit for a slow machine; the wait ends as soon as the condition holds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return wheel.logic()->currentFrame() > 1; }, 10000));
    wheel.stop();
    EXPECT_EQ(wheel.logic()->currentFrame(), 0);
    EXPECT_FALSE(wheel.logic()->isRunning());
}

TEST_F(ToolkitTest, BackgroundCentresAnUnscaledImageAndPlacesTheWheels)
{
    ASSERT_TRUE(folder.write("images/small.png", pngOf(QSize(800, 600), Qt::blue)));
    ScreenGeometryUtils::setScreenSize(QSize(1280, 720));
    BackGroundGraphicsWidget background;
    EXPECT_FALSE(background.isLogoEnabled());
    // The logo is tried once during construction. Setting a picture afterwards must not try again,
    // even though the logo is not enabled.
    const int attempts = background.logoLoadAttempts();
    EXPECT_EQ(attempts, 1);
    background.setImage(folder.file("images/small.png"), false);
    EXPECT_EQ(background.logoLoadAttempts(), attempts);
    // An unscaled picture is centred: (1280 - 800) / 2 = 240 and (720 - 600) / 2 = 60.
    EXPECT_EQ(background.imageOffset(), QPoint(240, 60));
    background.showBusyWheel();
    // The wheel is centred on the screen, and its size fits an eighth of the shown picture's width
    // and a sixth of its height: 800 / 8 and 600 / 6 are both 100. Scaled to 1600 x 900 further
    // down, the same shares give 200 x 150.
    EXPECT_EQ(background.wheelRect(), QRect(590, 310, 100, 100));
    EXPECT_EQ(background.busyWheel()->geometry().toRect(), QRect(590, 310, 100, 100));
    EXPECT_TRUE(background.busyWheel()->isVisible());
    // The two wheels exclude each other: showing one hides the other, and the progress wheel
    // starts from 0.
    background.showProgressWheel();
    EXPECT_FALSE(background.busyWheel()->isVisible());
    EXPECT_TRUE(background.progressWheel()->isVisible());
    EXPECT_EQ(background.progressWheel()->logic()->value(), 0);

    const QImage image = orvane_test::paintItem(&background, QSize(1280, 720));
    // (100, 100) lies left of the picture, which begins at x = 240, so the bare background shows
    // there; the middle of the screen is inside it.
    EXPECT_EQ(image.pixelColor(100, 100), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(640, 360), QColor(Qt::blue));

    ScreenGeometryUtils::setScreenSize(QSize(1600, 900));
    background.resizeToScreen();
    background.setImage(folder.file("images/small.png"), true);
    background.showBusyWheel();
    EXPECT_EQ(background.wheelRect(), QRect(700, 375, 200, 150));
    // The wheel itself follows, not only its place.
    EXPECT_EQ(background.busyWheel()->logic()->size(), QSize(200, 150));
    EXPECT_EQ(background.busyWheel()->logic()->frame(0)->size(), QSize(200, 150));
}

// The scanning picture comes back at every channel change: a picture shown
// again is not read again, yet a switch of picture or of screen size shows
// the right one at the right size.
TEST_F(ToolkitTest, BackgroundKeepsTheLastPictureForItsReturn)
{
    ASSERT_TRUE(folder.write("images/blue.png", pngOf(QSize(800, 600), Qt::blue)));
    ASSERT_TRUE(folder.write("images/red.png", pngOf(QSize(640, 480), Qt::red)));
    ScreenGeometryUtils::setScreenSize(QSize(1280, 720));
    BackGroundGraphicsWidget background;
    // Taken as a baseline, so that pictures loaded during construction do not disturb the count.
    const int loads = background.imageLoads();
    const QString blue = folder.file("images/blue.png"), red = folder.file("images/red.png");
    background.setImage(blue, true);
    background.clear();
    background.setImage(blue, true);
    // Three calls, one load: clear() takes the picture off the screen but keeps it for its return.
    EXPECT_EQ(background.imageLoads(), loads + 1);
    // Scaling fills the screen and does not keep the proportions: a 4:3 picture becomes 1280 x
    // 720.
    EXPECT_EQ(background.image().size(), QSize(1280, 720));
    EXPECT_EQ(orvane_test::paintItem(&background, QSize(1280, 720)).pixelColor(640, 360), QColor(Qt::blue));

    background.setImage(red, false);
    EXPECT_EQ(background.image().size(), QSize(640, 480));
    EXPECT_EQ(background.imageOffset(), QPoint(320, 120));
    EXPECT_EQ(orvane_test::paintItem(&background, QSize(1280, 720)).pixelColor(640, 360), QColor(Qt::red));
    background.setImage(blue, true);
    EXPECT_EQ(orvane_test::paintItem(&background, QSize(1280, 720)).pixelColor(640, 360), QColor(Qt::blue));

    // A new screen size shows the current picture again as it was shown:
    // scaled to the new size, the wheel placed on it.
    ScreenGeometryUtils::setScreenSize(QSize(1600, 900));
    background.resizeToScreen();
    EXPECT_EQ(background.currentPath(), blue);
    EXPECT_EQ(background.image().size(), QSize(1600, 900));
    EXPECT_EQ(background.imageOffset(), QPoint(0, 0));
    EXPECT_EQ(background.busyWheel()->logic()->size(), QSize(200, 150)) << "the wheels follow at once";
    background.showBusyWheel();
    EXPECT_EQ(background.wheelRect(), QRect(700, 375, 200, 150));
    background.setImage(red, false);
    ScreenGeometryUtils::setScreenSize(QSize(1280, 720));
    background.resizeToScreen();
    EXPECT_EQ(background.image().size(), QSize(640, 480)) << "a centred picture stays centred";
    EXPECT_EQ(background.imageOffset(), QPoint(320, 120));
    ScreenGeometryUtils::setScreenSize(QSize(1600, 900));
    background.resizeToScreen();
    background.setImage(blue, true);
    EXPECT_EQ(background.image().size(), QSize(1600, 900));
    background.showBusyWheel();
    EXPECT_EQ(background.wheelRect(), QRect(700, 375, 200, 150));
    // The total fits one load for each switch of picture, blue, red, blue, red, blue. The repeated
    // blue after clear() and the three changes of screen size add none.
    EXPECT_EQ(background.imageLoads(), loads + 5);
}

// The main window and every screen show one decoded background; a file
// changed on disk is decoded anew, for a new screen and for one that shows
// the picture again.
TEST_F(ToolkitTest, BackgroundIsDecodedOncePerVersionOfItsFile)
{
    const char *name = "images/zemta_background.png";
    ASSERT_TRUE(folder.write(name, pngOf(QSize(800, 600), Qt::blue)));
    ScreenGeometryUtils::setScreenSize(QSize(1280, 720));
    // Empties the shared store before any view exists, so that the first decode counted is one
    // made by the views below.
    ThemePictures::forget();
    BackgroundWidget window;
    BackGroundGraphicsWidget live, maintenance;
    live.showBackground();
    maintenance.showBackground();
    // Three views, one decode. The window was not asked to show anything, yet its picture has the
    // same key as that of the screens, so it takes the background by itself.
    EXPECT_EQ(ThemePictures::decodeCount(), 1);
    EXPECT_EQ(live.image().size(), QSize(1280, 720));
    EXPECT_EQ(live.image().cacheKey(), maintenance.image().cacheKey()) << "one stretched copy";
    EXPECT_EQ(window.image().cacheKey(), live.image().cacheKey());

    // Same size in bytes as like as not: the later modification time tells.
    ASSERT_TRUE(folder.write(name, pngOf(QSize(800, 600), Qt::red)));
    QFile changed(folder.file(name));
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    // Two writes in quick succession can carry the same time stamp, which would hide the change.
    // Five seconds ahead makes the new version differ for certain; the file must be open for
    // setFileTime to work.
    ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    changed.close();
    BackGroundGraphicsWidget next;
    next.showBackground();
    live.showBackground();
    window.reloadBackground();
    // The new screen, the one that shows the picture again and the reloaded window together cost
    // one more decode.
    EXPECT_EQ(ThemePictures::decodeCount(), 2);
    for (BackGroundGraphicsWidget *screen : {&next, &live})
        EXPECT_EQ(orvane_test::paintItem(screen, QSize(1280, 720)).pixelColor(640, 360), QColor(Qt::red));
    EXPECT_EQ(window.image().toImage().pixelColor(640, 360), QColor(Qt::red));

    // A picture gone shows none; back, it is read again.
    ASSERT_TRUE(QFile::remove(folder.file(name)));
    // The path is the same as before, so the kept picture must not be shown for a file that no
    // longer exists.
    live.showBackground();
    EXPECT_TRUE(live.image().isNull());
    ASSERT_TRUE(folder.write(name, pngOf(QSize(800, 600), Qt::green)));
    live.showBackground();
    EXPECT_EQ(orvane_test::paintItem(&live, QSize(1280, 720)).pixelColor(640, 360), QColor(Qt::green));
}

TEST_F(ToolkitTest, BackgroundPassesWheelAndTouchOnAsConsumedSignals)
{
    BackGroundGraphicsWidget background;
    int wheels = 0, touches = 0;
    // The comparison adds 1 only if the signal names the background itself as the sender, so a
    // wrong sender fails the count just as a lost signal does.
    QObject::connect(&background, &BackGroundGraphicsWidget::signal_wheelEvent,
                     [&](QWheelEvent *, QObject *sender) { wheels += sender == &background; });
    QObject::connect(&background, &BackGroundGraphicsWidget::signal_touchEvent,
                     [&](QTouchEvent *, QObject *sender) { touches += sender == &background; });
    QWheelEvent notch = wheel(QPoint(0, 120));
    QCoreApplication::sendEvent(&background, &notch);
    // An accepted wheel event is not passed on to a parent, so whoever listens to the signal is
    // the one to act on it.
    EXPECT_TRUE(notch.isAccepted());
    EXPECT_EQ(wheels, 1);
    // The touch events keep a pointer to the device, so it is declared outside the loop and
    // outlives them.
    QTouchDevice pad;
    pad.setType(QTouchDevice::TouchPad);
    for (QEvent::Type type : {QEvent::TouchBegin, QEvent::TouchUpdate, QEvent::TouchEnd}) {
        QTouchEvent touch(type, &pad);
        QCoreApplication::sendEvent(&background, &touch);
    }
    EXPECT_EQ(touches, 3);
}

TEST_F(ToolkitTest, BackgroundWidgetRecognisesSwipes)
{
    BackgroundWidget widget;
    widget.show();
    // ASSERT and not EXPECT, because the log below connects to this pointer.
    ASSERT_NE(widget.swipeRecognizer(), nullptr);
    SwipeLog swipes(widget.swipeRecognizer());
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // 200 to the right and 10 down, with no move in between: press and release alone must be
    // enough. Direction 4 is to the right.
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(300, 110));
    ASSERT_EQ(swipes.count(), 1);
    EXPECT_EQ(swipes.directions.at(0), 4);
}

TEST_F(ToolkitTest, KineticScrollerClicksDragsAndWheels)
{
    ScrollFixture f;
    // A plain click passes through on both events, so the list can still select the row.
    EXPECT_FALSE(f.press(QPointF(100, 100)));
    EXPECT_FALSE(f.release(QPointF(100, 100)));

    EXPECT_FALSE(f.press(QPointF(100, 100)));
    EXPECT_FALSE(f.move(QPointF(101, 100)));
    // One pixel of movement already makes it a drag. Its release is consumed, so the list does not
    // take the end of a drag for a click; in pass-through mode the same release goes on to the
    // list.
    EXPECT_TRUE(f.release(QPointF(101, 100)));

    f.scroller.setPassThrough(true);
    EXPECT_FALSE(f.press(QPointF(100, 100)));
    EXPECT_FALSE(f.move(QPointF(101, 100)));
    EXPECT_FALSE(f.release(QPointF(101, 100)));
    f.scroller.setPassThrough(false);

    // Left drags count, right drags do not.
    f.press(QPointF(100, 100));
    f.move(QPointF(90, 100));
    // The first 10 pixels are sent without checking the answer. At 20 pixels to the left the move
    // is consumed, while the same distance to the right is not.
    EXPECT_TRUE(f.move(QPointF(80, 100)));
    EXPECT_TRUE(f.move(QPointF(79, 100)));
    f.release(QPointF(79, 100));
    f.press(QPointF(100, 100));
    f.move(QPointF(110, 100));
    EXPECT_FALSE(f.move(QPointF(120, 100)));
    f.release(QPointF(120, 100));
    // Ends any motion left from the drags, which could otherwise shift the bar while the wheel is
    // checked.
    f.scroller.stop();

    QScrollBar *bar = f.list.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(50);
    QWheelEvent notch = wheel(QPoint(0, 120));
    EXPECT_TRUE(f.scroller.eventFilter(f.list.viewport(), &notch));
    EXPECT_EQ(bar->value(), 0);
    // The bar already stands at 0 and cannot go further up, so the event is left to others.
    EXPECT_FALSE(f.scroller.eventFilter(f.list.viewport(), &notch));
}

TEST_F(ToolkitTest, KineticScrollerCoastsOnlyAfterAFastFlick)
{
    ScrollFixture f;
    QScrollBar *bar = f.list.verticalScrollBar();
    // Slow: 3 px per tick leaves no velocity.
    f.press(QPointF(100, 150));
    for (int i = 1; i <= 4; ++i) {
        f.move(QPointF(100, 150 - 3 * i));
        // The tick is called by hand and no event loop runs, so the speed depends on the distances
        // here and not on the machine.
        f.scroller.slot_timeout();
    }
    f.release(QPointF(100, 138));
    EXPECT_EQ(f.scroller.velocity(), QPointF());

    // Fast: 400 px per tick saturates at 100.
    bar->setValue(0);
    // Starts at 4000 so that three steps of 400 stay on positive coordinates. Moving up gives a
    // positive vertical velocity, which raises the bar value.
    f.press(QPointF(100, 4000));
    f.scroller.slot_timeout();
    for (int i = 1; i <= 3; ++i) {
        f.move(QPointF(100, 4000 - 400 * i));
        f.scroller.slot_timeout();
    }
    EXPECT_EQ(f.scroller.velocity().y(), 100);
    f.release(QPointF(100, 2800));
    // The list is far too short for a full coast. The widened range keeps the end of the bar from
    // stopping it early.
    bar->setMaximum(1000000);
    bar->setValue(10);
    f.scroller.slot_timeout();
    EXPECT_DOUBLE_EQ(f.scroller.velocity().y(), 95);
    int ticks = 1;
    while (f.scroller.isTicking() && ticks < 200) {
        f.scroller.slot_timeout();
        ++ticks;
    }
    // Each tick keeps 95 percent of the speed, so 100 falls to about 1 after some 90 ticks. A
    // fixed loss of 5 per tick would also pass the check for 95 but end after 20. The count starts
    // at 1 for the tick already made.
    EXPECT_NEAR(ticks, 91, 3);
}

TEST_F(ToolkitTest, KineticScrollerStopsAtTheBarEnd)
{
    ScrollFixture f;
    QScrollBar *bar = f.list.verticalScrollBar();
    f.press(QPointF(100, 4000));
    f.scroller.slot_timeout();
    for (int i = 1; i <= 3; ++i) {
        f.move(QPointF(100, 4000 - 400 * i));
        f.scroller.slot_timeout();
    }
    f.release(QPointF(100, 2800));
    // 150 pixels remain. At close to 100 pixels per tick the end comes after a few ticks, and the
    // scroller has to stop there instead of ticking on for the 90 or so that the speed would last.
    bar->setValue(bar->maximum() - 150);
    int ticks = 0;
    while (f.scroller.isTicking() && ticks < 200) {
        f.scroller.slot_timeout();
        ++ticks;
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LT(ticks, 10);
}

TEST_F(ToolkitTest, SwipeRecognizerThresholdAndDirections)
{
    SwipeGestureRecognizer recognizer;
    ASSERT_EQ(recognizer.threshold(), 66);
    // The distance must exceed the threshold: 66 is no swipe, 67 is one. The larger axis decides,
    // so (30, -80) is upward, and an exact diagonal such as (67, 67) belongs to neither axis. The
    // numbers are 1 up, 2 down, 3 left and 4 right.
    const struct {
        QPointF delta;
        int direction; // 0: none
    } cases[] = {{{66, 0}, 0}, {{67, 0}, 4}, {{-67, 0}, 3}, {{67, 67}, 0}, {{30, -80}, 1}, {{0, 90}, 2}, {{0, 0}, 0}};
    for (const auto &c : cases) {
        recognizer.startGesture(QPointF(500, 500));
        const bool swiped = recognizer.recognize(QPointF(500, 500), QPointF(500, 500) + c.delta);
        EXPECT_EQ(swiped, c.direction != 0) << c.delta.x() << "," << c.delta.y();
        // The gesture is looked at only after a success, since a refused movement has no direction
        // to compare.
        if (swiped) {
            EXPECT_EQ(recognizer.gesture()->direction(), c.direction);
        }
    }
    // Through the filter: a right-button drag never starts a gesture.
    QWidget target;
    target.installEventFilter(&recognizer);
    SwipeLog swipes(&recognizer);
    QTest::mousePress(&target, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&target, Qt::RightButton, Qt::NoModifier, QPoint(300, 10));
    EXPECT_EQ(swipes.count(), 0);
    // From y = 300 to y = 10 is 290 upward, well over the threshold; the same recogniser must
    // still work after the ignored right-button drag.
    QTest::mousePress(&target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 300));
    QTest::mouseRelease(&target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(swipes.count(), 1);
    EXPECT_EQ(swipes.targets.at(0), &target);
    EXPECT_EQ(swipes.directions.at(0), 1);
}

TEST_F(ToolkitTest, SwipeThresholdZeroWarnsOnceAndUsesFifty)
{
    // Written before the recogniser is built, so that the constructor already finds the zero.
    writeTheme("general.properties", "int:swipe_threshold_percent:0\n");
    MessageCapture capture;
    SwipeGestureRecognizer recognizer;
    EXPECT_EQ(recognizer.threshold(), 50);
    // filter() keeps the warnings that contain the text, so this counts them: a second report of
    // the same setting would fail the test.
    EXPECT_EQ(capture.warnings.filter("defaulting to 50").size(), 1);
}

TEST_F(ToolkitTest, WheelFilterNotchesBurstsAndTouchPads)
{
    qint64 clock = 1000;
    MouseWheelFilter filter;
    // Replaces the time source with a variable in milliseconds, captured by reference, so the age
    // of a burst is exact and nothing has to wait.
    filter.setClock([&clock] { return clock; });
    QObject target;
    SwipeLog swipes(&filter);
    auto direction = [&swipes] { return swipes.directions.last(); };

    QWheelEvent forward = wheel(QPoint(0, 120));
    // A full notch of 120 is a swipe at once, without the waiting time of a burst. It also starts
    // a block during which further wheel events are swallowed.
    filter.handleWheelEvent(&forward, &target);
    ASSERT_EQ(swipes.count(), 1);
    EXPECT_EQ(direction(), 1);
    clock += 100;
    filter.handleWheelEvent(&forward, &target); // swallowed, block extended
    EXPECT_EQ(swipes.count(), 1);
    // Ends the block by hand, as its timer would; otherwise the burst below would be swallowed as
    // well.
    filter.slot_touchHandlingTimeout();

    // A burst of 40 every 20 ms: a swipe once it is 250 ms old.
    clock += 1000;
    QWheelEvent small = wheel(QPoint(0, -40));
    int events = 0;
    while (swipes.count() == 1 && events < 50) {
        // The event is handled before the clock moves on, so event n arrives at (n - 1) * 20 ms.
        // The 13th comes at 240 ms, still too early; the 14th at 260 ms is the first past 250. The
        // limit of 50 keeps a failure from looping for ever.
        filter.handleWheelEvent(&small, &target);
        ++events;
        clock += 20;
    }
    ASSERT_EQ(swipes.count(), 2);
    EXPECT_EQ(direction(), 2);
    EXPECT_EQ(events, 14); // events at 0, 20, ... 260 ms; the first only starts the burst
    filter.slot_touchHandlingTimeout();

    // Touch pad: the wheel deltas in between feed the sums.
    QTouchDevice pad;
    pad.setType(QTouchDevice::TouchPad);
    QTouchEvent begin(QEvent::TouchBegin, &pad);
    filter.handleTouchEvent(&begin, &target);
    // Three of these add up to (60, 9), so the horizontal sum wins. Nothing is emitted until the
    // touch ends, and the sum alone sets the direction; positive x comes out as 3.
    QWheelEvent sideways = wheel(QPoint(20, 3));
    for (int i = 0; i < 3; ++i)
        filter.handleWheelEvent(&sideways, &target);
    QTouchEvent end(QEvent::TouchEnd, &pad);
    filter.handleTouchEvent(&end, &target);
    ASSERT_EQ(swipes.count(), 3);
    EXPECT_EQ(direction(), 3);
}

TEST_F(ToolkitTest, KineticScrollerRightPressStopsAndPassThroughKeepsDownwardReleases)
{
    ScrollFixture f;
    f.press(QPointF(100, 4000));
    f.scroller.slot_timeout();
    for (int i = 1; i <= 3; ++i) {
        f.move(QPointF(100, 4000 - 400 * i));
        f.scroller.slot_timeout();
    }
    f.release(QPointF(100, 2800));
    ASSERT_TRUE(f.scroller.isTicking());
    // The press is passed on, yet it stops the coasting: the answer of the filter and its effect
    // on the motion are separate things.
    EXPECT_FALSE(f.send(QEvent::MouseButtonPress, QPointF(5, 5), Qt::RightButton, Qt::RightButton));
    EXPECT_FALSE(f.scroller.isTicking());
    EXPECT_EQ(f.scroller.velocity(), QPointF());

    f.scroller.setPassThrough(true);
    // Leaves room on both sides, so that neither the upward nor the downward drag meets the end of
    // the bar.
    f.list.verticalScrollBar()->setValue(500);
    // Upward drag seen by a tick: the release is consumed.
    f.press(QPointF(100, 300));
    f.move(QPointF(100, 290));
    // The tick has to come before the release, for the direction of the drag is taken from what a
    // tick has seen.
    f.scroller.slot_timeout();
    EXPECT_TRUE(f.scroller.isUpwardDrag());
    // Pass-through does not cover this case: the same mode that hands on the release of a downward
    // drag holds back that of an upward one.
    EXPECT_TRUE(f.release(QPointF(100, 290)));
    // Downward: passed on.
    f.press(QPointF(100, 300));
    f.move(QPointF(100, 310));
    f.scroller.slot_timeout();
    EXPECT_FALSE(f.release(QPointF(100, 310)));

    KineticScroller idle;
    idle.setScrollArea(nullptr); // ignored
    QWheelEvent notch = wheel(QPoint(0, 120));
    // Without an area the scroller has nothing to move, so the event of a foreign widget goes
    // through untouched.
    EXPECT_FALSE(idle.eventFilter(&f.list, &notch));
}
