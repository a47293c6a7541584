#pragma once

#include <QGesture>
#include <QObject>
#include <QPointF>
#include <QTimer>

#include <functional>

class QTouchEvent;
class QWheelEvent;

// A recognised swipe: direction 1 up, 2 down, 3 left, 4 right; state 1
// started, 2 updated, 3 finished, 4 canceled. Valid only during the signal
// that carries it.
class SwipeGesture : public QGesture
{
public:
    SwipeGesture();

    virtual void setState(int state) { m_state = state; }
    virtual int state() const { return m_state; }
    virtual int direction() const { return m_direction; }
    virtual void setDirection(int direction) { m_direction = direction; }
    virtual void setStartPoint(QPointF point) { m_startPoint = point; }
    virtual QPointF startPoint() const { return m_startPoint; }

private:
    int m_direction = 0;
    int m_state;
    QPointF m_startPoint;
};

// Turns a left-button release far enough from its press into a swipe.
// Install it as event filter on a widget, graphics widget or scene.
class SwipeGestureRecognizer : public QObject
{
    Q_OBJECT

public:
    explicit SwipeGestureRecognizer(QObject *parent = nullptr);
    ~SwipeGestureRecognizer() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void startGesture(QPointF pos);
    bool recognize(QPointF start, QPointF end);
    int threshold() const { return m_threshold; }
    SwipeGesture *gesture() const { return m_gesture; }

signals:
    void signal_swipeTriggered(SwipeGesture *gesture, QObject *target);

private:
    bool finishGesture(QObject *watched, QPointF end);

    int m_threshold;
    SwipeGesture *m_gesture;
};

// Turns wheel notches, wheel bursts and touch-pad strokes, fed in by the
// owner, into swipes; blocks for 250 ms after each one.
class MouseWheelFilter : public QObject
{
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit MouseWheelFilter(QObject *parent = nullptr);
    ~MouseWheelFilter() override;

    void handleWheelEvent(QWheelEvent *event, QObject *target);
    void handleTouchEvent(QTouchEvent *event, QObject *target);
    void triggerSwipe(QObject *target);
    // Tests replace the clock; null restores the steady clock.
    void setClock(Clock clock);
    bool isBlocked() const { return m_blocked; }
    QTimer *blockTimer() { return &m_timer; }

signals:
    void signal_swipeTriggered(SwipeGesture *gesture, QObject *target);

public slots:
    void slot_touchHandlingTimeout();

private:
    qint64 now() const;

    bool m_touching = false;
    bool m_blocked = false;
    int m_horizontalSum = 0;
    int m_verticalSum = 0;
    qint64 m_burstStart;
    qint64 m_lastEvent;
    SwipeGesture *m_gesture;
    QTimer m_timer;
    Clock m_clock;
};
