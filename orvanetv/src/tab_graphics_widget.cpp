/*
 * Shows one page widget at a time in a scroll area below a horizontal list of tab titles, both
 * embedded in a graphics scene through proxy widgets. m_pagesByName finds a page by its title,
 * while m_pages keeps the order in which nextTab and previousTab step. Title presses, slot_setPage
 * and steps between tabs lead to setCurrentPage, which swaps the page into the scroll area, moves
 * the focus, marks the title and reports the change. An optional corner widget beside the titles
 * serves as a last stop after the tabs, and m_cornerFocused records that the focus is there.
 */
#include "orvanetv/tab_graphics_widget.h"

#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"

#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Each list item keeps its tab title under this role; the value is the key into m_pagesByName.
const int TITLE_ROLE = Qt::UserRole + 1;

// A null properties pointer yields the fallback, so the widget can be built without theme values.
int propertyInt(const Properties *properties, const char *key, int fallback)
{
    return properties ? properties->getInt(key, fallback) : fallback;
}

QString propertyString(const Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties ? properties->getString(key, fallback) : std::string(fallback));
}

} // namespace

TabGraphicsWidget::TabGraphicsWidget(Properties *properties, QGraphicsWidget *parent)
    : QGraphicsWidget(parent)
    , m_properties(properties)
{
    setFocusPolicy(Qt::NoFocus);
    // Theme sizes are scaled to the screen first and rounded afterwards; 210 by 58 applies when
    // the theme sets nothing.
    m_titleWidth = qRound(ScreenGeometryUtils::scaled(propertyInt(properties, "tab-title-width", 210)));
    m_titleHeight = qRound(ScreenGeometryUtils::scaled(propertyInt(properties, "tab-title-height", 58)));

    // Created without a parent, as is m_pageArea below, because a proxy can embed only a top-level
    // widget or a child of one already embedded.
    m_headerWidget = new QWidget;
    m_headerWidget->setObjectName(QStringLiteral("TabGraphicsWidget-HeaderWidget"));
    auto *headerColumn = new QVBoxLayout(m_headerWidget);
    headerColumn->setContentsMargins(0, 10, 0, 10);
    m_headerRow = new QHBoxLayout;
    m_headerRow->setContentsMargins(0, 0, 0, 0);
    headerColumn->addLayout(m_headerRow);

    m_titleList = new OvListWidget(m_headerWidget);
    m_titleList->setObjectName(QStringLiteral("TabGraphicsWidget-TabTitleListWidget"));
    m_titleList->setFlow(QListView::LeftToRight);
    m_titleList->setMaximumHeight(m_titleHeight);
    m_titleList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_titleList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_titleList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_titleList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With auto scroll off the list does not jump to reveal a new current item, which leaves the
    // scrolling to m_titleScroller.
    m_titleList->setAutoScroll(false);
    m_titleScroller = new KineticScroller(this);
    m_titleScroller->setScrollArea(m_titleList);
    connect(m_titleList, &OvListWidget::signal_mousePressed, this, &TabGraphicsWidget::slot_mouseReleased);
    m_headerRow->addWidget(m_titleList);

    m_separator = ExtrWidgetFactory::createSeparator(m_headerWidget);
    headerColumn->addWidget(m_separator);

    m_pageArea = new QScrollArea;
    m_pageArea->setObjectName(QStringLiteral("TabGraphicsWidget-PageScrollArea"));
    m_pageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageArea->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    m_pageScroller = new KineticScroller(this);
    m_pageScroller->setScrollArea(m_pageArea);

    // Each proxy takes ownership of the widget it embeds and deletes it along with itself, which
    // is why the destructor first pulls out what belongs to others.
    m_headerProxy = new QGraphicsProxyWidget(this);
    m_headerProxy->setWidget(m_headerWidget);
    m_pageProxy = new QGraphicsProxyWidget(this);
    m_pageProxy->setWidget(m_pageArea);
    m_pageProxy->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    m_pageProxy->setContentsMargins(0, 0, 0, 0);

    m_grid = new QGraphicsGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    m_grid->addItem(m_headerProxy, 0, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_grid->addItem(m_pageProxy, 1, 0, Qt::AlignHCenter | Qt::AlignTop);
    setLayout(m_grid);
}

TabGraphicsWidget::~TabGraphicsWidget()
{
    // Pages and the corner widget are the owner's; the proxies must not
    // take them along.
    if (m_pageArea->widget())
        m_pageArea->takeWidget();
    // addWidget() made the corner widget a child of the header, so it must be unparented or it
    // would be deleted with the header.
    if (m_cornerWidget) {
        m_headerRow->removeWidget(m_cornerWidget);
        m_cornerWidget->setParent(nullptr);
    }
    // The scrollers let go of their areas while both areas still exist.
    m_titleScroller->removeScrollArea();
    m_pageScroller->removeScrollArea();
}

// Reverse lookup by walking the map. A page that was not added gives a null string.
QString TabGraphicsWidget::titleOf(QWidget *page) const
{
    for (auto it = m_pagesByName.constBegin(); it != m_pagesByName.constEnd(); ++it)
        if (it.value() == page)
            return it.key();
    return QString();
}

// Read from the laid-out proxy rather than from the theme, so margins, separator and corner widget
// count too.
int TabGraphicsWidget::headerHeight() const
{
    return static_cast<int>(m_headerProxy->size().height());
}

// The title is the key for finding the page again, so every tab needs a title of its own. The page
// is only referenced here, not taken over.
void TabGraphicsWidget::addTab(const QString &title, QWidget *page)
{
    if (!page) {
        ORVANE_WARNING("addTab() - invalid page");
        return;
    }
    m_pagesByName.insert(title, page);
    m_pages.append(page);
    auto *item = new QListWidgetItem(title);
    item->setData(TITLE_ROLE, title);
    item->setSizeHint(QSize(m_titleWidth, m_titleHeight));
    item->setFont(ScreenGeometryUtils::parseFont(
        propertyString(m_properties, "tab-title-font", "Arial, 15, 0, 0;"), true));
    m_titleList->addItem(item);
    fitTitles(int(size().width()));
    page->setContentsMargins(0, 0, 0, 0);
    // The tab that makes the map hold one title opens at once; further titles only join the row.
    if (m_pagesByName.size() == 1)
        slot_setPage(title);
    m_pageArea->updateGeometry();
    updateGeometry();
    update();
}

// Takes the tab out of the row and both lookups. The page itself is not deleted.
void TabGraphicsWidget::removeTab(QWidget *page)
{
    if (!page) {
        ORVANE_ERROR("removeTab() - invalid page");
        return;
    }
    if (page == m_cornerWidget) {
        ORVANE_ERROR("removeTab() - page widget is corner widget. Use removeCornerWidget() instead.");
        return;
    }
    if (!m_pages.contains(page))
        return;
    // titleOf() searches m_pagesByName, so the title has to be read before the entry is removed.
    const QString title = titleOf(page);
    m_pages.removeAll(page);
    m_pagesByName.remove(title);
    // Runs from the last row down because taking an item shifts the rows after it. takeItem()
    // hands the item over, so it is deleted here.
    for (int row = m_titleList->count() - 1; row >= 0; --row) {
        if (m_titleList->item(row)->data(TITLE_ROLE).toString() == title)
            delete m_titleList->takeItem(row);
    }
    fitTitles(int(size().width()));
}

// Titles share the width left by the corner widget when their theme width
// would push the last ones off the screen; the list elides what is too long.
void TabGraphicsWidget::fitTitles(int width)
{
    const int count = m_titleList->count();
    if (count == 0)
        return;
    int titleWidth = m_titleWidth;
    // With 800 pixels of room and five tabs each title gets 160 instead of a theme width of 210;
    // with three tabs the share is 266 and 210 stays. A width of 0, as before the first layout,
    // also keeps the theme width, and a title never gets less than 1 pixel.
    const int room = width - 2 * m_titleList->frameWidth() -
                     (m_cornerWidget ? m_cornerWidget->sizeHint().width() + m_headerRow->spacing() : 0);
    if (width > 0 && room / count < titleWidth)
        titleWidth = qMax(1, room / count);
    for (int row = 0; row < count; ++row)
        m_titleList->item(row)->setSizeHint(QSize(titleWidth, m_titleHeight));
    m_titleList->doItemsLayout();
}

// The widget goes to the end of the header row, and the titles are refitted at once because it
// takes part of their width.
void TabGraphicsWidget::setCornerWidget(QWidget *widget)
{
    if (!widget)
        return;
    m_headerRow->addWidget(widget);
    m_cornerWidget = widget;
    fitTitles(int(size().width()));
}

void TabGraphicsWidget::removeCornerWidget()
{
    if (!m_cornerWidget)
        return;
    m_headerRow->removeWidget(m_cornerWidget);
    // Without a parent the widget counts as a window of its own, so it is hidden first. Deleting
    // it is left to its owner.
    m_cornerWidget->hide();
    m_cornerWidget->setParent(nullptr);
    m_cornerWidget = nullptr;
    m_cornerFocused = false;
}

// Every page change passes through here. Calling it with the page already shown is allowed and
// restores focus and title selection, as selectCurrentTab() relies on.
void TabGraphicsWidget::setCurrentPage(QWidget *page)
{
    if (!page) {
        ORVANE_ERROR("invalid page");
        return;
    }
    if (page == m_cornerWidget) {
        ORVANE_ERROR("Can't set cornerWidget as page!");
        return;
    }
    if (m_currentPage && m_currentPage != page)
        m_currentPage->hide();
    // Stops a running kinetic scroll so that its movement does not carry over to the new page.
    m_pageScroller->stop();
    // setWidget() deletes the widget it replaces. Taking the old page out first keeps it alive for
    // a later switch back.
    if (m_pageArea->widget())
        m_pageArea->takeWidget();
    m_pageArea->setWidget(page);
    m_currentPage = page;
    ORVANE_DEBUG("tab %d shown", static_cast<int>(m_pages.indexOf(page)));
    page->show();
    m_pageArea->updateGeometry();
    m_pageArea->viewport()->update();
    m_pageArea->setUpdatesEnabled(true);
    m_pageArea->setWidgetResizable(true);
    updateGeometry();
    update();

    if (m_cornerFocused && m_cornerWidget)
        m_cornerWidget->clearFocus();
    m_cornerFocused = false;
    // The page asks for focus after the title list does, so the later request decides where the
    // focus ends up.
    if (!m_titleList->hasFocus())
        m_titleList->setFocus(Qt::OtherFocusReason);
    page->setFocus(Qt::OtherFocusReason);

    // Items hold no page pointer, so the tab to mark is found by comparing its text with the
    // page's title.
    const QString title = titleOf(page);
    m_titleList->clearSelection();
    for (int row = 0; row < m_titleList->count(); ++row) {
        QListWidgetItem *item = m_titleList->item(row);
        if (item->text() == title)
            item->setSelected(true);
    }
    // Sent last, when page, focus and selection are already in their new state.
    emit signal_pageChanged(page);
}

// Moves only the focus; the current page stays visible. Callers make sure that m_cornerWidget is
// set, since it is used here without a check.
void TabGraphicsWidget::focusCorner()
{
    m_titleList->clearSelection();
    m_titleList->clearFocus();
    m_cornerWidget->setFocus(Qt::TabFocusReason);
    m_cornerFocused = true;
}

void TabGraphicsWidget::setFocusedPage(QWidget *page)
{
    // Unlike setCurrentPage(), this ignores pages that are not in m_pages.
    if (!page || !m_pages.contains(page))
        return;
    if (page == m_cornerWidget)
        focusCorner();
    else
        setCurrentPage(page);
}

void TabGraphicsWidget::nextTab()
{
    if (m_cornerFocused)
        return;
    if (m_pages.isEmpty())
        return;
    // With no current page the index is -1, so the step leads to page 0. With three pages, index 1
    // leads to 2; from 2 the focus goes to the corner widget, or nothing happens if there is none.
    // There is no wrap to the first tab.
    const int index = m_currentPage ? m_pages.indexOf(m_currentPage) : -1;
    if (index + 1 < m_pages.size()) {
        QWidget *next = m_pages.at(index + 1);
        if (next == m_cornerWidget)
            focusCorner();
        else
            setCurrentPage(next);
    } else if (m_cornerWidget) {
        focusCorner();
    }
}

void TabGraphicsWidget::previousTab()
{
    if (m_pages.isEmpty())
        return;
    if (m_cornerFocused) {
        setCurrentPage(m_pages.last());
        return;
    }
    const int index = m_currentPage ? m_pages.indexOf(m_currentPage) : -1;
    // At the first page, or with no current page, the first page is simply set again.
    setCurrentPage(index > 0 ? m_pages.at(index - 1) : m_pages.first());
}

void TabGraphicsWidget::selectCurrentTab()
{
    if (m_cornerFocused || m_pages.isEmpty())
        return;
    // m_currentPage may name a page that removeTab() has dropped since, hence the check before it
    // is reused.
    if (m_currentPage && m_pages.contains(m_currentPage))
        setCurrentPage(m_currentPage);
    else
        setCurrentPage(m_pages.first());
}

// Forgets all tabs without deleting their pages; the shown page is taken out of the scroll area
// first. The corner widget stays in the header.
void TabGraphicsWidget::clear()
{
    if (m_pageArea->widget())
        m_pageArea->takeWidget();
    m_titleList->clear();
    m_pagesByName.clear();
    m_pages.clear();
    m_currentPage = nullptr;
    m_cornerFocused = false;
}

int TabGraphicsWidget::pageAreaHeight() const
{
    return static_cast<int>(size().height() - headerHeight());
}

bool TabGraphicsWidget::titleListHasFocus() const
{
    return m_titleList->hasFocus();
}

QStringList TabGraphicsWidget::selectedTitles() const
{
    QStringList titles;
    for (int row = 0; row < m_titleList->count(); ++row)
        if (m_titleList->item(row)->isSelected())
            titles << m_titleList->item(row)->text();
    return titles;
}

void TabGraphicsWidget::slot_setPage(const QString &title)
{
    // An unknown title yields a null pointer, which ends in the warning instead of a page change.
    QWidget *page = m_pagesByName.value(title);
    if (!page) {
        ORVANE_WARNING("slot_setPage() - page not found");
        return;
    }
    setCurrentPage(page);
    m_pageArea->updateGeometry();
    update();
    m_pageArea->viewport()->update();
}

void TabGraphicsWidget::slot_mouseReleased(QMouseEvent *event)
{
    if (!event || event->button() != Qt::LeftButton)
        return;
    // A press on the empty part of the row hits no item and changes nothing.
    QListWidgetItem *item = m_titleList->itemAt(event->pos());
    if (!item)
        return;
    m_titleList->setCurrentItem(item);
    setCurrentPage(m_pagesByName.value(item->data(TITLE_ROLE).toString()));
}

void TabGraphicsWidget::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    const QSizeF size = event->newSize();
    const int areaWidth = static_cast<int>(size.width());
    fitTitles(areaWidth);
    m_pageArea->resize(areaWidth, static_cast<int>(size.height() - headerHeight()));
    // Narrow pages stretch to the visible width at their own height.
    for (QWidget *page : qAsConst(m_pages)) {
        // A page whose minimum width reaches the area's keeps its size.
        if (page == m_cornerWidget || page->minimumSizeHint().width() >= areaWidth)
            continue;
        QScrollBar *bar = m_pageArea->verticalScrollBar();
        // A visible scroll bar takes its share: with an area of 800 and a bar of 12 the page
        // becomes 788 wide.
        page->resize(areaWidth - (bar->isVisible() ? bar->width() : 0), page->height());
    }
    m_pageArea->updateGeometry();
    QGraphicsWidget::resizeEvent(event);
}
