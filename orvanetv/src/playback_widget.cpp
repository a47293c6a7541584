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
    if (!m_teletextShown || image.isNull())
        return;
    // The image comes sized for this widget; only an oversized one shrinks.
    QPixmap page = QPixmap::fromImage(image);
    if (page.width() > width() || page.height() > height())
        page = page.scaled(size(), Qt::KeepAspectRatio);
    const QSize shown = page.size();
    m_teletext->setGeometry(QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown));
    m_teletext->setPixmap(page);
    if (!m_teletextHidden) {
        m_teletext->show();
        m_teletext->raise();
    }
}

QSize PlaybackWidget::teletextSize()
{
    QMutexLocker lock(&m_mutex);
    return m_teletext->isVisible() ? m_teletext->pixmap(Qt::ReturnByValue).size() : QSize();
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
