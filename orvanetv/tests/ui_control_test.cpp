/*
 * Drives a UIControl through its public slots and checks the state it reports: current control,
 * history, window mode, visibility and stored settings. A typical test calls init(), sometimes
 * loadSettings(), then slot_start(), and only then sends Action objects, because actions that
 * arrive before the start are not carried out at once. Settings paths, theme handlers and
 * variables are process-wide, so the fixture points them at a scratch folder before each of its
 * tests and drops the theme handlers afterwards. The last test stands apart from the fixture and
 * raises real POSIX signals to check how TerminationSignals delivers them and restores the old
 * handling.
 */
#include "orvanetv/action.h"
#include "orvanetv/basic_bar.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/orvane_main_window.h"
#include "orvanetv/properties.h"
#include "orvanetv/termination_signals.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_control.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/maintenance_view_control.h"
#include "orvanetv/teletext_view_control.h"
#include "orvanetv/tv_view_control.h"
#include "orvanetv/playback_view_control.h"
#include "orvanetv/settings_view_control.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <csignal>
#include <memory>

namespace {

// Gives each test its own configuration root, so that an installation id, an accepted licence or a
// window mode stored by one test can't change the start of the next. The folder member outlives
// TearDown(), so the files are still there while the theme handlers are destroyed.
class UIControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // usable scratch folder.
        ASSERT_TRUE(folder.isValid());
        // The paths and the application names must be set before a test constructs its UIControl,
        // since QSettings works out its file location at construction and ignores later changes.
        // Both formats are redirected, so the result doesn't depend on which one the control
        // picks.
        qputenv("XDG_CONFIG_HOME", folder.file("config").toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.file("config"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file("config"));
        QCoreApplication::setOrganizationName("Org");
        QCoreApplication::setApplicationName("App");
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
    }
    void TearDown() override { ThemeHandler::destroyAll(); }
    orvane_test::ScratchFolder folder;
};

} // namespace

TEST_F(UIControlTest, InstallationIdIsKept)
{
    QString first;
    {
        // The inner scope destroys this control before the second one is built, so the id can only
        // reach the second through the settings file, not through shared memory.
        UIControl control(QSettings::UserScope);
        ASSERT_TRUE(control.init(nullptr));
        control.loadSettings();
        control.slot_start();
        first = control.installationId();
    }
    EXPECT_TRUE(first.startsWith('{') && first.endsWith('}')) << first.toStdString();
    UIControl again(QSettings::UserScope);
    ASSERT_TRUE(again.init(nullptr));
    again.loadSettings();
    // False means that the stored id was accepted and nothing new had to be generated; the next
    // check confirms that the value is the same one.
    EXPECT_FALSE(again.ensureInstallationId(again.settings()));
    EXPECT_EQ(again.installationId(), first);
    // The path follows from the names set in the fixture: organization "Org" becomes the folder
    // and application "App" the file name below the config root.
    EXPECT_TRUE(QFile::exists(folder.file("config/Org/App.conf")));
}

TEST_F(UIControlTest, CloseSequenceDisconnectsTheViewFirst)
{
    // Held by pointer so that the test can destroy the control itself after the close, which
    // covers the destructor running on an already closed control.
    auto control = std::make_unique<UIControl>(QSettings::UserScope);
    ASSERT_TRUE(control->init(nullptr));
    control->slot_start();
    FullScreenView *view = control->view();
    control->slot_actionReceived(new Action(nullptr, Action::CLOSE_ORVANE));
    // Closing and destroying the view send close actions to nobody: the
    // connection is already gone.
    EXPECT_FALSE(QObject::disconnect(view, &FullScreenView::signal_keyAction, control.get(),
                                     &UIControl::slot_actionReceived));
    EXPECT_TRUE(control->isClosing());
    EXPECT_FALSE(view->isVisible());
    control.reset();
}

TEST_F(UIControlTest, NineControlsWithTheirNamesAndAnswers)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    // The rows stand in the order in which controls() returns the controls, so a reordered list
    // fails here even if the same nine are present.
    struct Expected {
        const char *name;
        bool checker;
    } expected[] = {
        {"orvane-broadcast-playback-view-control", true}, {"orvane-video-playback-view-control", false},
        {"orvane-program-guide-view-control", true},      {"orvane-settings-view-control", false},
        {"orvane-maintenance-view-control", true},        {"orvane-extras-view-control", false},
        {"orvane-search-view-control", false},            {"orvane-rec-view-control", false},
        {"orvane-teletext-view-control", true},
    };
    const QList<AbstractViewControl *> controls = control.controls();
    ASSERT_EQ(controls.size(), 9);
    for (int i = 0; i < 9; ++i) {
        AbstractViewControl *c = controls.at(i);
        EXPECT_EQ(c->objectName(), expected[i].name);
        // Without a QObject parent the controls are not deleted by Qt's parent-child cleanup, so
        // their lifetime has to be managed explicitly.
        EXPECT_EQ(c->parent(), nullptr);
        EXPECT_EQ(c->hasAllowActionChecker(), expected[i].checker) << expected[i].name;
        const bool teletext = i == 8;
        for (int type = 0; type < Action::TYPE_LIMIT; ++type) {
            Action action(nullptr, type);
            // With false as second argument every control allows every type, and with true only
            // teletext refuses some. Having a checker therefore doesn't mean refusing: broadcast
            // playback, program guide and maintenance have one and still allow all types.
            EXPECT_TRUE(c->allowAction(&action, false));
            // For teletext, types 5, 11, 20 and 35 are refused, while 6, 19, 29 and 34 pass. The
            // numbers are raw Action values, so inserting a type in the middle of the enumeration
            // shifts these ranges.
            const bool refusedWindowed = teletext && ((type <= 5) || type == 11 || (type >= 20 && type <= 28) ||
                                                      (type >= 30 && type <= 33) || type == 35);
            EXPECT_EQ(c->allowAction(&action, true), !refusedWindowed) << expected[i].name << " type " << type;
        }
    }
}

TEST_F(UIControlTest, MaintenanceStartsAndItsExtrasAreHarmless)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    MaintenanceViewControl *maintenance = control.maintenanceControl();
    EXPECT_EQ(maintenance->versionString(), "Unknown");
    EXPECT_FALSE(maintenance->hasOpenPage());
    // The spy is attached before the introduction starts, so an emission from within
    // startIntroView() would be counted too.
    QSignalSpy finished(maintenance, &MaintenanceViewControl::signal_introductionFinished);
    maintenance->startIntroView(true);
    EXPECT_TRUE(maintenance->hasOpenPage());
    EXPECT_EQ(finished.count(), 0);

    control.loadSettings();
    // Loading the settings does not end the busy state; slot_start() does.
    EXPECT_TRUE(control.isBusy());
    control.slot_start();
    EXPECT_FALSE(control.isBusy());
    EXPECT_EQ(control.currentControl(), maintenance);
    // The current control is itself part of the history, so one entry means that there is nothing
    // to go back to.
    EXPECT_EQ(control.history(), QList<AbstractViewControl *>{maintenance});
    EXPECT_EQ(control.view()->scene(), maintenance->scene());
    EXPECT_NE(maintenance->versionString(), "Unknown");
    EXPECT_TRUE(control.view()->isVisible());
}

TEST_F(UIControlTest, WindowModesSwitchBackAndForth)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    // No wizard: its frame would take the keys.
    control.settings()->setValue("application/general/eula-accepted", true);
    control.loadSettings();
    control.slot_start();
    ASSERT_FALSE(control.maintenanceControl()->hasOpenPage());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(control.mainWindow()->geometry(), screen);

    control.slot_actionReceived(new Action(nullptr, Action::WINDOWED_MODE));
    EXPECT_TRUE(control.isWindowed());
    EXPECT_FALSE(control.view()->isVisible());
    EXPECT_EQ(control.mainWindow()->size(), QSize(640, 480));

    // Windowed, the controller's own filter holds back screen actions.
    control.slot_actionReceived(new Action(nullptr, Action::CLOSE_VIEW));
    EXPECT_EQ(control.history().size(), 1);

    control.slot_actionReceived(new Action(nullptr, Action::FULLSCREEN_MODE));
    EXPECT_FALSE(control.isWindowed());
    EXPECT_TRUE(control.view()->isVisible());
    EXPECT_EQ(control.mainWindow()->geometry(), screen);
    EXPECT_EQ(control.view()->size(), screen.size());

    // The toggle acts on playback screens only, and once a second.
    control.slot_actionReceived(new Action(nullptr, Action::TOGGLE_FULLSCREEN));
    EXPECT_FALSE(control.isWindowed());
    control.switchToControl(control.tvControl());
    // The first toggle changed nothing on the maintenance screen but still started the one-second
    // guard. This one comes from a playback screen and would qualify, yet it falls within that
    // second and is ignored.
    control.slot_actionReceived(new Action(nullptr, Action::TOGGLE_FULLSCREEN));
    EXPECT_FALSE(control.isWindowed()) << "the guard of the first toggle still runs";
}

TEST_F(UIControlTest, GoingBackWithOneEntryRestartsTheCurrentScreen)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    control.slot_start();
    control.slot_actionReceived(new Action(nullptr, Action::CLOSE_VIEW));
    // The last entry is never popped: going back from a history of one leaves the same control
    // current instead of an empty list.
    EXPECT_EQ(control.history(), QList<AbstractViewControl *>{control.maintenanceControl()});
    EXPECT_EQ(control.currentControl(), control.maintenanceControl());

    // The history now holds maintenance and TV; the close below removes TV and leaves maintenance
    // as the single entry.
    control.switchToControl(control.tvControl());
    EXPECT_EQ(control.view()->scene(), control.tvControl()->scene());
    control.slot_actionReceived(new Action(nullptr, Action::CLOSE_VIEW));
    EXPECT_EQ(control.currentControl(), control.maintenanceControl());
    EXPECT_EQ(control.history().size(), 1);
}

// A programme blocked while settings are open leaves them with the viewer;
// live TV shows the block when the viewer comes back, and Back from there
// does not bring the settings again.
TEST_F(UIControlTest, ABlockWhileSettingsAreOpenWaitsForLiveTv)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    control.slot_start();
    control.switchToControl(control.tvControl());
    control.switchToControl(control.settingsControl());
    // Counts are compared with this baseline n, so notices from the earlier switches don't matter.
    // The expected course is n while settings are open, n + 1 after going back, n + 2 after a
    // block on live TV, and still n + 2 after another visit to settings.
    const int notices = control.tvControl()->noticeCount();

    control.slot_playbackBlocked();
    EXPECT_EQ(control.currentControl(), control.settingsControl());
    EXPECT_EQ(control.tvControl()->noticeCount(), notices);

    control.goBack();
    EXPECT_EQ(control.currentControl(), control.tvControl());
    EXPECT_EQ(control.tvControl()->noticeCount(), notices + 1);
    EXPECT_FALSE(control.history().contains(control.settingsControl()));

    // On live TV itself the block shows at once, once.
    control.slot_playbackBlocked();
    EXPECT_EQ(control.currentControl(), control.tvControl());
    EXPECT_EQ(control.tvControl()->noticeCount(), notices + 2);
    // A second round trip through settings shows that a block already displayed is not kept as
    // pending and shown again.
    control.switchToControl(control.settingsControl());
    control.goBack();
    EXPECT_EQ(control.tvControl()->noticeCount(), notices + 2);
}

TEST_F(UIControlTest, KeysTypedIntoTheMainWindowActAsOnTheFullScreen)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    control.slot_start();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent() delivers synchronously and takes no ownership, so the event can live on the
    // stack and the result can be checked right away.
    QCoreApplication::sendEvent(control.mainWindow(), &escape);
    EXPECT_TRUE(control.isClosing());
}

TEST_F(UIControlTest, ActionsWaitForTheStartAndACloseIsKeptForItsEnd)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    // The two early actions fare differently: the mode change is dropped, while the close is
    // remembered and carried out once slot_start() has run.
    control.slot_actionReceived(new Action(nullptr, Action::WINDOWED_MODE));
    control.slot_actionReceived(new Action(nullptr, Action::CLOSE_ORVANE));
    EXPECT_FALSE(control.isClosing());
    EXPECT_FALSE(control.isWindowed());
    control.slot_start();
    EXPECT_FALSE(control.isWindowed());
    EXPECT_TRUE(control.isClosing());
}

TEST_F(UIControlTest, AnEscapeDeliveredDuringTheSwitchToFullScreenClosesAfterIt)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    control.slot_start();
    control.switchToControl(control.tvControl());
    control.slot_actionReceived(new Action(nullptr, Action::WINDOWED_MODE));
    ASSERT_TRUE(control.isWindowed());
    // The switch pumps events while it places the windows; the key arrives then.
    QCoreApplication::postEvent(control.mainWindow(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    control.slot_actionReceived(new Action(nullptr, Action::FULLSCREEN_MODE));
    EXPECT_FALSE(control.isWindowed());
    EXPECT_TRUE(control.isClosing()) << "the close typed during the switch was lost";
}

TEST_F(UIControlTest, AThemeWithoutCompositingStaysMaskedAfterTheFirstRun)
{
    ASSERT_TRUE(folder.write("general.properties", "int:composite_rendering:0\n"));
    // No stored option values from elsewhere.
    ASSERT_TRUE(QDir().mkpath(folder.file("data")));
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_DATA_PATH", folder.file("data"), false);
    // The second run starts with whatever the first one stored, which is where a saved option
    // could override the theme's 0.
    for (int run = 0; run < 2; ++run) {
        UIControl control(QSettings::UserScope);
        ASSERT_TRUE(control.init(nullptr));
        control.slot_start();
        // The fallback of 5 tells a missing property from a real 0: if the theme value were lost,
        // the result would be 5.
        EXPECT_EQ(0, ThemeHandler::instance()->getProperties("general.properties")->getInt("composite_rendering", 5))
            << "run " << run;
        ThemeHandler::destroyAll();
    }
    // The variable handler outlives the test, and SetUp() resets only the theme path, so the data
    // path has to be cleared here.
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_DATA_PATH", QString(), false);
}

TEST_F(UIControlTest, ASecondStartReappliesTheCurrentMode)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    control.settings()->setValue("application/general/eula-accepted", true);
    control.slot_start();
    control.slot_actionReceived(new Action(nullptr, Action::WINDOWED_MODE));
    control.mainWindow()->hide();
    // Hiding the window first makes the check meaningful: the call must show the window of the
    // current mode again without leaving that mode. The text passed makes no difference to this,
    // as the null string below shows.
    control.slot_activateUrl("Wake up!");
    EXPECT_TRUE(control.isWindowed());
    EXPECT_TRUE(control.mainWindow()->isVisible());
    EXPECT_FALSE(control.view()->isVisible());

    control.slot_actionReceived(new Action(nullptr, Action::FULLSCREEN_MODE));
    control.view()->hide();
    control.slot_activateUrl(QString());
    EXPECT_TRUE(control.view()->isVisible());
}

TEST_F(UIControlTest, AnUnreadableInstallationIdIsReplaced)
{
    UIControl control(QSettings::UserScope);
    // Each pass overwrites the id left by the previous one. The first call must return true and
    // replace the value; the second must return false, which proves that the replacement was
    // stored and is itself acceptable.
    for (const char *stored : {"", "not-a-uuid", "{00000000-0000-0000-0000-000000000000}"}) {
        control.settings()->setValue("application/general/uuid", stored);
        EXPECT_TRUE(control.ensureInstallationId(control.settings())) << stored;
        EXPECT_NE(control.installationId(), stored);
        EXPECT_FALSE(control.ensureInstallationId(control.settings())) << stored;
    }
}

TEST_F(UIControlTest, InvalidSettingValuesAreNotStored)
{
    UIControl control(QSettings::UserScope);
    ASSERT_TRUE(control.init(nullptr));
    // Created after init(), so that warnings from the setup don't count towards the single one
    // expected.
    orvane_test::MessageCapture capture;
    // The slot is called by name through the meta-object system, so its name and parameter types
    // must match exactly. Within one thread the call is direct and has finished when the checks
    // run.
    QMetaObject::invokeMethod(&control, "slot_saveSettings", Q_ARG(QString, "a/key"), Q_ARG(QVariant, QVariant()));
    EXPECT_FALSE(control.settings()->contains("a/key"));
    ASSERT_EQ(capture.warnings.size(), 1);
    EXPECT_TRUE(capture.warnings.at(0).contains("slot_saveSettings() - invalid value for key: \"a/key\""))
        << capture.warnings.at(0).toStdString();
    QMetaObject::invokeMethod(&control, "slot_saveSettings", Q_ARG(QString, "a/key"), Q_ARG(QVariant, 5));
    EXPECT_EQ(control.settings()->value("a/key").toInt(), 5);
}

// kill, systemctl stop and a session's end reach the event loop as a signal
// of the watcher, not as the default death; the old handlers come back.
TEST(TerminationSignalsTest, EachSignalReachesTheEventLoop)
{
    {
        TerminationSignals watcher;
        ASSERT_TRUE(watcher.isWatching());
        // Destroyed before the first watcher, as locals go in reverse order, so its cleanup runs
        // while the first one is still active.
        TerminationSignals second;
        EXPECT_FALSE(second.isWatching()) << "one watcher at a time";
        QSignalSpy spy(&watcher, &TerminationSignals::signal_terminationRequested);
        // Events, not an event loop: an earlier close's quit ends every new loop at once.
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            ASSERT_EQ(::raise(signalNumber), 0);
            // Waits at most about ten seconds, 1000 rounds of 10 ms, and stops as soon as the
            // signal has been recorded.
            for (int i = 0; i < 1000 && spy.isEmpty(); ++i)
                QTest::qWait(10);
            ASSERT_EQ(spy.size(), 1) << signalNumber;
            // Taking the entry out empties the spy; otherwise the next signal's wait would end at
            // once and the size check would see two entries.
            EXPECT_EQ(spy.takeFirst().value(0).toInt(), signalNumber);
        }
    }
    // Read only after the scope has closed, because the watcher's destructor restores the
    // handlers. A null new action makes sigaction() report the current handling without changing
    // it.
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
