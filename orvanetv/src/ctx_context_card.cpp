/*
 * Shows a pair of cards and changes between them with one of three transitions: flip, scroll or
 * cross-fade. setCards gives the pair to the transitions, startTransition and startHideTransition
 * run one, and slot_animationFinished deals with its end. A request that arrives while a
 * transition runs waits in a single pending slot and starts when that one has ended. m_mutex
 * guards the pending request and the hiding flag, and is released before calls that can come back
 * into this class. Wheel and touch events are passed on as signals.
 */
#include "orvanetv/ctx_context_card.h"

#include "orvanetv/ctx_card_animations.h"
#include "orvanetv/screen_geometry_utils.h"

#include <QGraphicsSceneWheelEvent>
#include <QMutexLocker>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

CtxContextCard::CtxContextCard(QGraphicsWidget *parent)
    : View(QStringLiteral("CtxContextCard"), parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAcceptTouchEvents(true);
    // The keys are the type numbers that callers pass; type 0 has no entry and means no animation.
    // Cross-fade is current until another type is chosen.
    auto *flip = new CtxFlipWidget(this);
    flip->setDuration(500);
    m_transitions.insert(1, flip);
    m_transitions.insert(2, new CtxScrollingCard(this));
    m_transitions.insert(3, new CtxCrossFadeCard(this));
    m_current = m_transitions.value(3);
    for (CtxAbstractCardAnimation *transition : qAsConst(m_transitions))
        connect(transition, &CtxAbstractCardAnimation::signal_animationFinished, this,
                &CtxContextCard::slot_animationFinished);
    setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()), QSize(-1, -1));
    setVisible(false);
    View::loadTheme();
}

CtxContextCard::~CtxContextCard()
{
    disconnect(this, nullptr, this, nullptr);
    for (CtxAbstractCardAnimation *transition : qAsConst(m_transitions)) {
        disconnect(transition, nullptr, this, nullptr);
        delete transition;
    }
    m_transitions.clear();
    m_current = nullptr;
}

void CtxContextCard::setAnimationType(int type)
{
    // An unknown type keeps the transition chosen before.
    if (m_transitions.contains(type))
        m_current = m_transitions.value(type);
}

bool CtxContextCard::isAnimating()
{
    for (CtxAbstractCardAnimation *transition : qAsConst(m_transitions))
        if (transition->isRunning())
            return true;
    return false;
}

void CtxContextCard::finishRunningTransitions()
{
    // Transitions ended here may call slot_animationFinished; the flag stops it from starting the
    // waiting request before setCards has stored the new pair. setCards starts that request at its
    // end.
    m_holdPending = true;
    for (CtxAbstractCardAnimation *transition : qAsConst(m_transitions))
        transition->finishNow();
    m_holdPending = false;
}

void CtxContextCard::placeTransitions()
{
    for (CtxAbstractCardAnimation *transition : qAsConst(m_transitions)) {
        transition->setWidgets(m_cardIn, m_cardOut);
        const QPointF delta = transition->pos() - pos();
        if (std::fabs(delta.x()) > 1e-12 || std::fabs(delta.y()) > 1e-12)
            transition->setPos(pos());
        if (transition->size() != size())
            transition->resize(size());
    }
}

void CtxContextCard::setCards(QGraphicsWidget *first, QGraphicsWidget *second)
{
    // A pair changed mid-transition would leave cards half faded, turned or
    // moved, and a waiting request would wait for an end that never comes.
    const bool interrupted = isAnimating();
    if (interrupted)
        finishRunningTransitions();

    // With animations enabled, a null argument leaves the stored card in place.
    if (first) {
        m_cardIn = first;
        first->update();
    }
    if (second) {
        m_cardOut = second;
        second->update();
    }
    update();
    // Without animations the pair is stored crosswise, so the card that startTransition then makes
    // visible through m_cardOut is first.
    if (!m_animationsEnabled) {
        m_cardIn = second;
        m_cardOut = first;
    }
    if (m_cardIn && m_cardOut) {
        if (m_animationsEnabled)
            placeTransitions();
        for (QGraphicsWidget *card : {m_cardIn, m_cardOut}) {
            card->setPos(0, 0);
            card->setOpacity(1);
        }
        m_current->setWidgets(m_cardIn, m_cardOut);
    }

    if (interrupted)
        runPendingRequest();
}

void CtxContextCard::startTransition(int type, int param)
{
    QMutexLocker lock(&m_mutex);
    // A show requested during a running hide clears the flag, so the end of that hide no longer
    // hides the cards.
    m_hiding = false;
    if (m_animationsEnabled && type != 0) {
        if (m_current->isRunning() || isAnimating()) {
            // There is one pending slot: a later show or hide request replaces the waiting one.
            m_pendingRequest = SHOW_REQUEST;
            m_pendingType = type;
            m_pendingParam = param;
            return;
        }
        setAnimationType(type);
        CtxAbstractCardAnimation *transition = m_current;
        // slot_animationFinished takes the same mutex, so the lock must not be held in case start
        // ends the transition at once.
        lock.unlock();
        transition->start(param);
        return;
    }
    lock.unlock();
    if (m_cardIn)
        m_cardIn->update();
    if (m_cardOut) {
        m_cardOut->update();
        m_cardOut->setVisible(true);
    }
    update();
}

void CtxContextCard::startHideTransition(int type, int param)
{
    QMutexLocker lock(&m_mutex);
    if (m_animationsEnabled && type != 0) {
        if (isAnimating()) {
            m_pendingRequest = HIDE_REQUEST;
            m_pendingType = type;
            m_pendingParam = param;
            return;
        }
        m_hiding = true;
        setAnimationType(type);
        lock.unlock();
        // The hide runs with the cards exchanged: a pair A, B becomes B, A for the transition, and
        // slot_animationFinished exchanges it back to A, B.
        setCards(m_cardOut, m_cardIn);
        m_current->start(param);
        return;
    }
    lock.unlock();
    hideImmediately();
}

void CtxContextCard::hideImmediately()
{
    View::hide();
    update();
    emit signal_visibilityChanged();
}

void CtxContextCard::slot_animationFinished()
{
    QMutexLocker lock(&m_mutex);
    const bool hideEnded = m_hiding;
    m_hiding = false;
    lock.unlock();
    if (hideEnded) {
        setCards(m_cardOut, m_cardIn);
        for (QGraphicsWidget *card : {m_cardIn, m_cardOut})
            if (card) {
                card->update();
                card->setVisible(false);
            }
        update();
        View::hide();
    }
    emit signal_animationFinished();
    if (!m_holdPending)
        runPendingRequest();
}

void CtxContextCard::runPendingRequest()
{
    QMutexLocker lock(&m_mutex);
    // The request is copied and cleared first, since the call below can queue a new one, which
    // must not be wiped.
    const int request = m_pendingRequest;
    const int type = m_pendingType;
    const int param = m_pendingParam;
    m_pendingRequest = NO_REQUEST;
    lock.unlock();
    if (request == SHOW_REQUEST)
        startTransition(type, param);
    else if (request == HIDE_REQUEST)
        startHideTransition(type, param);
}

bool CtxContextCard::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        emit signal_wheelEvent(static_cast<QWheelEvent *>(event), this);
        event->accept();
        return true;
    case QEvent::GraphicsSceneWheel: {
        // Inside a scene the wheel comes as a scene event; owners take the
        // widget form.
        auto *sceneWheel = static_cast<QGraphicsSceneWheelEvent *>(event);
        const QPoint angle = sceneWheel->orientation() == Qt::Horizontal ? QPoint(sceneWheel->delta(), 0)
                                                                         : QPoint(0, sceneWheel->delta());
        // The event lives on the stack, so receivers must use it within the emit; a queued
        // connection would get a dangling pointer. A vertical delta of 120 becomes the angle (0,
        // 120).
        QWheelEvent wheel(sceneWheel->pos(), sceneWheel->screenPos(), QPoint(), angle, sceneWheel->buttons(),
                          sceneWheel->modifiers(), Qt::NoScrollPhase, false);
        emit signal_wheelEvent(&wheel, this);
        event->accept();
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        emit signal_touchEvent(static_cast<QTouchEvent *>(event), this);
        // Qt sends the updates and the end of a touch only to an item that accepted its begin.
        event->accept();
        return true;
    default:
        return View::event(event);
    }
}
