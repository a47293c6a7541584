#include "orvanetv/rec_view.h"

#include "orvanetv/action.h"
#include "orvanetv/advanced_kinetic_scroller.h"
#include "orvanetv/button_base.h"
#include "orvanetv/clock_widget.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/media_list_group.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/properties.h"
#include "orvanetv/rec_view_header_section.h"
#include "orvanetv/rec_view_item_delegate.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QGraphicsAnchorLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneResizeEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Object type of the timers group.
constexpr int kSchedulingsGroupType = 516;
constexpr int kCellLogoSize = 32;

QString themeText(Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties->getString(key, fallback));
}

int themePixels(Properties *properties, const char *key, int fallback)
{
    return static_cast<int>(ScreenGeometryUtils::scaled(properties->getInt(key, fallback)));
}

QColor themeColour(Properties *properties, const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseColor(themeText(properties, key, fallback), QColor(0xCC, 0xCC, 0xCC));
}

bool sameSize(qreal a, qreal b) { return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); }

void consume(Action *action) { action->setType(Action::NO_ACTION); }

} // namespace

RecView::RecView()
    : View(QStringLiteral("PEMU_WINDOW_ESG"), nullptr)
{
    setVisible(false);
    m_properties = ThemeHandler::instance()->getProperties(QStringLiteral("recordings.properties"));
    Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    m_tapAndHold = general->getInt("use_tap_and_hold_trigger", 0) == 1;
    createWidgets();
    loadTheme();

    connect(m_listViewButton, &ButtonBase::clicked, this, &RecView::slot_listViewButtonClicked);
    connect(m_backButton, &ButtonBase::clicked, this, &RecView::slot_backButtonClicked);
    connect(m_recordButton, &ButtonBase::clicked, this, &RecView::slot_timedRecordButtonClicked);
    connect(m_table, &OvTableWidget::signal_mouseReleased, this, &RecView::slot_mouseReleased);
    connect(m_table, &OvTableWidget::signal_mousePressed, this, &RecView::slot_mousePressed);
    connect(m_table, &QTableWidget::cellPressed, this, &RecView::slot_tableCellPressed);
    connect(m_table, &QTableWidget::itemPressed, this, &RecView::slot_updateFocusedTableWidgetItem);
    connect(m_table, &QWidget::customContextMenuRequested, this, &RecView::slot_contextMenuRequested);
    connect(m_header, &QHeaderView::sectionClicked, this, &RecView::slot_tableHeaderClicked);
    connect(m_scroller, &AdvancedKineticScroller::signal_autoScrollFinished, this, &RecView::slot_autoScrollFinished);
    connect(m_scroller, &AdvancedKineticScroller::signal_pageMoved, this, &RecView::slot_pageMoved);
    setCacheMode(QGraphicsItem::ItemCoordinateCache, QSize(-1, -1));
}

RecView::~RecView()
{
    connectGroup(m_recordingsGroup, false);
    connectGroup(m_schedulingsGroup, false);
    if (m_scroller)
        m_scroller->removeScrollArea();
    // The proxy does not own a widget it was handed without a parent.
    if (m_proxy)
        m_proxy->setWidget(nullptr);
    delete m_table;
}

void RecView::createWidgets()
{
    m_outerLayout = new QGraphicsAnchorLayout(this);
    m_innerLayout = new QGraphicsAnchorLayout(m_outerLayout);
    m_topBar = new GraphicsWidgetBar(this);
    m_spacer = new QGraphicsWidget(this);
    m_title = new TitleGraphicsWidget(this);
    m_clock = new ClockWidget(this);
    auto button = [this](int id) { return ViewBarButtonFactory::createHiddenButton(id, this); };
    m_backButton = button(13);
    m_listViewButton = button(17);
    m_recordButton = button(20);
    m_table = new OvTableWidget;
    m_table->setAttribute(Qt::WA_OpaquePaintEvent);
    m_proxy = new QGraphicsProxyWidget(this);
    m_proxy->setAttribute(Qt::WA_OpaquePaintEvent);
    m_delegate = new RecViewItemDelegate(m_properties, m_table);
    m_header = new RecViewHeaderSection(m_properties, nullptr);
    m_header->setParent(m_table);
    m_scroller = new AdvancedKineticScroller(this);
    m_scroller->setScrollArea(m_table);
    m_spacer->setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()), QSize(-1, -1));
}

void RecView::loadTheme()
{
    m_iconsFile = VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
                  QStringLiteral("icons/icons.svg");
    View::loadTheme();
    Properties *p = m_properties;
    setTopGradient(themeText(p, "top-gradient-data", ""));
    setBackgroundGradient(themeText(p, "background-gradient-data", ""));
    setDropShadowEffect(themeText(p, "drop-shadow-effect-data", ""));
    setPaintOutline(p->getInt("paint-outline", 1) != 0);
    const QSize configured = ScreenGeometryUtils::configuredScreenSize();
    const int width = themePixels(p, "width", configured.width());
    const int height = themePixels(p, "height", configured.height());
    const QFont titleFont = ScreenGeometryUtils::parseFont(themeText(p, "header-text-font", ""), true);
    const QColor titleColour = themeColour(p, "header-text-font-color", "00FFFF");
    const QFont clockFont = ScreenGeometryUtils::parseFont(themeText(p, "time-text-font", ""), true);
    const QColor clockColour = themeColour(p, "time-text-font-color", "CCCCCC");
    const QSizeF topButton(themePixels(p, "top-button-width", 36), themePixels(p, "top-button-height", 36));
    m_shortRowHeight = themePixels(p, "program-item-area-small-height", 58);
    m_largeRowHeight = themePixels(p, "program-item-area-large-height", 112);
    m_minimumColumnWidth = themePixels(p, "program-item-area-minimum-width", 240);
    const int titlePixels = std::max(titleFont.pixelSize(), 0);
    m_tallRowHeight = m_largeRowHeight + titlePixels + themePixels(p, "program-item-area-time-text-horizontal-spacing", 2);
    m_timeFormat = themeText(p, "time-text-format", "");
    m_dateFormat = themeText(p, "date-text-format", "");
    m_scroller->setAnimationDuration(p->getInt("kinetic-scroll-animation-duration", 1000));
    m_scroller->setEasingCurve(static_cast<QEasingCurve::Type>(p->getInt("kinetic-scroll-easing-curve", 0)));

    setGeometry(0, 0, width, height);
    setPreferredSize(width, height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_outerLayout->setContentsMargins(themePixels(p, "margin-left", 0), themePixels(p, "margin-top", 0),
                                      themePixels(p, "margin-right", 0), themePixels(p, "margin-bottom", 0));
    m_outerLayout->setSpacing(0);
    m_outerLayout->setPreferredSize(width, height);
    m_outerLayout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_spacer->setPreferredHeight(topGradientHeight());
    m_spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_title->setFont(titleFont);
    m_title->setTextColor(titleColour);
    m_title->setText(tr("recordings.title"));
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_title->setPreferredSize(topButton);
    m_title->resize(topButton);
    m_clock->setFont(clockFont);
    m_clock->setTextColor(clockColour);
    m_clock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QSizeF clockSize(qMin<qreal>(topButton.width(), m_clock->widestTextWidth()), topButton.height());
    m_clock->setPreferredSize(clockSize);
    m_clock->resize(clockSize);

    m_descriptionViewIcon = QIcon(SvgTool::instance()->renderElement(m_iconsFile, QStringLiteral("icon_descview")));
    m_listViewIcon = QIcon(SvgTool::instance()->renderElement(m_iconsFile, QStringLiteral("icon_listview")));

    m_gridRightMargin = themePixels(p, "bottom-margin-right", 0);
    m_innerLayout->setContentsMargins(themePixels(p, "bottom-margin-left", 0), themePixels(p, "bottom-margin-top", 0),
                                      m_gridRightMargin, themePixels(p, "bottom-margin-bottom", 0));
    m_innerLayout->setSpacing(0);
    m_innerLayout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_header->setFixedHeight(themePixels(p, "table-title-area-cell-height", 0));

    m_table->setItemDelegate(m_delegate);
    m_table->setHorizontalHeader(m_header);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setAutoScroll(false);
    m_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_table->setGridStyle(Qt::NoPen);
    m_table->setLineWidth(0);
    m_table->setMidLineWidth(0);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setMinimumSectionSize(1);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setCurrentCell(0, 0);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; border: 0; "
                                          "selection-background-color: rgba(76,138,165,255); }\n"
                                          "QTableWidget::item { background: transparent; }"));
    m_header->setStyleSheet(QStringLiteral("background: transparent;"));
    m_proxy->setWidget(m_table);
    m_proxy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_innerLayout->addCornerAnchors(m_proxy, Qt::TopLeftCorner, m_innerLayout, Qt::TopLeftCorner);
    m_innerLayout->addCornerAnchors(m_proxy, Qt::BottomRightCorner, m_innerLayout, Qt::BottomRightCorner);

    for (ButtonBase *fixed : {m_backButton, m_listViewButton, m_recordButton})
        fixed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuildTopBar();

    for (QGraphicsWidget *bar : {m_spacer, static_cast<QGraphicsWidget *>(m_topBar)}) {
        m_outerLayout->addAnchor(bar, Qt::AnchorTop, m_outerLayout, Qt::AnchorTop);
        m_outerLayout->addAnchors(bar, m_outerLayout, Qt::Horizontal);
    }
    m_outerLayout->addAnchor(m_innerLayout, Qt::AnchorTop, m_topBar, Qt::AnchorBottom);
    m_outerLayout->addAnchor(m_innerLayout, Qt::AnchorLeft, m_outerLayout, Qt::AnchorLeft);
    m_outerLayout->addAnchor(m_innerLayout, Qt::AnchorRight, m_outerLayout, Qt::AnchorRight);
    m_outerLayout->addAnchor(m_innerLayout, Qt::AnchorBottom, m_outerLayout, Qt::AnchorBottom);

    m_clock->start();
    computeTableGeometry();
    updateScrollerGeometry();
}

void RecView::rebuildTopBar()
{
    m_topBar->clear();
    m_title->setFocusPolicy(Qt::NoFocus);
    m_topBar->addWidget(m_title, Qt::AlignCenter);
    m_topBar->addSpacer();
    // A timer can be made here: the timers' bar carries the record button.
    m_recordButton->setVisible(m_schedulings);
    if (m_schedulings) {
        m_topBar->addSeparator();
        m_topBar->addWidget(m_recordButton, Qt::AlignCenter);
    }
    m_topBar->addSeparator();
    m_topBar->addWidget(m_listViewButton, Qt::AlignCenter);
    m_listViewButton->show();
    m_topBar->addSeparator();
    m_topBar->addWidget(m_backButton, Qt::AlignCenter);
    m_backButton->show();
    m_topBar->addSeparator();
    m_topBar->addWidget(m_clock, Qt::AlignBottom);
    m_topBar->update();
}

void RecView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) { paintBackground(painter); }

void RecView::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    View::resizeEvent(event);
    m_topBar->resize(event->newSize().width(), m_topBar->size().height());
}

void RecView::resizeView(int width, int height)
{
    if (sameSize(width, m_viewWidth) && sameSize(height, m_viewHeight))
        return;
    m_viewWidth = width;
    m_viewHeight = height;
    rebuildTopBar();
    m_topBar->setGeometry(0, 0, width, m_topBar->size().height());
    setPreferredSize(width, height);
    resize(width, height);
    m_outerLayout->setGeometry(QRectF(0, 0, width, height));
    m_outerLayout->invalidate();
    m_outerLayout->activate();
    computeTableGeometry();
    updateScrollerGeometry();
    m_outerLayout->invalidate();
    m_outerLayout->activate();
}

void RecView::computeTableGeometry()
{
    m_outerLayout->activate();
    // Measured without what an earlier pass added to the margin.
    const int width = std::max(m_table->width() + m_columnRemainder, 0);
    int columns = 0;
    for (int n = 10; n >= 1; --n) {
        if (width / n >= m_minimumColumnWidth) {
            columns = n;
            break;
        }
    }
    // Fewer lists than fit a page share its width.
    if (columns > 0)
        columns = std::min(columns, std::max(shownColumnCount(), 1));
    int remainder = 0;
    if (columns > 0) {
        m_columnsPerPage = columns;
        m_columnWidth = width / columns;
        remainder = width - columns * m_columnWidth;
    } else {
        // Narrower than one column: one column as wide as the table.
        m_columnsPerPage = 1;
        m_columnWidth = width;
    }
    setColumnRemainder(remainder);
    for (int column = 0; column < m_table->columnCount(); ++column)
        m_table->setColumnWidth(column, m_columnWidth);
    setRowHeights();
}

int RecView::shownColumnCount() const
{
    int shown = 0;
    for (int column = 0; column < m_table->columnCount(); ++column)
        shown += m_table->isColumnHidden(column) ? 0 : 1;
    return shown;
}

void RecView::setColumnRemainder(int remainder)
{
    if (remainder == m_columnRemainder)
        return;
    m_columnRemainder = remainder;
    qreal left, top, right, bottom;
    m_innerLayout->getContentsMargins(&left, &top, &right, &bottom);
    m_innerLayout->setContentsMargins(left, top, m_gridRightMargin + remainder, bottom);
    m_innerLayout->updateGeometry();
    m_outerLayout->invalidate();
    m_outerLayout->activate();
}

void RecView::updateScrollerGeometry()
{
    m_scroller->setColumnWidth(m_columnWidth);
    m_scroller->setTriggerWidth(m_columnWidth / 2);
    m_scroller->setPageWidth(m_columnsPerPage * m_columnWidth);
    m_scroller->setRowHeight(m_tallRowHeight);
    m_scroller->setPageHeight(m_table->height());
    m_scroller->jumpToColumn(0);
}

int RecView::rowHeight() const { return m_listMode ? m_shortRowHeight : m_tallRowHeight; }

void RecView::setRowHeights()
{
    const int height = rowHeight();
    m_table->verticalHeader()->setDefaultSectionSize(std::max(height, 1));
    for (int row = 0; row < m_table->rowCount(); ++row)
        m_table->setRowHeight(row, height);
}

int RecView::tableLeft() const { return static_cast<int>(m_table->x()); }

void RecView::setTopButtonsEnabled(bool enabled)
{
    m_backButton->setEnabled(enabled);
    m_listViewButton->setEnabled(enabled);
}

void RecView::pressBackButton() { m_backButton->click(); }

void RecView::pressListViewButton() { m_listViewButton->click(); }

void RecView::stopScrolling() { m_scroller->reset(); }

// --- groups and shape ---

void RecView::connectGroup(MediaListGroup *group, bool on)
{
    if (!group)
        return;
    if (on)
        connect(group, &MediaListGroup::signal_containedListUpdated, this, &RecView::slot_mediaObjectListUpdated,
                Qt::UniqueConnection);
    else
        disconnect(group, &MediaListGroup::signal_containedListUpdated, this, &RecView::slot_mediaObjectListUpdated);
}

void RecView::setRecordingsGroup(MediaListGroup *group)
{
    connectGroup(m_recordingsGroup, false);
    // A group that replaces the shown one is shown in its place.
    if (!m_shownGroup || m_shownGroup == m_recordingsGroup)
        m_shownGroup = group;
    m_recordingsGroup = group;
    connectGroup(group, true);
    reshape();
}

void RecView::setSchedulingsGroup(MediaListGroup *group)
{
    connectGroup(m_schedulingsGroup, false);
    const bool shown = m_shownGroup && m_shownGroup == m_schedulingsGroup;
    m_schedulingsGroup = group;
    connectGroup(group, true);
    if (shown) {
        m_shownGroup = group;
        reshape();
    }
}

void RecView::setSchedulingsMode(bool schedulings)
{
    m_schedulings = schedulings;
    slot_schedulingsButtonClicked(false);
}

void RecView::clearGroups(bool drop)
{
    connectGroup(m_recordingsGroup, false);
    connectGroup(m_schedulingsGroup, false);
    m_table->clearContents();
    m_table->clearSelection();
    m_table->setRowCount(0);
    m_table->setColumnCount(0);
    if (!drop)
        return;
    // The groups belong to the recorder handler, which empties them itself.
    m_recordingsGroup = nullptr;
    m_schedulingsGroup = nullptr;
    m_shownGroup = nullptr;
    m_header->setGroup(nullptr);
}

void RecView::reshape() { updateShape(true); }

void RecView::updateShape(bool rebuild)
{
    if (rebuild) {
        m_table->clearContents();
        m_table->clearSelection();
        m_table->setRowCount(0);
        m_table->setColumnCount(0);
        m_header->setGroup(m_shownGroup);
    }
    if (!m_shownGroup)
        return;
    const int columns = m_shownGroup->size();
    int rows = 0;
    for (int column = 0; column < columns; ++column)
        if (MediaList *list = m_shownGroup->getListAt(column))
            rows = std::max(rows, list->size());
    m_table->setColumnCount(columns);
    m_table->setRowCount(rows);
    for (int column = 0; column < columns; ++column) {
        MediaList *list = m_shownGroup->getListAt(column);
        m_table->setColumnHidden(column, !list || list->size() == 0);
    }
    computeTableGeometry();
    fillAllColumns();
    if (!rebuild && rows > 0)
        m_scroller->setRowHeight(m_table->rowHeight(0));
    logShownLists();
}

// One debug line per change: the shown lists by key with their entries'
// titles and times, so runs on the real road can follow the table.
void RecView::logShownLists() const
{
    if (!debugEnabled() || !m_shownGroup)
        return;
    QStringList columns;
    for (int column = 0; column < m_shownGroup->size(); ++column) {
        MediaList *list = m_shownGroup->getListAt(column);
        if (!list || list->size() == 0)
            continue;
        QStringList entries;
        for (int row = 0; row < list->size(); ++row)
            if (MediaObject *entry = list->getObjectAt(row))
                entries << QStringLiteral("%1 %2-%3%4")
                               .arg(entry->getTitle(), entry->getStartTimeString(QStringLiteral("hh:mm")),
                                    entry->getEndTimeString(QStringLiteral("hh:mm")),
                                    entry->isActiveRecording() ? QStringLiteral(" active") : QString());
        columns << list->getTitle() + QStringLiteral(": ") + entries.join(QStringLiteral(", "));
    }
    ORVANE_DEBUG("[RecView] %s shows %s", m_schedulings ? "timers" : "recordings",
                 columns.isEmpty() ? "nothing" : qPrintable(columns.join(QStringLiteral("; "))));
}

void RecView::slot_mediaObjectListUpdated(MediaListGroup *group, MediaList *)
{
    // Only the shown group's lists make columns.
    if (group && group != m_shownGroup)
        return;
    updateShape(false);
}

void RecView::slot_mediaObjectUpdated(MediaList *) { updateShape(false); }

// --- filling ---

MediaList *RecView::listOfColumn(int column) const
{
    return m_shownGroup ? m_shownGroup->getListAt(column) : nullptr;
}

void RecView::fillCell(int row, int column)
{
    if (row < 0 || column < 0 || row >= m_table->rowCount() || column >= m_table->columnCount())
        return;
    if (!listOfColumn(column)) {
        ORVANE_ERROR("[RecView::setDataForTableWidgetItem] MediaList at column %d is NULL!", column);
        return;
    }
    QTableWidgetItem *item = m_table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        m_table->setItem(row, column, item);
    }
    writeCellData(item);
}

void RecView::fillColumn(int column)
{
    for (int row = 0; row < m_table->rowCount(); ++row)
        fillCell(row, column);
}

void RecView::fillAllColumns()
{
    for (int column = 0; column < m_table->columnCount(); ++column)
        fillColumn(column);
}

void RecView::writeCellData(QTableWidgetItem *item)
{
    using D = RecViewItemDelegate;
    const int row = item->row();
    const int column = item->column();
    MediaList *list = listOfColumn(column);
    MediaObject *entry = list ? list->getObjectAt(row) : nullptr;
    const bool schedulings = m_shownGroup && m_shownGroup->getObjectType() == kSchedulingsGroupType;
    const QString empty;
    if (entry) {
        item->setData(D::RoleId, entry->getId());
        item->setData(D::RoleTitle, entry->getTitle());
        item->setData(D::RoleDescription, entry->getDescription());
        item->setData(D::RoleDuration, entry->getDuration());
        item->setData(D::RoleHilite, false);
        item->setData(D::RoleStartTime, entry->getStartTimeString(m_timeFormat));
        item->setData(D::RoleBlocked, entry->isBlockedByParentalControl());
        item->setData(D::RoleSelected, entry->isSelected());
        item->setData(D::RoleDate, entry->getDateString(m_dateFormat));
        item->setData(D::RoleEndTime, entry->getEndTimeString(m_timeFormat));
        item->setData(D::RoleActiveRecording, entry->isActiveRecording());
        item->setData(D::RoleService, entry->getServiceName());
        // As large as the delegate's logo column, at the screen's scale.
        const int logoSize = static_cast<int>(ScreenGeometryUtils::scaled(kCellLogoSize));
        QPixmap logo = list->getScaledLogo(entry, logoSize, logoSize);
        if (logo.isNull())
            logo = list->getScaledDefaultLogo(entry, logoSize, logoSize);
        item->setData(D::RoleLogo, logo);
    } else {
        for (int role : {D::RoleId, D::RoleTitle, D::RoleDescription, D::RoleDuration, D::RoleStartTime,
                         D::RoleSelected, D::RoleEndTime, D::RoleService})
            item->setData(role, empty);
        item->setData(D::RoleHilite, 0);
        item->setData(D::RoleBlocked, false);
        item->setData(D::RoleActiveRecording, false);
        item->setData(D::RoleLogo, QPixmap());
    }
    item->setData(D::RoleCurrent, row == m_currentRow && column == m_currentColumn);
    item->setData(D::RoleSchedulings, schedulings);
}

int RecView::firstVisibleColumn() const { return m_table->columnAt(5); }

int RecView::lastVisibleColumn() const
{
    const int width = m_table->width();
    if (m_columnWidth <= 0 || m_table->columnCount() < width / m_columnWidth)
        return m_table->columnCount() - 1;
    return m_table->columnAt(width - 5);
}

void RecView::fillVisibleRows(int first, int last)
{
    const int height = rowHeight();
    const int firstColumn = std::max(firstVisibleColumn(), 0);
    const int lastColumn = lastVisibleColumn();
    for (int row = std::max(first, 0); row <= last && row < m_table->rowCount(); ++row) {
        m_table->setRowHeight(row, height);
        for (int column = firstColumn; column <= lastColumn; ++column)
            fillCell(row, column);
    }
    if (m_table->rowCount() > 0)
        m_scroller->setRowHeight(m_table->rowHeight(0));
}

// Also at a recording's end, which changes an entry's look but no list.
void RecView::refreshVisibleRows()
{
    fillVisibleRows(0, m_table->rowCount() - 1);
    logShownLists();
}

void RecView::slot_autoScrollFinished()
{
    if (m_table->rowCount() == 0 || m_table->columnCount() == 0)
        return;
    int last = m_table->rowAt(m_table->height() - 5);
    if (last < 0)
        last = m_table->rowCount() - 1;
    fillVisibleRows(std::max(m_table->rowAt(5), 0), last);
}

void RecView::slot_pageMoved() { slot_autoScrollFinished(); }

// --- buttons and modes ---

void RecView::slot_backButtonClicked(bool)
{
    emit signal_hideProgramInfoCard();
    emit signal_backButtonClicked();
}

void RecView::slot_listViewButtonClicked(bool)
{
    emit signal_hideProgramInfoCard();
    QTableWidgetItem *top = m_table->itemAt(5, 5);
    const int topRow = top ? top->row() : -1;
    const int topColumn = top ? top->column() : -1;
    m_listMode = !m_listMode;
    setRowHeights();
    if (m_listMode) {
        m_listViewButton->setText(tr("button.descriptionview"));
        m_listViewButton->setIcon(m_descriptionViewIcon);
        m_delegate->setMode(0);
    } else {
        m_listViewButton->setText(tr("button.listview"));
        m_listViewButton->setIcon(m_listViewIcon);
        m_delegate->setMode(1);
    }
    reshape();
    // The re-shape made new items: keep the noted entry on top.
    if (QTableWidgetItem *again = m_table->item(topRow, topColumn))
        m_table->scrollToItem(again, QAbstractItemView::PositionAtTop);
}

void RecView::slot_schedulingsButtonClicked(bool)
{
    emit signal_hideProgramInfoCard();
    if (m_schedulings) {
        m_shownGroup = m_schedulingsGroup;
        m_title->setText(tr("schedulings.title"));
    } else {
        m_shownGroup = m_recordingsGroup;
        m_title->setText(tr("recordings.title"));
    }
    m_title->update();
    rebuildTopBar();
    setCurrentCell(-1, -1);
    reshape();
}

void RecView::slot_timeSelectorBtnClicked(bool)
{
    emit signal_hideProgramInfoCard();
    emit signal_showTimeSelector();
}

void RecView::slot_timedRecordButtonClicked(bool) { emit signal_showTimedRecord(); }

void RecView::slot_swipeEvent(SwipeGesture *, QObject *) {}
void RecView::slot_buttonClicked(bool) {}
void RecView::slot_testButtonClicked(bool) {}
void RecView::slot_tableHeaderClicked(int) {}
void RecView::slot_tableCellPressed(int, int) {}
void RecView::slot_updateFocusedTableWidgetItem(QTableWidgetItem *) {}
void RecView::slot_contextMenuRequested(QPoint) {}
void RecView::slot_mousePressed(QMouseEvent *) {}
void RecView::slot_tableMousePressedEvent(QMouseEvent *) { emit signal_hideProgramInfoCard(); }

// --- current cell and selection ---

int RecView::visibleColumnAtOrAfter(int column) const
{
    for (int k = std::max(column, 0); k < m_table->columnCount(); ++k)
        if (!m_table->isColumnHidden(k))
            return k;
    return -1;
}

int RecView::visibleColumnBefore(int column) const
{
    for (int k = std::min(column, m_table->columnCount()) - 1; k >= 0; --k)
        if (!m_table->isColumnHidden(k))
            return k;
    return -1;
}

void RecView::unselectAll()
{
    if (m_shownGroup)
        m_shownGroup->unselectAll();
}

void RecView::setCurrentCell(int row, int column)
{
    if (row >= 0 && column >= 0) {
        int visible = visibleColumnAtOrAfter(column);
        if (visible < 0)
            visible = visibleColumnBefore(column);
        column = visible;
        if (column < 0)
            row = -1;
    }
    QTableWidgetItem *old = m_table->item(m_currentRow, m_currentColumn);
    m_currentRow = row;
    m_currentColumn = column;
    if (row >= 0 && column >= 0) {
        m_lastRow = row;
        m_lastColumn = column;
    }
    if (old && old->tableWidget() == m_table) {
        old->setSelected(false);
        writeCellData(old);
    }
    if (row < 0 || column < 0)
        return;
    QTableWidgetItem *item = m_table->item(row, column);
    if (!item) {
        fillColumn(column);
        item = m_table->item(row, column);
    }
    if (!item)
        return;
    unselectAll();
    writeCellData(item);
    m_table->setCurrentItem(item);
}

void RecView::selectCell(int row, int column, bool showCard)
{
    QTableWidgetItem *item = m_table->item(row, column);
    MediaList *list = item ? listOfColumn(item->column()) : nullptr;
    if (!item) {
        unselectAll();
        m_table->clearSelection();
        fillAllColumns();
        emit signal_hideProgramInfoCard();
    } else if (list) {
        const QString id = item->data(RecViewItemDelegate::RoleId).toString();
        MediaObject *entry = id.isEmpty() ? nullptr : list->findById(id.toInt());
        MediaObject *selected = list->getSelectedObject();
        if (entry) {
            unselectAll();
            if (entry == selected) {
                // A second selection of the same entry deselects it.
                m_table->clearSelection();
                emit signal_hideProgramInfoCard();
            } else {
                setCurrentCell(row, item->column());
                list->setSelected(entry, true);
                if (showCard)
                    emit signal_showProgramInfoCard(list, entry, QRectF(m_table->visualItemRect(item)));
            }
        }
        fillAllColumns();
    }
    if (m_table->rowCount() > 0)
        m_scroller->setRowHeight(m_table->rowHeight(0));
}

void RecView::showCardOfItem(QTableWidgetItem *item)
{
    emit signal_hideProgramInfoCard();
    if (!item)
        return;
    MediaList *list = listOfColumn(item->column());
    MediaObject *entry = list ? list->getObjectAt(item->row()) : nullptr;
    if (list && entry)
        emit signal_showProgramInfoCard(list, entry, QRectF(m_table->visualItemRect(item)));
}

void RecView::activateCurrentCell()
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    QTableWidgetItem *item = !selected.isEmpty() ? selected.first() : m_table->item(m_currentRow, m_currentColumn);
    if (item)
        showCardOfItem(item);
}

void RecView::scrollToCell(int row, int column)
{
    if (QTableWidgetItem *item = m_table->item(row, column))
        m_table->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

// --- keys ---

bool RecView::barHasFocus() const { return m_topBar->focusedWidget() != nullptr; }

bool RecView::tableHasFocus() const { return m_tableFocused; }

void RecView::handleAction(Action *action)
{
    if (!action || action->origin() == this)
        return;
    if (barHasFocus())
        m_topBar->handleAction(action);
    switch (action->type()) {
    case Action::ENTER:
        if (auto *button = qobject_cast<ButtonBase *>(m_topBar->focusedWidget())) {
            button->click();
            consume(action);
        }
        break;
    case Action::FOCUS_NEXT:
    case Action::FOCUS_PREVIOUS:
        if (tableHasFocus()) {
            if (action->type() == Action::FOCUS_NEXT)
                m_topBar->focusNext();
            else
                m_topBar->focusPrevious();
            m_tableFocused = false;
            setCurrentCell(-1, -1);
        } else {
            m_topBar->clearFocusedWidget();
            m_tableFocused = true;
            setCurrentCell(m_lastRow, m_lastColumn);
            m_table->setFocus(Qt::TabFocusReason);
        }
        consume(action);
        break;
    default:
        break;
    }
}

void RecView::navigate(int type)
{
    if (m_scroller->isAnimating())
        return;
    if (m_currentRow < 0 || m_currentColumn < 0) {
        if (QTableWidgetItem *item = m_table->itemAt(5, 5)) {
            m_table->setCurrentCell(item->row(), item->column(), QItemSelectionModel::SelectCurrent);
            setCurrentCell(item->row(), item->column());
            m_table->scrollToItem(item, QAbstractItemView::EnsureVisible);
        }
        emit signal_hideProgramInfoCard();
        return;
    }
    const int row = m_currentRow;
    const int column = m_currentColumn;
    const int lastRow = m_table->rowCount() - 1;
    const int lastColumn = m_table->columnCount() - 1;
    const int firstWidth = m_table->columnWidth(0);
    const int perPage = firstWidth > 0 ? std::max(m_table->width() / firstWidth, 1) : 1;
    const int step = std::max(m_listMode ? m_shortRowHeight : m_largeRowHeight, 1);
    const int rowsPerPage = m_table->height() / step;
    auto moveTo = [this](int r, int k, bool intoView) {
        setCurrentCell(r, k);
        if (m_currentRow < 0 || m_currentColumn < 0)
            return;
        selectCell(m_currentRow, m_currentColumn, false);
        if (intoView)
            scrollToCell(m_currentRow, m_currentColumn);
    };
    switch (type) {
    case Action::UP:
        if (row > 0)
            moveTo(row - 1, column, true);
        break;
    case Action::DOWN:
        if (row < lastRow)
            moveTo(row + 1, column, true);
        break;
    case Action::LEFT:
        if (column > 0) {
            const int target = visibleColumnBefore(column);
            if (target >= 0) {
                moveTo(row, target, false);
                m_scroller->scrollToColumn(m_currentColumn);
            }
        }
        break;
    case Action::RIGHT:
        if (column < lastColumn) {
            const int target = visibleColumnAtOrAfter(column + 1);
            if (target >= 0) {
                moveTo(row, target, false);
                m_scroller->scrollToColumn(m_currentColumn);
            }
        }
        break;
    case Action::NEXT_CHANNEL:
        moveTo(std::max(row - rowsPerPage, 0), column, true);
        break;
    case Action::PREV_CHANNEL:
        moveTo(std::min(row + rowsPerPage, std::max(lastRow, 0)), column, true);
        break;
    case Action::NEXT_GROUP:
        moveTo(row, std::min(column + perPage - 1, std::max(lastColumn, 0)), false);
        m_scroller->nextPage();
        break;
    case Action::PREV_GROUP:
        moveTo(row, std::max(column - perPage + 1, 0), false);
        m_scroller->previousPage();
        break;
    default:
        break;
    }
    emit signal_hideProgramInfoCard();
}

// --- mouse ---

void RecView::slot_mouseReleased(QMouseEvent *event)
{
    if (!event)
        return;
    const QPoint at = event->pos();
    const int row = m_table->rowAt(at.y());
    const int column = m_table->columnAt(at.x());
    if (!m_tapAndHold) {
        if (event->button() == Qt::LeftButton)
            selectCell(row, column, true);
        return;
    }
    if (event->button() == Qt::RightButton) {
        selectCell(row, column, true);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    QTableWidgetItem *item = m_table->itemAt(at);
    if (!item) {
        unselectAll();
        m_table->clearSelection();
    } else if (item != m_table->currentItem()) {
        m_table->setCurrentItem(item);
        unselectAll();
        m_table->clearSelection();
        selectCell(item->row(), item->column(), false);
    }
    fillAllColumns();
    if (m_table->rowCount() > 0)
        m_scroller->setRowHeight(m_table->rowHeight(0));
    emit signal_hideProgramInfoCard();
}
