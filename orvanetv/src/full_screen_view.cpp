/*
 * Shows a graphics scene in a frameless full-screen window and turns the keyboard into Action
 * objects sent out through signal_keyAction. A key press goes to keyPressEvent(), where a focused
 * text field has first claim, then to the key mapper, then to the scene. Wheel events are offered
 * to the top-level widget under the pointer before the base view gets them. Without composite
 * rendering, slot_handleMask() cuts the window to the visible BaseView items, so it has to run
 * again when these move or change size.
 */
#include "orvanetv/full_screen_view.h"

#include "orvanetv/action.h"
#include "orvanetv/base_view.h"
#include "orvanetv/key_mapper.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QApplication>
#include <QCloseEvent>
#include <QAbstractSpinBox>
#include <QGraphicsItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMouseEvent>
#include <QRegion>
#include <QWheelEvent>

FullScreenView::FullScreenView(QWidget *parent)
    : QGraphicsView(parent)
{
    setObjectName(QStringLiteral("FullScreenView"));
    m_keyMapper = new KeyMapper(this);
    setDragMode(QGraphicsView::NoDrag);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCacheMode(QGraphicsView::CacheNone);
    setViewportUpdateMode(static_cast<QGraphicsView::ViewportUpdateMode>(ScreenGeometryUtils::viewportUpdateMode()));
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    setWindowState(Qt::WindowFullScreen);
    setAcceptDrops(false);
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::NoFocus);
    winId();
    viewport()->winId();

    Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    setStyleSheet(QStringLiteral("background: black"));
    // Only the value 1 turns translucency on; a missing key counts as 0. The flag also switches
    // off the masking in slot_handleMask().
    m_translucent = general->getInt("composite_rendering", 0) == 1;

    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setStyleSheet(QStringLiteral("background: transparent"));
    }
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setContentsMargins(0, 0, 0, 0);
    // The view filters its own events because QWidget::event() would use Tab and Backtab to move
    // the focus before keyPressEvent() could map them.
    installEventFilter(this);
    setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing);
}

FullScreenView::~FullScreenView()
{
    // close() can still reach this class's closeEvent() from here. keyPressEvent() tests the
    // mapper for null, so the pointer is cleared first.
    delete m_keyMapper;
    m_keyMapper = nullptr;
    close();
}

bool FullScreenView::isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

bool FullScreenView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return false;
}

static bool isEditable(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return !line->isReadOnly();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(widget))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    return false;
}

QWidget *FullScreenView::focusedTextField() const
{
    QWidget *candidate = QApplication::focusWidget();
    if (scene()) {
        // Widgets embedded in the scene keep their focus inside the proxy.
        auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(scene()->focusItem());
        if (proxy && proxy->widget()) {
            // focusWidget() names the child last given focus, which may not hold it now; hence the
            // hasFocus() test below.
            QWidget *inner = proxy->widget()->focusWidget();
            candidate = inner ? inner : proxy->widget();
        }
    }
    if (!candidate || !candidate->isEnabled() || !candidate->hasFocus() || !isEditable(candidate))
        return nullptr;
    return candidate;
}

// Judges by the first character: "a" or a space counts as typing, while Backspace gives a control
// character and so goes on to the key mapper.
bool FullScreenView::isTyping(const QKeyEvent *event)
{
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// Escape in a field stops here, so it takes a second press to reach the mapper. Other non-printing
// keys go on as commands even in a field, and the arrows among them are not passed to the scene.
// The event is accepted on every path, so parent widgets do not see it.
void FullScreenView::keyPressEvent(QKeyEvent *event)
{
    // While a text field has the keyboard, typed characters are text, not
    // commands, and Escape only leaves the field.
    if (QWidget *field = focusedTextField()) {
        if (event->key() == Qt::Key_Escape) {
            field->clearFocus();
            event->accept();
            return;
        }
        if (isTyping(event)) {
            if (scene())
                QCoreApplication::sendEvent(scene(), event);
            event->accept();
            return;
        }
    }
    const Action *model = m_keyMapper ? m_keyMapper->actionForKey(event->key()) : nullptr;
    if (model) {
        // Each press gets a new Action, since receivers may change its type, as
        // GraphicsWidgetBar::handleAction() does, and the mapper's own object must stay as it is.
        // For Backspace the data tells a held key (true) from a first press (false).
        const QVariant data = event->key() == Qt::Key_Backspace ? QVariant(event->isAutoRepeat()) : model->data();
        emit signal_keyAction(new Action(this, model->type(), data));
    }
    if (!isNavigationKey(event->key()) && scene())
        QCoreApplication::sendEvent(scene(), event);
    event->accept();
}

void FullScreenView::keyReleaseEvent(QKeyEvent *event)
{
    QGraphicsView::keyReleaseEvent(event);
}

// Moves with no button held stop at the QWidget handler, so the scene gets drags but no plain
// hovering from here.
void FullScreenView::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton)
        QGraphicsView::mouseMoveEvent(event);
}

void FullScreenView::wheelEvent(QWheelEvent *event)
{
    bool handled = false;
    if (scene()) {
        // View coordinates are taken as scene coordinates, with no transform.
        QGraphicsItem *item = scene()->itemAt(event->position(), QTransform());
        QGraphicsWidget *top = item ? item->topLevelWidget() : nullptr;
        if (top)
            handled = QCoreApplication::sendEvent(top, event);
    }
    if (!scene() || !handled || !event->isAccepted())
        QGraphicsView::wheelEvent(event);
}

void FullScreenView::enterEvent(QEvent *event)
{
    QGraphicsView::enterEvent(event);
    // Takes activation only when no window of this application has it, so an open dialog keeps its
    // own.
    if (QApplication::activeWindow())
        return;
    activateWindow();
    repaint();
    if (scene())
        scene()->update(QRectF());
}

void FullScreenView::closeEvent(QCloseEvent *event)
{
    emit signal_keyAction(new Action(this, Action::CLOSE_ORVANE));
    event->accept();
}

void FullScreenView::slot_handleMask(bool apply)
{
    if (m_translucent)
        return;
    // This region starts as the whole window and loses the rectangle of each visible BaseView, so
    // whole - free is the union of the views, clipped to the window. With one 400x300 view at
    // (100, 100) in a 1920x1080 window, just that 400x300 area is left.
    QRegion free(rect());
    const QRegion whole(rect());
    bool visible = false;
    if (scene()) {
        const QList<QGraphicsItem *> items = scene()->items();
        for (QGraphicsItem *item : items) {
            if (!item->isVisible())
                continue;
            visible = true;
            if (auto *view = dynamic_cast<BaseView *>(item)) {
                // As shown: a card host scaled after a change of display mode is larger than its own rectangle.
                const QRectF shown = view->sceneBoundingRect();
                free -= QRect(int(shown.x()), int(shown.y()), int(shown.width()), int(shown.height()));
            }
        }
    }
    if (apply) {
        if (visible) {
            setMask(whole - free);
        } else {
            // With nothing visible the window shrinks to one pixel. Setting the 1x100 region first
            // makes the 1x1 one a change even if it was in force already.
            setMask(QRegion(0, 0, 1, 100));
            setMask(QRegion(0, 0, 1, 1));
        }
    }
    update();
}
