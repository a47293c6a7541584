/*
 * Blanks the mouse pointer after a spell without input and reports when it enters a strip at the
 * top or bottom of the screen. Input events on watched objects pass through eventFilter(), which
 * shows the arrow and rearms the idle timer; when that timer runs out, slot_timeout() blanks the
 * pointer. Edges are found both from move events and by a repeating poll, which share the edge
 * flags under m_edgeMutex. m_mutex guards the enabled state, and start() must be called before any
 * blanking happens.
 */
#include "orvanetv/mouse_hider.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsWidget>
#include <QMouseEvent>
#include <QWidget>

namespace {

const int LIMIT_TICK_MS = 150;
const int QUIET_TICKS = 4;

} // namespace

MouseHider::MouseHider(QObject *parent)
    : QObject(parent)
{
    // The property is in seconds and the timer wants milliseconds: the default of 10 gives 10000.
    m_hideTime = ThemeHandler::instance()
                     ->getProperties(QStringLiteral("general.properties"))
                     ->getInt("mouse_cursor_hide_time", 10) *
                 1000;
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(m_hideTime);
    m_limitTimer.setInterval(LIMIT_TICK_MS);
    connect(&m_idleTimer, &QTimer::timeout, this, &MouseHider::slot_timeout);
    connect(&m_limitTimer, &QTimer::timeout, this, &MouseHider::slot_limitTimeout);
}

MouseHider::~MouseHider()
{
    m_idleTimer.stop();
    m_limitTimer.stop();
    m_idleTimer.disconnect();
    m_limitTimer.disconnect();
    // A hider that goes must not leave the pointer blank.
    if (m_overrideSet)
        QApplication::restoreOverrideCursor();
}

// Qt keeps override cursors on a stack. Only the first call pushes one and later calls change that
// entry, so the single restore in the destructor is enough. Pushing on each call would leave
// entries behind.
void MouseHider::setCursorShape(Qt::CursorShape shape)
{
    if (m_overrideSet) {
        QApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QApplication::setOverrideCursor(QCursor(shape));
        m_overrideSet = true;
    }
}

void MouseHider::start()
{
    QMutexLocker lock(&m_mutex);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.start(m_hideTime);
    m_enabled = true;
}

// Input after this still rearms the idle timer through restart(), but slot_timeout() then finds
// m_enabled false and leaves the pointer visible.
void MouseHider::stop()
{
    QMutexLocker lock(&m_mutex);
    m_enabled = false;
    m_idleTimer.stop();
    setCursorShape(Qt::ArrowCursor);
}

void MouseHider::restart()
{
    setCursorShape(Qt::ArrowCursor);
    {
        // Clearing both flags lets the poll report an edge again after fresh input, even if the
        // pointer never left the strip.
        QMutexLocker lock(&m_edgeMutex);
        m_inTop = false;
        m_inBottom = false;
    }
    m_idleTimer.start(m_hideTime);
}

void MouseHider::setEdgeLimits(bool on, int top, int bottom)
{
    {
        QMutexLocker lock(&m_edgeMutex);
        m_edgeDetection = on;
        m_topLimit = top;
        m_bottomLimit = bottom;
    }
    // The poll runs only while it is both wanted and has edges to watch. m_limitWanted remembers
    // an earlier startLimitTimer() made with detection off, so switching detection on here starts
    // the poll late. A poll already running is not restarted.
    if (!on)
        m_limitTimer.stop();
    else if (m_limitWanted && !m_limitTimer.isActive())
        m_limitTimer.start(LIMIT_TICK_MS);
}

void MouseHider::startLimitTimer()
{
    // Recorded even when the timer is not started below, for setEdgeLimits() to act on.
    m_limitWanted = true;
    bool edgeDetection;
    {
        QMutexLocker lock(&m_edgeMutex);
        edgeDetection = m_edgeDetection;
    }
    // Without edges to watch the check would wake the program for nothing.
    if (edgeDetection)
        m_limitTimer.start(LIMIT_TICK_MS);
}

void MouseHider::stopLimitTimer()
{
    m_limitWanted = false;
    m_limitTimer.stop();
}

void MouseHider::addWatchedObject(QObject *object)
{
    if (!object)
        return;
    // Without mouse tracking a widget gets move events only while a button is down, and plain
    // pointer movement would not count as input. Graphics widgets need hover events for the same
    // reason.
    if (auto *widget = qobject_cast<QWidget *>(object))
        widget->setAttribute(Qt::WA_MouseTracking, true);
    else if (auto *item = qobject_cast<QGraphicsWidget *>(object))
        item->setAcceptHoverEvents(true);
    // Installed once, and last.
    object->removeEventFilter(this);
    // Qt runs the newest filter first, so this one sees an event before filters installed earlier,
    // which might swallow it.
    object->installEventFilter(this);
}

void MouseHider::removeWatchedObject(QObject *object)
{
    if (!object)
        return;
    if (auto *widget = qobject_cast<QWidget *>(object))
        widget->setAttribute(Qt::WA_MouseTracking, false);
    else if (auto *item = qobject_cast<QGraphicsWidget *>(object))
        item->setAcceptHoverEvents(false);
    object->removeEventFilter(this);
}

// Decides which events count as the user being active. Anything else, such as paint or timer
// events, must not put off the hiding.
bool MouseHider::isInput(QEvent *event) const
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::GraphicsSceneMouseMove:
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseRelease:
    case QEvent::GraphicsSceneMouseDoubleClick:
    case QEvent::GraphicsSceneWheel:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

// Returns the strip a plain move lies in, and None for other events and for moves with a button
// held, so a drag does not raise an edge. Each move inside a strip returns its edge again, not
// just the first.
MouseHider::Edge MouseHider::edgeOfMove(QObject *, QEvent *event)
{
    QPoint pos;
    if (event->type() == QEvent::MouseMove) {
        auto *move = static_cast<QMouseEvent *>(event);
        if (move->buttons() != Qt::NoButton)
            return Edge::None;
        pos = move->pos();
        setCursorShape(Qt::ArrowCursor);
    } else if (event->type() == QEvent::GraphicsSceneMouseMove) {
        auto *move = static_cast<QGraphicsSceneMouseEvent *>(event);
        if (move->buttons() != Qt::NoButton)
            return Edge::None;
        pos = move->screenPos();
    } else {
        return Edge::None;
    }
    if (pos == QPoint(0, 0))
        return Edge::None;
    QMutexLocker lock(&m_edgeMutex);
    // Limits are in pixels, the bottom one counted up from the screen's lower end. On a 1080 high
    // screen with limits of 100, y from 0 to 99 is the top strip and y from 981 on is the bottom
    // one.
    if (pos.y() < m_topLimit) {
        m_inTop = true;
        // Tells the poll to hold off for a few ticks, as this edge is being reported by the event
        // path.
        m_recentSignal = true;
        return Edge::Top;
    }
    if (pos.y() > ScreenGeometryUtils::screenSize().height() - m_bottomLimit) {
        m_inBottom = true;
        m_recentSignal = true;
        return Edge::Bottom;
    }
    return Edge::None;
}

bool MouseHider::eventFilter(QObject *watched, QEvent *event)
{
    if (isInput(event)) {
        restart();
        if (m_hidden) {
            setCursorShape(Qt::ArrowCursor);
            m_hidden = false;
        }
    }
    bool edgeDetection;
    {
        QMutexLocker lock(&m_edgeMutex);
        edgeDetection = m_edgeDetection;
    }
    if (edgeDetection) {
        // Signals go out unlocked, so a receiver may call the hider.
        const Edge edge = edgeOfMove(watched, event);
        if (edge == Edge::Top)
            emit signal_mouseInLimit(true);
        else if (edge == Edge::Bottom)
            emit signal_mouseInLimit(false);
    }
    // False lets the event go on to the watched object; the hider only listens.
    return false;
}

void MouseHider::slot_timeout()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_enabled)
            return;
        m_hidden = true;
        setCursorShape(Qt::BlankCursor);
    }
    // Emitted after the block has released m_mutex, so a slot may call start() or stop(), which
    // take it.
    emit signal_mouseIdleTimeout();
}

void MouseHider::slot_limitTimeout()
{
    Edge edge = Edge::None;
    {
        // This is the one place that holds both mutexes. Code that needs both elsewhere must take
        // them in this order to avoid a deadlock.
        QMutexLocker lock(&m_mutex);
        QMutexLocker edgeLock(&m_edgeMutex);
        if (!m_edgeDetection)
            return;
        // After an edge signal four ticks are skipped and the fifth looks at the pointer again,
        // about 5 * 150 = 750 ms later.
        if (m_recentSignal && m_holdCount < QUIET_TICKS) {
            ++m_holdCount;
            return;
        }
        m_recentSignal = false;
        m_holdCount = 0;
        // m_cursorPos, when set, takes the place of the real pointer position.
        const QPoint p = m_cursorPos ? m_cursorPos() : QCursor::pos();
        if (p == QPoint(0, 0))
            return;
        if (p.y() < m_topLimit && !m_inTop) {
            m_inTop = true;
            m_recentSignal = true;
            edge = Edge::Top;
        } else if (p.y() > ScreenGeometryUtils::screenSize().height() - m_bottomLimit && !m_inBottom) {
            m_inBottom = true;
            m_recentSignal = true;
            edge = Edge::Bottom;
        } else if (m_inTop) {
            m_inTop = false;
            edge = Edge::MovedOut;
        } else if (m_inBottom) {
            m_inBottom = false;
            edge = Edge::MovedOut;
        }
    }
    // The edge was only noted under the locks. Sending it here lets a receiver call
    // setEdgeLimits() or restart() without blocking on m_edgeMutex.
    if (edge == Edge::Top)
        emit signal_mouseInLimit(true);
    else if (edge == Edge::Bottom)
        emit signal_mouseInLimit(false);
    else if (edge == Edge::MovedOut)
        emit signal_mouseMovedOut();
}
