/*
 * Keeps a name next to a frameless graphics widget.
 */
#include "orvanetv/base_view.h"

BaseView::BaseView(const QString &name, QGraphicsWidget *parent)
    : QGraphicsWidget(parent, Qt::FramelessWindowHint), m_name(name)
{
}
