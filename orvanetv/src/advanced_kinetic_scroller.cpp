/*
 * Filters the mouse and wheel events of a scroll area to give dragging, a vertical coast after
 * release, and animated page moves. A press starts the timer, moves shift the scroll bars at once,
 * and timer ticks measure a vertical velocity that later ticks use up after the release. The
 * release also decides, from the horizontal distance, between next page, previous page and a
 * return. Press, move, release and tick share the drag state under m_mutex, while page moves and
 * signals run after it is let go. While an animation runs, events pass through untouched.
 */
#include "orvanetv/advanced_kinetic_scroller.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <cmath>
#include <mutex>

namespace {

// Both the sampling period while the button is down and the step period of the coast, so a change
// alters the measured speed and the coast's pace.
const int TICK_MS = 60;
const double MAX_VELOCITY = 100.0;
const qint64 WHEEL_THROTTLE_MS = 75;

double manhattan(const QPointF &p)
{
    return std::fabs(p.x()) + std::fabs(p.y());
}

// One state for all scrollers in the process, since it lives in a function static: a wheel event
// that passes in one list also holds back the next in another. holdsTime tells a first event from
// one at time 0.
struct WheelThrottle
{
    std::mutex mutex;
    AdvancedKineticScroller::WheelClock clock;
    bool holdsTime = false;
    qint64 lastWheel = 0;
};

WheelThrottle &wheelThrottle()
{
    static WheelThrottle throttle;
    return throttle;
}

qint64 monotonicMs()
{
    static QElapsedTimer timer;
    static std::once_flag started;
    std::call_once(started, [] { timer.start(); });
    return timer.elapsed();
}

// True when a wheel event may scroll now; a passing one restarts the window.
bool wheelMayPass()
{
    WheelThrottle &throttle = wheelThrottle();
    std::lock_guard<std::mutex> hold(throttle.mutex);
    // The clock is called with the lock held, so it must not call setWheelClock or
    // resetWheelThrottle, which take the same lock.
    const qint64 now = throttle.clock ? throttle.clock() : monotonicMs();
    // After a pass at 1000 ms an event at 1074 is refused and one at 1075 passes; a refused event
    // does not lengthen the wait. The absolute difference keeps a clock that jumps far back from
    // blocking the wheel.
    if (throttle.holdsTime && std::llabs(now - throttle.lastWheel) < WHEEL_THROTTLE_MS)
        return false;
    throttle.holdsTime = true;
    throttle.lastWheel = now;
    return true;
}

// A page of a position; a page size of 0 has only page 0.
int pageOfValue(double value, double pageSize)
{
    if (pageSize <= 0)
        return 0;
    // Rounding up makes the shortened last page count as a page: with a maximum of 250 and pages
    // of 100, the end position 250 is page 3, matching pageLimit and pageOffset. A position just
    // past 0 is already page 1.
    return static_cast<int>(std::ceil(value / pageSize));
}

int pageOfCell(int cell, double cellSize, double pageSize)
{
    const double position = cell * cellSize;
    if (pageSize <= 0 || position < pageSize)
        return 0;
    return static_cast<int>(std::floor(position / pageSize));
}

// One past the last page that starts at a whole page size.
int pageLimit(int maximum, double pageSize)
{
    if (pageSize <= 0)
        return 0;
    return static_cast<int>(maximum / pageSize + 1);
}

int pageOffset(int page, int maximum, double pageSize)
{
    if (page <= 0)
        return 0;
    if (page < pageLimit(maximum, pageSize))
        return static_cast<int>(page * pageSize);
    return maximum;
}

} // namespace

AdvancedKineticScroller::AdvancedKineticScroller(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(TICK_MS);
    connect(&m_timer, &QTimer::timeout, this, &AdvancedKineticScroller::slot_timeout);
}

AdvancedKineticScroller::~AdvancedKineticScroller()
{
    // An area that owns the scroller is already half destroyed here.
    if (m_areaObject && m_areaObject.data() != parent())
        removeScrollArea();
}

void AdvancedKineticScroller::setWheelClock(WheelClock clock)
{
    WheelThrottle &throttle = wheelThrottle();
    std::lock_guard<std::mutex> hold(throttle.mutex);
    throttle.clock = std::move(clock);
}

void AdvancedKineticScroller::resetWheelThrottle()
{
    WheelThrottle &throttle = wheelThrottle();
    std::lock_guard<std::mutex> hold(throttle.mutex);
    throttle.holdsTime = false;
}

void AdvancedKineticScroller::setScrollArea(QAbstractScrollArea *area)
{
    if (!area)
        return;
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    m_area = area;
    m_areaObject = area;
}

// Takes no lock of its own, because handlePress calls it with m_mutex held.
void AdvancedKineticScroller::zeroVerticalMotion()
{
    m_verticalVelocity = 0;
    m_accumulatedDragY = 0;
    m_previousTickDragY = 0;
}

void AdvancedKineticScroller::removeScrollArea()
{
    if (!m_area)
        return;
    zeroVerticalMotion();
    m_horizontalDrag = 0;
    QMutexLocker lock(&m_mutex);
    m_timer.stop();
    m_area->removeEventFilter(this);
    m_area->viewport()->removeEventFilter(this);
}

void AdvancedKineticScroller::reset()
{
    m_horizontalDrag = 0;
    zeroVerticalMotion();
}

void AdvancedKineticScroller::setPageWidth(int width)
{
    m_pageWidth = width;
}

void AdvancedKineticScroller::setRowHeight(int height)
{
    m_rowHeight = height;
}

void AdvancedKineticScroller::setColumnWidth(int width)
{
    m_columnWidth = width;
    if (m_triggerWidth == 0)
        m_triggerWidth = 0.75 * width;
}

void AdvancedKineticScroller::setPageHeight(int height)
{
    // Rounded down to whole rows so that no page starts inside a row: height 500 with rows of 120
    // gives 480. The row height must therefore be set first.
    m_pageHeight = m_rowHeight != 0 ? std::floor(height / m_rowHeight) * m_rowHeight : height;
}

void AdvancedKineticScroller::setTriggerWidth(int width)
{
    m_triggerWidth = width < 0 ? 0 : width;
}

int AdvancedKineticScroller::updateCurrentPage()
{
    if (!m_area)
        return m_currentVerticalPage;
    m_currentHorizontalPage = pageOfValue(m_area->horizontalScrollBar()->value(), m_pageWidth);
    m_currentVerticalPage = pageOfValue(m_area->verticalScrollBar()->value(), m_pageHeight);
    return m_currentVerticalPage;
}

int AdvancedKineticScroller::columnToPage(int column) const
{
    return pageOfCell(column, m_columnWidth, m_pageWidth);
}

int AdvancedKineticScroller::rowToPage(int row) const
{
    return pageOfCell(row, m_rowHeight, m_pageHeight);
}

int AdvancedKineticScroller::lastHorizontalPage() const
{
    return m_area ? pageLimit(m_area->horizontalScrollBar()->maximum(), m_pageWidth) : 0;
}

int AdvancedKineticScroller::lastVerticalPage() const
{
    return m_area ? pageLimit(m_area->verticalScrollBar()->maximum(), m_pageHeight) : 0;
}

int AdvancedKineticScroller::horizontalPageOffset(int page) const
{
    return m_area ? pageOffset(page, m_area->horizontalScrollBar()->maximum(), m_pageWidth) : 0;
}

int AdvancedKineticScroller::verticalPageOffset(int page) const
{
    return m_area ? pageOffset(page, m_area->verticalScrollBar()->maximum(), m_pageHeight) : 0;
}

void AdvancedKineticScroller::nextPage()
{
    if (!m_area || m_currentHorizontalPage >= lastHorizontalPage())
        return;
    // The request flag makes scrollTo animate even if the bar already stands at the target, so
    // that the move still ends in signal_autoScrollFinished.
    m_horizontalRequest = true;
    scrollTo(horizontalPageOffset(m_currentHorizontalPage + 1), -1);
}

void AdvancedKineticScroller::previousPage()
{
    if (!m_area || m_currentHorizontalPage <= 0)
        return;
    m_horizontalRequest = true;
    scrollTo(horizontalPageOffset(m_currentHorizontalPage - 1), -1);
}

void AdvancedKineticScroller::scrollToColumn(int column)
{
    const int page = columnToPage(column);
    if (!m_area || page == m_currentHorizontalPage)
        return;
    m_horizontalRequest = true;
    scrollTo(horizontalPageOffset(page), -1);
}

void AdvancedKineticScroller::scrollToRow(int row)
{
    const int page = rowToPage(row);
    if (!m_area || page == m_currentVerticalPage)
        return;
    m_verticalRequest = true;
    scrollTo(-1, verticalPageOffset(page));
}

void AdvancedKineticScroller::jumpToColumn(int column)
{
    if (!m_area)
        return;
    m_area->horizontalScrollBar()->setValue(horizontalPageOffset(columnToPage(column)));
    updateCurrentPage();
}

void AdvancedKineticScroller::snapToCurrentPage()
{
    if (!m_area)
        return;
    // A drag does not change the current page number, so this leads back to the page where the
    // drag began.
    m_horizontalRequest = true;
    scrollTo(horizontalPageOffset(m_currentHorizontalPage), -1);
}

void AdvancedKineticScroller::scrollTo(int x, int y)
{
    if (!m_area)
        return;
    // A coordinate of -1 leaves its axis alone.
    if (y != -1) {
        QScrollBar *bar = m_area->verticalScrollBar();
        m_verticalTarget = std::min(y, bar->maximum());
        if (bar->value() != m_verticalTarget)
            m_verticalRequest = true;
        if (m_verticalRequest)
            animateScroll(bar, m_verticalTarget, false);
    }
    if (x != -1) {
        QScrollBar *bar = m_area->horizontalScrollBar();
        m_horizontalTarget = std::min(x, bar->maximum());
        if (bar->value() != m_horizontalTarget)
            m_horizontalRequest = true;
        if (m_horizontalRequest)
            animateScroll(bar, m_horizontalTarget, true);
    }
}

void AdvancedKineticScroller::animateScroll(QScrollBar *bar, double target, bool horizontal)
{
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(m_animationDuration);
    animation->setStartValue(bar->value());
    animation->setEndValue(static_cast<int>(target));
    animation->setEasingCurve(m_easingCurve);
    if (horizontal) {
        connect(animation, &QAbstractAnimation::finished, this,
                &AdvancedKineticScroller::horizontalScrollAnimFinished);
        // The flag has to be set before start(): an animation of no length ends inside it, and
        // finishAutoScroll does nothing without a flag.
        m_horizontalAnimating = true;
    } else {
        connect(animation, &QAbstractAnimation::finished, this, &AdvancedKineticScroller::verticalScrollAnimFinished);
        m_verticalAnimating = true;
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    m_pressPos = QPointF();
    m_releasePos = QPointF();
}

// With both axes moving, the first to end just lowers its flag and the second finishes, so the
// owner gets one signal for the whole move.
void AdvancedKineticScroller::horizontalScrollAnimFinished()
{
    if (m_verticalAnimating)
        m_horizontalAnimating = false;
    else
        finishAutoScroll();
}

void AdvancedKineticScroller::verticalScrollAnimFinished()
{
    if (m_horizontalAnimating)
        m_verticalAnimating = false;
    else
        finishAutoScroll();
}

void AdvancedKineticScroller::finishAutoScroll()
{
    if (!m_horizontalAnimating && !m_verticalAnimating)
        return;
    m_horizontalRequest = false;
    m_horizontalAnimating = false;
    m_verticalAnimating = false;
    m_horizontalDrag = 0;
    m_pressPos = QPointF();
    m_releasePos = QPointF();
    updateCurrentPage();
    emit signal_autoScrollFinished();
}

bool AdvancedKineticScroller::eventFilter(QObject *, QEvent *event)
{
    if (isAnimating() || !m_enabled)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return handlePress(static_cast<QMouseEvent *>(event)->screenPos());
    case QEvent::MouseButtonRelease: {
        ReleaseMove move = ReleaseMove::None;
        const bool consumed = handleRelease(static_cast<QMouseEvent *>(event)->screenPos(), &move);
        // Page moves run unlocked: their animation may end at once and call
        // the owner back.
        if (move == ReleaseMove::Next)
            nextPage();
        else if (move == ReleaseMove::Previous)
            previousPage();
        else if (move == ReleaseMove::SnapBack)
            snapToCurrentPage();
        return consumed;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() != Qt::LeftButton)
            return false;
        bool pageMoved = false;
        const bool consumed = handleMove(mouse->screenPos(), &pageMoved);
        // Emitted unlocked, so a receiver may call the scroller.
        if (pageMoved)
            emit signal_pageMoved();
        return consumed;
    }
    case QEvent::Wheel:
        return handleWheel();
    default:
        return false;
    }
}

bool AdvancedKineticScroller::handlePress(const QPointF &global)
{
    QMutexLocker lock(&m_mutex);
    // A timer still running can mean a coast in progress. Its velocity is then kept, so that a
    // quick tap on moving rows has its release swallowed in handleRelease instead of clicking a
    // row; holding still for a tick ends the coast when vertical scrolling is on.
    if (!m_timer.isActive()) {
        zeroVerticalMotion();
        m_releasePos = global;
    }
    m_dragging = false;
    m_pressed = true;
    m_lastPos = m_currentPos = m_pressPos = global;
    m_timer.start();
    return false;
}

bool AdvancedKineticScroller::handleRelease(const QPointF &global, ReleaseMove *move)
{
    QMutexLocker lock(&m_mutex);
    if (!m_pressed)
        return false;
    m_currentPos = m_releasePos = global;
    m_pressed = false;
    m_horizontalDrag = static_cast<int>(std::fabs(m_pressPos.x() - m_releasePos.x()));
    const double d = manhattan(m_lastPos - m_currentPos);
    // With a trigger width of 150, a press at x 400 released at 240 moves 160 and goes to the next
    // page; released at 300 it moves 100 and snaps back.
    if (m_triggerWidth > 0 && m_horizontalDrag >= m_triggerWidth) {
        if (m_pressPos.x() > m_releasePos.x())
            *move = ReleaseMove::Next;
        else if (m_pressPos.x() < m_releasePos.x())
            *move = ReleaseMove::Previous;
    } else if (m_horizontalDrag > 0) {
        *move = ReleaseMove::SnapBack;
    }
    // True swallows the release, so that a vertical drag does not end as a click on the widget
    // below.
    return std::fabs(m_verticalVelocity) > 0 || std::fabs(m_accumulatedDragY) > 0 || d > 0;
}

bool AdvancedKineticScroller::handleMove(const QPointF &global, bool *pageMoved)
{
    QMutexLocker lock(&m_mutex);
    m_currentPos = global;
    // Last minus current, so dragging up from y 300 to 290 gives +10 and raises the scroll bar
    // value: the content follows the pointer.
    const QPointF delta = m_lastPos - m_currentPos;
    m_horizontalDrag = static_cast<int>(std::fabs(m_pressPos.x() - m_currentPos.x()));
    if (m_verticalScrollEnabled)
        m_accumulatedDragY += delta.y();
    if (manhattan(delta) >= 1 && m_area) {
        QScrollBar *horizontal = m_area->horizontalScrollBar();
        // Directly connected receivers of the bar's valueChanged run with m_mutex held here, so
        // they must not call removeScrollArea, which locks it again.
        horizontal->setValue(static_cast<int>(horizontal->value() + delta.x()));
        if (delta.x() > 5)
            *pageMoved = true;
        if (m_verticalScrollEnabled) {
            QScrollBar *vertical = m_area->verticalScrollBar();
            vertical->setValue(static_cast<int>(vertical->value() + delta.y()));
        }
    }
    if (manhattan(delta) > 5 && m_area)
        m_area->update();
    m_lastPos = m_currentPos;
    if (m_accumulatedDragY > 10)
        m_dragging = true;
    return m_dragging;
}

bool AdvancedKineticScroller::handleWheel()
{
    if (!m_area)
        return false;
    // An event that comes too early is swallowed; one that passes goes on to the area, which does
    // the scrolling itself. The page read below is thus the one before this event.
    if (!wheelMayPass())
        return true;
    updateCurrentPage();
    emit signal_pageMoved();
    return false;
}

void AdvancedKineticScroller::slot_timeout()
{
    QMutexLocker lock(&m_mutex);
    if (m_pressed) {
        if (!m_verticalScrollEnabled)
            return;
        // A total still near 0 has no earlier sample to compare with, so the tick counts as no
        // movement and just sets the base.
        if (std::fabs(m_accumulatedDragY) < 1 || std::fabs(m_previousTickDragY) < 1)
            m_previousTickDragY = m_accumulatedDragY;
        const double tickDrag = m_accumulatedDragY - m_previousTickDragY;
        // Ticks with totals of 40, 90 and 140 give drags of 0, 50 and 50, and each 50 adds 9, so
        // the velocity grows from 0 to 18 while the drag stays fast.
        m_verticalVelocity += tickDrag / 5 * 0.9;
        if (std::fabs(m_verticalVelocity) > MAX_VELOCITY)
            m_verticalVelocity = m_verticalVelocity > 0 ? MAX_VELOCITY : -MAX_VELOCITY;
        // Less than 5 in a tick counts as resting, so a drag held still before the release does
        // not coast.
        if (std::fabs(tickDrag) < 5)
            m_verticalVelocity = 0;
        m_previousTickDragY = m_accumulatedDragY;
        return;
    }
    if (std::fabs(m_verticalVelocity) >= 1) {
        m_accumulatedDragY = 0;
        m_previousTickDragY = 0;
        kineticStep();
    } else {
        m_verticalVelocity = 0;
        m_timer.stop();
    }
}

void AdvancedKineticScroller::kineticStep()
{
    // A velocity of 20 moves the bar by 19 and falls to 19. From the cap of 100 it drops below 1
    // after 90 steps, about 5.4 seconds.
    const double step = 0.95 * m_verticalVelocity;
    if (m_area) {
        QScrollBar *bar = m_area->verticalScrollBar();
        bar->setValue(static_cast<int>(bar->value() + step));
        if (bar->value() == 0 || bar->value() == bar->maximum())
            m_verticalVelocity = 0;
    }
    m_verticalVelocity -= m_verticalVelocity / 20;
}
