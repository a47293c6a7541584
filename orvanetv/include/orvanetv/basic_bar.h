#pragma once

#include "orvanetv/view.h"

#include <QPen>

class QGraphicsLineItem;
class QParallelAnimationGroup;

// A view along the top or bottom edge of the screen that slides and fades
// in and out (400 ms) when animated, or shows and hides at once.
class BasicBar : public View
{
    Q_OBJECT

public:
    explicit BasicBar(QGraphicsWidget *parent = nullptr);

    void show() override;
    void hide() override;
    virtual void setAnimated(bool animated) { m_animated = animated; }
    virtual void setBottomAligned(bool bottom);
    // Hook for subclasses, run at the end of every setBarGeometry.
    virtual void barGeometryChanged(int width, int sceneHeight);
    virtual void setBarGeometry(int width, int sceneHeight);

    void setBorderLineVisible(bool visible);
    // Fits items of width itemWidth with spacing between them into the
    // bar's width and spreads what is left over gaps and margins.
    void calculateItemLayout(double itemWidth, double spacing);

    bool isAnimated() const { return m_animated; }
    bool isBottomAligned() const { return m_bottomAligned; }
    QTimer *barShowTimer() const { return showTimer; }
    QTimer *barHideTimer() const { return hideTimer; }
    // The show and hide animation; null until the first animated show.
    QParallelAnimationGroup *animationGroup() const { return m_animation; }
    QGraphicsLineItem *borderLine() const { return m_borderLine; }
    QPen borderPen() const { return m_borderPen; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *) override {}
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *) override {}

    // Item layout of the last calculateItemLayout; subclasses read them.
    int itemCount = 0;
    int lastItemIndex = 0;
    double itemGap = 0;
    double leftMargin = 0;
    double rightMargin = 0;

public:
    int layoutItemCount() const { return itemCount; }
    int layoutLastItemIndex() const { return lastItemIndex; }
    double layoutItemGap() const { return itemGap; }
    double layoutLeftMargin() const { return leftMargin; }
    double layoutRightMargin() const { return rightMargin; }

private:
    void buildStateMachine();

    bool m_animated = false;
    bool m_bottomAligned = true;
    bool m_geometryChanged = true;
    int m_sceneHeight = 0;
    QParallelAnimationGroup *m_animation = nullptr;
    QGraphicsLineItem *m_borderLine = nullptr;
    QPen m_borderPen;
};
