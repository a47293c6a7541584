// Context cards: card base painting and input, the host's transitions and
// request queue, the card control's placement and hide times, and the
// notification card and its control.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_abstract_card.h"
#include "orvanetv/ctx_base_card_control.h"
#include "orvanetv/ctx_card_animations.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/text_widgets.h"

#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsRotation>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimeLine>
#include <QTimer>
#include <QToolButton>
#include <QTouchDevice>
#include <QWheelEvent>

#include <memory>

using orvane_test::paintItem;
using orvane_test::ToolkitTest;

namespace {

// Fills the pure virtual functions with empty bodies, so what the tests see is the painting, size
// and input handling of the base class alone.
class TestCard : public CtxAbstractCard
{
public:
    explicit TestCard(QGraphicsWidget *parent = nullptr)
        : CtxAbstractCard(parent)
    {
    }
    void buildLayout() override {}
    void applyTheme() override {}
    void updateContent() override {}
    int cardType() override { return 21; }
};

// With an empty init() the control has just what its base sets up, which is enough for placement,
// hide times and keys.
class TestControl : public CtxBaseCardControl
{
public:
    void init() override {}
};

// An item that records the presses it gets.
class PressProbe : public QGraphicsRectItem
{
public:
    explicit PressProbe(const QRectF &rect)
        : QGraphicsRectItem(rect)
    {
    }
    int presses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        ++presses;
        // Accepting makes this item the press's receiver, so the scene looks no further down the
        // stack.
        event->accept();
    }
};

// Moves a running transition to the time where its curve reaches value.
void stepTo(CtxAbstractCardAnimation *transition, qreal value)
{
    // Searches the curve millisecond by millisecond, which needs a curve that rises. It stops at
    // the first time at or past the value, so the result may overshoot slightly; tests read
    // currentValue() or allow a tolerance. A value that is never reached ends at the full
    // duration.
    QTimeLine *timeLine = transition->timeLine();
    int time = 0;
    while (time < timeLine->duration() && timeLine->valueForTime(time) < value)
        ++time;
    timeLine->setCurrentTime(time);
}

// Lets a running transition run out, as its timer would. A waiting request
// may start it again at once.
void runOut(CtxAbstractCardAnimation *transition)
{
    // A failed assertion in a helper leaves just the helper, and the calling test goes on.
    ASSERT_TRUE(transition->isRunning());
    QSignalSpy ended(transition, &CtxAbstractCardAnimation::signal_animationFinished);
    // Jumping to the last millisecond ends the time line without waiting on the clock. The spy,
    // not isRunning(), confirms the end, because a waiting request may already have started the
    // same transition again.
    transition->timeLine()->setCurrentTime(transition->timeLine()->duration());
    ASSERT_EQ(ended.count(), 1);
}

// Checks two opposite corners, because a single point can stay put under a turn or a scale around
// it. For a 300x200 card these are (0,0) and (299,199), and both must map onto themselves in the
// parent.
bool untransformed(QGraphicsWidget *card)
{
    const QPointF corner(card->size().width() - 1, card->size().height() - 1);
    return card->mapToParent(QPointF(0, 0)) == QPointF(0, 0) && card->mapToParent(corner) == corner;
}

class CardTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        host.reset(new CtxContextCard);
        host->resize(300, 200);
        // Both cards are children of the host and are deleted with it; the pointers here own
        // nothing.
        cardA = new TestCard(host.get());
        cardA->resize(300, 200);
        cardB = new TestCard(host.get());
        cardB->resize(300, 200);
        host->setAnimationsEnabled(true);
        // An item under a hidden parent counts as hidden itself, so the tests' isVisible() checks
        // on the cards need a shown host.
        host->View::show();
    }
    void TearDown() override
    {
        host.reset();
        ToolkitTest::TearDown();
    }
    std::unique_ptr<CtxContextCard> host;
    TestCard *cardA = nullptr;
    TestCard *cardB = nullptr;
};

// ------------------------------------------------------------ card base

TEST_F(ToolkitTest, CardCornersFollowCompositeRendering)
{
    // Just the value 1 turns rounding on. A missing entry, 0 and 2 all give the plain, square
    // card.
    struct Case
    {
        const char *general;
        bool rounded;
    } cases[] = {{"", false}, {"int:composite_rendering:0\n", false}, {"int:composite_rendering:2\n", false},
                 {"int:composite_rendering:1\n", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.general);
        writeTheme("general.properties", c.general);
        writeTheme("ctxbasecard.properties", "int:rounded_corner_radius:30\nstring:background-color:204060\n"
                                             "string:outline-color:FF8000\nint:paint-outline:1\n");
        TestCard card;
        card.resize(200, 100);
        EXPECT_EQ(card.plainPainting(), !c.rounded);
        // The radius is taken from the theme in the plain cases too; there it simply isn't used
        // for painting.
        EXPECT_EQ(card.cornerRadius(), 30);
        const QImage image = paintItem(&card, QSize(200, 100));
        EXPECT_EQ(image.pixelColor(100, 50), QColor(0x20, 0x40, 0x60));
        if (c.rounded) {
            // With a radius of 30 the arc's centre is at (30,30), about 41 pixels from (1,1), so
            // each of these points lies outside the rounded shape and must stay transparent.
            for (QPoint corner : {QPoint(1, 1), QPoint(198, 1), QPoint(1, 98), QPoint(198, 98)})
                EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
            EXPECT_EQ(image.pixelColor(100, 0), QColor(0xFF, 0x80, 0x00)); // outline, rounded too
        } else {
            // A square card carries its outline into the very corner, and three pixels further in
            // the background has already begun.
            EXPECT_EQ(image.pixelColor(0, 0), QColor(0xFF, 0x80, 0x00));
            EXPECT_EQ(image.pixelColor(3, 3), QColor(0x20, 0x40, 0x60));
        }
    }
}

TEST_F(ToolkitTest, CardWithoutThemedColourPaintsGreen)
{
    TestCard card;
    card.resize(50, 40);
    EXPECT_EQ(paintItem(&card, QSize(50, 40)).pixelColor(25, 20), QColor(0, 255, 0));
}

TEST_F(ToolkitTest, ClickOnCardNeverReachesItemBelow)
{
    QGraphicsScene scene(0, 0, 400, 300);
    auto *probe = new PressProbe(QRectF(0, 0, 400, 300));
    scene.addItem(probe);
    orvane_test::clickLeftMouse(&scene, QPointF(50, 50));
    ASSERT_EQ(probe->presses, 1); // the probe takes presses where nothing covers it

    auto *card = new TestCard;
    scene.addItem(card);
    card->setGeometry(20, 20, 200, 100);
    card->setZValue(1);
    // The card covers x 20 to 220 and y 20 to 120. This click and the next fall near opposite ends
    // of it, and the third, at (300,250), falls outside and reaches the probe again.
    orvane_test::clickLeftMouse(&scene, QPointF(50, 50));
    orvane_test::clickLeftMouse(&scene, QPointF(210, 110));
    EXPECT_EQ(probe->presses, 1);
    orvane_test::clickLeftMouse(&scene, QPointF(300, 250));
    EXPECT_EQ(probe->presses, 2);
}

TEST_F(ToolkitTest, InvisibleCardHasParentSizeAndDrawsNothing)
{
    QGraphicsWidget parent;
    parent.resize(320, 180);
    CtxInvisibleCard card(&parent);
    EXPECT_EQ(card.size(), QSizeF(320, 180));
    EXPECT_EQ(card.cardType(), 0);
    const QImage image = paintItem(&card, QSize(320, 180));
    // Compares the whole picture with a fully transparent one, so a single painted pixel would
    // fail the test. QImage comparison includes the format, hence ARGB32.
    EXPECT_EQ(image, [] {
        QImage empty(320, 180, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        return empty;
    }());
    QEvent polish(QEvent::Polish);
    // False means the card did not handle the polish event.
    EXPECT_FALSE(QCoreApplication::sendEvent(&card, &polish));
    // Without a parent there is no size to take over, and the card ends up 0x0.
    CtxInvisibleCard orphan(nullptr);
    EXPECT_EQ(orphan.size(), QSizeF(0, 0));
}

// ------------------------------------------------------------ host

TEST_F(CardTest, OnlyTheLastRequestDuringATransitionRuns)
{
    // The first card is the one coming in, the second the one going out. In startTransition() the
    // first number picks the transition (1 flip, 2 slide, 3 cross-fade) and the second its
    // parameter.
    host->setCards(cardA, cardB);
    host->startTransition(3, 1);
    ASSERT_TRUE(host->transition(3)->isRunning());
    host->startTransition(1, 0);
    // There is room for one waiting request: this slide replaces the flip asked for just before,
    // so the flip never starts.
    host->startTransition(2, 3);
    // pendingRequest() gives 0 for nothing waiting, 1 for a show and 2 for a hide.
    EXPECT_EQ(host->pendingRequest(), 1);
    QSignalSpy finished(host.get(), &CtxContextCard::signal_animationFinished);
    runOut(host->transition(3));
    // One end so far, the fade's. The slide was started from within that end and is still running.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(host->transition(1)->isRunning());
    EXPECT_TRUE(host->transition(2)->isRunning());
    EXPECT_EQ(host->currentTransition(), host->transition(2));
    EXPECT_EQ(host->pendingRequest(), 0);
}

TEST_F(CardTest, HideRequestedDuringShowRunsAtItsEnd)
{
    host->setCards(cardA, cardB);
    host->startTransition(3, 1);
    host->startHideTransition(3, 1);
    EXPECT_EQ(host->pendingRequest(), 2);
    runOut(host->transition(3));
    EXPECT_TRUE(host->isHiding());
    // The host has to stay visible while the hide plays, or there would be nothing to see fading.
    // It disappears at the end of the second run.
    EXPECT_TRUE(host->isVisible());
    // Show and hide both use transition 3, so the same object is run out a second time.
    runOut(host->transition(3));
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(host->isHiding());
    EXPECT_EQ(host->cardIn(), cardA); // slots exchanged back for the next show
    EXPECT_EQ(host->cardOut(), cardB);
}

TEST_F(CardTest, WithoutAnimationsTheCardShowsAtOnce)
{
    host->setAnimationsEnabled(false);
    auto *invisible = new CtxInvisibleCard(host.get());
    // Hidden beforehand, so that its visibility below can come from nothing but the transition
    // request.
    cardA->setVisible(false);
    host->setCards(cardA, invisible);
    host->startTransition(3, 1);
    EXPECT_TRUE(cardA->isVisible());
    // Unlike the outgoing card of an animated fade, the outgoing card is not hidden here.
    EXPECT_TRUE(invisible->isVisible());
    EXPECT_FALSE(host->isAnimating());
    QSignalSpy visibility(host.get(), &CtxContextCard::signal_visibilityChanged);
    host->startHideTransition(3, 1);
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(visibility.count(), 1);
}

TEST_F(CardTest, CrossFadeFadesBothWaysAndEndsFlat)
{
    host->setCards(cardA, cardB);
    host->startTransition(3, 1);
    // The outgoing card starts on top and fades away over the incoming one.
    EXPECT_GT(cardB->zValue(), cardA->zValue());
    stepTo(host->transition(3), 0.5);
    EXPECT_NEAR(cardA->opacity(), 0.5, 0.01);
    EXPECT_NEAR(cardB->opacity(), 0.5, 0.01);
    runOut(host->transition(3));
    // The outgoing card is taken out of sight by hiding it, not by leaving it transparent. Its
    // opacity is back at 1, so it can come in again later.
    EXPECT_EQ(cardA->opacity(), 1.0);
    EXPECT_EQ(cardB->opacity(), 1.0);
    EXPECT_TRUE(cardA->isVisible());
    EXPECT_FALSE(cardB->isVisible());
}

TEST_F(CardTest, SlideMovesTheOutgoingCardByItsParameter)
{
    // half is the outgoing card's offset at the middle of the curve for a 300x200 card: parameters
    // 0 to 3 move it right, left, up and down. Values outside that range, here 4 and -1, leave it
    // in place and just fade it.
    struct Case
    {
        int param;
        QPointF half;
    } cases[] = {{0, {150, 0}}, {1, {-150, 0}}, {2, {0, -100}}, {3, {0, 100}}, {4, {0, 0}}, {-1, {0, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.param);
        host->setCards(cardA, cardB);
        host->startTransition(2, c.param);
        stepTo(host->transition(2), 0.5);
        // stepTo() may overshoot 0.5, so the expected offset is worked out from the value really
        // reached. Parameter 0 at 0.5 gives 150 * 2 * 0.5 = 150, half the card's width.
        const qreal v = host->transition(2)->timeLine()->currentValue();
        EXPECT_NEAR(cardB->pos().x(), c.half.x() * 2 * v, 1e-9);
        EXPECT_NEAR(cardB->pos().y(), c.half.y() * 2 * v, 1e-9);
        EXPECT_NEAR(cardB->opacity(), 1 - v, 1e-9);
        EXPECT_EQ(cardA->pos(), QPointF(0, 0));
        runOut(host->transition(2));
        // Position and opacity are reset once the card is hidden. The next case reuses the same
        // two cards and would otherwise start from a shifted one.
        EXPECT_EQ(cardB->pos(), QPointF(0, 0));
        EXPECT_FALSE(cardB->isVisible());
        EXPECT_EQ(cardB->opacity(), 1.0);
    }
}

TEST_F(CardTest, SlideStandsInForAMissingCard)
{
    // Talks to the transition directly instead of through the host, to hand it pairs with gaps.
    auto *slide = static_cast<CtxScrollingCard *>(host->transition(2));
    slide->setWidgets(cardA, nullptr);
    ASSERT_NE(slide->outgoing(), nullptr);
    QGraphicsWidget *placeholder = slide->outgoing();
    EXPECT_EQ(placeholder->parentItem(), slide); // freed with the slide
    slide->setWidgets(nullptr, nullptr);
    EXPECT_EQ(slide->outgoing(), placeholder); // reused, not piled up
    // Starting with both cards missing must still run to a proper end.
    slide->start(0);
    runOut(slide);
}

TEST_F(CardTest, FlipTurnsTheCardsByItsParameter)
{
    // Angles are in degrees with the curve at a quarter. Parameters 1 and 2 turn the incoming card
    // from 180 up to 360, 0 and 3 turn it from 180 down to 0. With 2 and 3 the outgoing card does
    // not turn.
    struct Case
    {
        int param;
        qreal outgoingAtQuarter;
        qreal incomingAtQuarter;
    } cases[] = {
        {1, 45, 225}, // forward: out 0 -> 180, in 180 -> 360
        {0, -45, 135},
        {3, 0, 135}, // backward with the outgoing card flat
        {2, 0, 225},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.param);
        host->setCards(cardA, cardB);
        host->startTransition(1, c.param);
        auto *flip = static_cast<CtxFlipWidget *>(host->transition(1));
        EXPECT_EQ(flip->timeLine()->duration(), 500);
        stepTo(flip, 0.25);
        const qreal v = flip->timeLine()->currentValue();
        // Corrects for stepTo() overshooting the quarter. At 0.26 the factor is 1.04 and 45
        // becomes 46.8, the same as 180 * 0.26.
        const qreal scale = v / 0.25;
        EXPECT_NEAR(flip->outgoingAngle(), c.outgoingAtQuarter * scale, 0.5);
        // The incoming angle does not start at 0, so it can't be scaled like the outgoing one and
        // is worked out from its start at 180.
        EXPECT_NEAR(flip->incomingAngle(), c.param == 1 || c.param == 2 ? 180 + 180 * v : 180 - 180 * v, 0.5);
        EXPECT_GT(cardB->zValue(), cardA->zValue()); // outgoing in front until half-way
        // Only faces turned to the viewer are drawn; a flat outgoing card stays.
        const bool outgoingFlat = c.param == 2 || c.param == 3;
        // At a quarter the incoming card stands near 225 or 135 degrees and shows its back, so it
        // is not drawn yet.
        EXPECT_FALSE(cardA->isVisible());
        EXPECT_TRUE(cardB->isVisible());
        // Past half-way the roles change: the incoming card is at about 288 or 72 degrees and
        // faces the viewer, while a turning outgoing card is past 90 and shows its back.
        stepTo(flip, 0.6);
        EXPECT_GT(cardA->zValue(), cardB->zValue());
        EXPECT_TRUE(cardA->isVisible());
        EXPECT_EQ(cardB->isVisible(), outgoingFlat);
        runOut(flip);
        EXPECT_EQ(flip->outgoingAngle(), 0);
        // A turn up to 360 degrees must also read 0 afterwards, not 360.
        EXPECT_EQ(flip->incomingAngle(), 0);
        EXPECT_TRUE(untransformed(cardA));
        EXPECT_FALSE(cardB->isVisible());
    }
}

// A card built at a larger scale turns as one at scale 1 would, only larger:
// the perspective does not steepen with the card's size. The turned card's
// outline, shrunk back by the scale, is the same at every scale.
TEST_F(CardTest, AFlipLooksAlikeAtEveryScale)
{
    const auto outlineAt = [this](qreal scale) {
        ScreenGeometryUtils::setScaleFactor(scale);
        host->resize(300 * scale, 200 * scale);
        for (TestCard *card : {cardA, cardB})
            card->resize(300 * scale, 200 * scale);
        // A pair set anew: the flip attaches its turns at this scale.
        host->setCards(cardB, cardA);
        host->setCards(cardA, cardB);
        host->startTransition(1, 1);
        auto *flip = static_cast<CtxFlipWidget *>(host->transition(1));
        // At 0.2 the outgoing card is turned by about 36 degrees: still facing the viewer, but far
        // enough to show the perspective.
        stepTo(flip, 0.2);
        const QPolygonF turned = cardB->mapToParent(QRectF(cardB->boundingRect()));
        // Brings the flip to its end before the next scale is set up, so the next setCards() meets
        // no running transition.
        runOut(flip);
        return QTransform::fromScale(1 / scale, 1 / scale).map(turned);
    };
    const QPolygonF atOne = outlineAt(1);
    // A rectangle mapped to a polygon is closed: four corners, with the first one repeated.
    ASSERT_EQ(atOne.size(), 5);
    // Points 0 and 1 are the ends of the card's top edge. Turned about an upright axis without
    // perspective, they would stay at the same height; a difference above 2 shows that there is a
    // slant to compare.
    ASSERT_GT(std::abs(atOne[1].y() - atOne[0].y()), 2) << "no perspective at all";
    for (const qreal scale : {0.5, 1.5, 3.0}) {
        const QPolygonF shrunk = outlineAt(scale);
        ASSERT_EQ(shrunk.size(), atOne.size());
        for (int i = 0; i < shrunk.size(); ++i) {
            EXPECT_NEAR(shrunk[i].x(), atOne[i].x(), 0.5) << "scale " << scale << " corner " << i;
            EXPECT_NEAR(shrunk[i].y(), atOne[i].y(), 0.5) << "scale " << scale << " corner " << i;
        }
    }
    // The scale factor is set through a static function and outlives this test's objects, so it is
    // put back to 1.
    ScreenGeometryUtils::setScaleFactor(1);
}

TEST_F(CardTest, FlipSurvivesACardDeletedByItsControl)
{
    host->setCards(cardA, cardB);
    host->startTransition(1, 1);
    runOut(host->transition(1));
    delete cardB; // takes the rotation it holds along
    cardB = nullptr;
    auto *cardC = new TestCard(host.get());
    cardC->resize(300, 200);
    // The card that came in last time now goes out, next to a card the flip has not seen before.
    // Both must turn, though one rotation of the old pair has gone with its card.
    host->setCards(cardC, cardA);
    host->startTransition(1, 1);
    stepTo(host->transition(1), 0.25);
    EXPECT_FALSE(untransformed(cardC));
    EXPECT_FALSE(untransformed(cardA));
    runOut(host->transition(1));
}

// A host on a shown screen, destroyed after a flip (and after one that
// left a card of the flip's pair), goes without a call into a
// half-destroyed rotation.
TEST_F(CardTest, AHostDestroyedAfterAFlipGoesQuietly)
{
    // The second round takes the pair away in the middle of the turn, at 0.3, instead of letting
    // the flip end. The host is then destroyed without the flip having run its end.
    for (bool detachedPair : {false, true}) {
        SCOPED_TRACE(detachedPair);
        QGraphicsScene scene;
        // Declared after the scene, so the view is destroyed first.
        QGraphicsView view(&scene);
        view.resize(320, 220);
        auto *shown = new CtxContextCard;
        shown->resize(300, 200);
        auto *front = new TestCard(shown);
        auto *back = new TestCard(shown);
        for (TestCard *card : {front, back})
            card->resize(300, 200);
        shown->setAnimationsEnabled(true);
        scene.addItem(shown);
        shown->View::show();
        view.show();
        shown->setCards(front, back);
        shown->startTransition(1, 1);
        stepTo(shown->transition(1), 0.3);
        if (detachedPair)
            shown->transition(1)->setWidgets(nullptr, nullptr);
        else
            runOut(shown->transition(1));
        // Gives the view a chance to paint the host while it is still in the scene, before it
        // goes.
        scene.update();
        QCoreApplication::processEvents();
        // An item's destructor takes it out of its scene, so the scene does not delete the host a
        // second time.
        delete shown;
    }
}

TEST_F(CardTest, SetCardsMidTransitionEndsItFirst)
{
    // A show runs, a hide waits, then a new pair is set: the show is
    // brought to its end, the hide runs with the new pair, and the host
    // ends hidden with both cards flat.
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        // Each round ends with the host hidden, so it has to be shown again for the next
        // transition type.
        host->View::show();
        host->setCards(cardA, cardB);
        host->startTransition(type, 1);
        stepTo(host->transition(type), 0.3);
        // The show is still at 0.3, so this hide has to wait in the queue.
        host->startHideTransition(3, 1);
        QSignalSpy finished(host.get(), &CtxContextCard::signal_animationFinished);
        host->setCards(cardA, cardB);
        // The end of the show is announced from inside setCards(), with no event loop running in
        // between.
        EXPECT_EQ(finished.count(), 1);
        EXPECT_TRUE(host->isHiding());
        // The hide was asked for with type 3, so transition 3 carries it whichever type the show
        // had. For type 3 itself, the same transition runs twice.
        runOut(host->transition(3));
        EXPECT_FALSE(host->isVisible());
        for (TestCard *card : {cardA, cardB}) {
            EXPECT_EQ(card->opacity(), 1.0);
            EXPECT_TRUE(untransformed(card));
        }
    }
}

TEST_F(CardTest, SetCardsDuringAHideRunsItsCleanUp)
{
    host->setCards(cardA, cardB);
    // Nothing is running, so the hide starts at once instead of waiting.
    host->startHideTransition(3, 1);
    ASSERT_TRUE(host->isHiding());
    stepTo(host->transition(3), 0.5);
    // Ending the hide early has to do all that its normal end does: hide the host, leave the
    // hiding state and restore the opacity that stood half-way.
    host->setCards(cardA, cardB);
    EXPECT_FALSE(host->isHiding());
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(cardA->opacity(), 1.0);
}

TEST_F(CardTest, ReceiversMayRequestAgainFromTheHostsSignals)
{
    // Both signals come after the host's lock is released: a receiver that
    // shows the card again must not deadlock.
    host->setAnimationsEnabled(false);
    host->setCards(cardA, cardB);
    int reshown = 0;
    QObject::connect(host.get(), &CtxContextCard::signal_visibilityChanged, [&] {
        ++reshown;
        host->startTransition(3, 1);
    });
    // With animations off the hide completes inside this call, so the receiver has already asked
    // for its show when the call returns.
    host->startHideTransition(3, 1);
    EXPECT_EQ(reshown, 1);

    host->setAnimationsEnabled(true);
    host->View::show();
    host->setCards(cardA, cardB);
    int finished = 0;
    QObject::connect(host.get(), &CtxContextCard::signal_animationFinished, [&] {
        // Just the first end asks for a hide. The end of that hide is announced too, and without
        // the count it would ask for another one each time.
        if (++finished == 1)
            host->startHideTransition(3, 1);
    });
    host->startTransition(3, 1);
    runOut(host->transition(3));
    EXPECT_TRUE(host->isHiding());
    runOut(host->transition(3));
    EXPECT_FALSE(host->isVisible());
}

TEST_F(CardTest, WheelAndTouchComeOutAsSignals)
{
    QList<QPoint> wheels;
    QList<QObject *> senders;
    int touches = 0;
    QObject::connect(host.get(), &CtxContextCard::signal_wheelEvent, [&](QWheelEvent *event, QObject *sender) {
        // The event belongs to the sender and lives on the stack here, so the receiver copies out
        // what it needs instead of keeping the pointer.
        wheels << event->angleDelta();
        senders << sender;
    });
    QObject::connect(host.get(), &CtxContextCard::signal_touchEvent, [&](QTouchEvent *, QObject *) { ++touches; });
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Cleared by hand, so that the flag can be set afterwards by nothing but the host's handling.
    wheel.setAccepted(false);
    EXPECT_TRUE(QCoreApplication::sendEvent(host.get(), &wheel));
    EXPECT_TRUE(wheel.isAccepted());
    QGraphicsSceneWheelEvent sceneWheel(QEvent::GraphicsSceneWheel);
    // The scene's wheel event has one delta and an orientation. The host must turn this into the
    // same form as the widget event: -120 vertical becomes (0,-120).
    sceneWheel.setDelta(-120);
    sceneWheel.setOrientation(Qt::Vertical);
    EXPECT_TRUE(QCoreApplication::sendEvent(host.get(), &sceneWheel));
    EXPECT_EQ(wheels, QList<QPoint>({QPoint(0, 120), QPoint(0, -120)}));
    EXPECT_EQ(senders, QList<QObject *>({host.get(), host.get()}));

    QTouchDevice device;
    QTouchEvent touch(QEvent::TouchBegin, &device);
    EXPECT_TRUE(QCoreApplication::sendEvent(host.get(), &touch));
    EXPECT_EQ(touches, 1);
}

// ------------------------------------------------------------ card control

TEST_F(ToolkitTest, CardControlPlacesTheCardByScreen)
{
    writeTheme("ctxbasecard.properties", "int:width:300\nint:height:200\n");
    // For a 300x200 card the gaps to the right and below come to 16 and 200, 77 and 162, and 51
    // and 108 pixels. The two wider screens share about 4% of the width and 15% of the height;
    // 800x600 is placed differently.
    struct Case
    {
        QSize screen;
        QPointF pos;
    } cases[] = {{{800, 600}, {484, 200}}, {{1920, 1080}, {1543, 718}}, {{1280, 720}, {929, 412}}};
    for (const Case &c : cases) {
        ScreenGeometryUtils::setScreenSize(c.screen);
        // Built after the screen size is set, as the position is checked without any further call.
        // The card stays hidden until it is shown.
        TestControl control;
        EXPECT_EQ(control.contextCard()->pos(), c.pos) << c.screen.width();
        EXPECT_EQ(control.contextCard()->size(), QSizeF(300, 200));
        EXPECT_FALSE(control.contextCard()->isVisible());
    }
}

TEST_F(ToolkitTest, HideTimesFollowTheRequest)
{
    // A positive timeout is in milliseconds, the theme's entries are in seconds. 0 asks for the
    // normal time, -1 and other negatives such as -7 for the long one, -2 for no timer. The theme
    // can replace -2: infinite_hide_timeout 30 gives 30000 ms, 0 falls back to the normal 7000,
    // and -1 keeps the card up.
    struct Case
    {
        const char *theme;
        int timeout;
        int expected; // 0: no timer
    } cases[] = {
        {"", 0, 7000},
        {"", -1, 120000},
        {"", -2, 0},
        {"", 5000, 5000},
        {"", 1, 1},
        {"", -7, 120000},
        {"int:infinite_hide_timeout:30\n", -2, 30000},
        {"int:infinite_hide_timeout:0\n", -2, 7000},
        {"int:infinite_hide_timeout:-1\n", -2, 0},
        {"int:fadeout-time:3\nint:long-timeout:9\n", 0, 3000},
        {"int:fadeout-time:3\nint:long-timeout:9\n", -1, 9000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " timeout " + std::to_string(c.timeout));
        // An empty theme is written as well, so that no entry of the previous case is left behind.
        writeTheme("ctxbasecard.properties", c.theme);
        TestControl control;
        control.showCard(c.timeout);
        EXPECT_TRUE(control.isShown());
        EXPECT_TRUE(control.contextCard()->isVisible());
        EXPECT_EQ(control.timer()->isActive(), c.expected != 0);
        if (c.expected) {
            EXPECT_EQ(control.timer()->interval(), c.expected);
            EXPECT_TRUE(control.timer()->isSingleShot());
        }
    }
}

TEST_F(ToolkitTest, HideTimerClosesTheCard)
{
    TestControl control;
    control.setAnimationsEnabled(false);
    control.showCard(5000);
    QSignalSpy closed(&control, &CtxBaseCardControl::signal_visibilityStateChanged);
    QSignalSpy visibility(&control, &CtxBaseCardControl::signal_visibilityChanged);
    control.slot_timeout(); // what the timer's timeout() calls
    EXPECT_FALSE(control.isShown());
    EXPECT_FALSE(control.timer()->isActive());
    // Hidden without running out a transition, because animations are off.
    EXPECT_FALSE(control.contextCard()->isVisible());
    EXPECT_EQ(closed.count(), 1);
    // At least one: how many visibility changes a hide passes on is left open here, while the
    // closed signal must come exactly once.
    EXPECT_GE(visibility.count(), 1);
}

TEST_F(ToolkitTest, StoppedControlIgnoresEverything)
{
    TestControl control;
    control.setAnimationsEnabled(false);
    control.showCard(0);
    control.stop();
    EXPECT_TRUE(control.contextCard()->isVisible()); // the base's hide is ignored once stopped
    EXPECT_FALSE(control.timer()->isActive());
    // stop() left the card visible, so it is hidden by hand. Otherwise the check after the next
    // showCard() could not tell an ignored call from one that worked.
    control.contextCard()->View::hide();
    control.showCard(0);
    EXPECT_FALSE(control.contextCard()->isVisible());
    EXPECT_FALSE(control.timer()->isActive());
    QSignalSpy closed(&control, &CtxBaseCardControl::signal_visibilityStateChanged);
    control.slot_timeout();
    control.hideCard();
    EXPECT_EQ(closed.count(), 0);
    // Shown again, because a visible card would normally take Enter. Here the action has to keep
    // its type, so a stopped control doesn't swallow it.
    control.contextCard()->View::show();
    Action enter(nullptr, Action::ENTER);
    control.handleAction(&enter);
    EXPECT_EQ(enter.type(), Action::ENTER);
}

TEST_F(ToolkitTest, KeysCloseOnlyAVisibleCard)
{
    const int closing[] = {Action::ACTION1, Action::ACTION2, Action::ACTION3, Action::ACTION4, Action::ENTER,
                           Action::INFO};
    for (int type : closing) {
        SCOPED_TRACE(type);
        // A new control for each key, so every one starts with a card that was never shown.
        TestControl control;
        control.setAnimationsEnabled(false);
        Action early(nullptr, type);
        control.handleAction(&early);
        EXPECT_EQ(early.type(), type); // hidden: left for the view
        control.showCard(0);
        Action key(nullptr, type);
        control.handleAction(&key);
        // An action is marked as used by changing its type to NO_ACTION; whoever gets it next sees
        // that nothing is left to do.
        EXPECT_EQ(key.type(), Action::NO_ACTION);
        EXPECT_FALSE(control.isShown());
    }
    TestControl control;
    control.showCard(0);
    // Up is not among the closing keys, so it passes through a visible card unchanged and the card
    // stays.
    Action up(nullptr, Action::UP);
    control.handleAction(&up);
    EXPECT_EQ(up.type(), Action::UP);
    EXPECT_TRUE(control.isShown());
}

// ------------------------------------------------------------ notification card

class NotificationTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // The card size is written before the control is built. Tests further down rely on the
        // 400x360.
        writeTheme("ctxbasecard.properties", "int:width:400\nint:height:360\n");
        scene.reset(new QGraphicsScene(0, 0, 1920, 1080));
        control.reset(new CtxNotificationCardControl);
        control->init();
        scene->addItem(control->contextCard());
    }
    void TearDown() override
    {
        // A scene deletes the items it still holds, so the control goes first, while its card
        // still exists.
        control.reset();
        scene.reset();
        ToolkitTest::TearDown();
    }
    void show(bool ok, bool cancel, int timeout = 0)
    {
        // showNotification() takes cancel before ok, the other way round from this helper.
        control->showNotification("Title", "Heading", "Text", timeout, cancel, ok, false, QString(), QString());
        // The fade is run out here, so the tests begin with a card at rest and a further hide
        // starts at once.
        runOut(control->contextCard()->transition(3));
    }
    // The middle of the card, which is as high as its text.
    QPointF bodyPoint() const
    {
        // Measured at each call, since the card's size changes with its text.
        const QSizeF size = control->contextCard()->size();
        return control->contextCard()->mapToScene(QPointF(size.width() / 2, size.height() / 2));
    }
    std::unique_ptr<QGraphicsScene> scene;
    std::unique_ptr<CtxNotificationCardControl> control;
};

TEST_F(NotificationTest, ClickHidesOnlyACardWithoutButtons)
{
    show(false, false);
    ASSERT_TRUE(control->card()->isVisible());
    orvane_test::clickLeftMouse(scene.get(), bodyPoint());
    // The control counts as closed from the click on, while the host is still playing its fade.
    EXPECT_FALSE(control->isShown());
    EXPECT_TRUE(control->contextCard()->isHiding());

    // The hide has to end before the next show, or that show would wait behind it and the helper
    // would run out the wrong transition.
    runOut(control->contextCard()->transition(3));
    show(true, false);
    orvane_test::clickLeftMouse(scene.get(), bodyPoint());
    EXPECT_TRUE(control->isShown());
    EXPECT_FALSE(control->contextCard()->isAnimating());
}

TEST_F(NotificationTest, ButtonsAnswerThroughTheControl)
{
    // With -2 no hide timer runs under this theme, so the card can't close for any reason but the
    // buttons.
    show(true, true, -2);
    QSignalSpy answers(control.get(), &CtxNotificationCardControl::signal_notificationResponse);
    control->card()->okButton()->click();
    control->card()->cancelButton()->click();
    ASSERT_EQ(answers.count(), 2);
    EXPECT_TRUE(answers.at(0).at(0).toBool());
    EXPECT_FALSE(answers.at(1).at(0).toBool());
    EXPECT_TRUE(control->isShown()); // the receivers decide
}

TEST_F(NotificationTest, OkOnlyShowsOneDefaultLabelledButtonOnTheLeft)
{
    show(true, false);
    CtxNotificationCard *card = control->card();
    auto *ok = static_cast<TextIconButton *>(card->okButton());
    EXPECT_TRUE(card->buttonRow()->isVisible());
    EXPECT_TRUE(ok->isVisible());
    EXPECT_FALSE(card->cancelButton()->isVisible());
    // Alone, OK takes the first cell of the grid, so no gap is left where the other button would
    // be.
    EXPECT_EQ(card->buttonGrid()->itemAt(0, 0), ok);
    EXPECT_EQ(ok->toolButton()->text(),
              QCoreApplication::translate("CtxNotificationCard", "notificationcard.button.ok"));

    // Labels given by the caller replace the default ones, the cancel label coming before the OK
    // label.
    control->showNotification("T", "H", "X", 0, true, true, true, "No", "Yes");
    EXPECT_EQ(ok->toolButton()->text(), "Yes");
    EXPECT_EQ(static_cast<TextIconButton *>(card->cancelButton())->toolButton()->text(), "No");
    EXPECT_TRUE(card->icon()->isVisible());
}

TEST_F(NotificationTest, UpdatesKeepTheCardUpWithoutNewTransitions)
{
    control->updateNotification("Scan", "Searching", "10 %", 0, false, false, false, QString(), QString());
    // The card was not up yet, so this first update fades it in like an ordinary notification.
    ASSERT_TRUE(control->contextCard()->isAnimating());
    runOut(control->contextCard()->transition(3));
    for (int percent : {20, 30, 40}) {
        control->timer()->start(10); // most of the hide time gone
        control->updateNotification("Scan", "Searching", QString("%1 %").arg(percent), 0, false, false, false,
                                    QString(), QString());
        EXPECT_FALSE(control->contextCard()->isAnimating());
        // 7000 is the normal time for a timeout of 0. The timer had been set to 10 ms, so each
        // update must have started it afresh.
        EXPECT_EQ(control->timer()->interval(), 7000);
        EXPECT_EQ(control->card()->messageBrowser()->toPlainText(), QString("%1 %").arg(percent));
    }
    control->hideCard();
    runOut(control->contextCard()->transition(3));
    ASSERT_FALSE(control->contextCard()->isVisible());
    // Once the card has gone, an update is again treated as a new show, with its transition.
    control->updateNotification("Scan", "Searching", "50 %", 0, false, false, false, QString(), QString());
    EXPECT_TRUE(control->contextCard()->isAnimating());
    EXPECT_TRUE(control->contextCard()->isVisible());
}

TEST_F(NotificationTest, UpdateContentKeepsTheButtons)
{
    CtxNotificationCard *card = control->card();
    struct Case
    {
        bool ok, cancel;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Case &c : cases) {
        card->setNotification("T", "H", "X", c.cancel, c.ok, false, QString(), QString());
        // A second pass over the same content must not bring back or lose a button.
        card->updateContent();
        // isVisibleTo(card) leaves the parents out of it. The host is not shown in this test, so a
        // plain isVisible() would be false in every case.
        EXPECT_EQ(card->buttonRow()->isVisibleTo(card), c.ok || c.cancel);
        if (c.ok || c.cancel) {
            EXPECT_EQ(card->okButton()->isVisibleTo(card), c.ok);
            EXPECT_EQ(card->cancelButton()->isVisibleTo(card), c.cancel);
        }
    }
}

TEST_F(NotificationTest, LongMessageKeepsTheBoxHeight)
{
    const QString longText = QString("A long message that goes on. ").repeated(80);
    control->showNotification("T", "H", longText, 0, true, true, true, QString(), QString());
    QGraphicsProxyWidget *box = control->card()->messageProxy();
    // Works out to 60% of the theme's height of 360. The text of 80 repeats, 2320 characters, must
    // scroll rather than stretch the box.
    EXPECT_EQ(box->size().height(), 216);
    // Longer than the box: it scrolls (Up and Down while the card asks).
    EXPECT_EQ(control->card()->messageBrowser()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(control->card()->messageBrowser()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QScrollBar *bar = control->card()->messageBrowser()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    Action down(nullptr, Action::DOWN);
    control->handleAction(&down);
    // Down is used up by scrolling the text, so it is marked as taken instead of going on to the
    // view.
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(down.type(), Action::NO_ACTION);
    EXPECT_EQ(control->card()->messageBrowser()->objectName(), "CtxNotificationCard-MessageTextArea");
}

// A short notice takes a card as high as its text, its bottom edge where
// the full card's is; a longer one grows up to the theme's height.
TEST_F(NotificationTest, CardIsAsHighAsItsText)
{
    QGraphicsWidget *host = control->contextCard();
    // Taken before anything is shown, while the host still stands where a full-height card
    // belongs. Every later size is measured against this edge.
    const qreal bottom = host->pos().y() + control->cardHeight();
    struct Case
    {
        const char *name;
        QString text;
        bool buttons;
        bool full;
    } cases[] = {
        {"one line", "42 services found on 6 multiplexes.", false, false},
        {"one line asking", "Close anyway?", true, false},
        {"long", QString("A long message that goes on. ").repeated(80), true, true},
        {"one line again", "Scan finished.", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control->showNotification("Title", "Heading", c.text, 0, c.buttons, c.buttons, false, QString(), QString());
        runOut(control->contextCard()->transition(3));
        const QSizeF size = host->size();
        EXPECT_EQ(size.width(), control->cardWidth());
        // The limits are 0.6 * 360 = 216 without buttons and 0.7 * 360 = 252 with them, which
        // leaves room for the button row.
        if (c.full)
            EXPECT_EQ(size.height(), control->cardHeight());
        else
            EXPECT_LT(size.height(), control->cardHeight() * (c.buttons ? 0.7 : 0.6)) << "no empty half card";
        EXPECT_EQ(control->card()->size(), size);
        EXPECT_DOUBLE_EQ(host->pos().y() + size.height(), bottom);
        QTextBrowser *message = control->card()->messageBrowser();
        const QRectF box = control->card()->messageProxy()->geometry();
        // The text box must end above the buttons, with half a pixel for rounding, or inside the
        // card when there is no button row.
        EXPECT_LE(box.bottom(), control->card()->buttonRow()->isVisible()
                                    ? control->card()->buttonRow()->geometry().top() + 0.5
                                    : size.height());
        if (!c.full) {
            EXPECT_GE(box.height() + 0.5, message->document()->size().height()) << "the whole text shows";
        }
    }
}

// The alert icon beside a notice's title grows with the text on large
// screens and keeps its own size on small ones.
TEST_F(ToolkitTest, AlertIconFollowsTheScaleDownToItsOwnSize)
{
    // Measured before any scale is set, so this is the icon's size at the default factor and the
    // base for all comparisons below.
    const QSizeF own = CtxNotificationCard().icon()->size();
    for (const qreal scale : {0.6, 1.5, 3.0}) {
        ScreenGeometryUtils::setScaleFactor(scale);
        CtxNotificationCard card;
        // Scales below 1 do not shrink the icon: 0.6 expects a factor of 1, while 1.5 and 3 are
        // taken as they are.
        const qreal expected = qMax(1.0, scale);
        EXPECT_NEAR(card.icon()->size().width(), own.width() * expected, 1.0) << "scale " << scale;
        EXPECT_NEAR(card.icon()->size().height(), own.height() * expected, 1.0) << "scale " << scale;
    }
    ScreenGeometryUtils::setScaleFactor(1);
}

// The alert icon and the title's line share one middle at every scale,
// whichever of the two is taller, and both stay inside the header row.
TEST_F(ToolkitTest, AlertIconAndTitleStandOnOneLine)
{
    // 480 / 720.0 is about 0.67, a scale at which the icon keeps its own size while the text gets
    // smaller; at the larger ones both grow.
    for (const qreal scale : {480 / 720.0, 1.5, 3.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        ScreenGeometryUtils::setScaleFactor(scale);
        CtxNotificationCard card;
        card.resize(ScreenGeometryUtils::scaled(500), ScreenGeometryUtils::scaled(300));
        card.setNotification("Recorder", "Weak signal", "The signal is weak.", false, false, true, QString(), QString());
        const QGraphicsTextItem *title = card.titleText()->textItem();
        // Both middles are mapped into the card's coordinates, because the title and the icon have
        // different parents or offsets and can't be compared in their own.
        const qreal titleMiddle = title->mapToItem(&card, 0, title->boundingRect().height() / 2).y();
        const qreal iconMiddle = card.icon()->mapToItem(&card, 0, card.icon()->size().height() / 2).y();
        EXPECT_NEAR(titleMiddle, iconMiddle, 1.0);
        const QGraphicsWidget *row = card.icon()->parentWidget();
        for (const QGraphicsItem *part : {static_cast<const QGraphicsItem *>(title),
                                          static_cast<const QGraphicsItem *>(card.icon())}) {
            // Now in the row's coordinates, so 0 and the row's height are the limits, with half a
            // pixel for rounding.
            const QRectF inRow = part->mapRectToItem(row, part->boundingRect());
            EXPECT_GE(inRow.top(), -0.5);
            EXPECT_LE(inRow.bottom(), row->size().height() + 0.5);
        }
    }
    ScreenGeometryUtils::setScaleFactor(1);
}

TEST_F(ToolkitTest, AlertIconFallsBackToOnePixel)
{
    {
        // The first card uses the normal icons and shows that the size check below can fail. Its
        // scope ends before the icon file is replaced.
        CtxNotificationCard card;
        EXPECT_GT(card.icon()->size().width(), 1);
        EXPECT_EQ(card.cardType(), 2);
    }
    writeTheme("icons/icons.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                                  "<rect id=\"other\" width=\"4\" height=\"4\"/></svg>");
    // The icon file has been read once already, so the cached version has to be dropped for the
    // new one to count.
    SvgTool::instance()->clearCaches();
    CtxNotificationCard card;
    // The new file lacks the icon's element. The icon then takes one pixel instead of an empty
    // size.
    EXPECT_EQ(card.icon()->size(), QSizeF(1, 1));
}

} // namespace

// A one-line notice, as weak reception gives, ends a normal padding under
// its text at every scale: as much as over its title, not a third of a card.
TEST_F(ToolkitTest, OneLineNoticeEndsAPaddingUnderItsText)
{
    writeTheme("ctxbasecard.properties", "int:width:400\nint:height:360\n");
    for (const qreal scale : {0.6, 1.0, 1.5, 3.0}) {
        SCOPED_TRACE(scale);
        // Set before the control is built, like the scene that grows with it, so card, text and
        // padding all come out at this scale.
        ScreenGeometryUtils::setScaleFactor(scale);
        QGraphicsScene scene(0, 0, 1920 * scale, 1080 * scale);
        CtxNotificationCardControl control;
        control.init();
        scene.addItem(control.contextCard());
        control.showNotification("Reception", "Weak signal", "The signal is weak. Check the antenna.", -2, false,
                                 false, true, QString(), QString());
        runOut(control.contextCard()->transition(3));
        const CtxNotificationCard *card = control.card();
        // The title's top edge in card coordinates, which is the padding above the text and the
        // measure for the space below it.
        const qreal above = card->mapFromItem(card->titleText(), 0, 0).y();
        const qreal textBottom = card->messageProxy()->geometry().bottom();
        const qreal below = card->size().height() - textBottom;
        // The space below may be smaller than the one above, but at most one pixel larger.
        EXPECT_LE(below, above + 1) << "card " << card->size().height() << ", text ends at " << textBottom;
        // Host and card must have shrunk together, or the host would still take up the area of a
        // full card.
        EXPECT_EQ(control.contextCard()->size(), card->size());
    }
    ScreenGeometryUtils::setScaleFactor(1);
}
