/*
 * Shows a full-screen form that schedules a recording by service, day and time, or changes an
 * existing timer, and sends the result to NtfRecorder. createLayout has to run first, because
 * prepareNewRecording and prepareEditRecording write straight into the widgets it makes. The start
 * time and the duration decide what is sent, and the time slots keep the end in step with them.
 * Rows of the services list match indexes in m_serviceList, and rows of the day list match m_days.
 * Keys arrive as actions and move the focus along m_focusChain, with the back button beyond both
 * of its ends.
 */
#include "orvanetv/record_timed_view.h"

#include "orvanetv/action.h"
#include "orvanetv/catalogue_items.h"
#include "orvanetv/button_base.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/clock_widget.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/graphics_widget_bar.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/view_bar_button_factory.h"


#include <QFontMetricsF>
#include <QGraphicsTextItem>
#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

constexpr int kDaySeconds = 86400;
// Qt keeps item types below 1000 for itself, so a type of our own has to start there or higher.
constexpr int kServiceItemType = 1001;
constexpr int kVisibleMargin = 50;
// A step needs a wheel delta above this. A normal mouse notch gives 120 and counts, while the
// small deltas of a touchpad do not.
constexpr int kWheelStep = 100;

int themePixels(int pixels)
{
    return qRound(ScreenGeometryUtils::scaled(pixels));
}

} // namespace

// Reads only theme values here; the widgets come later, in createLayout. Each value has a
// fallback, so the view also works without the properties file.
RecordTimedView::RecordTimedView()
    : View(QStringLiteral("RecordTimedView"))
{
    m_properties = ThemeHandler::instance()->getProperties(QStringLiteral("timedrecording.properties"));
    m_itemWidth = static_cast<int>(ScreenGeometryUtils::scaled(intProperty("list-item-width", 110)));
    m_itemHeight = static_cast<int>(ScreenGeometryUtils::scaled(intProperty("list-item-height", 80)));
    m_imageWidth = static_cast<int>(ScreenGeometryUtils::scaled(intProperty("list-image-width", 100)));
    m_imageHeight = static_cast<int>(ScreenGeometryUtils::scaled(intProperty("list-image-height", 56)));
    m_itemFont = fontProperty("item-font", "Arial, 15, 0, 0;");
    m_dayFont = fontProperty("day-font", "Arial, 20, 0, 0;");
    m_itemTextColour = colourProperty("item-text-color", "FFFFFF");
    setBackgroundColor(colourProperty("background-color", "000000"));
    m_daysForward = intProperty("days-forward", 7);
    m_dayFormat = stringProperty("selector-day-format", " ddd d MMM");
}

RecordTimedView::~RecordTimedView() = default;

int RecordTimedView::intProperty(const char *key, int fallback) const
{
    return m_properties ? m_properties->getInt(key, fallback) : fallback;
}

QString RecordTimedView::stringProperty(const char *key, const char *fallback) const
{
    return QString::fromStdString(m_properties ? m_properties->getString(key, fallback) : std::string(fallback));
}

QFont RecordTimedView::fontProperty(const char *key, const char *fallback) const
{
    return ScreenGeometryUtils::parseFont(stringProperty(key, fallback), true);
}

// The fallback is written without "#", which is added here: "FFFFFF" becomes "#FFFFFF". It serves
// twice, as the text for a missing key and as the colour handed to parseColor as its own fallback.
QColor RecordTimedView::colourProperty(const char *key, const char *fallback) const
{
    return ScreenGeometryUtils::parseColor(stringProperty(key, fallback), QColor(QString::fromLatin1("#") + fallback));
}

QGraphicsWidget *RecordTimedView::createTitle()
{
    auto *title = new TitleGraphicsWidget;
    title->setText(tr("record.title"));
    title->setFont(fontProperty("title-text-font", "Arial, 32, 0, 0;"));
    title->setTextColor(colourProperty("title-text-font-color", "CCCCCC"));
    // Wide enough for its text: a long translation must not run off the bar.
    const qreal textWidth = QFontMetricsF(title->textItem()->font()).horizontalAdvance(title->textItem()->toPlainText());
    // At a scale of 1, a text 90 wide gives 90 + 40 = 130, while one 50 wide gives 90 and is
    // raised to the minimum of 110. The font has to be set before this, as the width is measured
    // with it.
    title->setPreferredSize(qMax(ScreenGeometryUtils::scaled(110), textWidth + ScreenGeometryUtils::scaled(40)),
                            ScreenGeometryUtils::scaled(58));
    title->setObjectName(QStringLiteral("zemta-search-title-widget"));
    title->setFocusPolicy(Qt::NoFocus);
    return title;
}

// Plain text keeps a service title that contains markup characters from being read as rich text.
// The label takes m_buttonFont, so that font must be loaded before the first call.
QLabel *RecordTimedView::makeLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(QStringLiteral("TimedRecordLabel"));
    label->setFont(m_buttonFont);
    return label;
}

// Joins two kinds of widgets: the top bar consists of graphics widgets, while the form is an
// ordinary QWidget tree shown through a proxy. It makes everything the prepare methods and the
// slots rely on.
void RecordTimedView::createLayout()
{
    // Both fonts are loaded before any field or label is made, since makeLabel and the editors
    // below use them.
    m_nameFont = fontProperty("name-text-font", "Arial,20,1,0");
    m_buttonFont = fontProperty("button-text-font", "Arial,16,1,0");
    const qreal topWidth = ScreenGeometryUtils::scaled(intProperty("top-button-width", 110));
    const qreal topHeight = ScreenGeometryUtils::scaled(intProperty("top-button-height", 58));
    const QFont timeFont = fontProperty("time-text-font", "Distro, 15, 1, 0");
    const QColor timeColour =
        ScreenGeometryUtils::parseColorWithAlpha(stringProperty("time-text-font-color", "E6E6E6FF"));
    const QSize screen = ScreenGeometryUtils::screenSize();
    setGeometry(0, 0, screen.width(), screen.height());

    m_topBar = new GraphicsWidgetBar(this);
    m_topBar->setObjectName(QStringLiteral("zemta-search-graphics-widget-bar"));
    m_topBar->addWidget(createTitle(), Qt::AlignCenter);
    m_topBar->addSpacer();
    m_topBar->addSeparator();
    m_backButton = ViewBarButtonFactory::createButton(13, nullptr);
    m_backButton->setObjectName(QStringLiteral("zemta-search-back-button"));
    m_backButton->setVisible(true);
    connect(m_backButton, &ButtonBase::clicked, this, &RecordTimedView::slot_backButtonClicked);
    m_topBar->addWidget(m_backButton, Qt::AlignCenter);
    m_topBar->addSeparator();
    m_clock = new ClockWidget;
    m_clock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_clock->setPreferredSize(topWidth, topHeight);
    m_clock->resize(topWidth, topHeight);
    m_clock->setFont(timeFont);
    m_clock->setTextColor(timeColour);
    m_topBar->addWidget(m_clock, Qt::AlignCenter);

    auto *layout = new QGraphicsGridLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addItem(m_topBar, 0, 0);
    auto *inner = new QGraphicsGridLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea;
    m_scrollArea->setObjectName(QStringLiteral("TimedRecordScrollArea"));
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    auto *proxy = new QGraphicsProxyWidget;
    // The proxy takes over the scroll area, which must have no parent widget at this point to be
    // embedded.
    proxy->setWidget(m_scrollArea);
    inner->addItem(proxy, 0, 0);
    layout->addItem(inner, 1, 0);
    setLayout(layout);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("TimedRecordContent"));
    m_content->setAutoFillBackground(false);
    auto *grid = new QGridLayout(m_content);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(12, 4, 12, 4);

    // Row 0: the name.
    auto *nameGroup = new QWidget(m_content);
    nameGroup->setFocusPolicy(Qt::NoFocus);
    auto *nameBox = new QVBoxLayout(nameGroup);
    nameBox->setContentsMargins(0, 2, 0, 2);
    nameBox->setSpacing(2);
    nameBox->addWidget(makeLabel(tr("title.recording.name"), nameGroup));
    m_nameEdit = new QLineEdit(nameGroup);
    m_nameEdit->setObjectName(QStringLiteral("TimedRecordNameEdit"));
    m_nameEdit->setFont(m_nameFont);
    m_nameEdit->setFixedHeight(themePixels(48));
    nameBox->addWidget(m_nameEdit);
    grid->addWidget(nameGroup, 0, 0);

    // Row 1: services and the selected one.
    auto *serviceGroup = new QWidget(m_content);
    serviceGroup->setObjectName(QStringLiteral("GroupWidget"));
    serviceGroup->setFocusPolicy(Qt::NoFocus);
    auto *serviceBox = new QVBoxLayout(serviceGroup);
    serviceBox->setContentsMargins(0, 2, 0, 2);
    serviceBox->setSpacing(2);
    serviceBox->addWidget(makeLabel(tr("title.services"), serviceGroup));
    m_servicesList = new OvListWidget(serviceGroup);
    m_servicesList->setObjectName(QStringLiteral("ServiceListWidget"));
    auto *delegate = new MediaObjectBarDelegate;
    // setItemDelegate does not take ownership, so the list is made the parent and deletes the
    // delegate along with itself.
    delegate->setParent(m_servicesList);
    m_servicesList->setItemDelegate(delegate);
    m_servicesList->setFlow(QListView::LeftToRight);
    m_servicesList->setViewMode(QListView::IconMode);
    m_servicesList->setMovement(QListView::Static);
    // Left to right without wrapping keeps the services in a single row, and the maximum height
    // set below limits the list to one item.
    m_servicesList->setWrapping(false);
    m_servicesList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_servicesList->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_servicesList->setWordWrap(true);
    m_servicesList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_servicesList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With this off, the view does not follow a new current item by itself, which is why
    // selectService scrolls to it.
    m_servicesList->setAutoScroll(false);
    m_servicesList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_servicesList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_servicesList->setLayoutMode(QListView::Batched);
    m_servicesList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_servicesList->setContentsMargins(0, 0, 0, 0);
    m_servicesList->setAutoFillBackground(false);
    m_servicesList->setMaximumHeight(m_itemHeight);
    // A simple release on an item chooses it, as a double click does, so one press is enough on a
    // touch screen.
    connect(m_servicesList, &OvListWidget::signal_mouseReleased, this, &RecordTimedView::slot_mouseReleased);
    connect(m_servicesList, &QListWidget::itemDoubleClicked, this, &RecordTimedView::slot_itemDoubleClicked);
    serviceBox->addWidget(m_servicesList);
    auto *selectedRow = new QHBoxLayout;
    selectedRow->addWidget(makeLabel(tr("title.selected.service"), serviceGroup));
    m_logo = new QLabel(serviceGroup);
    m_logo->setFixedHeight(themePixels(100));
    m_logo->setMinimumWidth(m_imageWidth);
    selectedRow->addWidget(m_logo);
    m_serviceName = makeLabel(QString(), serviceGroup);
    selectedRow->addWidget(m_serviceName);
    selectedRow->addStretch(1);
    serviceBox->addLayout(selectedRow);
    grid->addWidget(serviceGroup, 1, 0);

    // Row 2: day and times.
    auto *timeGroup = new QWidget(m_content);
    timeGroup->setObjectName(QStringLiteral("GroupWidget"));
    timeGroup->setFocusPolicy(Qt::NoFocus);
    auto *timeBox = new QVBoxLayout(timeGroup);
    timeBox->setContentsMargins(0, 2, 0, 2);
    timeBox->setSpacing(2);
    timeBox->addWidget(makeLabel(tr("title.start.day"), timeGroup));
    m_dayList = new QListWidget(timeGroup);
    m_dayList->setObjectName(QStringLiteral("TimedRecordDayListWidget"));
    m_dayList->setFlow(QListView::LeftToRight);
    m_dayList->setViewMode(QListView::IconMode);
    m_dayList->setMovement(QListView::Static);
    m_dayList->setWrapping(false);
    m_dayList->setWordWrap(true);
    m_dayList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dayList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dayList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_dayList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_dayList->setAutoScroll(false);
    m_dayList->setMaximumHeight(m_itemHeight);
    m_dayList->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(m_dayList, &QListWidget::currentRowChanged, this, &RecordTimedView::slot_currentDayChanged);
    timeBox->addWidget(m_dayList);
    // Three time fields to a row: narrower in a small window, or each would
    // lie over the next one's arrows.
    const int spacerWidth = screen.width() > 800 ? screen.width() / 6 : 20;
    // On a screen 640 wide the spacer is 20, and (640 - 48 - 24 - 20 - 24) / 3 gives 174 for each
    // field; this is used when the scaled 200 is larger. The 48 is the same amount the content's
    // width gives up below.
    const int timeEditWidth = qMin(themePixels(200), (screen.width() - 48 - 24 - spacerWidth - 24) / 3);
    auto makeTimeEdit = [this, timeGroup, timeEditWidth] {
        auto *edit = new QTimeEdit(timeGroup);
        edit->setObjectName(QStringLiteral("TimedRecordTimeEdit"));
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        edit->setFixedHeight(themePixels(64));
        edit->setFixedWidth(timeEditWidth);
        edit->setFont(m_buttonFont);
        return edit;
    };
    const QTime now = ModelClock::now().time();
    auto *timeRow = new QGridLayout;
    timeRow->addWidget(makeLabel(tr("title.start.time"), timeGroup), 0, 0);
    m_startEdit = makeTimeEdit();
    // These are only first values, so that the editors hold something valid; the prepare methods
    // replace them before the form is used.
    m_startTime = now.addSecs(1);
    m_startEdit->setTime(m_startTime);
    timeRow->addWidget(m_startEdit, 1, 0);
    timeRow->addWidget(makeLabel(tr("title.duration"), timeGroup), 0, 1);
    m_durationEdit = makeTimeEdit();
    // A minimum of one minute means the user cannot enter an empty recording.
    m_durationEdit->setMinimumTime(QTime(0, 1));
    m_duration = 3600;
    m_durationEdit->setTime(QTime(1, 0));
    timeRow->addWidget(m_durationEdit, 1, 1);
    timeRow->addWidget(makeLabel(tr("title.end.time"), timeGroup), 0, 2);
    m_endEdit = makeTimeEdit();
    // Holds only until a prepare method clears it: an end after midnight is earlier on the clock
    // than its start and has to be allowed.
    m_endEdit->setMinimumTime(m_startTime);
    m_endTime = now.addSecs(3600);
    m_endEdit->setTime(m_endTime);
    timeRow->addWidget(m_endEdit, 1, 2);
    timeRow->setColumnStretch(3, 1);
    timeBox->addLayout(timeRow);
    // Connected after the first values are set, so that filling the editors does not set off the
    // slots that recalculate the other times.
    connect(m_startEdit, &QTimeEdit::timeChanged, this, &RecordTimedView::slot_startTimeChanged);
    connect(m_durationEdit, &QTimeEdit::timeChanged, this, &RecordTimedView::slot_durationChanged);
    connect(m_endEdit, &QTimeEdit::timeChanged, this, &RecordTimedView::slot_endTimeChanged);
    grid->addWidget(timeGroup, 2, 0);

    // Row 3: the record button.
    auto *buttonGroup = new QWidget(m_content);
    buttonGroup->setObjectName(QStringLiteral("GroupWidget"));
    auto *buttonBox = new QVBoxLayout(buttonGroup);
    buttonBox->setContentsMargins(0, 2, 0, 2);
    buttonBox->setSpacing(2);
    m_recordButton = ExtrWidgetFactory::createPushButton(tr("title.button.record"), m_properties, buttonGroup);
    m_recordButton->setFixedWidth(themePixels(200));
    buttonBox->addWidget(m_recordButton);
    grid->addWidget(buttonGroup, 3, 0);

    auto *spacer = new QWidget(m_content);
    spacer->setObjectName(QStringLiteral("TimedSpacerWidget"));
    spacer->setFixedWidth(spacerWidth);
    // Takes up the second column beside all the rows, which keeps a free strip to the right of the
    // form.
    grid->addWidget(spacer, 0, 1, 6, 1);

    // The scroll area does not resize its content by default, so the size is set by hand: first
    // the natural size, to learn the height, then the width taken from the screen.
    m_content->resize(m_content->sizeHint());
    m_content->resize(screen.width() - 48, m_content->height() - 24);
    m_scrollArea->setWidget(m_content);

    m_servicesScroller = new KineticScroller(this);
    m_servicesScroller->setScrollArea(m_servicesList);
    m_areaScroller = new KineticScroller(this);
    m_areaScroller->setScrollArea(m_scrollArea);
    m_dayScroller = new KineticScroller(this);
    m_dayScroller->setScrollArea(m_dayList);
    connect(m_recordButton, &QPushButton::clicked, this, &RecordTimedView::slot_recordClicked);

    layout->activate();
    // Up and down follow this order, from the top of the form to the bottom. The back button is
    // not part of it, because it lives in the scene and not in m_content.
    m_focusChain = {m_nameEdit, m_servicesList, m_dayList, m_startEdit, m_durationEdit, m_endEdit, m_recordButton};
    for (QWidget *widget : qAsConst(m_focusChain))
        widget->installEventFilter(this);
}

// Also starts the clock in the top bar. With a null notifier the record button sends nothing and
// just closes the view.
void RecordTimedView::setRecordNtf(NtfRecorder *notifier)
{
    if (m_clock)
        m_clock->start();
    m_notifier = notifier;
}

// ---- Services and days ----

void RecordTimedView::setupServiceItem(MediaList *services, QListWidgetItem *item, MediaObject *service)
{
    if (!services || !item || !service)
        return;
    using R = MediaObjectBar;
    item->setBackground(QBrush(Qt::transparent));
    QPixmap logo = services->getScaledLogo(service, m_imageWidth, m_imageHeight);
    const bool own = !logo.isNull();
    // Without a logo of its own, a service gets the default one at 66 percent of the height, and
    // its title is shown too. A height of 56 gives 36 and leaves the rest for the text.
    if (!own)
        logo = services->getScaledDefaultLogo(service, m_imageWidth, static_cast<int>(m_imageHeight * 0.66));
    if (!logo.isNull())
        item->setData(R::ROLE_LOGO, logo);
    item->setData(R::ROLE_OWN_LOGO, own);
    item->setData(R::ROLE_SHOW_TITLE, !own);
    item->setData(R::ROLE_TITLE, service->getTitle());
    item->setData(R::ROLE_DURATION, service->getDurationTimeString());
    item->setData(R::ROLE_ID, service->getId());
    item->setData(R::ROLE_PROTECTED, service->isProtected());
    item->setData(R::ROLE_PLAYABLE, true);
    if (auto *channel = qobject_cast<OvService *>(service))
        item->setData(R::ROLE_CHANNEL_NUMBER, channel->channelNumber());
    item->setData(Qt::FontRole, m_itemFont);
    item->setData(Qt::ForegroundRole, m_itemTextColour);
    item->setSizeHint(QSize(m_itemWidth, m_itemHeight));
}

// Adds a row for each object, even a null one, whose item stays blank. Leaving it out would shift
// the later rows, and a row would no longer name the object at the same index.
int RecordTimedView::setServiceList(MediaList *services)
{
    m_serviceList = services;
    m_servicesList->clear();
    if (!services)
        return 0;
    const int count = services->count();
    for (int i = 0; i < count; ++i) {
        MediaObject *object = services->getObjectAt(i);
        auto *item = new QListWidgetItem(nullptr, kServiceItemType);
        setupServiceItem(services, item, object);
        item->setData(MediaObjectBar::ROLE_ROW_NUMBER, i);
        item->setData(MediaObjectBar::ROLE_IS_CLIP, object && object->getObjectType() == MediaObject::TYPE_CLIP);
        m_servicesList->addItem(item);
    }
    return count;
}

// Lists today and the days after it, and notes in m_daysFrom which day was the first, so that
// slot_recordClicked can tell when midnight has passed.
void RecordTimedView::fillDays()
{
    // Stopped first, so that a glide still under way does not move a list that is being emptied.
    m_dayScroller->stop();
    // Blocked so that slot_currentDayChanged does not run while the list and m_days are out of
    // step.
    m_dayList->blockSignals(true);
    m_dayList->clear();
    m_days.clear();
    const QDate today = ModelClock::now().date();
    m_daysFrom = today;
    // Today is listed whatever the setting: 0, 1 or a negative number gives one day, and 7 gives
    // today and six more.
    const int count = m_daysForward < 2 ? 1 : m_daysForward;
    // A format containing SYSTEM is a switch, not a pattern: the date is then written in the long
    // form of the system's locale.
    const bool system = m_dayFormat.contains(QStringLiteral("SYSTEM"));
    for (int i = 0; i < count; ++i) {
        const QDate day = today.addDays(i);
        m_days << day;
        const QString text = system ? QLocale::system().toString(day, QLocale::LongFormat) : day.toString(m_dayFormat);
        auto *item = new QListWidgetItem(text);
        item->setSizeHint(QSize(m_itemWidth, m_itemHeight));
        item->setFont(m_dayFont);
        m_dayList->addItem(item);
    }
    m_dayList->blockSignals(false);
    m_dayList->scrollToItem(m_dayList->item(0));
    m_dayList->setCurrentRow(0);
}

// Shows the title and logo of the chosen service, or clears both when there is no object or no
// list to take the logo from.
void RecordTimedView::showServiceOf(MediaObject *object)
{
    m_selectedService = object;
    if (!object || !m_serviceList) {
        m_serviceName->clear();
        m_logo->clear();
        return;
    }
    m_serviceName->setText(object->getTitle());
    QPixmap logo = m_serviceList->getScaledLogo(object, m_imageWidth, m_imageHeight);
    if (logo.isNull())
        logo = m_serviceList->getScaledDefaultLogo(object, m_imageWidth, m_imageHeight);
    m_logo->setPixmap(logo);
}

// Sets the current row, scrolls to it and updates the name and logo together. slot_recordClicked
// later takes the service from the current row, so the two must not drift apart.
void RecordTimedView::selectService(int row)
{
    if (!m_serviceList || row < 0 || row >= m_servicesList->count())
        return;
    m_servicesList->setCurrentRow(row);
    m_servicesList->scrollToItem(m_servicesList->item(row), QAbstractItemView::PositionAtCenter);
    showServiceOf(m_serviceList->getObject(row));
}

// Works only while the services list has the focus, and stops at the last row instead of going
// round. With no current row it counts from 0, so the first step leads to row 1 if there is one.
void RecordTimedView::selectNextService()
{
    if (focusedWidget() != m_servicesList || m_servicesList->count() == 0)
        return;
    const int row = qMax(0, m_servicesList->currentRow());
    selectService(qMin(row + 1, m_servicesList->count() - 1));
}

void RecordTimedView::selectPreviousService()
{
    if (focusedWidget() != m_servicesList || m_servicesList->count() == 0)
        return;
    const int row = qMax(0, m_servicesList->currentRow());
    selectService(qMax(row - 1, 0));
}

// Steps beyond either end are ignored. A real change makes the day list call
// slot_currentDayChanged, which adjusts the earliest start.
void RecordTimedView::moveDay(int step)
{
    const int row = m_dayList->currentRow() + step;
    if (row >= 0 && row < m_dayList->count())
        m_dayList->setCurrentRow(row);
}

// ---- Time editors ----

int RecordTimedView::wrapSeconds(int seconds) { return ((seconds % kDaySeconds) + kDaySeconds) % kDaySeconds; }

// Writes to an editor without raising its signal. Otherwise a new end would recalculate the
// duration, which would set the end again. The earlier blocking state is put back, so a caller
// that had blocked the editor keeps it blocked.
void RecordTimedView::setEditorTime(QTimeEdit *editor, const QTime &time)
{
    const bool blocked = editor->blockSignals(true);
    editor->setTime(time);
    editor->blockSignals(blocked);
}

// Moving the start keeps the duration and shifts the end. QTime wraps at midnight, so a start at
// 23:30 with 3600 seconds ends at 00:30.
void RecordTimedView::slot_startTimeChanged(QTime time)
{
    m_startTime = time;
    m_endTime = time.addSecs(m_duration);
    setEditorTime(m_endEdit, m_endTime);
}

void RecordTimedView::slot_durationChanged(QTime time)
{
    // The editor shows a length as a clock time, so the seconds since midnight are the duration:
    // 01:30 means 5400.
    m_duration = QTime(0, 0).secsTo(time);
    m_endTime = m_startTime.addSecs(m_duration);
    setEditorTime(m_endEdit, m_endTime);
}

// An end earlier in the day than the start is on the next day.
void RecordTimedView::slot_endTimeChanged(QTime time)
{
    m_endTime = time;
    const int seconds = wrapSeconds(m_startTime.secsTo(time));
    // An end equal to the start would mean a length of zero, which the duration editor does not
    // accept, so the last duration stays in force.
    if (seconds == 0)
        return;
    m_duration = seconds;
    setEditorTime(m_durationEdit, QTime(0, 0).addSecs(m_duration));
}

// A new timer starts no earlier than now on today; an edited one keeps
// whatever start it has.
void RecordTimedView::slot_currentDayChanged(int row)
{
    const QDateTime now = ModelClock::now();
    if (!m_editMode && row >= 0 && row < m_days.size() && m_days.at(row) == now.date())
        m_startEdit->setMinimumTime(now.time().addSecs(-5));
    else
        m_startEdit->clearMinimumTime();
}

// Fills the days again and goes back to the selected date. The edited timer's own date is added
// when it is not among them: with seven days listed, yesterday goes in at row 0 and a date ten
// days ahead at row 7.
void RecordTimedView::refillDays(const QDate &selected)
{
    fillDays();
    // Stays invalid unless a timer with a known start is being edited, and then nothing is added.
    const QDate own = m_editMode && m_editedStart.isValid() ? m_editedStart.date() : QDate();
    if (own.isValid() && !m_days.contains(own)) {
        const bool before = own < m_daysFrom;
        const int row = before ? 0 : m_days.size();
        const bool system = m_dayFormat.contains(QStringLiteral("SYSTEM"));
        auto *item = new QListWidgetItem(system ? QLocale::system().toString(own, QLocale::LongFormat)
                                                : own.toString(m_dayFormat));
        item->setSizeHint(QSize(m_itemWidth, m_itemHeight));
        item->setFont(m_dayFont);
        // Blocked until m_days has its entry as well, so the slot never looks up a row that
        // belongs to another date.
        m_dayList->blockSignals(true);
        m_dayList->insertItem(row, item);
        m_days.insert(row, own);
        m_dayList->blockSignals(false);
    }
    const int row = m_days.indexOf(selected);
    m_dayList->setCurrentRow(row >= 0 ? row : 0);
    // Called directly, because setCurrentRow raises no signal when the row stays the same, and the
    // minimum must be right in that case too.
    slot_currentDayChanged(m_dayList->currentRow());
}

// Shows the three stored values without running the slots, which would otherwise recalculate one
// from another halfway through.
void RecordTimedView::showTimes()
{
    setEditorTime(m_startEdit, m_startTime);
    setEditorTime(m_endEdit, m_endTime);
    setEditorTime(m_durationEdit, QTime(0, 0).addSecs(m_duration));
}

// ---- Preparing ----

void RecordTimedView::prepareNewRecording(MediaList *services)
{
    const QDateTime now = ModelClock::now();
    m_serviceList = nullptr;
    m_selectedService = nullptr;
    m_editedTimer = nullptr;
    // Must be false before fillDays, because slot_currentDayChanged reads it to decide whether
    // today gets an earliest start.
    m_editMode = false;
    m_editedStart = QDateTime();
    m_nameEdit->clear();
    // Minimums from an earlier use go first, or they could move the new times when those are
    // shown.
    m_startEdit->clearMinimumTime();
    m_endEdit->clearMinimumTime();
    m_servicesList->setEnabled(true);
    m_recordButton->setText(tr("title.button.record"));
    fillDays();
    m_startEdit->setMinimumTime(now.time().addSecs(-5));

    const QDateTime start = now.addSecs(1);
    // At 10:00:00 this gives 10:00:01 to 11:00:02, so the duration is 3601 seconds and the editor
    // shows 01:00.
    const QDateTime end = now.addSecs(3602);
    m_startTime = start.time();
    m_endTime = end.time();
    // The wrap matters in the last hour of the day, when the end is earlier on the clock than the
    // start.
    m_duration = wrapSeconds(m_startTime.secsTo(m_endTime));

    if (services) {
        setServiceList(services);
        if (MediaObject *current = services->getCurrentObject()) {
            const int row = services->indexOf(current);
            if (row >= 0 && m_servicesList->count() > 0)
                selectService(row);
            else
                showServiceOf(current);
            m_nameEdit->setText(current->getTitle() + QLatin1Char(' ') +
                                QLocale::system().toString(now, QLocale::ShortFormat));
        } else {
            showServiceOf(nullptr);
        }
    } else {
        m_servicesList->clear();
        showServiceOf(nullptr);
    }
    showTimes();
    if (layout())
        layout()->activate();
}

// Fills the form from an existing timer. Without services it is left empty, and when the timer's
// times cannot be read, the services list is not locked and the times are not replaced.
void RecordTimedView::prepareEditRecording(MediaList *services, ClipObject *timer)
{
    m_serviceList = nullptr;
    m_selectedService = nullptr;
    // Set before fillDays, so that choosing today there puts no minimum on the start of a timer
    // that may already have passed it.
    m_editMode = true;
    m_editedStart = QDateTime();
    m_recordButton->setText(tr("button.save"));
    m_startEdit->clearMinimumTime();
    m_endEdit->clearMinimumTime();
    fillDays();
    if (!services) {
        m_servicesList->clear();
        showServiceOf(nullptr);
        if (layout())
            layout()->activate();
        return;
    }
    setServiceList(services);
    m_editedTimer = timer;
    // The timer's own title and logo stand in at first; selectService replaces them with those of
    // the service when its row is found.
    m_selectedService = timer;
    if (timer) {
        m_nameEdit->setText(timer->getTitle());
        QPixmap logo = services->getScaledLogo(timer, m_imageWidth, m_imageHeight);
        if (logo.isNull())
            logo = services->getScaledDefaultLogo(timer, m_imageWidth, m_imageHeight);
        m_logo->setPixmap(logo);
    }
    QDateTime start;
    QDateTime end;
    if (CatalogueItems::timerTimes(timer, &start, &end)) {
        if (AvContent *service = CatalogueItems::timerService(timer)) {
            MediaObject *object = services->findByContent(service);
            const int row = object ? services->indexOf(object) : -1;
            if (row >= 0 && row < m_servicesList->count())
                selectService(row);
        }
        // The service of an existing timer cannot be changed here. The current row is kept, and
        // slot_recordClicked still reads it.
        m_servicesList->setEnabled(false);
        // Its own date is listed even outside the days ahead, and no
        // minimum moves a start that has passed.
        m_editedStart = start;
        refillDays(start.date());
        m_startTime = start.time();
        m_endTime = end.time();
        const qint64 length = start.secsTo(end);
        // The duration editor can only hold less than a day. A longer timer, say 25 hours from
        // 20:00 to 21:00 on the next day, falls back to the difference between the clock times,
        // which is 3600.
        m_duration = length > 0 && length < kDaySeconds ? static_cast<int>(length)
                                                         : wrapSeconds(m_startTime.secsTo(m_endTime));
        showTimes();
    }
    if (layout())
        layout()->activate();
}

// ---- Record button ----

void RecordTimedView::slot_recordClicked()
{
    if (m_nameEdit->text().isEmpty()) {
        focusWidget(m_nameEdit);
        return;
    }
    const QDateTime now = ModelClock::now();
    int dayRow = m_dayList->currentRow();
    // Left open over midnight: the days and the minimum are counted again
    // and shown, and nothing is sent on a day that has become yesterday.
    if (m_daysFrom.isValid() && m_daysFrom != now.date()) {
        // The date is remembered, not the row, because a refill moves the rows: what was tomorrow
        // in row 1 is today in row 0 afterwards.
        const QDate selected = dayRow >= 0 && dayRow < m_days.size() ? m_days.at(dayRow) : QDate();
        refillDays(selected);
        // The chosen day is gone or past, so the new days are shown and the user has to press the
        // button again. An edited timer may keep its own past date.
        if (!selected.isValid() || !m_days.contains(selected) || (!m_editMode && selected < now.date())) {
            showTimes();
            return;
        }
        dayRow = m_dayList->currentRow();
    }
    const QDate day = dayRow >= 0 && dayRow < m_days.size() ? m_days.at(dayRow) : now.date();
    QDateTime start(day, m_startTime);
    // An edited timer's unchanged start stays, even when it has passed.
    const bool unchanged = m_editMode && start == m_editedStart;
    // A start that has passed moves to now and the length is kept: 10:00 for one hour, sent at
    // 10:05, becomes 10:05 to 11:05.
    if (start < now && !unchanged)
        start = now;
    const QDateTime end = start.addSecs(m_duration);
    MediaObject *object = m_serviceList ? m_serviceList->getObject(m_servicesList->currentRow()) : nullptr;
    // Only an entry that is itself a MediaList counts as a service. Other objects, and a missing
    // row, end in a null pointer and send nothing, in edit mode too.
    auto *service = qobject_cast<MediaList *>(object);
    if (!service || end <= start)
        return;
    // The notifier takes both times as seconds since the Unix epoch, which do not depend on the
    // time zone.
    const ulong startSeconds = static_cast<ulong>(start.toSecsSinceEpoch());
    const ulong endSeconds = static_cast<ulong>(end.toSecsSinceEpoch());
    ORVANE_DEBUG("[RecordTimedView] %s %s %s-%s", m_editMode ? "modify" : "record", qPrintable(m_nameEdit->text()),
                 qPrintable(start.toString(QStringLiteral("hh:mm:ss"))),
                 qPrintable(end.toString(QStringLiteral("hh:mm:ss"))));
    if (m_notifier) {
        // A change names the timer itself, while a new recording names the service.
        if (m_editMode)
            m_notifier->requestModifyScheduling(m_editedTimer, startSeconds, endSeconds, m_nameEdit->text());
        else
            m_notifier->requestTimedRecord(m_nameEdit->text(), startSeconds, endSeconds, service);
    }
    emit signal_close();
}

void RecordTimedView::slot_backButtonClicked(bool) { emit signal_close(); }

// Finds the item under the pointer and chooses it; a release on an empty part of the list does
// nothing. The double-click signal may reach the same slot again, which only repeats the choice.
void RecordTimedView::slot_mouseReleased(QMouseEvent *event)
{
    QListWidgetItem *item = event ? m_servicesList->itemAt(event->pos()) : nullptr;
    if (item)
        slot_itemDoubleClicked(item);
}

// Does the work of selectService without scrolling, since an item under the pointer is already in
// view.
void RecordTimedView::slot_itemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const int row = m_servicesList->row(item);
    m_servicesList->setCurrentRow(row);
    if (m_serviceList)
        showServiceOf(m_serviceList->getObject(row));
}

// ---- Focus ----

QWidget *RecordTimedView::focusedWidget() const
{
    if (m_backFocused)
        return m_backButton ? m_backButton->widget() : nullptr;
    QWidget *focus = m_content ? m_content->focusWidget() : nullptr;
    for (QWidget *walk = focus; walk; walk = walk->parentWidget())
        if (m_focusChain.contains(walk))
            return walk;
    return nullptr;
}

void RecordTimedView::makeVisible(QWidget *widget)
{
    if (m_scrollArea && widget)
        m_scrollArea->ensureWidgetVisible(widget, kVisibleMargin, kVisibleMargin);
}

// Clears the back button's flag before moving the focus, so focusedWidget gives the new widget at
// once, then scrolls the form until it can be seen.
void RecordTimedView::focusWidget(QWidget *widget)
{
    if (!widget)
        return;
    m_backFocused = false;
    widget->setFocus(Qt::OtherFocusReason);
    makeVisible(widget);
}

void RecordTimedView::focusBackButton()
{
    // Takes the focus away from the field first; otherwise keys would still be typed into it while
    // the back button looks focused.
    if (QWidget *focus = m_content ? m_content->focusWidget() : nullptr)
        focus->clearFocus();
    m_backFocused = true;
    if (m_backButton)
        m_backButton->setButtonFocus(Qt::OtherFocusReason);
}

// The services list is disabled while a timer is edited; a disabled field
// takes no focus, so the chain passes it by.
int RecordTimedView::focusableAfter(int at, int step) const
{
    for (int next = at + step; next >= 0 && next < m_focusChain.size(); next += step) {
        QWidget *widget = m_focusChain.at(next);
        if (widget && widget->isEnabled() && !widget->isHidden())
            return next;
    }
    return -1;
}

// Goes round through the back button: after the record button comes the back button, and after
// that the name field.
void RecordTimedView::focusNext()
{
    const int at = m_backFocused ? -1 : m_focusChain.indexOf(focusedWidget());
    // Here -1 can mean two things: a start from the back button, which is fine, or no known focus,
    // in which case nothing moves.
    if (!m_backFocused && at < 0)
        return;
    const int next = focusableAfter(at, 1);
    if (next < 0)
        focusBackButton();
    else
        focusWidget(m_focusChain.at(next));
}

void RecordTimedView::focusPrevious()
{
    // From the back button the search starts at 7, one past the last of the seven members, so the
    // record button at 6 is tried first.
    const int at = m_backFocused ? m_focusChain.size() : m_focusChain.indexOf(focusedWidget());
    if (!m_backFocused && at < 0)
        return;
    const int previous = focusableAfter(at, -1);
    if (previous < 0)
        focusBackButton();
    else
        focusWidget(m_focusChain.at(previous));
}

// Besides telling whether left and right should move between hours and minutes, this is what makes
// the casts to QTimeEdit in actionReceived valid.
bool RecordTimedView::isTimeEditor(QWidget *widget) const
{
    return widget && (widget == m_startEdit || widget == m_durationEdit || widget == m_endEdit);
}

bool RecordTimedView::eventFilter(QObject *watched, QEvent *event)
{
    // A pointer that puts the focus into the chain takes it off the back
    // button.
    if (event->type() == QEvent::FocusIn && m_focusChain.contains(qobject_cast<QWidget *>(watched)))
        m_backFocused = false;
    // The key that opened the dialog reaches the scene after it: not typed.
    if (m_openingKey && event->type() == QEvent::KeyPress)
        return true;
    return View::eventFilter(watched, event);
}

void RecordTimedView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintBackground(painter);
}

void RecordTimedView::show()
{
    View::show();
    focusWidget(m_nameEdit);
    m_openingKey = true;
    // A timer of zero fires once the events already waiting have been handled, so the key that
    // opened the view is swallowed and later ones are typed as usual.
    QTimer::singleShot(0, this, [this] { m_openingKey = false; });
}

// ---- Actions and wheel ----

void RecordTimedView::actionReceived(Action *action)
{
    if (!action)
        return;
    QWidget *focus = focusedWidget();
    switch (action->type()) {
    case Action::BACK:
        // In the name and time fields, back must not close the form while the user is typing. The
        // action still counts as handled.
        if (focus != m_nameEdit && !isTimeEditor(focus))
            emit signal_close();
        break;
    case Action::UP:
    case Action::FOCUS_PREVIOUS:
        focusPrevious();
        break;
    case Action::DOWN:
    case Action::FOCUS_NEXT:
        focusNext();
        break;
    case Action::LEFT:
        if (focus == m_servicesList)
            selectPreviousService();
        else if (focus == m_dayList)
            moveDay(-1);
        else if (isTimeEditor(focus)) {
            auto *editor = static_cast<QTimeEdit *>(focus);
            // With the format HH:mm, section 0 is the hours and 1 the minutes. The limits here and
            // in the RIGHT case keep the index within them.
            editor->setCurrentSectionIndex(qMax(0, editor->currentSectionIndex() - 1));
        } else if (focus == m_nameEdit)
            m_nameEdit->cursorBackward(false);
        break;
    case Action::RIGHT:
        if (focus == m_servicesList)
            selectNextService();
        else if (focus == m_dayList)
            moveDay(1);
        else if (isTimeEditor(focus)) {
            auto *editor = static_cast<QTimeEdit *>(focus);
            editor->setCurrentSectionIndex(qMin(editor->sectionCount() - 1, editor->currentSectionIndex() + 1));
        } else if (focus == m_nameEdit)
            m_nameEdit->cursorForward(false);
        break;
    case Action::ENTER:
        // A push button in the scene takes no Return of its own.
        if (m_backFocused)
            emit signal_close();
        else if (focus == m_recordButton)
            m_recordButton->click();
        break;
    // These types do nothing in this view but still count as handled, so they have no effect
    // elsewhere while the form is open.
    case 2:
    case 3:
    case 4:
    case 12:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        break;
    default:
        return;
    }
    action->setType(0);
}

// A horizontal turn steps through the services and a vertical one through the days, in each case
// only when that list has the focus.
bool RecordTimedView::handleWheel(QWheelEvent *event)
{
    if (!event)
        return false;
    const QPoint delta = event->angleDelta();
    QWidget *focus = focusedWidget();
    if (focus == m_servicesList && delta.x() != 0) {
        if (delta.x() > kWheelStep)
            selectNextService();
        else if (delta.x() < -kWheelStep)
            selectPreviousService();
        // Accepted even when the delta was too small for a step: 120 moves one row and 40 moves
        // none, but neither is passed on. Small deltas are not added up.
        event->accept();
        return true;
    }
    if (focus == m_dayList && delta.y() != 0) {
        if (delta.y() > kWheelStep)
            moveDay(1);
        else if (delta.y() < -kWheelStep)
            moveDay(-1);
        event->accept();
        return true;
    }
    return false;
}

bool RecordTimedView::event(QEvent *event)
{
    // Wheel events that handleWheel does not want go on to the base class like any other event.
    if (event->type() == QEvent::Wheel && handleWheel(static_cast<QWheelEvent *>(event)))
        return true;
    return View::event(event);
}
