// Gallery entries of the context cards and the two small dialogs.
#include "gallery_registry.h"

#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/ctx_card_animations.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/information_dialog_view.h"
#include "orvanetv/message_card.h"
#include "orvanetv/properties.h"
#include "orvanetv/theme_handler.h"

#include <QGraphicsScene>
#include <QLabel>
#include <QTimeLine>
#include <QTimer>

namespace {

// Changes the loaded properties behind the ThemeHandler singleton, not a file. The value stays
// until the next call, so a shot that depends on it sets it before it builds its scene or widgets.
void setCompositeRendering(int value)
{
    ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"))->setInt("composite_rendering", value);
}

QGraphicsScene *sceneOnBackground(QSize screen)
{
    // Scene coordinates equal screen pixels, counted from the top left corner. The scene has no
    // parent, so it belongs to whoever receives the shot.
    auto *scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    scene->setBackgroundBrush(Qt::black);
    auto *picture = new BackGroundGraphicsWidget;
    scene->addItem(picture);
    picture->showBackground();
    return scene;
}

// Owns a card control for the life of the scene: deleting the control
// first takes its host (a child of this item) out cleanly.
class ControlStage : public QGraphicsWidget
{
public:
    explicit ControlStage(CtxBaseCardControl *control)
        : m_control(control)
    {
        control->contextCard()->setParentItem(this);
        // Lifts the card above items left at the default height of 0.
        setZValue(10);
    }
    // This body runs before the base class deletes its child items, so the control finds its host
    // still alive.
    ~ControlStage() override { delete m_control; }

private:
    CtxBaseCardControl *m_control;
};

// The brace lists in the entries fill these fields in order, so {true, false, false, ...} means OK
// only. Take care in showNotice(): it passes cancel before ok.
struct Notice
{
    bool ok;
    bool cancel;
    bool icon;
    const char *heading;
    const char *text;
};

CtxNotificationCardControl *showNotice(QGraphicsScene *scene, const Notice &notice)
{
    auto *control = new CtxNotificationCardControl;
    control->init();
    // From here the scene owns the stage and the stage owns the control, so callers may use the
    // returned pointer but must not delete it.
    scene->addItem(new ControlStage(control));
    control->showNotification(QStringLiteral("Recorder"), QString::fromUtf8(notice.heading),
                              QString::fromUtf8(notice.text), -2, notice.cancel, notice.ok, notice.icon, QString(),
                              QString());
    // The shot shows the card at rest, not the cross-fade's first frame.
    control->contextCard()->transition(3)->finishNow();
    return control;
}

const Notice kQuestion{true, true, true, "Recordings in progress",
                       "Closing stops the recording of \"Evening news\" on Channel 12. Close anyway?"};

GalleryShot noticeShot(QSize screen, const Notice &notice, int composite)
{
    // Has to come first, so that the card is built under the chosen setting.
    setCompositeRendering(composite);
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    showNotice(shot.scene, notice);
    return shot;
}

// The notification card caught part-way through a transition to a second
// card of the same look; `blank` leaves the second card without texts (a
// slide and a cross-fade show both cards' texts over each other).
GalleryShot transitionShot(QSize screen, int type, int param, qreal progress, bool blank = false)
{
    // As the entries below use them, type 1 is the flip, 2 the slide and 3 the cross-fade. The
    // progress is a share of the animation's value, not of its running time.
    setCompositeRendering(1);
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    CtxNotificationCardControl *control = showNotice(shot.scene, kQuestion);
    CtxContextCard *host = control->contextCard();
    auto *previous = new CtxNotificationCard(host);
    // A colour of its own keeps this card apart from the notice where the two meet in the picture.
    previous->setBackgroundColor(QColor(0x2A, 0x4A, 0x6B));
    if (!blank)
        previous->setNotification(QStringLiteral("Channel 12"), QStringLiteral("Now: Evening news"),
                                  QStringLiteral("18:00 - 18:30. The day's news from home and abroad."), false,
                                  false, false, QString(), QString());
    // The card made here is the one being left, and the notice already on the host is the one
    // coming in.
    host->setCards(previous, control->card());
    host->startTransition(type, param);
    QTimeLine *timeLine = host->transition(type)->timeLine();
    // Stops the clock that startTransition() set going; otherwise the picture would depend on how
    // long the shot takes.
    timeLine->stop();
    int time = 0;
    // The time line may ease its value, so the time for a given progress is searched millisecond
    // by millisecond. With a linear curve over 1000 ms, 0.15 would be met at 150. If the value is
    // never reached, the search ends at the full duration.
    while (time < timeLine->duration() && timeLine->valueForTime(time) < progress)
        ++time;
    // Setting the time by hand makes the time line send its value, which moves the cards to that
    // frame although the clock is stopped.
    timeLine->setCurrentTime(time);
    return shot;
}

GalleryShot informationShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = sceneOnBackground(screen);
    auto *dialog = new InformationDialogView;
    shot.scene->addItem(dialog);
    // Same height as ControlStage uses, above the background picture.
    dialog->setZValue(10);
    dialog->showMessage(QStringLiteral("Channel 12 - Evening news"), 0);
    return shot;
}

GalleryShot messageShot(QSize screen)
{
    setCompositeRendering(1);
    // This card sits on a widget, not in a scene, so a label with the theme's picture takes the
    // place of sceneOnBackground() and the shot fills widget instead of scene.
    auto *backdrop = new QLabel;
    backdrop->setPixmap(QPixmap(ThemeHandler::instance()->themeDirectory() +
                                QStringLiteral("images/zemta_background.png"))
                            .scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Keeps the picture filling the label if its size differs from the one the pixmap was scaled
    // to.
    backdrop->setScaledContents(true);
    auto *card = new MessageCard(backdrop);
    card->setMessage(QStringLiteral("Recordings in progress - closing stops them"),
                     QStringLiteral("Stop the following recordings?"),
                     QStringLiteral("Evening news (Channel 12)\nFilm: The long road (Channel 4)"), true, true, true,
                     QString(), QString());
    GalleryShot shot;
    shot.widget = backdrop;
    // The card is shown only after its backdrop. It is captured as a bare pointer, so it must
    // still exist when this runs.
    shot.afterShow = [card] { card->show(); };
    return shot;
}

} // namespace

// An entry takes a function from screen size to shot; the lambda fills in the other arguments of
// noticeShot().
ORVANE_GALLERY_ENTRY("card-notification", "notification card: alert icon, heading, text, OK and Cancel, rounded",
                     [](QSize screen) { return noticeShot(screen, kQuestion, 1); });
// Differs from the entry above only in the last argument, so the two pictures can be compared
// directly.
ORVANE_GALLERY_ENTRY("card-notification-plain", "the same notification card with composite rendering off",
                     [](QSize screen) { return noticeShot(screen, kQuestion, 0); });
ORVANE_GALLERY_ENTRY("card-notification-info", "notification card without buttons", [](QSize screen) {
    return noticeShot(screen, {false, false, false, "Scan finished", "42 services found on 6 multiplexes."}, 1);
});
ORVANE_GALLERY_ENTRY("card-notification-alert", "a one-line notice with the alert icon, as weak reception shows it",
                     [](QSize screen) {
                         return noticeShot(screen,
                                           {false, false, true, "Weak signal",
                                            "The signal is weak. Check the antenna and its position."},
                                           1);
                     });
ORVANE_GALLERY_ENTRY("card-notification-ok", "notification card with OK only", [](QSize screen) {
    return noticeShot(screen, {true, false, false, "Reminder", "\"Evening news\" starts in 5 minutes on Channel 12."},
                      1);
});
// Early in the turn: the texts' rectangles, skewed by the perspective, stay apart.
ORVANE_GALLERY_ENTRY("card-flip", "notification card early in a flip",
                     [](QSize screen) { return transitionShot(screen, 1, 1, 0.15); });
// The last argument blanks the card being left, so only the notice's texts are in the picture.
ORVANE_GALLERY_ENTRY("card-slide", "a card half-way through a slide to the left, off an empty card",
                     [](QSize screen) { return transitionShot(screen, 2, 1, 0.5, true); });
ORVANE_GALLERY_ENTRY("card-crossfade", "notification card half-way through a cross-fade from an empty card",
                     [](QSize screen) { return transitionShot(screen, 3, 1, 0.5, true); });
// This function and messageShot() need only the screen size, so they are passed without a lambda.
ORVANE_GALLERY_ENTRY("information-dialog", "information dialog with one status line", informationShot);
ORVANE_GALLERY_ENTRY("message-card", "message card centred, widened to its title", messageShot);
