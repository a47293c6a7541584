// The menu and info card control: sides and flips, steps through the
// programmes of a list and the playable lists of a group, list updates,
// the hide timer and the life of replaced cards.
#include "orvanetv/action.h"
#include "orvanetv/ctx_card_animations.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_menu_info_card_ctrl.h"
#include "orvanetv/swipe_gesture.h"

#include "media_card_builder.h"
#include "media_card_fakes.h"
#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>

#include <memory>
#include <vector>

using orvane_test::CardGroup;
using orvane_test::CardList;
using orvane_test::CardProgram;
using orvane_test::InfoKind;
using orvane_test::ToolkitTest;

namespace {

// Gives every programme the same fixed day, so the times never depend on the clock. The hour must
// stay within 0 to 23, as there is no carry into the next day; the largest the set-up needs is
// at(13, 0), the end of the third programme.
QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 3), QTime(hour, minute));
}

// Fixture with a scene, a group of four channels and a control whose two sides are built media
// cards. Each test starts hidden, on the menu side, with the middle programme of the first channel
// in both cards.
class MenuInfoTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the theme has to be written before any control calls
        // init, since the cards take their 480 by 380 size from it.
        ToolkitTest::SetUp();
        writeTheme("ctxbasecard.properties", "int:width:480\nint:height:380\n");
        // A failed load ends SetUp here and skips the test body, but TearDown still runs; it copes
        // because control is then still null and resetting it does nothing.
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR "/orvane_en.qm")));
        QCoreApplication::installTranslator(&translator);
        // The selection spies store list pointers from signal arguments and read them back as
        // MediaList pointers, which needs the pointer types known to Qt's meta-type system before
        // a spy is made.
        orvane_test::registerCardPointers();
        // No view shows this scene, so it would never become active by itself, and items in an
        // inactive scene do not get the keyboard focus. The event stands in for a window being
        // activated.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
        scene.setSceneRect(0, 0, 1920, 1080);

        // Four channels of three programmes; the third channel cannot play.
        for (int n = 1; n <= 4; ++n) {
            // Names count from 1 and services from 0, so "Channel 3" is services[2]. Its
            // programmes run from 10:00, 11:00 and 12:00 for an hour each, and "Programme 3.1" is
            // the one at index 1.
            CardList *service = group.addList(QStringLiteral("Channel %1").arg(n));
            for (int p = 0; p < 3; ++p)
                service->add(new CardProgram(QStringLiteral("Programme %1.%2").arg(n).arg(p), at(10 + p, 0),
                                             at(11 + p, 0)));
            // The middle programme is the current one, so there is one step of room in either
            // direction before an end is reached.
            service->setCurrentObject(service->getObject(1));
            services.push_back(service);
        }
        // An unplayable list between two playable ones lets the list steps show that they skip
        // over it both ways.
        services[2]->playable = false;

        control = std::make_unique<CtxMenuInfoCardCtrl>();
        control->init();
        scene.addItem(control->contextCard());
        // Only the menu card gets the extra numbers; the info card is built without them, and the
        // ENTER test relies on that side having no buttons.
        menu = orvane_test::buildMediaCard(control->cardView(), InfoKind::Programme, {11, 10});
        info = orvane_test::buildMediaCard(control->cardView(), InfoKind::Programme);
        // Both calls replace cards that init has made. The old ones are kept as retired cards, so
        // a fresh fixture already counts two of them.
        control->setMenuCard(menu, false);
        control->setInfoCard(info, true);
        control->setNavigationGroup(&group);
        // The first channel is also an end of the group: a step to the previous list from here has
        // nowhere to go.
        control->setCurrentObject(services[0], services[0]->getObject(1));
    }
    void TearDown() override
    {
        // The control goes first, while the scene, the group and the lists it refers to still
        // exist and before the translator and the base fixture are taken down.
        control.reset();
        QCoreApplication::removeTranslator(&translator);
        ToolkitTest::TearDown();
    }
    MediaObject *programme(int service, int index) { return services[service]->getObject(index); }
    // The pair both cards show, which must be the same.
    std::pair<MediaList *, MediaObject *> shown()
    {
        // A mismatch marks the test as failed but does not stop it, and the menu side's pair is
        // returned. The two pointers are the cards built in SetUp, so use this only while neither
        // has been replaced; a replaced card is deleted after the next hide.
        EXPECT_EQ(menu->currentList(), info->currentList());
        EXPECT_EQ(menu->currentObject(), info->currentObject());
        return {menu->currentList(), menu->currentObject()};
    }
    // Reports whether the cards consumed the action. A consumed action has its type reset to
    // NO_ACTION: INFO on the shown menu side comes back as NO_ACTION and gives true, while LEFT
    // there keeps its type and gives false.
    bool sendToCards(int type)
    {
        Action action(nullptr, type);
        control->handleAction(&action);
        return action.type() == Action::NO_ACTION;
    }

    QTranslator translator;
    QGraphicsScene scene;
    CardGroup group;
    // Plain pointers to the lists made by the group, in channel order; the vector does not own
    // them.
    std::vector<CardList *> services;
    // Declared after the scene and the group, so that it is destroyed before them even if TearDown
    // has not reset it.
    std::unique_ptr<CtxMenuInfoCardCtrl> control;
    CtxMediaCard *menu = nullptr;
    CtxMediaCard *info = nullptr;
};

} // namespace

TEST_F(MenuInfoTest, InitBuildsHiddenSidesSpareAndInvisibleCards)
{
    CtxMenuInfoCardCtrl fresh;
    fresh.init();
    ASSERT_NE(fresh.menuCard(), nullptr);
    ASSERT_NE(fresh.infoCard(), nullptr);
    ASSERT_NE(fresh.spareCard(), nullptr);
    ASSERT_NE(fresh.invisibleCard(), nullptr);
    EXPECT_EQ(fresh.menuCard()->cardType(), 21);
    for (QGraphicsWidget *card : {static_cast<QGraphicsWidget *>(fresh.menuCard()),
                                  static_cast<QGraphicsWidget *>(fresh.infoCard()),
                                  static_cast<QGraphicsWidget *>(fresh.spareCard())}) {
        // Visibility is asked relative to the card view. The context card around it is hidden too,
        // so a plain isVisible would be false for each card whatever its own state.
        EXPECT_FALSE(card->isVisibleTo(fresh.cardView()));
        EXPECT_EQ(card->size(), QSizeF(480, 380));
    }
    EXPECT_FALSE(fresh.contextCard()->isVisible());
    // The side is a remembered choice, not a sign that something is on screen: it already says
    // menu while the whole context card is hidden.
    EXPECT_TRUE(fresh.isMenuSideShown());
    EXPECT_EQ(fresh.animationType(), 3);
}

TEST_F(MenuInfoTest, BothSidesShowThePairAndTheNavigationTable)
{
    EXPECT_EQ(shown(), std::make_pair(static_cast<MediaList *>(services[0]), programme(0, 1)));
    // Swapping the axes exchanges list steps and object steps but leaves the parameter tied to the
    // gesture: gesture 1 has parameter 2 whether it means NEXT_OBJECT or NEXT_LIST. The type tells
    // a flip (1) from a slide (2), the same numbers under which the animation test fetches the
    // transitions. A gesture outside 1 to 5, here 6, yields NO_STEP and zeros.
    const struct
    {
        int gesture;
        bool swapped;
        int navigation, parameter, type;
    } rows[] = {
        {1, false, CtxMenuInfoCardCtrl::NEXT_OBJECT, 2, 2},   {2, false, CtxMenuInfoCardCtrl::PREVIOUS_OBJECT, 3, 2},
        {3, false, CtxMenuInfoCardCtrl::NEXT_LIST, 1, 2},     {4, false, CtxMenuInfoCardCtrl::PREVIOUS_LIST, 0, 2},
        {5, false, CtxMenuInfoCardCtrl::FLIP, 1, 1},          {1, true, CtxMenuInfoCardCtrl::NEXT_LIST, 2, 2},
        {2, true, CtxMenuInfoCardCtrl::PREVIOUS_LIST, 3, 2},  {3, true, CtxMenuInfoCardCtrl::NEXT_OBJECT, 1, 2},
        {4, true, CtxMenuInfoCardCtrl::PREVIOUS_OBJECT, 0, 2}, {5, true, CtxMenuInfoCardCtrl::FLIP, 1, 1},
        {6, false, CtxMenuInfoCardCtrl::NO_STEP, 0, 0},
    };
    for (const auto &row : rows) {
        // Set anew for each row, so the rows do not depend on their order.
        control->setSwipeAxesSwapped(row.swapped);
        const CtxMenuInfoCardCtrl::Step step = control->step(row.gesture);
        EXPECT_EQ(step.navigation, row.navigation) << row.gesture << " " << row.swapped;
        EXPECT_EQ(step.parameter, row.parameter) << row.gesture << " " << row.swapped;
        EXPECT_EQ(step.type, row.type) << row.gesture << " " << row.swapped;
    }
}

TEST_F(MenuInfoTest, InfoFlipsAndTheNextShowStartsOnTheInfoSide)
{
    control->showCard(0);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(info->isVisible());
    EXPECT_TRUE(sendToCards(Action::INFO));
    EXPECT_FALSE(control->isMenuSideShown());
    EXPECT_TRUE(info->isVisible());
    EXPECT_FALSE(menu->isVisible());

    // Hiding must not reset the side: the flip above left the info side in front, and the next
    // show has to begin there.
    control->hideCard();
    EXPECT_FALSE(control->contextCard()->isVisible());
    control->showCard(0);
    EXPECT_TRUE(info->isVisible()) << "showing starts from the side last shown";
    EXPECT_FALSE(menu->isVisible());
    // ENTER on the info side (no buttons) flips back.
    EXPECT_TRUE(sendToCards(Action::ENTER));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(control->isMenuSideShown());
}

TEST_F(MenuInfoTest, ListStepsSkipUnplayableListsAndNeverWrap)
{
    QSignalSpy selections(control.get(), &CtxMenuInfoCardCtrl::signal_selectionChanged);
    control->showCard(0);
    // The rows build on each other, starting at services[0]. The path is 0, 1, 3, 3, 1, 0, 0, so
    // four of the six steps change the pair and are reported, while the two at the ends are not.
    const struct
    {
        int gesture;
        int service;
        bool reported;
    } steps[] = {
        {3, 1, true},  // left: next channel, with its current programme
        {3, 3, true},  // the third cannot play
        {3, 3, false}, // no further channel: the same pair again
        {4, 1, true},  // right: back over the third
        {4, 0, true},
        {4, 0, false},
    };
    for (const auto &s : steps) {
        // Counting the difference for each step shows which step reported; a total alone could
        // hide one signal too many and one too few.
        const int before = selections.count();
        control->navigate(s.gesture);
        EXPECT_EQ(shown(), std::make_pair(static_cast<MediaList *>(services[s.service]), programme(s.service, 1)));
        EXPECT_EQ(selections.count() - before, s.reported ? 1 : 0) << s.gesture << " to " << s.service;
        EXPECT_TRUE(menu->isVisible()) << "the shown side stays shown";
    }
    // Stops the test if nothing was reported, because last() must not be called on an empty spy.
    ASSERT_FALSE(selections.isEmpty());
    EXPECT_EQ(selections.last()[0].value<MediaList *>(), services[0]);
    EXPECT_EQ(control->currentList(), services[0]);
}

TEST_F(MenuInfoTest, ListStepTakesTheFirstObjectWithoutACurrentOne)
{
    // Without a current object the step falls back to index 0, so the expected programme is the
    // first and not the middle one that the set-up had chosen.
    services[1]->clearCurrentObject();
    control->navigate(3);
    EXPECT_EQ(shown().second, programme(1, 0));
    // Appended behind the fourth channel. From services[1] the first step skips the unplayable
    // third channel to the fourth, and the second reaches this list. Having no objects does not
    // make a list unplayable, so the step is taken and the object is null.
    auto *empty = group.addList("Empty");
    empty->playable = true;
    control->navigate(3); // to 4
    control->navigate(3); // to the empty one
    EXPECT_EQ(shown(), std::make_pair(static_cast<MediaList *>(empty), static_cast<MediaObject *>(nullptr)));
}

TEST_F(MenuInfoTest, ObjectStepsStopAtBothEnds)
{
    QSignalSpy selections(control.get(), &CtxMenuInfoCardCtrl::signal_selectionChanged);
    control->navigate(1);
    EXPECT_EQ(shown().second, programme(0, 2));
    control->navigate(1);
    EXPECT_EQ(shown().second, programme(0, 2)) << "up on the last programme does nothing";
    control->navigate(2);
    control->navigate(2);
    EXPECT_EQ(shown().second, programme(0, 0));
    control->navigate(2);
    EXPECT_EQ(shown().second, programme(0, 0)) << "down on the first does nothing";
    // Five calls, three signals: index 1 goes to 2, stays, goes to 1, then 0, and stays. A step
    // refused at an end is not reported.
    EXPECT_EQ(selections.count(), 3);
    EXPECT_EQ(control->currentObject(), programme(0, 0));
}

TEST_F(MenuInfoTest, SwappedAxesStepProgrammesSideways)
{
    // With the axes swapped, 3 and 4 walk the programmes (1 to 2, then back to 1 and 0) and 1
    // changes the channel.
    control->setSwipeAxesSwapped(true);
    control->navigate(3);
    EXPECT_EQ(shown(), std::make_pair(static_cast<MediaList *>(services[0]), programme(0, 2)));
    control->navigate(4);
    control->navigate(4);
    EXPECT_EQ(shown().second, programme(0, 0));
    control->navigate(1);
    EXPECT_EQ(shown().first, services[1]);
}

TEST_F(MenuInfoTest, StepsNeedAMediaFrontCardAndAGroupForLists)
{
    // Uses the cards made by init, with no group and no scene. Object steps need just the list, so
    // they still work where list steps are ignored.
    CtxMenuInfoCardCtrl lonely;
    lonely.init();
    CardList service("Channel 9");
    auto *first = service.add(new CardProgram("First", at(10, 0), at(11, 0)));
    auto *second = service.add(new CardProgram("Second", at(11, 0), at(12, 0)));
    lonely.setCurrentObject(&service, first);
    lonely.navigate(3);
    EXPECT_EQ(lonely.menuCard()->currentObject(), first) << "no group: no list step";
    lonely.navigate(1);
    EXPECT_EQ(lonely.menuCard()->currentObject(), second);
    // Neither 0 nor 7 is a known gesture, so both must leave the pair as it is.
    lonely.navigate(0);
    lonely.navigate(7);
    EXPECT_EQ(lonely.menuCard()->currentObject(), second);
}

TEST_F(MenuInfoTest, ArrowKeysOnTheInfoSideStepLikeSwipes)
{
    control->showCard(0);
    EXPECT_FALSE(sendToCards(Action::LEFT)) << "the menu side has no description";
    EXPECT_EQ(shown().first, services[0]);
    sendToCards(Action::INFO);
    ASSERT_TRUE(info->isVisible());
    // Each key starts from the pair the previous one left: from channel 0, programme 1, to (1, 1),
    // (1, 2), (1, 1) and back to (0, 1). The info side has to stay in front throughout.
    const struct
    {
        int type;
        int service, index;
    } keys[] = {{Action::LEFT, 1, 1}, {Action::UP, 1, 2}, {Action::DOWN, 1, 1}, {Action::RIGHT, 0, 1}};
    for (const auto &k : keys) {
        EXPECT_TRUE(sendToCards(k.type));
        EXPECT_EQ(shown(), std::make_pair(static_cast<MediaList *>(services[k.service]), programme(k.service, k.index)));
        EXPECT_TRUE(info->isVisible());
    }
}

TEST_F(MenuInfoTest, DragsCountOnTheInfoSideOnly)
{
    control->showCard(0);
    const QPointF origin = control->contextCard()->pos();
    // Half of the 480 by 380 card size, which gives the centre of the card in scene coordinates.
    const QPointF middle = origin + QPointF(240, 190);
    // The menu side takes no drags, neither on its areas nor elsewhere.
    const QPointF menuInfo = menu->infoArea()->mapToScene(menu->infoArea()->boundingRect().center());
    orvane_test::dragLeftMouse(&scene, menuInfo, menuInfo + QPointF(-200, 0));
    orvane_test::dragLeftMouse(&scene, middle, middle + QPointF(-200, 0));
    EXPECT_EQ(shown().first, services[0]);

    sendToCards(Action::INFO);
    // The mouse events go to the scene, so the centre of the area is mapped from item to scene
    // coordinates. Moving 200 to the left is gesture 3, the next list.
    const QPointF infoArea = info->infoArea()->mapToScene(info->infoArea()->boundingRect().center());
    orvane_test::dragLeftMouse(&scene, infoArea, infoArea + QPointF(-200, 0));
    EXPECT_EQ(shown().first, services[1]) << "a drag on the information area";
    const QPointF description = info->centerArea()->mapToScene(info->centerArea()->boundingRect().center());
    // Scene y grows downwards, so minus 200 is an upward drag: the next programme, from index 1 to
    // 2.
    orvane_test::dragLeftMouse(&scene, description, description + QPointF(0, -200));
    EXPECT_EQ(shown().second, programme(1, 2)) << "a drag seen by the control's recognizer";
}

TEST_F(MenuInfoTest, EveryStepRestartsTheHideTimer)
{
    control->showCard(5000);
    // The timer is stopped before each step, so that a running timer afterwards can only come from
    // that step. The interval must still be the 5000 given to showCard.
    control->stopHideTimer();
    control->navigate(1);
    EXPECT_TRUE(control->timer()->isActive());
    EXPECT_EQ(control->timer()->interval(), 5000);
    control->stopHideTimer();
    // A flip changes the side and not the pair, yet it counts as a step for the timer.
    control->navigate(5);
    EXPECT_TRUE(control->timer()->isActive());
    control->stopHideTimer();
    control->navigate(1); // the last programme: no step
    EXPECT_FALSE(control->timer()->isActive());
}

TEST_F(MenuInfoTest, ShowWithAutohideFlag)
{
    // A bool asks for hiding or not, where an int is the hide time itself. True takes the
    // control's fade-out time; false means an infinite time, for which the timer is not started at
    // all.
    control->showCard(true);
    EXPECT_EQ(control->hideTime(), control->fadeoutTime());
    EXPECT_TRUE(control->timer()->isActive());
    control->showCard(false);
    EXPECT_EQ(control->hideTime(), int(CtxBaseCardControl::INFINITE_TIMEOUT));
    EXPECT_FALSE(control->timer()->isActive());
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(MenuInfoTest, FollowsTheShownListAndTheGroup)
{
    // An emptied list: both sides keep the list without an object.
    control->navigate(3);
    ASSERT_EQ(shown().first, services[1]);
    services[1]->empty();
    EXPECT_EQ(shown(), std::make_pair(static_cast<MediaList *>(services[1]), static_cast<MediaObject *>(nullptr)));
    EXPECT_EQ(control->currentObject(), nullptr);

    // Filled again: the list's current object is adopted.
    auto *fresh = services[1]->add(new CardProgram("Late film", at(22, 0), at(23, 30)));
    // The control adopts the list's current object only because it holds none itself after the
    // list was emptied; compare the next change, which it ignores.
    services[1]->setCurrentObject(fresh);
    EXPECT_EQ(control->currentObject(), fresh);
    EXPECT_EQ(shown().second, fresh);

    // A control that shows an object keeps it when the list moves on.
    auto *next = services[1]->add(new CardProgram("Night news", at(23, 30), at(23, 45)));
    services[1]->setCurrentObject(next);
    EXPECT_EQ(control->currentObject(), fresh);

    // Another list's update is not ours.
    services[0]->empty();
    EXPECT_EQ(shown().first, services[1]);

    // Clearing the group takes away the list itself, so the control drops it as well, unlike
    // emptying the list, where only the object goes.
    group.clear();
    EXPECT_EQ(shown(), std::make_pair(static_cast<MediaList *>(nullptr), static_cast<MediaObject *>(nullptr)));
    EXPECT_EQ(control->currentList(), nullptr);
}

TEST_F(MenuInfoTest, NullListEmptiesTheCardsButTheControlKeepsItsList)
{
    // The cards are emptied, but the control still answers with its last list. The cards and the
    // control can therefore disagree after this call.
    control->setCurrentObject(nullptr, nullptr);
    EXPECT_EQ(shown(), std::make_pair(static_cast<MediaList *>(nullptr), static_cast<MediaObject *>(nullptr)));
    EXPECT_EQ(control->currentList(), services[0]);
}

TEST_F(MenuInfoTest, ReplacedCardsLiveUntilTheNextHide)
{
    control->showCard(0);
    // The bare cards of init, replaced in the set-up, wait as well.
    const int bare = control->retiredCardCount();
    EXPECT_EQ(bare, 2);
    // QPointer turns null when its card is deleted, which lets the test look at cards that may be
    // gone. From the hide below on, the fixture's menu pointer must not be used.
    QPointer<CtxMediaCard> first = menu;
    QPointer<CtxMediaCard> second = orvane_test::buildMediaCard(control->cardView(), InfoKind::Programme, {10});
    auto *third = orvane_test::buildMediaCard(control->cardView(), InfoKind::Programme, {11});
    control->setMenuCard(second, false);
    control->setMenuCard(third, false);
    // The two bare cards plus first and second, which makes four; second counts although it was
    // never shown.
    EXPECT_EQ(control->retiredCardCount(), bare + 2);
    // Deferred deletes are not delivered by ordinary event processing outside an event loop, so
    // they are forced here. The cards surviving this shows that they have not been scheduled for
    // deletion before the hide.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first.isNull());
    EXPECT_FALSE(second.isNull());
    EXPECT_EQ(third->currentObject(), programme(0, 1)) << "a new card gets the pair at once";

    control->hideCard();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(control->retiredCardCount(), 0);
    control->showCard(0);
    EXPECT_TRUE(third->isVisible());
}

TEST_F(MenuInfoTest, ACardStillUsedOnTheOtherSideIsNotRetired)
{
    QPointer<CtxMediaCard> shared = info;
    // One card now serves both sides. When the next call takes it off the menu side, it must not
    // be retired, or the hide would delete the card the info side still uses.
    control->setMenuCard(info, false);
    control->setMenuCard(orvane_test::buildMediaCard(control->cardView(), InfoKind::Clip, {10}), false);
    control->hideCard();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(shared.isNull());
    EXPECT_EQ(control->infoCard(), shared.data());

    // Put back in use after being replaced: it survives the hide.
    QPointer<CtxMediaCard> menuCard = static_cast<CtxMediaCard *>(control->menuCard());
    control->setMenuCard(orvane_test::buildMediaCard(control->cardView(), InfoKind::Clip), false);
    // Setting a retired card again has to take it off the retired list; otherwise the following
    // hide would delete the card in use.
    control->setMenuCard(menuCard, false);
    control->hideCard();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menuCard.isNull());
}

TEST_F(MenuInfoTest, ActionsGoToTheVisibleSideOnly)
{
    EXPECT_FALSE(sendToCards(Action::INFO)) << "nothing shown";
    control->showCard(0);
    control->stop();
    // Asked relative to the card view, so this shows that stop hides the side itself and not just
    // the context card around it.
    EXPECT_FALSE(menu->isVisibleTo(control->cardView()));
    EXPECT_FALSE(control->spareCard()->isVisibleTo(control->cardView()));
    EXPECT_FALSE(sendToCards(Action::INFO)) << "a stopped control";
}

TEST_F(MenuInfoTest, BackgroundColourReachesBothSides)
{
    control->setBackgroundColor(QColor(0x20, 0x40, 0x60));
    EXPECT_EQ(menu->backgroundColor(), QColor(0x20, 0x40, 0x60));
    EXPECT_EQ(info->backgroundColor(), QColor(0x20, 0x40, 0x60));
    EXPECT_EQ(control->backgroundColor(), QColor(0x20, 0x40, 0x60));
    // Set after the colour, so the control has to pass its stored background on to a card that
    // arrives later.
    auto *replacement = orvane_test::buildMediaCard(control->cardView(), InfoKind::Clip);
    control->setInfoCard(replacement, true);
    EXPECT_EQ(replacement->backgroundColor(), QColor(0x20, 0x40, 0x60));
}

TEST_F(MenuInfoTest, WithAnimationsAFlipTurnsAndAStepSlides)
{
    control->setAnimationsEnabled(true);
    control->showCard(0);
    CtxContextCard *host = control->contextCard();
    // Ends the opening animation at once, so that the flip starts from a settled menu side.
    host->transition(3)->finishNow();
    control->navigate(5);
    CtxAbstractCardAnimation *flip = host->transition(1);
    ASSERT_TRUE(flip->isRunning());
    EXPECT_EQ(flip->incoming(), info);
    EXPECT_EQ(flip->outgoing(), menu);
    flip->finishNow();
    EXPECT_TRUE(info->isVisible());
    EXPECT_FALSE(menu->isVisible());

    control->navigate(3);
    // A step keeps the same card in front, so there is no second side to move out. The spare card
    // takes the outgoing part while the info card, already filled with the new pair, comes in; the
    // spare must be hidden again when the slide ends.
    CtxAbstractCardAnimation *slide = host->transition(2);
    ASSERT_TRUE(slide->isRunning());
    EXPECT_EQ(slide->incoming(), info);
    EXPECT_EQ(slide->outgoing(), control->spareCard()) << "the spare card covers the new content";
    EXPECT_EQ(info->currentList(), services[1]) << "already updated under the cover";
    slide->finishNow();
    EXPECT_FALSE(control->spareCard()->isVisible());
    EXPECT_TRUE(info->isVisible());

    // At the last channel a left step slides over the same pair, unreported.
    control->navigate(3);
    slide->finishNow();
    // Made after the step from the second to the fourth channel, which is a real change and would
    // otherwise be counted.
    QSignalSpy selections(control.get(), &CtxMenuInfoCardCtrl::signal_selectionChanged);
    control->navigate(3);
    EXPECT_TRUE(slide->isRunning());
    EXPECT_EQ(info->currentList(), services[3]);
    slide->finishNow();
    EXPECT_EQ(selections.count(), 0);
}

TEST_F(MenuInfoTest, ThousandArrowsOnTheInfoSide)
{
    // Light cards: the name row and the description turning arrows into
    // swipes; every text set costs much under the sanitizer.
    auto *light = new CtxMediaCard(control->cardView());
    auto *name = new CtxNameAreaWidget(light);
    name->buildLayout();
    light->setNameArea(name);
    light->setCenterArea(new CtxDescriptionArea(light));
    light->applyTheme();
    control->setMenuCard(new CtxMediaCard(control->cardView()), false);
    control->setInfoCard(light, true);
    control->showCard(0);
    // Hiding releases the cards replaced so far, so the count taken next is a settled base for the
    // comparison at the end.
    control->hideCard();
    const int retired = control->retiredCardCount();
    control->showCard(0);
    control->navigate(CtxMenuInfoCardCtrl::FLIP_GESTURE);
    ASSERT_TRUE(light->isVisible());
    const int arrows[] = {Action::LEFT, Action::UP, Action::RIGHT, Action::DOWN, Action::LEFT, Action::LEFT};
    int consumed = 0;
    // The first round visits the lists 1, 1, 0, 0, 1, 3; each later one 3, 3, 1, 1, 3, 3, as LEFT
    // on the last channel changes nothing. Such arrows are still consumed, which is why all 1000
    // count.
    for (int i = 0; i < 1000; ++i)
        consumed += sendToCards(arrows[i % 6]);
    // Leaks, if any, are reported by the leak checker at exit.
    EXPECT_EQ(consumed, 1000);
    EXPECT_TRUE(light->isVisible());
    EXPECT_EQ(light->currentList(), control->currentList());
    // Steps refill the same card instead of replacing it, so no number of them may add a retired
    // card.
    EXPECT_EQ(control->retiredCardCount(), retired);
}
