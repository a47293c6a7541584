// The guide's day and hour picker: its lists by theme and clock, its keys
// and its buttons. Fixed clock, offscreen, in an active scene.
#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/time_selector_view.h"

#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QListWidget>
#include <QSignalSpy>

#include <ctime>
#include <memory>

using namespace orvane_test;

namespace {

// Holds one picker in a scene, with a clock that the tests set by hand. Keys are sent straight to
// the picker, and the results are read from its lists, its focus and its signal.
class TimeSelectorTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // No window is ever shown, so the scene is told by hand that it is active. Without this
        // its items would not get keyboard focus and the focus checks would fail.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
        now = QDateTime(QDate(2026, 6, 10), QTime(10, 40));
        // The function reads the member on each call, so a test moves the clock by assigning now.
        // It captures the fixture, which is why TearDown has to remove it again.
        ModelClock::setNowFunction([this] { return now; });
    }
    void TearDown() override
    {
        // The picker goes while the scene, the clock function and the toolkit are still there.
        selector.reset();
        ModelClock::setNowFunction(nullptr);
        ToolkitTest::TearDown();
    }
    // Builds a new picker for the given theme text. The previous one is destroyed in the process,
    // so a reference from an earlier call must not be used any more.
    TimeSelectorView &make(const QByteArray &theme = QByteArray())
    {
        writeTheme("timeselector.properties", theme);
        selector = std::make_unique<TimeSelectorView>();
        // The scene takes ownership too, but an item that is deleted removes itself from its
        // scene. The unique_ptr can therefore delete it first without a double delete.
        scene.addItem(selector.get());
        selector->createWidgets();
        selector->loadTheme();
        return *selector;
    }
    // Returns the type the action has after handling: 0 if the picker used the key, the original
    // type if it let the key pass.
    int act(int type)
    {
        Action action(nullptr, type);
        selector->handleAction(&action);
        return action.type();
    }
    // Looks at the selection, which in a QListWidget is separate from the current row. Returns the
    // first selected row, or -1 if there is none.
    static int selectedRow(QListWidget *list)
    {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->isSelected())
                return row;
        return -1;
    }

    QGraphicsScene scene;
    QDateTime now;
    std::unique_ptr<TimeSelectorView> selector;
};

} // namespace

TEST_F(TimeSelectorTest, HourListFollowsTheStepAndTheClock)
{
    const struct {
        // Hours are the multiples of the step below 24, so 24 and 30 both leave just 0. Steps of 0
        // or less are replaced by 3.
        const char *step;
        QTime at;
        QList<int> hours;
        // The row of the last hour that is not after the clock. With step 5, 04:59 gives row 0 and
        // 05:00 gives row 1; with step 3, 10:40 falls to 09:00 in row 3.
        int current;
    } cases[] = {
        {"5", QTime(4, 59), {0, 5, 10, 15, 20}, 0},
        {"5", QTime(5, 0), {0, 5, 10, 15, 20}, 1},
        {"3", QTime(10, 40), {0, 3, 6, 9, 12, 15, 18, 21}, 3},
        {"24", QTime(23, 0), {0}, 0},
        {"30", QTime(12, 0), {0}, 0},
        {"0", QTime(1, 0), {0, 3, 6, 9, 12, 15, 18, 21}, 0},
        {"-2", QTime(22, 0), {0, 3, 6, 9, 12, 15, 18, 21}, 7},
    };
    for (const auto &c : cases) {
        // The clock is set before the picker is built, because the picker chooses its current row
        // from it.
        now.setTime(c.at);
        TimeSelectorView &s = make(QByteArray("int:timeselector-default-time-interval:") + c.step + "\n" +
                                   "string:selector-hour-format:HH:mm\n");
        QList<int> hours;
        for (const QTime &time : s.hourTimes())
            hours << time.hour();
        EXPECT_EQ(hours, c.hours) << c.step << " " << c.at.toString().toStdString();
        EXPECT_EQ(s.hourList()->count(), c.hours.size());
        EXPECT_EQ(s.hourList()->currentRow(), c.current) << c.step << " " << c.at.toString().toStdString();
        // Current row and selection are checked separately, since the keys and the OK button work
        // with the selected item.
        EXPECT_EQ(selectedRow(s.hourList()), c.current);
        EXPECT_EQ(s.hourList()->item(0)->text(), "00:00");
    }
}

TEST_F(TimeSelectorTest, DayListSpansTheThemeDaysAroundToday)
{
    const struct {
        const char *theme;
        QDate first;
        // The count is days back plus days forward, with today counted among the forward days: 2
        // and 3 give 8 to 12 June, five days with today in row 2. A negative number of days back
        // counts as 0, and at least today remains. The empty theme gives 6 and 7, so 13 days.
        int count, today;
    } cases[] = {
        {"", QDate(2026, 6, 4), 13, 6},
        {"int:days-backward:0\nint:days-forward:1\n", QDate(2026, 6, 10), 1, 0},
        {"int:days-backward:-3\nint:days-forward:0\n", QDate(2026, 6, 10), 1, 0},
        {"int:days-backward:2\nint:days-forward:3\n", QDate(2026, 6, 8), 5, 2},
    };
    for (const auto &c : cases) {
        TimeSelectorView &s = make(QByteArray(c.theme) + "string:selector-day-format:yyyy-MM-dd\n");
        // Fatal, because the lines below index into the list with the expected row.
        ASSERT_EQ(s.dayDates().size(), c.count) << c.theme;
        EXPECT_EQ(s.dayDates().first(), c.first) << c.theme;
        EXPECT_EQ(s.dayDates().at(c.today), now.date()) << c.theme;
        EXPECT_EQ(s.dayList()->currentRow(), c.today) << c.theme;
        EXPECT_EQ(s.dayList()->item(c.today)->text(), "2026-06-10");
    }
    // "SYSTEM" takes the locale's long date.
    TimeSelectorView &s = make();
    EXPECT_EQ(s.dayList()->item(6)->text(), now.date().toString(QLocale::system().dateFormat(QLocale::LongFormat)));
    EXPECT_EQ(s.name(), "TimeSelectorView");
    EXPECT_EQ(s.dayList()->objectName(), "TimeSelectorView-ListWidget");
}

TEST_F(TimeSelectorTest, OkCancelAndCurrentTime)
{
    TimeSelectorView &s = make();
    QSignalSpy chosen(&s, &TimeSelectorView::signal_timeSelected);
    // Untouched, OK gives today at the whole hour of the current item.
    s.okButtonWidget()->click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_TRUE(chosen.at(0).at(0).toBool());
    // 10:40 lies in the three-hour item that starts at 09:00, and OK returns the start of the
    // item, not the clock's time.
    EXPECT_EQ(s.selectedTime(), QDateTime(QDate(2026, 6, 10), QTime(9, 0)));

    // Tomorrow, 21:00.
    s.show();
    // Focus starts in the day list, so Right selects tomorrow and Down moves on to the hours. From
    // 09:00 four steps reach 21:00 in the last row; the other six of the ten change nothing, as
    // the list does not wrap.
    EXPECT_EQ(act(Action::RIGHT), 0);
    EXPECT_EQ(act(Action::DOWN), 0);
    for (int i = 0; i < 10; ++i)
        act(Action::RIGHT);
    s.okButtonWidget()->click();
    EXPECT_EQ(s.selectedTime(), QDateTime(QDate(2026, 6, 11), QTime(21, 0)));

    // Cancel reports false and keeps the time.
    act(Action::UP);
    act(Action::LEFT);
    EXPECT_EQ(act(Action::BACK), 0);
    // Two OK clicks and this cancel make three signals.
    ASSERT_EQ(chosen.count(), 3);
    EXPECT_FALSE(chosen.at(2).at(0).toBool());
    EXPECT_EQ(s.selectedTime(), QDateTime(QDate(2026, 6, 11), QTime(21, 0)));

    // ACTION1 resets to now, without a signal.
    now = QDateTime(QDate(2026, 6, 12), QTime(16, 5));
    EXPECT_EQ(act(Action::ACTION1), 0);
    EXPECT_EQ(chosen.count(), 3);
    // The selected time is the exact 16:05, while the hour list can only show the item it falls
    // in, 15:00.
    EXPECT_EQ(s.selectedTime(), now);
    EXPECT_EQ(s.dayDates().at(s.dayList()->currentRow()), QDate(2026, 6, 12));
    EXPECT_EQ(s.hourTimes().at(s.hourList()->currentRow()), QTime(15, 0));
}

// A day whose clock change skips midnight: 00:00 gives that day's first
// time, never an invalid one.
TEST_F(TimeSelectorTest, MidnightOnAClockChangeDayIsTheDaysFirstTime)
{
    // A null array means that TZ was not set at all, so at the end it is removed again and not set
    // to an empty text.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "America/Santiago");
    // The C library picks up a changed TZ when tzset() is called, so the date below is built after
    // it.
    tzset();
    now = QDateTime(QDate(2026, 9, 5), QTime(10, 40));
    TimeSelectorView &s = make();
    const int day = s.dayDates().indexOf(QDate(2026, 9, 6));
    const int hour = s.hourTimes().indexOf(QTime(0, 0));
    ASSERT_GE(day, 0);
    ASSERT_GE(hour, 0);
    // The old selection is cleared first so that just the wanted row is selected; the items are
    // chosen directly, without keys.
    s.dayList()->clearSelection();
    s.dayList()->item(day)->setSelected(true);
    s.hourList()->clearSelection();
    s.hourList()->item(hour)->setSelected(true);
    s.okButtonWidget()->click();
    const QDateTime chosen = s.selectedTime();
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    ASSERT_TRUE(chosen.isValid());
    EXPECT_EQ(chosen.date(), QDate(2026, 9, 6));
    // On this day the clock goes from 23:59 the evening before straight to 01:00, so 00:00 does
    // not exist.
    EXPECT_EQ(chosen.time(), QTime(1, 0));
}

TEST_F(TimeSelectorTest, KeysMoveFocusAndSelectionsWithoutWrapping)
{
    // Two days, 10 and 11 June, with today in row 0, so a single step right reaches the end.
    TimeSelectorView &s = make("int:days-backward:0\nint:days-forward:2\n");
    s.show();
    ASSERT_EQ(s.focusedWidget(), s.dayList()->graphicsProxyWidget());
    // Right on the last day does nothing.
    EXPECT_EQ(act(Action::RIGHT), 0);
    EXPECT_EQ(selectedRow(s.dayList()), 1);
    EXPECT_EQ(act(Action::RIGHT), 0);
    EXPECT_EQ(selectedRow(s.dayList()), 1);
    // Enter in a list passes.
    EXPECT_EQ(act(Action::ENTER), Action::ENTER);

    // Left on the first hour does nothing.
    act(Action::DOWN);
    ASSERT_EQ(s.focusedWidget(), s.hourList()->graphicsProxyWidget());
    // Starts at 09:00 in row 3 and takes three steps to reach 00:00.
    while (selectedRow(s.hourList()) > 0)
        act(Action::LEFT);
    EXPECT_EQ(act(Action::LEFT), 0);
    EXPECT_EQ(selectedRow(s.hourList()), 0);

    // Down runs the tab order; left and right step it among the buttons.
    act(Action::DOWN);
    EXPECT_EQ(s.focusedWidget(), s.currentTimeButton());
    act(Action::RIGHT);
    EXPECT_EQ(s.focusedWidget(), s.okButtonWidget());
    act(Action::FOCUS_NEXT);
    EXPECT_EQ(s.focusedWidget(), s.cancelButtonWidget());
    // From Cancel back to OK; the Left after it goes on to the current time button.
    act(Action::FOCUS_PREVIOUS);
    act(Action::LEFT);
    EXPECT_EQ(s.focusedWidget(), s.currentTimeButton());
    act(Action::UP);
    EXPECT_EQ(s.focusedWidget(), s.hourList()->graphicsProxyWidget());

    // Enter on a button clicks it.
    QSignalSpy chosen(&s, &TimeSelectorView::signal_timeSelected);
    // From the hour list the first Down reaches the current time button and the second one OK.
    act(Action::DOWN);
    act(Action::DOWN);
    EXPECT_EQ(act(Action::ENTER), 0);
    ASSERT_EQ(chosen.count(), 1);
    // The result shows that moving the focus did not disturb the lists: 11 June and 00:00 are the
    // rows selected earlier.
    EXPECT_EQ(s.selectedTime(), QDateTime(QDate(2026, 6, 11), QTime(0, 0)));

    // Hidden, the focus keys are not the picker's; other keys pass always.
    s.hide();
    EXPECT_EQ(act(Action::FOCUS_NEXT), Action::FOCUS_NEXT);
    EXPECT_EQ(act(Action::FOCUS_PREVIOUS), Action::FOCUS_PREVIOUS);
    EXPECT_EQ(act(Action::PLAY), Action::PLAY);
}

TEST_F(TimeSelectorTest, DefaultThemeOffersNoPastDays)
{
    // Drops a handler that may already hold the scratch theme; the path set next is read by the
    // new one.
    ThemeHandler::destroyAll();
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", ORVANE_TEST_THEME_DIR, true);
    // Built without a scene, since this test needs the day list but no focus.
    TimeSelectorView s;
    s.createWidgets();
    s.loadTheme();
    EXPECT_EQ(s.dayDates().first(), now.date());
    // With no days back, the seven days are today and the six that follow.
    EXPECT_EQ(s.dayDates().size(), 7);
}
