/*
 * Shows one line item drawn with a stored pen; colour, style and width can change later, while the
 * direction has no setter.
 */
#pragma once

#include <QColor>
#include <QGraphicsWidget>
#include <QPen>

class QGraphicsLineItem;

// A thin horizontal or vertical line between the buttons of a bar.
class Separator : public QGraphicsWidget
{
    Q_OBJECT

public:
    Separator(bool horizontal, const QColor &colour, Qt::PenStyle style, int width, QGraphicsItem *parent = nullptr);
    explicit Separator(bool horizontal, QGraphicsItem *parent = nullptr);

    void setColor(const QColor &colour);
    void setStyle(Qt::PenStyle style);
    void setWidth(int width);
    QGraphicsLineItem *lineItem() const { return m_line; }
    QPen pen() const { return m_pen; }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void build();
    void layoutLine();

    QGraphicsLineItem *m_line = nullptr;
    // The line item keeps its own copy, so a change here shows only after the pen is set on it
    // again.
    QPen m_pen;
    bool m_horizontal;
};
