/*
 * Shows the current time as centred text, refreshed by a single-shot timer. Each tick updates the
 * text and, while the clock is started and visible, sets the timer again with the delay ModelClock
 * gives for the format. Hiding stops the timer, and showing refreshes the text and resumes a
 * started clock. start can come before the widget is visible; the show event then sets the timer.
 */
#include "orvanetv/clock_widget.h"

#include "orvanetv/model_clock.h"

#include <QGraphicsTextItem>
#include <QLocale>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimer>

ClockWidget::ClockWidget(QGraphicsItem *parent)
    : QGraphicsWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    m_timer = new QTimer;
    m_timer->setSingleShot(true);
    // Once a minute: a coarse timer could be seconds late.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &ClockWidget::slot_tick);
    m_text = new QGraphicsTextItem(this);
    m_text->setPlainText(text());
}

ClockWidget::~ClockWidget()
{
    m_timer->stop();
    m_timer->disconnect();
    delete m_timer;
    // Deleting the child also takes it out of this item's children, so the base class doesn't
    // delete it again.
    delete m_text;
}

void ClockWidget::start()
{
    m_started = true;
    if (isVisible())
        scheduleTick();
}

void ClockWidget::scheduleTick()
{
    m_timer->start(ModelClock::msecsToNextTextChange(format()));
}

void ClockWidget::slot_tick()
{
    slot_updateClock();
    if (m_started && isVisible())
        scheduleTick();
}

void ClockWidget::setFont(const QFont &font)
{
    m_text->setFont(font);
    slot_updateClock();
    // slot_updateClock returns early when the text is unchanged, yet a new font changes its size,
    // so it is centred here as well.
    centreText();
}

void ClockWidget::setTextColor(const QColor &colour)
{
    m_text->setDefaultTextColor(colour);
}

QString ClockWidget::format()
{
    // The locale's short form, as the cards' times; a wall clock without
    // seconds (some locales' short form has them).
    QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // "h:mm:ss AP" becomes "h:mm AP", and "HH.mm.ss" becomes "HH.mm".
    format.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    return format;
}

QString ClockWidget::text() const
{
    return QLocale::system().toString(ModelClock::now().time(), format());
}

// Measures sample times from both halves of the day, so AM and PM texts both count where the
// locale has them. A separate item is used, leaving the shown text untouched.
qreal ClockWidget::widestTextWidth() const
{
    QGraphicsTextItem probe;
    probe.setFont(m_text->font());
    qreal widest = 0;
    for (const QTime &time : {QTime(0, 0), QTime(10, 58), QTime(20, 58), QTime(23, 59)}) {
        probe.setPlainText(QLocale::system().toString(time, format()));
        probe.document()->adjustSize();
        widest = qMax(widest, probe.boundingRect().width());
    }
    return widest;
}

void ClockWidget::slot_updateClock()
{
    // Unchanged text leaves the picture alone.
    const QString now = text();
    if (now == m_text->toPlainText())
        return;
    m_text->setPlainText(now);
    centreText();
}

void ClockWidget::centreText()
{
    // The bounds follow the document's size, so it is adjusted first. Whole pixels are used: an
    // area of 200 and a text of 75 give 62, not 62.5.
    m_text->document()->adjustSize();
    const QRectF bounds = m_text->boundingRect();
    const QSizeF area = geometry().size();
    m_text->setPos(static_cast<int>(area.width() / 2 - bounds.width() / 2),
                   static_cast<int>(area.height() / 2 - bounds.height() / 2));
}

void ClockWidget::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    QGraphicsWidget::resizeEvent(event);
    slot_updateClock();
    centreText();
}

void ClockWidget::showEvent(QShowEvent *event)
{
    QGraphicsWidget::showEvent(event);
    slot_updateClock();
    if (m_started)
        scheduleTick();
}

void ClockWidget::hideEvent(QHideEvent *event)
{
    QGraphicsWidget::hideEvent(event);
    m_timer->stop();
}
