#include "orvanetv/playback_widget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPixmap>
#include <QResizeEvent>

PlaybackWidget::PlaybackWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NativeWindow);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    m_teletext = new QLabel(this);
    m_teletext->setAlignment(Qt::AlignCenter);
    m_teletext->hide();
}

void PlaybackWidget::setFullScreen(bool fullScreen) { m_fullScreen = fullScreen; }

void PlaybackWidget::hideTeletextWindow(bool hide)
{
    QMutexLocker lock(&m_mutex);
    m_teletextHidden = hide;
    if (hide)
        m_teletext->hide();
}

WId PlaybackWidget::teletextWinId() { return m_teletext->winId(); }

bool PlaybackWidget::toggleTeletext(float scale)
{
    QMutexLocker lock(&m_mutex);
    m_scale = scale;
    m_teletextShown = !m_teletextShown;
    if (m_teletextShown) {
        m_teletext->show();
        m_teletext->raise();
    } else {
        m_teletext->hide();
    }
    return m_teletextShown;
}

void PlaybackWidget::updateTeletextImage(const QImage &image)
{
    QMutexLocker lock(&m_mutex);
    if (!m_teletextShown)
        return;
    m_teletextHidden = false;
    const QSize size = (QSizeF(image.size()) * m_scale).toSize().boundedTo(this->size());
    m_teletext->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    m_teletext->setPixmap(QPixmap::fromImage(image).scaled(size, Qt::KeepAspectRatio));
    m_teletext->show();
}

void PlaybackWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit signal_resizeEvent(event);
}

void PlaybackWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    emit signal_mousePressEvent(event);
}

void PlaybackWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    emit signal_mouseReleaseEvent(event);
}
