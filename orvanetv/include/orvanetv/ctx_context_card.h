#pragma once

#include "orvanetv/view.h"

#include <QHash>
#include <QMutex>

class CtxAbstractCardAnimation;
class QTouchEvent;
class QWheelEvent;

// The host view of one card control: two card slots and three transitions
// between them (1 flip, 2 slide, 3 cross-fade). Requests are serialised:
// while a transition runs, the latest request waits and runs at its end.
class CtxContextCard : public View
{
    Q_OBJECT

public:
    enum Pending { NO_REQUEST = 0, SHOW_REQUEST = 1, HIDE_REQUEST = 2 };

    explicit CtxContextCard(QGraphicsWidget *parent = nullptr);
    ~CtxContextCard() override;

    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    void setAnimationsEnabled(bool enabled) { m_animationsEnabled = enabled; }
    bool animationsEnabled() const { return m_animationsEnabled; }
    void setAnimationType(int type);
    // first comes in, second goes out. A transition still running is first
    // brought to its end (with its end report), then the pair is set and a
    // waiting request runs.
    void setCards(QGraphicsWidget *first, QGraphicsWidget *second);
    bool isAnimating();
    void startTransition(int type, int param);
    void startHideTransition(int type, int param);

    CtxAbstractCardAnimation *transition(int type) const { return m_transitions.value(type); }
    CtxAbstractCardAnimation *currentTransition() const { return m_current; }
    QGraphicsWidget *cardIn() const { return m_cardIn; }
    QGraphicsWidget *cardOut() const { return m_cardOut; }
    bool isHiding() const { return m_hiding; }
    int pendingRequest() const { return m_pendingRequest; }
    int pendingType() const { return m_pendingType; }
    int pendingParam() const { return m_pendingParam; }

signals:
    void signal_visibilityChanged();
    void signal_animationFinished();
    void signal_wheelEvent(QWheelEvent *event, QObject *sender);
    void signal_touchEvent(QTouchEvent *event, QObject *sender);

public slots:
    void slot_animationFinished();

protected:
    bool event(QEvent *event) override;

private:
    void hideImmediately();
    void finishRunningTransitions();
    void runPendingRequest();
    void placeTransitions();

    QHash<int, CtxAbstractCardAnimation *> m_transitions;
    CtxAbstractCardAnimation *m_current = nullptr;
    QGraphicsWidget *m_cardIn = nullptr;
    QGraphicsWidget *m_cardOut = nullptr;
    bool m_animationsEnabled = false;
    bool m_hiding = false;
    // Set while setCards ends a transition: the waiting request runs after
    // the new pair is in place, not at that forced end.
    bool m_holdPending = false;
    int m_pendingRequest = NO_REQUEST;
    int m_pendingType = 0;
    int m_pendingParam = 1;
    // Guards the request state only; no signal is emitted while it is held.
    QMutex m_mutex;
};
