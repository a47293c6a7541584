/*
 * Turns mouse drags, wheel movement and touchpad strokes into swipes with a direction from 1 to 4.
 * SwipeGestureRecognizer is an event filter that stores where the left button went down and
 * compares that point with the release. MouseWheelFilter adds up wheel deltas until they amount to
 * a swipe, then ignores the wheel for a pause. Both send signal_swipeTriggered with a gesture
 * object they own, so receivers must not delete it.
 */
#include "orvanetv/swipe_gesture.h"

#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QElapsedTimer>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

namespace {

// Serves both as the length of a wheel burst and as the pause after a swipe.
const int BLOCK_MS = 250;
const int BURST_GAP_MS = 50;
// Qt reports an angle delta of 120 for one step of a common mouse wheel.
const int NOTCH = 120;

qint64 steadyMs()
{
    // Counts from the first call, so only differences between two readings mean something.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

SwipeGesture::SwipeGesture()
    : QGesture(nullptr)
    , m_state(QGesture::state())
{
    setGestureCancelPolicy(QGesture::CancelNone);
}

SwipeGestureRecognizer::SwipeGestureRecognizer(QObject *parent)
    : QObject(parent)
    , m_gesture(new SwipeGesture)
{
    const QSize screen = ScreenGeometryUtils::screenSize();
    const int percent = ThemeHandler::instance()
                            ->getProperties(QStringLiteral("general.properties"))
                            ->getInt("swipe_threshold_percent", 3);
    const double diagonal = std::sqrt(double(screen.width()) * screen.width() + double(screen.height()) * screen.height());
    // A share of the screen diagonal: 1920x1080 has one of about 2203 pixels, and 3 percent of
    // that is 66. An unknown screen size or a percentage of 0 leads to the fallback of 50.
    m_threshold = int(diagonal * percent / 100.0);
    if (m_threshold < 1) {
        ORVANE_WARNING("WARNING: SwipeGestureRecognizer _thresholdWidth is zero or less, defaulting to 50");
        m_threshold = 50;
    }
    // Neither started nor finished, so a release without a press before it is ignored.
    m_gesture->setState(Qt::GestureUpdated);
}

SwipeGestureRecognizer::~SwipeGestureRecognizer()
{
    delete m_gesture;
}

// Presses are passed on, so the watched object still sees ordinary clicks. Only a release that
// completes a swipe is swallowed.
bool SwipeGestureRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            startGesture(mouse->localPos());
        return false;
    }
    case QEvent::GraphicsSceneMousePress: {
        auto *mouse = static_cast<QGraphicsSceneMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            startGesture(mouse->pos());
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (m_gesture->state() != Qt::GestureStarted)
            return false;
        return finishGesture(watched, static_cast<QMouseEvent *>(event)->localPos());
    case QEvent::GraphicsSceneMouseRelease:
        if (m_gesture->state() != Qt::GestureStarted)
            return false;
        return finishGesture(watched, static_cast<QGraphicsSceneMouseEvent *>(event)->pos());
    default:
        return false;
    }
}

bool SwipeGestureRecognizer::finishGesture(QObject *watched, QPointF end)
{
    if (recognize(m_gesture->startPoint(), end)) {
        emit signal_swipeTriggered(m_gesture, watched);
        return true;
    }
    // Leaves the started state, so a further release without a new press isn't measured against
    // the old start point.
    m_gesture->setState(Qt::GestureCanceled);
    return false;
}

void SwipeGestureRecognizer::startGesture(QPointF pos)
{
    // Receivers may still hold the finished one until the loop runs.
    if (m_gesture->state() == Qt::GestureFinished) {
        m_gesture->deleteLater();
        m_gesture = new SwipeGesture;
    }
    m_gesture->setStartPoint(pos);
    m_gesture->setState(Qt::GestureStarted);
}

// The longer axis decides, and it must exceed the threshold: 1 is up, 2 down, 3 left and 4 right.
// With a threshold of 66, a drag from (100,100) to (180,120) gives dx 80 and dy 20, so direction
// 4. Equal distances, as in a click without movement, cancel the gesture.
bool SwipeGestureRecognizer::recognize(QPointF start, QPointF end)
{
    const int dx = int(end.x() - start.x());
    const int dy = int(end.y() - start.y());
    int direction = 0;
    if (std::abs(dx) > std::abs(dy)) {
        if (dx > m_threshold)
            direction = 4;
        else if (dx < 0 && -dx > m_threshold)
            direction = 3;
    } else if (std::abs(dy) > std::abs(dx)) {
        if (dy > m_threshold)
            direction = 2;
        else if (dy < 0 && -dy > m_threshold)
            direction = 1;
    } else {
        m_gesture->setState(Qt::GestureCanceled);
        return false;
    }
    if (direction == 0)
        return false;
    m_gesture->setDirection(direction);
    m_gesture->setState(Qt::GestureFinished);
    return true;
}

MouseWheelFilter::MouseWheelFilter(QObject *parent)
    : QObject(parent)
    , m_gesture(new SwipeGesture)
{
    m_burstStart = m_lastEvent = now();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MouseWheelFilter::slot_touchHandlingTimeout);
}

MouseWheelFilter::~MouseWheelFilter()
{
    delete m_gesture;
}

void MouseWheelFilter::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // Times from the previous clock can't be compared with the new one, so both marks start again.
    m_burstStart = m_lastEvent = now();
}

qint64 MouseWheelFilter::now() const
{
    return m_clock ? m_clock() : steadyMs();
}

void MouseWheelFilter::handleWheelEvent(QWheelEvent *event, QObject *target)
{
    if (!event)
        return;
    const QPoint angle = event->angleDelta();
    const bool horizontal = std::abs(angle.x()) > std::abs(angle.y());
    const int delta = horizontal ? angle.x() : angle.y();
    int &sum = horizontal ? m_horizontalSum : m_verticalSum;
    const qint64 t = now();

    // While fingers rest on the touchpad the deltas are only added up; handleTouchEvent() judges
    // the sum when they lift.
    if (m_touching) {
        sum += delta;
        return;
    }
    if (m_blocked) {
        // Each event during the pause starts it again, so the long tail of a flick gives one swipe
        // and not a series.
        m_timer.start(BLOCK_MS);
        m_burstStart = m_lastEvent = t;
        m_horizontalSum = m_verticalSum = 0;
        return;
    }
    if (std::abs(delta) == NOTCH) {
        // A full notch is a swipe by itself. The other axis is cleared so that older sums can't
        // change its direction.
        m_horizontalSum = horizontal ? delta : 0;
        m_verticalSum = horizontal ? 0 : delta;
        triggerSwipe(target);
        return;
    }
    if (std::abs(t - m_lastEvent) < BURST_GAP_MS) {
        sum += delta;
        // Nothing is decided until the burst has lasted BLOCK_MS. With deltas of 15 every 20 ms,
        // the first only marks the start, and at 260 ms the sum is 13 * 15 = 195, above 120, so a
        // swipe is sent.
        if (std::abs(t - m_burstStart) < BLOCK_MS) {
            m_lastEvent = t;
            return;
        }
        if (std::abs(m_horizontalSum) > NOTCH || std::abs(m_verticalSum) > NOTCH)
            triggerSwipe(target);
        m_lastEvent = m_burstStart = t;
        // Cleared after triggerSwipe(), which reads the direction from these sums.
        m_horizontalSum = m_verticalSum = 0;
        return;
    }
    // A new burst; its first delta only marks the start.
    m_lastEvent = m_burstStart = t;
    m_horizontalSum = m_verticalSum = 0;
}

void MouseWheelFilter::handleTouchEvent(QTouchEvent *event, QObject *target)
{
    if (!event || !event->device() || event->device()->type() != QTouchDevice::TouchPad)
        return;
    if (event->type() == QEvent::TouchBegin) {
        m_touching = true;
        m_timer.stop();
        // Wheel movement from before the touch must not count towards this stroke.
        m_horizontalSum = m_verticalSum = 0;
        // Qt delivers the rest of a touch sequence, including its end, to a receiver that accepted
        // the begin event.
        event->accept();
    } else if (event->type() == QEvent::TouchEnd) {
        m_touching = false;
        if (std::abs(m_horizontalSum) > 50 || std::abs(m_verticalSum) > 50)
            triggerSwipe(target);
    }
}

void MouseWheelFilter::triggerSwipe(QObject *target)
{
    m_gesture->setState(Qt::GestureFinished);
    // The larger sum decides, and a tie goes to the vertical axis. Sums of 80 across and -30 down
    // give direction 3.
    if (std::abs(m_horizontalSum) > std::abs(m_verticalSum))
        m_gesture->setDirection(m_horizontalSum > 0 ? 3 : 4);
    else
        m_gesture->setDirection(m_verticalSum > 0 ? 1 : 2);
    // Set before the signal, so wheel events handled while receivers run can't trigger a second
    // swipe. The timer starts afterwards, so the pause counts from when the directly called
    // receivers are done.
    m_blocked = true;
    emit signal_swipeTriggered(m_gesture, target);
    m_timer.start(BLOCK_MS);
}

void MouseWheelFilter::slot_touchHandlingTimeout()
{
    m_blocked = false;
}
