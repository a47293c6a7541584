/*
 * Lets the user pick a date and an hour from two list widgets that sit in the scene through
 * proxies. The dates and times behind the rows are kept as values in two lists of their own, apart
 * from the row texts, and the choice is held in one QDateTime. Accepting, cancelling and jumping
 * to the current time each have a slot. The closing signal carries only a flag, so a receiver
 * fetches the time itself through selectedTime().
 */
#pragma once

#include "orvanetv/view.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTime>

class Action;
class ButtonBase;
class KineticScroller;
class Properties;
class QGraphicsGridLayout;
class QGraphicsProxyWidget;
class QListWidget;
class QListWidgetItem;
class Separator;
class UITextArea;

// The guide's small modal picker of a day and an hour: a row of days around
// today, a row of hours of the day, and current-time, OK and Cancel.
class TimeSelectorView : public View
{
    Q_OBJECT

public:
    TimeSelectorView();
    ~TimeSelectorView() override;

    void createWidgets();
    void loadTheme();
    void resetToNow();
    void handleAction(Action *action);
    QDateTime selectedTime() const { return selected; }

    void show() override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // For the guide's control and tests.
    QListWidget *dayList() const { return days; }
    QListWidget *hourList() const { return hours; }
    // This is a reference to the member itself: it follows a refill of the list and dies with the
    // view, so copy it to keep the dates.
    const QList<QDate> &dayDates() const { return dates; }
    const QList<QTime> &hourTimes() const { return times; }
    ButtonBase *currentTimeButton() const { return nowButton; }
    ButtonBase *okButtonWidget() const { return okButton; }
    ButtonBase *cancelButtonWidget() const { return cancelButton; }
    int hourStep() const { return step; }
    // The widget of the tab order that has the focus, or null.
    QGraphicsWidget *focusedWidget() const;

signals:
    void signal_timeSelected(bool accepted);

public slots:
    void slot_okButtonClicked();
    void slot_cancelButtonClicked();
    void slot_currentTimeButtonClicked();
    // The parameters match QListWidget::currentItemChanged. Either item can be null there:
    // previous when nothing was current before, current when the list is emptied.
    void slot_updateCurrentListWidget(QListWidgetItem *current, QListWidgetItem *previous);

private:
    // Gives two results, the list as the return value and its proxy through the pointer, because
    // both are kept as members.
    QListWidget *makeList(QGraphicsProxyWidget **proxy);
    void fillHours();
    void fillDays();
    void buildGrid();
    void fitLabel(UITextArea *label, const QFont &font, const QString &text);
    QList<QGraphicsWidget *> tabOrder() const;
    void focusWidget(QGraphicsWidget *widget);
    void focusStep(bool next);
    QListWidget *focusedList() const;
    bool moveSelection(QListWidget *list, int by);

    Properties *properties = nullptr;
    // A default QDateTime is invalid, so selectedTime() is invalid until a first value is stored.
    QDateTime selected;
    QListWidget *days = nullptr;
    // A proxy and its embedded widget share their lifetime in Qt: deleting either one deletes the
    // other, so delete only one of them.
    QGraphicsProxyWidget *daysProxy = nullptr;
    QList<QDate> dates;
    QListWidget *hours = nullptr;
    QGraphicsProxyWidget *hoursProxy = nullptr;
    QList<QTime> times;
    KineticScroller *dayScroller = nullptr;
    KineticScroller *hourScroller = nullptr;
    UITextArea *headerLabel = nullptr;
    UITextArea *currentTimeLabel = nullptr;
    UITextArea *dayLabel = nullptr;
    UITextArea *hourLabel = nullptr;
    Separator *separator = nullptr;
    ButtonBase *nowButton = nullptr;
    ButtonBase *okButton = nullptr;
    ButtonBase *cancelButton = nullptr;
    QGraphicsWidget *topSpacer = nullptr;
    QGraphicsWidget *buttonSpacer = nullptr;
    QGraphicsGridLayout *grid = nullptr;
    int step = 3;
    int itemWidth = 110;
    int itemHeight = 58;
    int margin = 13;
    int daysForward = 7;
    int daysBackward = 6;
    int listHeight = 60;
    int width = 550;
    int height = 315;
    // Unlike the sizes above, the three formats have no default here and are empty until assigned.
    QString dayFormat;
    QString currentDayFormat;
    QString hourFormat;
    QFont dayFont;
    QFont hourFont;
    QFont labelFont;
    QFont headerFont;
};
