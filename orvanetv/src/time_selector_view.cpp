/*
 * Lets the user pick a day and an hour from two horizontal lists and reports the outcome through
 * signal_timeSelected. createWidgets has to run before loadTheme, which reads sizes, fonts and
 * formats, builds the grid and fills the lists around the present time. Rows of the lists match
 * the entries of dates and times by index, and the OK slot relies on that to turn selected rows
 * into the selected time. Keyboard actions go through handleAction, which moves focus along
 * tabOrder or the selection within a list.
 */
#include "orvanetv/time_selector_view.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/kinetic_scroller.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/separator.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QGraphicsGridLayout>
#include <QGraphicsProxyWidget>
#include <QListWidget>
#include <QFontMetrics>
#include <QLocale>

namespace {

QString themeText(Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties->getString(key, fallback));
}

// The theme gives sizes in unscaled units. The cast drops any fraction left after scaling to the
// screen.
int themePixels(Properties *properties, const char *key, int fallback)
{
    return static_cast<int>(ScreenGeometryUtils::scaled(properties->getInt(key, fallback)));
}

// "SYSTEM" anywhere in the value stands for the locale's own format.
QString dateFormat(Properties *properties, const char *key)
{
    const QString value = themeText(properties, key, "SYSTEM");
    return value.contains(QLatin1String("SYSTEM")) ? QLocale::system().dateFormat(QLocale::LongFormat) : value;
}

QString timeFormat(Properties *properties, const char *key)
{
    const QString value = themeText(properties, key, "SYSTEM");
    return value.contains(QLatin1String("SYSTEM")) ? QLocale::system().timeFormat(QLocale::NarrowFormat) : value;
}

// Returns -1 when no row is selected. It asks for the selection and not the current row, as the
// two can differ in a QListWidget.
int firstSelectedRow(const QListWidget *list)
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected())
            return row;
    }
    return -1;
}

} // namespace

TimeSelectorView::TimeSelectorView()
    : View(QStringLiteral("TimeSelectorView"))
{
    setVisible(false);
    properties = ThemeHandler::instance()->getProperties(QStringLiteral("timeselector.properties"));
}

TimeSelectorView::~TimeSelectorView() = default;

// Builds one single-row list and wraps it in a proxy, which becomes a child of this view and owns
// the list from then on. The proxy is returned through the parameter because the grid and the
// focus code work with it, not with the list.
QListWidget *TimeSelectorView::makeList(QGraphicsProxyWidget **proxy)
{
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("TimeSelectorView-ListWidget"));
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::LeftToRight);
    list->setMovement(QListView::Static);
    // Without wrapping, the items stay on one line, which the left and right actions count on.
    list->setWrapping(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are brought into view by the explicit scrollToItem calls, which centre them.
    list->setAutoScroll(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    *proxy = new QGraphicsProxyWidget(this);
    (*proxy)->setWidget(list);
    // Keeps the selection in step with the current item, however the current item was changed.
    connect(list, &QListWidget::currentItemChanged, this, &TimeSelectorView::slot_updateCurrentListWidget);
    return list;
}

void TimeSelectorView::createWidgets()
{
    grid = new QGraphicsGridLayout;
    topSpacer = new QGraphicsWidget(this);
    buttonSpacer = new QGraphicsWidget(this);
    nowButton = ViewBarButtonFactory::createButton(30, this);
    okButton = ViewBarButtonFactory::createButton(30, this);
    cancelButton = ViewBarButtonFactory::createButton(30, this);
    connect(nowButton, &ButtonBase::clicked, this, &TimeSelectorView::slot_currentTimeButtonClicked);
    connect(okButton, &ButtonBase::clicked, this, &TimeSelectorView::slot_okButtonClicked);
    connect(cancelButton, &ButtonBase::clicked, this, &TimeSelectorView::slot_cancelButtonClicked);
    days = makeList(&daysProxy);
    hours = makeList(&hoursProxy);
    // The lists own their scrollers, so these go first when a list goes.
    dayScroller = new KineticScroller(days);
    // Each scroller is bound to its own list, so fillDays and fillHours can stop one without
    // touching the other.
    dayScroller->setScrollArea(days);
    hourScroller = new KineticScroller(hours);
    hourScroller->setScrollArea(hours);
    headerLabel = new UITextArea(this);
    currentTimeLabel = new UITextArea(this);
    dayLabel = new UITextArea(this);
    hourLabel = new UITextArea(this);
    separator = new Separator(true, QColor(Qt::gray), Qt::SolidLine,
                              static_cast<int>(ScreenGeometryUtils::scaled(2)), this);
}

// Reads the whole theme before buildGrid runs, because the grid and the list items need the
// margins, item sizes, fonts and formats set here.
void TimeSelectorView::loadTheme()
{
    View::loadTheme();
    Properties *p = properties;
    setBackgroundColor(ScreenGeometryUtils::parseColor(themeText(p, "background-color", "00FF00"), QColor(0, 255, 0)));
    setOutlineColor(ScreenGeometryUtils::parseColor(themeText(p, "outline-color", "00FF00"), QColor(0, 255, 0)));
    setPaintOutline(p->getInt("paint-outline", 0) != 0);
    selected = ModelClock::now();
    width = themePixels(p, "timeselector-width", 550);
    height = themePixels(p, "timeselector-height", 315);
    step = p->getInt("timeselector-default-time-interval", 3);
    // fillHours advances by this step, so zero or a negative value would keep its loop from
    // ending.
    if (step <= 0)
        step = 3;
    itemWidth = themePixels(p, "list-item-width", 110);
    itemHeight = themePixels(p, "list-item-height", 58);
    margin = themePixels(p, "timeselector-margin-size", 13);
    // The forward count includes today and the backward count does not: 7 and 6 give 6 past days,
    // today and 6 later ones, 13 rows in all.
    daysForward = p->getInt("days-forward", 7);
    daysBackward = p->getInt("days-backward", 6);
    dayFormat = dateFormat(p, "selector-day-format");
    currentDayFormat = dateFormat(p, "current-day-format");
    hourFormat = timeFormat(p, "selector-hour-format");
    setPreferredSize(width, height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(width, height);

    const QFont buttonFont = ScreenGeometryUtils::parseFont(themeText(p, "button-text-font", "Arial,8,0,0"), true);
    dayFont = ScreenGeometryUtils::parseFont(themeText(p, "selected-date-time-text-font", "Arial,8,0,0"), true);
    hourFont = ScreenGeometryUtils::parseFont(themeText(p, "current-time-text-font", "Arial,8,0,0"), true);
    currentTimeLabel->setFontAndColor(
        hourFont, ScreenGeometryUtils::parseColorWithAlpha(themeText(p, "current-time-text-font-color", "00FF00FF")));
    currentTimeLabel->setAlignment(Qt::AlignRight);
    headerFont = ScreenGeometryUtils::parseFont(themeText(p, "header-text-font", "Arial,8,0,0"), true);
    headerLabel->setFontAndColor(headerFont,
        ScreenGeometryUtils::parseColorWithAlpha(themeText(p, "header-text-font-color", "00FF00FF")));
    labelFont = ScreenGeometryUtils::parseFont(themeText(p, "day-time-header-text-font", "Arial,8,0,0"), true);
    const QColor labelColour =
        ScreenGeometryUtils::parseColorWithAlpha(themeText(p, "day-time-header-text-font-color", "00FF00FF"));
    dayLabel->setFontAndColor(labelFont, labelColour);
    hourLabel->setFontAndColor(labelFont, labelColour);
    // The fixed texts are measured here, after their fonts are known. The current time label is
    // sized in resetToNow, since its text changes.
    fitLabel(headerLabel, headerFont, tr("timeselector.select"));
    fitLabel(dayLabel, labelFont, tr("timeselector.day"));
    fitLabel(hourLabel, labelFont, tr("timeselector.time"));
    for (ButtonBase *button : {nowButton, okButton, cancelButton})
        button->setFont(buttonFont);
    nowButton->setText(tr("timeselector.currenttime"));
    okButton->setText(tr("timeselector.ok"));
    cancelButton->setText(tr("timeselector.cancel"));
    // Has to be set before buildGrid, which uses it as the maximum height of both lists.
    listHeight = themePixels(p, "list-height", 60);
    buildGrid();
}

// Lays everything out in seven rows of four columns, then fills the lists. The expanding spacers
// take up the free width, which pushes the time label and the OK and cancel buttons to the right.
void TimeSelectorView::buildGrid()
{
    grid->setContentsMargins(margin, margin, margin, margin);
    topSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    buttonSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QGraphicsProxyWidget *proxy : {daysProxy, hoursProxy}) {
        proxy->setMaximumHeight(listHeight);
        proxy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    grid->addItem(headerLabel, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addItem(topSpacer, 0, 1, 1, 2);
    grid->addItem(currentTimeLabel, 0, 3, Qt::AlignRight | Qt::AlignTop);
    grid->addItem(dayLabel, 1, 0, 1, 4, Qt::AlignLeft | Qt::AlignBottom);
    grid->addItem(daysProxy, 2, 0, 1, 4, Qt::AlignHCenter | Qt::AlignTop);
    grid->addItem(separator, 3, 0, 1, 4, Qt::AlignCenter);
    grid->addItem(hourLabel, 4, 0, Qt::AlignLeft | Qt::AlignBottom);
    grid->addItem(hoursProxy, 5, 0, 1, 4, Qt::AlignHCenter | Qt::AlignTop);
    grid->addItem(nowButton, 6, 0, Qt::AlignLeft);
    grid->addItem(buttonSpacer, 6, 1);
    grid->addItem(okButton, 6, 2, Qt::AlignRight);
    grid->addItem(cancelButton, 6, 3, Qt::AlignRight);
    for (ButtonBase *button : {nowButton, okButton, cancelButton})
        button->setVisible(true);
    // From here the view owns the grid.
    setLayout(grid);
    // Arranges the items at once instead of on a later event, ahead of the centring that
    // resetToNow does.
    grid->activate();
    resetToNow();
}

// Drops whatever the user had picked and selects the present day and hour slot again. Both the
// first fill and the current time button end up here.
void TimeSelectorView::resetToNow()
{
    fillHours();
    fillDays();
    // The OK slot falls back on this value when a list has no selected row.
    selected = ModelClock::now();
    fitLabel(currentTimeLabel, hourFont, selected.toString(currentDayFormat));
    update();
}

void TimeSelectorView::fillHours()
{
    // A flick still running would go on scrolling the refilled list away from the centred row.
    hourScroller->stop();
    times.clear();
    hours->clear();
    const int hourNow = ModelClock::now().time().hour();
    int current = 0;
    for (int h = 0; h < 24; h += step) {
        // The size before the append is the index of the slot being added, so current ends on the
        // last slot that is not later than the present hour. With a step of 3 at 14:20 the slots
        // are 0, 3, 6, 9, 12 and so on, and current is 4, for 12:00. Slot 0 qualifies at any hour,
        // so there is a valid row to select.
        if (h <= hourNow)
            current = times.size();
        times.append(QTime(h, 0));
    }
    for (const QTime &time : qAsConst(times)) {
        // Passing the list as parent appends the item and hands over its ownership, so the row
        // order follows times.
        auto *item = new QListWidgetItem(time.toString(hourFormat), hours);
        item->setSizeHint(QSize(itemWidth, itemHeight));
        item->setFont(hourFont);
        item->setTextAlignment(Qt::AlignCenter);
    }
    hours->setCurrentRow(current);
    hours->item(current)->setSelected(true);
    hours->scrollToItem(hours->item(current), QAbstractItemView::PositionAtCenter);
}

// Fills dates from the oldest day to the latest and adds one row for each. Today is included
// whatever the two counts are, so the list is not empty even if the theme sets them to zero.
void TimeSelectorView::fillDays()
{
    dayScroller->stop();
    dates.clear();
    days->clear();
    const QDate today = ModelClock::now().date();
    for (int back = daysBackward; back > 0; --back)
        dates.append(today.addDays(-back));
    // Taken before today is appended, so it is today's index: with 6 days back, row 6.
    const int todayRow = dates.size();
    dates.append(today);
    for (int ahead = 1; ahead < daysForward; ++ahead)
        dates.append(today.addDays(ahead));
    for (const QDate &date : qAsConst(dates)) {
        auto *item = new QListWidgetItem(date.toString(dayFormat), days);
        item->setSizeHint(QSize(itemWidth, itemHeight));
        item->setFont(dayFont);
        item->setTextAlignment(Qt::AlignCenter);
    }
    days->setCurrentRow(todayRow);
    days->item(todayRow)->setSelected(true);
    days->scrollToItem(days->item(todayRow), QAbstractItemView::PositionAtCenter);
}

// The text areas take no size from their text: room for one line of it.
void TimeSelectorView::fitLabel(UITextArea *label, const QFont &font, const QString &text)
{
    const QFontMetrics metrics(font);
    // Leaves a little slack around the text: one that measures 100 by 20 pixels gets 108 by 24.
    label->setMinimumSize(metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
    // The grid goes by size hints, so the preferred size must follow the text as well.
    label->setPreferredSize(label->minimumSize());
    label->setText(text);
}

void TimeSelectorView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintBackground(painter);
}

void TimeSelectorView::show()
{
    View::show();
    // Focus is moved after the view has been shown, since hidden items cannot hold it.
    focusWidget(daysProxy);
}

// This order drives both focusStep and focusedWidget. The lists appear as proxies, because those
// are the graphics items that report focus.
QList<QGraphicsWidget *> TimeSelectorView::tabOrder() const
{
    return {daysProxy, hoursProxy, nowButton, okButton, cancelButton};
}

QGraphicsWidget *TimeSelectorView::focusedWidget() const
{
    for (QGraphicsWidget *widget : tabOrder()) {
        if (widget && widget->hasFocus())
            return widget;
    }
    return nullptr;
}

// For a list the focus goes to the embedded widget, not to its proxy. Other arguments are used
// directly, so null must not be passed.
void TimeSelectorView::focusWidget(QGraphicsWidget *widget)
{
    if (widget == daysProxy)
        days->setFocus(Qt::TabFocusReason);
    else if (widget == hoursProxy)
        hours->setFocus(Qt::TabFocusReason);
    else
        widget->setFocus(Qt::TabFocusReason);
}

void TimeSelectorView::focusStep(bool next)
{
    const QList<QGraphicsWidget *> order = tabOrder();
    const int at = order.indexOf(focusedWidget());
    const int count = order.size();
    // Stepping back adds count - 1 to avoid a negative index: with 5 widgets, back from 0 gives 4
    // and forward from 4 gives 0. With no focus the step starts from index 0.
    focusWidget(order.at(((at < 0 ? 0 : at) + (next ? 1 : count - 1)) % count));
}

// Null means that the focus is on a button or nowhere; handleAction then moves the focus instead
// of a selection.
QListWidget *TimeSelectorView::focusedList() const
{
    QGraphicsWidget *widget = focusedWidget();
    if (widget == daysProxy)
        return days;
    if (widget == hoursProxy)
        return hours;
    return nullptr;
}

// Moves by rows without wrapping round. Past either end it returns false and changes nothing: from
// row 7 of 8, a step of 1 asks for row 8. With nothing selected it picks row 0, whatever the
// direction.
bool TimeSelectorView::moveSelection(QListWidget *list, int by)
{
    const int selectedRow = firstSelectedRow(list);
    const int row = selectedRow < 0 ? 0 : selectedRow + by;
    if (row < 0 || row >= list->count())
        return false;
    list->setCurrentRow(row);
    list->item(row)->setSelected(true);
    list->setFocus(Qt::OtherFocusReason);
    list->scrollToItem(list->item(row), QAbstractItemView::PositionAtCenter);
    return true;
}

// An action that was dealt with has its type set to NO_ACTION at the end. The paths that return
// early leave it as it was, so the caller can tell that it was not used here.
void TimeSelectorView::handleAction(Action *action)
{
    if (!action)
        return;
    switch (action->type()) {
    case Action::ACTION1:
        nowButton->click();
        break;
    case Action::BACK:
        cancelButton->click();
        break;
    case Action::FOCUS_NEXT:
        if (!isVisible())
            return;
        [[fallthrough]];
    case Action::DOWN:
        // Focus is first placed on the days list and then moved on, so with nothing focused this
        // lands on the hours list.
        if (!focusedWidget())
            focusWidget(daysProxy);
        focusStep(true);
        break;
    case Action::FOCUS_PREVIOUS:
        if (!isVisible())
            return;
        if (!focusedWidget())
            focusWidget(cancelButton);
        focusStep(false);
        break;
    case Action::UP:
        // Starting from the first widget, the step back wraps round to the cancel button.
        if (!focusedWidget())
            focusWidget(daysProxy);
        focusStep(false);
        break;
    case Action::LEFT:
        if (!focusedWidget())
            focusWidget(cancelButton);
        // On a list, left moves the selection and leaves the focus alone. The action counts as
        // handled even when the first row is already selected.
        if (QListWidget *list = focusedList())
            moveSelection(list, -1);
        else
            focusStep(false);
        break;
    case Action::RIGHT:
        if (!focusedWidget())
            focusWidget(daysProxy);
        // With nothing focused, the days list has just been given focus, so this press already
        // moves the selected day.
        if (QListWidget *list = focusedList())
            moveSelection(list, 1);
        else
            focusStep(true);
        break;
    case Action::ENTER:
        // The cast gives null both for a focused list and for no focus at all, and the action then
        // stays unhandled.
        if (auto *button = qobject_cast<ButtonBase *>(focusedWidget())) {
            button->click();
            break;
        }
        return;
    default:
        return;
    }
    action->setType(Action::NO_ACTION);
}

// The local time on that day, or the first one after it that exists: a
// clock change may skip the hour, midnight included.
static QDateTime firstExistingLocalTime(const QDate &date, const QTime &time)
{
    // Tries each minute for up to three hours. If clocks jump from 02:00 to 03:00, a request for
    // 02:00 fails for 60 tries and settles on 03:00.
    for (int minutes = 0; minutes <= 3 * 60; ++minutes) {
        const QDateTime candidate(date, time.addSecs(minutes * 60), Qt::LocalTime);
        // Validity alone is not enough, as a QDateTime may be shifted to a neighbouring time
        // instead of being marked invalid. Comparing date and time catches that.
        if (candidate.isValid() && candidate.date() == date && candidate.time() == time.addSecs(minutes * 60))
            return candidate;
    }
    return QDateTime(date, time, Qt::LocalTime);
}

// Combines the selected day and hour into selected, which is set before the signal goes out so
// that a directly connected receiver sees the new value. A list without a selected row leaves its
// part as it was in selected.
void TimeSelectorView::slot_okButtonClicked()
{
    QDate date = selected.date();
    QTime time = selected.time();
    const int dayRow = firstSelectedRow(days);
    if (dayRow >= 0 && dayRow < dates.size())
        date = dates.at(dayRow);
    const int hourRow = firstSelectedRow(hours);
    if (hourRow >= 0 && hourRow < times.size())
        time = times.at(hourRow);
    selected = firstExistingLocalTime(date, time);
    emit signal_timeSelected(true);
}

// The false argument reports a cancelled choice; selected is not changed by what is marked in the
// lists.
void TimeSelectorView::slot_cancelButtonClicked() { emit signal_timeSelected(false); }

// Moves the lists back to the present without emitting the signal, so the choice still has to be
// confirmed.
void TimeSelectorView::slot_currentTimeButtonClicked() { resetToNow(); }

void TimeSelectorView::slot_updateCurrentListWidget(QListWidgetItem *current, QListWidgetItem *)
{
    // current is null when a list loses its current item, as when it is cleared for a refill.
    if (current)
        current->setSelected(true);
}
