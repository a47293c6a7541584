// The video surface with its teletext window, the player control bar and
// the volume bar.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/player_control_bar.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/teletext_widget.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/view_bar_button_factory.h"
#include "orvanetv/volume_bar_view.h"

#include "toolkit_fixture.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using orvane_test::ToolkitTest;

namespace {

// Actions a bar emits, collected and freed.
struct ActionLog
{
    // Type and data of each action in order of arrival, held as copies because the action itself
    // is freed.
    QList<std::pair<int, QVariant>> seen;
    // Takes ownership of the action. The copy must come before the delete, and a caller must not
    // touch the pointer afterwards.
    void take(Action *action)
    {
        seen << std::make_pair(action->type(), action->data());
        delete action;
    }
    QList<int> types() const
    {
        QList<int> out;
        for (const auto &entry : seen)
            out << entry.first;
        return out;
    }
};

QImage page(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return image;
}

// ---- video surface -------------------------------------------------------

TEST(PlaybackWidgetTeletext, PageSitsCentredAndPinnedToTheEdges)
{
    // The page keeps its size and is centred: (1920 - 480) / 2 = 720 and (1080 - 250) / 2 = 415.
    // On the 300x200 surface the offsets would be negative, so they are held at 0 and the page
    // overhangs to the right and below. An odd remainder is rounded down: (101 - 50) / 2 = 25.
    struct Case
    {
        QSize surface, page;
        QRect expected;
    } cases[] = {
        {{1920, 1080}, {480, 250}, {720, 415, 480, 250}},
        {{300, 200}, {480, 250}, {0, 0, 480, 250}},
        {{101, 60}, {50, 60}, {25, 0, 50, 60}},
        {{480, 250}, {480, 250}, {0, 0, 480, 250}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, PlaybackWidget::teletextGeometry(c.surface, c.page)) << c.surface.width();
}

TEST(PlaybackWidgetTeletext, ToggleShowsFromTheFirstImageAndDropsImagesWhenOff)
{
    PlaybackWidget video;
    video.resize(1920, 1080);
    video.show();
    EXPECT_FALSE(video.teletextWindow()->isVisible());
    // An image that arrives while teletext is off is not kept for later: after the toggle below
    // the window still waits for a new one.
    video.updateTeletextImage(page(480, 250));
    EXPECT_FALSE(video.teletextWindow()->isVisible()) << "off: image dropped";

    // The toggle returns the new state and stores the scale it was given.
    EXPECT_TRUE(video.toggleTeletext(0.8f));
    EXPECT_FLOAT_EQ(0.8f, video.teletextScale());
    EXPECT_FALSE(video.teletextWindow()->isVisible()) << "shows with the first page";
    video.updateTeletextImage(page(480, 250));
    EXPECT_TRUE(video.teletextWindow()->isVisible());
    EXPECT_EQ(QRect(720, 415, 480, 250), video.teletextWindow()->geometry());
    EXPECT_EQ(QSize(480, 250), video.teletextSize());

    // Hiding is separate from the on/off state. Teletext stays on, so after the hide is lifted the
    // next image brings the window back, placed anew for its own size: (1920 - 400) / 2 = 760 and
    // (1080 - 200) / 2 = 440.
    video.hideTeletextWindow(true);
    EXPECT_FALSE(video.teletextWindow()->isVisible());
    EXPECT_TRUE(video.isTeletextShown()) << "hidden, not left";
    video.hideTeletextWindow(false);
    video.updateTeletextImage(page(400, 200));
    EXPECT_TRUE(video.teletextWindow()->isVisible());
    EXPECT_EQ(QRect(760, 440, 400, 200), video.teletextWindow()->geometry());

    // The second toggle turns teletext off, so it returns false, and a later image is dropped as
    // at the start.
    EXPECT_FALSE(video.toggleTeletext(0.9f));
    EXPECT_FALSE(video.teletextWindow()->isVisible());
    video.updateTeletextImage(page(480, 250));
    EXPECT_FALSE(video.teletextWindow()->isVisible());
    EXPECT_NE(0u, video.teletextWinId());
}

TEST(PlaybackWidgetEvents, ForwardingDecidesWhetherInputBecomesSignals)
{
    PlaybackWidget video;
    video.resize(400, 300);
    int presses = 0, releases = 0, resizes = 0;
    QList<QObject *> wheels;
    QObject::connect(&video, &PlaybackWidget::signal_mousePressEvent, [&] { ++presses; });
    QObject::connect(&video, &PlaybackWidget::signal_mouseReleaseEvent, [&] { ++releases; });
    QObject::connect(&video, &PlaybackWidget::signal_resizeEvent, [&] { ++resizes; });
    // The wheel signal also carries its source object, which is checked below to be the video
    // widget itself.
    QObject::connect(&video, &PlaybackWidget::signal_wheelEvent, [&](QWheelEvent *, QObject *source) { wheels << source; });

    // The events live on the stack and are sent twice. That works because sendEvent delivers at
    // once and does not take ownership, unlike postEvent.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    EXPECT_TRUE(QApplication::sendEvent(&video, &press));
    EXPECT_TRUE(QApplication::sendEvent(&video, &release));
    EXPECT_TRUE(QApplication::sendEvent(&video, &wheel));
    ASSERT_EQ(1, wheels.count());
    EXPECT_EQ(&video, wheels.first());

    // Leaving full screen switches forwarding off, so the same three events leave the counters at
    // 1.
    video.setFullScreen(false);
    EXPECT_FALSE(video.isEventForwarding());
    QApplication::sendEvent(&video, &press);
    QApplication::sendEvent(&video, &release);
    QApplication::sendEvent(&video, &wheel);
    EXPECT_EQ(1, presses);
    EXPECT_EQ(1, releases);
    EXPECT_EQ(1, wheels.count());

    // The resize signal is emitted although sendEvent returns false: the event is reported but not
    // claimed as handled.
    QResizeEvent resize(QSize(500, 300), QSize(400, 300));
    EXPECT_FALSE(QApplication::sendEvent(&video, &resize));
    EXPECT_EQ(1, resizes) << "resizes are reported with forwarding off";
    video.setFullScreen(true);
    EXPECT_TRUE(video.isEventForwarding());
}

// ---- player control bar --------------------------------------------------

TEST(PlayerControlBarText, TimesCountOnPastADay)
{
    // Hours appear from 3600 seconds on and are not wrapped into days: 90061 = 25 * 3600 + 61
    // gives 25:01:01. The largest 32-bit value leaves 1695 seconds after 1193046 hours, which is
    // 28:15.
    struct Case
    {
        uint seconds;
        const char *text;
    } cases[] = {{0, "0:00"},         {59, "0:59"},        {3599, "59:59"},
                 {3600, "1:00:00"},   {86399, "23:59:59"}, {86400, "24:00:00"},
                 {90061, "25:01:01"}, {4294967295u, "1193046:28:15"}};
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromLatin1(c.text), PlayerControlBar::formatTime(c.seconds)) << c.seconds;
}

TEST(PlayerControlBarText, AvailableFractionOfTheTrackRightOfTheStart)
{
    // The fraction is (end - start) / (duration - start): 50, 75 and 100 give 25 / 50 = 0.5. The
    // values are unsigned, so an end before the start has to be caught before subtracting, or the
    // difference would wrap to a huge number. A zero divisor gives 0 as well.
    struct Case
    {
        uint duration, start, end;
        double fraction;
    } cases[] = {
        {100, 0, 50, 0.5},   {100, 50, 75, 0.5}, {100, 0, 100, 1.0}, {0, 0, 0, 0.0},
        {100, 100, 100, 0.0}, // start at the end: nothing to play
        {100, 60, 40, 0.0},   // end before the start
        {100, 60, 60, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(c.fraction, PlayerControlBar::availableFraction(c.duration, c.start, c.end))
            << c.duration << " " << c.start << " " << c.end;
}

TEST(PlayerControlBarText, TrackClickValue)
{
    // The track runs between the margins and maps to 0..100000: x 230 in width 460 gives (230 -
    // 30) / 400, hence 50000. Clicks inside a margin are held to the nearer end. Widths of 60 and
    // 40 leave no track between margins of 30 and must give 0 instead of a division by zero.
    struct Case
    {
        int x, width, margin, value;
    } cases[] = {
        {0, 460, 30, 0},     {30, 460, 30, 0},         {230, 460, 30, 50000}, {430, 460, 30, 100000},
        {459, 460, 30, 100000}, {10, 60, 30, 0}, // no room between the margins
        {10, 40, 30, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.value, PlayerControlBar::trackClickValue(c.x, c.width, c.margin)) << c.x << " " << c.width;
}

class PlayerControlBarTest : public ToolkitTest
{
protected:
    // The bar joins the scene first, then gets its buttons and its geometry, so the tests start
    // from a laid-out bar. Each action it emits goes to the log, which frees it.
    void SetUp() override
    {
        ToolkitTest::SetUp();
        scene.setSceneRect(0, 0, 1920, 1080);
        bar = new PlayerControlBar;
        scene.addItem(bar);
        bar->createButtons();
        bar->setBarGeometry(1920, 1080);
        QObject::connect(bar, &PlayerControlBar::signal_handleAction, [this](Action *a) { log.take(a); });
    }
    // Runs while the scene still exists. A deleted graphics item removes itself from its scene, so
    // the scene does not delete the bar a second time.
    void TearDown() override
    {
        delete bar;
        ToolkitTest::TearDown();
    }
    QGraphicsScene scene;
    PlayerControlBar *bar = nullptr;
    ActionLog log;
};

TEST_F(PlayerControlBarTest, StatusMovesLabelsSliderAndBars)
{
    // The arguments are position, duration, and the start and end of the available part. Position
    // 30 of 120 is 25000 on the 100000 scale, and 60 of 120 seconds available is 0.5.
    bar->slot_updatePlayerControl(30, 120, 0, 60);
    EXPECT_EQ("0:30", bar->positionLabel()->text());
    EXPECT_EQ("2:00", bar->durationLabel()->text());
    EXPECT_EQ(25000, bar->sliderValue());
    EXPECT_EQ(25000, bar->slider()->value());
    EXPECT_DOUBLE_EQ(0.5, bar->lastAvailableFraction());
    EXPECT_EQ(100000, bar->progressBar()->value()) << "available beyond the position";
    EXPECT_GT(bar->bufferBar()->value(), 0);
    EXPECT_FALSE(bar->unavailableBarProxy()->isVisibleTo(bar));

    // A position past the duration is held to it. Here the first 30 of 120 seconds are missing, so
    // the unavailable bar covers a quarter of the track.
    bar->slot_updatePlayerControl(500, 120, 30, 100);
    EXPECT_EQ("2:00", bar->positionLabel()->text()) << "held to the duration";
    EXPECT_EQ(100000, bar->sliderValue());
    EXPECT_TRUE(bar->unavailableBarProxy()->isVisibleTo(bar));
    EXPECT_NEAR(bar->trackWidth() / 4.0, bar->unavailableBarProxy()->size().width(), 1.0);
}

TEST_F(PlayerControlBarTest, TimeLabelsStandBelowTheTrackAtItsEnds)
{
    // Scene coordinates make the rectangles of items with different parents comparable.
    const auto sceneRect = [](QGraphicsItem *item) { return item->mapRectToScene(item->boundingRect()); };
    // 120 seconds reads 2:00, while 7300 reads 2:01:40, so both the short and the wider label form
    // must fit.
    for (uint duration : {120u, 7300u}) {
        bar->slot_updatePlayerControl(duration / 2, duration, 0, duration);
        const QRectF track = sceneRect(bar->slider()->graphicsProxyWidget());
        const QRectF whole = sceneRect(bar);
        const QRectF position = sceneRect(bar->positionLabel());
        const QRectF length = sceneRect(bar->durationLabel());
        for (const QRectF &label : {position, length}) {
            EXPECT_GT(label.height(), 0);
            EXPECT_GE(label.top(), track.bottom()) << "over the track at " << duration;
            EXPECT_LE(label.bottom(), whole.bottom()) << duration;
            EXPECT_GE(label.left(), track.left());
            EXPECT_LE(label.right(), track.right() + 0.5);
        }
        EXPECT_LT(position.right(), length.left()) << duration;
        // The slider is wider than its track by a margin on both sides. The track therefore ends
        // at the slider's left edge plus one margin, half of the difference, plus the track width.
        EXPECT_NEAR(length.right(), track.left() + bar->trackWidth() + (track.width() - bar->trackWidth()) / 2, 1.0)
            << "the duration ends where the track ends";
    }
}

TEST_F(PlayerControlBarTest, DegenerateStatusesLeaveTheBarsEmpty)
{
    // A start at the end, an empty duration and an end before the start must each count as nothing
    // available, whatever the position says.
    struct Case
    {
        uint position, duration, start, end;
    } cases[] = {{10, 100, 100, 100}, {0, 0, 0, 0}, {50, 100, 80, 20}};
    for (const Case &c : cases) {
        bar->slot_updatePlayerControl(c.position, c.duration, c.start, c.end);
        EXPECT_EQ(0.0, bar->lastAvailableFraction());
        EXPECT_EQ(0, bar->bufferBar()->value()) << c.position << "/" << c.duration;
    }
    // With a duration of 0 there is no ratio to form: the slider rests at 0 and the unavailable
    // bar stays hidden.
    bar->slot_updatePlayerControl(0, 0, 0, 0);
    EXPECT_EQ(0, bar->sliderValue());
    EXPECT_FALSE(bar->unavailableBarProxy()->isVisibleTo(bar));
}

TEST_F(PlayerControlBarTest, TrackClickEmitsOnlySeekReleased)
{
    QSlider *slider = bar->slider();
    ASSERT_GT(slider->width(), 100);
    // A press and release near the left edge give value 0 and a single action, with no separate
    // action for the press.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(10, slider->height() / 2));
    EXPECT_EQ(QList<int>{Action::SEEK_RELEASED}, log.types());
    EXPECT_EQ(0, log.seen.first().second.toInt());

    log.seen.clear();
    // The accessor returns a plain QSlider, so the cast is needed to reach the margin. Without the
    // margin in the sum, three quarters of the widget would not be three quarters of the track.
    const int margin = static_cast<PlayerControlBar::PlayerSlider *>(slider)->trackMargin();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(margin + (slider->width() - 2 * margin) * 3 / 4, slider->height() / 2));
    ASSERT_EQ(QList<int>{Action::SEEK_RELEASED}, log.types());
    // The click falls on a whole pixel, hence the tolerance: on a track of 400 pixels one pixel is
    // worth 250.
    EXPECT_NEAR(75000, log.seen.first().second.toInt(), 300);
}

TEST_F(PlayerControlBarTest, ButtonsPauseAndWheel)
{
    // The button is named after what a click will do, so it reads Pause while playing.
    bar->slot_playbackStarted(true);
    EXPECT_EQ("Pause", bar->playButton()->toolButton()->text());
    // The same slot alternates: the first call pauses and the second resumes, which needs the
    // paused state to follow each click.
    bar->slot_pauseButtonClicked();
    bar->slot_pauseButtonClicked();
    bar->slot_backwardButtonClicked();
    bar->slot_forwardButtonClicked();
    bar->slot_backButtonClicked();
    EXPECT_EQ((QList<int>{Action::PAUSE, Action::RESUME, Action::REWIND, Action::FAST_FORWARD, Action::CLOSE_VIEW}),
              log.types());
    bar->slot_playbackStarted(false);
    EXPECT_TRUE(bar->isPaused());
    EXPECT_EQ("Play", bar->playButton()->toolButton()->text());

    log.seen.clear();
    bar->setVisible(true);
    // A delta of 0 is treated like a backward turn and rewinds; only a positive delta goes
    // forward.
    for (int delta : {0, -120, 120}) {
        QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
        wheel.setDelta(delta);
        scene.sendEvent(bar, &wheel);
    }
    EXPECT_EQ((QList<int>{Action::REWIND, Action::REWIND, Action::FAST_FORWARD}), log.types());
}

TEST_F(PlayerControlBarTest, ResumeThresholdHoldsThePlayButton)
{
    // While paused, the play button needs more than the threshold: with 3 seconds available it is
    // still disabled, with 4 it is enabled.
    bar->setResumeThreshold(3);
    bar->slot_pauseStateChanged(true);
    bar->slot_updatePlayerControl(0, 100, 0, 3);
    EXPECT_FALSE(bar->playButton()->isEnabled());
    bar->slot_updatePlayerControl(0, 100, 0, 4);
    EXPECT_TRUE(bar->playButton()->isEnabled());
    // The threshold applies to the paused state only, so the button stays usable here with just 1
    // second available, or a running clip could not be paused.
    bar->slot_pauseStateChanged(false);
    bar->slot_updatePlayerControl(0, 100, 0, 1);
    EXPECT_TRUE(bar->playButton()->isEnabled());
}

TEST_F(PlayerControlBarTest, FocusWrapsAndArrowsAreConsumedEvenWhenTheBarMadeThem)
{
    bar->slot_setInitialFocusedButton();
    EXPECT_EQ(0, bar->focusIndex());
    // Left from index 0 wraps to 3 and right from 3 wraps back to 0. A handled action is marked by
    // changing its type to NO_ACTION, which tells the caller not to pass it on.
    Action left(nullptr, Action::LEFT);
    bar->handleAction(&left);
    EXPECT_EQ(3, bar->focusIndex());
    EXPECT_EQ(Action::NO_ACTION, left.type());
    Action right(nullptr, Action::RIGHT);
    bar->handleAction(&right);
    EXPECT_EQ(0, bar->focusIndex());
    // An action whose source is the bar itself is consumed too, but does not move the focus.
    Action own(bar, Action::RIGHT);
    bar->handleAction(&own);
    EXPECT_EQ(0, bar->focusIndex());
    EXPECT_EQ(Action::NO_ACTION, own.type());
    Action enter(nullptr, Action::ENTER);
    bar->handleAction(&enter);
    EXPECT_EQ((QList<int>{Action::PAUSE}), log.types()) << "ENTER clicks the play/pause button";
    // A key the bar has no use for keeps its type, so others can still handle it.
    Action up(nullptr, Action::UP);
    bar->handleAction(&up);
    EXPECT_EQ(Action::UP, up.type());
}

// ---- volume bar ----------------------------------------------------------

TEST(VolumeBarIcon, LevelFollowsTheCommittedVolume)
{
    // Levels 1 to 4 cover steps of 25, with the upper bound included: 25 is level 1 and 26 is
    // level 2. A negative volume falls into level 1, and muting gives 0 whatever the volume.
    struct Case
    {
        int volume;
        bool muted;
        int level;
    } cases[] = {{-1, false, 1}, {0, false, 1},  {25, false, 1}, {26, false, 2}, {50, false, 2},
                 {51, false, 3}, {75, false, 3}, {76, false, 4}, {100, false, 4}, {60, true, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(c.level, VolumeBarView::iconLevel(c.volume, c.muted)) << c.volume;
}

class VolumeBarTest : public ToolkitTest
{
protected:
    // The layout is built here, so slider, label and buttons exist before a test touches them.
    void SetUp() override
    {
        ToolkitTest::SetUp();
        scene.setSceneRect(0, 0, 1920, 1080);
        bar = new VolumeBarView;
        scene.addItem(bar);
        bar->buildLayout();
        QObject::connect(bar, &VolumeBarView::signal_handleAction, [this](Action *a) { log.take(a); });
    }
    void TearDown() override
    {
        delete bar;
        ToolkitTest::TearDown();
    }
    QGraphicsScene scene;
    VolumeBarView *bar = nullptr;
    ActionLog log;
};

TEST_F(VolumeBarTest, SliderMovesCommitOncePerTickAndUnmute)
{
    // Takes a volume that is already in effect, so it leaves no change waiting and the update
    // below has nothing to report.
    bar->setCurrentVolume(40);
    QSignalSpy volume(bar, &VolumeBarView::signal_volumeChanged);
    QSignalSpy mute(bar, &VolumeBarView::signal_mute);
    bar->updateVolume();
    EXPECT_EQ(0, volume.count()) << "setCurrentVolume reports nothing";

    bar->setMuted(true);
    EXPECT_EQ(0, bar->muteButton()->logic()->iconIndex());
    // Two moves before one update are merged: the last value, 55, is reported once and 50 is
    // dropped. Moving the slider while muted also reports mute as false.
    bar->slider()->setValue(50);
    bar->slider()->setValue(55);
    EXPECT_EQ("40%", bar->labelText()) << "the label waits for the owner";
    bar->updateVolume();
    ASSERT_EQ(1, volume.count());
    EXPECT_EQ(55, volume.first().first().toInt());
    ASSERT_EQ(1, mute.count());
    EXPECT_FALSE(mute.first().first().toBool());
    // The commit cleared the waiting change, so a second update is silent. The icon is now 3, the
    // level for 55 unmuted.
    bar->updateVolume();
    EXPECT_EQ(1, volume.count());
    EXPECT_EQ(3, bar->muteButton()->logic()->iconIndex());

    // Unlike setCurrentVolume, this call leaves a change waiting, so the next update reports it.
    bar->setVolume(80, true);
    bar->updateVolume();
    ASSERT_EQ(2, volume.count());
    EXPECT_EQ(80, volume.last().first().toInt());
}

// The commit timer runs only while a change waits: an idle bar never wakes.
TEST_F(VolumeBarTest, CommitTimerRunsOnlyWhileAChangeWaits)
{
    bar->setCurrentVolume(40);
    EXPECT_FALSE(bar->commitTimer()->isActive());
    QSignalSpy volume(bar, &VolumeBarView::signal_volumeChanged);
    bar->slider()->setValue(50);
    ASSERT_TRUE(bar->commitTimer()->isActive());
    // The second move comes while the timer is running and replaces the waiting value, so a single
    // report of 60 follows.
    bar->slider()->setValue(60);
    // qWaitFor runs the event loop, without which the timer could not fire. The wait ends at the
    // first report, and 10 seconds is only the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return volume.count() > 0; }, 10000));
    EXPECT_EQ(volume.count(), 1);
    EXPECT_EQ(volume.first().first().toInt(), 60);
    EXPECT_FALSE(bar->commitTimer()->isActive());

    // A volume set from code goes through the same timer as a slider move, and the timer stops
    // again after the commit.
    bar->setVolume(70, false);
    ASSERT_TRUE(bar->commitTimer()->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return volume.count() > 1; }, 10000));
    EXPECT_EQ(volume.last().first().toInt(), 70);
    EXPECT_FALSE(bar->commitTimer()->isActive());
}

TEST_F(VolumeBarTest, StepsStayWithinTheRange)
{
    // A step is 5. At 100 and at 0 the value is held, and the next step up from 0 gives 5, so the
    // held step down left no debt behind.
    bar->setCurrentVolume(100);
    bar->stepUp();
    EXPECT_EQ(100, bar->slider()->value());
    bar->setCurrentVolume(0);
    bar->stepDown();
    EXPECT_EQ(0, bar->slider()->value());
    bar->stepUp();
    EXPECT_EQ(5, bar->slider()->value());
}

TEST_F(VolumeBarTest, HandleRunsFromBottomToTop)
{
    bar->setCurrentVolume(0);
    // Scene y grows downwards, so a louder volume means a smaller y. The middle check shows that
    // the travel is linear, within one pixel of rounding.
    const qreal bottom = bar->handleHolder()->pos().y();
    bar->setCurrentVolume(100);
    const qreal top = bar->handleHolder()->pos().y();
    bar->setCurrentVolume(50);
    const qreal middle = bar->handleHolder()->pos().y();
    EXPECT_LT(top, middle);
    EXPECT_LT(middle, bottom);
    EXPECT_NEAR((top + bottom) / 2, middle, 1.0);
}

TEST_F(VolumeBarTest, AnchorKeepsTheBarOnScreen)
{
    const QSizeF size = bar->size();
    // The bar is centred on the anchor and then pushed back inside the 1920x1080 screen. Exactly
    // 0,0 is a special case that means the screen centre, 960,540, while 5,5 is a real anchor and
    // ends at the top left corner. Centred positions are cut to whole pixels, hence the int casts.
    struct Case
    {
        int x, y;
        QPointF expected;
    } cases[] = {
        {0, 0, QPointF(int(960 - size.width() * 0.5), int(540 - size.height() * 0.5))},
        {1910, 540, QPointF(1920 - size.width(), int(540 - size.height() * 0.5))},
        {5, 5, QPointF(0, 0)},
        {300, 1075, QPointF(int(300 - size.width() * 0.5), 1080 - size.height())},
    };
    for (const Case &c : cases) {
        bar->setAnchorPoint(c.x, c.y);
        EXPECT_EQ(c.expected, bar->pos()) << c.x << "," << c.y;
    }
}

// The window mask is the bar's rectangle: every button must lie inside it,
// mute above audio above subtitles, with the built-in sizes and the theme's.
TEST_F(VolumeBarTest, ButtonsLieInsideTheBar)
{
    QFile theme(QStringLiteral(ORVANE_TEST_SOURCE_DIR "/themes/default/volumebar.properties"));
    ASSERT_TRUE(theme.open(QIODevice::ReadOnly));
    const QByteArray themed = theme.readAll();
    struct Case
    {
        const char *name;
        QByteArray properties;
        QSize screen;
    } cases[] = {{"built-in", QByteArray(), {1920, 1080}}, {"theme", themed, {1280, 720}}};
    for (const Case &c : cases) {
        // The bar from SetUp is replaced, since theme and screen size must be in place before a
        // bar is built. The one made in the last round is left for TearDown to delete.
        delete bar;
        writeTheme("volumebar.properties", c.properties);
        ScreenGeometryUtils::setScreenSize(c.screen);
        bar = new VolumeBarView;
        scene.addItem(bar);
        bar->buildLayout();
        bar->show();
        const QRectF outline = bar->sceneBoundingRect();
        // Holds the bottom edge of the button before, starting at the top of the bar, so each
        // button must begin at or below the previous one.
        qreal above = outline.top();
        for (QGraphicsItem *button :
             {static_cast<QGraphicsItem *>(bar->muteButton()), static_cast<QGraphicsItem *>(bar->audioButton()),
              static_cast<QGraphicsItem *>(bar->subtitleButton())}) {
            const QRectF shape = button->sceneBoundingRect();
            EXPECT_TRUE(outline.contains(shape)) << c.name << ": " << shape.y() << "+" << shape.height()
                                                 << " outside " << outline.y() << "+" << outline.height();
            EXPECT_GE(shape.top(), above) << c.name;
            above = shape.bottom();
        }
        EXPECT_LE(outline.height(), c.screen.height()) << c.name;
    }
}

TEST_F(VolumeBarTest, WheelAndSettingsButtons)
{
    bar->setVisible(true);
    // As on the control bar, a delta of 0 counts as a backward turn, here a decrease.
    for (int delta : {0, 120, -120}) {
        QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
        wheel.setDelta(delta);
        scene.sendEvent(bar, &wheel);
    }
    EXPECT_EQ((QList<int>{Action::DECREASE_VOLUME, Action::INCREASE_VOLUME, Action::DECREASE_VOLUME}), log.types());

    QSignalSpy settings(bar, &VolumeBarView::signal_open_settings);
    bar->show();
    ASSERT_TRUE(bar->isVisible());
    bool hiddenFirst = false;
    // The slot runs inside the click, so it records whether the bar was already hidden when the
    // signal went out. Checking after the click could not tell the order.
    QObject::connect(bar, &VolumeBarView::signal_open_settings, [&] { hiddenFirst = !bar->isVisible(); });
    bar->audioButton()->click();
    bar->subtitleButton()->click();
    ASSERT_EQ(2, settings.count());
    // The signal's argument tells the two buttons apart: 1 for audio, 2 for subtitles.
    EXPECT_EQ(1, settings.at(0).first().toInt());
    EXPECT_EQ(2, settings.at(1).first().toInt());
    EXPECT_TRUE(hiddenFirst);

    QSignalSpy mute(bar, &VolumeBarView::signal_mute);
    // The bar starts unmuted, so one click mutes it and reports the new state, not the old one.
    bar->muteButton()->logic()->click();
    ASSERT_EQ(1, mute.count());
    EXPECT_TRUE(mute.first().first().toBool());
    EXPECT_TRUE(bar->isMuted());
}

} // namespace
