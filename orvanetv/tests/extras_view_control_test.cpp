// The extras screen offscreen: the view a kind of object opens, the tabs a
// streaming plug-in adds, keys and the related strip, outside texts as
// plain text, the related page's gestures and the screen's release.
#include "orvanetv/action.h"
#include "orvanetv/extras_pages.h"
#include "orvanetv/extras_view.h"
#include "orvanetv/extras_view_control.h"
#include "orvanetv/extr_media_widgets.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/preview_image_widget.h"
#include "orvanetv/scm_recommender_list_widget.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/tab_graphics_widget.h"

#include "card_notifier_fakes.h"
#include "extras_fakes.h"
#include "media_card_fakes.h"
#include "strip_fakes.h"
#include "screen_change.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <memory>
#include "qt_waits.h"

using namespace orvane_test;

namespace {

// Drives one ExtrasViewControl through a real QGraphicsView and checks what a user would see and
// which actions leave it. A test builds the control with make(), hands it plug-in configurations
// through configure(), gives it an object and then calls start(). Input goes in through act(),
// whose result tells whether the control swallowed the action, while the actions it sends itself
// collect in a signal spy until takeActions() or played() drains them. The related clips live in a
// list the fixture shares with the fake streaming notifier, so a test can change that list while
// the control is showing it.
class CountingFullScreenView : public FullScreenView
{
public:
    // Records the call instead of masking anything, so a test can count the refreshes and see the
    // flag each one carried.
    void slot_handleMask(bool apply) override { masks << apply; }
    QList<bool> masks;
};

// Holds the fakes, the control and the spy for one test. The order of use is make(), configure(),
// optionally setMediaObject(), then start(); configure(), start() and act() use the control
// without a null check, so make() has to come first.
class ExtrasViewControlTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        registerCardPointers();
        // The spy stores signal arguments as QVariant, so the pointer type has to be registered
        // before a spy can hand an Action back.
        qRegisterMetaType<Action *>();
        // The programme starts 600 seconds ago and ends in 1200, so it is on air for the whole
        // test and lasts 30 minutes. The angle brackets in the channel name and the line feed in
        // the description let the tests see whether texts are read as markup.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        FakeService *channel = plugin.addService("Channel <One>", 1);
        FakeProgram *news = channel->addProgram(now.addSecs(-600), now.addSecs(1200), "Evening news");
        news->setDescription("Headlines\nWeather");
        ASSERT_TRUE(service.init(channel, 0));
        service.loadPrograms();
        programme = service.getProgramAt(0);
        ASSERT_NE(programme, nullptr);
    }
    void TearDown() override
    {
        // The spy holds bare pointers, so the actions still waiting in it are freed here. The view
        // then lets go of the scene before the control that supplied it is destroyed, and the
        // toolkit is torn down last.
        takeActions();
        graphics.setScene(nullptr);
        control.reset();
        ToolkitTest::TearDown();
    }
    // Builds a fresh control and drops any earlier one, so a test may call it several times. The
    // spy is attached after init(), so it records only what is sent from then on. Pointers to
    // views and pages of the earlier control are dead after this call.
    ExtrasViewControl &make()
    {
        control = std::make_unique<ExtrasViewControl>();
        control->init();
        actions = std::make_unique<QSignalSpy>(control.get(), &AbstractViewControl::signal_handleAction);
        return *control;
    }
    // Adds one configuration for each flag and reports the whole set to the control. The set grows
    // with each call, so a test that starts over assigns an empty ConfigSet first. The social
    // entry goes in last, which lets a test take it away with removeLast().
    void configure(bool broadcast, bool streamingOn, bool social = false)
    {
        if (broadcast)
            configs.add(1, {});
        if (streamingOn) {
            streaming = new SearchingStreamingNtf;
            // The notifier and the test work on the same list, so clips added to it by a test are
            // the ones the control gets as related content.
            streaming->related = &related;
            configs.add(2, {streaming});
        }
        if (social) {
            socialNtf = new FakeSocialNtf;
            configs.add(3, {socialNtf});
        }
        control->configurationUpdated(baseConfigs());
    }
    QList<BasePluginCfgObject *> baseConfigs()
    {
        QList<BasePluginCfgObject *> list;
        for (AbstractPluginCfgObject *config : configs.configs)
            list << static_cast<BasePluginCfgObject *>(config);
        return list;
    }
    // Shows the control in the given view, or in the fixture's own when there is none. Offscreen
    // no window system activates the window, so the scene is sent the activation event by hand;
    // without it, focus inside the scene would not behave as it does on a real screen.
    void start(QGraphicsView *view = nullptr)
    {
        graphics.resize(1280, 720);
        control->start(view ? view : &graphics, false);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(control->scene(), &activate);
    }
    // Sends one action as the controller would and returns its type afterwards. 0 means the
    // control consumed it; an unchanged type means it is left for others. The action lives on the
    // stack and is gone when this returns, so only its type is handed back.
    int act(int type, QObject *origin = nullptr)
    {
        Action action(origin, type);
        control->handleAction(&action);
        return action.type();
    }
    // Takes over the recorded actions and empties the spy, so each action is freed exactly once
    // and the next call sees only newer ones. Before the first make() there is no spy and the
    // result is empty.
    std::vector<std::unique_ptr<Action>> takeActions()
    {
        std::vector<std::unique_ptr<Action>> taken;
        if (!actions)
            return taken;
        for (const QList<QVariant> &args : *actions)
            taken.emplace_back(args.at(0).value<Action *>());
        actions->clear();
        return taken;
    }
    // The streaming plug-in finished its related search with n clips.
    void relatedArrive(int n)
    {
        // The clips go in before the signal, so the report finds a filled list. Numbering restarts
        // at 1 with each call while the list keeps what it had, so a second round needs
        // related.clear() first.
        for (int i = 0; i < n; ++i)
            related.addClip("Related " + std::to_string(i + 1), "About " + std::to_string(i + 1));
        emit streaming->signal_relatedContentUpdated();
        // Lets work the control has queued finish before the test looks at the result.
        QCoreApplication::processEvents();
    }
    // A clip's screen with streaming on, shown.
    void showClip()
    {
        make();
        configure(false, true);
        control->setMediaObject(clips.addClip("Clip"));
        start();
    }
    // Its related page with three related clips in the strip.
    void showRelatedPage()
    {
        // The clips have to be there before the tab opens. A single RIGHT is enough because the
        // screen starts on the info tab and the related tab is the next one.
        showClip();
        relatedArrive(3);
        act(Action::RIGHT);
    }
    // What the actions sent since the last look played, one entry each: null
    // for an action other than PLAY.
    QList<MediaObject *> played()
    {
        // The object pointers are copied out before the actions are freed at the end of the loop.
        // They stay usable because the clips belong to their list and not to the action.
        QList<MediaObject *> objects;
        for (const auto &action : takeActions())
            objects << (action->type() == Action::PLAY ? action->mediaObject() : nullptr);
        return objects;
    }
    // The text as the reader sees it, without markup. A page with no info widget gives the same
    // empty string as a cleared description.
    static QString description(ExtrMediaWidget *page)
    {
        auto *info = page->findChild<ExtrMediaInfoWidget *>();
        return info ? info->description()->toPlainText() : QString();
    }

    // Members are destroyed in reverse order, so the spy and the control go before the view, the
    // configurations, the clip lists and the service they refer to. Keep the control below
    // everything it points to.
    FakeBroadcastPlugin plugin;
    OvService service;
    OvProgram *programme = nullptr;
    ClipPlaylist clips{PlaylistObject::ROLE_DEFAULT, QStringLiteral("Clips")};
    ClipPlaylist related{PlaylistObject::ROLE_RELATED, QStringLiteral("Related")};
    ConfigSet configs;
    // Both notifier pointers are set by configure() only when their flag is on and are null until
    // then, so relatedArrive() needs streaming to have been configured.
    SearchingStreamingNtf *streaming = nullptr;
    FakeSocialNtf *socialNtf = nullptr;
    QGraphicsView graphics;
    std::unique_ptr<ExtrasViewControl> control;
    std::unique_ptr<QSignalSpy> actions;
};

} // namespace

TEST_F(ExtrasViewControlTest, TheObjectKindChoosesViewAndHeader)
{
    make();
    configure(true, false);
    // The programme page and the clip page each have an info widget of their own, and each info
    // widget holds both kinds of header, so the test has to ask which header is switched on.
    ExtrMediaInfoWidget *programInfo = control->programPage()->infoWidget();
    ExtrMediaInfoWidget *clipInfo = control->clipPage()->infoWidget();

    control->setMediaObject(programme);
    EXPECT_EQ(control->currentView(), control->programView());
    EXPECT_EQ(control->currentPage(), control->programPage());
    // The control was never started, so isVisible() would be false for every widget. isVisibleTo()
    // answers whether the header would show if its parent did.
    EXPECT_TRUE(programInfo->programWidget()->isVisibleTo(programInfo));
    EXPECT_FALSE(programInfo->clipWidget()->isVisibleTo(programInfo));
    EXPECT_EQ(programInfo->programWidget()->titleLabel()->text(), QStringLiteral("Evening news"));
    EXPECT_EQ(programInfo->programWidget()->serviceLabel()->text(), QStringLiteral("Channel <One>"));
    EXPECT_FALSE(programInfo->programWidget()->timeLabel()->text().isEmpty());

    // A scheduling shares the programme view but brings only a description, so both headers are
    // hidden rather than left with the previous programme's data.
    CardList schedulings(QStringLiteral("Timers"), MediaObject::TYPE_SCHEDULINGS_GROUP);
    auto *timer = schedulings.add(new CardObject);
    timer->type = MediaObject::TYPE_SCHEDULING;
    timer->description = QStringLiteral("Recorded tonight");
    control->setMediaObject(timer);
    EXPECT_EQ(control->currentView(), control->programView());
    EXPECT_EQ(description(control->programPage()), QStringLiteral("Recorded tonight"));
    EXPECT_FALSE(programInfo->programWidget()->isVisibleTo(programInfo)) << "a scheduling shows no header";
    EXPECT_FALSE(programInfo->clipWidget()->isVisibleTo(programInfo));

    ClipObject *clip = clips.addClip("Cat video", "Cats");
    control->setMediaObject(clip);
    EXPECT_EQ(control->currentView(), control->clipView());
    EXPECT_TRUE(clipInfo->clipWidget()->isVisibleTo(clipInfo));
    EXPECT_EQ(clipInfo->clipWidget()->listTitleLabel()->text(), QStringLiteral("Clips"));
    EXPECT_EQ(clipInfo->clipWidget()->uploaderLabel()->text(), QStringLiteral("uploader"));
    EXPECT_EQ(description(control->programPage()), QString()) << "the other pages are cleared";

    // A playlist opens the clip view too. Its title label must be empty and not keep the name of
    // the clip shown just before.
    CardList playlists(QStringLiteral("Playlists"), MediaObject::TYPE_PLAYLIST_GROUP);
    auto *playlist = playlists.add(new CardObject);
    playlist->type = MediaObject::TYPE_PLAYLIST;
    control->setMediaObject(playlist);
    EXPECT_EQ(control->currentView(), control->clipView());
    EXPECT_TRUE(clipInfo->clipWidget()->isVisibleTo(clipInfo));
    EXPECT_TRUE(clipInfo->clipWidget()->titleLabel()->text().isEmpty()) << "a playlist's clip header stays empty";

    // A kind the screen cannot show and a null object are both reported as errors and leave the
    // current view alone, so the clip view chosen by the playlist stays through both calls.
    MessageCapture capture;
    CardList channels(QStringLiteral("Channels"), MediaObject::TYPE_SERVICES_GROUP);
    auto *channel = channels.add(new CardObject);
    channel->type = MediaObject::TYPE_SERVICE;
    control->setMediaObject(channel);
    EXPECT_TRUE(capture.errors.join('\n').contains("setMediaObject() - got unknown object: 275"));
    EXPECT_EQ(control->currentView(), control->clipView());

    control->setMediaObject(nullptr);
    EXPECT_TRUE(capture.errors.join('\n').contains("setMediaObject() - invalid media object"));
    EXPECT_EQ(control->currentView(), control->clipView());

    // This object was never added to a list. Its kind still selects the programme view, but the
    // page takes no object, since an object without its list is refused with a warning.
    CardObject orphan;
    orphan.type = MediaObject::TYPE_TV_PROGRAM;
    control->setMediaObject(&orphan);
    EXPECT_TRUE(capture.warnings.join('\n').contains("setMediaObject() - invalid media objects:"));
    EXPECT_EQ(control->currentView(), control->programView());
    EXPECT_EQ(control->programPage()->currentObject(), nullptr);
}

TEST_F(ExtrasViewControlTest, TheRelatedTabComesWithStreaming)
{
    make();
    configure(true, false);
    for (ExtrasView *view : {control->programView(), control->clipView()}) {
        ASSERT_EQ(view->tabWidget()->pages().size(), 1);
        // With one page, stepping on from it has nowhere to go but the corner of the tab bar,
        // where the close button sits.
        view->setFocusedPage(view->tabWidget()->pages().first());
        view->nextTab();
        EXPECT_TRUE(view->tabWidget()->cornerHasFocus()) << "after the only page comes the close button";
    }
    // A new control with an emptied ConfigSet, since configure() would otherwise add streaming on
    // top of the broadcast entry from the first half.
    make();
    configs = ConfigSet();
    configure(false, true);
    for (ExtrasView *view : {control->programView(), control->clipView()}) {
        ASSERT_EQ(view->tabWidget()->pages().size(), 2);
        // Both views list the same page object, not a copy each, so whatever the related page
        // shows is common to the two.
        EXPECT_EQ(view->tabWidget()->pages().at(1), control->relatedPage());
    }
    EXPECT_TRUE(control->relatedPage()->isContentShown());
}

TEST_F(ExtrasViewControlTest, StartWithoutAnObjectPicksAViewByPlugins)
{
    struct Case
    {
        bool broadcast;
        bool streaming;
        int view; // 0 none, 1 programme, 2 clip
    };
    // With no object set, the plug-ins decide: broadcast alone or together with streaming gives
    // the programme view, streaming alone the clip view, and no plug-in leaves nothing to show.
    for (const Case c : {Case{false, true, 2}, Case{true, false, 1}, Case{true, true, 1}, Case{false, false, 0}}) {
        // The view lets go of the last round's scene before make() destroys the control it came
        // from.
        graphics.setScene(nullptr);
        make();
        configs = ConfigSet();
        configure(c.broadcast, c.streaming);
        MessageCapture capture;
        start();
        ExtrasView *expected = c.view == 1 ? control->programView() : c.view == 2 ? control->clipView() : nullptr;
        EXPECT_EQ(control->currentView(), expected) << c.broadcast << c.streaming;
        // With nothing to display, start() logs an error and gives up: the control stays inactive
        // and its scene is not put into the view, so the caller is not left with an empty screen.
        EXPECT_EQ(control->isActive(), expected != nullptr);
        EXPECT_EQ(graphics.scene() == control->scene(), expected != nullptr);
        EXPECT_EQ(capture.errors.join('\n').contains("start() - nothing to display"), expected == nullptr);
        if (expected) {
            EXPECT_EQ(expected->scene(), control->scene());
        }
    }
}

TEST_F(ExtrasViewControlTest, OnlyCloseReachesTheControllerWhileShown)
{
    make();
    configure(true, false);
    control->setMediaObject(programme);
    // Before start() the control must not touch actions meant for whichever screen is in front.
    EXPECT_EQ(act(Action::INCREASE_VOLUME), Action::INCREASE_VOLUME) << "inactive: untouched";
    start();
    // While shown, the control swallows these whether or not it has a use for them, so that volume
    // or channel keys do not act behind the screen.
    for (int type : {Action::INCREASE_VOLUME, Action::NEXT_CHANNEL, Action::MUTE, Action::PLAY, Action::SHOW_ESG,
                     Action::UP, Action::DOWN, Action::INFO, Action::SHOW_EXTRAS})
        EXPECT_EQ(act(type), 0) << type;
    EXPECT_EQ(act(Action::CLOSE_ORVANE), Action::CLOSE_ORVANE);
    // Without an origin BACK is consumed and turned into a close request. With the control itself
    // as origin it passes, which keeps the control from handling its own actions again; nothing
    // new is sent either.
    EXPECT_EQ(act(Action::BACK, control.get()), Action::BACK) << "its own action passes";
    EXPECT_TRUE(takeActions().empty());
}

TEST_F(ExtrasViewControlTest, BackOrTheCloseButtonSendOneCloseView)
{
    showClip();
    act(Action::RIGHT);
    // No related clips have arrived here, yet the strip is up: its visibility follows the tab and
    // not the contents of the list.
    ASSERT_TRUE(control->relatedBar()->isVisible());
    // BACK is consumed and replaced by a CLOSE_VIEW that names the control as its origin. The
    // strip is hidden at once, without waiting for stop().
    EXPECT_EQ(act(Action::BACK), 0);
    auto sent = takeActions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front()->type(), Action::CLOSE_VIEW);
    EXPECT_EQ(sent.front()->origin(), control.get());
    EXPECT_FALSE(control->relatedBar()->isVisible());

    control->clipView()->closeButton()->click();
    EXPECT_EQ(takeActions().size(), 1u);
    // ENTER closes only while the close button has the focus.
    control->clipView()->setFocusedPage(control->clipPage());
    EXPECT_EQ(act(Action::ENTER), 0);
    EXPECT_TRUE(takeActions().empty());
    // The first RIGHT goes from the info tab to the related tab, the second from there to the
    // close button.
    act(Action::RIGHT);
    act(Action::RIGHT);
    ASSERT_TRUE(control->clipView()->tabWidget()->cornerHasFocus());
    EXPECT_EQ(act(Action::ENTER), 0);
    EXPECT_EQ(takeActions().size(), 1u);
}

TEST_F(ExtrasViewControlTest, LeftRightSwitchTabsOrMoveTheFocusedStrip)
{
    make();
    configure(false, true);
    ClipObject *clip = clips.addClip("Clip");
    control->setMediaObject(clip);
    // Setting the object is what asks for related content, once and for that very clip; start() is
    // not needed for it.
    ASSERT_EQ(streaming->relatedAsked.size(), 1);
    EXPECT_EQ(streaming->relatedAsked.at(0).second, clip);
    EXPECT_EQ(streaming->relatedRoles.value(0), 2);
    start();
    relatedArrive(3);
    ExtrRelatedVideosPage *page = control->relatedPage();
    EXPECT_EQ(page->currentObject(), related.getObjectAt(0)) << "the first related clip fills the page";
    EXPECT_FALSE(control->relatedBar()->isVisible()) << "the strip shows with its tab only";

    act(Action::RIGHT);
    EXPECT_EQ(control->clipView()->currentPage(), page);
    EXPECT_TRUE(control->relatedBar()->isVisible());
    // The strip lies over the clip view in the same scene, so it needs the higher z value or the
    // view would cover it.
    EXPECT_GT(control->relatedBar()->zValue(), control->clipView()->zValue());
    EXPECT_EQ(control->relatedBar()->mediaList(), &related);

    // FOCUS_NEXT moves the focus from the tabs into the strip and selects the first clip. From
    // then on LEFT and RIGHT move the selection: RIGHT gives index 1, another RIGHT index 2, LEFT
    // index 1 again, and the page follows each step.
    act(Action::FOCUS_NEXT);
    ASSERT_TRUE(control->relatedBar()->listHasFocus());
    act(Action::RIGHT);
    EXPECT_EQ(control->clipView()->currentPage(), page) << "the focused strip takes RIGHT";
    EXPECT_EQ(page->currentObject(), related.getObjectAt(1));
    act(Action::RIGHT);
    act(Action::LEFT);
    EXPECT_EQ(page->currentObject(), related.getObjectAt(1));

    // ENTER on the strip plays the selected clip.
    act(Action::ENTER);
    auto sent = takeActions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front()->type(), Action::PLAY);
    EXPECT_EQ(sent.front()->mediaObject(), related.getObjectAt(1));

    // Once the focus is back on the tabs, LEFT changes the page again, and leaving the related tab
    // hides the strip.
    act(Action::FOCUS_PREVIOUS);
    EXPECT_FALSE(control->relatedBar()->listHasFocus());
    act(Action::LEFT);
    EXPECT_EQ(control->clipView()->currentPage(), control->clipPage());
    EXPECT_FALSE(control->relatedBar()->isVisible());
}

TEST_F(ExtrasViewControlTest, TabThenEnterPlaysTheRelatedClipThePageShows)
{
    showRelatedPage();
    ASSERT_EQ(control->relatedPage()->currentObject(), related.getObjectAt(0));

    // Nothing selected in the fresh strip yet: Tab takes the page's clip.
    act(Action::FOCUS_NEXT);
    ASSERT_TRUE(control->relatedBar()->listHasFocus());
    EXPECT_EQ(act(Action::ENTER), 0);
    EXPECT_EQ(played(), QList<MediaObject *>{related.getObjectAt(0)});

    // A swipe shows another clip; back to the tabs and into the strip again.
    emit control->relatedPage()->signal_selectNext();
    // FOCUS_NEXT toggles between tabs and strip: the first call leaves the strip, the second
    // enters it again. On entry the strip takes over the clip the page shows, now index 1, instead
    // of its own older selection at index 0.
    act(Action::FOCUS_NEXT);
    EXPECT_FALSE(control->relatedBar()->listHasFocus());
    act(Action::FOCUS_NEXT);
    EXPECT_EQ(act(Action::ENTER), 0);
    EXPECT_EQ(played(), QList<MediaObject *>{related.getObjectAt(1)});
}

// The plug-in's late updates refill the strip; one landing between Tab and
// ENTER must not lose the clip Tab chose.
TEST_F(ExtrasViewControlTest, AListUpdateBetweenTabAndEnterKeepsTheChosenClip)
{
    showRelatedPage();
    // Kept as a pointer, because the clip's index changes from 1 to 0 once the one before it is
    // removed.
    MediaObject *second = related.getObjectAt(1);

    act(Action::FOCUS_NEXT);
    // Announces an update although the list is unchanged. The strip is refilled all the same, and
    // the selection made on entry has to survive that.
    emit related.signal_listUpdated(&related);
    EXPECT_EQ(act(Action::ENTER), 0);
    EXPECT_EQ(played(), QList<MediaObject *>{related.getObjectAt(0)}) << "an update with nothing new";

    // The chosen clip moves up a row when the one before it goes.
    emit control->relatedPage()->signal_selectNext();
    act(Action::FOCUS_NEXT);
    act(Action::FOCUS_NEXT);
    ASSERT_TRUE(control->relatedBar()->listHasFocus());
    // A removed clip belongs to whoever removed it. Holding it until the end of the test also
    // keeps its address from being reused, so the pointer comparisons stay meaningful.
    std::unique_ptr<MediaObject> gone(related.getObjectAt(0));
    related.removeObject(gone.get());
    EXPECT_EQ(act(Action::ENTER), 0);
    EXPECT_EQ(played(), QList<MediaObject *>{second}) << "an update that moves the chosen clip";
    EXPECT_EQ(control->relatedPage()->currentObject(), second);

    // The chosen clip itself goes: it is not played.
    std::unique_ptr<MediaObject> chosen(second);
    related.removeObject(second);
    EXPECT_EQ(act(Action::ENTER), 0);
    // The test leaves open whether ENTER sends anything here; it only demands that no action
    // carries the removed clip.
    for (const auto &action : takeActions())
        EXPECT_NE(action->mediaObject(), second) << "a clip gone from the list";

    // A strip that lacks the page's clip (the list grew without a refill):
    // ENTER plays the clip the page shows.
    act(Action::FOCUS_NEXT);
    ASSERT_FALSE(control->relatedBar()->listHasFocus());
    // The page is given the new clip directly, so it shows something the strip has no row for.
    // Entering the strip then finds no match, and ENTER has to fall back to the page's clip.
    MediaObject *late = related.addClip("Late one");
    control->relatedPage()->setMediaContent(&related, late);
    act(Action::FOCUS_NEXT);
    ASSERT_TRUE(control->relatedBar()->listHasFocus());
    EXPECT_EQ(act(Action::ENTER), 0);
    EXPECT_EQ(played(), QList<MediaObject *>{late}) << "a strip without the page's clip";
}

TEST_F(ExtrasViewControlTest, RelatedClipsLandingBehindTheInfoTabBringTheirRecommenders)
{
    make();
    configure(false, true, true);
    SocialMediaRecommendation friendly;
    friendly.name = QStringLiteral("Friend");
    socialNtf->recommendations = {friendly};
    control->setMediaObject(clips.addClip("Clip"));
    start();
    relatedArrive(2);
    ASSERT_EQ(control->clipView()->currentPage(), control->clipPage());
    // The list of requests already holds the one for the clip itself, so the last entry is the one
    // to look at. It is made for the first related clip even though the info tab is in front.
    EXPECT_EQ(socialNtf->asked.last().second, related.getObjectAt(0));
    act(Action::RIGHT);
    ASSERT_EQ(control->clipView()->currentPage(), control->relatedPage());
    // The answer came while the page was hidden and must be there when the tab opens, without
    // another request.
    EXPECT_EQ(control->relatedPage()->recommenders()->list()->count(), 1);
}

TEST_F(ExtrasViewControlTest, RelatedPageSwipesAndPictureClicks)
{
    showRelatedPage();
    ExtrRelatedVideosPage *page = control->relatedPage();
    // The gestures are built by hand and sent through the recognizer's signal, so no touch input
    // is needed. Index 0 goes to 1 and 2 with two left swipes and back to 1 with the right swipe;
    // the upward one changes nothing.
    SwipeGesture left;
    left.setDirection(3);
    left.setState(3);
    emit page->swipeRecognizer()->signal_swipeTriggered(&left, page);
    EXPECT_EQ(page->currentObject(), related.getObjectAt(1)) << "a left swipe shows the next one";
    emit page->swipeRecognizer()->signal_swipeTriggered(&left, page);
    SwipeGesture right;
    right.setDirection(4);
    right.setState(3);
    emit page->swipeRecognizer()->signal_swipeTriggered(&right, page);
    EXPECT_EQ(page->currentObject(), related.getObjectAt(1));
    SwipeGesture up;
    up.setDirection(1);
    emit page->swipeRecognizer()->signal_swipeTriggered(&up, page);
    EXPECT_EQ(page->currentObject(), related.getObjectAt(1));

    // A click on the picture plays the clip the page shows, which is index 1 after the swipes,
    // without the strip having the focus.
    emit page->preview()->signal_clicked();
    EXPECT_EQ(played(), QList<MediaObject *>{related.getObjectAt(1)});

    // The strip reports nothing while the screen is away.
    control->stop();
    MessageCapture capture;
    // The strip is given its list again by hand so that a selection can be reported at all. The
    // control must log it and drop it, leaving the page empty.
    control->relatedBar()->setMediaList(&related);
    emit control->relatedBar()->signal_itemSelected(&related, related.getObjectAt(2));
    EXPECT_TRUE(capture.warnings.join('\n').contains("slot_itemSelected() catched while view is inactive!"));
    EXPECT_FALSE(page->hasContent());
}

TEST_F(ExtrasViewControlTest, RelatedClipsLandingAfterThePluginsReportFillPageAndStrip)
{
    showClip();
    // The report first, while the list is still empty; the clips follow.
    emit streaming->signal_relatedContentUpdated();
    QCoreApplication::processEvents();
    // A report with an empty list leaves the page without content, but the control has to keep
    // watching that list. The clips added below come with no second report and still fill the page
    // and the strip.
    EXPECT_FALSE(control->relatedPage()->hasContent());
    related.addClip("Related 1", "About 1");
    related.addClip("Related 2", "About 2");
    QCoreApplication::processEvents();
    EXPECT_TRUE(control->relatedPage()->hasContent());
    EXPECT_EQ(control->relatedPage()->currentObject(), related.getObjectAt(0));
    EXPECT_EQ(control->relatedBar()->mediaList(), &related);
}

TEST_F(ExtrasViewControlTest, OutsideTextsStayPlainText)
{
    // Each pair is a raw text and its expected HTML. Escaping has to come before line feeds become
    // paragraph tags, or the tags would be escaped as well: "<script>", a line feed and a quoted q
    // give an escaped tag, a real paragraph tag and escaped quotes.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a\nb"), QStringLiteral("a<p>b")},
        {QStringLiteral("<b>x</b> & y"), QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")},
        {QStringLiteral("<script>\n\"q\""), QStringLiteral("&lt;script&gt;<p>&quot;q&quot;")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtrMediaInfoWidget::descriptionHtml(c.first), c.second) << qPrintable(c.first);

    make();
    configure(false, true);
    // Title, description, uploader and list title all carry markup. The list title is set before
    // setMediaObject(), which is when the header reads it.
    ClipObject *clip = clips.addClip("<i>Title</i>", "<b>x</b> & y\nsecond line", "<u>uploader</u>");
    clips.title = QStringLiteral("<h1>List</h1>");
    control->setMediaObject(clip);
    ExtrMediaInfoWidget *info = control->clipPage()->infoWidget();
    QTextDocument *document = info->description()->document();
    EXPECT_EQ(document->blockCount(), 2) << "the line feed became a paragraph";
    // The document shows the angle brackets and the ampersand as typed, so the escaping was undone
    // exactly once when the text was displayed.
    EXPECT_EQ(document->firstBlock().text(), QStringLiteral("<b>x</b> & y"));
    ExtrClipInfoWidget *header = info->clipWidget();
    // A QLabel left at its default guesses the format from the text and would render these as rich
    // text, so the format itself is checked as well as the text.
    for (QLabel *label : {header->titleLabel(), header->uploaderLabel(), header->listTitleLabel()})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(header->uploaderLabel()->text(), QStringLiteral("<u>uploader</u>"));
    EXPECT_EQ(header->listTitleLabel()->text(), QStringLiteral("<h1>List</h1>"));
    EXPECT_TRUE(header->titleLabel()->text().startsWith(QStringLiteral("<i>")));

    control->setMediaObject(programme);
    ExtrProgramInfoWidget *programHeader = control->programPage()->infoWidget()->programWidget();
    EXPECT_EQ(programHeader->serviceLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(programHeader->titleLabel()->textFormat(), Qt::PlainText);
}

TEST_F(ExtrasViewControlTest, InfoHeightIsHeaderSpacerAndDocument)
{
    make();
    configure(true, false);
    ExtrMediaInfoWidget *info = control->programPage()->infoWidget();
    // Attached before the object is set, because the height is announced while the page is being
    // filled.
    QSignalSpy heights(info, &ExtrMediaInfoWidget::signal_heightChanged);
    control->setMediaObject(programme);
    ASSERT_FALSE(heights.isEmpty());
    const int document = info->description()->document()->size().toSize().height();
    EXPECT_GT(document, 0);
    // The reported height is the header, a spacer of 14 and the laid out text: a header of 60 and
    // a text of 40 would report 114. The page's minimum height must be at least that, or the end
    // of the text would be cut off.
    EXPECT_EQ(heights.last().at(0).toInt(), info->programWidget()->height() + 14 + document);
    EXPECT_GE(control->programPage()->minimumHeight(), heights.last().at(0).toInt());

    // A scheduling has no header to count.
    CardList schedulings(QStringLiteral("Timers"), MediaObject::TYPE_SCHEDULINGS_GROUP);
    auto *timer = schedulings.add(new CardObject);
    timer->type = MediaObject::TYPE_SCHEDULING;
    timer->description = QStringLiteral("One line");
    control->setMediaObject(timer);
    // With the header hidden only the spacer and the text count. Including the header's height
    // here would leave a gap under the text.
    EXPECT_EQ(heights.last().at(0).toInt(), 14 + info->description()->document()->size().toSize().height());
}

TEST_F(ExtrasViewControlTest, AnObjectLeavingItsListShowsNoData)
{
    make();
    configure(false, true);
    ClipObject *other = clips.addClip("Other");
    ClipObject *clip = clips.addClip("Going", "Soon gone");
    control->setMediaObject(clip);
    MessageCapture capture;
    // The page listens to the whole list, so it hears of this removal too and must compare the
    // object before it clears anything.
    clips.removeObject(other);
    EXPECT_EQ(description(control->clipPage()), QStringLiteral("Soon gone")) << "another object changes nothing";
    clips.removeObject(clip);
    QCoreApplication::processEvents();
    EXPECT_EQ(description(control->clipPage()), QStringLiteral("extras.info.nodata"));
    ExtrClipInfoWidget *header = control->clipPage()->infoWidget()->clipWidget();
    EXPECT_TRUE(header->titleLabel()->text().isEmpty());
    // The page has dropped its pointer by now, so the clip can be deleted at the end without
    // leaving a dangling one behind.
    EXPECT_EQ(control->clipPage()->currentObject(), nullptr);
    EXPECT_TRUE(capture.warnings.join('\n').contains("object is about to be removed unexpectedly"));
    // Removed objects are the remover's.
    delete other;
    delete clip;
}

TEST_F(ExtrasViewControlTest, ClipPictureFollowsItsListAndTheClipViewShowsIt)
{
    make();
    configure(false, true);
    ClipObject *other = clips.addClip("Other");
    ClipObject *clip = clips.addClip("Shown");
    control->setMediaObject(clip);
    ExtrMediaInfoPage *page = control->clipPage();
    EXPECT_TRUE(page->isPreviewVisible());
    EXPECT_FALSE(control->programPage()->isPreviewVisible());
    EXPECT_EQ(page->preview()->size(), QSize(320, 240));
    EXPECT_TRUE(page->preview()->image().isNull());
    // Pictures are announced by the list for whichever clip got one, so the page has to pick out
    // its own. The other clip's picture leaves the preview empty.
    clips.setObjectLogo(other, fakeLogo(1));
    EXPECT_TRUE(page->preview()->image().isNull()) << "another clip's picture is ignored";
    clips.setObjectLogo(clip, fakeLogo(2, QSize(640, 360)));
    EXPECT_FALSE(page->preview()->image().isNull());
    // Only the related page marks its picture as playable; the info page shows the same kind of
    // widget without the icon.
    EXPECT_FALSE(page->preview()->isPlayIconVisible());
    EXPECT_TRUE(control->relatedPage()->preview()->isPlayIconVisible());
}

TEST_F(ExtrasViewControlTest, RecommendersFollowSocialMediaAndSelection)
{
    make();
    configure(false, true, true);
    EXPECT_TRUE(control->isSocialPresent());
    EXPECT_TRUE(control->clipPage()->areRecommendersVisible());
    EXPECT_TRUE(control->relatedPage()->areRecommendersVisible());
    SocialMediaRecommendation friendly;
    friendly.name = QStringLiteral("Friend");
    socialNtf->recommendations = {friendly};
    ClipObject *clip = clips.addClip("Clip");
    control->setMediaObject(clip);
    // One object leads to one request, and the answer fills the column of the page that shows the
    // object.
    ASSERT_EQ(socialNtf->asked.size(), 1);
    EXPECT_EQ(socialNtf->asked.at(0).second, clip);
    EXPECT_EQ(control->clipPage()->recommenders()->list()->count(), 1);

    start();
    relatedArrive(2);
    // RIGHT opens the related tab, FOCUS_NEXT enters the strip at index 0, and the second RIGHT
    // selects index 1. The answers are emptied before that step, so the new request returns none
    // and the old entries must go.
    act(Action::RIGHT);
    act(Action::FOCUS_NEXT);
    socialNtf->recommendations.clear();
    act(Action::RIGHT);
    EXPECT_EQ(socialNtf->asked.last().second, related.getObjectAt(1));
    EXPECT_EQ(control->relatedPage()->recommenders()->list()->count(), 0) << "the old recommenders go";

    // The same notifier in a later update keeps the recommenders on.
    control->configurationUpdated(baseConfigs());
    EXPECT_TRUE(control->isSocialPresent());
    EXPECT_TRUE(control->clipPage()->areRecommendersVisible());
    const int asked = socialNtf->asked.size();
    control->setMediaObject(clip);
    EXPECT_EQ(socialNtf->asked.size(), asked + 1) << "connected once: one request";

    // Without it the columns go.
    QList<BasePluginCfgObject *> withoutSocial = baseConfigs();
    // configure() added the social configuration last, so this removes exactly that one and leaves
    // streaming in place.
    withoutSocial.removeLast();
    control->configurationUpdated(withoutSocial);
    EXPECT_FALSE(control->clipPage()->areRecommendersVisible());
    EXPECT_FALSE(control->relatedPage()->areRecommendersVisible());
}

// Shown at 1920x1080, then the display mode changes while the related
// strip is hidden on the info tab: it is laid out for the new screen at once,
// and the related tab shows it as it is.
TEST_F(ExtrasViewControlTest, TheHiddenStripFollowsAChangeOfScreen)
{
    // Changes the test screen and, if there is a control, resizes it to match. The first call
    // comes before the control exists and only sets the screen the control is built for.
    const auto setScreen = [this](const QSize &size) {
        setTestScreen(size);
        if (control)
            control->resize(size.width(), size.height());
    };
    setScreen(QSize(1920, 1080));
    showRelatedPage();
    // Repeated because the first call had no control to resize yet.
    setScreen(QSize(1920, 1080));
    MediaObjectBar *strip = control->relatedBar();
    ASSERT_TRUE(strip->isVisible());
    for (const QSize size : {QSize(1280, 720), QSize(3840, 2160), QSize(640, 480)}) {
        const std::string name = screenName(size);
        act(Action::LEFT);
        // Leaving the tab may fade the strip out, so the test waits until it is really gone;
        // otherwise the resize would hit a strip that is still showing.
        ASSERT_SOON(strip->opacity() == 0.0 || !strip->isVisible(), 10000);
        setScreen(size);
        const QRectF hidden = expectStripFitsScreen(strip, size);
        act(Action::RIGHT);
        ASSERT_TRUE(strip->isVisible()) << name;
        // Compared only at full opacity, when the strip has finished appearing. Its geometry must
        // equal the one measured while hidden, which shows that opening the tab did not lay it out
        // again.
        ASSERT_SOON(strip->opacity() == 1.0, 10000);
        EXPECT_EQ(strip->geometry(), hidden) << name << " when shown";
    }
}

TEST_F(ExtrasViewControlTest, TheStripRefreshesTheWindowMaskWithoutCompositing)
{
    for (bool compositing : {false, true}) {
        // Written before make(), so the new control is set up under this setting. Without
        // compositing the window needs a mask, and the strip must appear without animation.
        writeTheme("general.properties", compositing ? "int:composite_rendering:1\n" : "int:composite_rendering:0\n");
        make();
        configs = ConfigSet();
        configure(false, true);
        control->setMediaObject(clips.addClip("Clip"));
        // This view lives for one round only, so the control is stopped, detached from it and
        // destroyed before the view goes out of scope.
        CountingFullScreenView screen;
        start(&screen);
        EXPECT_EQ(control->isMaskMode(), !compositing);
        EXPECT_EQ(control->relatedBar()->isAnimated(), compositing);
        act(Action::RIGHT);
        if (compositing) {
            EXPECT_TRUE(screen.masks.isEmpty());
            EXPECT_FALSE(control->maskTimer()->isActive());
        } else {
            // Showing the strip refreshes the mask at once and starts a timer for a second
            // refresh, so there is one entry now and two after the timer has fired. With
            // compositing neither happens.
            EXPECT_EQ(screen.masks, QList<bool>{false});
            ASSERT_TRUE(control->maskTimer()->isActive());
            QSignalSpy fired(control->maskTimer(), &QTimer::timeout);
            EXPECT_TRUE(fired.wait(20000));
            EXPECT_EQ(screen.masks, (QList<bool>{false, false}));
        }
        control->stop();
        screen.setScene(nullptr);
        control.reset();
    }
}

TEST_F(ExtrasViewControlTest, OpenFromAGuideCardCloseAndReleaseOnce)
{
    // Released while its views, pages and strip are in use: each goes once.
    for (bool stopFirst : {true, false}) {
        // The first round stops the control and visits it again before releasing it, the second
        // destroys it while it is still active. Both have to end cleanly.
        make();
        configs = ConfigSet();
        configure(true, true, true);
        control->setMediaObject(programme);
        start();
        relatedArrive(2);
        act(Action::RIGHT);
        ASSERT_EQ(control->programView()->currentPage(), control->relatedPage());
        ASSERT_EQ(control->relatedBar()->scene(), control->scene());
        // BACK only asks for the screen to be closed. The control stays active until stop() is
        // called, which is why the second round can release it in that state.
        act(Action::BACK);
        EXPECT_EQ(takeActions().size(), 1u);
        if (stopFirst) {
            control->stop();
            EXPECT_EQ(control->programView()->currentPage(), control->programPage()) << "next visit opens on info";
            EXPECT_EQ(control->relatedBar()->mediaList(), nullptr);
            // A second visit on a clip shows the shared related tab in the other view.
            control->setMediaObject(clips.addClip("Clip"));
            start();
            act(Action::RIGHT);
            // The page was last shown in the programme view and now has to appear in the clip
            // view, so it moves between the two while the control lives.
            ASSERT_EQ(control->clipView()->currentPage(), control->relatedPage());
        }
        // A QPointer turns null when its object is deleted. The page is listed in both views, so
        // this checks that it goes with the control; a second deletion would crash the test.
        QPointer<ExtrRelatedVideosPage> page = control->relatedPage();
        graphics.setScene(nullptr);
        control.reset();
        EXPECT_FALSE(page);
        // Emptied once the control is gone, so no removal reaches it, and the next round's
        // relatedArrive() starts from an empty list.
        related.clear();
    }
}
