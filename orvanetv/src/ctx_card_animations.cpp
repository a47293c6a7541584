/*
 * Runs the transitions between an incoming and an outgoing card: a flip, a slide and a cross-fade,
 * each driven by the time line of the common base. setWidgets() stops a running transition and
 * stores the pair, then start() sets the first state and starts the time line. Its value, going
 * from 0 to 1, feeds the step slot; the finishing slot puts angles, positions or opacities back to
 * rest, hides the outgoing card and emits signal_animationFinished().
 */
#include "orvanetv/ctx_card_animations.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QGraphicsRotation>
#include <QMatrix4x4>
#include <QMutexLocker>
#include <QTimeLine>
#include <QVector3D>

#include <cmath>

namespace {

int themeDuration(const char *file, const char *key)
{
    return ThemeHandler::instance()->getProperties(QString::fromLatin1(file))->getInt(key, 400);
}

// QTimeLine::stop() does not emit finished(), so the finishing slot is not run for a transition
// that is merely replaced.
void stopQuietly(QTimeLine *timeLine)
{
    if (timeLine->state() != QTimeLine::NotRunning)
        timeLine->stop();
}

// Qt projects a turn about the Y axis as seen from 1024 px whatever the
// card's size: a card built for a larger screen turned with a steeper
// perspective, its near edge swelling over the screen. The turn is seen
// from as far as the card is scaled, so it looks alike on every screen.
class ScaledRotation : public QGraphicsRotation
{
public:
    explicit ScaledRotation(QObject *parent)
        : QGraphicsRotation(parent)
    {
    }
    void place(const QVector3D &centre, qreal scale)
    {
        m_centre = centre;
        // The lower bound keeps 1 / m_scale in applyTo() finite.
        m_scale = float(qMax<qreal>(scale, 0.01));
        update();
    }
    // Read from the last call to the first: the centre moves to the origin, the card is brought
    // down to its unscaled size, turned, enlarged and moved back. At scale 2 a point 200 px from
    // the centre is turned as if at 100 px, which equals a view from 2048 px.
    void applyTo(QMatrix4x4 *matrix) const override
    {
        matrix->translate(m_centre);
        matrix->scale(m_scale, m_scale);
        QGraphicsRotation::applyTo(matrix);
        matrix->scale(1 / m_scale, 1 / m_scale);
        matrix->translate(-m_centre);
    }

private:
    QVector3D m_centre;
    float m_scale = 1;
};

} // namespace

// The widget only carries the cards: it paints nothing and takes no mouse buttons. The 1000 ms are
// a start value that each transition replaces.
CtxAbstractCardAnimation::CtxAbstractCardAnimation(QGraphicsWidget *parent)
    : QGraphicsWidget(parent)
    , m_timeLine(new QTimeLine(1000, this))
{
    setFlag(QGraphicsItem::ItemHasNoContents);
    setAcceptedMouseButtons(Qt::NoButton);
}

bool CtxAbstractCardAnimation::isRunning()
{
    return m_timeLine->state() == QTimeLine::Running;
}

// Stopping the time line emits no finished(), so the end of the transition has to be called by
// hand. Does nothing if none is running.
void CtxAbstractCardAnimation::finishNow()
{
    if (!isRunning())
        return;
    m_timeLine->stop();
    endTransition();
}

// ---------------------------------------------------------------- flip

CtxFlipWidget::CtxFlipWidget(QGraphicsWidget *parent)
    : CtxAbstractCardAnimation(parent)
{
    m_timeLine->setUpdateInterval(25);
    m_timeLine->setDuration(m_fullDuration);
    connect(m_timeLine, &QTimeLine::valueChanged, this, &CtxFlipWidget::updateFlipStep);
    connect(m_timeLine, &QTimeLine::finished, this, &CtxFlipWidget::timeTimeFinished);
}

// A rotation deleted while a card still holds it is called half-destroyed
// (a pure virtual call) when the card's scene asks for its transform: each
// leaves its card first, whoever deletes the host.
CtxFlipWidget::~CtxFlipWidget()
{
    stopQuietly(m_timeLine);
    release(m_rotationIn, m_rotationInCard);
    release(m_rotationOut, m_rotationOutCard);
}

// Also works when the card has already gone: its pointer is then null, and only the rotation is
// deleted. Both pointers end up null, so a second call is harmless.
void CtxFlipWidget::release(QPointer<QGraphicsRotation> &rotation, QPointer<QGraphicsWidget> &holder)
{
    if (rotation && holder) {
        QList<QGraphicsTransform *> kept = holder->transformations();
        if (kept.removeAll(rotation.data()) > 0)
            holder->setTransformations(kept);
    }
    delete rotation.data();
    rotation = nullptr;
    holder = nullptr;
}

qreal CtxFlipWidget::incomingAngle() const
{
    return m_rotationIn ? m_rotationIn->angle() : 0;
}

qreal CtxFlipWidget::outgoingAngle() const
{
    return m_rotationOut ? m_rotationOut->angle() : 0;
}

void CtxFlipWidget::setAngle(QGraphicsRotation *rotation, qreal angle)
{
    if (rotation)
        rotation->setAngle(angle);
}

// Gives the card its rotation, reusing the existing one if there is one. The whole transformation
// list of the card is replaced, so a transformation set elsewhere is lost. A card without width or
// height gets no rotation, as it has no centre to turn about yet.
void CtxFlipWidget::attach(QGraphicsWidget *card, QPointer<QGraphicsRotation> &rotation,
                           QPointer<QGraphicsWidget> &holder, qreal z)
{
    card->setZValue(z);
    card->setTransformOriginPoint(card->boundingRect().center());
    const qreal w = card->size().width();
    const qreal h = card->size().height();
    if (w > 0 && h > 0) {
        // The other rotation would keep pointing at this card once dropped
        // from its list: it leaves the card and goes.
        if (&rotation == &m_rotationIn && m_rotationOutCard == card)
            release(m_rotationOut, m_rotationOutCard);
        if (&rotation == &m_rotationOut && m_rotationInCard == card)
            release(m_rotationIn, m_rotationInCard);
        if (!rotation)
            rotation = new ScaledRotation(this);
        static_cast<ScaledRotation *>(rotation.data())
            ->place(QVector3D(float(w / 2), float(h / 2), 0), ScreenGeometryUtils::scaleFactor());
        rotation->setAxis(Qt::YAxis);
        card->setTransformations({rotation.data()});
        holder = card;
    }
}

// Only a card that has changed is attached anew. When the two cards swap roles, attach() first
// releases the rotation the new incoming card held as the outgoing one, and a fresh one is made
// for the other card. Both angles are then reset, since a stopped flip may have left them
// anywhere.
void CtxFlipWidget::setWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing)
{
    QMutexLocker lock(&m_mutex);
    stopQuietly(m_timeLine);
    if (incoming != m_incoming) {
        m_incoming = incoming;
        if (incoming)
            attach(incoming, m_rotationIn, m_rotationInCard, 1);
    }
    if (outgoing != m_outgoing) {
        m_outgoing = outgoing;
        if (outgoing)
            attach(outgoing, m_rotationOut, m_rotationOutCard, 2);
    }
    setAngle(m_rotationIn, 0);
    setAngle(m_rotationOut, 0);
}

// Parameters 0 and 3 flip backward, 1 and 2 forward. In mode 0 (parameters 0 and 1) both cards
// turn; in mode 1 the outgoing card stays flat and visible until the end. Any other value flips
// forward and keeps the mode of the last start.
void CtxFlipWidget::start(int param)
{
    FLIP_DIRECTION direction = FLIP_FORWARD;
    switch (param) {
    case 0:
        direction = FLIP_BACKWARD;
        m_mode = 0;
        break;
    case 1:
        m_mode = 0;
        break;
    case 2:
        m_mode = 1;
        break;
    case 3:
        direction = FLIP_BACKWARD;
        m_mode = 1;
        break;
    default:
        break;
    }
    flip(direction, true);
}

void CtxFlipWidget::flip(FLIP_DIRECTION direction)
{
    flip(direction, true);
}

void CtxFlipWidget::flip(FLIP_DIRECTION direction, bool flipIn)
{
    if (m_incoming)
        m_incoming->setVisible(true);
    if (m_outgoing)
        m_outgoing->setVisible(true);
    m_direction = direction;
    m_flipIn = flipIn;
    stopQuietly(m_timeLine);
    m_timeLine->setStartFrame(0);
    // These angles matter mostly for a card without a partner: updateFlipStep() needs both cards,
    // so a lone card keeps the angle set here until the end puts it to 0.
    if (m_outgoing)
        setAngle(m_rotationIn, direction == FLIP_FORWARD ? 0 : 180);
    else if (flipIn)
        setAngle(m_rotationIn, 90);
    else
        setAngle(m_rotationIn, direction == FLIP_FORWARD ? 180 : 0);
    // Without an outgoing card there is only one face to turn, and the flip takes half the time.
    m_timeLine->setDuration(m_outgoing ? m_fullDuration : m_fullDuration / 2);
    m_timeLine->start();
}

void CtxFlipWidget::setZ(QGraphicsWidget *card, qreal z)
{
    if (card->zValue() != z)
        card->setZValue(z);
}

// Sets both cards for one step. Flipping forward in mode 0, a value of 0.25 gives 45 degrees: the
// outgoing card is in front and the incoming one hidden at 225. At 0.75 the angle is 135 and the
// incoming card shows at 315. At 1 it reaches 360 and lies flat.
void CtxFlipWidget::updateFlipStep(qreal value)
{
    if (!m_incoming || !m_outgoing)
        return;
    const qreal sign = m_direction == FLIP_FORWARD ? 1 : -1;
    const qreal angle = m_flipIn ? sign * 180 * value : sign * (180 * value + 90);
    // The incoming card comes in front at the half-way point.
    const bool outgoingInFront = int(std::fabs(angle)) < 90;
    setZ(m_outgoing, outgoingInFront ? 2 : 1);
    setZ(m_incoming, outgoingInFront ? 1 : 2);
    // A face turned away is not drawn: mirrored, it would show through the
    // other face's translucent parts. The card left flat stays.
    m_incoming->setVisible(!outgoingInFront);
    if (m_mode == 0)
        m_outgoing->setVisible(outgoingInFront);
    if (m_mode == 0)
        setAngle(m_rotationOut, angle);
    setAngle(m_rotationIn, 180 + angle);
    m_incoming->update();
    m_outgoing->update();
}

// The cards are brought to rest before the last signal, so a receiver that starts the next
// transition from it finds them settled.
void CtxFlipWidget::timeTimeFinished()
{
    if (!m_flipIn)
        emit flipped();
    // The rotations stay attached at 0 degrees: a card that keeps its pair
    // turns again on the next flip, and a deleted card detaches them.
    setAngle(m_rotationIn, 0);
    setAngle(m_rotationOut, 0);
    if (m_incoming && m_incoming->zValue() != 1)
        m_incoming->setZValue(1);
    if (m_outgoing)
        m_outgoing->setVisible(false);
    emit signal_animationFinished();
}

// Keeps the origin in the middle of each card; either of them may be missing.
void CtxFlipWidget::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    QGraphicsWidget::resizeEvent(event);
    for (QGraphicsWidget *card : {m_incoming.data(), m_outgoing.data()})
        if (card)
            card->setTransformOriginPoint(card->boundingRect().center());
}

// ---------------------------------------------------------------- slide

CtxScrollingCard::CtxScrollingCard(QGraphicsWidget *parent)
    : CtxAbstractCardAnimation(parent)
{
    m_timeLine->setUpdateInterval(50);
    m_timeLine->setDuration(themeDuration("menuview.properties", "SD_SCROLL_duration"));
    connect(m_timeLine, &QTimeLine::valueChanged, this, &CtxScrollingCard::slot_updateScrollStep);
    connect(m_timeLine, &QTimeLine::finished, this, &CtxScrollingCard::slot_scrollTimeLineFinished);
}

QGraphicsWidget *CtxScrollingCard::placeholder(QGraphicsWidget **slot)
{
    if (!*slot) {
        *slot = new QGraphicsWidget(this);
        (*slot)->setFlag(QGraphicsItem::ItemHasNoContents);
        (*slot)->setVisible(false);
    }
    return *slot;
}

// A missing card is replaced by an empty placeholder, so a slide with only one real card runs
// through the same steps.
void CtxScrollingCard::setWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing)
{
    stopQuietly(m_timeLine);
    m_incoming = incoming ? incoming : placeholder(&m_placeholderIn);
    m_outgoing = outgoing ? outgoing : placeholder(&m_placeholderOut);
}

// A second start during a slide is ignored; otherwise a position half-way would be stored as the
// start point. The outgoing card is raised above the incoming one, which lies still and is
// uncovered as the other moves away.
void CtxScrollingCard::start(int direction)
{
    if (isRunning() || !m_incoming || !m_outgoing)
        return;
    m_direction = direction;
    m_outgoing->setZValue(m_incoming->zValue() + 1);
    m_startPoint = m_outgoing->pos();
    m_incoming->setVisible(true);
    m_outgoing->setVisible(true);
    m_timeLine->setStartFrame(0);
    m_timeLine->start();
}

// Directions 0 to 3 move the outgoing card right, left, up and down. For a card 300 wide,
// direction 1 at value 0.5 gives an offset of -150 and half opacity. The offset is always added to
// the start point, so rounding does not add up over the steps.
void CtxScrollingCard::slot_updateScrollStep(qreal value)
{
    if (!m_incoming || !m_outgoing)
        return;
    const QSizeF size = m_outgoing->geometry().size();
    QPointF offset;
    switch (m_direction) {
    case 0:
        offset = QPointF(value * size.width(), 0);
        break;
    case 1:
        offset = QPointF(-value * size.width(), 0);
        break;
    case 2:
        offset = QPointF(0, -value * size.height());
        break;
    case 3:
        offset = QPointF(0, value * size.height());
        break;
    // Any other direction leaves the offset at zero, and the card only fades.
    default:
        break;
    }
    m_outgoing->setPos(m_startPoint + offset);
    m_outgoing->setOpacity(1 - value);
}

// The outgoing card gets its place and opacity back although it is hidden, so that it can come in
// again later. The incoming card takes over the place the outgoing one started from.
void CtxScrollingCard::slot_scrollTimeLineFinished()
{
    if (m_outgoing) {
        m_outgoing->setPos(m_startPoint);
        m_outgoing->setVisible(false);
        m_outgoing->setOpacity(1);
    }
    if (m_incoming)
        m_incoming->setPos(m_startPoint);
    emit signal_animationFinished();
}

// ---------------------------------------------------------------- cross-fade

CtxCrossFadeCard::CtxCrossFadeCard(QGraphicsWidget *parent)
    : CtxAbstractCardAnimation(parent)
{
    // With the default duration of 400 ms this gives about five steps.
    m_timeLine->setUpdateInterval(80);
    m_timeLine->setDuration(themeDuration("ctxbasecard.properties", "SD_fade_duration"));
    connect(m_timeLine, &QTimeLine::valueChanged, this, &CtxCrossFadeCard::slot_updateFadeStep);
    connect(m_timeLine, &QTimeLine::finished, this, &CtxCrossFadeCard::slot_fadeTimeLineFinished);
}

// Unlike the slide, a missing card stays null here; each later step checks for it, and the other
// card fades alone.
void CtxCrossFadeCard::setWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing)
{
    stopQuietly(m_timeLine);
    m_incoming = incoming;
    m_outgoing = outgoing;
}

// The parameter is unused because a fade has no direction. The incoming card is made transparent
// before it is shown, and the outgoing one lies one level above it.
void CtxCrossFadeCard::start(int)
{
    if (isRunning())
        return;
    if (m_outgoing) {
        m_outgoing->setZValue((m_incoming ? m_incoming->zValue() : 0) + 1);
        m_outgoing->setVisible(true);
    }
    if (m_incoming) {
        m_incoming->setOpacity(0);
        m_incoming->setVisible(true);
    }
    m_timeLine->setStartFrame(0);
    m_timeLine->start();
}

// The two opacities add up to 1: at value 0.25 the outgoing card is at 0.75 and the incoming one
// at 0.25.
void CtxCrossFadeCard::slot_updateFadeStep(qreal value)
{
    if (m_outgoing)
        m_outgoing->setOpacity(1 - value);
    if (m_incoming)
        m_incoming->setOpacity(value);
}

// Full opacity is set outright, because a fade cut short may have stopped at any value. The hidden
// card gets it too, or it would come back translucent in a transition that does not touch opacity.
void CtxCrossFadeCard::slot_fadeTimeLineFinished()
{
    if (m_incoming)
        m_incoming->setOpacity(1);
    if (m_outgoing) {
        m_outgoing->setOpacity(1);
        m_outgoing->setVisible(false);
    }
    emit signal_animationFinished();
}
