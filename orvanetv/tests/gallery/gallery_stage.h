#pragma once
// Staging for entries drawn at fixed pixel places: laid out for a 1280x720
// screen, then scaled to fit the screen of the shot, so that a 640x480
// window holds them and 4K shows them as large as the screen is.

#include <QGraphicsItem>
#include <QRectF>
#include <QSize>
#include <QtGlobal>

// How much a 1280x720 layout is scaled to fit the screen.
inline qreal designScale(QSize screen)
{
    return qMin(screen.width() / 1280.0, screen.height() / 720.0);
}

// Places an item laid out at `designGeometry` on a 1280x720 screen where
// that geometry falls on the real screen, scaled with it.
inline void stageOnDesignScreen(QGraphicsItem *item, const QRectF &designGeometry, QSize screen)
{
    const qreal scale = designScale(screen);
    item->setScale(scale);
    item->setPos(designGeometry.topLeft() * scale);
}
