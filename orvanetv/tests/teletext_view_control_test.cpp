// The teletext screen: page numbers, arrows and swipes become teletext
// actions, a left click leaves, everything else is blocked.
#include "orvanetv/action.h"
#include "orvanetv/information_dialog_view.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/teletext_view_control.h"
#include "orvanetv/text_widgets.h"

#include "toolkit_fixture.h"
#include "typing_pace.h"

#include <QApplication>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTest>

using orvane_test::ToolkitTest;
using orvane_test::TypingClock;

namespace {

// Gives each test a fresh control and records every action it emits, so a test drives the control
// directly and then reads back what would have gone to the rest of the program.
class TeletextControlTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        control = std::make_unique<TeletextViewControl>();
        control->init();
        // The handler copies type and data and then deletes the action, because the receiver of
        // this signal owns what it is handed. The connection has no context object, so it lasts
        // until the control is destroyed in TearDown.
        QObject::connect(control.get(), &AbstractViewControl::signal_handleAction, [this](Action *action) {
            emitted << std::make_pair(action->type(), action->data());
            delete action;
        });
    }
    void TearDown() override
    {
        control.reset();
        ToolkitTest::TearDown();
    }
    // Types digits gapMs apart on the collector's clock, waiting for nothing.
    void typeDigits(const QList<uint> &digits, int gapMs = 500)
    {
        // The collector is looked up as a child of the control by its type. A new clock is made
        // for each call, so a number typed later does not inherit the time of an earlier one.
        pace = std::make_unique<TypingClock>(control->findChild<DelayedInputHandler *>());
        // A fatal assertion in a helper leaves just this helper, not the test that called it.
        ASSERT_TRUE(pace->isValid());
        for (int i = 0; i < digits.size(); ++i) {
            // Time passes between digits but not after the last one: three digits at 500 ms take
            // 1000 ms in all, and the closing pause is left to settle().
            if (i > 0)
                pace->elapse(gapMs);
            // The action lives on the stack for a single pass, so its type can be read back after
            // the control has handled it.
            Action action(nullptr, Action::NUMERIC_INPUT, digits[i]);
            control->handleAction(&action);
            EXPECT_EQ(Action::NUMERIC_INPUT, action.type()) << "digits pass on";
            pace->digitTyped();
        }
        TypingClock::settle();
    }
    // The pause after the last digit runs out.
    void settle() { pace->elapse(kNumberInputTimeoutMs); }
    QString dialogText() const { return control->messageDialog()->textArea()->text(); }

    std::unique_ptr<TeletextViewControl> control;
    // Null until typeDigits() has run, so settle() may be called only after digits were typed.
    std::unique_ptr<TypingClock> pace;
    // Type and data of the emitted actions, in the order they came. Tests that run several cases
    // clear it between them.
    QList<std::pair<int, QVariant>> emitted;
};

TEST_F(TeletextControlTest, PageNumbersFromThreeDigitsOnly)
{
    struct Case
    {
        QList<uint> digits;
        QString shown;
        int page; // 0: nothing emitted
    } cases[] = {
        {{1, 0, 0}, "100", 100},
        {{8, 8, 8}, "888", 888},
        {{9, 9}, "99-", 0},
        {{0, 5, 0}, "050", 0},
        {{4}, "4--", 0},
    };
    // All cases run through the same control, so a number left over from one case would spoil the
    // next: "99-" can appear only if 888 was finished before.
    for (const Case &c : cases) {
        emitted.clear();
        typeDigits(c.digits);
        // Lets a number of one or two digits run out before the next case starts. For a full
        // number it also shows that the pause does not emit the page a second time.
        settle();
        // Missing digits show as dashes, so 4 reads "4--". Three digits with a leading zero are
        // shown as typed, "050", yet give no page.
        EXPECT_TRUE(dialogText().contains(c.shown)) << dialogText().toStdString();
        if (c.page) {
            ASSERT_EQ(1, emitted.size());
            EXPECT_EQ(Action::TELETEXT_PAGE, emitted.first().first);
            EXPECT_EQ(c.page, emitted.first().second.toInt());
        } else {
            EXPECT_TRUE(emitted.isEmpty()) << c.shown.toStdString();
        }
    }
}

// Page 101 typed a digit every 350 to 600 ms is one page request; Enter
// ends a shorter number at once.
TEST_F(TeletextControlTest, PageNumberTypedAtAPersonsPace)
{
    for (int gap : {350, 400, 500, 600}) {
        emitted.clear();
        typeDigits({1, 0, 1}, gap);
        // Read without settle(): the third digit completes the number by itself. At a gap of 600
        // ms the digits span 1200 ms, so a pause measured from the first digit instead of the last
        // could split them.
        ASSERT_EQ(1, emitted.size()) << gap;
        EXPECT_EQ(Action::TELETEXT_PAGE, emitted.first().first);
        EXPECT_EQ(101, emitted.first().second.toInt());
    }
    emitted.clear();
    typeDigits({4, 2});
    EXPECT_TRUE(dialogText().contains("42-")) << dialogText().toStdString();
    Action enter(nullptr, Action::ENTER);
    control->handleAction(&enter);
    // Enter is used up by the pending number and becomes NO_ACTION.
    EXPECT_EQ(Action::NO_ACTION, enter.type());
    TypingClock::settle();
    EXPECT_TRUE(emitted.isEmpty()) << "42 is no page";
    // The next digits start a new number.
    typeDigits({2, 0, 0});
    // If 4 and 2 were still pending, the first new digit would complete 422 and the page would not
    // be 200.
    ASSERT_EQ(1, emitted.size());
    EXPECT_EQ(200, emitted.first().second.toInt());
}

TEST_F(TeletextControlTest, ArrowsBecomeSubpageStepsAndTheRestIsBlocked)
{
    struct Case
    {
        int type;
        int after;
        // An invalid QVariant, written as {}, means that the data is not checked for this case.
        QVariant data;
    } cases[] = {
        {Action::UP, Action::TELETEXT_SUBPAGE, 0},      {Action::DOWN, Action::TELETEXT_SUBPAGE, 1},
        {Action::LEFT, Action::TELETEXT_SUBPAGE, 3},    {Action::RIGHT, Action::TELETEXT_SUBPAGE, 2},
        {Action::BACK, Action::TOGGLE_TELETEXT, {}},    {Action::SHOW_ESG, Action::NO_ACTION, {}},
        {Action::ENTER, Action::NO_ACTION, {}},         {Action::NEXT_CHANNEL, Action::NO_ACTION, {}},
        {Action::TOGGLE_TELETEXT, Action::TOGGLE_TELETEXT, {}},
        {Action::CLOSE_ORVANE, Action::CLOSE_ORVANE, {}},
        {Action::TOGGLE_FULLSCREEN, Action::TOGGLE_FULLSCREEN, {}},
    };
    for (const Case &c : cases) {
        // The action starts without data, so a subpage step of 1, 2 or 3 found afterwards was put
        // there by handleAction(), which rewrites the action in place instead of emitting a new
        // one.
        Action action(nullptr, c.type);
        control->handleAction(&action);
        EXPECT_EQ(c.after, action.type()) << c.type;
        if (c.data.isValid()) {
            EXPECT_EQ(c.data.toInt(), action.data().toInt()) << c.type;
        }
    }
    // The same action is refused with true and allowed with false, so the answer depends on the
    // flag and not on the action type alone.
    Action windowedGuide(nullptr, Action::SHOW_ESG);
    EXPECT_FALSE(control->allowAction(&windowedGuide, true));
    EXPECT_TRUE(control->allowAction(&windowedGuide, false));
}

TEST_F(TeletextControlTest, PictureInputUntilStop)
{
    PlaybackWidget video;
    video.resize(640, 360);
    control->setPlaybackWidget(&video);
    control->setPlaybackWidget(&video);
    QGraphicsView view;
    control->start(&view, true);
    EXPECT_TRUE(dialogText().contains("Teletext"));

    // sendEvent() delivers at once, so the result can be read on the next line. A release without
    // a press before it is enough to trigger the control.
    QMouseEvent right(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&video, &right);
    EXPECT_TRUE(emitted.isEmpty());
    QMouseEvent left(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&video, &left);
    ASSERT_EQ(1, emitted.size()) << "one connection, however often the widget is set";
    EXPECT_EQ(Action::TOGGLE_TELETEXT, emitted.first().first);

    SwipeGesture swipe;
    // One gesture object is used for both calls and just its state changes: direction 3 gives
    // nothing in state 2 and Action::LEFT in state 3.
    swipe.setDirection(3);
    swipe.setState(2);
    control->slot_swipeEvent(&swipe, &video);
    EXPECT_EQ(1, emitted.size()) << "an unfinished swipe does nothing";
    swipe.setState(3);
    control->slot_swipeEvent(&swipe, &video);
    ASSERT_EQ(2, emitted.size());
    // A swipe is emitted as a plain arrow, not as a subpage step; that translation belongs to
    // handleAction().
    EXPECT_EQ(Action::LEFT, emitted.last().first);

    control->stop();
    EXPECT_EQ(nullptr, control->videoWidget());
    QApplication::sendEvent(&video, &left);
    // A horizontal wheel turn of one notch, 120 units. The count has to stay at the two actions
    // from the click and the finished swipe.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&video, &wheel);
    EXPECT_EQ(2, emitted.size()) << "stopped: the picture's input goes elsewhere";
}

} // namespace
