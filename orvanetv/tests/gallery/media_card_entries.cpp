// Gallery entries of the media cards: a programme card on both sides, a
// clip card, and a flip and a step caught part-way.
#include "gallery_registry.h"

#include "media_card_builder.h"
#include "media_card_fakes.h"
#include "strip_fakes.h"

#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/ctx_card_animations.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_menu_info_card_ctrl.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/properties.h"
#include "orvanetv/theme_handler.h"

#include <vimbal/clip.h>

#include <QGraphicsScene>
#include <QTimeLine>

#include <memory>

using orvane_test::CardGroup;
using orvane_test::CardList;
using orvane_test::CardProgram;
using orvane_test::InfoKind;

namespace {

// Builds media cards from fixed data and freezes them at a chosen moment. programmeStage fills a
// channel group, gives the control a menu card and an info card, shows them and finishes the
// opening transition; programmeShot may then flip the card, and transitionShot stops a further
// transition part-way. clipShot prepares a clip in much the same way. MediaCardStage lives in the
// scene and owns the models and the control. The model clock is shared by the whole process:
// programmeStage sets it to kNow, and the destructor of a stage takes that back.
const QDateTime kNow(QDate(2026, 3, 3), QTime(20, 40));

// Long on purpose: the entry for the card's back shows a last line that is elided, and a shorter
// text would lose that case.
const char *const kDescription =
    "The day's news from home and abroad, with the weather for the coming week. Tonight: the new harbour "
    "bridge opens after four years of building, the national orchestra starts its winter tour in the north, "
    "and the long-range forecast brings the first frost of the season to the valleys. Followed by sport "
    "with all the results of the weekend's matches and interviews from the finishing line. At the end of "
    "the hour a look at the papers of tomorrow morning and the traffic on the roads out of the city.";

// A clip of the catalogue with the values the clip card shows.
class GalleryClip : public Clip
{
public:
    // Title and description go in through the setters of Clip, while the other values are answered
    // by the overrides below.
    GalleryClip()
        : Clip(1, nullptr, AV_TYPE_CLIP)
    {
        setTitle("Harbour at dawn: fishing boats come home");
        setDescription("Fishing boats return to the old harbour as the sun comes up over the bay.");
    }
    std::string getUploader() override { return "sea_views"; }
    unsigned int getViewCount() override { return 48213; }
    unsigned int getDuration() override { return 754; }
    // Fixed to false, so the shot does not depend on what the base class would decide.
    bool isBlockedByParentalControl() override { return false; }
};

// Owns the models and the card control for the life of the scene; the
// control goes first, so that no card outlives what it shows.
class MediaCardStage : public QGraphicsWidget
{
public:
    // Only creates the control. The caller has to run init(), then place(), and then add the stage
    // to the scene, as programmeStage and clipShot do.
    MediaCardStage()
        : control(new CtxMenuInfoCardCtrl)
    {
        setZValue(10);
    }
    ~MediaCardStage() override
    {
        delete control;
        // The clock function is global and would otherwise carry kNow into whatever is built
        // later. A clip stage passes here too, though it never set one.
        ModelClock::setNowFunction(nullptr);
    }
    // Kept out of the constructor because contextCard() is asked for only after the control's
    // init().
    void place()
    {
        control->contextCard()->setParentItem(this);
    }

    CardGroup group;
    GalleryClip clip;
    // Declared after clip and therefore destroyed before it, which it needs because init() was
    // given a pointer to clip.
    std::unique_ptr<ClipObject> clipObject;
    CtxMenuInfoCardCtrl *control;
};

// composite_rendering is set in the shared theme properties, not in the scene, and before any card
// is built.
QGraphicsScene *sceneOnBackground(QSize screen)
{
    ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"))->setInt("composite_rendering", 1);
    auto *scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    scene->setBackgroundBrush(Qt::black);
    auto *picture = new BackGroundGraphicsWidget;
    scene->addItem(picture);
    picture->showBackground();
    return scene;
}

// Feeds the reception row of a card as the main card control would.
void feedIndicators(CtxMediaCard *card)
{
    // The cast gives null for a missing bottom area or one of another type, and the card is then
    // left as it is.
    if (auto *bottom = qobject_cast<CtxRecommendationBottomArea *>(card->bottomArea()))
        bottom->slot_updateIndicators(72, 85, true);
}

MediaCardStage *programmeStage(QGraphicsScene *scene, bool animations)
{
    // Set before any programme or card is made, so that whatever asks the clock during the set-up
    // already gets 20:40.
    ModelClock::setNowFunction([] { return kNow; });
    auto *stage = new MediaCardStage;
    CardList *service = stage->group.addList(QStringLiteral("Channel 12 HD"));
    service->setLogo(orvane_test::fakeLogo(12, QSize(64, 64)));
    // Counted back from 20:40, this runs from 19:10 to 20:00. The next programme runs from 20:15
    // to 21:45, so it is the one on air, 25 of its 90 minutes gone.
    auto *before = service->add(new CardProgram("Quiz night", kNow.addSecs(-5400), kNow.addSecs(-2400)));
    before->description = "Four teams, one champion.";
    auto *onAir = service->add(new CardProgram("Evening News and Weather", QDateTime(kNow.date(), QTime(20, 15)),
                                                QDateTime(kNow.date(), QTime(21, 45))));
    onAir->description = kDescription;
    service->add(new CardProgram("Late film: The long road north", QDateTime(kNow.date(), QTime(21, 45)),
                                 QDateTime(kNow.date(), QTime(23, 50))));
    // A second channel gives the step to the next channel somewhere to go. Its programme runs from
    // 20:30 to 21:30 and so is on air at kNow too.
    CardList *other = stage->group.addList(QStringLiteral("Channel 4"));
    other->add(new CardProgram("Documentary: Islands", kNow.addSecs(-600), kNow.addSecs(3000)));

    CtxMenuInfoCardCtrl *control = stage->control;
    control->init();
    // Off for shots at rest; transitionShot turns it on because holdAt needs a transition to stop.
    control->setAnimationsEnabled(animations);
    stage->place();
    scene->addItem(stage);
    auto *menu = orvane_test::buildMediaCard(control->cardView(), InfoKind::Programme, {11, 10, 20});
    auto *info = orvane_test::buildMediaCard(control->cardView(), InfoKind::Programme);
    control->setMenuCard(menu, false);
    control->setInfoCard(info, true);
    control->setNavigationGroup(&stage->group);
    // onAir is the middle one of three programmes, so it has a neighbour on either side.
    control->setCurrentObject(service, onAir);
    feedIndicators(menu);
    feedIndicators(info);
    control->showCard(-2);
    // Ends the opening transition here, so that a gesture sent by the caller starts from a card at
    // rest.
    control->contextCard()->transition(3)->finishNow();
    return stage;
}

// Animations are off, so the flip needs no holding or finishing before the shot is returned.
GalleryShot programmeShot(QSize screen, bool back)
{
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    MediaCardStage *stage = programmeStage(shot.scene, false);
    if (back)
        stage->control->navigate(CtxMenuInfoCardCtrl::FLIP_GESTURE);
    return shot;
}

// Stops the running transition of the host at the given progress.
void holdAt(CtxContextCard *host, int type, qreal progress)
{
    QTimeLine *timeLine = host->transition(type)->timeLine();
    // Stopped first, since a running time line would move on from the time set below.
    timeLine->stop();
    int time = 0;
    // Looks for the first millisecond whose value reaches progress, because a time line's value
    // may follow a curve. With one that starts slowly, 0.08 comes later than 8% of the duration.
    // If the value is never reached, the search ends at the full duration.
    while (time < timeLine->duration() && timeLine->valueForTime(time) < progress)
        ++time;
    // Setting the time also emits valueChanged when the value differs, so a stopped time line can
    // still pass its position on.
    timeLine->setCurrentTime(time);
}

// gesture starts the transition and type tells holdAt which one to stop, so the two must match:
// the entries pair FLIP_GESTURE with 1, and gesture 3 with 2.
GalleryShot transitionShot(QSize screen, int gesture, int type, qreal progress)
{
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    MediaCardStage *stage = programmeStage(shot.scene, true);
    stage->control->navigate(gesture);
    holdAt(stage->control->contextCard(), type, progress);
    return shot;
}

GalleryShot clipShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    auto *stage = new MediaCardStage;
    CardList *playlist = stage->group.addList(QStringLiteral("Travel videos"));
    // Turns the list into a playlist before the control sees it, as the clip card shows a playlist
    // where the programme card shows a channel.
    playlist->type = MediaObject::TYPE_PLAYLIST;
    playlist->setLogo(orvane_test::fakeLogo(7, QSize(64, 64)));
    stage->clipObject = std::make_unique<ClipObject>();
    stage->clipObject->init(&stage->clip, 0);
    CtxMenuInfoCardCtrl *control = stage->control;
    control->init();
    stage->place();
    shot.scene->addItem(stage);
    auto *menu = orvane_test::buildMediaCard(control->cardView(), InfoKind::Clip, {11, 10});
    auto *info = orvane_test::buildMediaCard(control->cardView(), InfoKind::Clip);
    control->setMenuCard(menu, false);
    control->setInfoCard(info, true);
    // The stage keeps ownership of the clip object; the control only gets the bare pointer.
    control->setCurrentObject(playlist, stage->clipObject.get());
    feedIndicators(menu);
    control->showCard(-2);
    control->contextCard()->transition(3)->finishNow();
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("card-programme", "programme menu card: logo, channel, programme on air, buttons, reception",
                     [](QSize screen) { return programmeShot(screen, false); });
ORVANE_GALLERY_ENTRY("card-programme-back", "programme info card: the description, its last line elided",
                     [](QSize screen) { return programmeShot(screen, true); });
// Early in the turn: the texts' rectangles, skewed by the perspective, stay apart.
ORVANE_GALLERY_ENTRY("card-programme-flipping", "programme card early in the flip to its back",
                     [](QSize screen) { return transitionShot(screen, CtxMenuInfoCardCtrl::FLIP_GESTURE, 1, 0.08); });
ORVANE_GALLERY_ENTRY("card-programme-stepping", "programme card half-way through the slide to the next channel",
                     [](QSize screen) { return transitionShot(screen, 3, 2, 0.5); });
ORVANE_GALLERY_ENTRY("card-clip", "clip menu card: playlist, clip name, uploader, views and duration",
                     clipShot);
