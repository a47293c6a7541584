/*
 * Shows a teletext image in a child label that stretches the picture to its own size.
 */
#include "orvanetv/teletext_widget.h"

#include <QLabel>
#include <QPixmap>

TeletextWidget::TeletextWidget(QWidget *parent) : QWidget(parent)
{
    // Showing the widget must not take activation away from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NativeWindow);
    m_label = new QLabel(this);
    m_label->setBackgroundRole(QPalette::Base);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_label->setScaledContents(true);
    m_label->show();
    m_label->raise();
}

void TeletextWidget::setImage(const QImage &image)
{
    m_label->setPixmap(QPixmap::fromImage(image));
    m_label->adjustSize();
}
