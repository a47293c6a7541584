/*
 * Provides the common look and visibility handling of a themed view. loadTheme copies colours,
 * gradients, widths and paint flags out of view.properties into members, and the paint methods
 * draw from those members alone. The constructor does not load the theme, so loadTheme has to be
 * called before the theme shows. paintBackground stacks the colour, the gradients and the outline;
 * border lines are a separate call. Focus only selects which top gradient is drawn.
 */
#include "orvanetv/view.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QPainter>
#include <QPen>
#include <QState>
#include <QStateMachine>
#include <QTimer>

namespace {

QString text(const Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties->getString(key, fallback));
}

// Any non-zero number counts as true, negative ones included.
bool flag(const Properties *properties, const char *key, int fallback)
{
    return properties->getInt(key, fallback) != 0;
}

} // namespace

View::View(const QString &name, QGraphicsWidget *parent)
    : BaseView(name, parent)
{
    // Closing the view deletes it, so pointers to it must not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    // The invalid size lets the item cache follow the bounding rectangle. With caching on, a
    // changed look appears only after update(), which is why setFocused calls it.
    setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()), QSize(-1, -1));
}

View::~View()
{
    // The class is named outright because virtual calls in a destructor do not reach a derived
    // class, whose part is already gone.
    View::setFocused(false);
    setVisible(false);
    // Stopped before deletion so that no transition fires on the way out.
    for (QTimer **timer : {&showTimer, &hideTimer}) {
        // The loop runs over the addresses of the two members, so the reset below clears showTimer
        // and hideTimer themselves and not copies.
        if (*timer) {
            (*timer)->stop();
            delete *timer;
            *timer = nullptr;
        }
    }
    if (stateMachine) {
        // The machine is stopped before it is deleted. shownState is only reset, not deleted, so
        // no pointer to a state outlives the machine here.
        stateMachine->stop();
        delete stateMachine;
        stateMachine = nullptr;
        shownState = nullptr;
    }
}

// Can be called again for a new theme, but an empty gradient text leaves the gradient from the
// previous load in place.
void View::loadTheme()
{
    const Properties *theme = ThemeHandler::instance()->getProperties(QStringLiteral("view.properties"));
    // Must be read before the background gradient text, since setBackgroundGradient picks the
    // linear or radial parser by this type.
    m_backgroundGradientType = theme->getInt("background-gradient-type", 0);
    setTopGradient(text(theme, "top-gradient-data", ""));
    setTopFocusedGradient(text(theme, "top-focused-gradient-data", ""));
    setBackgroundGradient(text(theme, "background-gradient-data", ""));
    setBackgroundGradientDimension(text(theme, "background-gradient-dimension-data", ""));
    m_topGradientHeight = ScreenGeometryUtils::scaled(theme->getInt("top-gradient-height", 26));
    m_paintTopGradient = flag(theme, "paint-top-gradient", 0);
    m_paintBackgroundGradient = flag(theme, "paint-background-gradient", 0);
    // The height may come after the gradient texts; both bands use it.
    setFinalStops();
    m_backgroundColour = ScreenGeometryUtils::parseColorWithAlpha(text(theme, "background-color", "00FF00"));
    m_outlineColour = ScreenGeometryUtils::parseColorWithAlpha(text(theme, "outline-color", "888888FF"));
    // Line widths are used as the theme gives them, without the screen scaling applied to the top
    // gradient height.
    m_outlineWidth = theme->getInt("outline-width", 1);
    m_paintOutline = flag(theme, "paint-outline", 1);
    m_borderLineColour = ScreenGeometryUtils::parseColorWithAlpha(text(theme, "border-line-color", "00FF00FF"));
    m_borderLineWidth = theme->getInt("border-line-width", 2);
    m_paintTopBorderLine = flag(theme, "paint-top-border-line", 0);
    m_paintBottomBorderLine = flag(theme, "paint-bottom-border-line", 0);
}

void View::setFinalStops()
{
    m_topGradient.setFinalStop(0, m_topGradientHeight);
    m_topFocusedGradient.setFinalStop(0, m_topGradientHeight);
}

// Parsing replaces the whole gradient, including its end point, so the end point is set again
// afterwards to the height known at that time. Empty text changes nothing.
void View::setTopGradient(const QString &data)
{
    if (data.isEmpty())
        return;
    m_topGradient = ScreenGeometryUtils::parseLinearGradient(data);
    m_topGradient.setFinalStop(0, m_topGradientHeight);
}

void View::setTopFocusedGradient(const QString &data)
{
    if (data.isEmpty())
        return;
    m_topFocusedGradient = ScreenGeometryUtils::parseLinearGradient(data);
    m_topFocusedGradient.setFinalStop(0, m_topGradientHeight);
}

// Type 1 is linear and type 2 radial. With another type the text is dropped, so changing the type
// later calls for passing the text again.
void View::setBackgroundGradient(const QString &data)
{
    if (data.isEmpty())
        return;
    if (m_backgroundGradientType == 1)
        m_backgroundLinear = ScreenGeometryUtils::parseLinearGradient(data);
    else if (m_backgroundGradientType == 2)
        m_backgroundRadial = ScreenGeometryUtils::parseRadialGradient(data);
}

// Only stored here; the points are worked out against the current size on each paint.
void View::setBackgroundGradientDimension(const QString &data)
{
    m_backgroundDimension = data;
}

bool View::setDropShadowEffect(const QString &data)
{
    QString body = data.trimmed();
    if (body.endsWith(QLatin1Char(';')))
        body.chop(1);
    // After the optional closing semicolon is gone, the text must have exactly four
    // comma-separated fields: "000000FF,1,2,3;" passes this test, while "000000FF,1,2" does not.
    const QStringList fields = body.split(QLatin1Char(','));
    if (fields.size() != 4)
        return false;
    const QString colour = fields.at(0).trimmed();
    // Eight characters are read as a colour with alpha. Other lengths go to parseColor with an
    // invalid QColor as the fallback, so that the fallback is reported as false.
    const QColor parsed = colour.size() == 8 ? ScreenGeometryUtils::parseColorWithAlpha(colour)
                                             : ScreenGeometryUtils::parseColor(colour, QColor());
    return parsed.isValid();
}

void View::setFocused(bool focused)
{
    m_focused = focused;
    // A null rectangle stands for the whole item.
    update(QRectF());
}

void View::show()
{
    shownStateEntered();
}

void View::hide()
{
    hideStatePolished();
}

// Focus is dropped along with visibility, so the next show starts with the unfocused top gradient.
void View::hideStatePolished()
{
    setFocused(false);
    setVisible(false);
}

void View::shownStateEntered()
{
    setVisible(true);
}

// In the view's own coordinates, starting at 0,0 wherever the view sits. Fractions are cut off: a
// width of 99.7 gives 99.
QRect View::innerRect() const
{
    return QRect(0, 0, int(geometry().width()), int(geometry().height()));
}

// The order is the stacking order: each layer is drawn over the ones before it, and the outline
// comes last so that no fill covers it.
void View::paintBackground(QPainter *painter)
{
    if (!painter || !painter->isActive())
        return;
    paintBackgroundColor(painter);
    paintBackgroundGradient(painter);
    paintTopGradient(painter);
    paintOutline(painter);
}

void View::paintBackgroundColor(QPainter *painter)
{
    // The same test stands in every paint step, so each can also be called on its own.
    if (!painter || !painter->isActive())
        return;
    painter->setBrush(QBrush(m_backgroundColour));
    painter->setPen(Qt::NoPen);
    painter->drawRect(innerRect());
}

void View::paintBackgroundGradient(QPainter *painter)
{
    if (!painter || !painter->isActive() || !m_paintBackgroundGradient)
        return;
    // The points are recomputed from the present size on each paint, so the gradient follows a
    // resize without a hook for it. This writes to the stored gradient before it is used as the
    // brush.
    const qreal w = geometry().width();
    const qreal h = geometry().height();
    if (m_backgroundGradientType == 1) {
        ScreenGeometryUtils::setLinearGradientPoints(m_backgroundDimension, &m_backgroundLinear, w, h);
        painter->setBrush(m_backgroundLinear);
    } else if (m_backgroundGradientType == 2) {
        ScreenGeometryUtils::setRadialGradientPoints(m_backgroundDimension, &m_backgroundRadial, w, h);
        painter->setBrush(m_backgroundRadial);
    } else {
        // No gradient: drawing the colour brush again would double its alpha.
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->drawRect(innerRect());
}

void View::paintTopGradient(QPainter *painter)
{
    if (!painter || !painter->isActive() || !m_paintTopGradient)
        return;
    painter->setBrush(m_focused ? m_topFocusedGradient : m_topGradient);
    painter->setPen(Qt::NoPen);
    painter->drawRect(QRect(0, 0, int(geometry().width()), int(m_topGradientHeight)));
}

void View::paintOutline(QPainter *painter)
{
    if (!painter || !painter->isActive() || !m_paintOutline)
        return;
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QBrush(m_outlineColour), m_outlineWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // One pixel in from the right and bottom so that a 1 px pen stays inside.
    const int w = int(geometry().width() - 1);
    const int h = int(geometry().height() - 1);
    painter->drawRect(QRect(0, 0, w, h));
}

void View::paintBorderLines(QPainter *painter)
{
    // Either flag is enough to set up the pen; each line then checks its own flag.
    if (!painter || !painter->isActive() || !(m_paintTopBorderLine || m_paintBottomBorderLine))
        return;
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QBrush(m_borderLineColour), m_borderLineWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const QRectF g = geometry();
    if (m_paintTopBorderLine)
        painter->drawLine(QPointF(g.x(), g.y()), QPointF(g.x() + g.width(), g.y()));
    if (m_paintBottomBorderLine)
        painter->drawLine(QPointF(g.x(), g.y() + g.height()), QPointF(g.x() + g.width(), g.y() + g.height()));
}
