#pragma once

#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

class QAbstractScrollArea;

// Drag-and-flick scrolling for any scroll area: moves both scroll bars while
// the left button drags, samples the speed every 30 ms and lets the content
// coast after the release, decaying by 1/20 per tick. Wheel events move the
// bars directly.
class KineticScroller : public QObject
{
    Q_OBJECT

public:
    explicit KineticScroller(QObject *parent = nullptr);
    ~KineticScroller() override;

    void setScrollArea(QAbstractScrollArea *area);
    void removeScrollArea();
    void stop();
    void setPassThrough(bool on) { m_passThrough = on; }
    bool isUpwardDrag() const { return m_upwardDrag; }
    bool eventFilter(QObject *watched, QEvent *event) override;

    // For tests and owners that look at the motion.
    QPointF velocity() const { return m_velocity; }
    bool isDragging() const { return m_dragging; }
    bool isTicking() const { return m_timer.isActive(); }
    int threshold() const { return m_threshold; }

public slots:
    void slot_timeout();

private:
    void zeroMotion();
    void kineticStep();
    bool handleRelease(const QPointF &global);
    bool handleMove(const QPointF &global);
    bool handleWheel(QEvent *event);

    QTimer m_timer;
    QMutex m_mutex;
    QAbstractScrollArea *m_area = nullptr;
    // Tells whether the area still exists when the scroller goes.
    QPointer<QObject> m_areaObject;
    QPointF m_velocity;
    QPointF m_accumulatedDrag;
    QPointF m_previousTickDrag;
    QPointF m_lastPos;
    QPointF m_currentPos;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_upwardDrag = false;
    bool m_passThrough = false;
    int m_threshold;
};
