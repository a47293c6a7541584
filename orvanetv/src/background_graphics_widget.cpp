/*
 * Draws a themed full-screen picture with an optional logo and keeps two wheels, busy and
 * progress, over a fixed spot of that picture. The background calls and a resize while visible end
 * in setImage(), which records the picture, its offset and its decoded size.
 * computeWheelGeometry() turns these into the wheel rectangle, and layoutWheels() rebuilds the
 * layout from it, so a new picture has to be in place before the wheels are laid out. Laying out
 * leaves both wheels hidden; the wheel calls then show the one they want. Mouse, mouse-wheel and
 * touch input leaves as signals.
 */
#include "orvanetv/background_graphics_widget.h"

#include "orvanetv/log.h"
#include "orvanetv/progress_wheel.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/theme_pictures.h"
#include "orvanetv/variable_handler.h"

#include <QGraphicsAnchorLayout>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneResizeEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>

namespace {

const char ICON_SHEET[] = "icons/icons.svg";
const int WHEEL_FRAMES = 13;

} // namespace

BackGroundGraphicsWidget::BackGroundGraphicsWidget(QGraphicsWidget *parent)
    : BaseView(QStringLiteral("BackGroundGraphicsWidget"), parent)
{
    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    auto str = [general](const char *key, const char *fallback) {
        return QString::fromStdString(general->getString(key, fallback));
    };
    m_backgroundPath = themeFile(str("background", "images/zemta_background.png"));
    m_blockedPath = themeFile(str("background_blocked", "images/orvane_bg_blocked.png"));
    m_scanningPath = themeFile(str("background_scanning", "images/background_scanning.png"));
    m_logoPath = themeFile(str("logo", "images/logo.png"));
    m_logoPosition = QPoint(general->getInt("logo_position_x", 70), general->getInt("logo_position_y", 70));
    m_backgroundScaling = general->getBool("background_scaling", true);
    m_scanningScaling = general->getBool("background_scanning_scaling", false);
    // Centre and size are in pixels of the picture as decoded; computeWheelGeometry() converts
    // them to the size at which it is shown.
    m_scanningCentre = QPoint(general->getInt("scanning_widget_center_position_x", 400),
                              general->getInt("scanning_widget_center_position_y", 300));
    m_scanningSize = QSize(general->getInt("scanning_widget_size_x", 100), general->getInt("scanning_widget_size_y", 100));
    m_borderColour = ScreenGeometryUtils::parseColor(str("background_border_color", "000000FF"), Qt::black);
    m_wheelWidth = m_scanningSize.width();
    m_wheelHeight = m_scanningSize.height();

    // No wheels exist yet, so layoutWheels() returns early inside this call. The resize that
    // follows centres the picture through resizeEvent(), and the wheel size is then computed
    // directly for the two constructors below.
    setImage(m_backgroundPath, false);
    resize(ScreenGeometryUtils::screenSize());
    computeWheelGeometry();
    const QSize wheelSize{int(m_wheelWidth), int(m_wheelHeight)};
    m_busyWheel = new BusyWheel(QStringLiteral("icon_endless_progresswheel"), WHEEL_FRAMES,
                                QString::fromLatin1(ICON_SHEET), wheelSize);
    m_progressWheel = new ProgressWheel(QStringLiteral("icon_progresswheel"), WHEEL_FRAMES,
                                        QString::fromLatin1(ICON_SHEET), wheelSize);
    m_busyWheel->setParentItem(this);
    m_progressWheel->setParentItem(this);
    layoutWheels();
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAcceptTouchEvents(true);
}

QString BackGroundGraphicsWidget::themeFile(const QString &name) const
{
    return VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString()
           + name;
}

void BackGroundGraphicsWidget::showBackground()
{
    setImage(m_backgroundPath, m_backgroundScaling);
}

void BackGroundGraphicsWidget::showBlockedBackground()
{
    setImage(m_blockedPath, m_backgroundScaling);
}

// Has a scaling flag of its own: by default this picture is centred at its own size while the
// other two are stretched.
void BackGroundGraphicsWidget::showScanningBackground()
{
    setImage(m_scanningPath, m_scanningScaling);
}

// Replaces the picture and what is derived from it. If the picture comes back null, nothing is
// painted and the wheels stay hidden without a layout, but the path is kept, so a later resize
// tries again.
void BackGroundGraphicsWidget::setImage(const QString &given, bool scale)
{
    // The path may be our own m_currentPath, which clear() empties.
    const QString path = given;
    clear();
    if (m_logoEnabled && m_logo.isNull()) {
        ++m_logoAttempts;
        // A missing logo is not looked for again.
        if (!m_logo.load(m_logoPath))
            m_logoEnabled = false;
    }
    m_currentPath = path;
    m_currentScaling = scale;
    m_image = sourceImage(path);
    m_imageOffset = QPoint(0, 0);
    // Taken before any stretching: computeWheelGeometry() compares it with the shown size to get
    // the scale factors.
    m_imageSize = m_image.size();
    if (!m_image.isNull()) {
        const QSize widget = size().toSize();
        if (scale) {
            m_image = scaledSource(widget);
        } else {
            // An 800 pixel wide picture in a 1280 pixel wide widget starts at (1280 - 800) / 2 =
            // 240; one wider than the widget starts at 0. Each axis is decided alone.
            const int x = m_image.width() < widget.width() ? (widget.width() - m_image.width()) / 2 : 0;
            const int y = m_image.height() < widget.height() ? (widget.height() - m_image.height()) / 2 : 0;
            m_imageOffset = QPoint(x, y);
        }
        // The wheels go where the picture, as shown, has its wheel.
        layoutWheels();
    }
    update();
}

// Each channel change shows the scanning picture again: decoding a
// full-screen picture and smoothing it to the screen took tens of
// milliseconds of the change, so the last picture is kept in both forms.
// The decoded picture is the one all screens share; a changed file gives
// a new one.
QPixmap BackGroundGraphicsWidget::sourceImage(const QString &path)
{
    const QPixmap picture = ThemePictures::picture(path);
    // Copies of one pixmap share a cache key, so a different key under the same path means new
    // contents. A null source counts as stale too, which makes a missing picture be asked for
    // again on each call.
    if (path != m_sourcePath || m_source.isNull() || picture.cacheKey() != m_source.cacheKey()) {
        m_sourcePath = path;
        m_source = picture;
        m_scaledSource = QPixmap();
        ++m_imageLoads;
    }
    return m_source;
}

QPixmap BackGroundGraphicsWidget::scaledSource(const QSize &size)
{
    if (m_scaledSource.isNull() || m_scaledSource.size() != size)
        m_scaledSource = ThemePictures::stretched(m_source, size);
    return m_scaledSource;
}

// Empties the display but keeps m_source and its stretched copy, so showing the same picture again
// needs no new stretch. The empty path also stops resizeEvent() from bringing the picture back.
void BackGroundGraphicsWidget::clear()
{
    if (m_progressWheel)
        m_progressWheel->hide();
    if (m_busyWheel) {
        m_busyWheel->stop();
        m_busyWheel->hide();
    }
    m_currentPath.clear();
    m_image = QPixmap();
    if (m_wheelLayout) {
        // setLayout() deletes the old layout, so the pointer has to be dropped with it.
        setLayout(nullptr);
        m_wheelLayout = nullptr;
    }
    update();
}

// Scales the wheel's spot by shown size over decoded size, per axis, and adds the offset of a
// centred picture. A 1280x720 picture stretched to 1920x1080 gives factors of 1.5: centre 400,300
// becomes 600,450, size 100x100 becomes 150x150, and the corner lands at 525,375. Without a
// picture the factors stay 1.
void BackGroundGraphicsWidget::computeWheelGeometry()
{
    double fx = 1, fy = 1;
    if (!m_image.isNull() && m_imageSize.width() > 0 && m_imageSize.height() > 0) {
        fx = double(m_image.width()) / m_imageSize.width();
        fy = double(m_imageSize.height()) > 0 ? double(m_image.height()) / m_imageSize.height() : 1;
    }
    m_wheelWidth = m_scanningSize.width() * fx;
    m_wheelHeight = m_scanningSize.height() * fy;
    m_wheelX = int(m_imageOffset.x() + m_scanningCentre.x() * fx - m_wheelWidth / 2);
    m_wheelY = int(m_imageOffset.y() + m_scanningCentre.y() * fy - m_wheelHeight / 2);
}

QRect BackGroundGraphicsWidget::wheelRect() const
{
    return QRect(m_wheelX, m_wheelY, int(m_wheelWidth), int(m_wheelHeight));
}

void BackGroundGraphicsWidget::layoutWheels()
{
    if (!m_busyWheel || !m_progressWheel)
        return;
    // The previous layout goes first; the wheels stay children.
    setLayout(nullptr);
    m_wheelLayout = new QGraphicsAnchorLayout;
    computeWheelGeometry();
    ORVANE_DEBUG("background %dx%d: picture %dx%d at %d,%d, wheel %dx%d at %d,%d", qRound(size().width()),
                 qRound(size().height()), m_image.width(), m_image.height(), m_imageOffset.x(), m_imageOffset.y(),
                 int(m_wheelWidth), int(m_wheelHeight), m_wheelX, m_wheelY);
    m_wheelLayout->setMinimumSize(size());
    m_wheelLayout->setMaximumSize(size());
    // The margins carry the position: both wheels are anchored to the top left corner of the
    // layout's contents, which begins at m_wheelX, m_wheelY.
    m_wheelLayout->setContentsMargins(m_wheelX, m_wheelY, 0, 0);
    const QSizeF wheel(m_wheelWidth, m_wheelHeight);
    // The logic widgets have a fixed size; a stretched image needs new frames.
    m_busyWheel->logic()->setWheelSize(wheel.toSize());
    m_progressWheel->logic()->setWheelSize(wheel.toSize());
    for (QGraphicsWidget *w : {static_cast<QGraphicsWidget *>(m_busyWheel), static_cast<QGraphicsWidget *>(m_progressWheel)}) {
        w->setMinimumSize(wheel);
        w->setMaximumSize(wheel);
        w->resize(wheel);
        m_wheelLayout->addCornerAnchors(w, Qt::TopLeftCorner, m_wheelLayout, Qt::TopLeftCorner);
    }
    m_busyWheel->stop();
    m_busyWheel->hide();
    m_progressWheel->hide();
    setLayout(m_wheelLayout);
    m_wheelLayout->invalidate();
    m_wheelLayout->activate();
}

void BackGroundGraphicsWidget::showBusyWheel()
{
    layoutWheels();
    m_progressWheel->hide();
    m_busyWheel->show();
    m_busyWheel->start();
}

void BackGroundGraphicsWidget::showProgressWheel()
{
    layoutWheels();
    m_busyWheel->stop();
    m_busyWheel->hide();
    // Starts from 0 so that the value of an earlier run is not shown.
    m_progressWheel->setValue(0);
    m_progressWheel->show();
}

void BackGroundGraphicsWidget::setProgress(int percent)
{
    m_progressWheel->setValue(percent);
}

void BackGroundGraphicsWidget::hideProgressWheel()
{
    m_progressWheel->hide();
}

void BackGroundGraphicsWidget::hideBusyWheel()
{
    m_busyWheel->stop();
    m_busyWheel->hide();
}

void BackGroundGraphicsWidget::hideWheels()
{
    layoutWheels();
}

void BackGroundGraphicsWidget::resizeToScreen()
{
    const QSize screen = ScreenGeometryUtils::screenSize();
    // The wheel layout pins the widget to its size; it moves along.
    if (m_wheelLayout) {
        m_wheelLayout->setMinimumSize(screen);
        m_wheelLayout->setMaximumSize(screen);
    }
    resize(screen);
    computeWheelGeometry();
}

void BackGroundGraphicsWidget::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_image.isNull() || !painter || !painter->isActive())
        return;
    painter->setBackground(QBrush(m_borderColour));
    // A zero offset means the picture begins in the corner, so the border fill is skipped.
    if (!m_imageOffset.isNull())
        painter->fillRect(QRectF(QPointF(0, 0), size()), m_borderColour);
    painter->drawPixmap(m_imageOffset, m_image);
    if (!m_logo.isNull())
        painter->drawPixmap(m_logoPosition, m_logo);
}

bool BackGroundGraphicsWidget::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        emit signal_wheelEvent(static_cast<QWheelEvent *>(event), this);
        return true;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        emit signal_touchEvent(static_cast<QTouchEvent *>(event), this);
        // An ignored touch begin would keep the updates and the end from being delivered here.
        event->accept();
        return true;
    default:
        return BaseView::event(event);
    }
}

// The base handler is left out: it ignores a press on an item that is neither movable nor
// selectable, and the moves and the release would then go elsewhere.
void BackGroundGraphicsWidget::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    emit signal_mousePressEvent(event);
}

void BackGroundGraphicsWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    emit signal_mouseReleaseEvent(event);
}

void BackGroundGraphicsWidget::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    emit signal_mouseMoveEvent(event);
}

void BackGroundGraphicsWidget::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    BaseView::resizeEvent(event);
    const QSizeF before = event->oldSize();
    const QSizeF after = event->newSize();
    // qFuzzyCompare() is unreliable against zero, so both sides are shifted by 1 for a widget that
    // had no size yet.
    const bool same = qFuzzyCompare(before.width() + 1, after.width() + 1)
                      && qFuzzyCompare(before.height() + 1, after.height() + 1);
    // A new size shows the current picture again as it was shown, scaled
    // to the new size or centred, and the wheels placed on it.
    if (isVisible() && !same && !m_currentPath.isEmpty())
        setImage(m_currentPath, m_currentScaling);
}

QVariant BackGroundGraphicsWidget::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Children hidden along with their parent reappear with it unless they were hidden explicitly,
    // so the wheels are hidden here one by one. The pointer check covers calls made before the
    // wheels exist.
    if (change == ItemVisibleChange && !value.toBool() && m_busyWheel) {
        m_busyWheel->stop();
        m_busyWheel->hide();
        m_progressWheel->hide();
    }
    return BaseView::itemChange(change, value);
}
