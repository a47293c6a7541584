/*
 * Draws a straight line through the middle of a graphics widget, horizontal or vertical as fixed
 * at construction. The pen is kept beside the line item: a change of colour, style or width edits
 * the pen and hands it over again. The end points come from the widget's size and are worked out
 * anew on each resize.
 */
#include "orvanetv/separator.h"

#include "orvanetv/screen_geometry_utils.h"

#include <QGraphicsLineItem>

Separator::Separator(bool horizontal, const QColor &colour, Qt::PenStyle style, int width, QGraphicsItem *parent)
    : QGraphicsWidget(parent)
    , m_horizontal(horizontal)
{
    m_pen = QPen(QBrush(colour), width, style);
    // The pen must be set first, since build() hands it to the line.
    build();
    setPreferredSize(width, width);
    layoutLine();
}

Separator::Separator(bool horizontal, QGraphicsItem *parent)
    : QGraphicsWidget(parent)
    , m_horizontal(horizontal)
{
    m_pen = QPen(QBrush(Qt::white), 1, Qt::SolidLine);
    build();
    layoutLine();
}

void Separator::build()
{
    m_line = new QGraphicsLineItem(this);
    m_line->setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()));
    setFocusPolicy(Qt::NoFocus);
    m_line->setPen(m_pen);
}

void Separator::setColor(const QColor &colour)
{
    m_pen.setColor(colour);
    m_line->setPen(m_pen);
}

void Separator::setStyle(Qt::PenStyle style)
{
    m_pen.setStyle(style);
    m_line->setPen(m_pen);
}

void Separator::setWidth(int width)
{
    m_pen.setWidth(width);
    m_line->setPen(m_pen);
}

void Separator::layoutLine()
{
    const int w = int(size().width());
    const int h = int(size().height());
    // Whole-pixel shift by half the pen: width 5 in a height of 20 gives y = 10 - 2 = 8.
    const int p = m_pen.width() / 2;
    if (m_horizontal)
        m_line->setLine(0, h / 2 - p, w, h / 2 - p);
    else
        m_line->setLine(w / 2 - p, 0, w / 2 - p, h);
}

void Separator::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    layoutLine();
    QGraphicsWidget::resizeEvent(event);
}
