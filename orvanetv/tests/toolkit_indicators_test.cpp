// Progress bar and areas, level indicator and clock.
#include "orvanetv/clock_widget.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/properties.h"

#include "toolkit_fixture.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QStyle>
#include <QLocale>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolButton>
#include <QTimer>
#include <QTranslator>

#include <memory>

using orvane_test::MessageCapture;
using orvane_test::ToolkitTest;

namespace {

// Loads the English translation for each test, because the expected texts carry plural forms such
// as "1 day" and "2 days". TearDown undoes the two process-wide settings a test may leave behind:
// the installed translator and the replaced clock function.
class IndicatorTest : public ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // A failed ASSERT leaves SetUp at once and GoogleTest then skips the test body, so a
        // missing translation file shows up here and not as a row of wrong texts. TearDown still
        // runs; removing a translator that was not installed does nothing.
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR "/orvane_en.qm")));
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&translator);
        // The clock tests install a lambda that refers to a local variable of the test body. That
        // variable is gone by now, so the function must be dropped before anything reads the time
        // again.
        ModelClock::setNowFunction(nullptr);
        ToolkitTest::TearDown();
    }
    // Qt keeps a pointer to the installed translator without owning it, so it lives in the fixture
    // and stays valid through the whole test body.
    QTranslator translator;
};

// A programme with fixed local start and end.
class TimedProgram : public OvProgram
{
public:
    TimedProgram(QDateTime start, QDateTime end)
        : OvProgram(nullptr)
        , m_start(start)
        , m_end(end)
    {
    }
    QDateTime getStartDateTime() override { return m_start; }
    QDateTime getEndDateTime() override { return m_end; }
    // Both times of day are cut from the same date-times and so cannot contradict them. They lose
    // the date, though: 23:30 to 0:30 seen through these two getters alone looks like an end
    // before its start.
    QTime getStartTimeOfDay() override { return m_start.time(); }
    QTime getEndTimeOfDay() override { return m_end.time(); }

private:
    QDateTime m_start, m_end;
};

// Builds a local time in March 2026. The day is a parameter so that a programme can run past
// midnight, as from at(10, 23, 30) to at(11, 0, 30).
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

} // namespace

TEST_F(IndicatorTest, StartsInTextNamesOnlyThePartsThereAre)
{
    // The length is split into days, hours and minutes, and parts that are zero are left out.
    // 90061 is 86400 + 3600 + 60 + 1, so each part is one and the odd second is dropped; 86460
    // holds no whole hour and goes from days straight to minutes. Seconds round down: 3599 gives
    // 59 minutes.
    struct Case
    {
        int seconds;
        const char *text;
    } cases[] = {
        {90061, "1 day 1 hour 1 minute"},
        {59, "less than a minute"},
        {0, "less than a minute"},
        {60, "1 minute"},
        {2 * 86400 + 7200 + 180, "2 days 2 hours 3 minutes"},
        {3599, "59 minutes"},
        {1500, "25 minutes"},
        {7200, "2 hours"},
        {86400 + 60, "1 day 1 minute"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgressInfoAreaLogic::startsInText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    // A negative length yields a null string, not merely an empty one: isNull() is false for a
    // QString made from "".
    EXPECT_TRUE(ProgressInfoAreaLogic::startsInText(-1).isNull());
}

// A running programme says what is left, its last minute included.
TEST_F(IndicatorTest, OnAirTextSaysWhatIsLeft)
{
    ProgressInfoAreaLogic area(QStringLiteral("area"));
    const struct
    {
        int seconds;
        const char *text;
    } cases[] = {
        {1260, "21 minutes left"},
        {60, "1 minute left"},
        {59, "less than a minute left"},
        {0, "less than a minute left"},
        {3600 + 300, "1 hour 5 minutes left"},
    };
    for (const auto &c : cases) {
        // The percentage picks the wording. With 50 the seconds count down to the end; with the -1
        // after the loop they count down to the start.
        area.setProgress(c.seconds, 50);
        EXPECT_EQ(area.label()->text(), QString::fromUtf8(c.text)) << c.seconds;
    }
    area.setProgress(30, -1);
    EXPECT_EQ(area.label()->text(), "Starts in less than a minute");
}

TEST_F(IndicatorTest, ProgressAreaSwitchesBetweenBarAndBadge)
{
    ProgressInfoAreaLogic area(QStringLiteral("area"));
    area.setFont(ScreenGeometryUtils::parseFont("DejaVu Sans,15,0,0;", false), QColor(0x66, 0x66, 0x66));
    area.resize(300, 30);
    area.show();

    // 90 and 91 sit on either side of the limit at which the bar turns critical. The object name
    // changes with the state, which lets a style sheet colour the two differently.
    area.setProgress(600, 90);
    EXPECT_EQ(area.bar()->objectName(), "ProgressInfoAreaLogic-Normal");
    EXPECT_EQ(area.bar()->value(), 90);
    EXPECT_EQ(area.label()->text(), "10 minutes left");
    area.setProgress(600, 91);
    EXPECT_EQ(area.bar()->objectName(), "ProgressInfoAreaLogic-Critical");

    area.setProgress(3600, -1);
    EXPECT_TRUE(area.bar()->isHidden());
    EXPECT_TRUE(area.isBadgeShown());
    EXPECT_EQ(area.label()->text(), "Starts in 1 hour");
    QImage shot = area.grab().toImage();
    // The badge is filled with the colour given to setFont. The sample point lies 4 pixels from
    // the left edge at half height, where the fill is expected and not a letter of the text.
    EXPECT_EQ(shot.pixelColor(4, shot.height() / 2), QColor(0x66, 0x66, 0x66)) << "the badge behind the text";

    area.setProgress(1200, 10);
    EXPECT_FALSE(area.bar()->isHidden());
    EXPECT_FALSE(area.isBadgeShown());
    EXPECT_EQ(area.bar()->value(), 10);
    // A fresh grab is needed, since the earlier image is a copy and would still show the badge.
    shot = area.grab().toImage();
    EXPECT_NE(shot.pixelColor(4, 2), QColor(0x66, 0x66, 0x66)) << "no badge any more";
}

// On a wide card the time left reads right after its bar, at every width,
// also after the area showed a starts-in badge.
TEST_F(IndicatorTest, TimeLeftSitsBesideItsBar)
{
    for (int width : {320, 480, 1400}) {
        ProgressInfoAreaLogic area(QStringLiteral("area"));
        area.setFont(ScreenGeometryUtils::parseFont("DejaVu Sans,15,0,0;", false), Qt::white);
        area.resize(width, 30);
        area.show();
        // The badge state comes first and the bar state second, so the positions measured below
        // are those of an area that had to return from the badge layout.
        for (int percent : {-1, 40}) {
            area.setProgress(1260, percent);
            // Layout requests are posted events. Without this the geometry read below could still
            // be that of the state before.
            QCoreApplication::processEvents();
        }
        const QLabel *label = area.label();
        const QFontMetrics metrics(label->font());
        // The label may be wider than its text, so its own edges say little about where the
        // letters are. This repeats the alignment to find the rectangle the text really takes
        // inside the label.
        const QRect text = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                               metrics.size(0, label->text()), label->contentsRect());
        // QRect::right() is left + width - 1, the last column inside the bar. Text that starts
        // directly at the next column therefore has a gap of 1, the smallest value accepted.
        const int gap = label->x() + text.left() - area.bar()->geometry().right();
        EXPECT_GT(gap, 0) << width;
        EXPECT_LE(gap, 20) << width;
        EXPECT_LE(label->x() + text.right(), width) << width;
    }
}

TEST_F(IndicatorTest, LevelIndicatorColoursAndNoSignalButton)
{
    IndicatorAreaLogic level(QStringLiteral("icon_battery"), QStringLiteral("icons/icons.svg"));
    EXPECT_EQ(level.objectName(), "icon_battery");
    EXPECT_EQ(level.minimumSize(), QSize(86, 32));
    // The rows sit at both sides of each limit: below 25 is red, 25 to 49 orange, from 50 green.
    // The last row leaves 50 in the bar, which the check after the loop relies on.
    struct Case
    {
        int level;
        const char *name;
    } cases[] = {{24, "IndicatorAreaLogic-Red"},
                 {25, "IndicatorAreaLogic-Orange"},
                 {49, "IndicatorAreaLogic-Orange"},
                 {50, "IndicatorAreaLogic-Green"}};
    for (const Case &c : cases) {
        level.setValue(c.level);
        EXPECT_EQ(level.levelBar()->objectName(), c.name) << c.level;
        EXPECT_EQ(level.levelBar()->value(), c.level);
    }

    // Without a no-signal button: icon and bar stay, the bar keeps its value.
    level.setValue(-1);
    EXPECT_FALSE(level.iconButton()->isHidden());
    EXPECT_FALSE(level.levelBar()->isHidden());
    EXPECT_EQ(level.levelBar()->value(), 50);
    // The colour follows the -1, which is below 25, although the bar still holds 50.
    EXPECT_EQ(level.levelBar()->objectName(), "IndicatorAreaLogic-Red");

    level.setNoSignalText("No signal");
    // The level is already -1 here. Setting it again must still switch the view, because a
    // no-signal text has been given in between.
    level.setValue(-1);
    EXPECT_FALSE(level.noSignalButton()->isHidden());
    EXPECT_TRUE(level.iconButton()->isHidden());
    EXPECT_TRUE(level.levelBar()->isHidden());
    EXPECT_EQ(level.noSignalButton()->text(), "No signal");

    level.setValue(60);
    EXPECT_TRUE(level.noSignalButton()->isHidden());
    EXPECT_FALSE(level.iconButton()->isHidden());
    EXPECT_FALSE(level.levelBar()->isHidden());
    EXPECT_EQ(level.levelBar()->value(), 60);
    EXPECT_EQ(level.levelBar()->objectName(), "IndicatorAreaLogic-Green");
}

// The receiver repeats its level every few seconds: the same level again
// paints nothing, a new one repaints the bar.
TEST_F(IndicatorTest, TheSameLevelAgainPaintsNothing)
{
    // Counts the paint events of the watched widget. It is declared before the indicator and so
    // destroyed after it, which keeps the filter valid for as long as the bar can send events.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            // Returning false lets the event go on, so the bar is still painted while it is
            // counted.
            return false;
        }
    } counter;
    IndicatorAreaLogic level(QStringLiteral("icon_battery"), QStringLiteral("icons/icons.svg"));
    level.setNoSignalText("No signal");
    level.show();
    level.setValue(60);
    QCoreApplication::processEvents();
    // Installed after the first show has been processed, so the initial paints do not count.
    level.levelBar()->installEventFilter(&counter);

    // setValue tells by its result whether the level changed. update() only posts a paint, so the
    // event loop has to run before the count means anything.
    EXPECT_FALSE(level.setValue(60));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    EXPECT_TRUE(level.setValue(61));
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(level.levelBar()->value(), 61);

    // Lost and lost again: the no-signal button stays; the level back shows the bar.
    level.setValue(-1);
    level.setValue(-1);
    EXPECT_FALSE(level.noSignalButton()->isHidden());
    EXPECT_TRUE(level.levelBar()->isHidden());
    // 61 is also the last level before the loss. It must not be taken for a repeat, or the
    // no-signal button would stay.
    level.setValue(61);
    EXPECT_TRUE(level.noSignalButton()->isHidden());
    EXPECT_FALSE(level.levelBar()->isHidden());
    EXPECT_EQ(level.levelBar()->objectName(), "IndicatorAreaLogic-Green");
}

TEST_F(IndicatorTest, TimeTextTakesTheLengthFromTheDateTimes)
{
    ProgramProgressWidget widget(nullptr);
    // The length is the difference of the full date-times: 23:30 to 0:30 on the next day is 1 h,
    // where times of day alone would give minus 23. Zero parts are left out, and a programme of 50
    // seconds gets no brackets at all.
    const struct
    {
        QDateTime start, end;
        QString expected;
    } cases[] = {
        {at(10, 20, 15), at(10, 21, 45), "20:15 - 21:45 (1 h 30 min)"},
        {at(10, 23, 30), at(11, 0, 30), "23:30 - 0:30 (1 h)"},
        {at(10, 9, 0), at(10, 9, 5), "9:00 - 9:05 (5 min)"},
        {at(10, 22, 0), at(11, 1, 0), "22:00 - 1:00 (3 h)"},
        {at(10, 13, 20), at(10, 13, 20).addSecs(50), "13:20 - 13:20"},
    };
    for (const auto &c : cases) {
        TimedProgram programme(c.start, c.end);
        EXPECT_EQ(widget.getTimeText(&programme), c.expected);
    }

    MessageCapture capture;
    EXPECT_TRUE(widget.getTimeText(nullptr).isEmpty());
    EXPECT_TRUE(capture.errors.join('\n').contains("getTimeText() - invalid program"));
}

TEST_F(IndicatorTest, ProgramProgressFollowsOnlyTheWatchedProgramme)
{
    Properties *properties = Properties::fromData("string:progress-area-time-until-font-color:336699\n");
    // Owned here and declared before the widget, so the properties outlive the widget that was
    // given the raw pointer.
    std::unique_ptr<Properties> owned(properties);
    ProgramProgressWidget widget(properties);
    TimedProgram watched(at(10, 20, 0), at(10, 21, 0));
    TimedProgram other(at(10, 21, 0), at(10, 22, 0));
    widget.setProgram(&watched);

    widget.slot_programProgress(&watched, ProgramProgressMonitor::PROGRAM_ON_AIR, 1800, 50);
    EXPECT_EQ(widget.area()->bar()->value(), 50);
    EXPECT_EQ(widget.area()->label()->text(), "30 minutes left");
    // An update for another programme must change nothing. If it were taken, the -1 would bring up
    // the badge and replace the text.
    widget.slot_programProgress(&other, ProgramProgressMonitor::PROGRAM_UPCOMING, 60, -1);
    EXPECT_FALSE(widget.area()->isBadgeShown());
    EXPECT_EQ(widget.area()->label()->text(), "30 minutes left");

    widget.slot_programProgress(&watched, ProgramProgressMonitor::PROGRAM_UPCOMING, 120, -1);
    EXPECT_TRUE(widget.area()->isBadgeShown());
    EXPECT_EQ(widget.area()->badgeColour(), QColor(0x33, 0x66, 0x99));
    // The widget itself is not shown in this test, so isVisible() would be false in any case.
    // isVisibleTo() asks whether the area would appear once its parent does.
    EXPECT_TRUE(widget.area()->isVisibleTo(&widget));

    // Ended: no "starts in 0 hours 0 minutes"; on air again, the line is back.
    widget.slot_programProgress(&watched, ProgramProgressMonitor::PROGRAM_ENDED, 0, -1);
    EXPECT_FALSE(widget.area()->isVisibleTo(&widget));
    widget.slot_programProgress(&watched, ProgramProgressMonitor::PROGRAM_ON_AIR, 600, 80);
    EXPECT_TRUE(widget.area()->isVisibleTo(&widget));

    // Also drops the pointer to the watched programme, which is declared after the widget and
    // therefore destroyed before it.
    widget.clearProgram();
    EXPECT_EQ(widget.program(), nullptr);
    widget.slot_programProgress(&watched, ProgramProgressMonitor::PROGRAM_ON_AIR, 60, 99);
    EXPECT_NE(widget.area()->bar()->value(), 99);
}

TEST_F(IndicatorTest, ClockReadsTheLocaleTimeCentredAndChangesOncePerMinute)
{
    EXPECT_FALSE(ClockWidget::format().contains(QLatin1Char('s'))) << ClockWidget::format().toStdString();
    EXPECT_TRUE(ClockWidget::format().contains(QLatin1Char('m')));
    // Formats the expected text with the system locale and the clock's own format, so the test
    // holds on machines with 12-hour and 24-hour time alike.
    const auto shown = [](int hour, int minute) {
        return QLocale::system().toString(QTime(hour, minute), ClockWidget::format());
    };
    QDateTime now = at(10, 21, 7);
    // Captured by reference: assigning to now moves the time the clock sees, without waiting.
    ModelClock::setNowFunction([&now] { return now; });
    ClockWidget clock;
    EXPECT_EQ(clock.textItem()->toPlainText(), shown(21, 7));
    clock.resize(200, 60);
    now = at(10, 9, 7);
    clock.slot_updateClock();
    EXPECT_EQ(clock.textItem()->toPlainText(), shown(9, 7));
    const QRectF text = clock.textItem()->boundingRect();
    // The centre of 200 x 60 is (100, 30). The position is cut to whole pixels: a text 61 wide
    // would start at 69, not at 69.5.
    EXPECT_EQ(clock.textItem()->pos().x(), int(100 - text.width() / 2));
    EXPECT_EQ(clock.textItem()->pos().y(), int(30 - text.height() / 2));

    // Ticks within the same minute leave the text, and so the picture, alone.
    QSignalSpy changes(clock.textItem()->document(), &QTextDocument::contentsChanged);
    // From 9:07:00 to 9:07:30 the text stays the same; the next 30 seconds reach 9:08:00 and
    // change it.
    now = now.addSecs(30);
    clock.slot_updateClock();
    clock.slot_updateClock();
    EXPECT_EQ(changes.count(), 0);
    now = now.addSecs(30);
    clock.slot_updateClock();
    EXPECT_GT(changes.count(), 0);
    EXPECT_EQ(clock.textItem()->toPlainText(), shown(9, 8));

    clock.start();
    EXPECT_TRUE(clock.timer()->isActive());
    EXPECT_TRUE(clock.timer()->isSingleShot());
    // The replaced time stands still, so both calls see the same moment and the intervals can be
    // compared exactly.
    EXPECT_EQ(clock.timer()->interval(), ModelClock::msecsToNextTextChange(ClockWidget::format()));
}

// A hidden clock does not wake; shown again it tells the time at once and
// waits for the next minute. Before start it never ticks.
TEST_F(IndicatorTest, ClockTicksOnlyWhileShown)
{
    const auto shown = [](int hour, int minute) {
        return QLocale::system().toString(QTime(hour, minute), ClockWidget::format());
    };
    QDateTime now = at(10, 21, 7);
    ModelClock::setNowFunction([&now] { return now; });
    QGraphicsScene scene;
    auto *screen = new QGraphicsWidget;
    scene.addItem(screen);
    // The scene owns the screen item and the screen owns the clock, so neither is deleted by hand.
    auto *clock = new ClockWidget(screen);
    EXPECT_FALSE(clock->timer()->isActive()) << "not started";
    clock->start();
    ASSERT_TRUE(clock->timer()->isActive());

    // The clock's screen goes away: the clock with it.
    screen->hide();
    EXPECT_FALSE(clock->timer()->isActive());
    // Half a second before midnight: 500 ms remain, and with the 20 ms margin past the minute the
    // timer must wait 520. The text has to be right on show, before any tick.
    now = at(10, 23, 59).addMSecs(59500);
    screen->show();
    EXPECT_EQ(clock->textItem()->toPlainText(), shown(23, 59));
    ASSERT_TRUE(clock->timer()->isActive());
    EXPECT_EQ(clock->timer()->interval(), 520);

    // The tick at the minute shows the new time and waits for the next.
    now = at(11, 0, 0).addMSecs(20);
    // Emits the signal by name, since timeout is a private signal of QTimer. The real timer is
    // still running, so isActive() alone proves little; the interval does: 59980 ms to the next
    // minute plus 20 gives 60000.
    QMetaObject::invokeMethod(clock->timer(), "timeout");
    EXPECT_EQ(clock->textItem()->toPlainText(), shown(0, 0));
    EXPECT_TRUE(clock->timer()->isActive());
    EXPECT_EQ(clock->timer()->interval(), 60000);

    ClockWidget idle;
    idle.hide();
    idle.show();
    EXPECT_FALSE(idle.timer()->isActive()) << "shown before start";
}

// How long until a clock's text may change: to the next minute, or second
// for formats with seconds, a little past it.
TEST(ModelClockTest, TimeToTheNextTextChange)
{
    const QDate day(2026, 3, 10);
    // Each result is the rest of the minute or second plus 20 ms. At 12.345 seconds that is 60000
    // - 12345 + 20 = 47675 for minutes, and 1000 - 345 + 20 = 675 for seconds. Exactly on the
    // boundary a whole period is waited for, 60020 or 1020, not just the margin.
    const struct {
        const char *format;
        QTime now;
        int expected;
    } cases[] = {
        {"hh:mm", QTime(7, 5, 0, 0), 60020},
        {"hh:mm", QTime(7, 5, 59, 990), 30},
        {"hh:mm", QTime(23, 59, 30, 0), 30020},
        {"h:mm AP", QTime(7, 5, 12, 345), 47675},
        {"hh:mm:ss", QTime(7, 5, 12, 345), 675},
        {"hh:mm:ss", QTime(7, 5, 12, 0), 1020},
        // Quoted letters are text, not seconds.
        {"hh 'sharp' mm", QTime(7, 5, 12, 345), 47675},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModelClock::msecsToNextTextChange(QString::fromLatin1(c.format), QDateTime(day, c.now)), c.expected)
            << c.format << " at " << c.now.toString("hh:mm:ss.zzz").toStdString();
}
