/*
 * Shows a host widget with its cards at a fixed place on the screen, runs its transitions and
 * hides it after a time. showCard() starts the transition and arms the timer, whose timeout leads
 * through slot_timeout() to hideCard(). Sizes belong to the scale recorded in m_builtScale:
 * updateGeometry() bridges a later change by scaling the host, while rebuildCardsOutOfScale()
 * replaces the cards. Once m_stopped is set, showing, hiding, timeouts and actions return early.
 */
#include "orvanetv/ctx_base_card_control.h"

#include "orvanetv/action.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QGraphicsWidget>
#include <QTimer>
#include <QtMath>

namespace {

int scaledSize(const Properties *theme, const char *key)
{
    // A missing or negative size becomes exactly -1; it is not scaled, so it stays recognisable as
    // unset.
    const int value = theme->getInt(key, -1);
    return value >= 0 ? int(ScreenGeometryUtils::scaled(value)) : -1;
}

} // namespace

// Hides the card at once but leaves its deletion to the event loop, so a card may be retired while
// one of its own handlers is still running.
void CardRetirement::operator()(QGraphicsWidget *card) const
{
    if (!card)
        return;
    card->hide();
    card->deleteLater();
}

CtxBaseCardControl::CtxBaseCardControl()
    : QObject(nullptr)
{
    m_timer = new QTimer;
    m_stopped = false;
    const Properties *theme = ThemeHandler::instance()->getProperties(QStringLiteral("ctxbasecard.properties"));
    m_host = new CtxContextCard;
    m_backgroundColor = ScreenGeometryUtils::parseColor(
        QString::fromStdString(theme->getString("background-color", "00FF00")), QColor(0, 255, 0));
    m_shown = false;
    m_cardWidth = scaledSize(theme, "width");
    m_cardHeight = scaledSize(theme, "height");
    // Needed before updateGeometry() runs below, since sizeRatio() divides by it.
    m_builtScale = ScreenGeometryUtils::scaleFactor();
    // Theme times are in seconds, the timer counts milliseconds: the default 7 becomes 7000.
    m_fadeoutTime = theme->getInt("fadeout-time", 7) * 1000;
    m_hideTime = m_fadeoutTime;
    m_longTimeout = theme->getInt("long-timeout", 120) * 1000;
    const int infinite = theme->getInt("infinite_hide_timeout", INFINITE_TIMEOUT);
    // The marker must not be multiplied, or it would no longer be told apart from a real time.
    m_infiniteTimeout = infinite <= INFINITE_TIMEOUT ? INFINITE_TIMEOUT : infinite * 1000;
    m_host->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_host, &CtxContextCard::signal_animationFinished, this, &CtxBaseCardControl::slot_animationFinished);
    connect(m_host, &CtxContextCard::signal_visibilityChanged, this, &CtxBaseCardControl::slot_visibilityChanged);
    connect(m_timer, &QTimer::timeout, this, &CtxBaseCardControl::slot_timeout);
    m_animationParam = 1;
    m_animationType = 3;
    m_host->resize(m_cardWidth, m_cardHeight);
    CtxBaseCardControl::updateGeometry();
    m_host->View::hide();
}

// The host and timer are owned here. All connections are cut before the deletes, so nothing they
// emit while going can reach a slot of this half-destroyed object.
CtxBaseCardControl::~CtxBaseCardControl()
{
    m_timer->stop();
    disconnect(this, nullptr, this, nullptr);
    disconnect(m_host, nullptr, this, nullptr);
    disconnect(m_timer, nullptr, this, nullptr);
    delete m_host;
    delete m_timer;
}

void CtxBaseCardControl::stop()
{
    m_stopped = true;
    hideCard();
    m_timer->stop();
}

void CtxBaseCardControl::setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing)
{
    m_host->setCards(incoming, outgoing);
}

void CtxBaseCardControl::setAnimation(int type, int param)
{
    m_animationType = type;
    m_host->setAnimationType(type);
    m_animationParam = param;
}

void CtxBaseCardControl::setPos(qreal x, qreal y)
{
    // The place is kept apart from the host's own position, so that restorePosition() can bring
    // the host back after it was moved.
    m_posX = int(x);
    m_posY = int(y);
    // Whole pixels, the same place restorePosition() gives back.
    m_host->setPos(m_posX, m_posY);
}

void CtxBaseCardControl::resize(qreal w, qreal h)
{
    m_host->resize(w, h);
}

// Reads the sizes again and records the new scale before placing the host, so the ratio used by
// updateGeometry() is back at 1.
void CtxBaseCardControl::rebuildAtCurrentScale()
{
    const Properties *theme = ThemeHandler::instance()->getProperties(QStringLiteral("ctxbasecard.properties"));
    m_cardWidth = scaledSize(theme, "width");
    m_cardHeight = scaledSize(theme, "height");
    m_builtScale = ScreenGeometryUtils::scaleFactor();
    updateGeometry();
}

// Returns false, with nothing changed, if there are no cards or they already fit the current
// scale. The old cards are held until the new ones have taken over their shown state.
bool CtxBaseCardControl::rebuildCardsOutOfScale()
{
    if (!hasCards() || !builtAtOtherScale())
        return false;
    const OldCards old = rebuildCards();
    showAsBefore(old);
    return true;
}

CtxBaseCardControl::OldCards CtxBaseCardControl::rebuildCards()
{
    OldCards old;
    for (QGraphicsWidget *card : takeCards()) {
        // A visible card counts as shown only while the control itself is shown. A null card keeps
        // its place in the list, marked as not shown.
        const bool shown = isShown() && card && card->isVisible();
        old.push_back({RetiredCard<QGraphicsWidget>(card), shown});
    }
    // Unscaled host and card sizes of the new scale, placed for the screen.
    rebuildAtCurrentScale();
    makeCards();
    carryContent(old);
    // The host lets go of the old cards before they go.
    handCardsToHost();
    return old;
}

bool CtxBaseCardControl::builtAtOtherScale() const
{
    // The scales are floating-point results, so a tiny rounding difference must not set off a
    // rebuild.
    return !qFuzzyCompare(m_builtScale, ScreenGeometryUtils::scaleFactor());
}

// Tells how much to scale a host built at another scale. With a font floor in force, a build at
// 2.0 shown at 0.5 would give 0.25, but is held at 0.5, which is scale 1. A build at 0.8 shown at
// 0.5 stays at 1.
qreal CtxBaseCardControl::sizeRatio() const
{
    const qreal now = ScreenGeometryUtils::scaleFactor();
    // An unusable scale on either side falls back to no scaling instead of a division by zero.
    if (m_builtScale <= 0 || now <= 0)
        return 1;
    const qreal ratio = now / m_builtScale;
    if (ScreenGeometryUtils::minimumFontPixels() < 1)
        return ratio;
    // Text keeps the theme's floor only down to scale 1 (a fresh build raises
    // it, a scaled card cannot): the host shrinks no further than that, nor
    // below its build when built under scale 1, where the floor already held.
    return qMax(ratio, qMin(1.0, 1.0 / m_builtScale));
}

// The bounding rectangle is in the host's own units, so its size is multiplied by the host's
// scale; the position is already in the parent's.
QRectF CtxBaseCardControl::shownRect(const QGraphicsItem *host)
{
    if (!host)
        return QRectF();
    const QRectF own = host->boundingRect();
    return QRectF(host->pos(), own.size() * host->scale());
}

void CtxBaseCardControl::updateGeometry()
{
    const QSize screen = ScreenGeometryUtils::screenSize();
    // The cards' own sizes and fonts stay those of the build: a change of
    // display mode scales the host instead of building every card again.
    const qreal ratio = sizeRatio();
    m_host->setScale(ratio);
    const qreal width = m_cardWidth * ratio;
    const qreal height = m_cardHeight * ratio;
    qreal x, y;
    // On a 1280 x 720 screen, a 400 x 200 card at ratio 1 gets x = 1280 - 400 - 51 = 829 and y =
    // 720 - 200 - 108 = 412.
    if (screen.height() > 600) {
        // Bottom right: 4 % from the right edge, 15 % from the bottom.
        x = screen.width() - width - qRound(screen.width() * 0.04);
        y = screen.height() - height - qRound(screen.height() * 0.15);
    } else {
        x = screen.width() - width - qRound(screen.width() * 0.02);
        y = (screen.height() - height) * 0.5;
    }
    // The unscaled size is right here: the ratio is already applied through setScale(), and using
    // width and height would apply it twice.
    m_host->resize(m_cardWidth, m_cardHeight);
    setPos(x, y);
}

CtxContextCard *CtxBaseCardControl::contextCard()
{
    return m_host;
}

void CtxBaseCardControl::setAnimationsEnabled(bool enabled)
{
    m_host->setAnimationsEnabled(enabled);
}

void CtxBaseCardControl::showCard(int timeout)
{
    if (m_stopped)
        return;
    setShown(true);
    m_host->View::show();
    m_host->startTransition(m_animationType, m_animationParam);
    m_timer->stop();
    // A positive timeout is taken as milliseconds, 0 means the theme's fade-out time, the marker
    // the infinite setting, and other negative values the long timeout.
    if (timeout > 0)
        m_hideTime = timeout;
    else if (timeout == 0)
        m_hideTime = m_fadeoutTime;
    else if (timeout == INFINITE_TIMEOUT)
        m_hideTime = m_infiniteTimeout;
    else
        m_hideTime = m_longTimeout;
    startHideTimer();
}

// Zero falls back to the fade-out time. A negative time starts no timer, so the card stays until
// something else hides it.
void CtxBaseCardControl::startHideTimer()
{
    if (m_hideTime == 0)
        m_hideTime = m_fadeoutTime;
    if (m_hideTime > 0) {
        m_timer->stop();
        m_timer->setSingleShot(true);
        m_timer->start(m_hideTime);
    }
}

void CtxBaseCardControl::stopHideTimer()
{
    m_timer->stop();
}

// The shown state drops at once, while the transition may still be running; the signal goes out
// here and again when the host reports its end.
void CtxBaseCardControl::hideCard()
{
    if (m_stopped)
        return;
    setShown(false);
    m_host->startHideTransition(m_animationType, m_animationParam);
    m_timer->stop();
    emit signal_visibilityChanged();
}

bool CtxBaseCardControl::closesCard(int actionType)
{
    switch (actionType) {
    case Action::ACTION1:
    case Action::ACTION2:
    case Action::ACTION3:
    case Action::ACTION4:
    case Action::ENTER:
    case Action::INFO:
        return true;
    default:
        return false;
    }
}

// The action is consumed only if the host was visible; otherwise a key such as ENTER passes on
// unchanged.
void CtxBaseCardControl::handleAction(Action *action)
{
    if (m_stopped || !action || !closesCard(action->type()) || !m_host->isVisible())
        return;
    hideCard();
    action->setType(Action::NO_ACTION);
}

void CtxBaseCardControl::restorePosition()
{
    m_host->setPos(m_posX, m_posY);
}

void CtxBaseCardControl::setShown(bool shown)
{
    m_shown = shown;
}

bool CtxBaseCardControl::isShown()
{
    return m_shown;
}

void CtxBaseCardControl::slot_timeout()
{
    if (m_stopped)
        return;
    hideCard();
    m_timer->stop();
    // Sent only on this path, so a listener can tell a card that timed out from one closed by a
    // key.
    emit signal_visibilityStateChanged();
}

void CtxBaseCardControl::slot_animationFinished()
{
    emit signal_visibilityChanged();
}

void CtxBaseCardControl::slot_visibilityChanged()
{
    emit signal_visibilityChanged();
}

QGraphicsWidget *CtxBaseCardControl::cardView()
{
    return m_host;
}
