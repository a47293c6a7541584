/*
 * Hosts the surface a video player draws on and lays a teletext page over it. Page images arrive
 * through updateTeletextImage, which centres, shows and raises the page; the toggle and the hide
 * flag decide whether it may appear. A mutex guards that teletext state, and raiseTeletext runs
 * with it already held, so it must not lock again. Input reaches listeners as signals only in full
 * screen; otherwise event() declines it.
 */
#include "orvanetv/playback_widget.h"

#include "orvanetv/teletext_widget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPixmap>
#include <QResizeEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWindow>

PlaybackWidget::PlaybackWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::NoFocus);
    // Black until the player's first frame covers it.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    m_teletext = new TeletextWidget(this);
    m_teletext->setBackgroundRole(QPalette::Base);
    m_teletext->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_teletext->setVisible(false);
    m_teletext->raise();
}

PlaybackWidget::~PlaybackWidget()
{
    // Listeners go first, then m_closing makes event() drop whatever Qt still delivers while the
    // child page is being deleted.
    disconnect();
    setAttribute(Qt::WA_MouseTracking, false);
    m_closing = true;
    m_forwarding = false;
    delete m_teletext;
    m_teletext = nullptr;
}

void PlaybackWidget::setFullScreen(bool fullScreen)
{
    m_fullScreen = fullScreen;
    m_forwarding = fullScreen;
}

void PlaybackWidget::hideTeletextWindow(bool hide)
{
    QMutexLocker lock(&m_mutex);
    // Clearing the flag does not bring the page back by itself; the next image passed to
    // updateTeletextImage does.
    m_teletextHidden = hide;
    if (hide && m_teletextShown)
        m_teletext->hide();
}

WId PlaybackWidget::teletextWinId() { return m_teletext->winId(); }

bool PlaybackWidget::toggleTeletext(float scale)
{
    QMutexLocker lock(&m_mutex);
    m_scale = scale;
    m_teletextShown = !m_teletextShown;
    // Switching on only raises the page. It becomes visible with the next non-null image, so no
    // stale or empty page flashes up.
    if (m_teletextShown)
        raiseTeletext();
    else
        m_teletext->hide();
    return m_teletextShown;
}

QRect PlaybackWidget::teletextGeometry(const QSize &surface, const QSize &page)
{
    // A 1000 wide page on a 1920 wide surface starts at x = 460; a page larger than the surface is
    // pinned to 0 instead of going negative.
    const int x = qMax(0, (surface.width() - page.width()) / 2);
    const int y = qMax(0, (surface.height() - page.height()) / 2);
    return QRect(QPoint(x, y), page);
}

void PlaybackWidget::updateTeletextImage(const QImage &image)
{
    QMutexLocker lock(&m_mutex);
    if (!m_teletextShown || image.isNull())
        return;
    m_teletext->setGeometry(teletextGeometry(size(), image.size()));
    m_teletext->setImage(image);
    m_teletext->setVisible(!m_teletextHidden);
    if (!m_teletextHidden)
        raiseTeletext();
}

// The player draws in a native window of its own below this widget, made
// after the page's; Qt knows nothing of it and skips a raise of its last
// child, so the page's own window is raised as well.
void PlaybackWidget::raiseTeletext()
{
    m_teletext->raise();
    if (QWindow *window = m_teletext->windowHandle())
        window->raise();
}

QSize PlaybackWidget::teletextSize()
{
    QMutexLocker lock(&m_mutex);
    return m_teletext->isVisible() ? m_teletext->label()->pixmap(Qt::ReturnByValue).size() : QSize();
}

bool PlaybackWidget::event(QEvent *event)
{
    if (m_closing)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Returning false lets Qt offer the event to the parent widget. A forwarded event exists
        // only during the emit, so receivers must use it at once and not keep the pointer.
        if (!m_forwarding)
            return false;
        emit signal_mousePressEvent(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_forwarding)
            return false;
        emit signal_mouseReleaseEvent(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::Resize:
        // The base handles the resize before listeners hear of it.
        QWidget::event(event);
        emit signal_resizeEvent(static_cast<QResizeEvent *>(event));
        return false;
    case QEvent::Wheel:
        if (!m_forwarding)
            return false;
        emit signal_wheelEvent(static_cast<QWheelEvent *>(event), this);
        return true;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        if (!m_forwarding)
            return false;
        emit signal_touchEvent(static_cast<QTouchEvent *>(event), this);
        return true;
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick:
        return false;
    default:
        // Show, paint, native-window and layout events still need the base:
        // the surface must exist and stay black until the player draws.
        return QWidget::event(event);
    }
}
