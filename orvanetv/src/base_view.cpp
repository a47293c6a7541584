#include "orvanetv/base_view.h"

BaseView::BaseView(QGraphicsItem *parent)
    : QGraphicsWidget(parent)
{
}
