#pragma once

#include <QEasingCurve>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

#include <functional>

class QAbstractScrollArea;
class QScrollBar;

// Page-snapping scrolling of a scroll area whose content is a grid of equal
// columns and rows: horizontally a drag flips to the next or previous page
// or springs back, in an animation; vertically it drags and coasts on a
// 60 ms tick. Also offers programmatic page moves.
class AdvancedKineticScroller : public QObject
{
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock; the wheel throttle reads it.
    using WheelClock = std::function<qint64()>;

    explicit AdvancedKineticScroller(QObject *parent = nullptr);
    ~AdvancedKineticScroller() override;

    void setScrollArea(QAbstractScrollArea *area);
    void removeScrollArea();
    void reset();

    void setPageWidth(int width);
    void setRowHeight(int height);
    // Also makes the trigger width 3/4 of a column while none is set.
    void setColumnWidth(int width);
    // Rounded down to whole rows when the row height is known.
    void setPageHeight(int height);
    // Negative means 0, which turns page flipping by drag off.
    void setTriggerWidth(int width);
    void setAnimationDuration(int ms) { m_animationDuration = ms; }
    void setEasingCurve(QEasingCurve::Type type) { m_easingCurve = QEasingCurve(type); }
    void setEnabled(bool on) { m_enabled = on; }
    void setVerticalScrollEnabled(bool on) { m_verticalScrollEnabled = on; }

    bool isAnimating() const { return m_horizontalAnimating || m_verticalAnimating; }
    // Recomputes both current pages; returns the vertical one.
    int updateCurrentPage();

    void nextPage();
    void previousPage();
    void scrollToColumn(int column);
    void scrollToRow(int row);
    void jumpToColumn(int column);
    // -1 leaves an axis alone.
    void scrollTo(int x, int y);

    bool eventFilter(QObject *watched, QEvent *event) override;

    int currentHorizontalPage() const { return m_currentHorizontalPage; }
    int currentVerticalPage() const { return m_currentVerticalPage; }
    double pageWidth() const { return m_pageWidth; }
    double pageHeight() const { return m_pageHeight; }
    double columnWidth() const { return m_columnWidth; }
    double rowHeight() const { return m_rowHeight; }
    double triggerWidth() const { return m_triggerWidth; }
    int animationDuration() const { return m_animationDuration; }
    QEasingCurve easingCurve() const { return m_easingCurve; }
    double verticalVelocity() const { return m_verticalVelocity; }
    bool isDragging() const { return m_dragging; }
    bool isTicking() const { return m_timer.isActive(); }

    // One throttle is shared by every scroller of the process. An empty
    // function restores the monotonic clock; the reset forgets the last wheel.
    static void setWheelClock(WheelClock clock);
    static void resetWheelThrottle();

signals:
    void signal_autoScrollFinished();
    void signal_pageMoved();

public slots:
    void slot_timeout();
    void horizontalScrollAnimFinished();
    void verticalScrollAnimFinished();

private:
    enum class ReleaseMove { None, Next, Previous, SnapBack };

    int columnToPage(int column) const;
    int rowToPage(int row) const;
    int lastHorizontalPage() const;
    int lastVerticalPage() const;
    int horizontalPageOffset(int page) const;
    int verticalPageOffset(int page) const;
    void snapToCurrentPage();
    void animateScroll(QScrollBar *bar, double target, bool horizontal);
    void finishAutoScroll();
    void kineticStep();
    void zeroVerticalMotion();
    bool handlePress(const QPointF &global);
    bool handleRelease(const QPointF &global, ReleaseMove *move);
    bool handleMove(const QPointF &global, bool *pageMoved);
    bool handleWheel();

    QTimer m_timer;
    QEasingCurve m_easingCurve{QEasingCurve::InOutCubic};
    QMutex m_mutex;
    QAbstractScrollArea *m_area = nullptr;
    QPointer<QObject> m_areaObject;
    int m_animationDuration = 1000;
    bool m_horizontalRequest = false;
    bool m_verticalRequest = false;
    int m_currentHorizontalPage = 0;
    int m_currentVerticalPage = 0;
    double m_horizontalTarget = 0;
    double m_verticalTarget = 0;
    double m_pageWidth = 0;
    double m_columnWidth = 0;
    double m_pageHeight = 0;
    double m_rowHeight = 0;
    double m_triggerWidth = 0;
    double m_verticalVelocity = 0;
    double m_accumulatedDragY = 0;
    double m_previousTickDragY = 0;
    QPointF m_pressPos;
    QPointF m_releasePos;
    QPointF m_lastPos;
    QPointF m_currentPos;
    int m_horizontalDrag = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_verticalScrollEnabled = true;
    bool m_horizontalAnimating = false;
    bool m_verticalAnimating = false;
    bool m_enabled = true;
};
