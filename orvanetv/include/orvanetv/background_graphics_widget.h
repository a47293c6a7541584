/*
 * Draws one of the theme's pictures across the screen and places a wheel over a spot in it. The
 * show calls and setImage() choose the picture and whether it is scaled. The picture as read, its
 * scaled copy and the image for painting are held separately, so a new size need not mean another
 * read from disk. The wheels belong to a spot of the picture, so their geometry has to follow when
 * the size or offset of the image changes.
 */
#pragma once

#include "orvanetv/base_view.h"

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

class BusyWheel;
class ProgressWheel;
class QGraphicsAnchorLayout;
class QGraphicsSceneMouseEvent;
class QTouchEvent;
class QWheelEvent;

// The theme's full-screen background in a scene: the normal, blocked or
// scanning image, a logo over it and, over the image's scanning spot, a busy
// or a progress wheel. Mouse, wheel and touch input go to the owner as signals.
class BackGroundGraphicsWidget : public BaseView
{
    Q_OBJECT

public:
    explicit BackGroundGraphicsWidget(QGraphicsWidget *parent = nullptr);

    void showBackground();
    void showBlockedBackground();
    void showScanningBackground();
    void setImage(const QString &path, bool scale);
    void clear();
    void showBusyWheel();
    void showProgressWheel();
    void setProgress(int percent);
    void hideProgressWheel();
    void hideBusyWheel();
    void hideWheels();
    void resizeToScreen();
    void layoutWheels();

    ProgressWheel *progressWheel() const { return m_progressWheel; }
    BusyWheel *busyWheel() const { return m_busyWheel; }
    QPoint imageOffset() const { return m_imageOffset; }
    // The reference is to the member, so its content changes with the next picture; take a copy to
    // keep one, which is cheap because QPixmap shares its data.
    const QPixmap &image() const { return m_image; }
    QString currentPath() const { return m_currentPath; }
    QRect wheelRect() const;
    bool isLogoEnabled() const { return m_logoEnabled; }
    // False both before the first attempt and after a failed one; logoLoadAttempts() tells the two
    // apart.
    bool isLogoLoaded() const { return !m_logo.isNull(); }
    // Pictures read from disk so far; one shown again is not read again.
    int imageLoads() const { return m_imageLoads; }
    int logoLoadAttempts() const { return m_logoAttempts; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

signals:
    // The event pointers in these signals are valid only while Qt delivers the event, so connect
    // them directly: a queued slot would run after the event is gone.
    void signal_mousePressEvent(QGraphicsSceneMouseEvent *event);
    void signal_mouseReleaseEvent(QGraphicsSceneMouseEvent *event);
    void signal_mouseMoveEvent(QGraphicsSceneMouseEvent *event);
    void signal_wheelEvent(QWheelEvent *event, QObject *sender);
    void signal_touchEvent(QTouchEvent *event, QObject *sender);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    // Qt uses the returned value for several kinds of change, so a change that is not treated here
    // must still go through the base class.
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    void computeWheelGeometry();
    QPixmap sourceImage(const QString &path);
    QPixmap scaledSource(const QSize &size);
    QString themeFile(const QString &name) const;

    QString m_currentPath;
    bool m_currentScaling = false;
    QString m_backgroundPath;
    QString m_scanningPath;
    QString m_blockedPath;
    QString m_logoPath;
    QPixmap m_image;
    QString m_sourcePath;
    QPixmap m_source;
    QPixmap m_scaledSource;
    int m_imageLoads = 0;
    // Starts as an invalid size, which no real one equals; 0 by 0 would count as valid to Qt.
    QSize m_imageSize{-1, -1};
    QPoint m_imageOffset;
    QPixmap m_logo;
    bool m_logoEnabled = true;
    int m_logoAttempts = 0;
    QPoint m_logoPosition;
    // Scaling is set per picture: by default the normal background is scaled and the scanning one
    // is not.
    bool m_backgroundScaling = true;
    bool m_scanningScaling = false;
    QColor m_borderColour;
    // The spot is given by its centre, not its corner: 100 wide around x = 400, it runs from 350
    // to 450.
    QPoint m_scanningCentre;
    QSize m_scanningSize{100, 100};
    double m_wheelWidth = 100;
    double m_wheelHeight = 100;
    int m_wheelX = 0;
    int m_wheelY = 0;
    QGraphicsAnchorLayout *m_wheelLayout = nullptr;
    ProgressWheel *m_progressWheel = nullptr;
    BusyWheel *m_busyWheel = nullptr;
};
