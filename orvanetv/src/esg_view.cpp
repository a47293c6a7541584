/*
 * Shows the programme guide as a table inside a graphics scene, with a column for a service and
 * rows for blocks of time. Updates of the list set a flag; a timer turns it into a build, and the
 * builder's finished signal resizes the table, refills the visible rows and starts another timer
 * that goes through the rows page by page. fillItem() copies programme state into item roles for
 * the delegate, so a change shows only after a refill. The focus is kept as row and column besides
 * an item pointer, because the table deletes items when it shrinks.
 */
#include "orvanetv/esg_view.h"

#include "orvanetv/action.h"
#include "orvanetv/advanced_kinetic_scroller.h"
#include "orvanetv/button_base.h"
#include "orvanetv/clock_widget.h"
#include "orvanetv/esg_program_item_delegate.h"
#include "orvanetv/esg_service_header_section.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/log.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QGraphicsAnchorLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneResizeEvent>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>
#include <QTextDocument>

#include <cmath>
#include <cstdlib>

namespace {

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

// Compares relative to the larger value, so 1920 and 1920.0000000001 count as equal. The test is
// <= so that two zeros, whose tolerance is zero as well, match.
bool sameSize(qreal a, qreal b) { return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); }

} // namespace

// The timers are set up here but start later, when the view is shown with services or the table
// has rows to fill. The property sets are fetched before createWidgets(), since the delegate, the
// header and loadTheme() use them.
ESGView::ESGView(QGraphicsWidget *parent)
    : View(QStringLiteral("PEMU_WINDOW_ESG"), parent)
    , builder(new ESGGridBuilder(nullptr))
{
    setVisible(false);
    Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    useTapAndHoldTrigger = general->getInt("use_tap_and_hold_trigger", 0) == 1;
    properties = ThemeHandler::instance()->getProperties(QStringLiteral("esg.properties"));

    tptTimer.setInterval(5000);
    connect(&tptTimer, &QTimer::timeout, this, &ESGView::slot_tptTimerTimeout);
    tableDribblerTimer.setInterval(200);
    connect(&tableDribblerTimer, &QTimer::timeout, this, &ESGView::slot_tableDribblerTimeout);
    primeTimeUpdaterTimer.setInterval(500);
    connect(&primeTimeUpdaterTimer, &QTimer::timeout, this, &ESGView::slot_primeTimeUpdaterTimeout);

    createWidgets();
    // The painted background is kept in a pixmap, so code that changes what paint() draws has to
    // call update().
    setCacheMode(QGraphicsItem::ItemCoordinateCache, QSize(-1, -1));
}

// The scroller lets go of the table before the table is deleted. The table was made without a
// parent and the builder was given none, so both are deleted by hand; the header goes with the
// table, which took it over in setHorizontalHeader().
ESGView::~ESGView()
{
    tptTimer.stop();
    tableDribblerTimer.stop();
    primeTimeUpdaterTimer.stop();
    if (scroller)
        scroller->removeScrollArea();
    delete table;
    delete builder;
}

// The widgets exist before loadTheme(), which styles and places them without null checks. Their
// signals are connected after it, so the setup done there does not reach these slots.
void ESGView::createWidgets()
{
    mainLayout = new QGraphicsAnchorLayout(this);
    gridLayout = new QGraphicsAnchorLayout(mainLayout);

    findInput = new TextInputWidget(this);
    topBar = new GraphicsWidgetBar(this);
    findBar = new GraphicsWidgetBar(this);

    topArea = new QGraphicsWidget(this);
    guideTitle = new TitleGraphicsWidget(this);
    findTitle = new TitleGraphicsWidget(this);
    clock = new ClockWidget(this);
    primeTimeArea = new QGraphicsWidget(this);
    primeTimeText = new QGraphicsTextItem(primeTimeArea);

    auto button = [this](int id) { return ViewBarButtonFactory::createHiddenButton(id, this); };
    backButton = button(13);
    listViewButton = button(17);
    selectTimeButton = button(19);
    closeFindButton = button(24);
    findButton = button(39);
    matchesButton = button(27);
    previousFindButton = button(25);
    nextFindButton = button(26);

    table = new QTableWidget;
    table->setAttribute(Qt::WA_OpaquePaintEvent);
    tableProxy = new QGraphicsProxyWidget(this);
    tableProxy->setAttribute(Qt::WA_OpaquePaintEvent);

    delegate = new ESGProgramItemDelegate(table, properties);
    header = new ESGServiceHeaderSection(services, properties);
    scroller = new AdvancedKineticScroller(this);
    scroller->setScrollArea(table);

    topArea->setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()), QSize(-1, -1));
    loadTheme();

    connect(listViewButton, &ButtonBase::clicked, this, &ESGView::slot_listViewButtonClicked);
    connect(findButton, &ButtonBase::clicked, this, &ESGView::slot_findButtonClicked);
    connect(backButton, &ButtonBase::clicked, this, &ESGView::slot_backButtonClicked);
    connect(selectTimeButton, &ButtonBase::clicked, this, &ESGView::slot_timeSelectorButtonClicked);
    connect(previousFindButton, &ButtonBase::clicked, this, &ESGView::slot_previousFindButtonClicked);
    connect(nextFindButton, &ButtonBase::clicked, this, &ESGView::slot_nextFindButtonClicked);
    connect(closeFindButton, &ButtonBase::clicked, this, &ESGView::slot_closeFindButtonClicked);
    connect(table, &QTableWidget::cellPressed, this, &ESGView::slot_esgTableCellPressed);
    connect(table, &QTableWidget::itemClicked, this, &ESGView::slot_itemClicked);
    connect(table, &QWidget::customContextMenuRequested, this, &ESGView::slot_contextMenuRequested);
    connect(header, &QHeaderView::sectionClicked, this, &ESGView::slot_esgTableServiceHeaderClicked);
    connect(builder, &ESGGridBuilder::finished, this, &ESGView::slot_esgTPTFinished);
    connect(builder, &ESGGridBuilder::signal_primeTimeDateChanged, this, &ESGView::slot_primeTimeDateChanged);
    connect(scroller, &AdvancedKineticScroller::signal_autoScrollFinished, this, &ESGView::slot_autoScrollFinished);
    connect(scroller, &AdvancedKineticScroller::signal_pageMoved, this, &ESGView::slot_pageMoved);
}

// Reads the theme's values into members and locals first, then applies them to widgets and
// layouts. The order matters in places: topGradientHeight() is asked after setTopGradient(), and
// currentRowHeight() needs the row heights.
void ESGView::loadTheme()
{
    iconsFile = VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
                QStringLiteral("icons/icons.svg");
    const QSize screen = ScreenGeometryUtils::screenSize();
    viewWidth = screen.width();
    viewHeight = screen.height();
    View::loadTheme();

    Properties *p = properties;
    setTopGradient(themeText(p, "top-gradient-data", ""));
    setBackgroundGradient(themeText(p, "background-gradient-data", ""));
    setDropShadowEffect(themeText(p, "drop-shadow-effect-data", ""));
    playDelay = p->getInt("service-play-delay", 500);
    const QSize configured = ScreenGeometryUtils::configuredScreenSize();
    const int layoutWidth = themePixels(p, "width", configured.width());
    const int layoutHeight = themePixels(p, "height", configured.height());
    const QFont titleFont = ScreenGeometryUtils::parseFont(themeText(p, "title-text-font", ""), true);
    const QColor titleColour = themeColour(p, "title-text-font-color", "CCCCCC");
    const QFont timeFont = ScreenGeometryUtils::parseFont(themeText(p, "time-text-font", ""), true);
    const QColor timeColour = themeColour(p, "time-text-font-color", "CCCCCC");
    const QFont dateFont = ScreenGeometryUtils::parseFont(themeText(p, "prime-time-text-font", ""), true);
    const QColor dateColour = themeColour(p, "prime-time-text-font-color", "CCCCCC");
    const QSizeF topButton(themePixels(p, "top-button-width", 36), themePixels(p, "top-button-height", 36));
    const int headerHeight = themePixels(p, "service-title-area-cell-height", 0);
    smallRowHeight = themePixels(p, "program-item-area-small-height", 58);
    largeRowHeight = themePixels(p, "program-item-area-large-height", 112);
    minimumColumnWidth = themePixels(p, "program-item-area-minimum-width", 240);
    timeFormat = themeText(p, "time-text-format", "hh:mm");
    primeTimeFormat = themeText(p, "prime-time-text-format", "dddd, MMMM d");
    futureDateFormat = themeText(p, "date-format-for-future-programs", "ddd");
    scroller->setAnimationDuration(p->getInt("kinetic-scroll-animation-duration", 1000));
    scroller->setEasingCurve(static_cast<QEasingCurve::Type>(p->getInt("kinetic-scroll-easing-curve", 0)));
    scroller->setTriggerWidth(themePixels(p, "kinetic-scroll-trigger-width", 0));
    showDateForFuturePrograms = p->getInt("show-date-for-future-programs", 0) != 0;
    preselectedColor = ScreenGeometryUtils::parseColor(themeText(p, "preselected-color", "808080ff"),
                                                       QColor(0x80, 0x80, 0x80));

    setGeometry(0, 0, viewWidth, viewHeight);
    setPreferredSize(viewWidth, viewHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mainLayout->setContentsMargins(themePixels(p, "margin-left", 0), themePixels(p, "margin-top", 0),
                                   themePixels(p, "margin-right", 0), themePixels(p, "margin-bottom", 0));
    mainLayout->setSpacing(0);
    mainLayout->setPreferredSize(layoutWidth, layoutHeight);
    mainLayout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    topArea->setPreferredHeight(topGradientHeight());
    topArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    for (TitleGraphicsWidget *title : {guideTitle, findTitle}) {
        title->setFont(titleFont);
        title->setTextColor(titleColour);
        title->setPreferredSize(topButton);
        title->resize(topButton);
        title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    guideTitle->setText(tr("programguide.title"));
    findTitle->setText(tr("find.title"));
    clock->setFont(timeFont);
    clock->setTextColor(timeColour);
    clock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The clock ends at the bar's margin: a button-wide slot pushed it
    // past the screen's edge.
    const QSizeF clockSize(qMin<qreal>(topButton.width(), clock->widestTextWidth()), topButton.height());
    clock->setPreferredSize(clockSize);
    clock->resize(clockSize);
    primeTimeText->setFont(dateFont);
    primeTimeText->setDefaultTextColor(dateColour);
    // Even an empty text has the height of one line in the font just set, which gives the area its
    // height. The width starts as that of a button and can grow in slot_primeTimeUpdaterTimeout().
    primeTimeText->setPlainText(QString());
    primeTimeArea->setPreferredSize(topButton.width(), primeTimeText->boundingRect().height());
    primeTimeArea->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    descriptionViewIcon = QIcon(SvgTool::instance()->renderElement(iconsFile, QStringLiteral("icon_descview")));
    listViewIcon = QIcon(SvgTool::instance()->renderElement(iconsFile, QStringLiteral("icon_listview")));

    // The theme's margin is kept by itself because setColumnRemainder() adds the leftover pixels
    // to it anew each time.
    gridRightMargin = themePixels(p, "bottom-margin-right", 0);
    gridLayout->setContentsMargins(themePixels(p, "bottom-margin-left", 0), themePixels(p, "bottom-margin-top", 0),
                                   gridRightMargin, themePixels(p, "bottom-margin-bottom", 0));
    gridLayout->setSpacing(0);
    gridLayout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    header->setFixedHeight(headerHeight);

    table->setItemDelegate(delegate);
    table->setHorizontalHeader(header);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Qt would otherwise scroll by itself when the current item changes, on top of the scroller
    // and the scrollToItem() calls used here.
    table->setAutoScroll(false);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    table->setGridStyle(Qt::NoPen);
    table->setLineWidth(0);
    table->setMidLineWidth(0);
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    // Rows not yet filled already have their height, so scroll positions hold.
    table->verticalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setDefaultSectionSize(currentRowHeight());
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Focus and selection are drawn from item roles set in fillItem(), so Qt's own selection is
    // switched off.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setCurrentCell(0, 0);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    tableProxy->setWidget(table);
    tableProxy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    gridLayout->addCornerAnchors(tableProxy, Qt::TopLeftCorner, gridLayout, Qt::TopLeftCorner);
    gridLayout->addCornerAnchors(tableProxy, Qt::BottomRightCorner, gridLayout, Qt::BottomRightCorner);

    table->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; border: 0; "
                                        "selection-background-color: rgba(76,138,165,255); }\n"
                                        "QTableWidget::item { background: transparent; }"));
    header->setStyleSheet(QStringLiteral("background: transparent;"));

    for (ButtonBase *fixed : {backButton, listViewButton, selectTimeButton})
        fixed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layoutTopBar();

    for (QGraphicsWidget *bar : {topArea, static_cast<QGraphicsWidget *>(topBar)}) {
        mainLayout->addAnchor(bar, Qt::AnchorTop, mainLayout, Qt::AnchorTop);
        mainLayout->addAnchors(bar, mainLayout, Qt::Horizontal);
    }
    layoutFindBar();
    findBar->hide();
    mainLayout->addAnchor(findBar, Qt::AnchorTop, mainLayout, Qt::AnchorTop);
    mainLayout->addAnchors(findBar, mainLayout, Qt::Horizontal);
    mainLayout->addAnchor(gridLayout, Qt::AnchorTop, topBar, Qt::AnchorBottom);
    mainLayout->addAnchor(gridLayout, Qt::AnchorLeft, mainLayout, Qt::AnchorLeft);
    mainLayout->addAnchor(gridLayout, Qt::AnchorRight, mainLayout, Qt::AnchorRight);
    mainLayout->addAnchor(gridLayout, Qt::AnchorBottom, mainLayout, Qt::AnchorBottom);

    // On an empty table this records the time and sets selectionPending; slot_esgTPTFinished()
    // applies it once a build has brought rows.
    setSelectedTime(ModelClock::now());
    clock->start();
    updateScrollerGeometry();
    setFocusedCell(0, 0);
    table->setFocus(Qt::TabFocusReason);
}

// Rebuilds the bar from nothing, so it can be called again when the width changes. The optional
// widgets are hidden first and shown only if they fit: the date and the time selector from 1280
// pixels, the find button from 1024. A view 1100 pixels wide gets title, list view, find, back and
// clock.
void ESGView::layoutTopBar()
{
    topBar->clear();
    primeTimeArea->hide();
    selectTimeButton->hide();
    findButton->hide();
    guideTitle->setFocusPolicy(Qt::NoFocus);
    topBar->addWidget(guideTitle, Qt::AlignCenter);
    if (viewWidth >= 1280) {
        topBar->addWidget(primeTimeArea, Qt::AlignCenter);
        primeTimeArea->show();
    }
    topBar->addSpacer();
    if (viewWidth >= 1280) {
        topBar->addSeparator();
        topBar->addWidget(selectTimeButton, Qt::AlignCenter);
        selectTimeButton->show();
    }
    topBar->addSeparator();
    topBar->addWidget(listViewButton, Qt::AlignCenter);
    if (viewWidth >= 1024) {
        topBar->addSeparator();
        topBar->addWidget(findButton, Qt::AlignCenter);
        findButton->show();
    }
    topBar->addSeparator();
    topBar->addWidget(backButton, Qt::AlignCenter);
    topBar->addSeparator();
    topBar->addWidget(clock, Qt::AlignBottom);
    topBar->update();
}

void ESGView::layoutFindBar()
{
    findBar->clear();
    findTitle->setFocusPolicy(Qt::NoFocus);
    findBar->addWidget(findTitle, Qt::AlignCenter);
    findInput->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    findInput->setPreferredHeight(ScreenGeometryUtils::scaled(58));
    findInput->setFont(ScreenGeometryUtils::parseFont(themeText(properties, "header-font", "Arial, 20, 1, 0;"), true));
    findBar->addWidget(findInput, Qt::AlignCenter);
    for (ButtonBase *button : {matchesButton, previousFindButton, nextFindButton, closeFindButton}) {
        findBar->addSeparator();
        findBar->addWidget(button, Qt::AlignCenter);
    }
    findBar->update();
}

// Lays the view out for a new size and returns early when nothing changed, which spares the layout
// passes below. viewWidth is stored before layoutTopBar() because that method picks the bar's
// widgets by it.
void ESGView::setViewSize(qreal width, qreal height)
{
    if (sameSize(width, viewWidth) && sameSize(height, viewHeight))
        return;
    viewWidth = width;
    viewHeight = height;
    layoutTopBar();
    topBar->setGeometry(0, 0, width, topBar->size().height());
    // The view first: activating its layout lays it out in the view's rectangle.
    setPreferredSize(width, height);
    resize(width, height);
    mainLayout->setGeometry(QRectF(0, 0, width, height));
    mainLayout->invalidate();
    mainLayout->activate();
    applyColumnWidths();
    computeColumnWidth();
    updateScrollerGeometry();
    mainLayout->invalidate();
    mainLayout->activate();
}

void ESGView::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    View::resizeEvent(event);
    topBar->resize(event->newSize().width(), topBar->size().height());
}

// Finds the largest number of columns, from 10 down to 1, that leaves each at least the minimum
// width. With a width of 1273 and a minimum of 240, six columns would be 212 wide, so five of 254
// are used and 3 pixels go to the right margin. The table then measures 1270, and adding the
// remainder back gives 1273 again, so repeated calls reach the same result.
void ESGView::computeColumnWidth()
{
    // The table's width is the layout's: lay out first if nothing has yet.
    mainLayout->activate();
    // Measured without what an earlier pass added to the margin.
    const int width = table->width() + columnRemainder;
    // This width stays when even one column would be narrower than the minimum; columnsPerPage
    // then keeps its earlier value.
    columnWidth = 100;
    int remainder = 0;
    for (int n = 10; n >= 1; --n) {
        if (width / n < minimumColumnWidth)
            continue;
        columnsPerPage = n;
        columnWidth = width / n;
        remainder = width - n * columnWidth;
        break;
    }
    setColumnRemainder(remainder);
}

// Widens the right margin by the pixels that whole columns cannot fill. The sum starts from the
// theme's margin, not from the current one, so earlier remainders do not pile up.
void ESGView::setColumnRemainder(int remainder)
{
    if (remainder == columnRemainder)
        return;
    columnRemainder = remainder;
    qreal left, top, right, bottom;
    gridLayout->getContentsMargins(&left, &top, &right, &bottom);
    gridLayout->setContentsMargins(left, top, gridRightMargin + remainder, bottom);
    gridLayout->updateGeometry();
    mainLayout->invalidate();
    mainLayout->activate();
}

// Columns added by setColumnCount() start with Qt's default width, so this has to follow when the
// count has grown.
void ESGView::applyColumnWidths()
{
    for (int column = 0; column < table->columnCount(); ++column)
        table->setColumnWidth(column, columnWidth);
    table->updateGeometry();
}

// Each place that changes columnWidth calls this afterwards. A page is a whole number of columns:
// five of 254 pixels make 1270.
void ESGView::updateScrollerGeometry()
{
    scroller->setColumnWidth(columnWidth);
    scroller->setTriggerWidth(columnWidth / 2);
    scroller->setPageWidth(columnsPerPage * columnWidth);
    scroller->setRowHeight(largeRowHeight);
    scroller->setPageHeight(table->height());
}

// columnAt() gives -1 to the right of the last column, so a table that is not full answers with
// its last column directly: with room for 5 columns and 3 present, the result is 2. Otherwise the
// column 5 pixels inside the right edge counts.
int ESGView::lastVisibleColumn() const
{
    const int width = table->width();
    if (columnWidth > 0 && table->columnCount() < width / columnWidth)
        return table->columnCount() - 1;
    return table->columnAt(width - 5);
}

int ESGView::currentRowHeight() const { return listMode ? smallRowHeight : largeRowHeight; }

bool ESGView::hasServices() const { return services && services->size() > 0; }

// Moves the view from one list to another, or to none with null. The old list is disconnected
// first so that its signals no longer request rebuilds or refresh cells; header and builder are
// told of null as well.
void ESGView::setServices(OvServices *list)
{
    if (services) {
        disconnect(services, &MediaList::signal_listUpdated, this, &ESGView::slot_servicesListUpdated);
        disconnect(services, &OvServices::signal_programStateChanged, this, &ESGView::slot_programStateChanged);
        disconnect(services, &MediaListGroup::signal_containedListUpdated, this,
                   &ESGView::slot_containedListUpdated);
    }
    services = list;
    header->setServices(list);
    builder->setServices(list);
    if (!list)
        return;
    connect(list, &MediaList::signal_listUpdated, this, &ESGView::slot_servicesListUpdated);
    connect(list, &MediaListGroup::signal_containedListUpdated, this, &ESGView::slot_containedListUpdated);
    connect(list, &OvServices::signal_programStateChanged, this, &ESGView::slot_programStateChanged);
    if (isVisible()) {
        primeTimeUpdaterTimer.start();
        tptTimer.start();
    }
    if (!builder->isBuilding())
        builder->processNow();
    if (!dribbling)
        startDribbler(true);
}

// Takes the guide back to having no services. Pointers to items are dropped before table->clear()
// deletes the items, and the builder is stopped before its tables are emptied.
void ESGView::reset()
{
    rememberedItem = nullptr;
    if (table) {
        tableDribblerTimer.stop();
        primeTimeUpdaterTimer.stop();
        tptTimer.stop();
        dribbling = false;
        focusedItem = nullptr;
        currentMatchItem = nullptr;
        table->clear();
        builder->stop();
        builder->clearTables();
    }
    setServices(nullptr);
    focusedItem = nullptr;
    currentMatchItem = nullptr;
}

// Only notes the change; a later tick of tptTimer starts the build, so a burst of updates between
// two ticks costs one build at most.
void ESGView::slot_serviceUpdated(MediaList *) { rebuildPending = true; }

void ESGView::slot_containedListUpdated(MediaListGroup *, MediaList *) { rebuildPending = true; }

void ESGView::slot_servicesListUpdated(MediaList *)
{
    if (!hasServices())
        return;
    if (isVisible() && !tptTimer.isActive())
        tptTimer.start();
    rebuildPending = true;
    // True, for instance, while columnWidth is the 100 that computeColumnWidth() leaves when
    // nothing fits and the minimum is 240. The width is then searched for in the same way, from
    // the grid area less its margins.
    if (columnWidth < minimumColumnWidth) {
        qreal left, top, right, bottom;
        gridLayout->getContentsMargins(&left, &top, &right, &bottom);
        const int width = static_cast<int>(gridLayout->geometry().width() - left - right);
        for (int n = 10; n >= 1; --n) {
            if (width / n >= minimumColumnWidth) {
                columnWidth = width / n;
                break;
            }
        }
        updateScrollerGeometry();
    }
    // Has to come before the counts shrink, since the table deletes the items that fall outside.
    forgetItemsBeyond(builder->rowCount(), builder->columnCount());
    if (services->size() != table->columnCount()) {
        table->setColumnCount(builder->columnCount());
        applyColumnWidths();
    }
    table->setRowCount(builder->rowCount());
}

void ESGView::slot_programStateChanged(OvService *service, OvProgram *) { refreshService(service); }

void ESGView::slot_tptTimerTimeout()
{
    if (!rebuildPending)
        return;
    rebuildPending = false;
    if (!builder->isBuilding())
        builder->processNow();
}

// The date and the rebuilds follow the guide only while it shows; shown
// again, it catches up at once.
void ESGView::showEvent(QShowEvent *event)
{
    View::showEvent(event);
    if (!services)
        return;
    // Called directly because the timers would first fire after 5 seconds and half a second.
    slot_tptTimerTimeout();
    slot_primeTimeUpdaterTimeout();
    primeTimeUpdaterTimer.start();
    tptTimer.start();
}

// The fill timer is left running; it stops by itself at the last row or when the builder has no
// table ready.
void ESGView::hideEvent(QHideEvent *event)
{
    View::hideEvent(event);
    primeTimeUpdaterTimer.stop();
    tptTimer.stop();
}

// Brings the table in line with the finished grid: counts first, then cells and column widths, and
// the focus last, since focusing needs the rows and columns in place.
void ESGView::slot_esgTPTFinished()
{
    // The focused cell still shows the programme of the last build.
    bool hadId = false;
    // A cell without a programme holds an empty string here, so toInt() fails and hadId is false.
    const int focusedId = focusedItem ? focusedItem->data(ESGProgramItemDelegate::RoleId).toInt(&hadId) : -1;
    // A programme can fill several rows, and refocusProgram() picks the one nearest to this.
    const int oldRow = focusRow;
    if (hasServices()) {
        // Also when services came or went since the last build.
        forgetItemsBeyond(builder->rowCount(), builder->columnCount());
        if (table->columnCount() != builder->columnCount())
            table->setColumnCount(builder->columnCount());
        table->setRowCount(builder->rowCount());
        // While the table is moving, the refill is left to slot_autoScrollFinished().
        if (!scroller->isAnimating())
            refreshVisibleRows();
        if (table->rowCount() > 0 && table->columnCount() > 0)
            startDribbler(false);
    }
    computeColumnWidth();
    applyColumnWidths();
    updateScrollerGeometry();
    if (table->rowCount() == 0)
        return;
    // One of three applies: a time chosen while the table was empty takes effect now, a focus that
    // found nothing on air tries again, or the focus follows the programme it was on.
    if (selectionPending) {
        // Opened before the schedule came: the selected time applies now.
        setSelectedTime(selectedTime.isValid() ? selectedTime : ModelClock::now());
        focusCurrentService();
    } else if (focusAwaitsSchedule) {
        refocusOnAir();
    } else if (hadId) {
        refocusProgram(focusedId, oldRow);
    }
}

// Starts filling the rows page by page from row 0. If a run is under way and force is false, it
// goes on and a new one follows, so rows already passed also get the latest data; with force it
// starts over at once.
void ESGView::startDribbler(bool force)
{
    if (table->rowCount() == 0 || table->columnCount() == 0)
        return;
    if (dribbling && !force) {
        dribbleAgain = true;
        return;
    }
    tableDribblerTimer.stop();
    dribbling = true;
    dribbleAgain = false;
    dribbleRow = 0;
    // A table 672 pixels high with rows of 112 fills 6 rows a tick, so 48 rows take 8 ticks of 200
    // ms. The minimum of 1 keeps the run moving when a row is taller than the table.
    rowsPerPage = std::max(1, table->height() / currentRowHeight());
    tableDribblerTimer.start();
}

void ESGView::slot_tableDribblerTimeout()
{
    // Without a table to read the run ends here; slot_esgTPTFinished() starts a new one after a
    // build.
    if (!builder->isTableReady()) {
        tableDribblerTimer.stop();
        dribbling = false;
        return;
    }
    // end is exclusive and cut to the row count: at 6 rows a tick, a table of 50 rows finishes
    // with rows 48 and 49.
    int end = dribbleRow + rowsPerPage;
    if (end >= table->rowCount()) {
        end = table->rowCount();
        tableDribblerTimer.stop();
        dribbling = false;
    }
    refreshRows(dribbleRow, end);
    dribbleRow = end;
    if (!dribbling && dribbleAgain && table->rowCount() > 0 && table->columnCount() > 0)
        startDribbler(true);
}

// The movement may have brought other columns into view, and cells filled meanwhile have no block
// marks, so the visible rows are refilled. The page-wise run fills just the visible columns and
// therefore starts again too.
void ESGView::slot_autoScrollFinished()
{
    refreshVisibleRows();
    startDribbler(true);
}

void ESGView::slot_pageMoved()
{
    refreshVisibleRows();
    startDribbler(true);
}

// Items are created the first time their cell is needed. An item has to be placed with setItem()
// before fillItem(), which reads the row and column from it; the table owns it from then on.
void ESGView::refreshCell(int row, int column)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item) {
        if (row < 0 || column < 0 || row >= table->rowCount() || column >= table->columnCount())
            return;
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    fillItem(item);
}

void ESGView::refreshColumn(int column)
{
    for (int row = 0; row < table->rowCount(); ++row)
        refreshCell(row, column);
}

void ESGView::refreshVisibleColumnsOfRow(int row)
{
    // Measured 5 pixels in from the edge, so a column with only 3 pixels left in view does not
    // count as the first.
    const int first = table->columnAt(5);
    const int last = lastVisibleColumn();
    if (first < 0)
        return;
    for (int column = first; column <= last; ++column)
        refreshCell(row, column);
}

// Takes rows from first up to but not including end and fills their visible columns. The pair -1,
// -1 stands for the whole table with all columns; that path leaves row heights alone, which is why
// refreshService() sets them before.
void ESGView::refreshRows(int first, int end)
{
    if (first == -1 && end == -1) {
        for (int column = 0; column < table->columnCount(); ++column)
            refreshColumn(column);
    } else {
        const int height = currentRowHeight();
        for (int row = std::max(first, 0); row < end && row < table->rowCount(); ++row) {
            table->setRowHeight(row, height);
            refreshVisibleColumnsOfRow(row);
        }
    }
    scroller->setRowHeight(table->rowHeight(0));
}

void ESGView::refreshVisibleRows()
{
    if (table->columnCount() == 0 || table->rowCount() == 0)
        return;
    // rowAt() gives -1 when the rows end above the lower edge; the last row is used then.
    // refreshRows() excludes its end, so rows 4 to 9 in view become a call with 4 and 10.
    int last = table->rowAt(table->height() - 5);
    if (last < 0)
        last = table->rowCount() - 1;
    refreshRows(std::max(table->rowAt(5), 0), last + 1);
}

// Gives all rows the current height in one go, needed when the mode changes: a scroll to an item
// would land wrong while rows above it still had the old height.
void ESGView::refreshAllRows()
{
    const int height = currentRowHeight();
    for (int row = 0; row < table->rowCount(); ++row) {
        table->setRowHeight(row, height);
        refreshVisibleColumnsOfRow(row);
    }
    scroller->setRowHeight(table->rowHeight(0));
}

// With a service its whole column is refilled, visible or not. Null refills the complete table,
// and a service that is not in the list has no column, so just the repaint is left.
void ESGView::refreshService(OvService *service)
{
    if (service) {
        const int column = services ? services->indexOf(service) : -1;
        if (column >= 0)
            refreshColumn(column);
    } else {
        const int height = currentRowHeight();
        for (int row = 0; row < table->rowCount(); ++row)
            table->setRowHeight(row, height);
        refreshRows(-1, -1);
    }
    table->viewport()->update();
}

void ESGView::clearSelections()
{
    if (services)
        services->unselectAll();
    table->viewport()->update();
    refreshVisibleRows();
}

// Copies what the delegate needs from builder, programme and focus into the item's roles. Nothing
// is linked, so later changes show only when the item is filled again. Both branches set the same
// roles, so an item that loses its programme keeps nothing of the old one.
void ESGView::fillItem(QTableWidgetItem *item)
{
    if (!item)
        return;
    const int column = item->column();
    const int row = item->row();
    OvService *service = services ? services->getServiceAt(column) : nullptr;
    ESGCell cell;
    OvProgram *program = nullptr;
    if (service) {
        cell = builder->cell(row, column);
        program = ESGGridBuilder::programOfCell(service, cell);
    }
    // Block marks are left out while the table moves; the refill after the scroll puts them back.
    const bool animating = scroller->isAnimating();
    const QString empty;
    using D = ESGProgramItemDelegate;
    if (program) {
        const QDateTime now = ModelClock::now();
        const QDate start = program->getStartDate();
        item->setData(D::RoleId, program->getId());
        item->setData(D::RoleTitle, program->getTitle());
        item->setData(D::RoleDescription, program->getDescription());
        item->setData(D::RoleOnAir, program->isPlaying());
        // A programme begun in an earlier block shows its start after a mark.
        const QString startTime = program->getStartTimeOfDay().toString(timeFormat);
        item->setData(D::RoleContinued, bool(cell.continued));
        item->setData(D::RoleStartTime, cell.continued ? QStringLiteral("\u2026") + startTime : startTime);
        item->setData(D::RoleLocked, program->isBlockedByParentalControl());
        item->setData(D::RoleStateFlags, program->getStateFlags());
        item->setData(D::RoleSelected, program->isSelected());
        item->setData(D::RoleParentalRating, program->getParentalRating());
        // The date appears when the start day is not today, which also covers a programme that
        // began yesterday and is still running.
        item->setData(D::RoleFutureDate, showDateForFuturePrograms && start != now.date()
                                             ? start.toString(futureDateFormat)
                                             : empty);
        // Data slot 1 holds the search text and slot 0 the flag of the current match;
        // markFindResults() and showFindMatch() write them.
        item->setData(D::RoleFindText, program->getData(1).toString());
        item->setData(D::RoleFindHit, program->getData(0).toBool() ? 1 : 0);
    } else {
        // The empty id marks the cell as having no programme; findItemByProgramId() and
        // slot_esgTPTFinished() test for it.
        for (int role : {D::RoleId, D::RoleTitle, D::RoleDescription, D::RoleStartTime, D::RoleStateFlags,
                         D::RoleSelected, D::RoleFutureDate, D::RoleFindText})
            item->setData(role, empty);
        item->setData(D::RoleOnAir, 0);
        item->setData(D::RoleContinued, false);
        item->setData(D::RoleLocked, false);
        item->setData(D::RoleParentalRating, QVariant());
        item->setData(D::RoleFindHit, 0);
    }
    // Compared by pointer, so focusedItem must already be changed when the old and the new item
    // are refilled.
    item->setData(D::RoleFocused, item == focusedItem);
    item->setData(D::RoleBlockStart, !animating && cell.isBlockStart);
    item->setData(D::RoleBlockEnd, !animating && cell.isBlockEnd);
    const QDateTime cellTime = cell.dateTime();
    item->setData(D::RoleCellTime, cellTime.isValid() ? cellTime.toString(timeFormat) : empty);
    // These two flags hold for the moment of filling; after a sideways move the visible rows need
    // a refill to bring them up to date.
    item->setData(D::RoleFirstVisibleColumn, column == table->columnAt(5));
    item->setData(D::RoleLastVisibleColumn, column == lastVisibleColumn());
}

QString ESGView::dateText() const { return primeTimeText->toPlainText(); }

// Shows the date of the row at the top of the table, so it follows the scrolling within about half
// a second. An invalid cell time gives no text, and the old date stays.
void ESGView::slot_primeTimeUpdaterTimeout()
{
    if (!hasServices() || table->rowCount() == 0 || !builder->isTableReady())
        return;
    const ESGCell cell = builder->cell(table->rowAt(5), table->columnAt(5));
    const QString text = cell.dateTime().toLocalTime().toString(primeTimeFormat);
    if (!text.isEmpty() && text != primeTimeText->toPlainText()) {
        primeTimeText->setPlainText(text);
        // A long day name takes the room it needs instead of running under
        // the next button, a gap away from the title.
        const int gap = qRound(ScreenGeometryUtils::scaled(12));
        primeTimeText->setPos(gap, 0);
        primeTimeArea->setMinimumWidth(gap + std::ceil(primeTimeText->boundingRect().width()));
    }
}

// Stores the time, finds its block and, if the table has rows, moves there. On an empty table
// selectionPending stays set, and slot_esgTPTFinished() calls this again with the stored time.
void ESGView::setSelectedTime(const QDateTime &at)
{
    selectedTime = at;
    selectionPending = table->rowCount() == 0;
    selectedBlock = builder->blockAt(at);
    // A day the selector offers but the grid lacks: its nearest end.
    const QList<TimeBlock> &blocks = builder->timeBlocks();
    // A time before the first block goes to the first one, any other time without a block to the
    // last: if the grid ends on Sunday, the Tuesday after it leads to Sunday's last block.
    if (selectedBlock.isNull() && at.isValid() && !blocks.isEmpty())
        selectedBlock = at < blocks.first().start ? blocks.first() : blocks.last();
    if (table->rowCount() > 0) {
        scrollToSelectedTime();
        refreshVisibleRows();
        slot_primeTimeUpdaterTimeout();
    }
}

// The block's first row goes to the top; the focus goes to the programme
// on air at the selected time.
void ESGView::scrollToSelectedTime()
{
    const int column = table->columnAt(5);
    const int row = builder->rowOfBlock(selectedBlock);
    QTableWidgetItem *item = table->item(row, column);
    if (!item && row >= 0 && column >= 0 && row < table->rowCount()) {
        refreshCell(row, column);
        item = table->item(row, column);
    }
    if (item) {
        table->scrollToItem(item, QAbstractItemView::PositionAtTop);
        const int onAir = rowOnAirAt(column, selectedTime);
        setFocusedCell(onAir, column);
        // Set after setFocusedCell(), which clears the flag. It is true when the focus landed on a
        // row without a programme on air, and makes the next finished build try again.
        focusAwaitsSchedule = !isOnAirAt(onAir, column, selectedTime);
    }
}

// The row of the column's programme on air at the time: in the selected
// block first, else anywhere; without one, the block's first row.
int ESGView::rowOnAirAt(int column, const QDateTime &at) const
{
    const int first = builder->rowOfBlock(selectedBlock);
    OvService *service = services ? services->getServiceAt(column) : nullptr;
    if (!service || !at.isValid() || first < 0)
        return first;
    const int after = builder->rowAfterBlock(selectedBlock);
    for (int row = first; row < after; ++row)
        if (isOnAirAt(row, column, at))
            return row;
    for (int row = 0; row < builder->rowCount(); ++row)
        if (isOnAirAt(row, column, at))
            return row;
    return first;
}

// Decided by the programme's own times, not by the row's. The start counts and the end does not,
// so at 20:15 a programme from 20:00 to 20:15 is over and one that starts then is on air.
bool ESGView::isOnAirAt(int row, int column, const QDateTime &at) const
{
    OvService *service = services ? services->getServiceAt(column) : nullptr;
    if (!service || !at.isValid() || row < 0 || row >= builder->rowCount())
        return false;
    OvProgram *program = ESGGridBuilder::programOfCell(service, builder->cell(row, column));
    return program && program->getStartDateTime() <= at && at < program->getEndDateTime();
}

// The focused service's schedule has come: the focus goes to its programme
// on air at the selected time, or waits for the next rebuild.
void ESGView::refocusOnAir()
{
    if (focusColumn < 0 || focusColumn >= builder->columnCount())
        return;
    const int row = rowOnAirAt(focusColumn, selectedTime);
    // Without a hit nothing is changed, so focusAwaitsSchedule stays set for the build after this
    // one.
    if (isOnAirAt(row, focusColumn, selectedTime))
        setFocusedCell(row, focusColumn);
}

// After a rebuild the focus stays on its programme, wherever its row went.
void ESGView::refocusProgram(int id, int nearRow)
{
    if (id < 0 || focusColumn < 0 || focusColumn >= builder->columnCount())
        return;
    int best = -1;
    for (int row = 0; row < builder->rowCount(); ++row) {
        if (builder->cell(row, focusColumn).programId != id)
            continue;
        // The nearest row wins, and the upper one on a tie: for rows 3 and 9, an old row 7 gives 9
        // and an old row 6 gives 3.
        if (best < 0 || std::abs(row - nearRow) < std::abs(best - nearRow))
            best = row;
    }
    if (best >= 0 && (best != focusRow || !focusedItem))
        setFocusedCell(best, focusColumn);
}

void ESGView::slot_primeTimeDateChanged() { emit signal_primeTimeDateChanged(); }

void ESGView::showCurrentService()
{
    if (!services)
        return;
    OvService *current = services->getCurrentService();
    if (!current)
        return;
    const int index = services->indexOf(current);
    if (index != -1)
        scroller->jumpToColumn(index);
}

// Scrolls to the current service's column and then to the first row with the id of its current
// object. If that object is no programme or has no row, only the column moves.
void ESGView::showCurrentProgram()
{
    showCurrentService();
    if (!services)
        return;
    OvService *current = services->getCurrentService();
    if (!current)
        return;
    const int column = services->indexOf(current);
    auto *program = qobject_cast<OvProgram *>(current->getCurrentObject());
    if (!program || column < 0)
        return;
    // The grid row of the programme, found by its id in the service's column.
    const int id = program->getId();
    for (int row = 0; row < builder->rowCount(); ++row) {
        if (builder->cell(row, column).programId != id)
            continue;
        refreshCell(row, column);
        if (QTableWidgetItem *item = table->item(row, column))
            table->scrollToItem(item, QAbstractItemView::EnsureVisible);
        return;
    }
}

void ESGView::focusCurrentService()
{
    OvService *current = services ? services->getCurrentService() : nullptr;
    const int column = current ? services->indexOf(current) : -1;
    if (column < 0 || column >= table->columnCount())
        return;
    // With no block selected, -1 makes the line below keep the present focus row.
    const int onAir = selectedBlock.isNull() ? -1 : rowOnAirAt(column, selectedTime);
    setFocusedCell(onAir >= 0 ? onAir : focusRow, column);
    focusAwaitsSchedule = !isOnAirAt(onAir, column, selectedTime);
}

// Brings back the column that was leftmost when slot_backButtonClicked() or
// slot_esgTableServiceHeaderClicked() noted it. The note is used once.
void ESGView::restoreScrollColumn()
{
    if (!rememberedItem)
        return;
    scroller->jumpToColumn(rememberedItem->column());
    rememberedItem = nullptr;
}

void ESGView::setStreamingAvailable(bool) { layoutTopBar(); }

// Moves the focus and refills the cells concerned. A negative row or column takes the focus away
// but leaves focusRow and focusColumn as they were, so refocusRememberedCell() can undo
// setFocusedCell(-1, -1).
void ESGView::setFocusedCell(int row, int column)
{
    focusAwaitsSchedule = false;
    if (row >= 0 && column >= 0) {
        focusRow = row;
        focusColumn = column;
    }
    QTableWidgetItem *old = focusedItem;
    focusedItem = table->item(row, column);
    if (old) {
        old->setSelected(false);
        fillItem(old);
    }
    // A cell of a column not filled yet is made, also with nothing focused
    // before, so that restoring focus into an unvisited column works.
    if (!focusedItem && row >= 0 && column >= 0 && row < table->rowCount() && column < table->columnCount()) {
        refreshColumn(column);
        focusedItem = table->item(row, column);
    }
    if (!focusedItem)
        return;
    if (services)
        services->clearProgramSelections();
    fillItem(focusedItem);
    logFocusedProgram();
}

// Expects focusedItem to be set; setFocusedCell() returns before this call when it is null.
void ESGView::logFocusedProgram() const
{
    OvService *service = services ? services->getServiceAt(focusedItem->column()) : nullptr;
    const ESGCell cell = builder->cell(focusedItem->row(), focusedItem->column());
    OvProgram *program = service ? ESGGridBuilder::programOfCell(service, cell) : nullptr;
    ORVANE_DEBUG("[ESGView] focus on %s", program ? qPrintable(program->getTitle()) : "nothing");
    if (program && cell.continued)
        ORVANE_DEBUG("[ESGView] the focused programme continues from an earlier block: %s",
                     qPrintable(program->getTitle()));
}

void ESGView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintBackground(painter);
    if (findBar->isVisible())
        painter->fillRect(findBar->geometry(), preselectedColor);
}

void ESGView::slot_swipeEvent(SwipeGesture *, QObject *) {}

// Deselects before refreshing, since the refresh copies the state into the column's items. The
// pointer is cleared last because refreshService() still needs it: null there would refill the
// whole table.
void ESGView::clearSelectedService()
{
    if (!selectedService)
        return;
    selectedService->clearSelection();
    refreshService(selectedService);
    selectedService = nullptr;
}

// Shows the card for the programme in the item's cell. The earlier selection and card are removed
// first, so a cell without a programme ends with no card. The rectangle sent along is in the
// coordinates of the table's viewport.
void ESGView::showProgramInfo(QTableWidgetItem *item)
{
    if (!item || !services)
        return;
    OvService *service = services->getServiceAt(item->column());
    if (!service)
        return;
    OvProgram *program = ESGGridBuilder::programOfCell(service, builder->cell(item->row(), item->column()));
    clearSelectedService();
    emit signal_hideProgramInfoCard();
    selectedService = service;
    if (program) {
        service->setSelected(program, true);
        emit signal_showProgramInfoCard(service, program, QRectF(table->visualItemRect(item)));
    }
}

void ESGView::playService(int column)
{
    // Set back first so that slot_esgTableServiceHeaderClicked() accepts clicks again, even if no
    // service is found.
    pendingPlayColumn = -1;
    OvService *service = services ? services->getServiceAt(column) : nullptr;
    clearSelectedService();
    emit signal_hideProgramInfoCard();
    if (service)
        emit signal_play(service);
}

void ESGView::slot_esgTableCellPressed(int row, int column)
{
    if (!interactive)
        return;
    clearSelectedService();
    setFocusedCell(row, column);
    emit signal_hideProgramInfoCard();
}

// With the tap-and-hold setting a plain click does nothing here, and the card opens from
// slot_contextMenuRequested(). While the table is still scrolling the focus moves but no card
// opens.
void ESGView::slot_itemClicked(QTableWidgetItem *item)
{
    if (!interactive || useTapAndHoldTrigger)
        return;
    clearSelectedService();
    if (item)
        setFocusedCell(item->row(), item->column());
    if (item && !scroller->isAnimating())
        showProgramInfo(table->currentItem() ? table->currentItem() : item);
}

// A context menu request counts as an ordinary click unless tap-and-hold is set; then it is the
// gesture that opens the card.
void ESGView::slot_contextMenuRequested(QPoint position)
{
    QTableWidgetItem *item = table->itemAt(position);
    if (!interactive)
        return;
    if (!useTapAndHoldTrigger)
        slot_itemClicked(item);
    else if (item)
        showProgramInfo(table->currentItem() ? table->currentItem() : item);
}

// Selects the service and plays it after playDelay milliseconds. pendingPlayColumn is -1 when
// nothing waits, so further header clicks are ignored until playService() has run.
void ESGView::slot_esgTableServiceHeaderClicked(int column)
{
    if (!interactive || column < 0 || pendingPlayColumn != -1 || !services)
        return;
    OvService *service = services->getServiceAt(column);
    services->unselectAll();
    if (!service)
        return;
    service->setSelected(service, true);
    clearSelections();
    // Has to follow clearSelections(), which calls unselectAll() on the same list.
    services->setSelected(service, true);
    table->viewport()->update();
    pendingPlayColumn = column;
    rememberedItem = table->itemAt(5, 5);
    QTimer::singleShot(playDelay, this, &ESGView::slot_playDelayTimerTimeout);
}

void ESGView::slot_playDelayTimerTimeout() { playService(pendingPlayColumn); }

void ESGView::slot_backButtonClicked(bool)
{
    emit signal_hideProgramInfoCard();
    if (!interactive || !buttonsEnabled)
        return;
    rememberedItem = table->itemAt(5, 5);
    emit signal_backButtonClicked();
}

void ESGView::slot_timeSelectorButtonClicked(bool)
{
    emit signal_hideProgramInfoCard();
    if (interactive && buttonsEnabled)
        emit signal_showTimeSelector();
}

void ESGView::slot_findButtonClicked(bool)
{
    emit signal_hideProgramInfoCard();
    if (!interactive || !buttonsEnabled)
        return;
    findBar->show();
    topBar->hide();
    // paint() fills the area behind the find bar only while the bar is visible, so it has to run
    // again.
    update();
    findBar->setFocusedWidget(findInput);
}

void ESGView::slot_previousFindButtonClicked(bool)
{
    emit signal_hideProgramInfoCard();
    if (interactive && buttonsEnabled)
        emit signal_previousFindClicked();
}

void ESGView::slot_nextFindButtonClicked(bool)
{
    emit signal_hideProgramInfoCard();
    if (interactive && buttonsEnabled)
        emit signal_nextFindClicked();
}

void ESGView::slot_closeFindButtonClicked(bool)
{
    emit signal_hideProgramInfoCard();
    if (!interactive || !buttonsEnabled)
        return;
    topBar->show();
    findBar->hide();
    matchesButton->setText(tr("button.matches") + QStringLiteral("\n0/0"));
    update();
    emit signal_closeFindClicked();
    if (currentMatchProgram) {
        currentMatchProgram->setData(0, false);
        currentMatchProgram = nullptr;
    }
}

// Switches between small rows and large ones. The button names the mode a click would lead to, not
// the present one. The top item is noted before the heights change, so the same row can be put
// back at the top.
void ESGView::slot_listViewButtonClicked(bool)
{
    if (!interactive || !buttonsEnabled)
        return;
    QTableWidgetItem *top = table->itemAt(5, 5);
    listMode = !listMode;
    table->verticalHeader()->setDefaultSectionSize(currentRowHeight());
    refreshAllRows();
    if (top)
        table->scrollToItem(top, QAbstractItemView::PositionAtTop);
    if (listMode) {
        listViewButton->setText(tr("button.descriptionview"));
        listViewButton->setIcon(descriptionViewIcon);
        delegate->setMode(0);
    } else {
        listViewButton->setText(tr("button.listview"));
        listViewButton->setIcon(listViewIcon);
        delegate->setMode(1);
    }
}

// Drops pointers to items the table is about to delete. The arguments are the new counts: with 40
// rows an item in row 39 stays and one in row 40 is forgotten.
void ESGView::forgetItemsBeyond(int rows, int columns)
{
    auto beyond = [rows, columns](QTableWidgetItem *item) {
        return item && (item->row() >= rows || item->column() >= columns);
    };
    if (beyond(focusedItem))
        focusedItem = nullptr;
    if (beyond(currentMatchItem))
        currentMatchItem = nullptr;
    if (beyond(rememberedItem))
        rememberedItem = nullptr;
}

bool ESGView::tableHasFocus() const { return table->hasFocus(); }

bool ESGView::headerHasFocus() const { return header->hasFocus(); }

bool ESGView::findInputHasFocus() const { return findInput->hasFocus(); }

void ESGView::restoreFocusedCell()
{
    if (focusColumn >= table->columnCount() || focusRow >= table->rowCount()) {
        focusRow = 0;
        focusColumn = 0;
    }
    setFocusedCell(focusRow, focusColumn);
    // The header or a bar may still hold the focus from the last visit.
    table->setFocus(Qt::OtherFocusReason);
}

// Gives the focus back to the cell it had before setFocusedCell(-1, -1); if that place is no
// longer in the table, no cell is focused.
void ESGView::refocusRememberedCell()
{
    setFocusedCell(focusRow, focusColumn);
    table->setFocus(Qt::OtherFocusReason);
}

// Moves the focus by a cell or a page and hides the card. Moves between rows end in the common
// code below the switch; sideways moves go through the scroller and return from their case. Keys
// are dropped while the scroller is animating.
void ESGView::moveFocus(int actionType)
{
    if (scroller->isAnimating())
        return;
    const int r = focusedItem ? focusedItem->row() : -1;
    const int k = focusedItem ? focusedItem->column() : -1;
    // Without a focused cell the key just brings the focus to the top left visible cell.
    if (r < 0 && k < 0) {
        setFocusedCell(table->rowAt(5), table->columnAt(5));
        if (focusedItem)
            table->scrollToItem(focusedItem, QAbstractItemView::EnsureVisible);
        emit signal_hideProgramInfoCard();
        return;
    }
    const int lastRow = table->rowCount() - 1;
    const int lastColumn = table->columnCount() - 1;
    const int firstWidth = table->columnWidth(0);
    const int inView = firstWidth > 0 ? table->width() / firstWidth : 1;
    const int perPage = std::max(1, table->height() / std::max(1, currentRowHeight()));
    int row = r;
    switch (actionType) {
    case Action::UP:
        if (r > 0)
            row = r - 1;
        break;
    case Action::DOWN:
        if (r < lastRow)
            row = r + 1;
        break;
    case Action::LEFT:
        if (k != 0) {
            setFocusedCell(r, k - 1);
            scroller->scrollToColumn(k - 1);
        }
        emit signal_hideProgramInfoCard();
        return;
    case Action::RIGHT:
        if (k < lastColumn) {
            setFocusedCell(r, k + 1);
            scroller->scrollToColumn(k + 1);
        }
        emit signal_hideProgramInfoCard();
        return;
    // This key pages up and PREV_CHANNEL pages down, stopping at the first and last row: with 6
    // rows a page, row 4 goes to 0.
    case Action::NEXT_CHANNEL:
        row = std::max(r - perPage, 0);
        break;
    case Action::PREV_CHANNEL:
        row = std::min(r + perPage, lastRow);
        break;
    // The focus moves one column less than a page: with 5 columns in view, column 2 goes to 6, and
    // PREV_GROUP takes 7 to 3. Both stop at the table's edge.
    case Action::NEXT_GROUP:
        setFocusedCell(r, std::min(k + inView - 1, lastColumn));
        scroller->nextPage();
        emit signal_hideProgramInfoCard();
        return;
    case Action::PREV_GROUP:
        setFocusedCell(r, std::max(k - inView + 1, 0));
        scroller->previousPage();
        emit signal_hideProgramInfoCard();
        return;
    default:
        emit signal_hideProgramInfoCard();
        return;
    }
    if (row != r) {
        setFocusedCell(row, k);
        if (focusedItem)
            table->scrollToItem(focusedItem, QAbstractItemView::EnsureVisible);
    }
    emit signal_hideProgramInfoCard();
}

// Entry point for actions. handleBarsAndHeader() goes first and may change the type to NO_ACTION,
// which the second handler then ignores. Actions that come from this view itself are skipped.
void ESGView::handleAction(Action *action, bool cardVisible)
{
    if (!action || action->origin() == this)
        return;
    handleBarsAndHeader(action);
    if (findBar->isVisible())
        handleFindBarAction(action, cardVisible);
    else
        handleGuideAction(action);
}

// Lets the bar or header that holds the focus have the action first. With the find bar open but
// none of its widgets focused, nothing happens here and handleFindBarAction() gets the key as it
// is.
void ESGView::handleBarsAndHeader(Action *action)
{
    if (findBar->isVisible()) {
        if (!findBar->focusedWidget())
            return;
        findBar->handleAction(action);
        // Typing, arrows and colour keys stay in the find bar; the focus
        // keys lead back into the grid.
        switch (action->type()) {
        case Action::BACK:
        case Action::NEXT_CHANNEL:
        case Action::PREV_CHANNEL:
        case Action::ENTER:
        case Action::FOCUS_NEXT:
        case Action::FOCUS_PREVIOUS:
            break;
        default:
            action->setType(Action::NO_ACTION);
        }
        return;
    }
    if (topBar->focusedWidget()) {
        topBar->handleAction(action);
    } else if (headerHasFocus()) {
        header->handleAction(action);
        scroller->scrollToColumn(header->focusedSection());
    }
}

// Cases that break are used up: the type becomes NO_ACTION at the end. Cases that return leave the
// action as it is, as with an arrow key, which here only gives the focus back to the remembered
// cell.
void ESGView::handleFindBarAction(Action *action, bool cardVisible)
{
    switch (action->type()) {
    case Action::BACK:
        if (cardVisible) {
            table->setFocus(Qt::OtherFocusReason);
            return;
        }
        // Back-space edits the text; only an empty field closes, and a held
        // key does not run on into closing the bar.
        if (!(findInputHasFocus() && (!findInput->text().isEmpty() || action->data().toBool())))
            closeFindButton->click();
        break;
    case Action::UP:
    case Action::DOWN:
    case Action::LEFT:
    case Action::RIGHT:
        refocusRememberedCell();
        return;
    // As in moveFocus(), the next channel key leads backwards, here to the previous match.
    case Action::NEXT_CHANNEL:
        previousFindButton->click();
        break;
    case Action::PREV_CHANNEL:
        nextFindButton->click();
        break;
    case Action::ENTER:
        if (findInputHasFocus()) {
            startFind();
            break;
        }
        if (auto *button = qobject_cast<ButtonBase *>(findBar->focusedWidget())) {
            button->click();
            break;
        }
        return;
    case Action::FOCUS_NEXT:
    case Action::FOCUS_PREVIOUS:
        // Switches between grid and bar. Taking the focus from the cell with -1, -1 keeps its row
        // and column for the way back.
        if (tableHasFocus()) {
            if (action->type() == Action::FOCUS_NEXT)
                findBar->focusNext();
            else
                findBar->focusPrevious();
            setFocusedCell(-1, -1);
        } else {
            refocusRememberedCell();
        }
        break;
    default:
        return;
    }
    action->setType(Action::NO_ACTION);
}

// Handles the keys while the find bar is closed. Arrows restore the cell focus and keep their
// type; Enter is used up only when it presses a top bar button.
void ESGView::handleGuideAction(Action *action)
{
    switch (action->type()) {
    case Action::UP:
    case Action::DOWN:
    case Action::LEFT:
    case Action::RIGHT:
        refocusRememberedCell();
        return;
    case Action::ENTER:
        if (auto *button = qobject_cast<ButtonBase *>(topBar->focusedWidget())) {
            button->click();
            action->setType(Action::NO_ACTION);
        }
        return;
    case Action::FOCUS_NEXT:
        focusForward();
        break;
    case Action::FOCUS_PREVIOUS:
        focusBackward();
        break;
    default:
        return;
    }
    action->setType(Action::NO_ACTION);
}

// The cycle runs table -> top bar -> channel header -> table.
void ESGView::focusForward()
{
    if (topBar->focusedWidget()) {
        topBar->clearFocusedWidget();
        setFocusedCell(focusRow, focusColumn);
        // The header starts at the column the grid had, and the cell mark is removed below so that
        // one place shows the focus.
        header->setFocusedSection(focusColumn);
        header->setFocusedMarked(true);
        header->setFocus(Qt::TabFocusReason);
        setFocusedCell(-1, -1);
    } else if (headerHasFocus()) {
        header->clearFocus();
        header->setFocusedMarked(false);
        // The column can have changed while the header had the focus, so the header's section is
        // taken and the old row kept.
        setFocusedCell(focusRow, header->focusedSection());
        table->setFocus(Qt::TabFocusReason);
    } else {
        setFocusedCell(-1, -1);
        topBar->focusNext();
    }
}

// The same cycle the other way: table, header, top bar, table.
void ESGView::focusBackward()
{
    if (topBar->focusedWidget()) {
        topBar->clearFocusedWidget();
        setFocusedCell(focusRow, focusColumn);
        table->setFocus(Qt::TabFocusReason);
    } else if (headerHasFocus()) {
        header->clearFocus();
        header->setFocusedMarked(false);
        topBar->focusNext();
    } else {
        header->setFocusedSection(focusColumn);
        header->setFocusedMarked(true);
        header->setFocus(Qt::TabFocusReason);
        setFocusedCell(-1, -1);
    }
}

void ESGView::showFocusedProgramInfo() { showProgramInfo(focusedItem); }

void ESGView::playFocusedService()
{
    if (focusedItem)
        playService(focusedItem->column());
}

void ESGView::openFind()
{
    // The key that opened the bar must not land in the field.
    findInput->setIgnoredKeyPresses(1);
    slot_findButtonClicked(false);
}

// The focus leaves the field even when it is empty. With a text, the old match loses its flag
// before the new search is announced, so it does not stay marked beside a new one.
void ESGView::startFind()
{
    const QString text = findInput->text();
    findBar->focusNext();
    if (text.isEmpty())
        return;
    if (currentMatchProgram) {
        currentMatchItem = nullptr;
        currentMatchProgram->setData(0, false);
        currentMatchProgram = nullptr;
    }
    emit signal_newFind(text);
}

void ESGView::clickBackButton() { backButton->click(); }

void ESGView::clickListViewButton() { listViewButton->click(); }

void ESGView::clickSelectTimeButton() { selectTimeButton->click(); }

void ESGView::setInteractive(bool on)
{
    interactive = on;
    scroller->setEnabled(on);
    for (ButtonBase *button : {selectTimeButton, backButton, listViewButton, findButton})
        button->setEnabled(on);
    setButtonsEnabled(true);
}

// The slots test this flag together with interactive, so openFind(), which calls the slot without
// a click, is held back too.
void ESGView::setButtonsEnabled(bool on)
{
    buttonsEnabled = on;
    for (ButtonBase *button : {selectTimeButton, backButton, listViewButton, findButton})
        button->setEnabled(on);
}

bool ESGView::isScrolling() const { return scroller && scroller->isAnimating(); }

void ESGView::resetScroller() { scroller->reset(); }

int ESGView::gridLeft() const { return static_cast<int>(tableProxy->geometry().x()); }

// Writes the search text into the matching programmes, or removes it when mark is false, and
// refills their cells. The number of matches is kept for the counter in showFindMatch().
void ESGView::markFindResults(const QList<OvProgram *> &matches, const QString &text, bool mark)
{
    // New marks are refused once the bar is closed, but removing them must work then, because
    // slot_closeFindButtonClicked() hides the bar before it sends its signal.
    if (mark && !findBar->isVisible())
        return;
    matchCount = matches.size();
    for (OvProgram *program : matches) {
        if (!program)
            continue;
        // Set before the cell is looked up: if the column has no items yet, the lookup fills it
        // and picks up the new text.
        program->setData(1, mark ? text : QString());
        if (!services)
            continue;
        auto *service = qobject_cast<OvService *>(program->getParentList());
        const int column = service ? services->indexOf(service) : -1;
        if (column < 0)
            continue;
        if (QTableWidgetItem *item = findItemByProgramId(column, program->getId()))
            fillItem(item);
    }
    if (mark)
        return;
    if (currentMatchProgram)
        currentMatchProgram->setData(0, false);
    if (currentMatchItem)
        fillItem(currentMatchItem);
}

// Focuses a match and scrolls to it, and makes it the current one if select is true. index counts
// from 0, so index 0 of 12 matches shows 1/12. If the cell is not found, false comes back, but
// findItemByProgramId() has filled the column by then, so a second call can succeed.
bool ESGView::showFindMatch(OvProgram *match, bool select, int index)
{
    matchesButton->setText(tr("button.matches") + QStringLiteral("\n%1/%2").arg(index + 1).arg(matchCount));
    ORVANE_DEBUG("find match %d/%d: %s", index + 1, matchCount, match ? qPrintable(match->getTitle()) : "none");
    if (!match)
        return false;
    // The flag passes from the old match to the new one before the cells are refilled, so the old
    // cell loses its highlight in the same step.
    if (select) {
        if (currentMatchProgram)
            currentMatchProgram->setData(0, false);
        match->setData(0, true);
        currentMatchProgram = match;
    }
    auto *service = qobject_cast<OvService *>(match->getParentList());
    const int column = services && service ? services->indexOf(service) : -1;
    if (column < 0)
        return false;
    QTableWidgetItem *item = findItemByProgramId(column, match->getId());
    if (!item)
        return false;
    if (select) {
        if (currentMatchItem)
            fillItem(currentMatchItem);
        currentMatchItem = item;
        fillItem(item);
    }
    QTableWidgetItem *shown = currentMatchItem ? currentMatchItem : item;
    setFocusedCell(shown->row(), shown->column());
    scroller->scrollToColumn(item->column());
    header->setFocusedSection(item->column());
    scroller->scrollToRow(item->row());
    refreshVisibleRows();
    return true;
}

QTableWidgetItem *ESGView::findItemByProgramId(int column, int id)
{
    if (column < 0 || column >= table->columnCount())
        return nullptr;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem *item = table->item(row, column);
        // An empty id would convert to 0 and match a programme with id 0, so the text is tested
        // first.
        if (item && item->data(ESGProgramItemDelegate::RoleId).toString() != QString() &&
            item->data(ESGProgramItemDelegate::RoleId).toInt() == id)
            return item;
    }
    // Not made yet: made now, found on the next try.
    refreshColumn(column);
    return nullptr;
}
