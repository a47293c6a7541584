/*
 * Shows a horizontal row of tiles in a scroll area without visible scroll bars and moves along it
 * by page, swipe or focus. The tiles stand in m_widgets in the order they were added, and
 * m_currentWidget remembers where navigation starts, even while no tile has the keyboard focus.
 * focusNextWidget() and focusPreviousWidget() first start a scroll where the neighbouring tile
 * needs one and then pass the focus on. Tile positions are x values inside the content widget,
 * compared with scrollValue() and viewportWidth(). Rows are filled with addWidget() and emptied
 * with clear(), which leaves the tiles undeleted.
 */
#include "orvanetv/scroll_area_widget.h"

#include "orvanetv/advanced_kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/swipe_gesture.h"

#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

ScrollAreaWidget::ScrollAreaWidget()
{
    setFocusPolicy(Qt::NoFocus);
    auto *grid = new QGraphicsGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    m_proxy = new QGraphicsProxyWidget(this);

    m_scrollArea = new QScrollArea;
    m_scrollArea->setObjectName(QStringLiteral("ScrollAreaWidget-ScrollArea"));
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setAttribute(Qt::WA_NoSystemBackground);
    m_scrollArea->setAttribute(Qt::WA_OpaquePaintEvent);
    m_scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without a frame the viewport is as wide as the row's page.
    m_scrollArea->setFrameShape(QFrame::NoFrame);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("ScrollAreaWidget-ScrollAreaWidget"));
    // The layout has to be on the content widget before setWidget() hands that widget to the
    // scroll area, or the tiles may not show.
    m_rowLayout = new QHBoxLayout(m_content);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_content->resize(0, 0);
    m_scrollArea->setWidget(m_content);
    // From here the proxy owns the scroll area and, through it, the content widget, so deleting
    // this item deletes both.
    m_proxy->setWidget(m_scrollArea);

    grid->addItem(m_proxy, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
    setLayout(grid);

    m_scroller = new AdvancedKineticScroller(this);
    m_scroller->setScrollArea(m_scrollArea);
    m_scroller->setVerticalScrollEnabled(false);

    m_recognizer = new SwipeGestureRecognizer(this);
    installEventFilter(m_recognizer);
    connect(m_recognizer, &SwipeGestureRecognizer::signal_swipeTriggered, this, &ScrollAreaWidget::slot_swipeEvent);
}

ScrollAreaWidget::~ScrollAreaWidget()
{
    // The tiles are the owner's: take them out before the content goes.
    for (QWidget *tile : qAsConst(m_widgets))
        m_rowLayout->removeWidget(tile);
    // A tile dropped by clear() is still a child of m_content and would be deleted with it. The
    // QPointer turns null for tiles deleted meanwhile, and the parent check spares those that have
    // moved elsewhere.
    for (const QPointer<QWidget> &tile : qAsConst(m_tilesEverAdded)) {
        if (tile && tile->parent() == m_content)
            tile->setParent(nullptr);
    }
    removeEventFilter(m_recognizer);
    m_scroller->removeScrollArea();
}

// Appends a tile and makes it the current one if the row had none. The tile must already have its
// final width, because that width is added to the content and handed to the scroller.
void ScrollAreaWidget::addWidget(QWidget *widget)
{
    if (!widget) {
        ORVANE_ERROR("addWidget() - invalid widget");
        return;
    }
    // The content is sized by hand, as the scroll range follows from its width: three tiles of 400
    // make it 1200 wide. The height is that of the tallest tile so far.
    m_content->resize(m_content->width() + widget->width(), std::max(m_content->height(), widget->height()));
    m_rowLayout->addWidget(widget);
    m_widgets.append(widget);
    if (!m_tilesEverAdded.contains(widget))
        m_tilesEverAdded.append(widget);
    widget->show();
    m_rowLayout->activate();
    m_scrollArea->update();
    if (!m_currentWidget)
        m_currentWidget = widget;
    m_scroller->setColumnWidth(widget->width());
    m_scroller->setTriggerWidth(widget->width());
}

// Empties the row without deleting, hiding or reparenting the tiles. An owner that deletes them
// must call this first, or m_widgets and m_currentWidget would point at dead objects.
void ScrollAreaWidget::clear()
{
    for (QWidget *tile : qAsConst(m_widgets))
        m_rowLayout->removeWidget(tile);
    m_widgets.clear();
    m_currentWidget = nullptr;
    m_content->resize(0, 0);
}

// The trigger width holds only until the next addWidget(), which passes the width of the new tile
// instead.
void ScrollAreaWidget::setKineticScrollSettings(int durationMs, int easingCurveType, int triggerWidth)
{
    m_scroller->setAnimationDuration(durationMs);
    m_scroller->setEasingCurve(static_cast<QEasingCurve::Type>(easingCurveType));
    m_scroller->setTriggerWidth(triggerWidth);
}

int ScrollAreaWidget::scrollValue() const
{
    return m_scrollArea->horizontalScrollBar()->value();
}

int ScrollAreaWidget::viewportWidth() const
{
    return m_scrollArea->viewport()->width();
}

void ScrollAreaWidget::nextPage()
{
    m_scroller->scrollTo(scrollValue() + viewportWidth(), -1);
}

// -1 would mean "leave the axis alone" to the scroller.
static int notBelowZero(int value)
{
    return value < 0 ? 0 : value;
}

void ScrollAreaWidget::previousPage()
{
    // At value 100 with a viewport of 300 the difference is -200, so the row goes to 0.
    m_scroller->scrollTo(notBelowZero(scrollValue() - viewportWidth()), -1);
}

// Gives the focus to a tile of this row and makes it current. With scrollTo set it may also turn
// one page, but not during a running animation, when the scroll value is still changing.
void ScrollAreaWidget::setFocusToWidget(QWidget *widget, bool scrollTo)
{
    if (!m_widgets.contains(widget)) {
        ORVANE_WARNING("setFocusToWidget() - unknown widget: %p", static_cast<void *>(widget));
        return;
    }
    widget->setFocus(Qt::OtherFocusReason);
    m_currentWidget = widget;
    if (!scrollTo || m_scroller->isAnimating())
        return;
    const int x = widget->geometry().x();
    const int v = scrollValue();
    // For the first tile of an unscrolled row both values are 0; previousPage() then clamps its
    // target to 0 and the row stays put.
    if (x <= v)
        previousPage();
    else if (x >= v + viewportWidth())
        nextPage();
}

// Returns the tile that has the keyboard focus now. Unlike the current widget, this is null while
// the focus is elsewhere, for example in a bar above the row.
QWidget *ScrollAreaWidget::focusWidget() const
{
    for (QWidget *tile : m_widgets)
        if (tile->hasFocus())
            return tile;
    return nullptr;
}

int ScrollAreaWidget::scrollAreaHeight() const
{
    return m_scrollArea->height();
}

// Moves the focus to the nearest tile in the given direction that accepts it, and returns false at
// the end of the row, leaving focus and current widget as they were.
bool ScrollAreaWidget::moveFocus(bool forward)
{
    if (!m_currentWidget) {
        ORVANE_WARNING("initial focus not set!");
        return false;
    }
    const int step = forward ? 1 : -1;
    for (int i = m_widgets.indexOf(m_currentWidget) + step; i >= 0 && i < m_widgets.size(); i += step) {
        QWidget *tile = m_widgets.at(i);
        if (tile->focusPolicy() == Qt::NoFocus)
            continue;
        m_currentWidget->clearFocus();
        m_currentWidget = tile;
        tile->setFocus(Qt::OtherFocusReason);
        tile->update();
        return true;
    }
    return false;
}

void ScrollAreaWidget::focusNextWidget()
{
    // A key pressed during a scroll is dropped, since the reveal step would work from a value that
    // is still moving.
    if (m_scroller->isAnimating())
        return;
    const int index = m_widgets.indexOf(m_currentWidget);
    if (m_currentWidget && index + 1 < m_widgets.size())
        revealNext(m_widgets.at(index + 1));
    moveFocus(true);
}

void ScrollAreaWidget::focusPreviousWidget()
{
    if (m_scroller->isAnimating())
        return;
    const int index = m_widgets.indexOf(m_currentWidget);
    // An index above 0 also proves that m_currentWidget is set and in the row, which
    // revealPrevious() relies on.
    if (index > 0)
        revealPrevious(m_widgets.at(index - 1));
    moveFocus(false);
}

void ScrollAreaWidget::revealNext(QWidget *tile)
{
    const QRect g = tile->geometry();
    const int v = scrollValue();
    // A tile whose right edge reaches or passes that of the viewport is scrolled to the left edge.
    // With a viewport of 300 at value 0, a tile at 250 that is 100 wide ends at 350, so the row
    // goes to 250.
    if (g.x() + g.width() >= v + viewportWidth())
        m_scroller->scrollTo(g.x(), -1);
    else if (g.x() + g.width() <= v)
        previousPage();
}

void ScrollAreaWidget::revealPrevious(QWidget *tile)
{
    const int v = scrollValue();
    const int w = viewportWidth();
    if (m_currentWidget->geometry().x() <= v + tile->width()) {
        int sum = 0;
        for (int i = m_widgets.indexOf(m_currentWidget); i < m_widgets.size(); ++i) {
            if (m_widgets.at(i)->geometry().x() <= v + w)
                sum += m_widgets.at(i)->width();
        }
        m_scroller->scrollTo(notBelowZero(v - sum), -1);
    } else if (tile->geometry().x() >= v + w) {
        nextPage();
    }
}

void ScrollAreaWidget::slot_currentWidgetChanged(QWidget *widget)
{
    // Only tiles of this row are accepted. The call moves neither focus nor scroll position; it
    // just changes where the next move starts.
    if (m_widgets.contains(widget) && widget != m_currentWidget)
        m_currentWidget = widget;
}

void ScrollAreaWidget::slot_swipeEvent(SwipeGesture *gesture, QObject *)
{
    if (!gesture)
        return;
    if (gesture->direction() == 3)
        previousPage();
    else if (gesture->direction() == 4)
        nextPage();
}

void ScrollAreaWidget::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    QGraphicsWidget::resizeEvent(event);
    // The layout must run first, because the viewport has its new width only afterwards and the
    // scroller takes that width as its page.
    if (layout())
        layout()->activate();
    m_scroller->setPageWidth(viewportWidth());
}
