// The video playback screen offscreen over fakes: which actions it keeps
// and which it hands on, its view-bar buttons, the strip's choices, the
// notices (no clip, updates), and pointer, wheel and swipe input.
#include "orvanetv/action.h"
#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/ctx_related_content_card.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/information_dialog_view.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/playback_view_control.h"
#include "orvanetv/player_control_bar.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/update_notifier.h"
#include "orvanetv/view_bar_view.h"
#include "orvanetv/volume_bar_view.h"

#include "card_notifier_fakes.h"
#include "screen_change.h"
#include "toolkit_fixture.h"

#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QListWidget>
#include <QTest>
#include <QUrl>

#include <memory>
#include "qt_waits.h"

using namespace orvane_test;

namespace {

// An update notifier the test steers by hand. setState() announces the change, while writing
// current directly changes only what state() answers, so a test can pose a state without
// triggering a notice.
class SteerableUpdateNotifier : public NtfUpdate
{
public:
    void checkUpdateIfDue() override {}
    void checkUpdate() override {}
    void downloadUpdate() override { ++downloads; }
    void cancelDownload() override {}
    void installUpdate() override { ++installs; }
    int state() override { return current; }
    void setState(int state) override
    {
        // Stored before the signal goes out, so a slot that asks state() while handling the signal
        // already sees the new value.
        current = state;
        emit signal_stateChanged();
    }
    void loadSettings(QSettings *) override {}
    int current = 0;
    int downloads = 0;
    int installs = 0;
};

// Counts the playlist refreshes the screen asks for; the related clips it hands out and the record
// of who asked for them come from the base fake.
class CountingStreamingNtf : public FakeStreamingNtf
{
public:
    void updatePlaylists() override { ++updates; }
    int updates = 0;
};

// Fixture that assembles a playback screen step by step: a test chooses playlists and plug-ins
// first, then calls build(), and start() where the screen has to be the one shown. Actions the
// screen emits are kept in three parallel lists, one entry each per action, so the same index or
// last() in each list refers to the same action.
class PlaybackControlTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        registerTypes();
        // Screen size and swipe mode are static settings that outlive a test. Setting both here
        // keeps a test that changes them, such as the swipe table ending on RIGHTNEXT, from
        // influencing the next one.
        ScreenGeometryUtils::setScreenSize(QSize(1280, 720));
        ScreenGeometryUtils::setSwipeChannelMode(QStringLiteral("LEFTNEXT"));
        for (const char *name : {"view_bar.properties", "playercontrolbar.properties", "volumebar.properties",
                                 "mediaobjectbar.properties", "basicbar.properties", "view.properties",
                                 "buttonbase.properties", "informationdialog.properties"}) {
            QFile file(QStringLiteral(ORVANE_TEST_SOURCE_DIR "/themes/default/") + name);
            // A theme file that cannot be opened is passed over without a failure; only a failed
            // write into the test's own folder stops the set-up.
            if (file.open(QIODevice::ReadOnly)) {
                ASSERT_TRUE(folder.write(name, file.readAll()));
            }
        }
        setGeneral("");
    }
    void TearDown() override
    {
        // The screen goes before the group whose playlists it shows, and both go before the base
        // fixture takes down what they were built on.
        control.reset();
        group.reset();
        ToolkitTest::TearDown();
    }
    static void registerTypes()
    {
        // Qt needs these pointer types registered before they can travel as arguments of queued
        // signals.
        qRegisterMetaType<MediaObject *>();
        qRegisterMetaType<MediaList *>();
    }
    // The outside application is off unless a test names an icon the sheet has.
    void setGeneral(const QByteArray &extra)
    {
        writeTheme("general.properties", "string:external_app_icon_name:none\n" + extra);
    }
    // A playlist group of one playlist with clips "c0".."c<n-1>", the first current.
    TestPlaylist *makePlaylist(int clips)
    {
        // This destroys the previous group with its playlists, so a screen still showing those has
        // to be reset first.
        group = std::make_unique<PlaylistGroup>();
        auto *playlist = new TestPlaylist(PlaylistObject::ROLE_DEFAULT);
        for (int i = 0; i < clips; ++i)
            playlist->insertObject(new TitledClip(QStringLiteral("c%1").arg(i)));
        // An empty playlist gets no current clip, which is the "nothing to play" case of the start
        // test.
        if (clips > 0)
            playlist->setCurrentObject(playlist->getObjectAt(0));
        group->addPlaylist(playlist);
        group->setCurrentObject(playlist);
        // The screen is given the address of this list, so the list is a fixture member rather
        // than a local here. It only borrows the group, which the unique_ptr owns.
        groups = {group.get()};
        return playlist;
    }
    // The cast holds because streamingNotifier() creates exactly this type and returns it through
    // the base pointer.
    void addStreaming() { streaming = static_cast<CountingStreamingNtf *>(streamingNotifier()); }
    AbstractNotifier *streamingNotifier()
    {
        auto *ntf = new CountingStreamingNtf;
        configs.add(2, {ntf});
        return ntf;
    }
    void addRecorder() { configs.add(1, {new FakeRecorderNtf}); }
    void build()
    {
        // On a second call in the same test the new screen is constructed before the old one is
        // deleted. The lists of emitted actions are not cleared either, so tests that build more
        // than once look at last() or clear them.
        control = std::make_unique<PlaybackViewControl>();
        control->init();
        control->setMediaListGroup(&groups);
        QList<BasePluginCfgObject *> list;
        for (AbstractPluginCfgObject *config : configs.configs)
            list << static_cast<BasePluginCfgObject *>(config);
        control->configurationUpdated(list);
        control->resize(1280, 720);
        // Connected last, so actions emitted while the screen is being set up are not recorded.
        QObject::connect(control.get(), &AbstractViewControl::signal_handleAction, [this](Action *action) {
            emitted << action->type();
            emittedData << action->data();
            emittedObjects << action->mediaObject();
            // The receiver has to free an emitted action; type, data and media object are copied
            // out first, since the pointer is dead afterwards.
            delete action;
        });
    }
    QList<int> viewBarIds()
    {
        QList<int> ids;
        for (TextIconButton *button : control->viewBar()->buttons())
            ids << button->buttonId;
        return ids;
    }
    // Sends one action through the screen and returns the type it has afterwards. The screen marks
    // an action as consumed by turning it into NO_ACTION, so an unchanged type means it was handed
    // on. Passing the screen itself as origin imitates an action it sent out.
    int act(int type, QObject *origin = nullptr, const QVariant &data = QVariant())
    {
        Action action(origin, type, data);
        control->handleAction(&action);
        return action.type();
    }
    // Card 4 is the one that ENTER and a left click bring up and put away; the notice for a
    // missing clip uses card 1 instead.
    bool cardShown() { return control->cardControl()->cardView(4)->isVisible(); }
    // Covers the four bars only. Cards, the related clips and the message dialog do not count, so
    // a test can find no bar while a card is still up.
    bool anyBar()
    {
        return control->channelBar()->isVisible() || control->controlBar()->isVisible() ||
               control->viewBar()->isVisible() || control->volumeBar()->isVisible();
    }
    // State 3 is a finished gesture, the only one of the four states used here that has an effect.
    // Direction 1 is up and 2 is down; 3 and 4 are the horizontal ones, whose meaning depends on
    // the swipe mode.
    void swipe(int direction, int state = 3)
    {
        SwipeGesture gesture;
        gesture.setState(state);
        gesture.setDirection(direction);
        control->slot_swipeEvent(&gesture, nullptr);
    }
    // Feeds a release event straight to the slot, without going through the view. The default
    // position is well inside the 1280x720 screen, so placement at the edges plays no part unless
    // a test asks for it.
    void click(Qt::MouseButton button, QPointF at = QPointF(600, 300))
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseRelease);
        event.setButton(button);
        event.setScenePos(at);
        event.setPos(at);
        control->slot_mouseReleaseSceneEvent(&event);
    }

    ConfigSet configs;
    std::unique_ptr<PlaylistGroup> group;
    QList<MediaListGroup *> groups;
    // Borrowed from configs, and null until addStreaming() is called.
    CountingStreamingNtf *streaming = nullptr;
    // Members are destroyed in reverse order, so the lists below would go before the screen whose
    // handler writes to them. TearDown() resets the screen explicitly while they still exist.
    std::unique_ptr<PlaybackViewControl> control;
    QGraphicsView view;
    QList<int> emitted;
    QList<QVariant> emittedData;
    QList<MediaObject *> emittedObjects;
};

// ---- the screen and its actions

TEST_F(PlaybackControlTest, EnterShowsTheCardWhenNothingShowsAndHidesEverythingElse)
{
    makePlaylist(2);
    build();
    control->start(&view, true);
    // Clears the cards so that ENTER meets an empty screen; with anything showing it would close
    // instead of open.
    control->cardControl()->hideAllCards();
    ASSERT_FALSE(cardShown());
    EXPECT_EQ(Action::NO_ACTION, act(Action::ENTER));
    EXPECT_TRUE(cardShown());

    // BACK puts the card away and UP brings a bar, so this time ENTER finds something on screen.
    // It then has to clear it without raising the card.
    act(Action::BACK);
    act(Action::UP);
    ASSERT_TRUE(anyBar());
    EXPECT_EQ(Action::NO_ACTION, act(Action::ENTER));
    EXPECT_FALSE(anyBar());
    EXPECT_FALSE(cardShown());
}

TEST_F(PlaybackControlTest, ViewBarButtonsFollowPluginsScreenAndIcon)
{
    // Without plug-ins the order is 9, 2, 6, 4, 16, 7. Streaming adds 5 right after 9, and the
    // recorder adds 22 right after 2. Button 4 needs at least 1024 by 600: 1024x600 keeps it,
    // while 1024x599 and 1023x768 each miss by one pixel in one direction and lose it.
    struct Case
    {
        bool streaming;
        bool recorder;
        QSize screen;
        QList<int> ids;
    } cases[] = {
        {false, false, {1280, 720}, {9, 2, 6, 4, 16, 7}},
        {true, false, {1280, 720}, {9, 5, 2, 6, 4, 16, 7}},
        {true, true, {1280, 720}, {9, 5, 2, 22, 6, 4, 16, 7}},
        {false, false, {1024, 599}, {9, 2, 6, 16, 7}},
        {false, false, {1024, 600}, {9, 2, 6, 4, 16, 7}},
        {false, false, {1023, 768}, {9, 2, 6, 16, 7}},
    };
    for (const Case &c : cases) {
        // Starts each case without the plug-ins of the one before; the screen that used them was
        // reset at the end of the loop.
        configs = ConfigSet();
        if (c.streaming)
            addStreaming();
        if (c.recorder)
            addRecorder();
        // Has to come before build(). The screen widget itself is resized to 1280x720 in every
        // case, so the missing button 4 follows from this setting and not from the widget's size.
        ScreenGeometryUtils::setScreenSize(c.screen);
        build();
        EXPECT_EQ(c.ids, viewBarIds()) << c.streaming << c.recorder << c.screen.width() << "x" << c.screen.height();
        control.reset();
    }
}

TEST_F(PlaybackControlTest, LaunchButtonNeedsItsIconAndOpensTheAddressAsItStands)
{
    struct Case
    {
        QByteArray address;
        QUrl expected;
    } cases[] = {
        {"", QUrl("verure://")}, // the default
        {"string:external_app_url_name:https://example.org/app\n", QUrl("https://example.org/app")},
        {"string:external_app_url_name:/opt/app/start\n", QUrl::fromLocalFile("/opt/app/start")},
    };
    for (const Case &c : cases) {
        // Written directly because setGeneral() would put the icon name "none" in front.
        writeTheme("general.properties", "string:external_app_icon_name:icon_search\n" + c.address);
        build();
        // value(1) yields 0 when there are fewer than two buttons, so a missing button fails here
        // instead of running into the at(1) below.
        ASSERT_EQ(40, viewBarIds().value(1)) << "after the mode button";
        control->viewBar()->buttons().at(1)->click();
        ASSERT_FALSE(emitted.isEmpty());
        EXPECT_EQ(Action::OPEN_URL, emitted.last());
        EXPECT_EQ(c.expected, emittedData.last().toUrl()) << c.address.constData();
        EXPECT_NE(QLatin1String("file"), emittedData.last().toUrl().scheme()) << "never a file named verure:";
        control.reset();
        if (c.address.isEmpty())
            break;
    }
    setGeneral("string:external_app_url_name:verure://\n");
    build();
    EXPECT_FALSE(viewBarIds().contains(40)) << "no icon element, no button";
}

TEST_F(PlaybackControlTest, ConsumesWhatItOwnsAndHandsOnTheRest)
{
    makePlaylist(2);
    build();
    control->start(&view, true);
    struct Case
    {
        int type;
        bool consumed;
    } cases[] = {{Action::BACK, true},
                 {Action::UP, true},
                 {Action::INCREASE_VOLUME, true},
                 {Action::DECREASE_VOLUME, true},
                 {26, true},
                 {Action::SHOW_CHANNELBAR, true},
                 {Action::ENTER, true},
                 {Action::DOWN, false},
                 {Action::MUTE, false},
                 {28, false},
                 {Action::PAUSE, false},
                 {Action::NEXT_CHANNEL, false},
                 {Action::SHOW_SEARCH, false}};
    for (const Case &c : cases) {
        // Clears what the previous case opened, so that each action meets the same empty screen.
        act(Action::BACK);
        // The value true matters to MUTE, which takes the new mute state from it; the other
        // actions in the table get it along the way.
        const int left = act(c.type, nullptr, true);
        EXPECT_EQ(c.consumed ? Action::NO_ACTION : c.type, left) << c.type;
    }

    // Handed on after reacting.
    act(Action::BACK);
    act(Action::MUTE, nullptr, true);
    EXPECT_TRUE(control->volumeBar()->isVisible());
    EXPECT_TRUE(control->volumeBar()->isMuted());
    act(Action::BACK);
    // PAUSE opens the control bar, and the control bar being up is what puts the screen in seek
    // mode.
    act(Action::PAUSE);
    EXPECT_TRUE(control->controlBar()->isVisible());
    EXPECT_TRUE(control->isSeekMode());
    act(Action::BACK);
    act(Action::DOWN);
    EXPECT_TRUE(control->viewBar()->isVisible());

    // Its own mute (from the volume bar) only sets the look.
    act(Action::BACK);
    // With the screen as origin the mute state is taken over but no bar appears, unlike the same
    // action from outside a few lines above. The type stays MUTE so that others can still act on
    // it.
    EXPECT_EQ(Action::MUTE, act(Action::MUTE, control.get(), false));
    EXPECT_FALSE(control->volumeBar()->isVisible());
    EXPECT_EQ(Action::BACK, act(Action::BACK, control.get())) << "its own actions pass unchanged";
}

// The green key opens the clips related to the one playing; Down and Enter
// play one of them, and without a streaming plug-in the key passes on.
TEST_F(PlaybackControlTest, TheGreenKeyOpensTheRelatedClipsAndEnterPlaysOne)
{
    build();
    control->start(&view, true);
    EXPECT_EQ(Action::ACTION2, act(Action::ACTION2)) << "no streaming plug-in";
    EXPECT_FALSE(control->relatedControl()->contextCard()->isVisible());

    TestPlaylist *playing = makePlaylist(2);
    addStreaming();
    auto *related = new TestPlaylist(PlaylistObject::ROLE_RELATED);
    for (const char *title : {"r0", "r1"})
        related->insertObject(new TitledClip(QString::fromLatin1(title)));
    streaming->related = {related};
    build();
    control->start(&view, true);
    // Opens the view bar on purpose, so that the check after the key proves the related clips
    // replace a bar that was showing.
    act(Action::DOWN);
    ASSERT_TRUE(control->viewBar()->isVisible());
    EXPECT_EQ(Action::NO_ACTION, act(Action::ACTION2));
    EXPECT_TRUE(control->relatedControl()->contextCard()->isVisible());
    EXPECT_FALSE(anyBar());
    // Each request is recorded as a pair of clip and role. Exactly one entry means the key asked
    // once.
    ASSERT_EQ(1, streaming->relatedOf.size());
    EXPECT_EQ(playing->getObjectAt(0), streaming->relatedOf.at(0).first) << "related to the clip playing";
    EXPECT_EQ(int(PlaylistObject::ROLE_RELATED), streaming->relatedOf.at(0).second);
    EXPECT_EQ(2, control->relatedControl()->card()->list()->count());

    // The first entry, r0, is selected when the card opens, so a single DOWN followed by ENTER has
    // to play r1, the object at index 1.
    EXPECT_EQ(Action::NO_ACTION, act(Action::DOWN));
    EXPECT_EQ(Action::NO_ACTION, act(Action::ENTER));
    ASSERT_FALSE(emitted.isEmpty());
    EXPECT_EQ(Action::PLAY, emitted.last());
    EXPECT_EQ(related->getObjectAt(1), emittedObjects.last());
    EXPECT_FALSE(control->relatedControl()->isShown());

    // Back while the search field has the keys closes the card too.
    act(Action::ACTION2);
    ASSERT_TRUE(control->relatedControl()->card()->searchFieldHasFocus());
    EXPECT_EQ(Action::NO_ACTION, act(Action::BACK));
    EXPECT_FALSE(control->relatedControl()->isShown());
    // The test owns the related playlist. The screen, whose card listed its clips, has to be gone
    // before the playlist is deleted.
    control.reset();
    delete related;
}

TEST_F(PlaybackControlTest, UpdateNoticesOnlyWhileShown)
{
    build();
    SteerableUpdateNotifier update;
    control->setUpdateNtf(&update);
    // Setting the same notifier again must not connect it a second time. With two connections
    // every state change would raise two notices, and the count in the loop below would be off by
    // one at once.
    control->setUpdateNtf(&update);
    update.setState(2);
    EXPECT_EQ(0, control->noticeCount()) << "another screen is shown";

    control->start(&view, true);
    struct Case
    {
        int state;
        const char *heading;
    } cases[] = {{2, "update.available"}, {9, "update.ready"}, {8, "update.error"}};
    // Taken as a baseline because starting without a playlist group already shows a notice of its
    // own.
    int notices = control->noticeCount();
    for (const Case &c : cases) {
        update.setState(c.state);
        ASSERT_EQ(++notices, control->noticeCount()) << "one connection, state " << c.state;
        // Entry 1 of a notice is its title; entry 0 is the header and entry 2 the text.
        EXPECT_EQ(QLatin1String(c.heading), control->lastNotice().value(1));
    }
    // A state with nothing to tell the user leaves the count as it was.
    update.setState(5);
    EXPECT_EQ(notices, control->noticeCount());

    // Written past setState(), so no notice appears and only the answer is tested. The answer acts
    // on the state at that moment: yes at 2 downloads, no at 9 does nothing, yes at 9 installs,
    // which leaves one of each.
    update.current = 2;
    control->slot_notificationResponse(true);
    update.current = 9;
    control->slot_notificationResponse(false);
    control->slot_notificationResponse(true);
    EXPECT_EQ(1, update.downloads);
    EXPECT_EQ(1, update.installs);

    control->stop();
    update.setState(2);
    EXPECT_EQ(notices, control->noticeCount());
}

TEST_F(PlaybackControlTest, AStripPlaylistPlaysOnlyWithMoreThanOneClip)
{
    build();
    TestPlaylist single;
    single.insertObject(new TitledClip("only"));
    TestPlaylist pair;
    pair.insertObject(new TitledClip("a"));
    pair.insertObject(new TitledClip("b"));
    TitledClip clip("clip");

    // A playlist of one clip and a null selection must both be ignored without emitting anything.
    control->slot_selectedItemClicked(nullptr, &single);
    control->slot_selectedItemClicked(nullptr, nullptr);
    EXPECT_TRUE(emitted.isEmpty());
    control->slot_selectedItemClicked(nullptr, &pair);
    control->slot_selectedItemClicked(nullptr, &clip);
    // Both actions are PLAY; the media object tells them apart, the playlist itself in one case
    // and the single clip in the other.
    EXPECT_EQ((QList<int>{Action::PLAY, Action::PLAY}), emitted);
    EXPECT_EQ((QList<MediaObject *>{&pair, &clip}), emittedObjects);
}

TEST_F(PlaybackControlTest, StartWithoutClipShowsTheNoticeAndTheBackground)
{
    struct Case
    {
        int clips; // -1: no playlist group
        bool notice;
    } cases[] = {{-1, true}, {0, true}, {2, false}};
    for (const Case &c : cases) {
        // Emptying the list is enough for the case without a group, since the screen only sees
        // what is listed here.
        groups.clear();
        if (c.clips >= 0)
            makePlaylist(c.clips);
        build();
        control->start(&view, false);
        // Every case has a newly built screen, so its count starts at zero and holds just what
        // start() raised.
        EXPECT_EQ(c.notice ? 1 : 0, control->noticeCount()) << c.clips;
        if (c.notice) {
            EXPECT_EQ((QStringList{"videocatalog.noclip.header", "videocatalog.noclip.title",
                                   "videocatalog.noclip.text"}),
                      control->lastNotice());
            EXPECT_TRUE(control->cardControl()->cardView(1)->isVisible());
        }
        EXPECT_EQ(control->scene(), control->background()->scene());
        EXPECT_TRUE(control->background()->isVisible());
        EXPECT_EQ(view.scene(), control->scene());
        if (c.clips > 0) {
            // The first object of the group is the playlist, not a clip.
            EXPECT_EQ(group->getObjectAt(0), control->channelBar()->mediaList()) << "the strip shows the playlist";
        }
        control.reset();
    }
}

TEST_F(PlaybackControlTest, SearchNeedsThePlaylistGroupAndStartRefreshesPlaylists)
{
    addStreaming();
    build();
    // Without a playlist group the search button stays silent instead of emitting an action that
    // would have nothing to search.
    control->slot_searchButtonClicked(false);
    EXPECT_TRUE(emitted.isEmpty());
    control.reset();

    makePlaylist(1);
    build();
    control->start(&view, false);
    // The same notifier also served the screen built first, but that one was never started. The
    // single refresh therefore comes from this start() and not from build().
    EXPECT_EQ(1, streaming->updates);
    control->slot_searchButtonClicked(false);
    EXPECT_EQ(QList<int>{Action::SHOW_SEARCH}, emitted);
}

TEST_F(PlaybackControlTest, StopLeavesTheCardAndAnInactiveScreenMasksNothing)
{
    makePlaylist(2);
    build();
    FullScreenView fullScreen;
    control->start(&fullScreen, true);
    // Clears the screen, since stop() brings up the card when nothing is visible.
    act(Action::BACK);
    control->stop();
    EXPECT_TRUE(cardShown()) << "stop with nothing visible brings up the card";
    EXPECT_FALSE(control->maskTimer()->isActive());
    // Reports a visibility change after the stop; the timer must stay off, or this screen would
    // cut the mask for overlays that no longer belong to the view.
    control->slot_visibilityChanged();
    EXPECT_FALSE(control->maskTimer()->isActive()) << "another screen owns the mask now";
}

// The screen is cut to its overlays while a playback runs; once the
// playback has ended, DOWN still brings the view bar into sight.
TEST_F(PlaybackControlTest, AfterThePlaybackEndedTheBarsShowAgain)
{
    makePlaylist(2);
    build();
    FullScreenView fullScreen;
    fullScreen.resize(1280, 720);
    control->start(&fullScreen, true);
    // Tells the screen that a playback runs, the condition under which the view is cut to the
    // overlays.
    control->slot_playbackStarted(true);
    act(Action::BACK);
    // Called directly so that the test need not wait for the mask timer.
    fullScreen.slot_handleMask(true);
    ASSERT_FALSE(fullScreen.mask().isEmpty()) << "cut to the overlays while playing";
    ASSERT_FALSE(fullScreen.mask().contains(QPoint(640, 40)));

    control->slot_playbackStarted(false);
    act(Action::DOWN);
    ASSERT_TRUE(control->viewBar()->isVisible());
    const QRect bar = control->viewBar()->sceneBoundingRect().toRect();
    // Either outcome is fine: in Qt an empty mask means the whole widget is visible, and a mask
    // that is set must at least include the middle of the bar.
    EXPECT_TRUE(fullScreen.mask().isEmpty() || fullScreen.mask().contains(bar.center()))
        << "the view bar lies outside the screen's visible part";
}

// Built at 1920x1080, then the display mode changes while the strip is
// hidden: it is laid out for the new screen at once (width, bottom, tiles,
// arrows), and showing it changes nothing of that.
TEST_F(PlaybackControlTest, TheHiddenStripFollowsAChangeOfScreen)
{
    // Changes the display and the widget together, as a new display mode would. The first call
    // comes before build(), when there is no screen widget yet, hence the check.
    const auto setScreen = [this](const QSize &size) {
        setTestScreen(size);
        if (control)
            control->resize(size.width(), size.height());
    };
    setScreen(QSize(1920, 1080));
    makePlaylist(12);
    build();
    // Repeated because build() resizes the widget to 1280x720, which would leave it smaller than
    // the display.
    setScreen(QSize(1920, 1080));
    control->start(&view, true);
    MediaObjectBar *strip = control->channelBar();
    // Up swipes cycle the bottom bars; the strip is one of them.
    const auto showStrip = [&] {
        // One or two swipes are normally enough, as they alternate between strip and control bar.
        // Opacity is checked as well, because a strip that is fading out still counts as visible.
        for (int i = 0; i < 3 && !(strip->isVisible() && strip->opacity() > 0); ++i)
            swipe(1);
    };
    for (const QSize size : {QSize(1280, 720), QSize(3840, 2160), QSize(640, 480)}) {
        const std::string name = screenName(size);
        act(Action::BACK);
        // Waits for the fade-out to finish, so that the size change really meets a hidden strip.
        ASSERT_SOON(strip->opacity() == 0.0 || !strip->isVisible(), 10000);
        setScreen(size);
        // Keeps the geometry found while hidden; the comparison after showing proves that the
        // layout was not put right only then.
        const QRectF hidden = expectStripFitsScreen(strip, size);
        showStrip();
        ASSERT_TRUE(strip->isVisible()) << name;
        ASSERT_SOON_EQ(strip->opacity(), 1.0, 10000);
        EXPECT_EQ(strip->geometry(), hidden) << name << " when shown";
    }
}

// ---- pointer, wheel and swipes

TEST_F(PlaybackControlTest, HorizontalSwipesStepOrSeekByMode)
{
    makePlaylist(2);
    build();
    control->start(&view, true);
    // The mode decides which horizontal direction means forward, and the bar on screen decides
    // what is stepped. Direction 3 under LEFTNEXT is FAST_FORWARD in seek mode and NEXT_CHANNEL
    // otherwise; under RIGHTNEXT the same swipe gives REWIND and PREV_CHANNEL.
    struct Case
    {
        bool seek;
        const char *mode;
        int direction;
        int action;
    } cases[] = {
        {true, "LEFTNEXT", 3, Action::FAST_FORWARD},  {true, "LEFTNEXT", 4, Action::REWIND},
        {true, "RIGHTNEXT", 3, Action::REWIND},       {true, "RIGHTNEXT", 4, Action::FAST_FORWARD},
        {false, "LEFTNEXT", 3, Action::NEXT_CHANNEL}, {false, "LEFTNEXT", 4, Action::PREV_CHANNEL},
        {false, "RIGHTNEXT", 3, Action::PREV_CHANNEL}, {false, "RIGHTNEXT", 4, Action::NEXT_CHANNEL},
    };
    for (const Case &c : cases) {
        // Changed while the screen exists, so the mode has to be looked up at the swipe and not
        // remembered from build().
        ScreenGeometryUtils::setSwipeChannelMode(QLatin1String(c.mode));
        act(Action::BACK);
        if (c.seek)
            act(26); // the control bar: seek mode
        else
            act(Action::UP); // the strip after the control bar
        // UP brings back the bar shown last, which may be the control bar of an earlier case; a
        // second UP then moves on to the strip and out of seek mode.
        if (!c.seek && control->isSeekMode())
            act(Action::UP);
        ASSERT_EQ(c.seek, control->isSeekMode());
        // Drops whatever the preparation emitted, so that the list must hold exactly the one
        // action of the swipe.
        emitted.clear();
        swipe(c.direction);
        EXPECT_EQ(QList<int>{c.action}, emitted) << c.seek << c.mode << c.direction;
    }
    emitted.clear();
    for (int state : {1, 2, 4})
        for (int direction = 1; direction <= 4; ++direction)
            swipe(direction, state);
    EXPECT_TRUE(emitted.isEmpty()) << "unfinished gestures do nothing";
}

TEST_F(PlaybackControlTest, UpSwipesCycleTheBottomBarsAndDownTheViewBarUnfocused)
{
    makePlaylist(2);
    build();
    control->start(&view, true);
    act(Action::BACK);
    QList<bool> seen;
    for (int i = 0; i < 3; ++i) {
        swipe(1);
        seen << control->channelBar()->isVisible() << control->controlBar()->isVisible();
    }
    // Read in pairs of strip and control bar: strip alone, control bar alone, then the strip
    // again.
    EXPECT_EQ((QList<bool>{true, false, false, true, true, false}), seen);
    // Makes the control bar the last one shown and hides it. The next up swipe must return to it,
    // although the cycle began with the strip before.
    act(26);
    act(Action::BACK);
    swipe(1);
    EXPECT_TRUE(control->controlBar()->isVisible()) << "neither shown: the one shown last";

    swipe(2);
    EXPECT_TRUE(control->viewBar()->isVisible());
    EXPECT_FALSE(control->controlBar()->isVisible());
    // A swipe opens the bar for pointing, so no button may take the key focus.
    for (TextIconButton *button : control->viewBar()->buttons())
        EXPECT_FALSE(button->hasFocus()) << button->buttonId;
    swipe(2);
    EXPECT_FALSE(control->viewBar()->isVisible());
}

TEST_F(PlaybackControlTest, ViewBarHidesTheMessageItWouldCoverButForItsEdge)
{
    makePlaylist(2);
    build();
    control->start(&view, true);
    ASSERT_TRUE(control->messageDialog()->isVisible());
    // The strip comes first to show that it is the view bar, and not just any bar, that removes
    // the message.
    swipe(1);
    ASSERT_TRUE(control->channelBar()->isVisible());
    EXPECT_TRUE(control->messageDialog()->isVisible()) << "the strip leaves the message alone";
    swipe(2);
    ASSERT_TRUE(control->viewBar()->isVisible());
    EXPECT_FALSE(control->messageDialog()->isVisible());
}

TEST_F(PlaybackControlTest, ClicksWithAndWithoutTapAndHold)
{
    makePlaylist(2);
    build();
    control->start(&view, true);
    control->cardControl()->hideAllCards();
    click(Qt::LeftButton);
    EXPECT_TRUE(cardShown()) << "a left click brings up the card";
    // Opening the card by click also fills the strip with the current playlist, even though the
    // strip itself is not shown.
    EXPECT_EQ(group->getObjectAt(0), control->channelBar()->mediaList());
    click(Qt::LeftButton);
    EXPECT_FALSE(cardShown());
    // Only 10 pixels from the right and the bottom edge, so a bar placed plainly at the pointer
    // would stick out of the screen.
    click(Qt::RightButton, QPointF(1270, 710));
    EXPECT_TRUE(control->volumeBar()->isVisible()) << "the volume bar at the pointer";
    const QRectF volume = control->volumeBar()->mapRectToScene(control->volumeBar()->boundingRect());
    EXPECT_TRUE(QRectF(0, 0, 1280, 720).contains(volume)) << "kept on the screen";
    // The setting is changed with no screen alive, and the one built afterwards starts out with
    // it.
    control.reset();

    setGeneral("int:use_tap_and_hold_trigger:1\n");
    build();
    control->start(&view, true);
    control->cardControl()->hideAllCards();
    click(Qt::RightButton);
    EXPECT_TRUE(cardShown()) << "right acts as left without tap-and-hold";
    EXPECT_FALSE(control->volumeBar()->isVisible());
    // Puts a bar beside the card that is still up, so that the left click has to clear both at
    // once.
    act(Action::UP);
    click(Qt::LeftButton);
    EXPECT_FALSE(cardShown());
    EXPECT_FALSE(anyBar());
    // Nothing is showing at this point, so any reaction to the middle button would reveal itself
    // as a card.
    click(Qt::MiddleButton);
    EXPECT_FALSE(cardShown());
}

TEST_F(PlaybackControlTest, IdleHidesTheBarsButNotACard)
{
    makePlaylist(2);
    build();
    control->start(&view, true);
    for (int type : {Action::UP, Action::DOWN, Action::INCREASE_VOLUME}) {
        act(Action::BACK);
        act(type);
        // Raises a card next to the bar, since the timeout has to tell the two apart.
        control->cardControl()->showCard(4, -1);
        ASSERT_TRUE(anyBar()) << type;
        // Calls the timeout slot directly instead of waiting for the pointer to rest.
        control->slot_mouseIdleTimeout();
        EXPECT_FALSE(anyBar()) << type;
        EXPECT_TRUE(cardShown()) << type;
    }
}

TEST_F(PlaybackControlTest, AClickWithoutPlaylistGroupOnlyToggles)
{
    build();
    control->start(&view, true);
    control->cardControl()->hideAllCards();
    click(Qt::LeftButton);
    EXPECT_TRUE(cardShown());
    // With no group there is no playlist to hand to the strip, and the click must cope with that
    // in both directions.
    EXPECT_EQ(nullptr, control->channelBar()->mediaList());
    click(Qt::LeftButton);
    EXPECT_FALSE(cardShown());
}

} // namespace
