#pragma once

#include "orvanetv/basic_bar.h"

#include <QList>
#include <QPen>

class Action;
class Properties;
class QGraphicsGridLayout;

// A themed row of graphics widgets (usually buttons) with optional spacers
// and separators, a strip along its bottom edge, and a focus ring that the
// left and right actions move through, wrapping at both ends.
class GraphicsWidgetBar : public BasicBar
{
    Q_OBJECT

public:
    explicit GraphicsWidgetBar(QGraphicsWidget *parent = nullptr);
    ~GraphicsWidgetBar() override;

    void loadTheme();
    void addWidget(QGraphicsWidget *widget, Qt::Alignment alignment = Qt::Alignment());
    void addSpacer();
    void addSeparator();
    void clear();
    void setFocusedWidget(QGraphicsWidget *widget);
    QGraphicsWidget *focusedWidget() const;
    void clearFocusedWidget();
    bool focusNext() { return focusNextPrevChild(true); }
    bool focusPrevious() { return focusNextPrevChild(false); }
    void handleAction(Action *action);

    const QList<QGraphicsWidget *> &items() const { return m_items; }
    QGraphicsGridLayout *innerLayout() const { return m_inner; }
    QPen bottomSeparatorPen() const { return m_bottomPen; }
    QPen buttonSeparatorPen() const { return m_buttonPen; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void appendItem(QGraphicsWidget *item, Qt::Alignment alignment);
    void focusEdgeItem(bool last);

    Properties *m_properties;
    QGraphicsGridLayout *m_outer;
    QGraphicsGridLayout *m_inner;
    QList<QGraphicsWidget *> m_items;
    QGraphicsWidget *m_focused = nullptr;
    QPen m_buttonPen;
    QPen m_bottomPen;
    int m_separatorWidth = 0;
    int m_separatorHeight = 0;
    qreal m_barHeight = 0;
};
