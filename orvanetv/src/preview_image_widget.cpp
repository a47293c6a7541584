/*
 * Draws a picture centred in the widget with an optional icon on top, and reports mouse releases
 * as clicks. setImage() scales the picture to the widget's height and paintEvent() draws that
 * stored copy, so a change of size or margin has to rescale it. Entering and leaving swap the icon
 * between its normal and enlarged form.
 */
#include "orvanetv/preview_image_widget.h"

#include "orvanetv/svg_tool.h"
#include "orvanetv/variable_handler.h"

#include <QPainter>

PreviewImageWidget::PreviewImageWidget(QWidget *parent)
    : QWidget(parent)
{
    const QString svg =
        VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
        QStringLiteral("icons/icons.svg");
    playIcon = SvgTool::instance()->renderElement(svg, QStringLiteral("icon_youtube_play_big"));
    // Without a rendered icon hoverIcon stays null too, and paintEvent() then draws no overlay.
    if (!playIcon.isNull())
        hoverIcon = playIcon.scaledToHeight(static_cast<int>(playIcon.height() * 1.5), Qt::FastTransformation);
    icon = playIcon;
}

PreviewImageWidget::~PreviewImageWidget() = default;

void PreviewImageWidget::setImage(const QPixmap &source)
{
    if (source.isNull())
        return;
    // The margin counts twice: height 200 with margin 10 gives a picture 180 high. qMax keeps the
    // height at 1 or more in a widget not yet laid out.
    picture = source.scaledToHeight(qMax(1, height() - 2 * pictureMargin), Qt::FastTransformation);
    update();
}

void PreviewImageWidget::clearImage()
{
    picture = QPixmap();
    update();
}

void PreviewImageWidget::setMargin(int margin)
{
    // The source pixmap is not kept, so the already scaled picture is scaled again.
    pictureMargin = margin;
    if (!picture.isNull())
        picture = picture.scaledToHeight(qMax(1, height() - 2 * pictureMargin), Qt::FastTransformation);
}

void PreviewImageWidget::mouseReleaseEvent(QMouseEvent *event)
{
    emit signal_clicked();
    QWidget::mouseReleaseEvent(event);
}

void PreviewImageWidget::enterEvent(QEvent *event)
{
    icon = hoverIcon;
    update();
    QWidget::enterEvent(event);
}

void PreviewImageWidget::leaveEvent(QEvent *event)
{
    icon = playIcon;
    update();
    QWidget::leaveEvent(event);
}

void PreviewImageWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // Without a picture an outline in the background colour marks the place.
    if (picture.isNull()) {
        painter.setPen(QPen(background, 1, Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRect(QPoint(1, 1), QPoint(w - 3, h - 3)), 10, 10);
    } else {
        painter.fillRect(rect(), background);
        painter.drawPixmap((w - picture.width()) / 2, (h - picture.height()) / 2, picture);
    }
    if (overlay && !icon.isNull())
        painter.drawPixmap((w - icon.width()) / 2, (h - icon.height()) / 2, icon);
}

void PreviewImageWidget::resizeEvent(QResizeEvent *event)
{
    // The whole height here, without the margin: the picture fills a
    // resized widget.
    if (!picture.isNull() && height() > 0)
        picture = picture.scaledToHeight(height(), Qt::FastTransformation);
    update();
    QWidget::resizeEvent(event);
}
