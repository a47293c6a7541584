/*
 * Hooks the two drawing calls of QProxyStyle, for primitives and for controls, and keeps focus
 * painting in one static helper that works from the option and painter alone.
 */
#pragma once

#include <QProxyStyle>

// Qt's "Windows" style with a soft white focus rectangle.
class OrvaneStyle : public QProxyStyle
{
    Q_OBJECT

public:
    OrvaneStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

private:
    static void drawFocus(const QStyleOption *option, QPainter *painter);
};
