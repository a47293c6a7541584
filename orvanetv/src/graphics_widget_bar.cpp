/*
 * Lays out graphics widgets in one row above a coloured bottom strip and moves the focus along the
 * row for LEFT and RIGHT actions. An outer grid gives the margins and holds an inner grid with the
 * items; m_items mirrors the inner columns and is the list the focus is walked over. Spacers and
 * separators sit in both but refuse focus, so they are passed over. clear() swaps in a fresh inner
 * grid and relies on loadTheme() to nest it, as the constructor does for the first one.
 */
#include "orvanetv/graphics_widget_bar.h"

#include "orvanetv/action.h"
#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/separator.h"
#include "orvanetv/theme_handler.h"

#include <QGraphicsGridLayout>
#include <QGraphicsSceneResizeEvent>
#include <QPainter>

namespace {

// These names mark the items the bar makes itself, which is how clear() tells what it may delete.
const char SPACER_NAME[] = "zemta-graphics-widget-bar-spacer";
const char SEPARATOR_NAME[] = "zemta-graphics-widget-bar-separator";

bool isFiller(const QGraphicsWidget *item)
{
    return item->objectName() == QLatin1String(SPACER_NAME) || item->objectName() == QLatin1String(SEPARATOR_NAME);
}

QColor colourKey(const Properties *properties, const char *key)
{
    return ScreenGeometryUtils::parseColorWithAlpha(QString::fromStdString(properties->getString(key, "00FF00FF")));
}

} // namespace

GraphicsWidgetBar::GraphicsWidgetBar(QGraphicsWidget *parent)
    : BasicBar(parent)
    , m_properties(ThemeHandler::instance()->getProperties(QStringLiteral("basicbar.properties")))
    , m_outer(new QGraphicsGridLayout)
    , m_inner(new QGraphicsGridLayout)
{
    loadTheme();
}

GraphicsWidgetBar::~GraphicsWidgetBar()
{
    // The layout holds the inner one; the items are children and go with the bar.
    setLayout(nullptr);
}

void GraphicsWidgetBar::loadTheme()
{
    const int screenWidth = ScreenGeometryUtils::screenSize().width();
    const QColor bottomColour = colourKey(m_properties, "bottom-separator-line-color");
    const int bottomWidth = m_properties->getInt("bottom-separator-line-width", 2);
    const QColor buttonColour = colourKey(m_properties, "button-separator-line-color");
    const qreal buttonWidth = ScreenGeometryUtils::scaled(m_properties->getInt("button-separator-line-width", 2));
    m_separatorWidth = int(ScreenGeometryUtils::scaled(m_properties->getInt("button-separator-width", 20)));
    m_separatorHeight = int(ScreenGeometryUtils::scaled(m_properties->getInt("button-separator-height", 36)));
    const qreal left = ScreenGeometryUtils::scaled(m_properties->getInt("margin-left", 0));
    const qreal top = ScreenGeometryUtils::scaled(m_properties->getInt("margin-top", 0));
    const qreal right = ScreenGeometryUtils::scaled(m_properties->getInt("margin-right", 0));
    const qreal bottom = ScreenGeometryUtils::scaled(m_properties->getInt("margin-bottom", 0));
    const qreal height = ScreenGeometryUtils::scaled(m_properties->getInt("height", 80));

    m_inner->setContentsMargins(0, 0, 0, 0);
    m_inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_buttonPen = QPen(QBrush(buttonColour), buttonWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    m_bottomPen = QPen(QBrush(bottomColour), bottomWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    m_inner->activate();

    m_outer->setContentsMargins(left, top, right, bottom);
    m_outer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_outer->setPreferredHeight(height);
    m_outer->setSpacing(0);
    m_outer->addItem(m_inner, 0, 0);
    if (layout() != m_outer)
        setLayout(m_outer);
    m_outer->activate();
    // Set before resize(), because resizeEvent() forces this height: with 80 still stored, a
    // resize to 100 would be turned back to 80.
    m_barHeight = height;
    resize(screenWidth, height);
    show();
}

void GraphicsWidgetBar::appendItem(QGraphicsWidget *item, Qt::Alignment alignment)
{
    // Appended first, so that size() - 1 is the new item's column: the third item goes to column
    // 2. The bar becomes the item's parent and thereby its owner.
    m_items.append(item);
    item->setParentItem(this);
    m_inner->addItem(item, 0, m_items.size() - 1, alignment);
}

void GraphicsWidgetBar::addWidget(QGraphicsWidget *widget, Qt::Alignment alignment)
{
    if (!widget) {
        ORVANE_ERROR("addWidget() - invalid widget");
        return;
    }
    // Adding a widget again is quietly ignored, as a second entry would break the match between
    // m_items and the columns.
    if (m_items.contains(widget))
        return;
    appendItem(widget, alignment);
    widget->setVisible(true);
    m_inner->invalidate();
    m_inner->activate();
}

void GraphicsWidgetBar::addSpacer()
{
    auto *spacer = new QGraphicsWidget;
    spacer->setObjectName(QLatin1String(SPACER_NAME));
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Never squeezed to nothing: the items on either side keep apart.
    spacer->setMinimumWidth(qRound(ScreenGeometryUtils::scaled(16)));
    spacer->setFocusPolicy(Qt::NoFocus);
    appendItem(spacer, Qt::AlignCenter);
    m_inner->activate();
    m_outer->activate();
}

void GraphicsWidgetBar::addSeparator()
{
    auto *separator = new Separator(false, m_buttonPen.color(), Qt::SolidLine, int(m_buttonPen.widthF()));
    // With the default height of 36 left unchanged by scaling, the separator is 36 - 24 = 12 high.
    separator->setPreferredSize(m_separatorWidth, m_separatorHeight - 24);
    separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    separator->setObjectName(QLatin1String(SEPARATOR_NAME));
    separator->setFocusPolicy(Qt::NoFocus);
    appendItem(separator, Qt::AlignCenter);
    m_inner->invalidate();
    m_inner->activate();
    m_outer->activate();
}

void GraphicsWidgetBar::clear()
{
    // Runs backwards so that removing an item does not shift those still to come. Only fillers are
    // deleted; widgets from addWidget() stay children of the bar and can be added again.
    for (int i = m_inner->count() - 1; i >= 0; --i) {
        auto *item = static_cast<QGraphicsWidget *>(m_inner->itemAt(i)->graphicsItem());
        m_inner->removeAt(i);
        if (item && isFiller(item))
            delete item;
    }
    m_outer->removeItem(m_inner);
    delete m_inner;
    m_items.clear();
    m_focused = nullptr;
    m_inner = new QGraphicsGridLayout;
    loadTheme();
}

void GraphicsWidgetBar::setFocusedWidget(QGraphicsWidget *widget)
{
    if (!widget) {
        ORVANE_ERROR("invalid widget");
        return;
    }
    if (!m_items.contains(widget)) {
        ORVANE_ERROR("unknown widget");
        return;
    }
    m_focused = widget;
    widget->setFocus(Qt::OtherFocusReason);
}

QGraphicsWidget *GraphicsWidgetBar::focusedWidget() const
{
    // Asks the items rather than m_focused, which does not follow focus moved by a click or by
    // other code.
    for (QGraphicsWidget *item : m_items) {
        if (item->hasFocus())
            return item;
    }
    return nullptr;
}

void GraphicsWidgetBar::clearFocusedWidget()
{
    for (QGraphicsWidget *item : m_items)
        item->clearFocus();
    m_focused = nullptr;
}

// Moves the focus to the nearest focusable item on one side and returns false at the end of the
// row, without wrapping. In a row of A, spacer, B with the focus on A, going next skips the spacer
// and picks B; going next again finds nothing.
bool GraphicsWidgetBar::focusNextPrevChild(bool next)
{
    QGraphicsWidget *current = focusedWidget();
    if (!current) {
        if (m_items.isEmpty())
            return false;
        current = next ? m_items.first() : m_items.last();
    }
    const int index = m_items.indexOf(current);
    QGraphicsWidget *found = nullptr;
    if (next) {
        for (int i = index + 1; i < m_items.size() && !found; ++i) {
            if (m_items.at(i)->focusPolicy() != Qt::NoFocus)
                found = m_items.at(i);
        }
    } else {
        for (int i = index - 1; i >= 0 && !found; --i) {
            if (m_items.at(i)->focusPolicy() != Qt::NoFocus)
                found = m_items.at(i);
        }
    }
    if (!found)
        return false;
    // Focus is given up only once a new holder is known, so a failed move leaves it where it was.
    current->clearFocus();
    m_focused = found;
    found->setFocus(Qt::TabFocusReason);
    found->update();
    updateGeometry();
    return true;
}

void GraphicsWidgetBar::focusEdgeItem(bool last)
{
    // Wraps onto the outermost focusable item, never onto a spacer or separator.
    const int count = m_items.size();
    for (int n = 0; n < count; ++n) {
        // Counts in from the chosen end: with 3 items and last set, the indexes tried are 2, 1, 0.
        // If none takes focus, nothing changes.
        QGraphicsWidget *item = m_items.at(last ? count - 1 - n : n);
        if (item->focusPolicy() != Qt::NoFocus) {
            setFocusedWidget(item);
            return;
        }
    }
}

// Acts only while one of the items has the focus. A handled action is turned into NO_ACTION, so
// that whoever gets it next does not act on it too; UP and DOWN are swallowed this way without
// moving anything. LEFT and RIGHT wrap to the far end when focusNextPrevChild() finds nothing
// further.
void GraphicsWidgetBar::handleAction(Action *action)
{
    if (!action || action->origin() == this || !focusedWidget())
        return;
    switch (action->type()) {
    case Action::UP:
    case Action::DOWN:
        action->setType(Action::NO_ACTION);
        break;
    case Action::LEFT:
        if (!focusNextPrevChild(false))
            focusEdgeItem(true);
        action->setType(Action::NO_ACTION);
        break;
    case Action::RIGHT:
        if (!focusNextPrevChild(true))
            focusEdgeItem(false);
        action->setType(Action::NO_ACTION);
        break;
    default:
        break;
    }
}

void GraphicsWidgetBar::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!painter || !painter->isActive())
        return;
    // Only the bottom strip; the items paint themselves.
    const QRectF g = geometry();
    // Painting uses local coordinates, so only the size of geometry() matters: a height of 80 and
    // a strip of 2 fill y from 78 to 80.
    const qreal t = m_bottomPen.widthF();
    painter->fillRect(QRectF(0, g.height() - t, g.width(), t), m_bottomPen.color());
}

void GraphicsWidgetBar::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    // The bar's height is the theme's; only the width follows resizes.
    if (m_barHeight > 0 && !qFuzzyCompare(event->newSize().height(), m_barHeight)) {
        // This brings a second resize event with the right height, and that one does the layout;
        // hence the return.
        resize(event->newSize().width(), m_barHeight);
        return;
    }
    if (!m_inner)
        return;
    m_inner->invalidate();
    m_inner->activate();
    m_outer->setGeometry(QRectF(QPointF(0, 0), size()));
    m_outer->invalidate();
    m_outer->activate();
    update();
}
