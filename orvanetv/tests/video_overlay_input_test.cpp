// The pointer and swipe rules both video screens share, over a screen that
// records what it is asked for.
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/video_overlay_input.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Stands in for a video screen. Each action appends one word to the list, so the tests see the
// order of the calls as well as which were made, and the two queries answer from flags a test can
// set.
class RecordingScreen
{
public:
    // The callbacks capture this, so the screen must stay at its address for as long as the input
    // that holds them is used.
    VideoOverlayInput::Overlays overlays()
    {
        VideoOverlayInput::Overlays o;
        o.hideAll = [this] { asked << "hide"; };
        o.toggleInfo = [this] { asked << "info"; };
        o.showVolumeBarAt = [this](QPointF at) { asked << QStringLiteral("volume %1,%2").arg(at.x()).arg(at.y()); };
        o.toggleChannelBar = [this] { asked << "channel bar"; };
        o.toggleViewBar = [this] { asked << "view bar"; };
        o.showViewBar = [this] { asked << "show view bar"; };
        o.viewBarShown = [this] { return viewBarShown; };
        o.bottomBarShown = [this] { return bottomBarShown; };
        o.step = [this](bool next) { asked << (next ? "next" : "previous"); };
        return o;
    }

    QStringList asked;
    bool viewBarShown = false;
    bool bottomBarShown = false;
};

class VideoOverlayInputTest : public ::testing::Test
{
protected:
    void TearDown() override { ScreenGeometryUtils::setSwipeChannelMode(QStringLiteral("LEFTNEXT")); }

    // State 3 is the one the input acts on, so it is the default. The list is cleared first, and
    // the answer holds just what this swipe caused.
    QStringList swipe(int direction, int state = 3)
    {
        screen.asked.clear();
        SwipeGesture gesture;
        gesture.setState(state);
        gesture.setDirection(direction);
        input.swipe(&gesture);
        return screen.asked;
    }

    RecordingScreen screen;
    // Declared after screen because its initialiser calls screen.overlays(), and members are
    // constructed in the order of their declaration.
    VideoOverlayInput input{screen.overlays()};
};

TEST_F(VideoOverlayInputTest, ButtonsFollowTapAndHold)
{
    struct Case
    {
        bool tapAndHold;
        Qt::MouseButton button;
        const char *asked;
    } cases[] = {
        {false, Qt::LeftButton, "info"},   {false, Qt::RightButton, "volume 30,40"}, {false, Qt::MiddleButton, ""},
        {true, Qt::LeftButton, "hide"},    {true, Qt::RightButton, "info"},          {true, Qt::MiddleButton, ""},
    };
    // An empty expected string means no call at all, since joining an empty list gives an empty
    // string.
    for (const Case &c : cases) {
        screen.asked.clear();
        input.setTapAndHold(c.tapAndHold);
        input.pointerRelease(c.button, QPointF(30, 40));
        EXPECT_EQ(QString::fromLatin1(c.asked), screen.asked.join(',')) << c.tapAndHold << c.button;
    }
}

TEST_F(VideoOverlayInputTest, FinishedSwipesOnlyAndSidewaysByTheChannelMode)
{
    EXPECT_EQ(QStringList{"channel bar"}, swipe(1));
    EXPECT_EQ(QStringList{"view bar"}, swipe(2));
    EXPECT_EQ(QStringList{"next"}, swipe(3));
    EXPECT_EQ(QStringList{"previous"}, swipe(4));
    // The other mode exchanges directions 3 and 4; the up and down bars are not concerned.
    ScreenGeometryUtils::setSwipeChannelMode(QStringLiteral("RIGHTNEXT"));
    EXPECT_EQ(QStringList{"previous"}, swipe(3));
    EXPECT_EQ(QStringList{"next"}, swipe(4));

    for (int state : {1, 2, 4})
        for (int direction = 1; direction <= 4; ++direction)
            EXPECT_TRUE(swipe(direction, state).isEmpty()) << state << direction;
    for (int direction : {0, 5})
        EXPECT_TRUE(swipe(direction).isEmpty()) << direction;
    // The last swipe left the list empty, so a null gesture must add nothing.
    input.swipe(nullptr);
    EXPECT_TRUE(screen.asked.isEmpty());
}

TEST_F(VideoOverlayInputTest, EdgesShowWhatIsNotShownYet)
{
    // This edge hides the rest before it shows the view bar. When the bar already shows, not even
    // the hide is asked for.
    input.pointerAtEdge(true);
    EXPECT_EQ((QStringList{"hide", "show view bar"}), screen.asked);
    screen.asked.clear();
    screen.viewBarShown = true;
    input.pointerAtEdge(true);
    EXPECT_TRUE(screen.asked.isEmpty()) << "the view bar stays as it is";

    // The other edge asks for the channel bar alone, with no hide before it.
    input.pointerAtEdge(false);
    EXPECT_EQ(QStringList{"channel bar"}, screen.asked);
    screen.asked.clear();
    screen.bottomBarShown = true;
    input.pointerAtEdge(false);
    EXPECT_TRUE(screen.asked.isEmpty()) << "a bottom bar already shows";
}

} // namespace
