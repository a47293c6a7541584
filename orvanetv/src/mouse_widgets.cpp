/*
 * Turns mouse events on graphics, list, table and text widgets into signals, so that other objects
 * decide what a press, move or release does. The graphics, list and table widgets emit in place of
 * the base class handling, while the text browser emits and then runs the base handler too. The
 * text browser also resizes itself to its text whenever that changes.
 */
#include "orvanetv/mouse_widgets.h"

#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QTextDocument>

#include <cmath>

OvGraphicsWidget::OvGraphicsWidget(QGraphicsWidget *parent)
    : QGraphicsWidget(parent)
{
}

void OvGraphicsWidget::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Accepting the press makes this item the mouse grabber; an ignored press would send the
    // following moves and the release elsewhere.
    event->accept();
    emit signal_mousePressEvent(event);
}

void OvGraphicsWidget::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    emit signal_mouseMoveEvent(event);
}

void OvGraphicsWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    emit signal_mouseReleaseEvent(event);
}

OvListWidget::OvListWidget(QWidget *parent)
    : QListWidget(parent)
{
}

// QListWidget's own handler is not called, so a press does not select a row by itself. The event
// belongs to Qt and lives only during this call: slots need a direct connection and must not keep
// the pointer.
void OvListWidget::mousePressEvent(QMouseEvent *event)
{
    emit signal_mousePressed(event);
}

void OvListWidget::mouseMoveEvent(QMouseEvent *event)
{
    emit signal_mouseMoved(event);
}

void OvListWidget::mouseReleaseEvent(QMouseEvent *event)
{
    emit signal_mouseReleased(event);
}

OvTableWidget::OvTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
}

// As with the list, the base handler is left out and a press selects no cell; the event pointer is
// valid only while the signal is delivered.
void OvTableWidget::mousePressEvent(QMouseEvent *event)
{
    emit signal_mousePressed(event);
}

void OvTableWidget::mouseMoveEvent(QMouseEvent *event)
{
    emit signal_mouseMoved(event);
}

void OvTableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    emit signal_mouseReleased(event);
}

OvTextBrowser::OvTextBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("OvTextBrowser"));
    setFocusPolicy(Qt::NoFocus);
    setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own and would turn text
    // selection and links back on.
    setTextInteractionFlags(Qt::NoTextInteraction);
    connect(this, &QTextEdit::textChanged, this, &OvTextBrowser::slot_scaleWidgetToText);
}

void OvTextBrowser::slot_scaleWidgetToText()
{
    QTextDocument *doc = document();
    if (m_scaleMode == FIT_HEIGHT) {
        // The wrap width has to be set before the size is read, since the height depends on where
        // lines break. Any mode other than the two handled here leaves the size alone.
        doc->setTextWidth(viewport()->width());
        const QSize size = doc->size().toSize();
        setMinimumHeight(size.height());
        resize(width(), size.height());
        updateGeometry();
    } else if (m_scaleMode == FIT_WIDTH) {
        doc->setTextWidth(doc->idealWidth());
        const QSize size = doc->size().toSize();
        setMinimumWidth(static_cast<int>(doc->idealWidth()));
        resize(size.width(), viewport()->height());
        updateGeometry();
    }
}

void OvTextBrowser::mouseMoveEvent(QMouseEvent *event)
{
    emit signal_clicked();
    QTextBrowser::mouseMoveEvent(event);
}

void OvTextBrowser::mouseReleaseEvent(QMouseEvent *event)
{
    emit signal_clicked();
    QTextBrowser::mouseReleaseEvent(event);
}
