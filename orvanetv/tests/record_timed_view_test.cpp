// The timed-recording dialog offscreen, with the model clock set by the
// tests: the three time editors, preparing a new or a changed timer, the
// record button and the actions.
#include "fake_recorder.h"
#include "gui_test_support.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/record_timed_view.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QTranslator>
#include <QWheelEvent>

#include <memory>

using namespace orvane_test;

namespace {

// Frees the loaded themes once, after the last test. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
class ThemeCleanup : public ::testing::Environment
{
public:
    void TearDown() override { ThemeHandler::destroyAll(); }
};
// The variable exists for its initializer, which registers the environment before the tests run.
const auto *const themeCleanup = ::testing::AddGlobalTestEnvironment(new ThemeCleanup);

// Records what the dialog asks for.
class CapturingRecorderNtf : public NtfRecorder
{
    Q_OBJECT

public:
    // One shape for both kinds of request: a new recording carries a service and a null timer, a
    // changed one a timer and a null service. Times are seconds since the epoch, and the pointers
    // are not owned.
    struct Request {
        QString name;
        ulong start;
        ulong end;
        MediaList *service;
        ClipObject *timer;
    };
    bool isRecorderAvailable() override { return true; }
    void requestTimedRecord(QString name, ulong start, ulong end, MediaList *service) override
    {
        timed.push_back({name, start, end, service, nullptr});
    }
    void requestRecord(MediaList *, MediaObject *) override {}
    // The name comes last here but first in requestTimedRecord(); both are stored in the order of
    // Request.
    void requestModifyScheduling(ClipObject *clip, ulong start, ulong end, QString name) override
    {
        modified.push_back({name, start, end, nullptr, clip});
    }
    void requestTimeShift(MediaObject *) override {}
    void requestRecordStop(MediaList *, MediaObject *) override {}

    std::vector<Request> timed;
    std::vector<Request> modified;
};

// A fixed date, so that day names, list rows and midnight crossings come out the same whenever the
// tests run.
const QDate kDay(2026, 6, 10);

class RecordTimedViewTest : public ::testing::Test
{
protected:
    // Builds the dialog in the order it depends on: theme, screen size and translations come
    // before createLayout(), and the clock and services before a test prepares a recording. The
    // time is 22:00 and "Two" is the current service unless a test changes them.
    void SetUp() override
    {
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        ScreenGeometryUtils::setScreenSize(QSize(1280, 720));
        translator.load(QStringLiteral("orvane_en"), QStringLiteral(ORVANE_TEST_TRANSLATIONS_DIR));
        QCoreApplication::installTranslator(&translator);
        setNow(QDateTime(kDay, QTime(22, 0)));
        // With the periodic update off, the direct slot_updateTask() call below is what fills the
        // list, so its moment doesn't depend on a timer.
        services.setUpdateTaskEnabled(false);
        plugin.addService("One", 1);
        plugin.addService("Two", 2);
        plugin.addService("Three", 3);
        services.setServices(plugin.getServices(), 0, 0);
        services.slot_updateTask();
        services.setCurrentObject(services.getObjectAt(1));

        view = new RecordTimedView;
        view->createLayout();
        view->setRecordNtf(&notifier);
        // The scene owns the view from here on. Deleting the view in TearDown() is still fine, as
        // a graphics item takes itself out of its scene when destroyed.
        scene.addItem(view);
        graphics.setScene(&scene);
        graphics.resize(1280, 720);
        graphics.show();
        closed = std::make_unique<QSignalSpy>(view, &RecordTimedView::signal_close);
    }
    // The spy goes before the view it watches. The clock function is removed last; it captures the
    // fixture and must not outlive it.
    void TearDown() override
    {
        closed.reset();
        delete view;
        QCoreApplication::removeTranslator(&translator);
        ModelClock::setNowFunction(nullptr);
    }

    // The installed function reads the member "now", so model time stands still until a test calls
    // setNow() again, however long the test really takes.
    void setNow(const QDateTime &at)
    {
        now = at;
        ModelClock::setNowFunction([this] { return now; });
    }
    // Time editors as a user changes them: signals on.
    static void type(QTimeEdit *editor, const QTime &time) { editor->setTime(time); }
    // Leaves out the seconds, so a start of 22:00:01 reads "22:00" here; exact seconds are checked
    // in the requests that are sent.
    static QString shown(QTimeEdit *editor) { return editor->time().toString(QStringLiteral("HH:mm")); }
    // Keys as the full-screen view hands them on: to the scene, which gives
    // them to its focused item.
    void typeKeys(const QString &digits)
    {
        for (const QChar digit : digits) {
            // Qt numbers the digit keys in sequence, so '3' gives Key_0 + 3. This holds for digits
            // alone, since digitValue() is -1 for other characters. The event carries the digit as
            // text as well, which is what an editor inserts.
            const int key = Qt::Key_0 + digit.digitValue();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(digit));
            QCoreApplication::sendEvent(&scene, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(digit));
            QCoreApplication::sendEvent(&scene, &release);
        }
    }
    // Tells the scene that its window is active without relying on a window system to do so. An
    // inactive scene doesn't give its items keyboard focus, and typed keys would go nowhere.
    void activateScene()
    {
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
    }
    // Hands an action to the dialog and keeps the type it has afterwards. The dialog marks an
    // action as consumed by setting the type to 0; an unchanged type means that it was left for
    // others.
    void act(int type)
    {
        Action action(nullptr, type);
        view->actionReceived(&action);
        lastType = action.type();
    }

    QTranslator translator;
    QDateTime now;
    // Declared before the services that are taken from it, so it is destroyed after them.
    FakeBroadcastPlugin plugin;
    OvServices services;
    CapturingRecorderNtf notifier;
    QGraphicsScene scene;
    QGraphicsView graphics;
    RecordTimedView *view = nullptr;
    // Counts how often the dialog asks to be closed. The signal alone doesn't take the view away,
    // so a test can go on using it.
    std::unique_ptr<QSignalSpy> closed;
    int lastType = -1;
};

} // namespace

// The state of a fresh dialog at 22:00: the current service is selected, the length is one hour
// and the days begin with today.
TEST_F(RecordTimedViewTest, NewTimerStartsFromTheCurrentService)
{
    view->prepareNewRecording(&services);
    EXPECT_FALSE(view->isEditMode());
    EXPECT_EQ(3, view->servicesList()->count());
    EXPECT_EQ(1, view->servicesList()->currentRow());
    EXPECT_EQ(QStringLiteral("Two"), view->serviceNameLabel()->text());
    EXPECT_TRUE(view->nameEditor()->text().startsWith(QStringLiteral("Two "))) << qPrintable(view->nameEditor()->text());
    EXPECT_EQ(QStringLiteral("Record"), view->recordButton()->text());
    EXPECT_EQ(QStringLiteral("22:00"), shown(view->startEditor()));
    EXPECT_EQ(QStringLiteral("01:00"), shown(view->durationEditor()));
    EXPECT_EQ(QStringLiteral("23:00"), shown(view->endEditor()));
    ASSERT_EQ(7, view->days().size());
    EXPECT_EQ(kDay, view->days().first());
    EXPECT_EQ(kDay.toString(QStringLiteral("ddd d MMM")), view->dayList()->item(0)->text());
    // Five seconds before the current 22:00:00. The margin keeps the proposed start valid although
    // the clock moves on while the dialog is open.
    EXPECT_EQ(QTime(21, 59, 55), view->startEditor()->minimumTime());
    // No hidden, always-disabled repeat-days row.
    EXPECT_TRUE(view->recordButton()->window()->findChildren<QCheckBox *>().isEmpty());
}

// Start, duration and end stay consistent: a new start or duration moves the end, and a new end
// changes the duration.
TEST_F(RecordTimedViewTest, EditorsFollowEachOther)
{
    view->prepareNewRecording(&services);
    // Start 23:00, duration 02:00: end 01:00.
    type(view->startEditor(), QTime(23, 0));
    type(view->durationEditor(), QTime(2, 0));
    EXPECT_EQ(QStringLiteral("01:00"), shown(view->endEditor()));
    // 23:00 plus two hours passes midnight and shows 01:00, yet the duration is the full 7200
    // seconds and not a negative difference of the two clock times.
    EXPECT_EQ(7200, view->duration());
    // End before the start of day: the next day, 23 hours.
    type(view->startEditor(), QTime(22, 30));
    // The two hours are kept when the start moves: 22:30 + 02:00 = 00:30.
    EXPECT_EQ(QStringLiteral("00:30"), shown(view->endEditor()));
    type(view->endEditor(), QTime(21, 30));
    // 21:30 lies before the start at 22:30 and so belongs to the next day: 21:30 + 24:00 - 22:30 =
    // 23:00.
    EXPECT_EQ(QStringLiteral("23:00"), shown(view->durationEditor()));
    EXPECT_EQ(23 * 3600, view->duration());
    // End equal to the start: the duration stays.
    type(view->endEditor(), QTime(22, 30));
    // Equal times could mean nothing or a whole day; neither is taken, and the 23 hours from the
    // step before remain.
    EXPECT_EQ(23 * 3600, view->duration());
    EXPECT_EQ(QStringLiteral("23:00"), shown(view->durationEditor()));
}

// Digits typed into a time editor set its hours, then its minutes; the
// other editors follow.
TEST_F(RecordTimedViewTest, TypedDigitsSetTheTimes)
{
    view->prepareNewRecording(&services);
    view->show();
    activateScene();
    QCoreApplication::processEvents();
    // The rows build on each other and can't be reordered. After "0130" and "2315" the duration is
    // 01:15; the new start 22:30 keeps it and moves the end to 23:45. In the last row the end
    // 00:45 is past midnight: 24:45 - 22:30 = 02:15.
    const struct {
        QTimeEdit *editor;
        const char *digits;
        const char *start;
        const char *duration;
        const char *end;
    } cases[] = {
        {view->durationEditor(), "0130", "22:00", "01:30", "23:30"},
        {view->endEditor(), "2315", "22:00", "01:15", "23:15"},
        {view->startEditor(), "2230", "22:30", "01:15", "23:45"},
        {view->durationEditor(), "0001", "22:30", "00:01", "22:31"},
        {view->endEditor(), "0045", "22:30", "02:15", "00:45"},
    };
    for (const auto &c : cases) {
        // The last two rows come back to editors whose typing stopped in the minutes, so gaining
        // the focus has to put them on the hours again.
        view->focusWidget(c.editor);
        typeKeys(QLatin1String(c.digits));
        EXPECT_EQ(QLatin1String(c.start), shown(view->startEditor())) << c.digits;
        EXPECT_EQ(QLatin1String(c.duration), shown(view->durationEditor())) << c.digits;
        EXPECT_EQ(QLatin1String(c.end), shown(view->endEditor())) << c.digits;
    }
}

// Checks the exact seconds that are sent, with separate clock times for preparing the dialog and
// pressing the button.
TEST_F(RecordTimedViewTest, SentTimesAcrossMidnightAndFromThePast)
{
    // An invalid QTime leaves that editor as prepared. Untouched editors give a start one second
    // after the preparation, 23:30:01, and a length of 3601 seconds. In the last row the start
    // 12:00:01 has passed by 12:10, so the recording starts at the time of the click and keeps its
    // length instead of losing ten minutes.
    const struct {
        const char *what;
        QDateTime preparedAt;
        QDateTime clickedAt;
        QTime start;
        QTime duration;
        QDateTime sentStart;
        qint64 length;
    } cases[] = {
        {"23:00 for two hours", QDateTime(kDay, QTime(22, 0)), QDateTime(kDay, QTime(22, 0)), QTime(23, 0),
         QTime(2, 0), QDateTime(kDay, QTime(23, 0)), 7200},
        {"prepared at 23:30", QDateTime(kDay, QTime(23, 30)), QDateTime(kDay, QTime(23, 30)), QTime(),
         QTime(), QDateTime(kDay, QTime(23, 30, 1)), 3601},
        {"start passed while open", QDateTime(kDay, QTime(12, 0)), QDateTime(kDay, QTime(12, 10)), QTime(),
         QTime(), QDateTime(kDay, QTime(12, 10)), 3601},
    };
    for (const auto &c : cases) {
        // The dialog and the notifier serve all rows, so old requests are cleared. The spy is not,
        // which is why it counts three closings at the end.
        notifier.timed.clear();
        setNow(c.preparedAt);
        view->prepareNewRecording(&services);
        if (c.start.isValid())
            type(view->startEditor(), c.start);
        if (c.duration.isValid())
            type(view->durationEditor(), c.duration);
        setNow(c.clickedAt);
        view->recordButton()->click();
        ASSERT_EQ(1u, notifier.timed.size()) << c.what;
        const auto &sent = notifier.timed.front();
        EXPECT_EQ(static_cast<ulong>(c.sentStart.toSecsSinceEpoch()), sent.start) << c.what;
        EXPECT_EQ(static_cast<ulong>(c.length), sent.end - sent.start) << c.what;
        EXPECT_EQ(services.getObjectAt(1), sent.service) << c.what;
    }
    EXPECT_EQ(3, closed->size());
}

TEST_F(RecordTimedViewTest, RefusalsKeepTheDialogOpen)
{
    // An empty name takes the focus.
    view->prepareNewRecording(&services);
    view->nameEditor()->clear();
    // Moves the focus away from the name first, so that finding it there after the click proves
    // that the refusal put it there.
    view->focusWidget(view->dayList());
    view->recordButton()->click();
    EXPECT_TRUE(notifier.timed.empty());
    EXPECT_EQ(view->nameEditor(), view->focusedWidget());
    // No services: nothing to record on.
    view->prepareNewRecording(nullptr);
    // With a name given, the missing service is the reason left for refusing.
    view->nameEditor()->setText("Name");
    view->recordButton()->click();
    EXPECT_TRUE(notifier.timed.empty());
    EXPECT_EQ(0, closed->size());
}

// Editing takes its values from the timer instead of the current service, and sends a change of
// that timer instead of a new request.
TEST_F(RecordTimedViewTest, EditModeKeepsTheServiceAndSavesTheChange)
{
    FakeTimer timer(700, "Evening film");
    // The target comes from the same list the dialog shows, so that the dialog can find its row.
    // Index 2 differs from the current service at 1, which shows that the timer decides.
    auto *target = dynamic_cast<Service *>(services.getObjectAt(2)->getAvContent());
    timer.setTargetService(target);
    const QDateTime start(kDay.addDays(1), QTime(23, 30));
    // The span runs from 23:30 tomorrow for 5400 seconds, so it ends at 01:00 the day after. The
    // dialog has to show day row 1, a duration of 01:30 and an end of 01:00.
    timer.setStartTimeT(start.toSecsSinceEpoch());
    timer.setEndTimeT(start.addSecs(5400).toSecsSinceEpoch());
    ClipObject clip;
    clip.init(&timer, 0);

    view->prepareEditRecording(&services, &clip);
    EXPECT_TRUE(view->isEditMode());
    EXPECT_FALSE(view->servicesList()->isEnabled());
    EXPECT_EQ(2, view->servicesList()->currentRow());
    EXPECT_EQ(QStringLiteral("Save"), view->recordButton()->text());
    EXPECT_EQ(QStringLiteral("Evening film"), view->nameEditor()->text());
    EXPECT_EQ(1, view->dayList()->currentRow());
    EXPECT_EQ(QStringLiteral("23:30"), shown(view->startEditor()));
    EXPECT_EQ(QStringLiteral("01:30"), shown(view->durationEditor()));
    EXPECT_EQ(QStringLiteral("01:00"), shown(view->endEditor()));

    view->recordButton()->click();
    EXPECT_TRUE(notifier.timed.empty());
    ASSERT_EQ(1u, notifier.modified.size());
    // The same clip pointer comes back, so the receiver knows which timer to change.
    EXPECT_EQ(&clip, notifier.modified.front().timer);
    EXPECT_EQ(static_cast<ulong>(start.toSecsSinceEpoch()), notifier.modified.front().start);
    EXPECT_EQ(5400ul, notifier.modified.front().end - notifier.modified.front().start);
    EXPECT_EQ(1, closed->size());

    // A new timer afterwards is a new timer again.
    view->prepareNewRecording(&services);
    // Edit mode must not stick to the dialog, which is reused: the services can be chosen again
    // and the button is back to its first text.
    EXPECT_TRUE(view->servicesList()->isEnabled());
    EXPECT_EQ(QStringLiteral("Record"), view->recordButton()->text());
}

// While a timer is edited its service stays: the disabled services list is
// passed by, so DOWN from the name reaches the day and the times.
TEST_F(RecordTimedViewTest, EditModeFocusPassesTheServices)
{
    FakeTimer timer(701, "Late news");
    timer.setTargetService(dynamic_cast<Service *>(services.getObjectAt(0)->getAvContent()));
    const QDateTime start(kDay, QTime(23, 0));
    timer.setStartTimeT(start.toSecsSinceEpoch());
    timer.setEndTimeT(start.addSecs(600).toSecsSinceEpoch());
    ClipObject clip;
    clip.init(&timer, 0);
    view->prepareEditRecording(&services, &clip);
    view->show();
    activateScene();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->nameEditor(), view->focusedWidget());
    act(Action::DOWN);
    EXPECT_EQ(view->dayList(), view->focusedWidget());
    act(Action::UP);
    EXPECT_EQ(view->nameEditor(), view->focusedWidget());
    // Four steps down lead from the name over day, start and duration to the end.
    act(Action::DOWN);
    act(Action::DOWN);
    act(Action::DOWN);
    act(Action::DOWN);
    ASSERT_EQ(view->endEditor(), view->focusedWidget());
    typeKeys(QStringLiteral("2330"));
    // The timer ended at 23:10; the typed end of 23:30 makes it 30 minutes from 23:00. The
    // unchanged name below shows that the digits went to the focused editor.
    EXPECT_EQ(QStringLiteral("00:30"), shown(view->durationEditor()));
    EXPECT_EQ(QStringLiteral("Late news"), view->nameEditor()->text());
}

// The key whose action opened the dialog reaches the scene afterwards; it
// is not typed into the name. Later keys are.
TEST_F(RecordTimedViewTest, OpeningKeyIsNotTyped)
{
    view->prepareNewRecording(&services);
    activateScene();
    const QString name = view->nameEditor()->text();
    view->show();
    QKeyEvent opening(QEvent::KeyPress, Qt::Key_V, Qt::NoModifier, QStringLiteral("v"));
    // Sent straight after show(), before any events are handled, as happens when the key that
    // opened the dialog is still on its way.
    QCoreApplication::sendEvent(&scene, &opening);
    EXPECT_EQ(name, view->nameEditor()->text());
    // One round of the event loop ends the time in which keys are held back; without it the next
    // key would be swallowed too.
    QCoreApplication::processEvents();
    QKeyEvent later(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(&scene, &later);
    EXPECT_EQ(name + QLatin1Char('x'), view->nameEditor()->text());
}

// In the name and time editors BACK belongs to the editing and must not close the dialog by
// accident. It is consumed there all the same, so nothing behind the dialog reacts to it.
TEST_F(RecordTimedViewTest, BackClosesOnlyOutsideTheEditors)
{
    view->prepareNewRecording(&services);
    view->show();
    EXPECT_EQ(view->nameEditor(), view->focusedWidget());
    const struct {
        QWidget *focus;
        bool closes;
    } cases[] = {
        {view->nameEditor(), false}, {view->startEditor(), false}, {view->durationEditor(), false},
        {view->endEditor(), false},  {view->dayList(), true},      {view->servicesList(), true},
    };
    for (const auto &c : cases) {
        closed->clear();
        view->focusWidget(c.focus);
        act(Action::BACK);
        EXPECT_EQ(0, lastType) << "consumed";
        EXPECT_EQ(c.closes ? 1 : 0, closed->size()) << qPrintable(c.focus->objectName());
    }
}

// The back button is part of the ring between the record button and the name. It has no widget
// among the fields, so its focus is asked for with isBackFocused().
TEST_F(RecordTimedViewTest, FocusChainWrapsThroughTheBackButton)
{
    view->prepareNewRecording(&services);
    view->show();
    view->focusWidget(view->recordButton());
    act(Action::DOWN);
    EXPECT_TRUE(view->isBackFocused());
    act(Action::FOCUS_NEXT);
    EXPECT_EQ(view->nameEditor(), view->focusedWidget());
    act(Action::UP);
    EXPECT_TRUE(view->isBackFocused());
    act(Action::UP);
    EXPECT_EQ(view->recordButton(), view->focusedWidget());
    act(Action::FOCUS_PREVIOUS);
    EXPECT_EQ(view->endEditor(), view->focusedWidget());
    // Enter on the back button closes.
    view->focusBackButton();
    act(Action::ENTER);
    EXPECT_EQ(1, closed->size());
    // Unhandled actions are left alone; the listed idle ones are consumed.
    act(Action::PREV_GROUP);
    EXPECT_EQ(0, lastType);
    // A type the dialog doesn't handle comes back as it was, so that the caller can still use it.
    act(10);
    EXPECT_EQ(10, lastType);
}

// Return on the focused record button records, as a click does; on any
// other field it records nothing.
TEST_F(RecordTimedViewTest, EnterOnTheRecordButtonRecords)
{
    view->prepareNewRecording(&services);
    view->show();
    // ENTER in an editor is used up without effect, so confirming a time doesn't start a
    // recording.
    view->focusWidget(view->durationEditor());
    act(Action::ENTER);
    EXPECT_EQ(0, lastType);
    EXPECT_TRUE(notifier.timed.empty());
    EXPECT_EQ(0, closed->size());
    view->focusWidget(view->recordButton());
    act(Action::ENTER);
    EXPECT_EQ(0, lastType);
    ASSERT_EQ(1u, notifier.timed.size());
    EXPECT_EQ(services.getObjectAt(1), notifier.timed.front().service);
    EXPECT_EQ(1, closed->size());
}

// Arrow keys and wheel act on the list that has the focus: the services follow the horizontal
// wheel and the days the vertical one, and both stop at their ends.
TEST_F(RecordTimedViewTest, ArrowsAndWheelMoveServicesAndDays)
{
    view->prepareNewRecording(&services);
    view->show();
    view->focusWidget(view->servicesList());
    act(Action::RIGHT);
    EXPECT_EQ(2, view->servicesList()->currentRow());
    act(Action::RIGHT);
    EXPECT_EQ(2, view->servicesList()->currentRow()) << "kept within the list";
    EXPECT_EQ(QStringLiteral("Three"), view->serviceNameLabel()->text());
    QWheelEvent left(QPointF(), QPointF(), QPoint(), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // A horizontal turn of -120 goes one service back, from row 2 to row 1.
    EXPECT_TRUE(view->handleWheel(&left));
    EXPECT_EQ(1, view->servicesList()->currentRow());

    view->focusWidget(view->dayList());
    act(Action::LEFT);
    EXPECT_EQ(0, view->dayList()->currentRow()) << "not before the first";
    QWheelEvent down(QPointF(), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // A vertical turn of +120 goes one day forward, from today to tomorrow.
    EXPECT_TRUE(view->handleWheel(&down));
    EXPECT_EQ(1, view->dayList()->currentRow());
    EXPECT_FALSE(view->startEditor()->minimumTime() > QTime(0, 0)) << "a later day has no minimum";
    QWheelEvent sideways(QPointF(), QPointF(), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    // Returning false leaves the event to others. The day stays at row 1, so the RIGHT below
    // reaches row 2.
    EXPECT_FALSE(view->handleWheel(&sideways)) << "the day list takes vertical wheels only";
    act(Action::RIGHT);
    EXPECT_EQ(2, view->dayList()->currentRow());
}

TEST_F(RecordTimedViewTest, DayStripFollowsTheTheme)
{
    // The scratch theme replaces the whole properties file. In the first row no day format is
    // given, and the built-in one starts with a space, unlike the text the common theme produced
    // in the first test.
    const struct {
        const char *what;
        QByteArray file;
        int days;
        QString first;
    } cases[] = {
        {"one day forward, default format", "int:days-forward:1\n", 1, kDay.toString(QStringLiteral(" ddd d MMM"))},
        {"system format", "string:selector-day-format:SYSTEM\n", 7,
         QLocale::system().toString(kDay, QLocale::LongFormat)},
    };
    for (const auto &c : cases) {
        ScratchFolder theme;
        ASSERT_TRUE(theme.write("timedrecording.properties", c.file));
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", theme.path() + "/", true);
        // Forgets the loaded theme so that the dialog created next reads the scratch file; the
        // fixture's own view was built earlier with the common theme.
        ThemeHandler::destroyAll();
        RecordTimedView themed;
        themed.createLayout();
        // Called directly, as the day list needs neither services nor a scene.
        themed.fillDays();
        EXPECT_EQ(c.days, themed.dayList()->count()) << c.what;
        EXPECT_EQ(c.first, themed.dayList()->item(0)->text()) << c.what;
        // Done inside the loop, while the scratch folder still exists, so that later lookups don't
        // point to a deleted path.
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        ThemeHandler::destroyAll();
    }
}

TEST_F(RecordTimedViewTest, ServiceAndDayEdges)
{
    view->prepareNewRecording(&services);
    view->show();
    // LEFT from the first service stays on it.
    view->focusWidget(view->servicesList());
    // The selection starts at row 1: the first LEFT reaches row 0, and the second and third have
    // to stay there.
    act(Action::LEFT);
    act(Action::LEFT);
    EXPECT_EQ(0, view->servicesList()->currentRow());
    act(Action::LEFT);
    EXPECT_EQ(0, view->servicesList()->currentRow());
    EXPECT_EQ(QStringLiteral("One"), view->serviceNameLabel()->text());
    EXPECT_EQ(0, lastType);

    // Services without a logo of their own show the default one at two
    // thirds of the logo height.
    const QListWidgetItem *item = view->servicesList()->item(0);
    ASSERT_FALSE(item->data(MediaObjectBar::ROLE_OWN_LOGO).toBool());
    const QPixmap logo = item->data(MediaObjectBar::ROLE_LOGO).value<QPixmap>();
    ASSERT_FALSE(logo.isNull());
    EXPECT_LE(logo.height(), 36);
    EXPECT_LE(logo.width(), 100);
    // The logo is fitted into 100x36 with its proportions kept, so at least one side must reach
    // its limit. A logo below both limits would have been scaled too small.
    EXPECT_TRUE(logo.height() == 36 || logo.width() == 100) << logo.width() << "x" << logo.height();

    // A small wheel turn over the days moves nothing but is used up.
    view->focusWidget(view->dayList());
    // The turns run in sequence from row 0. Those of 50 are less than a wheel step and move
    // nothing, 120 goes to row 1, the first -120 returns to row 0 and the second is stopped there.
    // Each is still accepted, so the wheel doesn't act on something behind the dialog.
    const struct {
        int delta;
        int row;
    } turns[] = {{50, 0}, {-50, 0}, {120, 1}, {-120, 0}, {-120, 0}};
    for (const auto &turn : turns) {
        QWheelEvent wheel(QPointF(), QPointF(), QPoint(), QPoint(0, turn.delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        EXPECT_TRUE(view->handleWheel(&wheel)) << turn.delta;
        EXPECT_TRUE(wheel.isAccepted()) << turn.delta;
        EXPECT_EQ(turn.row, view->dayList()->currentRow()) << turn.delta;
    }
    // Today: no start more than 5 s back; tomorrow: any time.
    EXPECT_EQ(QTime(21, 59, 55), view->startEditor()->minimumTime());
    // The minimum has to follow the selected row in both directions: a leftover 21:59:55 would
    // forbid early starts tomorrow, and a leftover 00:00 would allow past ones today.
    view->dayList()->setCurrentRow(1);
    EXPECT_EQ(QTime(0, 0), view->startEditor()->minimumTime());
    view->dayList()->setCurrentRow(0);
    EXPECT_EQ(QTime(21, 59, 55), view->startEditor()->minimumTime());
}

#include "record_timed_view_test.moc"

namespace {

// A timer of the given span on the third service, and its clip.
struct EditedTimer {
    // Sets up what prepareEditRecording() needs. The service is looked up in the list passed in,
    // so the services must be filled before this is created.
    EditedTimer(OvServices &services, const QDateTime &start, qint64 seconds) : timer(701, "Late show")
    {
        timer.setTargetService(dynamic_cast<Service *>(services.getObjectAt(2)->getAvContent()));
        timer.setStartTimeT(start.toSecsSinceEpoch());
        timer.setEndTimeT(start.addSecs(seconds).toSecsSinceEpoch());
        clip.init(&timer, 0);
    }
    // Declared before the clip, which is initialized with its address, so the timer is destroyed
    // after it.
    FakeTimer timer;
    ClipObject clip;
};

} // namespace

// Opening a timer and saving it must not alter its times, even when its start has passed. A new
// recording with a past start is moved to the present; an edited one is not.
TEST_F(RecordTimedViewTest, AnEditedTimerSavedUnchangedKeepsItsSpan)
{
    // The first timer runs from 23:30 yesterday to 01:00 today and is opened in the middle, at
    // 00:30. The second also runs but started today, and the third lies ahead.
    const struct {
        const char *what;
        QDateTime start;
        qint64 seconds;
        QDateTime openedAt;
    } cases[] = {
        {"running since 23:30 yesterday, opened at 00:30", QDateTime(kDay.addDays(-1), QTime(23, 30)), 5400,
         QDateTime(kDay, QTime(0, 30))},
        {"20:00-21:30, opened at 21:00", QDateTime(kDay, QTime(20, 0)), 5400, QDateTime(kDay, QTime(21, 0))},
        {"tomorrow, as before", QDateTime(kDay.addDays(1), QTime(23, 30)), 5400, QDateTime(kDay, QTime(22, 0))},
    };
    for (const auto &c : cases) {
        notifier.modified.clear();
        setNow(c.openedAt);
        EditedTimer edited(services, c.start, c.seconds);
        view->prepareEditRecording(&services, &edited.clip);
        // Its own date is the one chosen, listed or not among the days ahead.
        const int row = view->dayList()->currentRow();
        // Stops the test here if no day is selected, because row -1 would be out of range for
        // at(). For the first timer the days must include yesterday, which a new recording doesn't
        // offer.
        ASSERT_GE(row, 0) << c.what;
        EXPECT_EQ(c.start.date(), view->days().at(row)) << c.what;
        EXPECT_EQ(c.start.time().toString(QStringLiteral("HH:mm")), shown(view->startEditor())) << c.what;
        view->recordButton()->click();
        ASSERT_EQ(1u, notifier.modified.size()) << c.what;
        // Compares whole seconds, so a start moved to the opening time or rounded by the editors
        // would show up.
        EXPECT_EQ(static_cast<ulong>(c.start.toSecsSinceEpoch()), notifier.modified.front().start) << c.what;
        EXPECT_EQ(static_cast<ulong>(c.seconds), notifier.modified.front().end - notifier.modified.front().start)
            << c.what;
    }
}

// The days are counted when the dialog is prepared, so after midnight the first row stands for
// yesterday. The first press brings the list up to date instead of sending, and the user can look
// at the result before pressing again.
TEST_F(RecordTimedViewTest, ADialogLeftOpenOverMidnightCountsItsDaysAgain)
{
    setNow(QDateTime(kDay, QTime(23, 50)));
    view->prepareNewRecording(&services);
    type(view->startEditor(), QTime(23, 55));
    // Twenty minutes later the chosen start, 23:55 on the old date, is 15 minutes in the past.
    setNow(QDateTime(kDay.addDays(1), QTime(0, 10)));
    view->recordButton()->click();
    // Nothing is sent for a start that became yesterday's; the days begin today.
    EXPECT_TRUE(notifier.timed.empty());
    EXPECT_EQ(0, closed->size());
    // Row 0 now means the new date, while the start time stays as the user set it. The same 23:55
    // therefore lies ahead again, nearly 24 hours after the first choice.
    EXPECT_EQ(kDay.addDays(1), view->days().first());
    EXPECT_EQ(0, view->dayList()->currentRow());
    EXPECT_EQ(QStringLiteral("23:55"), shown(view->startEditor()));
    // A second press records today at the time shown.
    view->recordButton()->click();
    ASSERT_EQ(1u, notifier.timed.size());
    EXPECT_EQ(static_cast<ulong>(QDateTime(kDay.addDays(1), QTime(23, 55)).toSecsSinceEpoch()),
              notifier.timed.front().start);
}
