/*
 * Adds drag and flick scrolling to a scroll area by filtering the events of the area and its
 * viewport. A press starts a 30 ms timer; while the button is held, moves shift the scroll bars
 * directly and the ticks sample the drag speed. After the release the same timer drives the glide,
 * with m_pressed deciding which of the two a tick does, until the speed falls below 1 on both
 * axes. Wheel events bypass all this and set a scroll bar at once.
 */
#include "orvanetv/kinetic_scroller.h"

#include "orvanetv/properties.h"
#include "orvanetv/theme_handler.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

const int TICK_MS = 30;
const double MAX_VELOCITY = 100.0;

// Sum of both distances, cheaper than the true length and never smaller: (3, -4) gives 7, not 5.
double manhattan(const QPointF &p)
{
    return std::fabs(p.x()) + std::fabs(p.y());
}

// One axis of the speed sampling while the button is down.
void sampleAxis(double accumulated, double &previous, double &velocity)
{
    // The first tick of a drag only sets the reference point, so a flick needs at least two. With
    // totals of 20 and then 50, the first tick sees a drag of 0 and leaves speed 0; the second
    // sees 30 and adds 30 / 5 * 0.9 = 5.4.
    if (std::fabs(accumulated) < 1 || std::fabs(previous) < 1)
        previous = accumulated;
    const double tickDrag = accumulated - previous;
    velocity += tickDrag / 5 * 0.9;
    if (std::fabs(velocity) > MAX_VELOCITY)
        velocity = velocity > 0 ? MAX_VELOCITY : -MAX_VELOCITY;
    // Less than 5 px in the last tick leaves no flick.
    if (std::fabs(tickDrag) < 5)
        velocity = 0;
    previous = accumulated;
}

} // namespace

KineticScroller::KineticScroller(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(TICK_MS);
    connect(&m_timer, &QTimer::timeout, this, &KineticScroller::slot_timeout);
    // Moves shorter than this many pixels do not touch the scroll bars; with the default of 1 that
    // excludes just the moves of length 0.
    m_threshold = ThemeHandler::instance()
                      ->getProperties(QStringLiteral("general.properties"))
                      ->getInt("kinetic_scrolling_threshold", 1);
}

KineticScroller::~KineticScroller()
{
    // An area that owns the scroller is already half destroyed here.
    if (m_areaObject && m_areaObject.data() != parent())
        removeScrollArea();
}

void KineticScroller::setScrollArea(QAbstractScrollArea *area)
{
    if (!area)
        return;
    // Mouse events arrive at the viewport, not at the area, hence both filters. Calling this again
    // for the same area is harmless, as Qt moves an installed filter instead of adding it twice.
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    m_area = area;
    m_areaObject = area;
}

// All three go together: a stale drag total left beside a fresh speed would look like a sudden
// jump at the next tick.
void KineticScroller::zeroMotion()
{
    m_velocity = QPointF();
    m_accumulatedDrag = QPointF();
    m_previousTickDrag = QPointF();
}

void KineticScroller::removeScrollArea()
{
    if (!m_area)
        return;
    zeroMotion();
    m_timer.stop();
    QMutexLocker lock(&m_mutex);
    m_timer.stop();
    m_area->removeEventFilter(this);
    m_area->viewport()->removeEventFilter(this);
}

// Ends a running glide but leaves the filters in place, so the next press scrolls again.
void KineticScroller::stop()
{
    zeroMotion();
    m_timer.stop();
}

bool KineticScroller::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Screen coordinates stay steady while the content moves under the pointer; positions
        // relative to the widget would not.
        const QPointF global = mouse->screenPos();
        // A right click cancels any glide and goes on to the widget. Moves report no button here,
        // so this branch sees presses and releases.
        if (mouse->button() == Qt::RightButton) {
            QMutexLocker lock(&m_mutex);
            m_timer.stop();
            m_timer.setInterval(TICK_MS);
            zeroMotion();
            m_lastPos = m_currentPos = global;
            m_dragging = false;
            return false;
        }
        // A press catches a running glide and starts a new measurement. Returning false still lets
        // the widget below see the press.
        if (event->type() == QEvent::MouseButtonPress) {
            m_timer.stop();
            m_timer.setInterval(TICK_MS);
            zeroMotion();
            m_lastPos = m_currentPos = global;
            m_upwardDrag = false;
            m_dragging = false;
            m_pressed = true;
            m_timer.start();
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease)
            return handleRelease(global);
        // Dragging counts with the left button alone; left plus another button is passed on.
        if (mouse->buttons() != Qt::LeftButton)
            return false;
        return handleMove(global);
    }
    case QEvent::Wheel:
        return handleWheel(event);
    default:
        return false;
    }
}

bool KineticScroller::handleRelease(const QPointF &global)
{
    QMutexLocker lock(&m_mutex);
    m_currentPos = global;
    // From here on the timer ticks glide instead of sampling.
    m_pressed = false;
    const double moved = manhattan(m_lastPos - m_currentPos);
    if (m_velocity.x() == 0 && m_velocity.y() == 0 && m_accumulatedDrag.x() == 0 && m_accumulatedDrag.y() == 0
        && moved == 0) {
        // A click without movement reaches the widget below.
        m_upwardDrag = false;
        return false;
    }
    // In pass-through mode the widget gets the release too, unless the last tick saw an upward
    // drag of more than 3 px. Otherwise the release is swallowed, so that a drag does not end as a
    // click.
    if (m_passThrough && !m_upwardDrag)
        return false;
    m_upwardDrag = false;
    return true;
}

bool KineticScroller::handleMove(const QPointF &global)
{
    QMutexLocker lock(&m_mutex);
    m_currentPos = global;
    // Last minus current makes the content follow the pointer: moving up from y = 200 to 188 gives
    // +12 and scrolls 12 further down.
    const QPointF delta = m_lastPos - m_currentPos;
    m_accumulatedDrag += delta;
    const double length = manhattan(delta);
    if (length >= m_threshold && m_area) {
        QScrollBar *h = m_area->horizontalScrollBar();
        QScrollBar *v = m_area->verticalScrollBar();
        h->setValue(int(h->value() + delta.x()));
        v->setValue(int(v->value() + delta.y()));
        if (length > 5)
            m_area->update();
    }
    m_lastPos = m_currentPos;
    if (m_accumulatedDrag.x() > 10 || m_accumulatedDrag.y() > 10)
        m_dragging = true;
    return m_dragging && !m_passThrough;
}

bool KineticScroller::handleWheel(QEvent *event)
{
    if (!m_area)
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    const QPoint angle = wheel->angleDelta();
    // The stronger direction wins and a tie goes to the vertical bar.
    const bool horizontal = std::abs(angle.x()) > std::abs(angle.y());
    QScrollBar *bar = horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    const int delta = horizontal ? angle.x() : angle.y();
    const int value = qBound(0, bar->value() - delta, bar->maximum());
    // At the end of the range nothing changes and the event is passed on. At value 50 an angle of
    // +120 gives -70, which qBound raises to 0; at value 0 the same turn returns false.
    if (value == bar->value())
        return false;
    bar->setValue(value);
    m_area->update();
    return true;
}

void KineticScroller::slot_timeout()
{
    QMutexLocker lock(&m_mutex);
    if (m_pressed) {
        m_upwardDrag = m_accumulatedDrag.y() > 3;
        double px = m_previousTickDrag.x(), py = m_previousTickDrag.y();
        double vx = m_velocity.x(), vy = m_velocity.y();
        sampleAxis(m_accumulatedDrag.x(), px, vx);
        sampleAxis(m_accumulatedDrag.y(), py, vy);
        m_previousTickDrag = QPointF(px, py);
        m_velocity = QPointF(vx, vy);
        return;
    }
    // kineticStep moves both axes, so one call per tick is enough even when both are fast.
    if (std::fabs(m_velocity.x()) >= 1) {
        m_accumulatedDrag.setX(0);
        m_previousTickDrag.setX(0);
        kineticStep();
    } else if (std::fabs(m_velocity.y()) >= 1) {
        m_accumulatedDrag.setY(0);
        m_previousTickDrag.setY(0);
        kineticStep();
    } else {
        m_velocity = QPointF();
        m_timer.stop();
    }
}

void KineticScroller::kineticStep()
{
    // The speed is split by direction and loses a twentieth each tick. For (0, 40) the step is 40
    // / 40 * 38 = 38 px and 38 remains as speed. From the limit of 100 it takes 90 ticks, about
    // 2.7 s, to drop below 1.
    double m = manhattan(m_velocity);
    // Avoids a division by zero when both speeds are 0.
    if (m == 0)
        m = 1;
    const double vx = m_velocity.x(), vy = m_velocity.y();
    const double stepX = vx / m * std::fabs(vx - vx / 20);
    const double stepY = vy / m * std::fabs(vy - vy / 20);
    if (m_area) {
        QScrollBar *h = m_area->horizontalScrollBar();
        h->setValue(int(h->value() + stepX));
        // An axis that reaches either end loses its speed, otherwise the timer would keep pushing
        // against the stop. A bar with nothing to scroll has value and maximum 0 and so ends its
        // axis at once.
        if (h->value() == 0 || h->value() == h->maximum())
            m_velocity.setX(0);
        QScrollBar *v = m_area->verticalScrollBar();
        v->setValue(int(v->value() + stepY));
        if (v->value() == 0 || v->value() == v->maximum())
            m_velocity.setY(0);
        m_area->update();
    }
    m_velocity -= m_velocity / 20;
}
