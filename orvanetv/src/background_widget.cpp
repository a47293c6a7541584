/*
 * Paints the themed background picture stretched over a plain widget and passes mouse input on as
 * signals. setBackground() makes the stretched copy for the current size, paintEvent() just draws
 * it, and resizeEvent() renews it when the size has changed. The last path is kept in
 * m_currentPath for that.
 */
#include "orvanetv/background_widget.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/theme_pictures.h"
#include "orvanetv/variable_handler.h"

#include <QMouseEvent>
#include <QPainter>

BackgroundWidget::BackgroundWidget(QWidget *parent)
    : QWidget(parent)
{
    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    const QString themePath =
        VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString();
    m_backgroundPath =
        themePath + QString::fromStdString(general->getString("background", "images/zemta_background.png"));
    const QSize screen = ScreenGeometryUtils::screenSize();
    if (!screen.isEmpty())
        resize(screen);
    // Qt no longer clears the widget before a paint, so paintEvent() has to cover the whole area
    // itself, hence its black fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_currentPath = m_backgroundPath;
    setBackground(m_currentPath);
    m_swipeRecognizer = new SwipeGestureRecognizer(this);
    installEventFilter(m_swipeRecognizer);
}

BackgroundWidget::~BackgroundWidget()
{
    // The filter is detached first, while the recognizer still exists.
    removeEventFilter(m_swipeRecognizer);
    delete m_swipeRecognizer;
}

void BackgroundWidget::setBackground(const QString &path)
{
    m_currentPath = path;
    // The screens show the same picture: decoded and stretched once for all.
    m_image = ThemePictures::stretched(ThemePictures::picture(path), size());
}

void BackgroundWidget::reloadBackground()
{
    setBackground(m_currentPath);
}

// The emptied path keeps a later resize from loading the picture again.
void BackgroundWidget::clearBackground()
{
    m_currentPath.clear();
    m_image = QPixmap();
}

void BackgroundWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_image.isNull())
        painter.drawPixmap(0, 0, m_image);
}

void BackgroundWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The picture is scaled once per size, not at every paint.
    if (!m_currentPath.isEmpty() && m_image.size() != size())
        reloadBackground();
}

// The base handler comes after the signal; it ignores the event, so the press also travels on to
// the parent widget.
void BackgroundWidget::mousePressEvent(QMouseEvent *event)
{
    emit signal_mousePressEvent(event);
    QWidget::mousePressEvent(event);
}

void BackgroundWidget::mouseReleaseEvent(QMouseEvent *event)
{
    emit signal_mouseReleaseEvent(event);
    QWidget::mouseReleaseEvent(event);
}

void BackgroundWidget::mouseMoveEvent(QMouseEvent *event)
{
    emit signal_mouseMoveEvent(event);
    QWidget::mouseMoveEvent(event);
}
