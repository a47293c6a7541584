#include "orvanetv/orvane_main_window.h"

#include "orvanetv/action.h"
#include "orvanetv/theme_handler.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

BackgroundWidget::BackgroundWidget(QWidget *parent)
    : QWidget(parent),
      m_picture(ThemeHandler::instance()->themeDirectory() + QStringLiteral("images/zemta_background.png"))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BackgroundWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_picture.isNull())
        painter.drawPixmap(rect(), m_picture);
}

void BackgroundWidget::mousePressEvent(QMouseEvent *event)
{
    emit signal_mousePressed(event->pos());
}

void BackgroundWidget::mouseReleaseEvent(QMouseEvent *event)
{
    emit signal_mouseReleased(event->pos());
}

OrvaneMainWindow::OrvaneMainWindow(QWidget *parent)
    : QMainWindow(parent), m_background(new BackgroundWidget(this))
{
    setObjectName(QStringLiteral("OrvaneMainWindow"));
    setCentralWidget(m_background);
    setStyleSheet(QStringLiteral("background: black"));
}

void OrvaneMainWindow::closeEvent(QCloseEvent *event)
{
    emit signal_action(Action::CLOSE_ORVANE);
    event->accept();
}
