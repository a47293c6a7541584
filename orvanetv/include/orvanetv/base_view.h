#pragma once

#include <QGraphicsWidget>

// Base of every screen's top-level graphics widget; the full-screen view
// masks its window to the visible ones.
class BaseView : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit BaseView(QGraphicsItem *parent = nullptr);
};
