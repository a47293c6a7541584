/*
 * Replaces the base style's focus marks with a translucent white fill and passes other drawing on
 * to the "Windows" style it wraps.
 */
#include "orvanetv/orvane_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

OrvaneStyle::OrvaneStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
{
}

void OrvaneStyle::drawFocus(const QStyleOption *option, QPainter *painter)
{
    painter->save();
    // The fully transparent pen leaves no outline, and a fill alpha of 39 out of 255, about 15
    // percent, lets the widget show through.
    painter->setPen(QColor(0, 0, 0, 0));
    painter->setBrush(QBrush(QColor(255, 255, 255, 39), Qt::SolidPattern));
    painter->drawRects(&option->rect, 1);
    painter->restore();
}

void OrvaneStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    // A null option or painter goes to the base class, as drawFocus() dereferences both.
    if (element == PE_FrameFocusRect && option && painter) {
        drawFocus(option, painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void OrvaneStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    if (element == CE_FocusFrame && option && painter) {
        drawFocus(option, painter);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
