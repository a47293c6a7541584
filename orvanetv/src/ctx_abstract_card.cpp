/*
 * Paints the background, gradients and outline of a card in one of two modes chosen once in the
 * constructor. In plain mode paint() calls the painters of View by their qualified names, which
 * passes over the rounded versions defined here; otherwise it hands over to paintBackground(). The
 * rounded painters share m_cornerRadius and take their rectangle from the current geometry, so a
 * resize needs no extra bookkeeping.
 */
#include "orvanetv/ctx_abstract_card.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QPainter>
#include <QPen>

namespace {

const QColor kDebugGreen(0, 255, 0);

// Green serves both as the default text of the lookup and as the fallback handed to the parser.
QColor themeColour(const Properties *properties, const char *key)
{
    return ScreenGeometryUtils::parseColor(QString::fromStdString(properties->getString(key, "00FF00")),
                                           kDebugGreen);
}

// Integer corners, as the plain view paints them, so that both modes cover
// the same pixels.
QRectF cornerRect(int right, int bottom)
{
    // QRect counts its corner points as inside: a card 100 wide passes right = 99 and gets a
    // rectangle 100 wide.
    return QRectF(QRect(QPoint(0, 0), QPoint(right, bottom)));
}

} // namespace

CtxAbstractCard::CtxAbstractCard(QGraphicsWidget *parent)
    : View(QStringLiteral("CtxAbstractCard"), parent)
{
    ThemeHandler *theme = ThemeHandler::instance();
    // Any value but 1, including the default 0, selects plain painting.
    m_plainPainting = theme->getProperties(QStringLiteral("general.properties"))->getInt("composite_rendering", 0) != 1;
    // The base theme loads first, so the card's own colours and outline flag set below have the
    // last word.
    View::loadTheme();
    const Properties *card = theme->getProperties(QStringLiteral("ctxbasecard.properties"));
    m_cornerRadius = card->getInt("rounded_corner_radius", 12);
    setBackgroundColor(themeColour(card, "background-color"));
    setOutlineColor(themeColour(card, "outline-color"));
    setPaintOutline(card->getInt("paint-outline", 0) != 0);
    setFocusPolicy(Qt::NoFocus);
}

// Leaves the action as it is, so its type is unchanged for whoever handles it next.
void CtxAbstractCard::handleAction(Action *) {}

void CtxAbstractCard::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_plainPainting) {
        if (!painter || !painter->isActive())
            return;
        View::paintBackgroundColor(painter);
        View::paintBackgroundGradient(painter);
        View::paintTopGradient(painter);
        View::paintOutline(painter);
        return;
    }
    paintBackground(painter);
}

void CtxAbstractCard::paintBackgroundColor(QPainter *painter)
{
    if (!painter || !painter->isActive())
        return;
    painter->setBrush(QBrush(backgroundColor()));
    painter->setPen(Qt::NoPen);
    // AbsoluteSize makes the radius a length in the painter's units; the relative mode would read
    // it as a percentage of the rectangle.
    painter->drawRoundedRect(cornerRect(int(geometry().width()) - 1, int(geometry().height()) - 1), m_cornerRadius,
                             m_cornerRadius, Qt::AbsoluteSize);
}

void CtxAbstractCard::paintBackgroundGradient(QPainter *painter)
{
    if (!painter || !painter->isActive() || !paintsBackgroundGradient())
        return;
    const qreal w = geometry().width();
    const qreal h = geometry().height();
    if (backgroundGradientType() == 1) {
        // The end points are set on a local copy at each paint, because they depend on the present
        // width and height.
        QLinearGradient gradient = backgroundLinearGradient();
        ScreenGeometryUtils::setLinearGradientPoints(backgroundGradientDimension(), &gradient, w, h);
        painter->setBrush(gradient);
    } else if (backgroundGradientType() == 2) {
        QRadialGradient gradient = backgroundRadialGradient();
        ScreenGeometryUtils::setRadialGradientPoints(backgroundGradientDimension(), &gradient, w, h);
        painter->setBrush(gradient);
    }
    painter->setPen(Qt::NoPen);
    painter->drawRoundedRect(cornerRect(int(w) - 1, int(h) - 1), m_cornerRadius, m_cornerRadius, Qt::AbsoluteSize);
}

void CtxAbstractCard::paintTopGradient(QPainter *painter)
{
    if (!painter || !painter->isActive() || !paintsTopGradient())
        return;
    painter->setBrush(isFocused() ? topFocusedGradient() : topGradient());
    painter->setPen(Qt::NoPen);
    painter->drawRoundedRect(cornerRect(int(geometry().width()) - 1, int(topGradientHeight()) - 1), m_cornerRadius,
                             m_cornerRadius, Qt::AbsoluteSize);
}

void CtxAbstractCard::paintOutline(QPainter *painter)
{
    if (!painter || !painter->isActive() || !paintsOutline())
        return;
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QBrush(outlineColor()), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // One less than the background on each axis: at width 100 the far edge lies at 99, so the pen
    // line centred on it does not fall beyond the card.
    painter->drawRoundedRect(cornerRect(int(geometry().width() - 1) - 1, int(geometry().height() - 1) - 1),
                             m_cornerRadius, m_cornerRadius, Qt::AbsoluteSize);
}

// Takes the parent's size once, at construction; nothing here follows a later resize of the
// parent.
CtxInvisibleCard::CtxInvisibleCard(QGraphicsWidget *parent)
    : CtxAbstractCard(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (parent)
        resize(parent->size());
}

CtxCardMediaWidget::CtxCardMediaWidget(QGraphicsWidget *parent)
    : QGraphicsWidget(parent)
{
}
